// Console calls are dropped while parsing: their arguments never run
function loud() { print("evaluated"); return 1; }
Console.print(loud());
var y = Console.getValue(loud());
print(isDefined(y));
var z = loud() + 1;
print(z);

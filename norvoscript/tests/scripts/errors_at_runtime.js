// a run-time error stops the script and names its position
var a = [1, 2];
print("before");
a.length = 5;
print("never");

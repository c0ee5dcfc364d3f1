// an object that holds itself cannot be printed or turned into JSON
var a = { name: "a" };
var b = { name: "b", other: a };
a.other = b;
print(a.other.other.name);
var list = [1, 2];
list.push(list);
print(list.length);
print(a);

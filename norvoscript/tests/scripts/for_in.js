// for-in over arrays and objects; writing the loop variable writes the container
var arr = [1, 2, 3];
var sum = 0;
for (x in arr) sum += x;
print(sum);

for (x in arr) x = x * 10;
print(arr);

var obj = { a: 1, b: 2 };
var names = "";
for (k in obj) { names += k; k = 0; }
print(names, obj.a, obj.b);

var pairs = [];
for (o in [1, 2]) for (p in [3, 4]) pairs[pairs.length] = o * p;
print(pairs);

var grow = [1, 2];
var visits = 0;
for (e in grow) { visits++; grow[grow.length] = e; }
print(visits, grow.length);

for (x in undefined) print("never");

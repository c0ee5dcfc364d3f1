// var, const, reg, global and the conflicts between them
var a = 1, b = 2;
const var C = a + b;
reg r = 10;
r += C;
global g = "shared";
print(a, b, C, r, g);
var undefinedAtFirst;
print(isDefined(undefinedAtFirst));
const var list = [1, 2];
list[0] = 5;
print(list);
const var first = 1, second = 2;
second = 3;
print(first, second);

// function objects, arrow functions, captures, this and recursion
function mul(a, b) { return a * b; }
print(mul(3, 4), mul(3));

var square = x => x * x;
var add = (a, b) => a + b;
print(square(5), add(2, 3), isDefined(unusedArrow));

var block = (a) => { var t = a + 1; return t * 2; };
print(block(1));

var base = 10;
var withCapture = function [base](x) { return x + base; };
base = 20;
print(withCapture(1));

var shadow = function [base](base) { return base; };
print(shadow(99));

var obj = { v: 7, get: function() { return this.v; } };
print(obj.get());

function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
print(fib(15));

var noReturn = function() { var z = 1; };
print(noReturn());

var counter = { count: 0 };
function bump(o) { o.count++; return o; }
bump(bump(counter));
print(counter.count);

// call shapes: recursion, captures, this, argument counts, inline functions and callbacks
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function isEven(n) { return n == 0 ? true : isOdd(n - 1); }
function isOdd(n) { return n == 0 ? false : isEven(n - 1); }
print(fib(20), isEven(10), isOdd(7));

var t = "root";
function readsBeforeDeclaring() { var before = t; var t = "local"; return before + "/" + t; }
print(readsBeforeDeclaring(), readsBeforeDeclaring(), t);

function callerName() { return who; }
function withLocal() { var who = "withLocal"; return callerName(); }
var who = "root";
print(withLocal(), callerName(), withLocal());

function keep() { return this; }
function makeScope(a) { var inner = a * 2; return keep(); }
var s1 = makeScope(1);
var s2 = makeScope(2);
print(s1.a, s1.inner, s2.a, s2.inner, s1 == s2, isDefined(s1.this));

var base = 10;
var addBase = function [base](x) { base += x; return base; };
base = 100;
print(addBase(1), addBase(2), base);

var obj = { v: 7, get: function() { return this.v; }, twice: function(x) { return this.get() * x; } };
var other = { v: 3, get: obj.get };
print(obj.get(), obj.twice(2), other.get());

function three(a, b, c) { return "" + a + "," + b + "," + c; }
print(three(1), three(1, 2, 3, 4), three());

function five(a, b, c, d, e) { return a + b * c - d / e; }
print(five(1, 2, 3, 4, 8));

inline function viaPlain(x) { local y = x + 1; return fib(y) + three(y, x, 0).length; }
function callsInline(x) { return viaPlain(x) * 2; }
inline function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
print(viaPlain(5), callsInline(5), fact(6));

var doubled = [1, 2, 3].map(function(x) { return x * 2; });
var sorted = [3, 1, 2];
sorted.sort(function(a, b) { return a - b; });
var total = 0;
[4, 5, 6].forEach(function(x) { total += x; });
inline function square(x) { return x * x; }
print(doubled, sorted, total, [1, 2, 3].map(square));

function depth(n) { return n == 0 ? 0 : 1 + depth(n - 1); }
print(depth(500));

var u = 0;
function assignsFirst() { u = 5; var u = 1; return u; }
print(assignsFirst(), u, assignsFirst(), u);

function declares(a) { var y = 2; var x = 1; return a + x + y; }
function declaresThenKeeps(a) { var x = a; var y = 2; return keep(); }
print(declares(1));
print(declaresThenKeeps(3));

function describe() { var names = []; for (k in this) names.push(k); return names.join(","); }
function peeksEarly(a) { var seen = describe(); var late = a; return seen; }
print(peeksEarly(1), peeksEarly(2));

var marker = "root";
function countdown(n) { return n == 0 ? marker : countdown(n - 1); }
function outerWithMarker() { var marker = "outer"; return countdown(5); }
function nest(n) { if (n == 0) return probe(); var level = n; return nest(n - 1); }
function probe() { return level; }
print(countdown(3), outerWithMarker(), nest(3));

var holder = 0;
var secret = "root";
function grab() { holder = this; return 0; }
function lookSecret() { return secret; }
function deep(n) { if (n == 3) grab(); if (n == 0) { holder.secret = "found"; return lookSecret(); } return deep(n - 1); }
function via(n) { var me = this; return deep2(n - 1); }
function deep2(n) { if (n == 3) return via(n); if (n == 0) { me.secret = "set through via"; return lookSecret(); } return deep2(n - 1); }
print(deep(5), deep2(6), secret);

function inner() { var o = {}; return o.missing(); }
function outer() { return inner(); }
outer();

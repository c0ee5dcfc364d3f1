// numbers, booleans and undefined kept in a call's variables keep their kind and value when a
// called function reads or writes them by name, when they leave through returns and arguments,
// and when they meet texts, arrays and objects in operators
function grow() { total = total + 5; return total * 2; }
function usesGrow(a) { var total = a; var twice = grow(); return total + twice + total * 3; }
print(usesGrow(1), usesGrow(0.5));

function toText() { t = "x"; }
function usesText(a) { var t = a; toText(); return t + 1; }
print(usesText(3));

function kinds(a, b) { var big = 4294967296 * 4; var half = a / b; return [big + 1, half, a % b, a == b, !a, b - 0.5]; }
print(kinds(7, 2), kinds(true, 2), kinds(undefined, 1));

function mixes(n) { var s = "n" + n; var arr = [n, n + 1]; var o = { v: n }; return s + (arr[1] + o.v) + (n < 3) + (arr.length * 2); }
print(mixes(2), mixes(2.5));

function counts(n) { var c = 0; for (var i = 0; i < n; i++) { if (i % 3 == 0) continue; c += i; } return c; }
print(counts(10), counts(0));

function flags(x) { var f = x > 1 && x < 10; var g = x == 0 || f; return (f ? 1 : 0) + (g ? 10 : 0); }
print(flags(5), flags(0), flags(20));

function shifts(x) { var a = x << 3; var b = -x >> 1; var c = -x >>> 28; return a + b + c + (x & 6) + (x | 1) + (x ^ 3); }
print(shifts(5));

function none(a) { var u; return [u, a, typeof u, typeof a, u == a]; }
print(none(), none(1));

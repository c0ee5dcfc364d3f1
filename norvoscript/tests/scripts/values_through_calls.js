// values handed to calls and read by operators keep their place: the caller's variables and
// objects stay as they were, and every read and side effect happens as often as it is written
var a = [1, 2];
function keep(x) { x = 5; return x; }
print(keep(a), a.length, a[1]);

var o = { k: 3, m: function(d) { this.k = this.k + d; return this.k; } };
print(o.m(1), o.m(o.k), o.k);

function dropsHolder(d) { o = 0; return this.k + d; }
o.drop = dropsHolder;
print(o.drop(1), o);

var reads = 0;
function at() { reads++; return 0; }
var b = [10];
b[at()]++;
print(b[0], reads);
b[at()] += 2;
print(b[0], reads);

var x = 1;
print(x + (x = 5), x);
var y = 2;
print((y = 7) + y, y);

function depth(n, acc) { return n == 0 ? acc : depth(n - 1, acc + n); }
print(depth(50, 0));

function outer(v) { var w = v * 2; return inner(w) + v; }
function inner(w) { return w + 1; }
print(outer(3), isDefined(w));

var i = 0;
for (var j = 0; j < 4; j++) i++;
print(i, j, i++ + i, i);

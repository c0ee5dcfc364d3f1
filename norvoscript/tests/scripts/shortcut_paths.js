// the short ways through operators and calls give what the long ways give: literal right
// operands of every kind, bodies of one return, own methods replaced or removed between calls,
// methods of prototypes and of inline functions, and "this" as an object or a call's scope
var n = 7;
var d = 2.5;
var t = "ab";
var u;
print(n - 2, n * 3, n / 2, n % 3, n % 0, n / 0, n << 33, n >> 1, n >>> 1, n & 3, n | 8, n ^ 5);
print(d - 2, d * 2, d % 2, d < 3, d >= 2.5, d == 2.5, d != 2.5);
print(t + 1, t + 2.5, t == "ab", t < "b", true + 1, false * 3, u + 1, u == 0);
print(n - -3, n + 1.5, 1.5 + n, -n % 3, 0 - n);

var items = [1, 2.5, "x", true, u];
var m = { i: 3, f: 0.5, s: "y" };
print(items[0] + items[1], items[2] + items[0], items[3] + 1, items[4] + 1, items[9] + 1);
print(m.i * m.f, m.s + m.i, m.missing + 1, "abc".charCodeAt(1) + 1, [3, 4].pop() * 2, items.length - 1);

function one(x) { return x * 2; }
function none(x) { x = x + 1; }
function emptyReturn() { return; }
function nested(x) { return one(one(x)) + one(x); }
print(one(4), none(1), emptyReturn(), nested(3));

var obj = { v: 10, get: function(k) { return this.v + k; } };
var total = 0;

for (var i = 0; i < 4; i++)
{
    total += obj.get(i);

    if (i == 1)
        obj.get = function(k) { return this.v * k; };
}

print(total);

var proto = { twice: function(x) { return x * 2 + this.base; } };
var child = { base: 1, prototype: proto };
print(child.twice(5), child.twice(6));

inline function addOne(x) { return x + 1; }
var holder = { add: addOne };
print(holder.add(41));

function readsThis() { return this.v; }
obj.read = readsThis;
print(obj.read(), readsThis());

function keepsScope(a) { var inside = a + 1; return this; }
function callsKeep(a) { var own = a; return keepsScope(a); }
var s = callsKeep(3);
print(s.own, s.a, isDefined(s.inside));

var counter = { c: 0, bump: function() { this.c++; return this.c; } };
var other = { c: 100, bump: counter.bump };
print(counter.bump(), other.bump(), counter.bump(), other.c);
print(one("q"));

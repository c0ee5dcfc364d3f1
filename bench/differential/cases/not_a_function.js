// calling values that are no function, directly and as members
var o = { f: function(a) { return a + 1; }, n: 3 };
print(o.f(1));
var g = o.n;
print(g());

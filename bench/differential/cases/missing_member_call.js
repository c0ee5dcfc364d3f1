// a method that the object does not have
var o = { f: function(a) { return a + 1; } };
print(o.f(1));
print(o.g(1));

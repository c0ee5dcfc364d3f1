// an inline function called with too many arguments fails while parsing: nothing runs
inline function one(x) { return x * 2; }
print(one(4));
print(one(4, 5));

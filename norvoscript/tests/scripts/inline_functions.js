// inline functions: fixed parameters, locals, recursion and nested calls
inline function clamp(x, lo, hi)
{
    local r = x;
    if (r < lo) r = lo;
    if (r > hi) r = hi;
    return r;
}
print(clamp(5, 0, 3), clamp(-1, 0, 3), clamp(2, 0, 3));

inline function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
print(fact(10));

inline function twice(a) { return a + a; }
print(twice(twice(3)));

inline function sumTo(n) { local s = 0; for (i = 0; i <= n; i++) s += i; return s; }
print(sumTo(10));

inline function nothing(a) { local x = a; }
print(nothing(1));

var asValue = twice;
print(asValue(4));

var noReturnValue = nothing;
print(noReturnValue(1));

// the deepest recursion that still fits, and its result
function count(n) { return n == 0 ? 0 : 1 + count(n - 1); }
var n = 1;
while (n < 100000 && count(n) == n) n = n * 2;
print(n);

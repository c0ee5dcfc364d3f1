// recursion a few thousand calls deep, repeated
function sumTo(n) { return n == 0 ? 0 : n + sumTo(n - 1); }
var total = 0;

for (var pass = 0; pass < 300; pass++)
    total = (total + sumTo(3000 + pass % 7)) % 1000003;

print(total);

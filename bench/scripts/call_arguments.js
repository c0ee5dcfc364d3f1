// calls of script functions with three, four and five arguments
function mix3(a, b, c) { return (a * 3 + b - c) % 1009; }
function mix4(a, b, c, d) { return (a + b * 2 + c - d) % 1013; }
function mix5(a, b, c, d, e) { return (a - b + c * 2 + d - e) % 1019; }
var total = 0;

for (var i = 0; i < 200000; i++)
    total = (total + mix3(i, total, 7) + mix4(i, 1, total, 3) + mix5(total, i, 2, 5, 1)) % 1000003;

print(total);

// calls of the methods of a built-in object with one and two arguments
var total = 0;

for (var i = 0; i < 300000; i++)
    total = (total + Math.max(i % 17, 5) + Math.abs(7 - i % 13) + Math.floor(i / 3) % 11 + Math.min(i, 100)) % 1000003;

print(total);

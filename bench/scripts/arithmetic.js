// a tight loop of integer arithmetic
var sum = 0;

for (var i = 0; i < 600000; i++)
    sum = (sum + i * 3 + (i % 11)) % 1000003;

print(sum);

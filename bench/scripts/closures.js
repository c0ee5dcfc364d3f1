// calls of function values held in variables and handed to other functions
var step = 3;
var add = function(a, b) { return a + b + step; };
var twice = function(f, x) { return f(x, x + 1); };
var total = 0;

for (var i = 0; i < 600000; i++)
    total = (total + twice(add, i % 100)) % 1000003;

print(total);

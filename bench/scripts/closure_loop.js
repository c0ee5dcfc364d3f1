// function values taken from an array and a variable and called in a loop
var square = function(x) { return x * x % 1009; };
var negate = function(x) { return 1009 - x % 1009; };
var halve = function(x) { return (x - x % 2) / 2; };
var table = [square, negate, halve];
var pick = square;
var total = 0;

for (var i = 0; i < 300000; i++)
{
    var f = table[i % 3];
    total = (total + f(i) + pick(i % 100)) % 1000003;
}

print(total);

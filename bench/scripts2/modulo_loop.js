// a plain arithmetic loop of additions, products and remainders
var a = 1, b = 2, c = 3;

for (var i = 0; i < 5000000; i++)
{
    a = (a * 31 + i) % 10007;
    b = (b + a * 7) % 65521;
    c = (c + a + b + i % 13) % 1000003;
}

print(a, b, c);

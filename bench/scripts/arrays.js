// reads and writes of array elements
var data = [];

for (var i = 0; i < 1000; i++)
    data[i] = i;

var total = 0;

for (var pass = 0; pass < 600; pass++)
{
    for (var j = 1; j < 1000; j++)
    {
        data[j] = (data[j - 1] + data[j]) % 1009;
        total += data[j];
    }
}

print(total);

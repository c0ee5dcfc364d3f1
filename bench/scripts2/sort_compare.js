// arrays of numbers and of records sorted with compare functions
var seed = 12345;

function next()
{
    seed = (seed * 1103 + 12345) % 65521;
    return seed;
}

var total = 0;

for (var round = 0; round < 150; round++)
{
    var numbers = [], records = [];

    for (var i = 0; i < 1000; i++)
    {
        numbers.push(next());
        records.push({ key: next() % 100, id: i });
    }

    numbers.sort(function(a, b) { return a - b; });
    records.sort(function(a, b) { return a.key != b.key ? a.key - b.key : a.id - b.id; });
    total = (total + numbers[round] + numbers[999 - round] + records[(round * 10) % 1000].id) % 1000003;
}

print(total);

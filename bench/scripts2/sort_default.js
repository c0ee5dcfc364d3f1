// arrays of texts sorted without a compare function, and reversed
var seed = 777;

function next()
{
    seed = (seed * 1103 + 12345) % 65521;
    return seed;
}

var total = 0;

for (var round = 0; round < 500; round++)
{
    var words = [];

    for (var i = 0; i < 1000; i++)
        words.push("w" + next());

    words.sort();
    words.reverse();
    total = (total + words[round].length + words[0].charCodeAt(1) + words[999].charCodeAt(2)) % 1000003;
}

print(total);

// methods of texts: searching, cutting pieces out, changing case and reading a character
var words = ["alpha", "beta", "gamma", "delta", "epsilon"];
var total = 0;

for (var i = 0; i < 100000; i++)
{
    var word = words[i % 5];
    var piece = word.substring(1, 3 + i % 2);
    var tagged = word + "-" + i;
    total = (total + word.indexOf("a") + piece.length + word.toUpperCase().charCodeAt(0) + tagged.lastIndexOf("-")) % 1000003;
}

print(total);

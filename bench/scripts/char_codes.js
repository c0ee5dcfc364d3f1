// character codes of a text, one by one
var text = "";

for (var i = 0; i < 250; i++)
    text += "The quick brown fox ";

var hash = 0;
var length = text.length;

for (var pass = 0; pass < 100; pass++)
{
    for (var j = 0; j < length; j++)
        hash = (hash * 31 + text.charCodeAt(j)) % 1000003;
}

print(hash);

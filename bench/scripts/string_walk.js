// a loop over a text's characters that reads its length each pass
var text = "";

for (var i = 0; i < 500; i++)
    text += "abcdefghij";

var count = 0;

for (var pass = 0; pass < 60; pass++)
{
    for (var j = 0; j < text.length; j++)
    {
        if (text.charAt(j) == "e")
            count++;
    }
}

print(count);

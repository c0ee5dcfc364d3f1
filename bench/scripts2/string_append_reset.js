// a text built by += a piece at a time, handed on and started again every so many pieces
var total = 0, checksum = 0;
var text = "";

for (var i = 0; i < 2500000; i++)
{
    text += "k" + (i % 97) + ";";

    if (i % 500 == 499)
    {
        total += text.length;
        checksum = (checksum * 7 + text.charCodeAt(text.length - 3)) % 1000003;
        text = "";
    }
}

print(total + text.length, checksum);

// building strings piece by piece
var total = 0;

for (var pass = 0; pass < 100; pass++)
{
    var text = "";

    for (var i = 0; i < 2000; i++)
        text += "item" + i + ",";

    total += text.length;
}

print(total);

// texts built from arrays of pieces by join, and split back
var total = 0, checksum = 0;

for (var pass = 0; pass < 3000; pass++)
{
    var parts = [];

    for (var i = 0; i < 500; i++)
        parts.push("v" + ((i * pass) % 1013));

    var text = parts.join(",");
    total += text.length;
    checksum = (checksum + text.charCodeAt(pass % text.length)) % 1000003;

    if (pass % 30 == 0)
        total += text.split(",").length;
}

print(total, checksum);

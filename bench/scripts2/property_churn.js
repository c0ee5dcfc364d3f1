// objects made with members, members added by computed names, rewritten and read again
var names = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta"];
var total = 0;

for (var round = 0; round < 100000; round++)
{
    var o = { a: round, b: round % 13 };
    o.c = o.a + o.b;
    o[names[round % 6]] = o.c % 9;
    o["n" + (round % 4)] = round % 5;
    o.a = o.b * 2;
    o.b = o.a + 1;

    var count = o.a + o.b + o.c;

    for (var i = 0; i < 6; i++)
    {
        if (typeof o[names[i]] != "undefined")
            count += o[names[i]];
    }

    total = (total + count + o["n" + (round % 4)]) % 1000003;
}

print(total);

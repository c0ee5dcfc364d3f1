// an array used as a stack: push to a thousand elements, then pop them all
var stack = [];
var total = 0;

for (var pass = 0; pass < 600; pass++)
{
    for (var i = 0; i < 1000; i++)
        stack.push(i + pass);

    while (stack.length > 0)
        total = (total + stack.pop()) % 1000003;
}

print(total);

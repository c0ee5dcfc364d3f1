// a little stack machine: a program of operation codes run by a switch in a loop
var program = [1, 5, 1, 3, 2, 1, 7, 4, 3, 6, 1, 2, 5, 0];
var stack = [0, 0, 0, 0, 0, 0, 0, 0];

function run(seed)
{
    var sp = 0, acc = seed, pc = 0, steps = 0;

    while (steps < 2000)
    {
        var op = program[pc];
        pc = pc + 1 == program.length ? 0 : pc + 1;
        steps++;

        switch (op)
        {
            case 0: acc = (acc + 1) % 65536; break;
            case 1: stack[sp] = acc; sp = (sp + 1) % 8; break;
            case 2: sp = (sp + 7) % 8; acc = (acc + stack[sp]) % 65536; break;
            case 3: acc = (acc * 3) % 65536; break;
            case 4: acc = acc ^ 21845; break;
            case 5: acc = (acc + steps) % 65536; break;
            case 6: acc = acc >> 1; break;
            default: acc = (acc + 7) % 65536; break;
        }
    }

    return acc;
}

var total = 0;

for (var i = 0; i < 1000; i++)
    total = (total + run(i)) % 1000003;

print(total);

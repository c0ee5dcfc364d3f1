// if/else, loops with break and continue, do loops, switch without fall-through
var out = [];
for (var i = 0; i < 10; i++)
{
    if (i % 2 == 0)
        continue;
    else if (i > 7)
        break;

    out[out.length] = i;
}
print(out);

var n = 0;
while (n < 100) { n += 7; if (n > 20) break; }
print(n);

var turns = 0;
do { turns++; if (turns < 3) continue; } while (turns < 5);
print(turns);

var stopped = 0;
do { stopped++; continue; } while (false);
print(stopped);

function pick(x)
{
    var s = "";
    switch (x)
    {
        case 1: s += "one";
        case 2: s += "two"; break;
        case 3:
        case 4: s += "three or four";
        default: s += "-default";
    }
    return s;
}
print(pick(1), pick(2), pick(4), pick(9));

function fromDefault(x) { switch (x) { case 1: return "a"; default: return "d"; } return "none"; }
print(fromDefault(1), fromDefault(2));

var k = 0;
for (k = 0; k < 3;) k++;
print(k);

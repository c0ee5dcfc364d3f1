// functions as values: counters made by a factory, callbacks kept in arrays, handed to other
// functions and to the array's own walks
var calls = 0;

function makeCounter(step)
{
    return { count: 0, step: step, next: function() { this.count += this.step; return this.count; } };
}

function twice(f, v) { return f(f(v)); }
function inc(v) { calls++; return v + 1; }
function dbl(v) { calls++; return (v * 2) % 10007; }
function half(v) { calls++; return v % 2 == 0 ? v / 2 : v; }

var steps = [inc, dbl, half];
var total = 0;

for (var round = 0; round < 20000; round++)
{
    var counters = [makeCounter(1), makeCounter(2), makeCounter(round % 7)];

    for (var i = 0; i < 30; i++)
    {
        total = (total + counters[i % 3].next()) % 1000003;
        total = twice(steps[(i + round) % 3], total);
    }

    var values = [round % 10, 1, 2, 3];
    var mapped = values.map(function(v) { return v * 3; });
    var kept = mapped.filter(function(v) { return v % 2 == 0; });
    total = (total + kept.length + mapped[0]) % 1000003;
}

print(total, calls);

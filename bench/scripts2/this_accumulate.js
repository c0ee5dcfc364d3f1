// methods that add to members of their object through this.x += y
var meter = {
    total: 0,
    count: 0,
    peak: 0,
    add: function(v) { this.total += v; this.count += 1; if (v > this.peak) this.peak = v; return this; },
    scale: function(f) { this.total *= f; this.total %= 1000003; return this; }
};

for (var i = 0; i < 2000000; i++)
{
    meter.add(i % 1000);

    if (i % 1000 == 999)
        meter.scale(3);
}

print(meter.total, meter.count, meter.peak);

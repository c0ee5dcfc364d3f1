// Knob values shown as texts, ranges, colours and a sorted key list, as an interface script does.
const var range = { "min": 20.0, "max": 20000.0, "middlePosition": 1000.0 };

inline function formatFrequency(normalised)
{
    local hz = Math.from0To1(normalised, range);

    if (hz >= 1000.0)
        return Math.round(hz / 100.0) / 10.0 + " kHz";

    return Math.round(hz) + " Hz";
}

print(formatFrequency(0.0), formatFrequency(0.5), formatFrequency(1.0));
print(Math.round(Math.to0To1(1000.0, range) * 100.0));

const var steps = { "MinValue": 0, "MaxValue": 10, "StepSize": 1 };
print(Math.from0To1(0.55, steps), Math.range(12, 0, 10), Math.min(3, 7), Math.max(3, 7));

// decibel helpers
inline function toDecibels(gain) { return gain <= 0.0 ? -100.0 : 20.0 * Math.log10(gain); }
print(Math.round(toDecibels(0.5) * 10.0) / 10.0, toDecibels(0.0));

// colour given as a hex text, as interface properties store it
print(parseInt("0xFF336699") == 0xFF336699, parseInt("0x10") + 1);

// the note names of a keyboard, sorted for a menu
const var notes = ["G", "C", "E", "A", "D", "B", "F"];
notes.sort();
print(notes.join(""), notes.indexOf("A"), notes.contains("H"));

const var items = ["Item10", "item2", "Item1"];
items.sortNatural();
print(items.join(","));

// a counter that wraps around like a step sequencer
reg step = 0;
const var pattern = [];

for (i = 0; i < 10; i++)
{
    pattern.push(step);
    step = Math.wrap(step + 3, 8);
}

print(pattern.join(" "));
print("Step".concat(" ", 4, "/", 8), "key".hash() == "key".hash(), "Track 12".getTrailingIntValue());

// An interface-style script: a preset list with categories, filtering, sorting and a stored state.
namespace PresetBrowser
{
    const var presets = [];
    reg selected = -1;

    inline function add(name, category, rating)
    {
        presets.push({ "name": name, "category": category, "rating": rating });
    }

    inline function namesIn(category)
    {
        // nested functions cannot read inline parameters: the category travels as "this"
        return presets.filter(function(p) { return p.category == this.wanted; }, { "wanted": category })
                      .map(function(p) { return p.name; });
    }

    inline function select(name)
    {
        selected = presets.findIndex(function(p) { return p.name == this.wanted; }, { "wanted": name });
        return selected;
    }
}

PresetBrowser.add("Warm Pad", "Pads", 4);
PresetBrowser.add("Glass Keys", "Keys", 5);
PresetBrowser.add("Dust Pad", "Pads", 2);
PresetBrowser.add("Felt Piano", "Keys", 3);

print(PresetBrowser.namesIn("Pads").join(", "));
print(PresetBrowser.namesIn("Keys").join(", "));
print(PresetBrowser.select("Felt Piano"), PresetBrowser.select("Missing"));

// best rated first; equal ratings keep their order
const var ranked = PresetBrowser.presets.map(function(p) { return p; });
ranked.sort(function(a, b) { return b.rating - a.rating; });
print(ranked.map(function(p) { return p.name + " (" + p.rating + ")"; }).join(" | "));

print(PresetBrowser.presets.some(function(p) { return p.rating > 4; }),
      PresetBrowser.presets.every(function(p) { return p.rating > 2; }));

// the stored state survives a round trip through its text form
const var state = { "version": 2, "selected": "Warm Pad", "favourites": ["Glass Keys", "Dust Pad"] };
const var text = trace(state);
const var restored = text.parseAsJSON();
print(restored.version, restored.selected, restored.favourites.length, restored.favourites[1]);
print("{broken".parseAsJSON() == undefined, typeof(restored), typeof(restored.version));

// labels for the interface
const var labels = "filterCutoff,filterResonance,envAttack".split(",");
print(labels.map(function(l) { return l.splitCamelCase().join(" ").capitalize(); }).join(" / "));

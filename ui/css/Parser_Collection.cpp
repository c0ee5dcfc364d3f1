/*
 * Builds the collection of style sheets from the parsed rules. Each rule's selector groups become
 * complex selectors, whose key decides whether the rule writes into a sheet made for an earlier
 * one. A writer then expands the shorthands, brings values into their stored form and puts them
 * into the sheet for each state the rule targets. Transitions wait until the rule's declarations
 * are stored, because they attach to values that must already exist. Declarations that store
 * nothing are reported through the parser's warnings.
 */
#include "ui/css/Parser.h"

#include "base/NumberLiteralText.h"

#include "ui/css/ShadowParser.h"
#include "ui/css/TimingFunction.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvo::simple_css
{
namespace
{
using Targets = std::vector<PseudoState>;

// Splits a group at its descendant mark: "panel button" gives panel as the parent and button as
// the target. Without a mark that splits, the parent part stays empty.
ComplexSelector::Ptr makeComplexSelector (const std::vector<SelectorEntry>& group)
{
    ComplexSelector::Ptr cs = new ComplexSelector();
    std::vector<SelectorEntry> collected;
    bool split = false;

    for (size_t i = 0; i < group.size(); ++i)
    {
        if (group[i].selector.type != SelectorType::Descendant)
        {
            collected.push_back (group[i]);
            continue;
        }

        // Only the first mark that is not the last entry splits; any other is dropped.
        if (! split && i + 1 < group.size())
        {
            // The exchange leaves the list empty, so what follows is collected as the target.
            cs->parentEntries = std::exchange (collected, {});
            split = true;
        }
    }

    cs->targetEntries = std::move (collected);
    return cs;
}

void appendEntries (std::string& key, const std::vector<SelectorEntry>& entries)
{
    for (const auto& e : entries)
    {
        // The length before the name keeps keys apart even if a name holds a separator: "button"
        // is written as "6:button" behind its type and pseudo-element.
        const auto* name = e.selector.name.toRawUTF8();
        key += std::to_string ((int) e.selector.type) + "," + std::to_string ((int) e.state.element) + ","
               + std::to_string (std::strlen (name)) + ":" + name;
    }
}

// What rules share a sheet by: their selector lists hold the same selectors in any order.
// Pseudo-class bits are left out: "button" and "button:hover" share one sheet.
std::string sheetKeyOf (const juce::ReferenceCountedArray<ComplexSelector>& selectors)
{
    std::vector<std::string> keys;

    for (auto* cs : selectors)
    {
        std::string key;
        appendEntries (key, cs->parentEntries);
        key += "|";
        appendEntries (key, cs->targetEntries);
        keys.push_back (std::move (key));
    }

    // Sorting makes ".a, .b" and ".b, .a" give the same key.
    std::sort (keys.begin(), keys.end());
    std::string joined;

    for (const auto& k : keys)
        joined += std::to_string (k.size()) + ";" + k;

    return joined;
}

// Lists the different states a rule writes to. ".a:hover, .b:hover" gives one target, so a
// declaration is not stored twice for the same state. States on the parent part are left out.
Targets findTargets (const juce::ReferenceCountedArray<ComplexSelector>& selectors)
{
    Targets targets;

    for (auto* cs : selectors)
    {
        for (const auto& e : cs->targetEntries)
        {
            const auto known = std::any_of (targets.begin(), targets.end(), [&] (const PseudoState& t) {
                return t.stateFlag == e.state.stateFlag && t.element == e.state.element;
            });

            if (! known)
                targets.push_back (e.state);
        }
    }

    return targets;
}

// Goes through the stored form so both units end as seconds: "200ms" becomes 0.2.
double readTime (const juce::String& text)
{
    return doubleFromText (normaliseValue (text, ValueKind::Time));
}

/** Stores the declarations of one rule in its sheet. */
struct RuleWriter
{
    // Call write() for all declarations of the rule before applyTransitions(), which looks at the
    // values already stored.
    void write (const Parser::Declaration& d);
    void applyTransitions();

    // One text per name across the collection, so merges find a name by its address.
    void store (PropertyCategory category, const juce::String& name, const juce::String& text)
    {
        auto& shared = (*sharedNames)[name.toStdString()];

        // An empty entry means the name is new. Later calls pass this stored string and not their
        // own copy.
        if (shared.isEmpty())
            shared = name;

        sheet.setPropertyValue (targets, category, important, shared, text);
    }

    void setDefaultTransition (const Transition& t)
    {
        // A rule for a state such as ":hover" leaves the default of its element alone.
        for (const auto& target : targets)
            if (target.stateFlag == 0)
                sheet.defaultTransitions[(int) target.element] = t;
    }

    void expandSides (PropertyCategory category, const juce::String& name, const std::vector<juce::String>& v);
    void expandCorners (PropertyCategory category, const std::vector<juce::String>& v);
    void writeTransition (const std::vector<juce::String>& v);

    // The sheet, the targets and the name map are borrowed and must outlive the writer.
    StyleSheet& sheet;
    const Targets& targets;
    std::function<void (int position, const juce::String& message)> warn;
    bool important = false;
    std::map<juce::String, Transition> transitions;
    std::unordered_map<std::string, juce::String>* sharedNames = nullptr;
};

// Takes one to four values, which write() checks, as the count picks the row. "1px 2px 3px" uses
// row 0, 2, 1, 1: top 1px, bottom 3px, left and right 2px.
void RuleWriter::expandSides (PropertyCategory category, const juce::String& name, const std::vector<juce::String>& v)
{
    // The four values run top, bottom, left, right, the order the sheets are written for.
    static const int order[4][4] = { { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, { 0, 2, 1, 1 }, { 0, 1, 2, 3 } };
    const auto& o = order[v.size() - 1];
    const char* suffixes[] = { "-top", "-bottom", "-left", "-right" };

    for (int i = 0; i < 4; ++i)
        store (category, name + suffixes[i], v[(size_t) o[i]]);
}

// Takes one, two or four values; with three, the last corner would read past the end. Two values
// go to opposite corners: "4px 8px" gives top-left and bottom-right 4px, the other two 8px.
void RuleWriter::expandCorners (PropertyCategory category, const std::vector<juce::String>& v)
{
    // Corners run top-left, top-right, bottom-left, bottom-right.
    const char* names[] = { "border-top-left-radius", "border-top-right-radius", "border-bottom-left-radius",
                            "border-bottom-right-radius" };
    const int two[] = { 0, 1, 1, 0 };

    for (int i = 0; i < 4; ++i)
        store (category, names[i], v[v.size() == 1 ? 0 : (v.size() == 2 ? (size_t) two[i] : (size_t) i)]);
}

// The order is property, duration, timing, delay, and the first two must be there. A later entry
// for the same property in the rule replaces the earlier one.
void RuleWriter::writeTransition (const std::vector<juce::String>& v)
{
    Transition t;
    t.active = true;
    t.duration = readTime (v[1]);
    t.delay = v.size() > 3 ? readTime (v[3]) : 0.0;

    if (v.size() > 2)
        t.timing = parseTimingFunction (v[2]);

    // Sets the element's default and is also recorded below, so the values already stored get it
    // too.
    if (v[0] == "all")
        setDefaultTransition (t);

    transitions[v[0]] = t;
}

void RuleWriter::write (const Parser::Declaration& d)
{
    const auto& name = d.property;
    const auto category = getPropertyCategory (name);
    auto values = d.values;

    // Recognised as a separate last value. The flag is set anew for each declaration, and store()
    // passes it on to the sheet.
    important = ! values.empty() && values.back() == "!important";

    if (important)
        values.pop_back();

    auto warnNothingStored = [&] {
        juce::StringArray written (values.data(), (int) values.size());
        warn (d.position, "nothing stored for " + name + ": " + written.joinIntoString (" "));
    };

    // Reached when "!important" was the whole value.
    if (values.empty())
    {
        warnNothingStored();
        return;
    }

    const auto n = values.size();

    if (category == PropertyCategory::BorderRadius && name == "border-radius")
    {
        if (n == 3 || n > 4)
            warnNothingStored();
        else
            expandCorners (category, values);

        return;
    }

    // A layout name without a hyphen stands for its four sides, also when it has one value; a name
    // such as "x-left" is a long-hand and goes on below.
    if (category == PropertyCategory::Layout && ! name.containsChar ('-'))
    {
        if (n > 4)
            warnNothingStored();
        else
            expandSides (category, name, values);

        return;
    }

    // The long-hands of these two categories skip the list handling and store their first value.
    const bool singleValueOnly = category == PropertyCategory::BorderRadius || category == PropertyCategory::Layout;

    if (n >= 2 && ! singleValueOnly)
    {
        switch (category)
        {
            case PropertyCategory::Border:
            case PropertyCategory::Colour:
                // Each value finds its own long-hand, so "border: 1px solid red" is spread over
                // width, style and colour. The loop works on a copy because getShorthandSuffix()
                // may rewrite the value.
                for (auto value : values)
                {
                    const auto suffix = getShorthandSuffix (category, name, value);
                    store (category, name + suffix, normaliseValue (value));
                }
                return;

            case PropertyCategory::Transform:
                // Stored joined: each value stored on its own is appended to the text of those
                // before it, which copies that text again for every one.
                store (category, name, juce::StringArray (values.data(), (int) n).joinIntoString ({}));
                return;

            case PropertyCategory::Shadow:
            {
                const auto hasVariable = std::any_of (values.begin(), values.end(), [] (const juce::String& v) {
                    return v.startsWith ("--") || v.startsWith ("var(--");
                });

                // A shadow with a variable cannot be worked out yet, so its tokens are kept as
                // written with a "|" before each: "0 0 var(--r) red" becomes "|0|0|var(--r)|red".
                if (hasVariable)
                {
                    store (category, name, "|" + juce::StringArray (values.data(), (int) n).joinIntoString ("|"));
                }
                else
                {
                    store (category, name,
                           ShadowParser::toText (ShadowParser::parseTokens (juce::StringArray (values.data(), (int) n))));
                }

                return;
            }

            case PropertyCategory::Transition:
                writeTransition (values);
                return;

            default:
                break;
        }

        // A family list falls back through its families; the first one is the one asked for.
        if (name == "font-family")
        {
            values.resize (1);
            // The reader leaves the separating comma on the token, so the first family arrives as
            // "Open Sans,".
            values[0] = values[0].trimCharactersAtEnd (",").trim();
        }
        else
        {
            warnNothingStored();
            return;
        }
    }

    auto value = values.front();
    const auto suffix = getShorthandSuffix (category, name, value);

    // A gradient given as an image is stored under the colour name, so it replaces a background
    // colour set earlier in the same rule.
    if (name == "background-image" && value.startsWith ("linear-gradient"))
        store (category, "background-color", normaliseValue (value));
    else if (category == PropertyCategory::Transition)
        setDefaultTransition ({ true, readTime (value), 0.0, {} });
    else
        store (category, name + suffix, normaliseValue (value));
}

// Gives each recorded transition to the stored values it names. Where two names fit one property,
// the later one in the map's order wins.
void RuleWriter::applyTransitions()
{
    for (const auto& [key, settings] : transitions)
    {
        for (const auto& target : targets)
        {
            // Goes through all the sheet holds for the element by now, including properties from
            // earlier rules that share it.
            for (auto& p : sheet.getProperties (target.element))
            {
                // A prefix fits in both directions: "background" reaches "background-color", and
                // "background-color" reaches a stored "background".
                if (key != "all" && ! (p.name.startsWith (key) || key.startsWith (p.name)))
                    continue;

                for (auto& [state, value] : p.values)
                {
                    if (state != target.stateFlag)
                        continue;

                    value.transition = settings;

                    // The first value in the list takes the setting as well if it has none, so a
                    // transition declared for one state is not held by that state's value alone.
                    if (auto& first = p.values.front().second; ! first.isSet())
                        first.transition = settings;

                    break;
                }
            }
        }
    }
}
} // namespace

juce::String normaliseValue (const juce::String& text, ValueKind kind)
{
    // Comes before any classification: a text with a variable in it has no final value yet and
    // must stay as written.
    if (text.contains ("var(--"))
        return text;

    if (kind == ValueKind::Unknown)
        kind = classifyValue (text);

    // Padding keeps the leading zeros of the alpha part: 0x00FF0000 prints as "ff0000" and becomes
    // "0x00FF0000".
    if (kind == ValueKind::Colour)
        return "0x" + juce::String::toHexString ((int) parseColour (text).getARGB()).paddedLeft ('0', 8).toUpperCase();

    if (kind == ValueKind::Time)
    {
        // Both units end as seconds: "250ms" gives 0.25 and "0.3s" gives 0.3.
        const auto seconds = text.endsWith ("ms") ? text.getLargeIntValue() * 0.001 : doubleFromText (text);
        return juce::String (seconds);
    }

    return text;
}

juce::String getShorthandSuffix (PropertyCategory category, const juce::String& name, juce::String& value)
{
    // A name that already ends in the suffix gets none, so "border-color" does not become
    // "border-color-color".
    auto suffix = [&name] (const char* s) { return name.endsWith (s) ? juce::String() : juce::String (s); };
    const auto kind = classifyValue (value);

    // Tested before the units, because the stops of a gradient may hold "%" or "px".
    if (kind == ValueKind::Gradient)
        return suffix ("-color");

    if (value.contains ("px") || value.contains ("em") || value.containsChar ('%'))
        return category == PropertyCategory::Border ? suffix ("-width") : juce::String();

    if (value == "solid" || value == "dotted" || value == "outset" || value == "dashed")
        return suffix ("-style");

    if (kind == ValueKind::Colour)
    {
        // The caller's string is changed here, so it has to store the value after this call.
        value = normaliseValue (value, ValueKind::Colour);
        return category == PropertyCategory::Border || name == "background" ? suffix ("-color") : juce::String();
    }

    return {};
}

StyleSheet::Collection Parser::createCollection()
{
    juce::Array<StyleSheet::Ptr> sheets;
    std::unordered_map<std::string, StyleSheet::Ptr> sheetsByKey;
    // Lives for the whole run, so rules share one text per property name.
    std::unordered_map<std::string, juce::String> names;

    for (const auto& rule : rules)
    {
        juce::ReferenceCountedArray<ComplexSelector> selectors;

        for (const auto& group : rule.selectorGroups)
            selectors.add (makeComplexSelector (group));

        // Each at-rule keeps its own sheet: two "@font-face" or "@import" rules sharing one would
        // leave only the last family or file.
        StyleSheet::Ptr sheet = new StyleSheet (selectors);

        // Other rules look up their key: the first one puts its new sheet in the map, and a later
        // one drops its own and writes into that.
        if (sheet->getAtRuleName().isEmpty())
        {
            auto& shared = sheetsByKey[sheetKeyOf (selectors)];

            if (shared == nullptr)
                shared = sheet;
            else
                sheet = shared;
        }

        // Taken from this rule's selectors and not from the sheet's: for "button:hover" the shared
        // sheet may have been made by "button", and the state would be lost.
        const auto targets = findTargets (selectors);
        RuleWriter writer { *sheet, targets, [this] (int p, const juce::String& m) { warnings.add (getLocation (p) + m); }, false, {}, &names };

        for (const auto& d : rule.declarations)
            writer.write (d);

        // Running after the loop makes the place of the transition within the block irrelevant.
        writer.applyTransitions();
        // Added once per rule, so a shared sheet stands in the list at the place of each rule that
        // wrote to it.
        sheets.add (sheet);
    }

    return StyleSheet::Collection (sheets);
}
} // namespace norvo::simple_css

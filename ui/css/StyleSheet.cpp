/*
 * Keeps property values as text, one list per pseudo element, each property holding a value per
 * state flag, and works out which text applies when a value is read. Rules write through
 * setPropertyValue, copyPropertiesFrom merges matching sheets into one, and
 * takeInheritedValuesFrom then swaps "inherit" for the parent's text. Reads go the other way: the
 * property is found by name, a value is picked for the state, and var(--name) references are
 * replaced last, against the variables of the sheet being read. Picking relies on each value list
 * being sorted by state, so code that adds a state sorts afterwards. The methods that change
 * values or variables take a new change stamp first, which tells readers to drop what they kept.
 */
#include "ui/css/StyleSheet.h"

#include "ui/css/Animator.h"
#include "ui/css/KeywordTable.h"
#include "ui/css/Length.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvo::simple_css
{
namespace
{
// A variable that refers to itself (or a chain that keeps growing) resolves empty after this.
constexpr int maxVariableRounds = 32;

// Indexed by bit number, so the order is fixed: entry n is printed for the state bit 1 << n. The
// loop in pseudoClassNames runs over exactly these nine entries and has to grow with them.
const char* const pseudoClassPrints[] = { ":first", ":last", ":root", ":hover", ":active", ":focus", ":disabled",
                                          ":hidden", ":checked" };

// Joins the names of all set bits, lowest first: 24 is 8 + 16, bits 3 and 4, and gives
// ":hover:active". State 0 gives an empty text, which the dump shows as "[]".
juce::String pseudoClassNames (int state)
{
    juce::String s;

    for (int bit = 0; bit < 9; ++bit)
        if ((state & (1 << bit)) != 0)
            s << pseudoClassPrints[bit];

    return s;
}

// f & (f - 1) clears the lowest set bit, so nothing is left of a single bit: 8 & 7 is 0, while 24
// & 23 is 16. Zero is excluded because the plain state is no pseudo-class.
bool isSingleBit (int f)
{
    return f != 0 && (f & (f - 1)) == 0;
}

// One pass over the text: every var(--name) is replaced by that variable's text. Nothing when a
// reference has no closing bracket or the result would grow past the limit, which is checked
// before anything is appended, so neither the result nor the work of one pass can pass it.
std::optional<std::string> replaceVariableReferences (const std::string& text, const juce::DynamicObject& variables,
                                                      size_t limit)
{
    static const std::string opening ("var(--");
    std::string result;
    size_t position = 0;

    // The search resumes in the source text after each closing bracket, so text that was just
    // inserted is not scanned in this pass. References inside a variable's value wait for the next
    // round of tryResolveVariables.
    for (auto start = text.find (opening); start != std::string::npos; start = text.find (opening, position))
    {
        const auto nameStart = start + opening.size();
        const auto end = text.find (')', nameStart);

        if (end == std::string::npos)
            return std::nullopt;

        // Everything up to the bracket counts as the name, without the leading dashes, which is
        // also how setPropertyVariable gets its names from a rule. A name that is no valid
        // identifier is looked up as "_" instead. A variable that is not set gives an empty text,
        // so its reference simply vanishes.
        const auto name = juce::String::fromUTF8 (text.data() + nameStart, (int) (end - nameStart));
        const auto id = juce::Identifier::isValidIdentifier (name) ? juce::Identifier (name) : juce::Identifier ("_");
        const auto replacement = variables.getProperty (id).toString();

        // Measured only up to what still fits: a huge variable costs no more than a small one.
        const auto room = limit - juce::jmin (limit, result.size() + (start - position));
        // Reading one byte past the room is enough to tell "fits" from "too long". With a limit of
        // 10, 4 bytes in the result and 3 before the reference, room is 3 and at most 4 bytes are
        // measured; a length of 4 then gives up.
        const auto length = ::strnlen (replacement.toRawUTF8(), room + 1);

        if (result.size() + (start - position) > limit || length > room)
            return std::nullopt;

        result.append (text, position, start - position);
        result.append (replacement.toRawUTF8(), length);
        position = end + 1;
    }

    // The tail after the last reference counts towards the limit too; for a text without
    // references it is the whole text.
    if (result.size() + (text.size() - position) > limit)
        return std::nullopt;

    result.append (text, position, std::string::npos);
    return result;
}

// Ascending by state flag, which getValueForState needs because it walks the list from the back.
// The sort is stable, so entries with an equal state keep their order.
void sortValues (Property& p)
{
    std::stable_sort (p.values.begin(), p.values.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
}
} // namespace

// The first matching test decides. The result steers storage: Variable sends a text to the
// variables, and Shadow and Transform make the list form of setPropertyValue append instead of
// replace. "border-top-left-radius" gives BorderRadius, "border-width" Border, "line-height" Font.
PropertyCategory getPropertyCategory (const juce::String& name)
{
    if (name.startsWith ("--") || name.startsWith ("var(--"))
        return PropertyCategory::Variable;
    if (name == "transform")
        return PropertyCategory::Transform;
    if (name.startsWith ("border"))
        return name.endsWith ("radius") ? PropertyCategory::BorderRadius : PropertyCategory::Border;
    if (name.startsWith ("padding"))
        return PropertyCategory::Layout;

    // Compared as whole names, so "left" is a dimension while "margin-left" goes on to the prefix
    // tests below.
    for (auto n : { "x", "y", "left", "right", "top", "bottom", "width", "height", "min-width", "min-height",
                    "max-width", "max-height", "opacity", "gap" })
        if (name == n)
            return PropertyCategory::Dimension;

    if (name.startsWith ("margin") || name.startsWith ("layout"))
        return PropertyCategory::Layout;
    if (name.startsWith ("background"))
        return PropertyCategory::Colour;
    if (name.startsWith ("transition"))
        return PropertyCategory::Transition;
    if (name.endsWith ("-shadow"))
        return PropertyCategory::Shadow;
    if (name.startsWith ("font") || name.startsWith ("letter") || name.startsWith ("line"))
        return PropertyCategory::Font;

    return PropertyCategory::Other;
}

juce::String Transition::toString() const
{
    if (! active)
        return {};

    // Begins with a space because Property::toString puts it straight after the value: 0.3 seconds
    // with a timing function and no delay prints " trans(dur:0.30s, del:0.00s, f: true)".
    return " trans(dur:" + juce::String (duration, 2) + "s, del:" + juce::String (delay, 2) + "s"
           + (timing ? ", f: true" : "") + ")";
}

bool ColourOrGradient::operator== (const ColourOrGradient& other) const
{
    return colour == other.colour && gradient == other.gradient;
}

// Folds the "gave up" case into an empty text; callers that must tell it from an unset variable
// use tryResolveVariables.
juce::String PropertyValue::resolveVariables (const juce::DynamicObject* variables) const
{
    return tryResolveVariables (variables).value_or (juce::String());
}

std::optional<juce::String> PropertyValue::tryResolveVariables (const juce::DynamicObject* variables) const
{
    // A text without references comes back unchanged and is not held to the length limit.
    if (! value.contains ("var("))
        return value;

    // Without any variables every reference counts as unset, which is an ordinary empty result and
    // not a failure.
    if (variables == nullptr)
        return juce::String();

    std::string text (value.toRawUTF8());

    if (text.size() > (size_t) PropertyValue::maxResolvedLength)
        return std::nullopt;

    // Each round replaces one level of nesting. With a = "var(--b)" and b = "4px", "var(--a)"
    // becomes "var(--b)" and then "4px" in two rounds. A text that still holds a reference after
    // 32 rounds is given up.
    for (int round = 0; text.find ("var(--") != std::string::npos; ++round)
    {
        if (round >= maxVariableRounds)
            return std::nullopt;

        auto next = replaceVariableReferences (text, *variables, (size_t) PropertyValue::maxResolvedLength);

        if (! next.has_value())
            return std::nullopt;

        text = std::move (*next);
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

PropertyValue Property::getValueForState (int s) const
{
    // The fallback is the value stored for state 0; a property without one gives a default
    // PropertyValue, whose empty text reads as not set.
    auto plain = [this]() -> PropertyValue {
        for (const auto& [f, v] : values)
            if (f == 0)
                return v;
        return {};
    };

    if (values.empty() || s == 0)
        return plain();

    // Walking from the highest flag down makes larger flags win. With values for 8, 16 and 24,
    // state 24 takes the one for 24; without that entry it takes the one for 16.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
    {
        const auto f = it->first;

        // A flag of several bits must equal the whole state, while a single bit only has to be
        // part of it. A value for 24 is therefore passed over in state 56 (8 + 16 + 32), where a
        // value for 16 would match.
        if ((f & s) != 0 && (isSingleBit (f) || f == s))
            return it->second;
    }

    return plain();
}

juce::String Property::toString() const
{
    // A lone "all: default" without a transition is left out of the dump.
    if (name == "all" && values.size() == 1 && values[0].second.value == "default" && ! values[0].second.transition.active)
        return {};

    const auto head = "  " + name;
    juce::String s;

    // Later states are indented by the length of the name, so their brackets line up under the
    // first one.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            s << juce::String::repeatedString (" ", head.length());
        else
            s << head;

        const auto& [f, v] = values[i];
        s << "[" << pseudoClassNames (f) << "]: " << v.value << v.transition.toString() << "\n";
    }

    return s;
}

// The keyword table taken here is given back in the destructor. The class cannot be copied, which
// keeps the two calls paired one to one.
StyleSheet::StyleSheet (const juce::ReferenceCountedArray<ComplexSelector>& s) : selectors (s), keywords (KeywordTable::acquire())
{
    touch();
}

void StyleSheet::touch() noexcept
{
    // One counter serves all sheets, so no two sheets share a stamp. Stamps start at 1. Relaxed
    // order is enough because only the uniqueness of the number matters, not the order of other
    // memory accesses.
    static std::atomic<std::uint64_t> lastStamp { 0 };
    changeStamp = lastStamp.fetch_add (1, std::memory_order_relaxed) + 1;
}

StyleSheet::~StyleSheet()
{
    KeywordTable::release();
}

StyleSheet::Ptr StyleSheet::forSelector (const Selector& s)
{
    juce::ReferenceCountedArray<ComplexSelector> list;
    list.add (new ComplexSelector (s));
    return new StyleSheet (list);
}

// The pointer leads into the property list, so it must not be kept across a change that adds
// properties.
const Property* StyleSheet::findProperty (PseudoElementType e, const juce::String& name) const
{
    for (const auto& p : properties[(int) e])
        if (p.name == name)
            return &p;

    return nullptr;
}

bool StyleSheet::hasProperty (PseudoElementType e, const juce::String& name) const
{
    return findProperty (e, name) != nullptr;
}

PropertyValue StyleSheet::getPropertyValue (const PropertyKey& key) const
{
    if (auto* p = findProperty (key.state.element, key.name))
        return p->getValueForState (key.state.stateFlag);

    return {};
}

// Wrapped in a PropertyValue so that loose text follows the same round and length limits as stored
// values.
juce::String StyleSheet::resolve (const juce::String& text) const
{
    PropertyValue v;
    v.value = text;
    return v.resolveVariables (variables.get());
}

juce::String StyleSheet::getPropertyValueString (const PropertyKey& key) const
{
    return getPropertyValue (key).resolveVariables (variables.get());
}

// Works on each target separately: first it looks for an entry with the same name and state to
// update, and only without one does it add a state or a whole property.
void StyleSheet::setPropertyValue (const std::vector<PseudoState>& targets, PropertyCategory category, bool important,
                                   const juce::String& name, const juce::String& text)
{
    touch();

    if (category == PropertyCategory::Variable)
    {
        // Cuts off the leading dashes: "--accent" is stored as "accent", the form
        // replaceVariableReferences looks up. Targets and importance play no part, since variables
        // belong to the whole sheet.
        setPropertyVariable (juce::Identifier (name.substring (2, 1000)), text);
        return;
    }

    // A reset word replaces a shadow or transform rather than being appended to it. "inherit" is
    // one of them but keeps its own text, because takeInheritedValuesFrom searches for it later.
    const bool reset = text == "initial" || text == "unset" || text == "inherit";
    const auto stored = text == "inherit" ? text : (reset ? juce::String ("default") : toValidText (text));

    for (const auto& target : targets)
    {
        auto& list = properties[(int) target.element];
        bool found = false;

        for (auto& p : list)
        {
            if (p.name != name)
                continue;

            for (auto& [f, v] : p.values)
            {
                if (f != target.stateFlag)
                    continue;

                // Set before the importance check on purpose: a plain text refused by an important
                // one must still count as handled, or the code below would add a second entry for
                // the same state.
                found = true;

                if (v.important && ! important)
                    break;

                if (! reset && (category == PropertyCategory::Shadow || category == PropertyCategory::Transform))
                    v.value += stored;
                else
                    v = { category, {}, important, stored };

                break;
            }

            if (found)
                break;
        }

        if (found)
            continue;

        // A new state joins the first record of the name, in the order of the states, so a sheet
        // read directly (not merged into a component's sheet) finds and ranks every state of it.
        const PropertyValue v { category, {}, important, stored };
        auto first = std::find_if (list.begin(), list.end(), [&] (const Property& p) { return p.name == name; });

        if (first != list.end())
        {
            first->values.push_back ({ target.stateFlag, v });
            sortValues (*first);
        }
        else
            list.push_back ({ name, { { target.stateFlag, v } } });
    }
}

// Unlike the list form, this one replaces shadows and transforms instead of joining them, and
// stores words such as "initial" as written. For a variable the transition is dropped.
void StyleSheet::setPropertyValue (const PropertyKey& key, const juce::String& text, const Transition& t, bool important)
{
    touch();

    const auto category = getPropertyCategory (key.name);

    if (category == PropertyCategory::Variable)
    {
        setPropertyValue ({ key.state }, category, important, key.name, text);
        return;
    }

    auto& list = properties[(int) key.state.element];
    const PropertyValue v { category, t, important, toValidText (text) };

    for (auto& p : list)
    {
        if (p.name != key.name)
            continue;

        for (auto& [f, existing] : p.values)
        {
            if (f == key.state.stateFlag)
            {
                // An important value yields only to another important one; in both cases the
                // search ends here, so a state never gets a second entry.
                if (! existing.important || important)
                    existing = v;
                return;
            }
        }

        p.values.push_back ({ key.state.stateFlag, v });
        sortValues (p);
        return;
    }

    list.push_back ({ key.name, { { key.state.stateFlag, v } } });
}

void StyleSheet::setPropertyVariable (const juce::Identifier& name, const juce::var& value)
{
    touch();

    // The object is made with the first variable; until then the null pointer stands for "no
    // variables". Only string values go through toValidText, others are stored as given.
    if (variables == nullptr)
        variables = new juce::DynamicObject();

    variables->setProperty (name, value.isString() ? juce::var (toValidText (value.toString())) : value);
}

// f must not add properties to this sheet, since growing the list would invalidate the loop over
// it.
void StyleSheet::forEachProperty (const std::function<bool (PseudoElementType, const Property&)>& f) const
{
    for (int e = 0; e < numPseudoElements; ++e)
        for (const auto& p : properties[e])
            if (f ((PseudoElementType) e, p))
                return;
}

namespace
{
void mergeVariables (juce::DynamicObject::Ptr& target, juce::DynamicObject* source)
{
    if (source == nullptr)
        return;

    // The first merge takes a clone, not the pointer itself; with a shared object, later changes
    // to this sheet's variables would also show up in the source sheet. On equal names the source
    // wins.
    if (target == nullptr)
        target = source->clone();
    else
        for (const auto& nv : source->getProperties())
            target->setProperty (nv.name, nv.value);
}
} // namespace

void StyleSheet::copyPropertiesFrom (const StyleSheet* other, bool overwrite, const juce::StringArray& names)
{
    touch();

    if (other == nullptr)
        return;

    // Variables are merged whatever overwrite and names say.
    mergeVariables (variables, other->variables.get());

    static const juce::String all ("all");

    for (int e = 0; e < numPseudoElements; ++e)
    {
        auto& target = properties[e];

        for (const auto& p : other->properties[e])
        {
            // "all" is not stored as a property here. Its first value replaces every value
            // gathered so far for this pseudo element, in each state, and the names filter is not
            // consulted. Position matters: properties that follow it in the source list are merged
            // on top.
            if (sameText (p.name, all))
            {
                if (! p.values.empty())
                {
                    const auto& first = p.values.front().second;

                    for (auto& t : target)
                        for (auto& [f, v] : t.values)
                            v = first;
                }

                continue;
            }

            if (! names.isEmpty() && ! names.contains (p.name))
                continue;

            auto existing = std::find_if (target.begin(), target.end(), [&] (const Property& t) { return sameText (t.name, p.name); });

            if (existing == target.end())
            {
                // A new property is taken with all its states, then sorted, as the source list
                // need not be in order.
                target.push_back (p);
                sortValues (target.back());
                continue;
            }

            for (const auto& [f, v] : p.values)
            {
                bool sameState = false;

                for (auto& [tf, tv] : existing->values)
                {
                    if (tf != f)
                        continue;

                    sameState = true;

                    // Without overwrite the existing value stays, but states the target lacks are
                    // still added below.
                    if (overwrite && (v.important || ! tv.important))
                        tv = v;
                }

                if (! sameState)
                {
                    existing->values.push_back ({ f, v });
                    sortValues (*existing);
                }
            }
        }
    }
}

namespace
{
std::string_view bytesOf (const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

// The value a state of a property ends with while the sheets of a merge are visited: none
// while the target's own value stands.
struct PendingValue
{
    int state;
    const PropertyValue* value;
    bool important;
};
} // namespace

// Runs in two phases per pseudo element: the visit only records which value wins each slot, then
// the winners are copied and sorted. Example: the target has a plain "10px", one sheet an
// important "20px", the next a plain "30px". The slot starts as not important, takes "20px",
// refuses "30px", and a single copy is made.
void StyleSheet::copyPropertiesFrom (const juce::Array<Ptr>& others)
{
    touch();

    // A component can match hundreds of sheets; copying every value (and its timing function)
    // once per sheet would cost more than the look-up, so each slot only remembers its winner.
    for (auto& other : others)
        if (other != nullptr)
            mergeVariables (variables, other->variables.get());

    static const juce::String all ("all");

    for (int e = 0; e < numPseudoElements; ++e)
    {
        auto& target = properties[e];

        // Names are looked up by their text's address first: a collection's sheets share one
        // text per name, so most visits cost neither a length nor a comparison. The views point
        // into the names' shared text, which stays put while the list grows.
        constexpr size_t isAll = std::numeric_limits<size_t>::max();
        std::unordered_map<const char*, size_t> byAddress;
        std::unordered_map<std::string_view, size_t> byText;
        // Parallel to target: index i stands for the same property in both, so they must grow
        // together.
        std::vector<std::vector<PendingValue>> pending (target.size());

        for (size_t i = 0; i < target.size(); ++i)
            byText.emplace (bytesOf (target[i].name), i);

        auto positionOf = [&] (const juce::String& name) {
            const auto* address = name.toRawUTF8();

            if (auto it = byAddress.find (address); it != byAddress.end())
                return it->second;

            size_t position = isAll;

            // "all" gets the marker instead of a position, so no property of that name is added to
            // the target.
            if (! sameText (name, all))
            {
                if (auto it = byText.find (bytesOf (name)); it != byText.end())
                {
                    position = it->second;
                }
                else
                {
                    position = target.size();
                    target.push_back ({ name, {} });
                    pending.emplace_back();
                    byText.emplace (bytesOf (target.back().name), position);
                }
            }

            // Remembers this address for the next sheet that shares the text, including for "all".
            byAddress.emplace (address, position);
            return position;
        };

        // Finds or makes the slot for a state. The reference holds only until another slot is
        // added for the same property.
        auto pendingFor = [&] (size_t position, int state) -> PendingValue& {
            for (auto& p : pending[position])
                if (p.state == state)
                    return p;

            // A new slot starts with the importance of the target's own value, so that a plain
            // value from a sheet cannot displace an important one already there.
            for (const auto& [f, v] : target[position].values)
                if (f == state)
                    return pending[position].emplace_back (PendingValue { state, nullptr, v.important });

            return pending[position].emplace_back (PendingValue { state, nullptr, false });
        };

        for (auto& other : others)
        {
            if (other == nullptr)
                continue;

            for (const auto& p : other->properties[e])
            {
                const auto position = positionOf (p.name);

                if (position == isAll)
                {
                    if (p.values.empty())
                        continue;

                    const auto* first = &p.values.front().second;

                    for (size_t i = 0; i < target.size(); ++i)
                    {
                        // Makes a slot for each of the target's own states first; states no sheet
                        // had touched yet would otherwise escape the "all" value.
                        for (const auto& [f, v] : target[i].values)
                            pendingFor (i, f);

                        // The slots also take over the importance of that value, so what follows
                        // competes with it as it would after a real copy.
                        for (auto& slot : pending[i])
                            slot = { slot.state, first, first->important };
                    }

                    continue;
                }

                for (const auto& [f, v] : p.values)
                {
                    auto& slot = pendingFor (position, f);

                    // Among equals the later sheet wins; a plain value loses only to an important
                    // one.
                    if (v.important || ! slot.important)
                        slot = { f, &v, v.important };
                }
            }
        }

        for (size_t i = 0; i < pending.size(); ++i)
        {
            if (pending[i].empty())
                continue;

            auto& values = target[i].values;

            for (const auto& slot : pending[i])
            {
                // No sheet won this slot, so the target's own value stays as it is.
                if (slot.value == nullptr)
                    continue;

                auto existing = std::find_if (values.begin(), values.end(), [&slot] (const auto& x) { return x.first == slot.state; });

                if (existing != values.end())
                    existing->second = *slot.value;
                else
                    values.push_back ({ slot.state, *slot.value });
            }

            sortValues (target[i]);
        }
    }
}

// Only the text is taken; the value keeps its own transition and importance. References in it are
// copied unresolved and later read this sheet's variables. The parent has to be treated first,
// since an "inherit" still standing there would be copied as it is.
void StyleSheet::takeInheritedValuesFrom (const StyleSheet* parent)
{
    touch();

    for (int e = 0; e < numPseudoElements; ++e)
    {
        for (auto& p : properties[e])
        {
            for (auto& [f, v] : p.values)
            {
                if (v.value != "inherit")
                    continue;

                juce::String inherited ("default");

                if (parent != nullptr)
                {
                    const auto& list = parent->properties[e];

                    if (auto q = std::find_if (list.begin(), list.end(), [&] (const Property& t) { return sameText (t.name, p.name); }); q != list.end())
                    {
                        // The flag is captured under an initialiser because C++17 lambdas cannot
                        // capture a structured binding directly.
                        const auto exact = std::find_if (q->values.begin(), q->values.end(), [f = f] (const auto& x) { return x.first == f; });
                        const auto plain = std::find_if (q->values.begin(), q->values.end(), [] (const auto& x) { return x.first == 0; });

                        if (exact != q->values.end())
                            inherited = exact->second.value;
                        else if (plain != q->values.end())
                            inherited = plain->second.value;
                    }
                }

                v.value = inherited;
            }
        }
    }
}

// Gives a name only when the sheet has exactly one selector with exactly one entry of the at-rule
// type; otherwise the text is empty.
juce::String StyleSheet::getAtRuleName() const
{
    if (selectors.size() == 1 && selectors[0]->targetEntries.size() == 1
        && selectors[0]->targetEntries[0].selector.type == SelectorType::AtRule)
        return selectors[0]->targetEntries[0].selector.name;

    return {};
}

juce::String StyleSheet::toString() const
{
    juce::StringArray list;

    for (auto* s : selectors)
        list.add (s->toString());

    const auto selectorText = list.joinIntoString (", ");
    juce::String s = selectorText;

    auto writeProperties = [&] (const std::vector<Property>& props) {
        s << " {\n";
        for (const auto& p : props)
            s << p.toString();
        s << "}\n";
    };

    if (! properties[0].empty())
        writeProperties (properties[0]);

    // Index 0 is the element itself; the pseudo elements follow as blocks of their own, and empty
    // ones are left out.
    for (auto [e, name] : { std::pair { 1, "before" }, { 2, "after" } })
    {
        if (properties[e].empty())
            continue;

        s << selectorText << "::" << name;
        writeProperties (properties[e]);
    }

    return s;
}

// Reads the animator's current component and sub-item index, so both must be set for the item
// being drawn before this is called. Without a matching item the result stays inactive.
TransitionValue StyleSheet::getTransitionValue (const PropertyKey& key) const
{
    TransitionValue tv;

    if (animator == nullptr || animator->items.isEmpty())
        return tv;

    auto* current = animator->currentComponent.get();

    for (auto* item : animator->items)
    {
        // Name and pseudo element must match, but the state is not compared: the start and target
        // keys hold the states the transition runs between.
        if (item->component.get() != current || item->subItemIndex != animator->currentIndex || item->sheet.get() != this
            || item->startKey.name != key.name || item->startKey.state.element != key.state.element)
            continue;

        // A snapshot text, where there is one, takes the place of the start state's stored value.
        tv.startValue = item->snapshot.isNotEmpty() ? item->snapshot : getPropertyValueString (item->startKey);
        tv.endValue = getPropertyValueString (item->targetKey);

        // Equal texts leave nothing to animate; the search goes on and the result is not marked
        // active.
        if (tv.startValue == tv.endValue)
            continue;

        const auto p = item->progress;
        tv.progress = p;

        // An empty timing function leaves the progress linear.
        if (auto& f = item->transition.timing)
        {
            const auto L = item->range.getStart(), U = item->range.getEnd();

            // For a range shorter than the full 0 to 1, the progress is stretched to 0..1, put
            // through the curve and scaled back. With a range of 0.5 to 1, progress 0.75 and a
            // curve t * t: t is 0.5, y is 0.25, the result 0.625. An empty range is kept out
            // because it would divide by zero.
            if (L != U && U - L != 1.0)
            {
                auto t = juce::jlimit (0.0, 1.0, (p - L) / (U - L));
                // In reverse the curve is mirrored in both directions, before and after the call;
                // in the same example y becomes 0.75 and the result 0.875.
                if (item->reverse)
                    t = 1.0 - t;
                auto y = juce::jlimit (0.0, 1.0, f (t));
                if (item->reverse)
                    y = 1.0 - y;
                tv.progress = L + (U - L) * y;
            }
            else
            {
                tv.progress = item->reverse ? 1.0 - f (1.0 - p) : f (p);
            }
        }

        tv.active = true;
        return tv;
    }

    return tv;
}

// The numbers match the order of NonUniformBorderData::sides. "border-left-width" gives 1 and
// leaves "left-width" in name.
int getBorderSide (juce::String& name)
{
    if (! name.startsWith ("border-"))
        return 4;

    // The prefix goes even when no side follows: "border-radius" becomes "radius" and gives 4.
    // Callers that still need the full name must keep a copy.
    name = name.substring (7);

    if (name.startsWith ("top"))
        return 0;
    if (name.startsWith ("left"))
        return 1;
    if (name.startsWith ("right"))
        return 3;
    if (name.startsWith ("bottom"))
        return 2;

    return 4;
}
} // namespace norvo::simple_css

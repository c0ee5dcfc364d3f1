/*
 * Turns selector texts into Selector values, reads from a live component the selectors and
 * pseudo-class bits it is styled by, and tests one set against the other. The component's property
 * set is the shared state: the write functions put classes and id there, and getComponentSelectors
 * reads them back on its next call. Both sides drop a leading dot or hash, so matchEntries can
 * compare plain names. Writing classes also drops the component's cached sheet, which would
 * otherwise still reflect the old list.
 */
#include "ui/css/Selector.h"

#include "ui/css/ComponentPropertyIds.h"

#include "ui/toolkit/widgets/CustomType.h"

namespace norvo::simple_css
{
namespace
{
// Indexed by the value of ElementType, so both lists must keep the same order: Panel is 5 and
// gives "div". A new element type needs its name at the same place here.
const char* const elementNames[] = { "body", "button", "input", "p", "select", "div", "hr",
                                     "img", "table", "th", "tr", "td", "label", "h1",
                                     "h2", "h3", "h4", "progress", "scrollbar" };

// Takes off one character at most: "##a" becomes "#a".
juce::String stripLeading (juce::String s, juce::juce_wchar c)
{
    return s.startsWithChar (c) ? s.substring (1) : s;
}
} // namespace

Selector::Selector (SelectorType t, const juce::String& n) : type (t), name (n)
{
    if (type == SelectorType::ID)
        name = stripLeading (name, '#');
    else if (type == SelectorType::Class)
        name = stripLeading (name, '.');
}

Selector::Selector (ElementType e) : type (SelectorType::Type)
{
    const auto index = (int) e;

    // A number cast to ElementType from outside the table leaves the name empty, though the
    // selector still has the kind Type.
    if (index >= 0 && index < (int) std::size (elementNames))
        name = elementNames[index];
}

Selector Selector::fromText (const juce::String& text)
{
    // Names past 999 characters are cut, so a pasted blob cannot make a huge selector.
    auto rest = [&] { return text.substring (1, 1000); };

    // Only the first character decides here, so a text that starts with a blank is the descendant
    // mark whatever follows. An empty text reads as character 0, matches no case and ends as a
    // Type with an empty name.
    switch (text[0])
    {
        case ' ':
            return { SelectorType::Descendant, " " };
        case '#':
            return { SelectorType::ID, rest() };
        case '.':
            return { SelectorType::Class, rest() };
        case '@':
            return { SelectorType::AtRule, rest() };
        default:
            break;
    }

    // The whole text must be the star; "*a" becomes a Type of that name.
    if (text == "*")
        return { SelectorType::All, "*" };

    return { SelectorType::Type, text.substring (0, 1000) };
}

// The address names the component only while it lives, since a later component may be given the
// same memory. Null gives the name "0".
Selector Selector::forComponent (const juce::Component* c)
{
    return { SelectorType::Element, juce::String::toHexString ((juce::pointer_sized_int) c) };
}

juce::String Selector::toString() const
{
    switch (type)
    {
        case SelectorType::Class:
            return "." + name;
        case SelectorType::ID:
            return "#" + name;
        case SelectorType::Element:
            return "element(" + name + ")";
        case SelectorType::AtRule:
            return "@" + name;
        case SelectorType::Descendant:
            return " " + name;
        default:
            return name;
    }
}

bool ComplexSelector::isUniversal() const
{
    return parentEntries.empty() && targetEntries.size() == 1 && targetEntries[0].selector.type == SelectorType::All;
}

// Pseudo states are not written, so two selectors that differ only in their state give the same
// text.
juce::String ComplexSelector::toString() const
{
    juce::String s;

    for (const auto& e : parentEntries)
        s << e.selector.toString();

    if (! parentEntries.empty())
        s << " ";

    for (const auto& e : targetEntries)
        s << e.selector.toString();

    return s;
}

int getPseudoClassState (const juce::Component* c)
{
    if (c == nullptr)
        return 0;

    // A property that was never set converts to 0, so no bits are forced by default. The live bits
    // are added to the forced ones and clear none of them.
    int state = (int) c->getProperties()["manualPseudoState"];

    if (auto* b = dynamic_cast<const juce::Button*> (c); b != nullptr && b->getToggleState())
        state |= PseudoClass::Checked;

    if ((bool) c->getProperties()["first-child"])
        state |= PseudoClass::First;

    if ((bool) c->getProperties()["last-child"])
        state |= PseudoClass::Last;

    // One disabled parent is enough, and the early return keeps live hover, active and focus out
    // of the result. A checked button in a disabled panel gives 256 + 64 = 320.
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return state | PseudoClass::Disabled;

    // Hover counts the mouse over a child too, while active below needs the button held on this
    // very component.
    if (c->isMouseOverOrDragging (true))
        state |= PseudoClass::Hover;

    if (c->isMouseButtonDown (false))
        state |= PseudoClass::Active;

    if (juce::Component::getCurrentlyFocusedComponent() == c)
        state |= PseudoClass::Focus;

    return state;
}

Selector getComponentTypeSelector (const juce::Component* c)
{
    if (c == nullptr)
        return {};

    if (dynamic_cast<const juce::Button*> (c) != nullptr)
        return Selector (ElementType::Button);
    if (dynamic_cast<const juce::ComboBox*> (c) != nullptr)
        return Selector (ElementType::Selector);
    if (dynamic_cast<const juce::TextEditor*> (c) != nullptr)
        return Selector (ElementType::TextInput);
    if (dynamic_cast<const juce::TableListBox*> (c) != nullptr)
        return Selector (ElementType::Table);
    if (dynamic_cast<const juce::TableHeaderComponent*> (c) != nullptr)
        return Selector (ElementType::TableHeader);
    if (dynamic_cast<const juce::ProgressBar*> (c) != nullptr)
        return Selector (ElementType::Progress);

    // Asked only after the widget classes above, so a custom type set on a button has no effect.
    // The text goes through fromText, so its first character can make it another kind than Type.
    if (const auto custom = getCustomType (*c); custom.isNotEmpty())
        return Selector::fromText (custom);

    return Selector (ElementType::Panel);
}

juce::Array<Selector> getComponentSelectors (const juce::Component* c)
{
    juce::Array<Selector> result;

    if (c == nullptr)
        return result;

    if (auto t = getComponentTypeSelector (c); t.type != SelectorType::None)
        result.add (t);

    const auto& classes = c->getProperties()["class"];

    if (auto* list = classes.getArray())
    {
        for (const auto& v : *list)
            result.add ({ SelectorType::Class, stripLeading (v.toString(), '.') });
    }
    else if (classes.isString() && classes.toString().isNotEmpty())
    {
        result.add ({ SelectorType::Class, stripLeading (classes.toString(), '.') });
    }

    if (const auto id = c->getProperties()["id"].toString(); id.isNotEmpty())
        result.add ({ SelectorType::ID, stripLeading (id, '#') });

    return result;
}

// Each entry must find an equal selector, in whatever order they stand: "button" and ".a" match a
// component with button, .a and #x, but fail on one with button alone. The state of an entry is
// not tested here, so callers have to compare it themselves.
bool matchEntries (const std::vector<SelectorEntry>& entries, const juce::Array<Selector>& selectors)
{
    if (entries.empty())
        return true;

    // A single "*" still goes on to the loop and matches a component without selectors; two or
    // more entries do not.
    if (entries.size() > 1 && selectors.isEmpty())
        return false;

    for (const auto& e : entries)
    {
        if (e.selector.type == SelectorType::All)
            continue;

        bool found = false;

        for (const auto& s : selectors)
            if (s.type == SelectorType::All || s == e.selector)
                found = true;

        if (! found)
            return false;
    }

    return true;
}

void writeClassSelectors (juce::Component& c, const juce::StringArray& classSelectors, bool append)
{
    juce::Array<juce::var> names;
    const auto& current = c.getProperties()[ComponentPropertyIds::classes];

    // The existing classes are copied before the property is replaced. A list is taken as it is,
    // while a plain string is split at blanks first, so "a .b" becomes a and b. Duplicates are
    // kept.
    if (append && current.isArray())
        names = *current.getArray();
    else if (append)
        for (const auto& token : juce::StringArray::fromTokens (current.toString(), " ", ""))
            if (token.isNotEmpty())
                names.add (stripLeading (token, '.'));

    // Cut like a parsed selector's name.
    for (const auto& s : classSelectors)
        names.add (stripLeading (s, '.').substring (0, 999));

    c.getProperties().set (ComponentPropertyIds::classes, names);

    // Done after the property is set, so a sheet looked up from here on is built from the new
    // classes. Without an owner there is no cache to drop.
    if (auto* owner = StyleCacheOwner::find (&c))
        owner->clearCachedSheets (&c);
}

void writeSelectorsToComponent (juce::Component& c, const juce::StringArray& selectors)
{
    juce::StringArray classes;
    juce::String id;

    for (const auto& text : selectors)
    {
        const auto s = Selector::fromText (text);

        if (s.type == SelectorType::Class)
            classes.add (s.name);
        else if (s.type == SelectorType::ID)
            id = s.name;
    }

    // Called even when no class was given, which empties the old list. The id differs: without an
    // id text the component keeps the one it has.
    writeClassSelectors (c, classes, false);

    if (id.isNotEmpty())
        c.getProperties().set (ComponentPropertyIds::id, id);
}
} // namespace norvo::simple_css

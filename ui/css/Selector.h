#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <vector>

namespace norvo::simple_css
{
/** Equal texts, compared as their bytes: look-ups of large sheets compare names millions of times
    and need not decode them character by character. */
inline bool sameText (const juce::String& a, const juce::String& b) noexcept
{
    const auto* x = a.getCharPointer().getAddress();
    const auto* y = b.getCharPointer().getAddress();
    return x == y || std::strcmp (x, y) == 0;
}

/** Which box of an element a value is meant for. */
enum class PseudoElementType
{
    None = 0,
    Before = 1,
    After = 2
};

constexpr int numPseudoElements = 3;

/** Pseudo-class bits of a state; 0 is the plain state. */
namespace PseudoClass
{
constexpr int First = 1, Last = 2, Root = 4, Hover = 8, Active = 16, Focus = 32, Disabled = 64, Hidden = 128,
              Checked = 256;
}

/** A pseudo-class state and the pseudo element it is read for. */
struct PseudoState
{
    PseudoState() = default;
    PseudoState (int flag, PseudoElementType e = PseudoElementType::None) : stateFlag (flag), element (e) {}

    PseudoState withElement (PseudoElementType e) const { return { stateFlag, e }; }

    int stateFlag = 0;
    PseudoElementType element = PseudoElementType::None;
};

enum class SelectorType
{
    None = 0,
    Type,
    Class,
    ID,
    Element,
    AtRule,
    All,
    Descendant
};

/** The element types code asks for by value. */
enum class ElementType
{
    Body = 0,
    Button,
    TextInput,
    Paragraph,
    Selector,
    Panel,
    Ruler,
    Image,
    Table,
    TableHeader,
    TableRow,
    TableCell,
    Label,
    Headline1,
    Headline2,
    Headline3,
    Headline4,
    Progress,
    Scrollbar
};

/** One simple selector: a type, class, id, element, at-rule or the universal one. */
struct Selector
{
    Selector() = default;
    /** A leading "." of a class name or "#" of an id is dropped: texts written either way
        name the same selector. */
    Selector (SelectorType t, const juce::String& n);
    explicit Selector (ElementType e);

    /** Reads one selector from its text: '#' id, '.' class, '@' at-rule, a blank the
        descendant mark, "*" universal, anything else a type. */
    static Selector fromText (const juce::String& text);

    /** The element selector naming one component by its address. */
    static Selector forComponent (const juce::Component* c);

    juce::String toString() const;

    bool operator== (const Selector& o) const { return type == o.type && sameText (name, o.name); }
    bool operator!= (const Selector& o) const { return ! (*this == o); }

    SelectorType type = SelectorType::None;
    juce::String name;
};

/** A selector with the pseudo state written after it. */
struct SelectorEntry
{
    Selector selector;
    PseudoState state;
};

/** One comma-separated alternative of a rule's selector list: the entries the enclosing
    components must match, and those of the element itself. */
class ComplexSelector : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexSelector>;

    ComplexSelector() = default;
    explicit ComplexSelector (const Selector& s, PseudoState state = {}) { targetEntries.push_back ({ s, state }); }

    bool isUniversal() const;
    juce::String toString() const;

    std::vector<SelectorEntry> parentEntries;
    std::vector<SelectorEntry> targetEntries;
};

/** The pseudo-class bits of a component now: forced bits of "manualPseudoState", checked,
    first/last child, then disabled (up the parents) or hover, active and focus. */
int getPseudoClassState (const juce::Component* c);

/** The selectors a component is styled by: type, classes, id (empty ones left out). */
Selector getComponentTypeSelector (const juce::Component* c);
juce::Array<Selector> getComponentSelectors (const juce::Component* c);

/** Whether the entries match the selectors (no entries always match). */
bool matchEntries (const std::vector<SelectorEntry>& entries, const juce::Array<Selector>& selectors);

/** Writes class selectors (".name", the dot optional) into the component's "class" list, after
    the classes it has when append is set, and drops its cached sheet at the nearest root. */
void writeClassSelectors (juce::Component& c, const juce::StringArray& classSelectors, bool append);

/** Writes selector texts into the component: the class selectors (".name") as its whole "class"
    list, the last id selector ("#name") as its "id"; other kinds are left out. */
void writeSelectorsToComponent (juce::Component& c, const juce::StringArray& selectors);
} // namespace norvo::simple_css

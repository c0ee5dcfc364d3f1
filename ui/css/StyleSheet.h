#pragma once

#include "ui/css/Selector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace norvo::simple_css
{
class Animator;
class KeywordTable;
struct NonUniformBorderData;

/** Names a property for one state and pseudo element. */
struct PropertyKey
{
    PropertyKey (const juce::String& n, PseudoState s = {}) : name (n), state (s) {}

    PropertyKey withName (const juce::String& n) const { return { n, state }; }

    juce::String name;
    PseudoState state;
};

/** The transition a value is reached with; an empty timing function is linear. */
struct Transition
{
    /** The short text the sheet dump appends to a value: empty while inactive. */
    juce::String toString() const;

    bool active = false;
    double duration = 0.0;
    double delay = 0.0;
    std::function<double (double)> timing;
};

/** The group of a property name, carried along by merges. */
enum class PropertyCategory
{
    Layout = 0,
    Dimension,
    Transform,
    Border,
    BorderRadius,
    Colour,
    Transition,
    Shadow,
    Font,
    Variable,
    Other
};

/** The group a property name belongs to. */
PropertyCategory getPropertyCategory (const juce::String& name);

/** One value of a property as written ("default" means: the caller's default). */
struct PropertyValue
{
    /** The text with var(--name) references replaced. Replacement stops after a bounded number
        of rounds (a variable that refers to itself, a reference without its bracket) or where
        the text would grow past maxResolvedLength bytes: such a text resolves empty. */
    juce::String resolveVariables (const juce::DynamicObject* variables) const;

    /** The longest text, in UTF-8 bytes, that the replacement of variables gives or works on. */
    static constexpr int maxResolvedLength = 16384;

    /** As resolveVariables, but nothing where the replacement gave up (a loop, a reference
        without its bracket), so a caller can tell that from a variable that is not set. */
    std::optional<juce::String> tryResolveVariables (const juce::DynamicObject* variables) const;

    bool isSet() const { return value.isNotEmpty() && value != "default" && value != "inherit"; }

    PropertyCategory category = PropertyCategory::Layout;
    Transition transition;
    bool important = false;
    juce::String value;
};

/** A property with its values per pseudo-class state, kept sorted by state after merges. */
struct Property
{
    /** The value for a state: exact or single-bit matches, else the plain state's value. */
    PropertyValue getValueForState (int stateFlag) const;

    juce::String toString() const;

    juce::String name;
    std::vector<std::pair<int, PropertyValue>> values;
};

/** A colour, or a linear gradient over an area when the gradient has stops. */
struct ColourOrGradient
{
    bool hasGradient() const { return gradient.getNumColours() > 0; }
    bool operator== (const ColourOrGradient& other) const;

    juce::Colour colour;
    juce::ColourGradient gradient;
};

/** The shadow of a box or text, as the cached renderer draws it. */
struct ShadowParameters
{
    bool operator== (const ShadowParameters& o) const
    {
        return colour == o.colour && radius == o.radius && offset == o.offset && spread == o.spread
               && inner == o.inner;
    }

    juce::Colour colour;
    int radius = 0;
    juce::Point<int> offset;
    int spread = 0;
    bool inner = false;
};

/** A running transition of a property, as the getters read it back. */
struct TransitionValue
{
    bool active = false;
    juce::String startValue, endValue;
    double progress = 0.0;
};

/** The evaluated style of one selector or component: the value texts of every property per
    pseudo element and state, variables, fonts and default colours, interpreted by the getters
    that read them. Shared through reference counts; built and read on the message thread. */
class StyleSheet : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StyleSheet>;
    class Collection;

    struct FontEntry
    {
        juce::String name;
        juce::Font font;
    };

    explicit StyleSheet (const juce::ReferenceCountedArray<ComplexSelector>& selectors = {});
    ~StyleSheet() override;

    /** A sheet for the one selector, as the collection's look-ups build them. */
    static Ptr forSelector (const Selector& s);

    // Record ----------------------------------------------------------------------------------

    PropertyValue getPropertyValue (const PropertyKey& key) const;
    juce::String getPropertyValueString (const PropertyKey& key) const;
    bool hasProperty (PseudoElementType element, const juce::String& name) const;

    /** Stores a text for every target state: a later plain text replaces an earlier one for the
        same state unless that one is important; shadows and transforms join their texts;
        "initial" and "unset" are stored as "default", "inherit" as itself until a component's
        sheet takes its parent's value; variables go to the variables. */
    void setPropertyValue (const std::vector<PseudoState>& targets, PropertyCategory category, bool important,
                           const juce::String& name, const juce::String& text);

    /** A value for a state with its transition, as a rule writes it. */
    void setPropertyValue (const PropertyKey& key, const juce::String& text, const Transition& t = {},
                           bool important = false);

    void setPropertyVariable (const juce::Identifier& name, const juce::var& value);
    const juce::DynamicObject* getVariables() const noexcept { return variables.get(); }

    /** Merges the other sheet in: variables always, then the listed properties (all when the
        list is empty), an important value yielding only to another important one. */
    void copyPropertiesFrom (const StyleSheet* other, bool overwrite = true, const juce::StringArray& names = {});

    /** Merges the others in, in their order, with the outcome of one copy after the other, but
        copies each value once: the one that is left standing. */
    void copyPropertiesFrom (const juce::Array<Ptr>& others);

    /** Every value stored as "inherit" takes the parent sheet's value of its property in the
        same state (the parent's plain value without one); without either it reads as unset. */
    void takeInheritedValuesFrom (const StyleSheet* parent);

    /** Calls f for every property, element first, then ::before and ::after; stops when f gives
        true. */
    void forEachProperty (const std::function<bool (PseudoElementType, const Property&)>& f) const;

    juce::String getAtRuleName() const;
    juce::String toString() const;

    // Getters -------------------------------------------------------------------------------

    TransitionValue getTransitionValue (const PropertyKey& key) const;

    float getPixelValue (juce::Rectangle<float> area, const PropertyKey& key, float defaultValue) const;
    int getAsEnum (const PropertyKey& key, int defaultIndex) const;
    int getPositionType (PseudoState state) const;
    juce::Font getFont (PseudoState state, juce::Rectangle<float> area) const;

    juce::Rectangle<float> getArea (juce::Rectangle<float> area, const PropertyKey& key) const;
    juce::Rectangle<float> expandArea (juce::Rectangle<float> area, const PropertyKey& key) const;
    juce::Rectangle<float> getPseudoArea (juce::Rectangle<float> area, int stateFlag, PseudoElementType element) const;
    juce::Rectangle<float> getBounds (juce::Rectangle<float> area, PseudoState state) const;
    float getOpacity (int stateFlag) const;

    ColourOrGradient getColourOrGradient (juce::Rectangle<float> area, PropertyKey key,
                                          juce::Colour defaultColour) const;
    std::vector<ShadowParameters> getShadow (juce::Rectangle<float> area, const PropertyKey& key, bool inset) const;
    juce::AffineTransform getTransform (juce::Rectangle<float> area, PseudoState state) const;
    juce::Path getBorderPath (juce::Rectangle<float> area, PseudoState state) const;
    juce::String getURLFromProperty (const PropertyKey& key) const;
    NonUniformBorderData getNonUniformBorder (juce::Rectangle<float> area, PseudoState state) const;

    juce::String getText (const juce::String& text, PseudoState state) const;
    int getJustification (PseudoState state, int defaultHorizontal) const;

    // Layout, for the plain state ------------------------------------------------------------

    /** The flex item of a child styled by this sheet, sizes against the area; no margin. */
    juce::FlexItem getFlexItem (juce::Component* child, juce::Rectangle<float> area) const;

    /** The size a text needs under the sheet, at the origin: font, box sizes, padding, margin
        and a flowing ::before box. */
    juce::Rectangle<float> getIdealTextBounds (const juce::String& text) const;

    juce::MouseCursor getMouseCursor() const;

    // Members the collection and the look-and-feels set ---------------------------------------

    juce::ReferenceCountedArray<ComplexSelector> selectors;
    juce::Array<FontEntry> customFonts;
    std::map<juce::String, juce::Colour> defaultColours;
    float defaultFontSize = 16.0f;
    Transition defaultTransitions[numPseudoElements];
    Animator* animator = nullptr;

    /** Different after every change a stored value or variable may have had, and never the same
        for two sheets: a reader may keep what it read from the sheet while this stays. */
    std::uint64_t getChangeStamp() const noexcept { return changeStamp; }

    std::vector<Property>& getProperties (PseudoElementType e)
    {
        touch();
        return properties[(int) e];
    }
    const std::vector<Property>& getProperties (PseudoElementType e) const { return properties[(int) e]; }

    const KeywordTable& getKeywords() const noexcept { return *keywords; }

private:
    const Property* findProperty (PseudoElementType e, const juce::String& name) const;
    juce::String resolve (const juce::String& text) const;
    float evaluateKeyLength (const PropertyKey& key, const juce::String& text, juce::Rectangle<float> area) const;

    void touch() noexcept;

    juce::DynamicObject::Ptr variables;
    KeywordTable* keywords;
    std::uint64_t changeStamp = 0;
    std::vector<Property> properties[numPseudoElements];

    JUCE_DECLARE_NON_COPYABLE (StyleSheet)
};

/** The sides of a border that differ in width or colour. */
struct NonUniformBorderData
{
    struct Side
    {
        juce::Rectangle<float> area;
        ColourOrGradient fill;
    };

    /** Fills each visible side as a band with 45-degree ends. */
    void draw (juce::Graphics& g) const;

    Side sides[4]; // top, left, bottom, right
    juce::Rectangle<float> totalArea;
    float borderWidth = 0.0f;
    ColourOrGradient borderFill;
    bool active = false;
};

/** 0 top, 1 left, 2 bottom, 3 right for a name beginning "border-" (the prefix is removed),
    else 4. */
int getBorderSide (juce::String& name);
} // namespace norvo::simple_css

/*
 * Implements the slider, button, combo box and label that a script places on its interface, and
 * registers these and the other component types with Content by type id. Each constructor sets
 * property defaults, adds the methods a script can call, then hides the properties that do not
 * apply and sets up the connections. Script calls and property edits meet in shared setters such
 * as setMode and setMidPoint, which check their input against the stored properties. A slider's
 * mode picks a preset range whose middle bends the mapping between 0..1 and the value, and its
 * Range style keeps two thumbs beside the ordinary value. Script objects held by the slider and
 * the button are let go through the engine keepers.
 */
#include "scripting/content/ScriptComponentTypes.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/ScriptImage.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/ScriptedViewport.h"

#include "engine/core/util/RangeSkew.h"
#include "scripting/content/ComponentMethods.h"
#include "norvoscript/ScriptValueRelease.h"

#include <cmath>

namespace norvo::ScriptingApi
{
namespace
{
using namespace ComponentMethods;

// One row per slider mode. The row's position is the mode index that findMode returns and
// getRangeForMode takes, and setMode falls back on a row by its number, so a row inserted before
// the end shifts what these mean. The middle is the value that sits at half of the slider's
// travel.
struct ModePreset
{
    const char* name;
    double start, end, interval, middle;
    const char* suffix;
};

// A middle of -1 maps linearly.
const ModePreset modePresets[] = {
    { "Frequency", 20.0, 20000.0, 1.0, 1500.0, " Hz" },
    { "Decibel", -100.0, 0.0, 0.1, -18.0, " dB" },
    { "Time", 0.0, 20000.0, 1.0, 1000.0, " ms" },
    { "TempoSync", 0.0, 18.0, 1.0, -1.0, "" },
    { "Linear", 0.0, 1.0, 0.01, -1.0, "" },
    { "Discrete", 0.0, 1.0, 1.0, -1.0, "" },
    { "Pan", -100.0, 100.0, 1.0, -1.0, "" },
    { "NormalizedPercentage", 0.0, 1.0, 0.01, -1.0, "%" },
};

constexpr int numModes = (int) std::size (modePresets);

// The match is exact and case-sensitive. Each caller handles the -1 of an unknown name in its own
// way: the constructor keeps the modeIndex it has, getRangeForMode gives a plain 0..1 range, and
// setMode falls back to Linear.
int findMode (const juce::String& name)
{
    for (int i = 0; i < numModes; ++i)
        if (name == modePresets[i].name)
            return i;

    return -1;
}

// The value at half travel, found by running 0.5 back through the skew: 0.5 to the power 1/skew is
// 2 to the power -1/skew. A range of 0..100 with skew 0.5 gives 100 * 2^-2 = 25, and a skew of 1
// gives the arithmetic centre.
double middleOf (const juce::NormalisableRange<double>& r)
{
    return r.start + (r.end - r.start) * std::pow (2.0, -1.0 / r.skew);
}

// Rounds to float precision and turns whatever is not a normal float into 0: NaN, infinities and
// subnormals such as 1e-40. Zero itself is not "normal" either, and comes out as 0 all the same.
float storedFloat (double d)
{
    const auto f = (float) d;
    return std::isnormal (f) ? f : 0.0f;
}

// Buttons and combo boxes hide their range; their host parameter stays available.
void deactivateRangeProperties (juce::Array<juce::Identifier>& deactivated)
{
    // Adding only what is absent keeps the list free of duplicates when max or min is already in
    // it.
    deactivated.addIfNotAlreadyThere (ContentKeys::max);
    deactivated.addIfNotAlreadyThere (ContentKeys::min);
    deactivated.removeAllInstancesOf (ContentKeys::isPluginParameter);
}

} // namespace

//==============================================================================
juce::NormalisableRange<double> Content::ScriptSlider::getRangeForMode (int index)
{
    // An index outside the table, such as findMode's -1, gives 0..1 with no step and no skew. As
    // its interval is 0, setMode does not mistake a slider with the usual 0.01 step for an
    // untouched preset of an unknown mode.
    if (! juce::isPositiveAndBelow (index, numModes))
        return { 0.0, 1.0, 0.0, 1.0 };

    const auto& m = modePresets[index];
    juce::NormalisableRange<double> r (m.start, m.end, m.interval);

    // The linear rows keep the range's own skew of 1; the others get the skew that puts their
    // middle at half travel, such as 1500 for Frequency.
    if (m.middle != -1.0)
        r.skew = skewForCentre (m.start, m.end, m.middle);

    return r;
}

// The defaults come first because the steps after them read mode, style and filmstrip back from
// the properties. Hiding properties and making the connections come last, when the defaults and
// the script methods are in place.
Content::ScriptSlider::ScriptSlider (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    // Mode, middle, step, min and max repeat the Linear row of modePresets. They have to agree
    // with it: setMode replaces the range only while it still equals the old mode's preset, so a
    // different default here would look like a range the script chose and would survive the first
    // mode change.
    setDefaultProperty (ContentKeys::mode, "Linear");
    setDefaultProperty (ContentKeys::style, "Knob");
    setDefaultProperty (ContentKeys::middlePosition, -1.0);
    setDefaultProperty (ContentKeys::stepSize, 0.01);
    setDefaultProperty (ContentKeys::min, 0.0);
    setDefaultProperty (ContentKeys::max, 1.0);
    setDefaultProperty (ContentKeys::defaultValue, 0.0);
    setDefaultProperty (ContentKeys::suffix, juce::String());
    setDefaultProperty (ContentKeys::filmstripImage, "Use default skin");
    setDefaultProperty (ContentKeys::numStrips, 0);
    setDefaultProperty (ContentKeys::isVertical, true);
    setDefaultProperty (ContentKeys::scaleFactor, 1.0);
    setDefaultProperty (ContentKeys::mouseSensitivity, 1.0);
    setDefaultProperty (ContentKeys::dragDirection, "Diagonal");
    setDefaultProperty (ContentKeys::showValuePopup, "No");
    setDefaultProperty (ContentKeys::showTextBox, true);
    setDefaultProperty (ContentKeys::scrollWheel, true);
    setDefaultProperty (ContentKeys::enableMidiLearn, true);
    setDefaultProperty (ContentKeys::sendValueOnDrag, true);

    // A restored slider gets its mode and style back without re-running the mode's preset.
    if (const int stored = findMode (getScriptObjectProperty (ContentKeys::mode).toString()); stored >= 0)
        modeIndex = stored;
    // Turns the stored style name into sliderStyle, which the property alone does not set.
    setStyle (getScriptObjectProperty (ContentKeys::style).toString());
    // Writes the property back to itself so that the image is loaded, with the default skin stored
    // in its place if loading fails.
    setScriptObjectPropertyWithChangeMessage (ContentKeys::filmstripImage, getScriptObjectProperty (ContentKeys::filmstripImage));

    addMethod (*this, "setMidPoint", [] (ScriptSlider& s, const Args& a) {
        s.setMidPoint ((double) arg (a, 0));
        return juce::var();
    });
    // The three values go straight to the properties, and the step comes last with the
    // notification, so whoever hears of it finds the new min and max already stored. The middle
    // position is not adjusted here. Unless the numbers happen to equal the current mode's preset,
    // a later setMode keeps this range.
    addMethod (*this, "setRange", [] (ScriptSlider& s, const Args& a) {
        s.setScriptObjectProperty (ContentKeys::min, (double) arg (a, 0));
        s.setScriptObjectProperty (ContentKeys::max, (double) arg (a, 1));
        s.setScriptObjectProperty (ContentKeys::stepSize, (double) arg (a, 2), juce::sendNotification);
        return juce::var();
    });
    addMethod (*this, "setMode", [] (ScriptSlider& s, const Args& a) {
        s.setMode (arg (a, 0).toString());
        return juce::var();
    });
    addMethod (*this, "setStyle", [] (ScriptSlider& s, const Args& a) {
        s.setStyle (arg (a, 0).toString());
        return juce::var();
    });
    // The views move the thumbs on the change message; value and callback stay untouched.
    addMethod (*this, "setMinValue", [] (ScriptSlider& s, const Args& a) {
        // In the other styles the call is ignored without an error, and the stored thumb keeps its
        // number.
        if (s.isRangeStyle())
        {
            s.minimum = (double) arg (a, 0);
            s.sendValueChangeMessage();
        }
        return juce::var();
    });
    addMethod (*this, "setMaxValue", [] (ScriptSlider& s, const Args& a) {
        if (s.isRangeStyle())
        {
            s.maximum = (double) arg (a, 0);
            s.sendValueChangeMessage();
        }
        return juce::var();
    });
    addMethod (*this, "getMinValue", [] (ScriptSlider& s, const Args&) { return juce::var (s.getRangeMinimum()); });
    addMethod (*this, "getMaxValue", [] (ScriptSlider& s, const Args&) { return juce::var (s.getRangeMaximum()); });
    // Both ends count as inside: with thumbs at 0.2 and 0.6, the values 0.2 and 0.6 give true and
    // 0.7 gives false. In the other styles the answer is false whatever the thumbs hold.
    addMethod (*this, "contains", [] (ScriptSlider& s, const Args& a) {
        const auto v = (double) arg (a, 0);
        return juce::var (s.isRangeStyle() && s.getRangeMinimum() <= v && v <= s.getRangeMaximum());
    });
    addMethod (*this, "setValuePopupFunction", [] (ScriptSlider& s, const Args& a) {
        replaceScriptValue (s.valuePopupFunction, arg (a, 0), s.getEngineKeepers());
        // The views read the function again when they hear of a property change.
        s.getPropertyTreeForUpdate().sendPropertyChangeMessage (ContentKeys::parameterId);
        return juce::var();
    });
    // Every call makes a fresh object of names and flags. It is not tied to this slider; it only
    // spares the script from writing the action names and numbers for setModifiers by hand.
    addMethod (*this, "createModifiers", [] (ScriptSlider&, const Args&) { return juce::var (new ModifierObject()); });
    addMethod (*this, "setModifiers", [] (ScriptSlider& s, const Args& a) {
        s.setModifiers (arg (a, 0).toString(), arg (a, 1));
        return juce::var();
    });

    deactivateDefaultProperties();
    initConnectionsFromTree();
}

ValueToTextConverter Content::ScriptSlider::getValueToTextConverter() const
{
    const auto modeName = getScriptObjectProperty (ContentKeys::mode).toString();

    // The other modes show the plain number.
    for (const auto* shown : { "Frequency", "Time", "TempoSync", "Pan", "NormalizedPercentage" })
        if (modeName == shown)
            return ValueToTextConverter::createForMode (modeName);

    return {};
}

// The mode stands before the base class's properties and before middle, step and suffix, because
// setMode may overwrite the range, the middle and the suffix. Applied in this order, the linked
// values that follow the mode have the last word.
juce::Array<Content::ScriptComponent::LinkProperty> Content::ScriptSlider::getLinkProperties() const
{
    juce::Array<LinkProperty> list;
    list.add ({ ContentKeys::mode, juce::var::undefined() });
    list.addArray (ScriptComponent::getLinkProperties());

    for (const auto* id : { &ContentKeys::middlePosition, &ContentKeys::stepSize, &ContentKeys::suffix, &ContentKeys::defaultValue })
        list.add ({ *id, juce::var::undefined() });

    return list;
}

// Action names map to themselves, so a script can write the member in place of a string. The flags
// are separate bits and can be joined with "or": altDown | doubleClick is 4 + 512 = 516.
Content::ScriptSlider::ModifierObject::ModifierObject()
{
    for (const auto* action : { "TextInput", "FineTune", "ResetToDefault", "ContextMenu" })
        setProperty (action, juce::String (action));

    const std::pair<const char*, int> flags[] = { { "disabled", 0 }, { "noKeyModifier", 1024 }, { "shiftDown", 1 }, { "rightClick", 32 }, { "cmdDown", 8 }, { "altDown", 4 }, { "ctrlDown", 2 }, { "doubleClick", 512 } };

    for (const auto& [flagName, bits] : flags)
        setProperty (flagName, bits);
}

juce::StringArray Content::ScriptSlider::getOptionsFor (const juce::Identifier& id) const
{
    return id == ContentKeys::filmstripImage ? FilmstripImage::getOptions (*this) : ScriptComponent::getOptionsFor (id);
}

// The kept values go here, in the derived destructor, while the base part that getEngineKeepers
// belongs to still exists.
Content::ScriptSlider::~ScriptSlider()
{
    dropScriptValue (modifiers, getEngineKeepers());
    dropScriptValue (valuePopupFunction, getEngineKeepers());
}

// The popup function comes from the script that is about to be compiled again, so it is let go
// before the base class does its own part. The modifiers are not dropped here.
void Content::ScriptSlider::preRecompileCallback()
{
    dropScriptValue (valuePopupFunction, getEngineKeepers());
    ScriptComponent::preRecompileCallback();
}

// The first call makes the object that holds the flags, and from then on getModifierGroups answers
// with groups instead of nothing. The action name is not checked: an unknown one is stored like
// the others.
void Content::ScriptSlider::setModifiers (const juce::String& actionName, const juce::var& flags)
{
    if (modifiers.getDynamicObject() == nullptr)
        modifiers = new juce::DynamicObject();

    // Taken out before the new flags go in: a set would first compare two arrays level by level.
    auto* stored = modifiers.getDynamicObject();
    // This copy keeps the old flags alive past their removal, so they are let go only at the end,
    // through the keepers, when the new flags are already in place.
    auto before = stored->getProperty (actionName);
    stored->removeProperty (actionName);
    stored->setProperty (actionName, flags);
    dropScriptValue (before, getEngineKeepers());
}

// Gives up to three alternative flag groups for an action, or no value at all until setModifiers
// has run once. After setModifiers ("FineTune", 8) alone, FineTune gives {8, 0, 0}, ResetToDefault
// still gives its usual {516, 0, 0}, and an unknown action gives {0, 0, 0}.
std::optional<std::array<int, 3>> Content::ScriptSlider::getModifierGroups (const juce::String& actionName) const
{
    auto* stored = modifiers.getDynamicObject();

    if (stored == nullptr)
        return {};

    // An action the object leaves out gets its usual first group alone.
    const std::pair<const char*, int> firstGroups[] = { { "TextInput", 1 }, { "FineTune", 14 }, { "ResetToDefault", 516 }, { "ContextMenu", 32 } };
    // Unused groups stay 0, the same number as the "disabled" flag. The usual groups are sums of
    // ModifierObject's bits: FineTune's 14 is cmdDown 8 + altDown 4 + ctrlDown 2.
    std::array<int, 3> groups { 0, 0, 0 };

    if (! stored->hasProperty (actionName))
    {
        for (const auto& [action, group] : firstGroups)
            if (actionName == action)
                groups[0] = group;

        return groups;
    }

    // A single number fills the first group. An array fills the groups in order, with 0 for those
    // it lacks, so [1024, 32] becomes {1024, 32, 0}; entries after the third are ignored.
    const auto v = stored->getProperty (actionName);

    if (const auto* list = v.getArray())
        for (int i = 0; i < 3; ++i)
            groups[(size_t) i] = i < list->size() ? saturatingInt ((*list)[i]) : 0;
    else
        groups[0] = saturatingInt (v);

    return groups;
}

// Rounds the default the same way as the property setter does, so a default that was stored
// without passing through that setter still gives a value of float precision.
void Content::ScriptSlider::resetValueToDefault()
{
    setValue ((double) storedFloat ((double) getScriptObjectProperty (ContentKeys::defaultValue)));
}

// Sends the properties that need checking or have side effects to their own setters. Those write
// with the plain setScriptObjectProperty and not through this method, so they do not come back
// here.
void Content::ScriptSlider::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    if (id == ContentKeys::mode)
        setMode (newValue.toString());
    else if (id == ContentKeys::style)
        setStyle (newValue.toString());
    else if (id == ContentKeys::middlePosition)
        setMidPoint ((double) newValue);
    else if (id == ContentKeys::filmstripImage)
        setScriptObjectProperty (id, filmstrip.set (*this, newValue.toString()) ? newValue.toString()
                                                                                : juce::String (FilmstripImage::defaultSkin));
    else if (id == ContentKeys::defaultValue)
    {
        // The default is held to the range as it stands now: with 0..1, a 3 is stored as 1. A
        // range set afterwards does not move it, so the range has to be set first. NaN fails both
        // comparisons and becomes 0 in storedFloat.
        const auto lo = (double) getScriptObjectProperty (ContentKeys::min);
        const auto hi = (double) getScriptObjectProperty (ContentKeys::max);
        auto v = (double) newValue;
        v = v < lo ? lo : (v > hi ? hi : v);
        setScriptObjectProperty (ContentKeys::defaultValue, (double) storedFloat (v));
    }
    else
        ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

// Changes the mode and, if the range is still the old mode's preset, takes over the new preset's
// range, suffix and middle. An untouched Linear slider set to Frequency goes from 0..1 to
// 20..20000 with step 1 and " Hz"; one that was given 0..2 keeps its range and changes only its
// mode. The slider's value is not touched.
void Content::ScriptSlider::setMode (const juce::String& modeName)
{
    const int index = findMode (modeName);

    if (index < 0)
    {
        // Row 4 of modePresets is Linear. An unknown name changes only this index; the mode
        // property and the range stay as they are.
        modeIndex = 4;
        return;
    }

    modeIndex = index;
    // Has to be worked out before the mode property is written below, because it looks up the old
    // mode by that property.
    const auto oldRange = getRangeForMode (findMode (getScriptObjectProperty (ContentKeys::mode).toString()));
    const auto lo = (double) getScriptObjectProperty (ContentKeys::min);
    const auto hi = (double) getScriptObjectProperty (ContentKeys::max);
    const auto step = (double) getScriptObjectProperty (ContentKeys::stepSize);
    // The default of -1 and the middle stored by an earlier mode change both count as untouched.
    // The test below can use == because middleOf repeats the very calculation whose result was
    // stored; the table's own 1500 could differ from it by rounding.
    const auto middle = (double) getScriptObjectProperty (ContentKeys::middlePosition);

    setScriptObjectProperty (ContentKeys::mode, modeName, juce::sendNotification);

    // A range the script set itself survives the mode change.
    const bool stillPreset = lo == oldRange.start && hi == oldRange.end && step == oldRange.interval
                             && (middle == -1.0 || middle == middleOf (oldRange));
    const auto newRange = getRangeForMode (index);

    // No row of the table has a width of zero, so with the present modes it is stillPreset that
    // decides.
    if (! stillPreset || newRange.end - newRange.start == 0.0)
        return;

    setScriptObjectProperty (ContentKeys::min, newRange.start);
    setScriptObjectProperty (ContentKeys::max, newRange.end);
    setScriptObjectProperty (ContentKeys::stepSize, newRange.interval);

    juce::String newSuffix (modePresets[index].suffix);

    // Pan has no suffix in the table; its side letter comes from the value at this moment, where 0
    // counts as L.
    if (modeName == "Pan")
        newSuffix = getValueAsFloat() > 0.0f ? "R" : "L";

    setScriptObjectProperty (ContentKeys::suffix, newSuffix);
    // Comes after min and max because setMidPoint checks against the stored ends: against an old
    // 0..1 range, a middle near 1500 would be replaced by 0.5. The linear modes also get a real
    // middle here in place of -1, for instance 9 for TempoSync.
    setMidPoint (middleOf (newRange));
}

// An unknown name leaves sliderStyle as it was, while the property still takes the name. The Range
// entry uses the named rangeStyleCode and not a bare number.
void Content::ScriptSlider::setStyle (const juce::String& styleName)
{
    static const std::pair<const char*, int> styles[] = { { "Knob", 7 }, { "Horizontal", 2 }, { "Vertical", 3 }, { "Range", rangeStyleCode } };

    for (const auto& [n, code] : styles)
        if (styleName == n)
            sliderStyle = code;

    setScriptObjectProperty (ContentKeys::style, styleName, juce::sendNotification);
}

// Stores -1 as it is, since it marks a linear slider. Other numbers must lie strictly between min
// and max or they become the centre: on 0..1 a 5 turns into 0.5, and so does a 0. The test is
// written as a negated "inside", so NaN ends up at the centre too. If max is below min, the result
// is min.
void Content::ScriptSlider::setMidPoint (double newMiddle)
{
    if (newMiddle != -1.0)
    {
        const auto lo = (double) getScriptObjectProperty (ContentKeys::min);
        const auto upper = juce::jmax ((double) getScriptObjectProperty (ContentKeys::max), lo);

        if (! (newMiddle > lo && newMiddle < upper))
            newMiddle = lo + (upper - lo) * 0.5;
    }

    setScriptObjectProperty (ContentKeys::middlePosition, newMiddle);
}

// Maps 0..1 to a value along the skewed curve and is the counterpart of getValueNormalized. On
// 0..100 with a middle of 25 the skew is 0.5, so 0.5 becomes 0.5^2 = 0.25 and the value 25. An
// empty or reversed range leaves the value unchanged, input beyond 0..1 is clamped, and the result
// is not rounded to the step here.
void Content::ScriptSlider::setValueNormalized (double normalised)
{
    const auto lo = (double) getScriptObjectProperty (ContentKeys::min);
    const auto hi = (double) getScriptObjectProperty (ContentKeys::max);
    const auto mid = (double) getScriptObjectProperty (ContentKeys::middlePosition);

    if (! (lo < hi))
        return;

    auto p = juce::jlimit (0.0, 1.0, normalised);

    // Without a middle between the ends the mapping is linear.
    if (lo < mid && mid < hi)
    {
        const auto skew = skewForCentre (lo, hi, mid);

        if (p > 0.0 && skew != 1.0)
            p = std::pow (p, 1.0 / skew);
    }

    setValue (lo + (hi - lo) * p);
}

// The way back from value to 0..1: on 0..100 with a middle of 25, the value 25 is 0.25 of the
// range, and 0.25^0.5 gives 0.5. A range without width or a step that is not above 0 gives 0.
double Content::ScriptSlider::getValueNormalized() const
{
    const auto lo = (double) getScriptObjectProperty (ContentKeys::min);
    const auto hi = (double) getScriptObjectProperty (ContentKeys::max);
    const auto step = (double) getScriptObjectProperty (ContentKeys::stepSize);
    const auto upper = juce::jmax (hi, lo);
    auto mid = (double) getScriptObjectProperty (ContentKeys::middlePosition);

    // A middle outside the range, such as the default -1 on 0..1, is replaced by the centre. That
    // makes the skew 1 and the mapping linear.
    if (! (lo <= mid && mid < upper))
        mid = lo + (upper - lo) * 0.5;

    if (! (hi > lo && lo < mid && mid < hi && step > 0.0))
        return 0.0;

    const auto skew = skewForCentre (lo, hi, mid);
    // Clamped because the stored value may lie outside the present range, and a negative base with
    // a fractional exponent would make pow return NaN.
    const auto p = juce::jlimit (0.0, 1.0, (getValueAsDouble() - lo) / (hi - lo));
    return skew == 1.0 ? p : std::pow (p, skew);
}

// The thumbs are written only in the Range style, so the exported state of other sliders carries
// no rangeMin or rangeMax.
juce::ValueTree Content::ScriptSlider::exportAsValueTree() const
{
    auto v = ScriptComponent::exportAsValueTree();

    if (getScriptObjectProperty (ContentKeys::style).toString() == "Range")
    {
        v.setProperty (ContentKeys::rangeMin, minimum.load(), nullptr);
        v.setProperty (ContentKeys::rangeMax, maximum.load(), nullptr);
    }

    return v;
}

// A state without thumbs, such as one saved in another style, puts them back to 0 and 1 instead of
// leaving the previous ones. The base class restores its part first.
void Content::ScriptSlider::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);
    minimum = doubleFromVar (v.getProperty (ContentKeys::rangeMin, 0.0));
    maximum = doubleFromVar (v.getProperty (ContentKeys::rangeMax, 1.0));
}

// Both thumbs are stored before the change message and the callback, so whoever reacts to either
// reads the new pair. The callback receives the ordinary value; the script asks for the thumbs
// with getMinValue and getMaxValue. The script's own setMinValue and setMaxValue run no callback.
void Content::ScriptSlider::setRangeValuesFromInterface (double newMinimum, double newMaximum)
{
    minimum = newMinimum;
    maximum = newMaximum;
    sendValueChangeMessage();

    // The widget's thumbs move on the message thread, where a builder may delete the module meanwhile.
    if (const HeldContent owner (*this); owner)
        owner->controlCallback (this, getValue(), ValueSource::Interface);
}

//==============================================================================
Content::ScriptButton::~ScriptButton()
{
    dropScriptValue (popupData, getEngineKeepers());
}

Content::ScriptButton::ScriptButton (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    setDefaultProperty (ContentKeys::filmstripImage, juce::String());
    setDefaultProperty (ContentKeys::numStrips, "2");
    setDefaultProperty (ContentKeys::isVertical, true);
    setDefaultProperty (ContentKeys::scaleFactor, 1.0);
    setDefaultProperty (ContentKeys::radioGroup, 0);
    setDefaultProperty (ContentKeys::isMomentary, 0);
    setDefaultProperty (ContentKeys::enableMidiLearn, true);
    setDefaultProperty (ContentKeys::setValueOnClick, false);
    setDefaultProperty (ContentKeys::mouseCursor, "ParentCursor");
    setDefaultProperty (ContentKeys::height, 28);

    // A stored filmstrip loads as the button is made.
    filmstrip.set (*this, getScriptObjectProperty (ContentKeys::filmstripImage).toString());

    addMethod (*this, "setPopupData", [] (ScriptButton& b, const Args& a) {
        // Data and area are stored before the area is checked, as the panel's popup does.
        auto r = juce::Result::ok();
        replaceScriptValue (b.popupData, arg (a, 0), b.getEngineKeepers());
        b.popupPosition = intRectangleFromVar (arg (a, 1), &r);

        if (r.failed())
            throwError ("position must be an array with this structure: [x, y, w, h]");

        return juce::var();
    });

    deactivateDefaultProperties();
    initConnectionsFromTree();
}

// The order is that of juce::MouseCursor's standard cursor types, from ParentCursor at 0, because
// getStandardCursorIndex uses the position as the cursor type. Sorting or inserting names would
// show the wrong cursors.
const juce::StringArray& Content::ScriptButton::getStandardCursorNames()
{
    static const juce::StringArray names { "ParentCursor", "NoCursor", "NormalCursor", "WaitCursor", "IBeamCursor",
                                           "CrosshairCursor", "CopyingCursor", "PointingHandCursor", "DraggingHandCursor",
                                           "LeftRightResizeCursor", "UpDownResizeCursor", "UpDownLeftRightResizeCursor",
                                           "TopEdgeResizeCursor", "BottomEdgeResizeCursor", "LeftEdgeResizeCursor",
                                           "RightEdgeResizeCursor", "TopLeftCornerResizeCursor", "TopRightCornerResizeCursor",
                                           "BottomLeftCornerResizeCursor", "BottomRightCornerResizeCursor" };
    return names;
}

// "PointingHandCursor" gives 7, its place in the list. Names that are not in the list, including
// ones in different case, give the normal cursor.
int Content::ScriptButton::getStandardCursorIndex (const juce::String& cursorName)
{
    const int index = getStandardCursorNames().indexOf (cursorName);
    return index >= 0 ? index : (int) juce::MouseCursor::NormalCursor;
}

juce::StringArray Content::ScriptButton::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::filmstripImage)
        return FilmstripImage::getOptions (*this);

    return id == ContentKeys::mouseCursor ? getStandardCursorNames() : ScriptComponent::getOptionsFor (id);
}

void Content::ScriptButton::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    // The image is loaded before the base class handles the change, so whoever reacts to it finds
    // the new filmstrip. Unlike the slider, the button passes the name on as given, whether or not
    // loading succeeded.
    if (id == ContentKeys::filmstripImage)
        filmstrip.set (*this, newValue.toString());

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

ValueToTextConverter Content::ScriptButton::getValueToTextConverter() const
{
    ValueToTextConverter c;
    c.active = true;
    c.itemList = { "Off", "On" };
    return c;
}

void Content::ScriptButton::deactivateDefaultProperties()
{
    deactivateRangeProperties (deactivatedProperties);
}

//==============================================================================
Content::ScriptComboBox::ScriptComboBox (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    setDefaultProperty (ContentKeys::height, 32);
    setDefaultProperty (ContentKeys::items, juce::String());
    setDefaultProperty (ContentKeys::popupAlignment, "bottom");
    setDefaultProperty (ContentKeys::fontStyle, "plain");
    setDefaultProperty (ContentKeys::fontSize, 13.0);
    setDefaultProperty (ContentKeys::fontName, "Default");
    // Items count from 1 and a value of 0 means that none is chosen, hence a default and a minimum
    // of 1.
    setDefaultProperty (ContentKeys::defaultValue, 1);
    setDefaultProperty (ContentKeys::min, 1.0);
    setDefaultProperty (ContentKeys::enableMidiLearn, false);
    setDefaultProperty (ContentKeys::useCustomPopup, false);

    // Needs the items property from above, which getItemList reads. Without items the maximum is
    // 0.
    setDefaultProperty (ContentKeys::max, getItemList().size());

    addMethod (*this, "addItem", [] (ScriptComboBox& c, const Args& a) {
        c.addItem (arg (a, 0).toString());
        return juce::var();
    });
    addMethod (*this, "getItemText", [] (ScriptComboBox& c, const Args&) { return juce::var (c.getItemText()); });

    deactivateDefaultProperties();
    initConnectionsFromTree();
}

// The texts are read at the time of the call, so a converter fetched earlier does not know items
// added since.
ValueToTextConverter Content::ScriptComboBox::getValueToTextConverter() const
{
    ValueToTextConverter c;
    c.active = true;
    c.itemList = getItemList();
    return c;
}

void Content::ScriptComboBox::deactivateDefaultProperties()
{
    deactivateRangeProperties (deactivatedProperties);
}

juce::Array<Content::ScriptComponent::LinkProperty> Content::ScriptComboBox::getLinkProperties() const
{
    auto list = ScriptComponent::getLinkProperties();
    list.add ({ ContentKeys::items, juce::var::undefined() });
    return list;
}

// One item per line, whichever line ending the text uses; blank lines are left out, so "A", an
// empty line and "B" give two items. Spaces around an item are kept, as trimming serves only the
// test. The loop runs backwards so that a removal does not shift the entries still to be looked
// at.
juce::StringArray Content::ScriptComboBox::getItemList() const
{
    const auto text = getScriptObjectProperty (ContentKeys::items).toString().replace ("\r\n", "\n").replace ("\r", "\n");
    auto list = juce::StringArray::fromLines (text);

    for (int i = list.size(); --i >= 0;)
        if (list[i].trim().isEmpty())
            list.remove (i);

    return list;
}

void Content::ScriptComboBox::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    // Stores the items first, because the maximum below is counted from the stored text.
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);

    if (id == ContentKeys::items)
        setScriptObjectProperty (ContentKeys::max, getItemList().size(), juce::sendNotification);
}

juce::StringArray Content::ScriptComboBox::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::fontName)
    {
        auto names = withCustomFontNames ({ "Default", "Oxygen", "Source Code Pro" });
        names.addArray (getVisibleSystemFontFamilies (false));
        return names;
    }

    if (id == ContentKeys::fontStyle)
        return juce::Font::findAllTypefaceStyles ("Arial");

    if (id == ContentKeys::popupAlignment)
        return { "bottom", "top", "topRight", "bottomRight" };

    return ScriptComponent::getOptionsFor (id);
}

// Appends to the stored text, with a line break only if there is something before it. Text beyond
// 128 characters is cut off. An item that itself contains a line break becomes two entries, and a
// blank one adds none.
void Content::ScriptComboBox::addItem (const juce::String& itemText)
{
    auto text = getScriptObjectProperty (ContentKeys::items).toString();

    if (text.isNotEmpty())
        text << "\n";

    text << itemText.substring (0, 128);
    setScriptObjectProperty (ContentKeys::items, text, juce::sendNotification);
    setScriptObjectProperty (ContentKeys::min, 1);
    // Counted from the list, so repeated calls never drift from the items shown.
    setScriptObjectProperty (ContentKeys::max, getItemList().size());
}

// The text of the chosen item, for values from 1 up. With a custom popup and the items "**Synth",
// "Bass::Sub", "___" and "Lead", headings and separators are dropped first, so 1 gives "Sub", 2
// gives "Lead" and 3 gives "No options". A value of 0 gives an empty text.
juce::String Content::ScriptComboBox::getItemText() const
{
    auto list = getItemList();
    const bool custom = (bool) getScriptObjectProperty (ContentKeys::useCustomPopup);

    if (custom)
        for (int i = list.size(); --i >= 0;)
            if (list[i].startsWith ("**") || list[i].startsWith ("___"))
                list.remove (i);

    const int v = saturatingInt (getValue());

    if (v < 0 || v > list.size())
        return "No options";

    if (v == 0)
        return {};

    // List positions start at 0 and values at 1. In a custom popup, what stands before the last
    // "::" is the path of submenus, so only the rest is the item's own name.
    const auto entry = list[v - 1];
    return custom && entry.contains ("::") ? entry.fromLastOccurrenceOf ("::", false, false) : entry;
}

//==============================================================================
Content::ScriptLabel::ScriptLabel (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    setDefaultProperty (ContentKeys::fontName, "Arial");
    setDefaultProperty (ContentKeys::fontSize, 13.0);
    setDefaultProperty (ContentKeys::fontStyle, "plain");
    setDefaultProperty (ContentKeys::alignment, "centred");
    setDefaultProperty (ContentKeys::editable, true);
    setDefaultProperty (ContentKeys::multiline, false);
    setDefaultProperty (ContentKeys::updateEachKey, false);
    setDefaultProperty (ContentKeys::height, 28);
    setDefaultProperty (ContentKeys::saveInPreset, false);
    setDefaultProperty (ContentKeys::bgColour, (juce::int64) 0);
    setDefaultProperty (ContentKeys::itemColour, (juce::int64) 0);
    // Kept as 64 bits because 0xFFFFFFFF does not fit a signed 32-bit int, where it would turn
    // into -1.
    setDefaultProperty (ContentKeys::textColour, (juce::int64) 0xFFFFFFFF);

    // Whether the user may edit the text is the interface's to decide while it is built.
    addMethod (*this, "setEditable", [] (ScriptLabel& l, const Args& a) {
        // Once the interface is built, or when there is no content, the call is ignored without an
        // error.
        if (auto* c = l.getContent(); c != nullptr && c->allowComponentCreation)
            l.setScriptObjectProperty (ContentKeys::editable, (bool) arg (a, 0));

        return juce::var();
    });

    deactivateDefaultProperties();
    initConnectionsFromTree();
}

// A label's value is its text, so a numeric default, minimum and maximum have no meaning for it.
void Content::ScriptLabel::deactivateDefaultProperties()
{
    for (const auto* id : { &ContentKeys::defaultValue, &ContentKeys::min, &ContentKeys::max, &ContentKeys::automationID })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

// The text property is the only place where the value lives, so an edit of the property and a call
// to setValue cannot drift apart.
juce::var Content::ScriptLabel::getValue() const
{
    return getScriptObjectProperty (ContentKeys::text);
}

// Only strings are taken; a number or undefined leaves the text as it is and sends no message. The
// text is stored before the message goes out, so views that read it then get the new one.
void Content::ScriptLabel::setValue (const juce::var& newValue)
{
    if (! newValue.isString())
        return;

    setScriptObjectProperty (ContentKeys::text, newValue);
    sendValueChangeMessage();
}

juce::StringArray Content::ScriptLabel::getOptionsFor (const juce::Identifier& id) const
{
    if (id == ContentKeys::fontName)
        return withCustomFontNames ({ "Default", "Oxygen", "Source Code Pro" });

    if (id == ContentKeys::fontStyle)
    {
        // The styles offered are Arial's, whatever font the label uses. "Password" is not a
        // typeface style, so it is added by hand.
        auto styles = juce::Font::findAllTypefaceStyles ("Arial");
        styles.add ("Password");
        return styles;
    }

    if (id == ContentKeys::alignment)
        return getJustificationNames();

    return ScriptComponent::getOptionsFor (id);
}

void Content::ScriptLabel::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    // Goes through setValue so that those who follow the value hear of a text edit too. The
    // conversion matters: a 5 arrives as "5", where setValue would turn the bare number away.
    if (id == ContentKeys::text)
        setValue (newValue.toString());

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

//==============================================================================
void Content::registerComponentTypes()
{
    // The creators capture nothing and get the content as an argument, so they are not bound to
    // one instance. The spelled-out return type gives them all the same result type, though each
    // makes a different class.
    setComponentCreator (ComponentTypeIds::ScriptSlider, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptSlider (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptButton, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptButton (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptComboBox, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptComboBox (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptLabel, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptLabel (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptPanel, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptPanel (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptImage, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptImage (c, n, x, y); });
    setComponentCreator (ComponentTypeIds::ScriptedViewport, [] (Content& c, const juce::Identifier& n, int x, int y) -> ScriptComponent* { return new ScriptedViewport (c, n, x, y); });
    registerComplexDataComponentTypes();
    registerMultipageDialogType();
    registerWebViewAndFloatingTileTypes();
}
} // namespace norvo::ScriptingApi

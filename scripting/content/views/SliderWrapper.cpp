/*
 * Drives an NvSlider from a script slider's properties and carries moves of range thumbs back to
 * the script. updateComponent() applies the properties through helpers that read the current
 * values with getProperty(). A valid filmstrip takes precedence: style and colour updates are then
 * left out. A single value is fetched by the slider itself, while the two thumbs of a range slider
 * go through updateRangeThumbs() one way and sendRangeThumbs() the other. The drag flags tie the
 * listener callbacks together, and the popup methods supply position and text.
 */
#include "scripting/content/views/SliderWrapper.h"

#include "base/SaturatingCast.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "scripting/content/views/ValuePopup.h"
#include "norvoscript/ApiClass.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/css/Selector.h"
#include "ui/toolkit/lookandfeel/FilmstripLookAndFeel.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

#include <cmath>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptSlider::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::SliderWrapper (view, index);
}

namespace ScriptCreatedComponentWrappers
{
namespace
{
using Slider = juce::Slider;

// Limit for both ends of the range in updateRange(); minus this value is the lowest minimum
// accepted.
constexpr double largestBound = 10000000.0;
// Drag distance in pixels for the full range at a mouseSensitivity of 1; updateSensitivity()
// multiplies it.
constexpr int dragPixelsForFullRange = 250;
constexpr int popupGap = 10;
// Fixed distance of an "Above" popup from the top of the area; the popup's height does not enter
// into it.
constexpr int popupRise = 25;
const juce::String valueToken ("{VALUE}");
// Kept in selector form with its dot for writeClassSelectors(); the class list on the component
// holds the bare name, so the dot is cut off before comparing.
const juce::String linearSliderClass (".linear-slider");

bool isBar (int style)
{
    return style == Slider::LinearBar || style == Slider::LinearBarVertical;
}

// Equal settings leave the slider untouched. JUCE's setter takes a read-only flag, hence the
// negated editable.
void setTextBoxIfDifferent (Slider& s, Slider::TextEntryBoxPosition position, bool editable, int width, int height)
{
    if (s.getTextBoxPosition() != position || s.isTextBoxEditable() != editable || s.getTextBoxWidth() != width
        || s.getTextBoxHeight() != height)
        s.setTextBoxStyle (position, ! editable, width, height);
}

void setStyleIfDifferent (Slider& s, int style)
{
    if (s.getSliderStyle() != (Slider::SliderStyle) style)
        s.setSliderStyle ((Slider::SliderStyle) style);
}

bool hasClass (const juce::Component& c, const juce::String& name)
{
    // A component without the classes property yields a void var, whose getArray() is null: it has
    // no class.
    if (auto* list = c.getProperties()[simple_css::ComponentPropertyIds::classes].getArray())
        return list->contains (name);

    return false;
}
} // namespace

SliderWrapper::SliderWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* sc = getScriptComponent();
    auto slider = std::make_unique<NvSlider> (sc->getName().toString());
    slider->addListener (this);
    // Silent, as the value comes from the script and must not be reported back to it.
    slider->setValue ((double) sc->getValue(), juce::dontSendNotification);

    auto* module = view != nullptr && view->getScriptProcessor() != nullptr ? view->getScriptProcessor()->getContentProcessor() : nullptr;
    slider->setup (module, componentIndex, sc->getName().toString());

    // The local pointer is empty after this move, so the steps below reach the widget through
    // getSlider().
    component = std::move (slider);
    takeOverModifiers();
    initAllProperties();

    // The look-and-feel made above may have written the widget's classes anew.
    if (! hasFilmstrip())
        updateStyle();

    // Read again now that the range is set, since a slider clips its value to the range it has at
    // that moment. The thumbs and the tooltip follow, because the tooltip may quote the value.
    getSlider()->updateValue (juce::dontSendNotification);
    updateRangeThumbs();
    updateTooltip();

    if (juce::MouseCursor cursor; getMouseCursorFor (sc, cursor))
        getComponent()->setMouseCursor (cursor);
}

SliderWrapper::~SliderWrapper()
{
    // The listener goes while this object is still whole; the widget itself is held by the base
    // class and outlives this destructor body.
    if (auto* s = getSlider())
        s->removeListener (this);
}

// Reads the script component without a null check, so a caller that may run without one has to
// test first, as getValuePopupPosition() does.
juce::var SliderWrapper::getProperty (const juce::Identifier& id) const
{
    return getScriptComponent()->getScriptObjectProperty (id);
}

void SliderWrapper::takeOverModifiers()
{
    auto* ss = getScriptSlider();
    auto* s = getSlider();

    using A = SliderWithShiftTextBox::ModifierAction;
    const std::pair<const char*, A> actions[] = {
        { "TextInput", A::TextInput }, { "ResetToDefault", A::ResetToDefault }, { "FineTune", A::FineTune }, { "ContextMenu", A::ContextMenu }
    };

    // The first name answers for all four: without groups for TextInput the slider keeps its own
    // modifiers, and with them FineTune must have groups too, as it is read below without a test.
    if (ss == nullptr || s == nullptr || ! ss->getModifierGroups (actions[0].first).has_value())
        return;

    for (const auto& [name, action] : actions)
        if (const auto groups = ss->getModifierGroups (name))
            s->setModifiers (action, (*groups)[0], (*groups)[1], (*groups)[2]);

    // The fine-tune keys are the ones that switch the drag into its velocity mode.
    const auto fineTune = (int) ss->getModifierGroups ("FineTune")->at (0) & ~(int) SliderWithShiftTextBox::doubleClickFlag;
    s->setVelocityModeParameters (s->getVelocitySensitivity(), s->getVelocityThreshold(), s->getVelocityOffset(),
                                  s->getVelocityModeIsSwappable(), (juce::ModifierKeys::Flags) fineTune);
}

//==============================================================================
void SliderWrapper::updateComponent()
{
    auto* s = getSlider();

    if (s == nullptr)
        return;

    s->useUndoManager = (bool) getProperty (ContentKeys::useUndoManager);
    updateTooltip();
    s->setName (getProperty (ContentKeys::text).toString());
    s->enabled = (bool) getProperty (ContentKeys::enabled);

    updateSensitivity();
    updateFilmstrip();
    // The range has to precede the value: a slider still at 0 to 1 would clip a value of 50 to 1,
    // even if the new range is 0 to 100. The thumbs are set after it for the same reason.
    updateRange();
    s->setValue ((double) getScriptComponent()->getValue(), juce::dontSendNotification);
    updateRangeThumbs();

    if (! hasFilmstrip())
    {
        // With a filmstrip this step would overwrite the rotary style and the hidden text box that
        // updateFilmstrip() sets.
        updateStyle();
        updateColours();
    }

    s->repaint();
}

void SliderWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* s = getSlider();

    if (s == nullptr)
        return;

    // The index is turned into the property's identifier, so the branches below do not depend on
    // the order of the properties.
    const auto id = getScriptComponent()->getIdFor (propertyIndex);

    const auto is = [&id] (std::initializer_list<const juce::Identifier*> ids) {
        for (const auto* i : ids)
            if (*i == id)
                return true;

        return false;
    };

    namespace K = ContentKeys;

    if (id == K::text)
        s->setName (getProperty (K::text).toString());
    else if (id == K::enabled)
        s->enabled = (bool) getProperty (K::enabled);
    else if (is ({ &K::min, &K::max, &K::defaultValue, &K::mode, &K::stepSize, &K::middlePosition, &K::suffix }))
        updateRange();
    else if (id == K::tooltip)
        updateTooltip();
    else if (is ({ &K::bgColour, &K::itemColour, &K::itemColour2, &K::textColour }))
    {
        if (! hasFilmstrip())
            updateColours();
    }
    else if (id == K::useUndoManager)
        s->useUndoManager = (bool) getProperty (K::useUndoManager);
    else if (id == K::style)
    {
        if (! hasFilmstrip())
            updateStyle();

        // A slider that has just become a range slider needs its two thumbs set from the script's
        // values; for other styles the call returns at once.
        updateRangeThumbs();
    }
    else if (is ({ &K::filmstripImage, &K::numStrips, &K::isVertical, &K::scaleFactor }))
        updateFilmstrip();
    else if (id == K::mouseSensitivity)
        updateSensitivity();
    else if (is ({ &K::dragDirection, &K::showTextBox, &K::scrollWheel }))
    {
        s->setScrollWheelEnabled ((bool) getProperty (K::scrollWheel));

        if (! hasFilmstrip())
            updateStyle();
    }
    else if (id == K::enableMidiLearn)
        s->midiLearnEnabled = (bool) newValue;
    else if (id == K::sendValueOnDrag)
        s->sendValueOnDrag = (bool) newValue;
}

// The passed value is not used: the slider fetches its own and the thumbs come from the script
// slider. The slider goes first, so that a {VALUE} tooltip shows the new number.
void SliderWrapper::updateValue (const juce::var&)
{
    if (auto* s = getSlider())
        s->updateValue (juce::dontSendNotification);

    updateRangeThumbs();
    updateTooltip();
}

//==============================================================================
void SliderWrapper::updateTooltip()
{
    auto* s = getSlider();
    const auto tooltip = getProperty (ContentKeys::tooltip).toString();

    // The token is replaced by the slider's own text for the value: "Gain: {VALUE}" becomes "Gain:
    // -6 dB" if the slider writes its value as "-6 dB". The property keeps the token, so the next
    // update can fill it in again.
    if (tooltip.contains (valueToken))
        s->setTooltip (tooltip.replace (valueToken, s->getTextFromValue (s->getValue())));
    else
        s->setTooltip (tooltip);
}

void SliderWrapper::updateSensitivity()
{
    const auto sensitivity = (double) getProperty (ContentKeys::mouseSensitivity);

    // Exactly 1 keeps the slider's own distance; NaN changes nothing either.
    if (sensitivity == 1.0 || std::isnan (sensitivity))
        return;

    // A larger number means a longer drag: 2 gives 500 pixels, 0.5 gives 125. Zero and negative
    // values end at 1 pixel. The limit is applied as a double, before the cast, because converting
    // a number beyond the int range is undefined.
    const auto pixels = juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), (double) dragPixelsForFullRange * sensitivity);
    getSlider()->setMouseDragSensitivity ((int) pixels);
}

void SliderWrapper::updateRange()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    const auto min = (double) getProperty (ContentKeys::min);
    const auto max = (double) getProperty (ContentKeys::max);
    const auto step = (double) getProperty (ContentKeys::stepSize);
    const auto middle = (double) getProperty (ContentKeys::middlePosition);
    const auto mode = (NvSlider::Mode) ss->getModeIndex();

    if (mode == NvSlider::TempoSync)
    {
        // The bounds are cut to 0 to 18 and the step is fixed at 1: min -1 and max 30 give 0 to 18
        // with the middle at 9. The return leaves suffix and double-click value as they were.
        const auto lower = juce::jmax (0.0, min), upper = juce::jmin (18.0, max);
        s->setMode (mode, lower, upper, lower + (upper - lower) * 0.5, 1.0);
        return;
    }

    const bool finite = std::isfinite (min) && std::isfinite (max) && std::isfinite (step);

    // A range the slider cannot show: 0 to 1, disabled until the module's value is read again.
    if (! finite || min < -largestBound || min >= max || step <= 0.0 || max > largestBound)
    {
        s->setMode (NvSlider::Linear, 0.0, 1.0);
        s->setEnabled (false);
    }
    else
    {
        // Without a middle inside the range the mapping is linear.
        const bool hasMiddle = middle > min && middle < max;
        s->setMode (mode, min, max, hasMiddle ? middle : NvSlider::notGiven, step);

        if (const auto suffix = getProperty (ContentKeys::suffix).toString(); mode == NvSlider::Linear && suffix != s->getTextValueSuffix())
        {
            s->setTextValueSuffix (suffix);
            s->updateText();
        }
    }

    // Only the double click resets, not a click with a key held.
    if (const auto d = (double) getProperty (ContentKeys::defaultValue); min <= d && d <= max)
        s->setDoubleClickReturnValue (true, d, juce::ModifierKeys());
}

void SliderWrapper::updateStyle()
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();

    if (s == nullptr || ss == nullptr)
        return;

    auto style = ss->getStyleCode();

    // The script's general rotary style is narrowed by dragDirection; a value other than
    // "Horizontal" or "Vertical" keeps both directions. Other styles ignore the property.
    if (style == Slider::RotaryHorizontalVerticalDrag)
    {
        const auto direction = getProperty (ContentKeys::dragDirection).toString();
        style = direction == "Horizontal" ? Slider::RotaryHorizontalDrag
                                          : (direction == "Vertical" ? Slider::RotaryVerticalDrag : Slider::RotaryHorizontalVerticalDrag);
    }

    setStyleIfDifferent (*s, style);

    // The bars carry the class the sheets style linear sliders by; knobs and range sliders
    // lose it when their style changes away from a bar.
    const auto className = linearSliderClass.substring (1);

    // The class is written only when missing, so repeated style updates do not add it again.
    if (isBar (style) && ! hasClass (*s, className))
        simple_css::writeClassSelectors (*s, { linearSliderClass }, true);
    else if (! isBar (style) && hasClass (*s, className))
    {
        // The remaining classes are collected with their dot put back, so that dropping this one
        // keeps those set by others. hasClass() has just found the list, so getArray() is not null
        // here.
        juce::StringArray others;

        for (const auto& c : *s->getProperties()[simple_css::ComponentPropertyIds::classes].getArray())
            if (c.toString() != className)
                others.add ("." + c.toString());

        simple_css::writeClassSelectors (*s, others, false);
    }

    const bool showTextBox = (bool) getProperty (ContentKeys::showTextBox);
    // On a bar, direct text input and the showTextBox property exclude each other; the other
    // styles accept text input either way.
    s->textInputEnabled = isBar (style) ? ! showTextBox : true;

    if (! showTextBox)
        s->setColour (Slider::textBoxOutlineColourId, juce::Colour (0x00000000));

    // A range slider's thumbs carry the values; a text box could show only one of them.
    if (style == Slider::TwoValueHorizontal)
        setTextBoxIfDifferent (*s, Slider::NoTextBox, true, 0, 0);
    else if (showTextBox)
        setTextBoxIfDifferent (*s, Slider::TextBoxAbove, true, s->getTextBoxWidth(), s->getTextBoxHeight());
    else
        setTextBoxIfDifferent (*s, Slider::NoTextBox, false, s->getTextBoxWidth(), s->getTextBoxHeight());
}

void SliderWrapper::updateColours()
{
    auto* s = getSlider();

    // Each script colour feeds two ids, one of the JUCE slider and one of the widget palette:
    // bgColour, for example, becomes both the slider's background and the widget's outline.
    const std::tuple<const juce::Identifier*, int, int> colours[] = {
        { &ContentKeys::bgColour, Slider::backgroundColourId, widgetOutlineColourId },
        { &ContentKeys::itemColour, Slider::thumbColourId, widgetGradientTopColourId },
        { &ContentKeys::itemColour2, Slider::trackColourId, widgetGradientBottomColourId },
        { &ContentKeys::textColour, Slider::textBoxTextColourId, widgetTextColourId },
    };

    for (const auto& [id, sliderId, widgetId] : colours)
        s->setColour (sliderId, juce::Colour (getColourValueFromVar (getProperty (*id))));

    for (const auto& [id, sliderId, widgetId] : colours)
        s->setColour (widgetId, juce::Colour (getColourValueFromVar (getProperty (*id))));
}

// Decides who controls the look: while this is true, the callers leave out updateStyle() and
// updateColours().
bool SliderWrapper::hasFilmstrip() const
{
    auto* ss = getScriptSlider();
    return ss != nullptr && ss->getFilmstrip().isValid();
}

void SliderWrapper::updateFilmstrip()
{
    auto* s = getSlider();

    if (s == nullptr || ! hasFilmstrip())
        return;

    const auto imageName = getProperty (ContentKeys::filmstripImage).toString();
    const auto numStrips = saturatingInt (getProperty (ContentKeys::numStrips));
    const auto scale = (double) getProperty (ContentKeys::scaleFactor);

    // The orientation alone rebuilds nothing.
    if (imageName == lastFilmstripImage && numStrips == lastNumStrips && scale == lastScaleFactor)
        return;

    lastFilmstripImage = imageName;
    lastNumStrips = numStrips;
    lastScaleFactor = scale;

    auto laf = std::make_unique<FilmstripLookAndFeel>();
    laf->setFilmstripImage (getScriptSlider()->getFilmstrip(), numStrips, (bool) getProperty (ContentKeys::isVertical));
    laf->scaleFactor = (float) scale;

    // The strip is shown without a text box and turned like a knob, whatever style the script asks
    // for. The slider takes ownership of the look-and-feel.
    setTextBoxIfDifferent (*s, Slider::NoTextBox, false, 0, 0);
    s->setOwnedLookAndFeel (std::move (laf));
    setStyleIfDifferent (*s, Slider::RotaryHorizontalVerticalDrag);
}

//==============================================================================
bool SliderWrapper::isRangeThumbSlider() const
{
    auto* s = getSlider();
    auto* ss = getScriptSlider();
    // Both sides must agree: the script slider may ask for a range while a filmstrip has forced
    // the widget into a rotary style, which has no two thumbs to read or set.
    return s != nullptr && ss != nullptr && ss->isRangeStyle() && s->getSliderStyle() == Slider::TwoValueHorizontal;
}

void SliderWrapper::updateRangeThumbs()
{
    if (! isRangeThumbSlider())
        return;

    auto* ss = getScriptSlider();
    const auto lo = ss->getRangeMinimum(), hi = ss->getRangeMaximum();

    // Set silently, so that the script's own values do not come back through sliderValueChanged().
    // If either bound is NaN or infinite, both thumbs stay where they are.
    if (std::isfinite (lo) && std::isfinite (hi))
        getSlider()->setMinAndMaxValues (lo, hi, juce::dontSendNotification);
}

void SliderWrapper::sendRangeThumbs()
{
    auto* s = getSlider();
    getScriptSlider()->setRangeValuesFromInterface (s->getMinValue(), s->getMaxValue());
}

void SliderWrapper::sliderValueChanged (juce::Slider*)
{
    // A knob's value travels through the module's attribute; only the range thumbs come here.
    if (! isRangeThumbSlider())
        return;

    auto* ss = getScriptSlider();
    auto* s = getSlider();

    // Thumbs that already match the script's values are not sent, which ends the round trip after
    // an update from the script.
    if (s->getMinValue() == ss->getRangeMinimum() && s->getMaxValue() == ss->getRangeMaximum())
        return;

    // With sendValueOnDrag off, moves are only noted until the drag ends: dragging the lower thumb
    // from 0.2 to 0.3 beside an upper one at 0.8 sends 0.3 and 0.8 once, on release. A change
    // outside a drag is sent at once.
    if (dragging && ! s->sendValueOnDrag)
        thumbsMovedInDrag = true;
    else
        sendRangeThumbs();
}

void SliderWrapper::sliderDragStarted (juce::Slider*)
{
    // Set before the popup test, since the thumbs need the drag state even when showValuePopup is
    // "No".
    dragging = true;
    thumbsMovedInDrag = false;

    if (getComponent() == nullptr || getProperty (ContentKeys::showValuePopup).toString() == "No")
        return;

    showValuePopup();
}

void SliderWrapper::sliderDragEnded (juce::Slider*)
{
    dragging = false;

    // The flag is cleared before sending, so a callback that leads back here cannot send twice.
    // The style is tested again because it may have changed during the drag.
    if (std::exchange (thumbsMovedInDrag, false) && isRangeThumbSlider())
        sendRangeThumbs();

    getValuePopupHandler().startTimer (200);
}

//==============================================================================
juce::Point<int> SliderWrapper::getValuePopupPosition (juce::Rectangle<int> area) const
{
    const auto* popup = getCurrentPopup();
    // Without a popup its size counts as 0, so the result is the plain anchor point.
    const int pw = popup != nullptr ? popup->getWidth() : 0;
    const int ph = popup != nullptr ? popup->getHeight() : 0;
    const auto where = getScriptComponent() != nullptr ? getProperty (ContentKeys::showValuePopup).toString() : juce::String();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // For an area at 100, 50 of 80 by 40 and a popup of 60 by 20, "Right" gives 190, 60, "Left"
    // gives 30, 60 and "Above" gives 110, 25.
    if (where == "Right")
        return { x + w + popupGap, y + h / 2 - ph / 2 };

    if (where == "Left")
        return { x - pw - popupGap, y + h / 2 - ph / 2 };

    if (where == "Above")
        return { x + w / 2 - pw / 2, y - popupRise };

    if (where == "No")
        return {};

    // Any other setting places the popup centred below the area. In the example above that is 110,
    // 90, or 110, 100 for a bar, which gets the extra gap.
    const auto* s = getSlider();
    return { x + w / 2 - pw / 2, y + h + (s != nullptr && isBar (s->getSliderStyle()) ? popupGap : 0) };
}

// Asks the script's popup function for the text and falls back to the slider's own text whenever
// no answer can be had: no script slider, no engine, a busy lock, no callable function or an error
// in the call.
juce::String SliderWrapper::getTextForValuePopup()
{
    auto* s = getSlider();

    if (s == nullptr)
        return {};

    const auto ownText = s->getTextFromValue (s->getValue());
    auto* ss = getScriptSlider();

    if (ss == nullptr)
        return ownText;

    // Held through the call: a builder may delete the module, and its engine, meanwhile.
    const ScriptingApi::Content::ScriptComponent::HeldContent content (*ss);
    auto* owner = content ? content->getOwner() : nullptr;
    auto* jp = owner != nullptr ? owner->getJavascriptProcessor() : nullptr;
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr)
        return ownText;

    // Declared outside the lambda because the call's arguments only point to it.
    const juce::var argument (s->getValue());
    // Starts as a failure, so that a call which never takes place ends in the plain text. A
    // successful call that returns an empty string shows that empty string.
    juce::Result result = juce::Result::fail ({});
    juce::var answer;

    // A script that holds the lock now would make the popup wait: it shows the plain text. The
    // function is read under the lock too, as the script sets it under it.
    callWithScriptLockIfFree (content->getMainController(), [&] {
        const auto function = ss->getValuePopupFunction();

        if (dynamic_cast<WeakCallbackHolder::CallableObject*> (function.getObject()) != nullptr)
            answer = engine->callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs (juce::var (ss), &argument, 1), &result);
    });

    return result.wasOk() ? answer.toString() : ownText;
}
} // namespace ScriptCreatedComponentWrappers
} // namespace norvo

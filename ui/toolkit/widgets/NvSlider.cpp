/*
 * Binds a JUCE slider to one module attribute and adds typed values, resets, fine wheel steps,
 * MIDI learn and a modulation menu. A press first passes the mask table in onShiftClick; what the
 * table does not take goes on to the slider as a normal drag. The slider listens to itself:
 * changes during a drag are written straight to the module, and the end of the drag records one
 * undoable edit from the value it began with. updateValue runs the other way, silently, so that
 * showing a value does not write it back. The display, the macro scaling and the learn table share
 * mode and normRange, so change them through setMode or setRangeWithMidPoint.
 */
#include "ui/toolkit/widgets/NvSlider.h"

#include "ui/toolkit/widgets/EmbeddedKeyboard.h"

#include "engine/core/util/RangeSkew.h"
#include "engine/core/controller/MainController.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/modules/control/TypedValueText.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/FocusHandOver.h"

#include <cmath>

namespace norvo
{
namespace
{
// The low four bits of JUCE's modifier flags are the keys: shift 1, control 2, alt 4 and, on
// macOS, command 8. The mouse buttons start at 16.
constexpr juce::int64 keyModifierFlags = 0xF;

const juce::String* getConverterModeName (NvSlider::Mode m)
{
    switch (m)
    {
        case NvSlider::Frequency: return &ValueConverterModes::Frequency;
        case NvSlider::Time: return &ValueConverterModes::Time;
        case NvSlider::TempoSync: return &ValueConverterModes::TempoSync;
        case NvSlider::Pan: return &ValueConverterModes::Pan;
        case NvSlider::NormalizedPercentage: return &ValueConverterModes::NormalizedPercentage;
        // These modes have no named converter; callers take the null as a sign to use a default
        // converter or the slider's own text.
        case NvSlider::Decibel:
        case NvSlider::Linear:
        case NvSlider::Discrete:
        case NvSlider::numModes: break;
    }

    return nullptr;
}
} // namespace

// Builds one number that the masks can be tested against. A plain left double click gives 0x10 +
// 0x200 + 0x400 = 0x610, a left press with Shift gives 0x11.
juce::int64 SliderWithShiftTextBox::getClickFlags (const juce::ModifierKeys& mods, bool isDoubleClick)
{
    // The keys and buttons keep their own bits; the command key is the control key here.
    juce::int64 flags = mods.getRawFlags() & 0x7F;

    if (isDoubleClick)
        flags |= doubleClickFlag;

    // A mask can only ask for a bit that is present, so the absence of every key needs a bit of
    // its own.
    if ((flags & keyModifierFlags) == 0)
        flags |= noKeyModifierFlag;

    return flags;
}

SliderWithShiftTextBox::SliderWithShiftTextBox (juce::Slider& s) : slider (s)
{
    setModifiers (TextInput, juce::ModifierKeys::shiftModifier);
    // 14 is 2 + 4 + 8, the key bits without shift.
    setModifiers (FineTune, 14);
    // The second mask demands that no key is down, so the plain double click, 0x610, meets both
    // masks.
    setModifiers (ResetToDefault, doubleClickFlag | juce::ModifierKeys::altModifier, noKeyModifierFlag);
    setModifiers (ContextMenu, juce::ModifierKeys::rightButtonModifier);
}

// Runs while the slider base of an NvSlider still exists. An open box must lose its listener here,
// because the box itself is deleted only after this body.
SliderWithShiftTextBox::~SliderWithShiftTextBox()
{
    if (textBox != nullptr)
        textBox->removeListener (this);
}

void SliderWithShiftTextBox::setModifiers (ModifierAction a, juce::int64 first, juce::int64 second, juce::int64 third)
{
    masks[0][(size_t) a] = first;
    masks[1][(size_t) a] = second;
    masks[2][(size_t) a] = third;
}

// Within a mask one common bit is enough, but each mask that is set must be met. An action whose
// first mask is 0, such as None, matches no click.
bool SliderWithShiftTextBox::matches (ModifierAction a, juce::int64 flags) const
{
    const auto i = (size_t) a;

    if ((flags & masks[0][i]) == 0)
        return false;

    for (size_t m = 1; m < masks.size(); ++m)
        if (masks[m][i] != 0 && (flags & masks[m][i]) == 0)
            return false;

    return true;
}

// The order of the tests decides clicks that meet several masks: control with the right button
// gives 0x22, which meets FineTune before ContextMenu, so no menu opens. Returning false hands the
// click back to the caller.
bool SliderWithShiftTextBox::onShiftClick (const juce::ModifierKeys& mods, bool isDoubleClick)
{
    const auto flags = getClickFlags (mods, isDoubleClick);

    // On a slider 25 pixels wide or less, or with text input off, a Shift click falls through to
    // the tests below and, with the default table, ends as an ordinary press.
    if (matches (TextInput, flags) && slider.getWidth() > 25 && textInputEnabled)
    {
        openTextBox();
        return true;
    }

    // Reported as not taken so that the slider itself handles the press and the drag that follows.
    if (matches (FineTune, flags))
        return false;

    if (matches (ResetToDefault, flags))
    {
        // Without a return value set there is no default to go to; NvSlider::setup provides one
        // when it binds an attribute.
        if (! slider.isDoubleClickReturnEnabled())
            return false;

        onResetToDefault (slider.getDoubleClickReturnValue());
        return true;
    }

    if (matches (ContextMenu, flags))
    {
        onContextMenu();
        return true;
    }

    return false;
}

void SliderWithShiftTextBox::openTextBox()
{
    // A slider that shows its value edits it in place: one editor, where the value stands.
    if (slider.getTextBoxPosition() != juce::Slider::NoTextBox && slider.isTextBoxEditable())
    {
        slider.showTextBox();
        return;
    }

    // A second request keeps the open editor and what has been typed in it.
    if (textBox != nullptr)
        return;

    textBox = std::make_unique<juce::TextEditor>();
    styleValueEditor (*textBox, ToolkitFonts::latoRegular (13.0f), slider.findColour (juce::Slider::textBoxTextColourId));
    textBox->setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
    textBox->selectAll();
    textBox->addListener (this);
    slider.addAndMakeVisible (*textBox);
    textBox->setBounds (slider.getLocalBounds());

    // Paired with the watch (false) in closeTextBox.
    pressElsewhere.watch (true);

    // JUCE expects a component to be on screen before it is given the keyboard.
    if (slider.isShowing())
        textBox->grabKeyboardFocus();
}

void SliderWithShiftTextBox::textEditorFocusLost (juce::TextEditor& box)
{
    // The box stays open while its window is without the keyboard: the keys come back with it.
    if (! EmbeddedKeyboard::fieldKeepsItsKeys (box))
        closeTextBox (true);
}

// Every way of ending the edit comes through here: Return, Escape, loss of focus, a press outside
// the slider and the destructor of NvSlider.
void SliderWithShiftTextBox::closeTextBox (bool commit)
{
    if (textBox == nullptr)
        return;

    // The member is emptied before anything else, since moving the focus or removing the editor
    // can call back into this method; the nested call then stops at the null check and the value
    // is applied once.
    auto box = std::move (textBox);
    pressElsewhere.watch (false);
    box->removeListener (this);
    handFocusUpFrom (*box);
    const auto text = box->getText();
    slider.removeChildComponent (box.get());
    box.reset();

    if (! commit)
        return;

    // The value box's rule: a value past an end goes to that end, a text naming none keeps it.
    const auto typed = readTypedText (text);

    if (! typed.has_value())
        return;

    // Limited to the range first: 30000 typed into a slider from 20 to 20000 becomes 20000.
    const auto value = slider.snapValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), *typed), juce::Slider::notDragging);

    // Typing the value already shown makes no edit, and so no undo step in NvSlider.
    if (value != slider.getValue())
        onTextValueChange (value);
}

void SliderWithShiftTextBox::styleValueEditor (juce::TextEditor& editor, const juce::Font& font, juce::Colour text)
{
    editor.setFont (font);
    // setFont affects text inserted later; this call restyles what the editor already holds.
    editor.applyFontToAllText (font);
    editor.setJustification (juce::Justification::centred);
    editor.setIndents (0, 0);
    editor.setBorder ({});
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, text);
    editor.setColour (juce::TextEditor::highlightColourId, text.withAlpha (0.35f));
    editor.setColour (juce::TextEditor::highlightedTextColourId, text);
    editor.setColour (juce::CaretComponent::caretColourId, text);
}

std::optional<double> SliderWithShiftTextBox::readTypedText (const juce::String& text) const
{
    // The framework's own reader takes a text without a number as 0.
    if (slider.valueFromTextFunction != nullptr)
        return slider.getValueFromText (text);

    return readTypedValue (ValueToTextConverter(), text);
}

void SliderWithShiftTextBox::onTextValueChange (double newValue)
{
    slider.setValue (newValue, juce::sendNotificationAsync);
}

void SliderWithShiftTextBox::onResetToDefault (double defaultValue)
{
    slider.setValue (defaultValue, juce::sendNotificationSync);
}

//==============================================================================
NvSlider::NvSlider (const juce::String& name)
    : juce::Slider (name), SliderWithShiftTextBox (static_cast<juce::Slider&> (*this)), MacroControlledComponent (static_cast<juce::Component&> (*this), true)
{
    setScrollWheelEnabled (true);
    // The slider is its own listener, so a setValue that notifies ends in sliderValueChanged and
    // writes to the module, while dontSendNotification changes the display alone.
    addListener (this);
    setWantsKeyboardFocus (false);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090FFB1));
    // paintOverChildren draws the learning ring in this colour.
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xFF90FFB1));
}

NvSlider::~NvSlider()
{
    // Its look going makes the slider a new value label, which childrenChanged watches.
    releaseWidget();
    // Closed without commit, so a half-typed text is dropped and nothing is written during
    // destruction.
    closeTextBox (false);
    removeListener (this);

    // The component base outlives the owned look, so it must let go of it here. A look set from
    // elsewhere in the meantime is left in place.
    if (ownedLookAndFeel != nullptr && &getLookAndFeel() == ownedLookAndFeel.get())
        setLookAndFeel (nullptr);
}

// Passing null returns the slider to the look it inherits and deletes the owned one.
void NvSlider::setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel)
{
    // Switched before the old one goes, so the slider never points at a deleted one.
    setLookAndFeel (newLookAndFeel.get());
    ownedLookAndFeel = std::move (newLookAndFeel);
}

// The default range for setMode without limits; the other setMode takes its limits from the caller
// instead. numModes yields the same plain 0 to 1 range that normRange starts with.
RangeMapping::Range NvSlider::getRangeForMode (Mode m)
{
    using RangeMapping::makeRange;

    switch (m)
    {
        case Frequency: return makeRange (20.0, 20000.0, 1.0, skewForCentre (20.0, 20000.0, 1500.0));
        case Decibel: return makeRange (-100.0, 0.0, 0.1, skewForCentre (-100.0, 0.0, -18.0));
        case Time: return makeRange (0.0, 20000.0, 1.0, skewForCentre (0.0, 20000.0, 1000.0));
        case TempoSync: return makeRange (0.0, 18.0, 1.0);
        case Linear: return makeRange (0.0, 1.0, 0.01);
        case Discrete: return makeRange (0.0, 1.0, 1.0);
        case Pan: return makeRange (-100.0, 100.0, 1.0);
        case NormalizedPercentage: return makeRange (0.0, 1.0, 0.01);
        case numModes: break;
    }

    return makeRange (0.0, 1.0);
}

// panValue matters for Pan alone: 30 gives "R", while 0 and negative values give "L".
juce::String NvSlider::getSuffixForMode (Mode m, double panValue)
{
    switch (m)
    {
        case Frequency: return " Hz";
        case Decibel: return " dB";
        case Time: return " ms";
        case Pan: return panValue > 0.0 ? "R" : "L";
        case NormalizedPercentage: return "%";
        case TempoSync:
        case Linear:
        case Discrete:
        case numModes: break;
    }

    return {};
}

// Used to scale values for macros. With a range of 0 to 20000 and a skew of 0.5, the value 5000
// lies at 0.25 and comes out as 0.5.
double NvSlider::normalise (const RangeMapping::Range& r, double value)
{
    if (r.end == r.start)
        return 0.0;

    // The clamp also keeps a negative base out of std::pow, which would give NaN for a fractional
    // skew.
    const auto p = juce::jlimit (0.0, 1.0, (value - r.start) / (r.end - r.start));

    if (r.skew == 1.0)
        return p;

    if (! r.symmetricSkew)
        return std::pow (p, r.skew);

    // The skew bends both halves away from the middle. At a position of 0.25 with a skew of 2,
    // centred is -0.5, its bent size is 0.25, and the result is (-0.25 + 1) / 2 = 0.375.
    const auto centred = 2.0 * p - 1.0;
    return ((centred < 0.0 ? -1.0 : 1.0) * std::pow (std::abs (centred), r.skew) + 1.0) / 2.0;
}

void NvSlider::copyRangeToSlider()
{
    // The slider refuses ranges that span nothing; the mode's range keeps what was asked for.
    if (normRange.start < normRange.end)
        setRange (normRange.start, normRange.end, normRange.interval);

    // Set each time, for linear ranges too, because setRange keeps the skew that the slider had
    // before.
    setSkewFactor (normRange.skew, false);
}

void NvSlider::setSuffixFor (Mode m)
{
    // The pan side comes from the last stored pan value, not from the value the slider is showing.
    const auto suffix = getSuffixForMode (m, modeValues[(size_t) Pan]);

    if (suffix != getTextValueSuffix())
        setTextValueSuffix (suffix);
}

void NvSlider::setMode (Mode m)
{
    // Asking for the current mode keeps a custom range as it is. The overload with limits applies
    // them in either case.
    if (m == mode)
        return;

    mode = m;
    normRange = getRangeForMode (m);
    setSuffixFor (m);
    copyRangeToSlider();
    // Must follow the new range: going from a 0 to 1 range to Frequency, a stored 440 set first
    // would be cut to 1. Silent, since changing the display is no edit.
    setValue (modeValues[(size_t) m], juce::dontSendNotification);
    repaint();
}

void NvSlider::setMode (Mode m, double min, double max, double mid, double step)
{
    if (m != mode)
    {
        mode = m;
        setRangeWithMidPoint (min, max, mid, step);
        setSuffixFor (m);
        setValue (modeValues[(size_t) m], juce::dontSendNotification);
        repaint();
    }
    else
    {
        setRangeWithMidPoint (min, max, mid, step);
    }

    // The new limits may have cut the shown value, so it is read from the module again. Without a
    // module the slider keeps what was set above.
    updateValue (juce::dontSendNotification);
}

void NvSlider::setRangeWithMidPoint (double min, double max, double mid, double step)
{
    // Omitting the step gives 0.01, and omitting the middle leaves the skew as makeRange made it.
    normRange = RangeMapping::makeRange (min, max, step == notGiven ? 0.01 : step);

    if (mid != notGiven)
        normRange.skew = skewForCentre (min, max, mid);

    copyRangeToSlider();
}

// modeValues has one entry more than there are modes; the last one, used while no mode is set, is
// spared from the clearing.
void NvSlider::setup (Processor* p, int attributeIndex, const juce::String& name)
{
    // Cleared first, so that the value the binding reads is the one kept for the mode.
    std::fill (modeValues.begin(), modeValues.end() - 1, 0.0);
    MacroControlledComponent::setup (p, attributeIndex, name);

    // The empty ModifierKeys turns off JUCE's own modifier-click reset, so that resets go through
    // onShiftClick and onResetToDefault.
    if (attributeIndex != -1 && p != nullptr)
        setDoubleClickReturnValue (true, (double) p->getDefaultValue (attributeIndex), juce::ModifierKeys());

    setName (name);
}

// The notification type is ignored on purpose of direction: this path is silent, or
// sliderValueChanged would write the value straight back.
void NvSlider::updateValue (juce::NotificationType)
{
    const auto job = holdProcessor();
    auto* p = job.getModule();

    if (p == nullptr)
        return;

    setEnabled (isEditable());
    const auto v = (double) p->getAttribute (getParameterIndex());
    // Remembered per mode, so that switching to another mode and back shows the value again.
    modeValues[(size_t) mode] = v;

    // JUCE's two-thumb styles have a minimum and a maximum value instead of the single one
    // setValue changes.
    if (getSliderStyle() != TwoValueHorizontal)
        setValue (v, juce::dontSendNotification);
}

// The same converter reads typed texts and is handed to the learn table, so step and suffix are
// taken from the slider's present state.
ValueToTextConverter NvSlider::getValueToTextConverter() const
{
    auto c = getConverterModeName (mode) != nullptr ? ValueToTextConverter::createForMode (*getConverterModeName (mode))
                                                    : ValueToTextConverter();
    c.active = true;
    c.stepSize = normRange.interval;
    c.suffix = getTextValueSuffix();
    return c;
}

juce::String NvSlider::getTextFromValue (double value)
{
    // Time is shown by the slider's own text although it has a converter; typed times are still
    // read through that converter.
    if (getConverterModeName (mode) != nullptr && mode != Time)
        return getValueToTextConverter().getTextForValue (value);

    const auto text = juce::Slider::getTextFromValue (value);

    // A boost reads as one at a glance; a value that shows as 0.0 gets no sign.
    if (mode == Decibel && text.getDoubleValue() > 0.0)
        return "+" + text;

    return text;
}

double NvSlider::getValueFromText (const juce::String& text)
{
    // A text that names no value gives the value the slider has, so nothing moves.
    return readTypedText (text).value_or (getValue());
}

// The converter of the mode reads the text here; valueFromTextFunction, which the base prefers, is
// not consulted.
std::optional<double> NvSlider::readTypedText (const juce::String& text) const
{
    return readTypedValue (getValueToTextConverter(), text);
}

void NvSlider::onTextValueChange (double newValue)
{
    // Silent, because the next line does the writing; a notification would send the value through
    // sliderValueChanged as well.
    setValue (newValue, juce::dontSendNotification);
    setAttributeWithUndo ((float) newValue);
}

// An edit like a drag: one undo step that reaches the module whether or not drags do.
void NvSlider::onResetToDefault (double defaultValue)
{
    const auto job = holdProcessor();
    auto* p = job.getModule();

    if (p == nullptr || getSliderStyle() == TwoValueHorizontal)
    {
        SliderWithShiftTextBox::onResetToDefault (defaultValue);
        return;
    }

    setValue (defaultValue, juce::dontSendNotification);
    // Macro values run from 0 to 127: a default of 0.5 in a linear 0 to 1 range is sent as 63.5.
    writeToMacro ((float) (127.0 * normalise (normRange, defaultValue)));

    // While this answers true the attribute is left alone, as in sliderValueChanged, though the
    // macro has had its value.
    if (checkLearnMode())
        return;

    modeValues[(size_t) mode] = defaultValue;

    // The default was widened from a float in setup, as the attribute is here, so the exact
    // comparison works. A slider already at its default adds no undo step.
    if ((double) p->getAttribute (getParameterIndex()) != defaultValue)
        setAttributeWithUndo ((float) defaultValue);
}

void NvSlider::mouseDown (const juce::MouseEvent& e)
{
    // A click the table took starts no drag and does not reach the learning check.
    if (onShiftClick (e.mods, false))
        return;

    checkLearnMode();
    juce::Slider::mouseDown (e);
}

namespace
{
// Null when there is no module, no controller or no handler of this type; callers treat each case
// as MIDI learn being unavailable.
MidiControllerAutomationHandler* learnTableOf (Processor* p)
{
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;
}
} // namespace

juce::PopupMenu NvSlider::createLearnMenu() const
{
    juce::PopupMenu m;
    const auto job = holdProcessor();
    auto* p = job.getModule();
    auto* table = learnTableOf (p);

    if (table == nullptr || ! midiLearnEnabled || getParameterIndex() < 0)
        return m;

    const auto label = table->getControllerNameLabel();
    // A negative number means that no controller drives the attribute; the forget entry is then
    // shown without a number and disabled.
    const int cc = table->getMidiControllerNumber (p, getParameterIndex());
    m.addItem (learnItem, "Learn " + label, true, table->isLearning());
    m.addItem (forgetItem, cc >= 0 ? "Forget " + label + " " + juce::String (cc) : "Forget " + label, cc >= 0);
    return m;
}

void NvSlider::performLearnMenuItem (int item)
{
    // The module is looked up anew, since the choice arrives later than the menu was built.
    const auto job = holdProcessor();
    auto* p = job.getModule();
    auto* table = learnTableOf (p);

    if (table == nullptr)
        return;

    if (item == learnItem)
    {
        table->setUnlearnedData (p, getParameterIndex(), normRange, getValueToTextConverter());
        learnWatch.start();
    }
    else if (item == forgetItem)
    {
        table->removeMidiControlledParameter (p, getParameterIndex());
    }
}

bool NvSlider::isWaitingForController() const
{
    const auto job = holdProcessor();
    auto* table = learnTableOf (job.getModule());
    return table != nullptr && table->isLearning (job.getModule(), getParameterIndex());
}

// A ring around the dial in the slider's highlight colour, over everything the look drew.
void NvSlider::paintOverChildren (juce::Graphics& g)
{
    juce::Slider::paintOverChildren (g);

    // The running timer is itself the flag for the waiting state, so there is no second one to
    // keep in step.
    if (! learnWatch.isTimerRunning())
        return;

    // The inset keeps the 2 pixel line inside the bounds: a slider of 100 by 50 gets an ellipse of
    // 47 by 45 at its left edge.
    const auto dial = juce::Rectangle<int> (0, 2, juce::jmin (getWidth(), getHeight()), getHeight() - 2).toFloat().reduced (1.5f);
    g.setColour (findColour (juce::TextEditor::focusedOutlineColourId));
    g.drawEllipse (dial, 2.0f);
}

void NvSlider::LearnWatch::start()
{
    // Restarting must first take the key listener off the window of the previous run.
    stop();
    window = owner.getTopLevelComponent();

    // The slider does not want keyboard focus, so Escape is caught at the top-level window.
    if (auto* w = window.getComponent())
        w->addKeyListener (this);

    startTimer (100);
    owner.repaint();
}

// May be called repeatedly, also by the destructor; the repaint that removes the ring is asked for
// only if the watch was running.
void NvSlider::LearnWatch::stop()
{
    if (auto* w = window.getComponent())
        w->removeKeyListener (this);

    window = nullptr;

    if (isTimerRunning())
    {
        stopTimer();
        owner.repaint();
    }
}

void NvSlider::LearnWatch::timerCallback()
{
    // Polled every 100 ms, which covers both a learned controller and a learning slot taken by
    // another target.
    if (! owner.isWaitingForController())
        stop();
}

bool NvSlider::LearnWatch::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Other keys are passed on to the rest of the window.
    if (key != juce::KeyPress::escapeKey)
        return false;

    const auto job = owner.holdProcessor();

    // Checked again because another target may have taken the slot since the last tick, and its
    // learning must go on.
    if (auto* table = learnTableOf (job.getModule()); table != nullptr && owner.isWaitingForController())
        table->deactivateMidiLearning();

    stop();
    return true;
}

juce::PopupMenu NvSlider::createContextMenu() const
{
    auto m = createLearnMenu();
    auto* data = getModulationPopupData();

    if (data == nullptr || data->sourceIds.isEmpty())
        return m;

    if (m.getNumItems() > 0)
        m.addSeparator();

    m.addSectionHeader ("Modulation");

    for (int i = 0; i < data->sourceIds.size(); ++i)
    {
        // Asked without the connected flag, the target says whether it can take another source.
        const bool connected = data->queryFunction != nullptr && data->queryFunction (i, true);
        const bool canAdd = data->queryFunction == nullptr || data->queryFunction (i, false);
        // Source 2 gets the id 1002, well clear of the learn and edit ids. A connected source
        // stays enabled even if the target takes no more, so it can be disconnected.
        m.addItem (firstModulationSourceItem + i, data->sourceIds[i], data->toggleFunction != nullptr && (connected || canAdd), connected);
    }

    if (data->editFunction != nullptr)
        m.addItem (editModulationItem, "Edit connections");

    return m;
}

void NvSlider::performContextMenuItem (int item)
{
    // The data stays alive while its functions run, even if the target hands over new data.
    ModulationPopupData::Ptr data (getModulationPopupData());

    if (item >= firstModulationSourceItem)
    {
        const auto index = item - firstModulationSourceItem;

        // The index is checked against the present list, which may have changed while the menu was
        // open. The flag passed is the opposite of the current connection; without a query
        // function it is true, to connect.
        if (data != nullptr && data->toggleFunction != nullptr && juce::isPositiveAndBelow (index, data->sourceIds.size()))
            data->toggleFunction (index, data->queryFunction == nullptr || ! data->queryFunction (index, true));
    }
    else if (item == editModulationItem)
    {
        if (data != nullptr && data->editFunction != nullptr)
            data->editFunction (data->targetId);
    }
    else
    {
        performLearnMenuItem (item);
    }
}

void NvSlider::onContextMenu()
{
    auto m = createContextMenu();

    // An empty menu is not opened, for instance when learning is off and the slider is no
    // modulation target.
    if (m.getNumItems() == 0)
        return;

    // In the knob's own look, as a combo box's list is, not the desktop's default.
    m.setLookAndFeel (&getLookAndFeel());
    // The answer can come after the slider is gone, hence the weak pointer. A result of 0 is a
    // menu closed without a choice.
    showPopupMenuAtComponent (m, this, false, [weak = juce::Component::SafePointer<NvSlider> (this)] (int result) {
        if (weak != nullptr && result != 0)
            weak->performContextMenuItem (result);
    });
}

void NvSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The base method is not called, since it would perform JUCE's own reset beside the one from
    // the table.
    onShiftClick (e.mods, true);
}

void NvSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto finer = wheel;
    // A wheel delta of 0.4 becomes 0.1, or 0.02 with Shift.
    const auto scale = e.mods.isShiftDown() ? fineWheelScale : wheelScale;
    finer.deltaX *= scale;
    finer.deltaY *= scale;

    // The slider makes each notch a drag of its own; its end hears that it was a notch.
    const juce::ScopedValueSetter<std::optional<juce::Time>> notch (wheelNotchTime, e.eventTime);
    // wheelNotchTime is filled for the length of this call, in which sliderDragEnded runs, and is
    // empty again afterwards.
    juce::Slider::mouseWheelMove (e, finer);
}

void NvSlider::resized()
{
    juce::Slider::resized();
    placeNumberTag();
}

// The slider makes its value label anew when its look changes.
void NvSlider::childrenChanged()
{
    juce::Slider::childrenChanged();
    juce::Label* label = nullptr;

    for (auto* c : getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            label = l;

    // Null when the slider has no label, which makes the watcher release the old one.
    valueLabelWatcher.watch (label);
}

NvSlider::ValueLabelWatcher::~ValueLabelWatcher()
{
    // The label belongs to the slider base and outlives this watcher, so the listeners have to
    // come off.
    watch (nullptr);
}

void NvSlider::ValueLabelWatcher::watch (juce::Label* label)
{
    // childrenChanged also runs when the inline editor is added or removed; the early return
    // avoids registering on the same label twice.
    if (watched.getComponent() == label)
        return;

    if (auto* old = watched.getComponent())
    {
        old->removeListener (this);
        old->removeMouseListener (this);
    }

    watched = label;

    if (label != nullptr)
    {
        label->addListener (this);
        label->addMouseListener (this, false);
    }
}

void NvSlider::ValueLabelWatcher::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    handFocusUpFrom (editor);
}

void NvSlider::ValueLabelWatcher::mouseDown (const juce::MouseEvent& e)
{
    // Only the context-menu entry of the table is asked; other clicks are left to the label.
    if (owner.matches (ContextMenu, getClickFlags (e.mods, false)))
        owner.onContextMenu();
}

void NvSlider::sliderValueChanged (juce::Slider*)
{
    const auto job = holdProcessor();
    auto* p = job.getModule();

    if (! sendValueOnDrag || p == nullptr)
        return;

    // Sent before the learning check, so a controlling macro follows even while learning.
    writeToMacro ((float) (127.0 * normalise (normRange, getValue())));

    if (checkLearnMode() || getSliderStyle() == TwoValueHorizontal)
        return;

    modeValues[(size_t) mode] = getValue();
    // The live write makes no undo step; sliderDragEnded records the whole drag.
    p->setInternalAttribute (getParameterIndex(), (float) getValue());
    p->sendAttributeChangeMessage (getParameterIndex(), dispatch::DispatchType::sendNotificationAsync);
}

void NvSlider::sliderDragStarted (juce::Slider*)
{
    // Kept because the live writes replace the attribute's old value before the drag ends.
    dragStartValue = getValue();
}

void NvSlider::sliderDragEnded (juce::Slider*)
{
    // The two thumbs are not the attribute's value; a press that moved nothing is no edit.
    if (getSliderStyle() == TwoValueHorizontal || getValue() == dragStartValue)
        return;

    // Both calls pass the starting value, since the attribute may already hold the new one. A drag
    // from 0.2 to 0.7 thus undoes to 0.2, not to the last value on the way.
    if (wheelNotchTime.has_value())
        setAttributeFromWheel ((float) getValue(), (float) dragStartValue, *wheelNotchTime);
    else
        setAttributeWithUndo ((float) getValue(), true, (float) dragStartValue);
}
} // namespace norvo

/*
 * Carries a button's on/off state to a module attribute and a macro, and back. A press or release
 * changes the toggle state in the base classes, which notifies buttonClicked(), where both writes
 * happen. updateValue() goes the other way, reading the attribute into the toggle state.
 */
#include "ui/toolkit/widgets/NvToggleButton.h"

namespace norvo
{
MomentaryToggleButton::MomentaryToggleButton (const juce::String& name) : juce::ToggleButton (name) {}

void MomentaryToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // A momentary hold from the off state notifies twice, synchronously: on here, then off in
    // mouseUp().
    if (isMomentary)
        setToggleState (true, juce::sendNotificationSync);
    else
        juce::ToggleButton::mouseDown (e);
}

void MomentaryToggleButton::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    if (isMomentary)
        setToggleState (false, juce::sendNotificationSync);
    else
        juce::ToggleButton::mouseUp (e);
}

//==============================================================================
NvToggleButton::NvToggleButton (const juce::String& name) : MomentaryToggleButton (name), MacroControlledComponent (static_cast<juce::Component&> (*this), true)
{
    addListener (this);
    setWantsKeyboardFocus (false);
}

NvToggleButton::~NvToggleButton()
{
    removeListener (this);
}

void NvToggleButton::updateValue (juce::NotificationType)
{
    const auto job = holdProcessor();
    auto* p = job.getModule();

    if (p == nullptr)
        return;

    setEnabled (isEditable());
    const bool on = p->getAttribute (getParameterIndex()) >= 0.5f;

    // With the default dontSendNotification this does not reach buttonClicked(), so a refresh is
    // not written back as if the user had clicked.
    if (getToggleState() != on)
        setToggleState (on, updateNotification);
}

RangeMapping::Range NvToggleButton::getRange() const
{
    return RangeMapping::makeRange (0.0, 1.0, 1.0);
}

ValueToTextConverter NvToggleButton::getValueToTextConverter() const
{
    ValueToTextConverter c;
    c.active = true;
    c.itemList = { "Off", "On" };
    return c;
}

void NvToggleButton::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    checkLearnMode();
    MomentaryToggleButton::mouseDown (e);
    popup.toggle (*this, popupData, popupPosition.getPosition(), popupPosition.withZeroOrigin());
}

void NvToggleButton::buttonClicked (juce::Button*)
{
    if (getProcessor() == nullptr)
        return;

    const bool on = getToggleState();
    writeToMacro (on ? 127.0f : 0.0f);

    // The macro already has its 127 or 0 here; when checkLearnMode() returns true, the attribute
    // stays unwritten.
    if (! checkLearnMode())
        setAttributeWithUndo (on ? 1.0f : 0.0f);
}
} // namespace norvo

#pragma once

#include "ui/toolkit/widgets/MacroControlledComponent.h"
#include "ui/toolkit/widgets/PopupHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A toggle button that can be momentary: on while the left button holds it, off when released.
    The right button never changes it. Message thread. */
class MomentaryToggleButton : public juce::ToggleButton
{
public:
    explicit MomentaryToggleButton (const juce::String& name);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isMomentary = false;
};

/** The module-bound toggle button: shows its attribute as on from 0.5, writes clicks back (with
    undo when the widget asks for it), drives the slot of a macro that controls it, joins the
    learning slot when clicked, and opens the popup its JSON describes on a press. Message thread. */
class NvToggleButton : public MomentaryToggleButton, private juce::Button::Listener, public MacroControlledComponent
{
public:
    explicit NvToggleButton (const juce::String& name);
    ~NvToggleButton() override;

    void updateValue (juce::NotificationType n) override;
    RangeMapping::Range getRange() const override;
    ValueToTextConverter getValueToTextConverter() const override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void resized() override { placeNumberTag(); }

    /** The popup's JSON description; void opens nothing. */
    juce::var popupData;
    juce::Rectangle<int> popupPosition;
    juce::NotificationType updateNotification = juce::dontSendNotification;

    bool isPopupOpen() const noexcept { return popup.isOpen(); }

private:
    void buttonClicked (juce::Button*) override;

    PopupOpener popup;
};
} // namespace norvo

#pragma once

#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A column of toggle buttons, one per name, that tells one listener of every click and, while
    its owner runs the timer, calls it periodically. Message thread. */
class ToggleButtonList : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** index: the clicked button's, -1 for a button that is not the list's. */
        virtual void onToggle (ToggleButtonList& list, int index, bool state) = 0;
        virtual void onPeriodicCheck (ToggleButtonList& list) = 0;
    };

    static constexpr int buttonWidth = 250;
    static constexpr int buttonHeight = 26;
    static constexpr int rowHeight = 28;

    ToggleButtonList (const juce::StringArray& names, Listener* listener);

    // The buttons go before the look they draw with.
    ~ToggleButtonList() override;

    /** Replaces every button; the list becomes 28 pixels high per button. */
    void rebuildButtons (const juce::StringArray& names);

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::ToggleButton* getButton (int index) const noexcept { return buttons[index]; }

    /** Sets a button's state without telling the listener. */
    void setValue (int index, bool state);

    BlackTextButtonLookAndFeel& getButtonLookAndFeel() noexcept { return laf; }

    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

private:
    BlackTextButtonLookAndFeel laf;
    juce::OwnedArray<juce::ToggleButton> buttons;
    Listener* listener;

    JUCE_DECLARE_NON_COPYABLE (ToggleButtonList)
};
} // namespace norvo

/*
 * Builds a column of toggle buttons from a list of names and forwards their clicks and the timer's
 * ticks to one optional listener. The buttons are children of the list, so they inherit the look
 * set on it.
 */
#include "panels/frontend/settings/ToggleButtonList.h"

namespace norvo
{
ToggleButtonList::ToggleButtonList (const juce::StringArray& names, Listener* l) : listener (l)
{
    setLookAndFeel (&laf);
    setSize (buttonWidth, 20);
    rebuildButtons (names);
}

ToggleButtonList::~ToggleButtonList()
{
    // A button still drawing with the look would outlive it otherwise.
    removeAllChildren();
    buttons.clear();
    setLookAndFeel (nullptr);
}

void ToggleButtonList::rebuildButtons (const juce::StringArray& names)
{
    removeAllChildren();
    buttons.clear();

    for (const auto& name : names)
    {
        auto* b = buttons.add (new juce::ToggleButton (name));
        addAndMakeVisible (b);
        b->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        b->setSize (buttonWidth, buttonHeight);
        b->addListener (this);
    }

    // Three names give 3 * 28 = 84 pixels. The explicit layout places new buttons even when their
    // number, and so the size, is unchanged.
    setSize (getWidth(), rowHeight * buttons.size());
    resized();
}

void ToggleButtonList::setValue (int index, bool state)
{
    // An index out of range yields null and is ignored.
    if (auto* b = buttons[index])
        b->setToggleState (state, juce::dontSendNotification);
}

void ToggleButtonList::resized()
{
    int y = 0;

    for (auto* b : buttons)
    {
        b->setBounds (0, y, getWidth(), b->getHeight());
        // A 26 pixel button plus this gap makes the 28 pixels of rowHeight.
        y = b->getBottom() + 2;
    }
}

void ToggleButtonList::buttonClicked (juce::Button* b)
{
    if (listener != nullptr)
        listener->onToggle (*this, buttons.indexOf (dynamic_cast<juce::ToggleButton*> (b)), b->getToggleState());
}

void ToggleButtonList::timerCallback()
{
    if (listener != nullptr)
        listener->onPeriodicCheck (*this);
}
} // namespace norvo

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace norvo
{
/** While it watches, hears presses anywhere on the desktop and calls its function for each one
    outside a component (and its children). An open text field uses it to end on a click
    elsewhere: a press on a part of the window that takes no keys leaves the keyboard in the field,
    so the field would never hear of it. Message thread. */
class PressOutside : private juce::MouseListener
{
public:
    PressOutside (juce::Component& inside, std::function<void()> onPressOutside);
    ~PressOutside() override;

    void watch (bool shouldWatch);

private:
    void mouseDown (const juce::MouseEvent& e) override;

    juce::Component& inside;
    std::function<void()> onPress;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE (PressOutside)
};
} // namespace norvo

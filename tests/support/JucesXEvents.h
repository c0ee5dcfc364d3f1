#pragma once

#include "tests/support/WindowInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
/** Hands the events the server has sent JUCE's display so far to JUCE's own handling, now,
    ahead of the messages waiting in the message queue: what a window hears from the server
    between two of its messages. Message thread; the file is built with JUCE's X headers. */
void handleJucesXEventsNow();

/** Another program takes the display's keyboard, and the window has it back before its open
    field hears of the loss: the loss comes through the field's message queue, after the
    window's word that nothing in it has the keys, and the server's word that the keys are back
    is read then. Message thread. */
class KeyboardAwayAndBack : private juce::FocusChangeListener
{
public:
    explicit KeyboardAwayAndBack (juce::Component& window);
    ~KeyboardAwayAndBack() override;

    bool exists() const { return other.exists(); }

    void takeAway();

    /** Whether the window has been given the keyboard back. */
    bool isBack() const { return back; }

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& window;
    ForeignWindow other;
    bool away = false, back = false;
};
} // namespace brindle::test

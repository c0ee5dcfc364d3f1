#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
// Presses and releases the X mouse button (1 left ... 8 back, 9 forward) at the point of a
// component's desktop window, from a connection of its own, as the server would hand a real
// press to the window; false without a window or display.
bool clickXButton (juce::Component& windowComponent, juce::Point<int> at, unsigned int button);

/** A hand at the X server: presses, moves, wheel notches and keys sent to a component's desktop
    window in the order a user makes them. Each event is stamped a little later than the one
    before, and pause() leaves more than a double click's time, so separate clicks stay separate
    and two quick ones make a double click. Every call is false without a window or display. */
class XHand
{
public:
    explicit XHand (juce::Component& windowComponent) : window (windowComponent) {}

    bool press (juce::Point<int> at, unsigned int button = 1);
    bool release (juce::Point<int> at, unsigned int button = 1);
    bool click (juce::Point<int> at, unsigned int button = 1) { return press (at, button) && release (at, button); }
    bool doubleClick (juce::Point<int> at) { return click (at) && click (at); }

    /** A left-button drag from one point to another in steps of a few pixels. */
    bool drag (juce::Point<int> from, juce::Point<int> to);

    /** One notch of the wheel, up or down. */
    bool wheel (juce::Point<int> at, bool up) { return click (at, up ? 4u : 5u); }

    /** The X modifier masks, named here so that a test needs no X header (whose names clash). */
    static constexpr unsigned int shift = 1u << 0, control = 1u << 2;

    /** Presses and releases the key of an X key name ("z", "Return", "Escape", "comma"...) with
        the modifiers held (shift, control); the modifiers go down at the server through its
        test extension, as a hand holds them. */
    bool key (const char* keyName, unsigned int modifiers = 0);

    /** Types the text's letters, digits, spaces and points as keys. */
    bool type (const juce::String& text);

    void pause() { stamp (1000); }

private:
    bool sendButton (int type, juce::Point<int> at, unsigned int button);

    // The next event's time: later than every one sent before in the process, and never behind
    // the clock, so that a new hand's first click is no double click with an old one's last.
    static unsigned long stamp (unsigned long step);

    juce::Component& window;
    unsigned int heldButtons = 0;
};
} // namespace brindle::test

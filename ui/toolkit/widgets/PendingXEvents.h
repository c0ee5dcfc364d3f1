#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** Hands out the events of JUCE's display that wait in Xlib's queue. JUCE reads its events when
    the display's socket has data; a question asked of the server anywhere else (a timer's look
    at the pointer, a menu's, a repaint's) reads the events that came before the answer into the
    queue and leaves the socket empty, so a click or key that came then waited until the server
    sent something more. Once watched, each event read that way wakes the message loop, which
    hands it to JUCE's own handling. */
class PendingXEvents
{
public:
    /** Watches the display JUCE has open now; a second call for the same display does nothing.
        Message thread. */
    static void watch();

    /** Watches the display JUCE has open now, or else the one it opens next, without opening one:
        a window shown before any editor (a startup error's box) needs it as much. Any thread;
        the watch itself starts on the message thread. */
    static void watchWhenOpened();
};
} // namespace norvo

#pragma once

#include "tests/support/PointerLease.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

// The X library's connection, named without its header.
struct _XDisplay;

namespace brindle::test
{
// Presses and releases the X mouse button (1 left ... 8 back, 9 forward) at the point of a
// component's desktop window, from a connection of its own, as the server would hand a real
// press to the window; false without a window or display.
bool clickXButton (juce::Component& windowComponent, juce::Point<int> at, unsigned int button);

/** A hand at the X server: presses, moves, wheel notches and keys sent to a component's desktop
    window in the order a user makes them. Each event is stamped a little later than the one
    before, and pause() leaves more than a double click's time, so separate clicks stay separate
    and two quick ones make a double click. Every call is false without a window or display.
    The display's pointer is the hand's alone while it lives (PointerLease). */
class XHand
{
public:
    explicit XHand (juce::Component& windowComponent) : window (windowComponent) {}

    bool press (juce::Point<int> at, unsigned int button = 1);
    bool release (juce::Point<int> at, unsigned int button = 1);
    bool click (juce::Point<int> at, unsigned int button = 1) { return press (at, button) && release (at, button); }

    /** A left click with the modifiers held (shift, control), as the press's state gives them. */
    bool clickHolding (unsigned int modifiers, juce::Point<int> at);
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
    PointerLease pointer;
};

/** The three ways a typing field ends: Return lands its text, a click elsewhere in the window
    lands it too, Escape drops it. */
enum class FieldEnding
{
    returnKey,
    clickElsewhere,
    escapeKey
};

/** Ends the open field the way asked, clicking at `elsewhere` for a click. */
bool endField (XHand& hand, FieldEnding ending, juce::Point<int> elsewhere);

/** A key with the modifiers held, as XHand::key and ScreenHand::key take them. */
struct KeyChord
{
    const char* keyName;
    unsigned int modifiers;
};

/** The two chords that redo: Ctrl+Y and Ctrl+Shift+Z. */
inline constexpr KeyChord redoChords[] = { { "y", XHand::control }, { "z", XHand::control | XHand::shift } };

/** A hand at the whole screen, for windows the test reaches only through the server (a hosted
    plug-in's, another program's): the server's pointer moves and the buttons and keys go down
    through its test extension, so the server hands each to the window under the pointer or with
    the keyboard, as it does a user's. Points are the screen's pixels; every call is false
    without a display or the extension. The pointer is the hand's alone while it lives. */
class ScreenHand
{
public:
    bool move (juce::Point<int> at);

    /** Moves the pointer to the screen's far corner, where no test's window lies, so that what it
        pointed at last is not left hovered under the next test's window; on the message thread
        the toolkit is told of the move too, as it hears of no move outside its windows. */
    bool park();
    bool click (juce::Point<int> at, unsigned int button = 1);
    bool wheel (juce::Point<int> at, bool up) { return click (at, up ? 4u : 5u); }

    /** Presses and releases the key of an X key name with the modifiers held (XHand::shift,
        XHand::control), into whichever window has the keyboard. */
    bool key (const char* keyName, unsigned int modifiers = 0);

    /** Types the text's letters, digits, spaces and points as keys. */
    bool type (const juce::String& text);

private:
    PointerLease pointer;
};

/** A window the display shows, as the server has it. */
struct ShownWindow
{
    unsigned long id = 0;
    juce::Rectangle<int> screenBounds;
    /** Set for windows no window manager would frame: menus, tooltips. */
    bool overrideRedirect = false;
};

/** The shown (mapped) top-level windows, bottom to top. */
std::vector<ShownWindow> shownTopLevelWindows();

/** The deepest shown window at the screen point, or nothing. */
std::optional<ShownWindow> deepestWindowAt (juce::Point<int> screenPoint);

/** The top-level window of the process, by the id it states (_NET_WM_PID), or nothing. */
std::optional<ShownWindow> topLevelWindowOfProcess (int processId);

/** The pointer as the server has it, for a failure's message: where it is, the buttons and
    modifiers it holds down, the windows it lies in from the top level down, and the window with
    the keyboard. */
juce::String describePointer();

/** Whether the window with the keyboard is the given one or inside it. */
bool hasKeyboardWithin (unsigned long window);

/** Hands the display's keyboard to the window, as a window manager gives it back to the window
    under a menu that closed; false without a display. */
bool giveKeyboardTo (unsigned long window);

/** A window of another program: a top-level window on a connection of its own, which can take
    the display's keyboard from the process's windows and embed one of them. It counts the
    embedding protocol's asks for the keyboard sent to it and grants none, as a host that hands
    the keyboard on only between its own windows does. */
class ForeignWindow
{
public:
    ForeignWindow();
    ~ForeignWindow();

    /** False without a display. */
    bool exists() const noexcept { return display != nullptr; }
    unsigned long id() const noexcept { return window; }

    /** Moves the display's keyboard to this window, or to another (giving it back). */
    void takeKeyboard() { giveKeyboardTo (window); }
    void giveKeyboardTo (unsigned long other);

    /** The window that has the display's keyboard. */
    unsigned long keyboard() const;

    /** The asks for the keyboard heard so far. */
    int asksForTheKeyboard();

private:
    ::_XDisplay* display = nullptr;
    unsigned long window = 0;
    int asks = 0;

    JUCE_DECLARE_NON_COPYABLE (ForeignWindow)
};

/** Asks the window to close, as a window manager does when the user closes it
    (WM_DELETE_WINDOW). */
bool askToClose (unsigned long window);
} // namespace brindle::test

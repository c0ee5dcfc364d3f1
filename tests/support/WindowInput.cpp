/*
 * Plays mouse and keyboard input to windows on an X display and asks the server which windows are
 * shown, where the pointer is and who has the keyboard. Input takes one of two routes: XHand
 * addresses events to its component's own window, while ScreenHand fakes them at the server, which
 * picks the receiving window itself. X functions are reached through a table whose entries may be
 * null, so the public functions test what they need first and report failure or an empty result.
 * ForeignWindow does its work over a second connection, as another client would.
 */
#include "tests/support/WindowInput.h"

#include "tests/support/X11Functions.h"

#include <X11/Xatom.h>

#include <functional>
#include <utility>
#include <vector>

namespace brindle::test
{
namespace
{
struct Target
{
    Display* display = nullptr;
    Window window = 0;
    juce::Point<int> physical;
};

// Turns a point in the component's logical coordinates into its native window and physical pixels,
// so (10, 20) at scale 1.5 becomes (15, 30). The target is filled in only on success, which needs
// a display and a component that has a peer.
bool findTarget (juce::Component& c, juce::Point<int> at, Target& t)
{
    auto& f = X11Functions::get();
    auto* peer = c.getPeer();

    if (f.display == nullptr || f.sendEvent == nullptr || peer == nullptr)
        return false;

    t.display = f.display;
    t.window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    t.physical = (at.toDouble() * peer->getPlatformScaleFactor()).roundToInt();
    return true;
}

// The server's pointer goes where the event happens: the toolkit asks the server where the
// pointer is between events, and a pointer left elsewhere would drag or leave the component.
void movePointerTo (juce::Component& c, juce::Point<int> at)
{
    auto& f = X11Functions::get();

    if (auto* peer = c.getPeer(); peer != nullptr && f.fakeMotionEvent != nullptr)
    {
        // The peer's position is added before scaling, as both are logical: a peer at (100, 50)
        // and a point (10, 20) at scale 2 give (220, 140) on the screen.
        const auto screen = ((peer->getBounds().getPosition() + at).toDouble() * peer->getPlatformScaleFactor()).roundToInt();
        f.fakeMotionEvent (f.display, -1, screen.x, screen.y, CurrentTime);
        // The move has to be complete at the server before the caller sends the event that belongs
        // to it.
        f.sync (f.display, False);
    }
}

// The state holds the buttons and modifiers that were down just before this event, as X defines
// it, so a press does not include its own button. The request is flushed but not waited for; true
// means that it was sent, not that the window has handled it.
bool sendButtonEvent (juce::Component& c, juce::Point<int> at, unsigned int button, int type, unsigned long time, unsigned int state)
{
    Target t;

    if (! findTarget (c, at, t))
        return false;

    auto& f = X11Functions::get();
    XEvent e {};
    e.xbutton.type = type;
    e.xbutton.display = t.display;
    e.xbutton.window = t.window;
    e.xbutton.x = t.physical.x;
    e.xbutton.y = t.physical.y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.time = time;
    e.xbutton.same_screen = True;

    if (f.sendEvent (t.display, t.window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e) == 0)
        return false;

    f.flush (t.display);
    return true;
}

unsigned int maskOf (unsigned int button)
{
    // X has state bits for buttons 1 to 5 only. Button 3 shifts Button1Mask (0x100) by two and
    // gives 0x400; other numbers give 0, which also keeps the shift in range.
    return button >= 1 && button <= 5 ? (Button1Mask << (button - 1)) : 0;
}

// Each character as the X key name a US keyboard types it with, and shift where it is held.
bool typeAsKeys (const juce::String& text, const std::function<bool (const char*, unsigned int)>& key)
{
    static const std::pair<juce::juce_wchar, std::pair<const char*, unsigned int>> punctuation[] = {
        { ' ', { "space", 0 } },
        { '.', { "period", 0 } },
        { ',', { "comma", 0 } },
        { '+', { "equal", XHand::shift } },
        { '-', { "minus", 0 } },
        { '/', { "slash", 0 } },
        { '\\', { "backslash", 0 } },
        { ':', { "semicolon", XHand::shift } },
    };

    for (auto c : text)
    {
        // Letters and digits are their own key names, so 'a' passes "a" without shift and 'A'
        // passes "A" with it; the table replaces both values for the characters it lists.
        auto name = juce::String::charToString (c);
        unsigned int modifiers = juce::CharacterFunctions::isUpperCase (c) ? XHand::shift : 0;

        for (const auto& [character, keyAndModifiers] : punctuation)
            if (character == c)
                name = keyAndModifiers.first, modifiers = keyAndModifiers.second;

        // Typing stops at the first key that fails, and the characters before it stay typed.
        if (! key (name.toRawUTF8(), modifiers))
            return false;
    }

    return true;
}
} // namespace

// A bare click that neither moves the server's pointer nor uses an XHand's clock or held buttons.
// The release is sent only if the press was.
bool clickXButton (juce::Component& c, juce::Point<int> at, unsigned int button)
{
    return sendButtonEvent (c, at, button, ButtonPress, CurrentTime, 0) && sendButtonEvent (c, at, button, ButtonRelease, CurrentTime, 0);
}

unsigned long XHand::stamp (unsigned long step)
{
    // One clock serves every XHand, so event times keep rising across hands. Each stamp is at
    // least the step after the last without waiting: after 1000, a step of 40 gives 1040 when the
    // counter reads 1010, and 1500 when it reads 1500.
    static unsigned long last = 0;
    last = juce::jmax (last + step, (unsigned long) juce::Time::getMillisecondCounter());
    return last;
}

bool XHand::sendButton (int type, juce::Point<int> at, unsigned int button)
{
    // The pointer moves first, so that the toolkit finds it at the event's place if it asks the
    // server.
    movePointerTo (window, at);
    return sendButtonEvent (window, at, button, type, stamp (40), heldButtons);
}

bool XHand::press (juce::Point<int> at, unsigned int button)
{
    const bool sent = sendButton (ButtonPress, at, button);
    // Recorded after the send, because the event's state must describe the moment before it: a
    // first press of button 1 carries 0, and the release that follows carries 0x100.
    heldButtons |= maskOf (button);
    return sent;
}

bool XHand::release (juce::Point<int> at, unsigned int button)
{
    const bool sent = sendButton (ButtonRelease, at, button);
    heldButtons &= ~maskOf (button);
    return sent;
}

// The point matters only for the ending that clicks; the two key endings ignore it.
bool endField (XHand& hand, FieldEnding ending, juce::Point<int> elsewhere)
{
    switch (ending)
    {
        case FieldEnding::returnKey: return hand.key ("Return");
        case FieldEnding::clickElsewhere: return hand.click (elsewhere);
        case FieldEnding::escapeKey: return hand.key ("Escape");
    }

    return false;
}

// Mixes both routes: the modifiers go down at the server, while the click is addressed to the
// window with the same modifiers written into its state.
bool XHand::clickHolding (unsigned int modifiers, juce::Point<int> at)
{
    Target t;
    auto& f = X11Functions::get();

    if (! findTarget (window, at, t) || f.stringToKeysym == nullptr || f.keysymToKeycode == nullptr || f.fakeKeyEvent == nullptr)
        return false;

    // Held at the server as a hand holds them, so that the window also hears them let go.
    std::vector<unsigned int> held;

    for (const auto& [mask, name] : { std::pair { control, "Control_L" }, std::pair { shift, "Shift_L" } })
        if ((modifiers & mask) != 0)
            held.push_back ((unsigned int) f.keysymToKeycode (t.display, f.stringToKeysym (name)));

    for (auto m : held)
        f.fakeKeyEvent (t.display, m, True, CurrentTime);

    // The modifier keys must be down at the server before the click reaches the window.
    f.sync (t.display, False);
    movePointerTo (window, at);
    // The release adds button 1 to its state by hand, since this click does not pass through
    // press() and leaves the held buttons as they were.
    const bool sent = sendButtonEvent (window, at, 1, ButtonPress, stamp (40), heldButtons | modifiers)
                      && sendButtonEvent (window, at, 1, ButtonRelease, stamp (40), heldButtons | modifiers | maskOf (1));

    // The keys are let go in reverse order even when the click could not be sent, so that none
    // stays down at the server for later input.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        f.fakeKeyEvent (t.display, *it, False, CurrentTime);

    f.sync (t.display, False);
    return sent;
}

bool XHand::drag (juce::Point<int> from, juce::Point<int> to)
{
    if (! press (from))
        return false;

    auto& f = X11Functions::get();
    // One move for about every 5 logical pixels: 100 pixels take 20 steps. A distance of 2 rounds
    // to none, so the minimum of 1 still yields a move and avoids dividing by zero below.
    const int steps = juce::jmax (1, juce::roundToInt (from.getDistanceFrom (to) / 5.0f));

    for (int i = 1; i <= steps; ++i)
    {
        Target t;
        // Multiplying before dividing keeps the whole-number steps even and puts the last one
        // exactly on the end point: (0, 0) to (7, 3) takes two steps, (3, 1) and (7, 3).
        const auto at = from + (to - from) * i / steps;

        if (! findTarget (window, at, t))
            return false;

        movePointerTo (window, at);

        XEvent e {};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = t.display;
        e.xmotion.window = t.window;
        e.xmotion.x = t.physical.x;
        e.xmotion.y = t.physical.y;
        // The button that press() recorded is what makes this a drag and not a plain move.
        e.xmotion.state = heldButtons;
        // Event time advances by at least 20 ms a step though the loop does not wait, so 20 steps
        // span at least 400 ms for a receiver that works out speed.
        e.xmotion.time = stamp (20);
        e.xmotion.same_screen = True;

        if (f.sendEvent (t.display, t.window, True, PointerMotionMask | ButtonMotionMask, &e) == 0)
            return false;
    }

    f.flush (f.display);
    return release (to);
}

// Sends the key to the component's window whether or not it has the keyboard focus. The key name
// is an X keysym name such as "Return", and the call fails before anything is pressed if the
// keyboard has no key for it.
bool XHand::key (const char* keyName, unsigned int modifiers)
{
    Target t;
    auto& f = X11Functions::get();

    // Only the window is needed here, so the point is left at the origin.
    if (! findTarget (window, {}, t) || f.stringToKeysym == nullptr || f.keysymToKeycode == nullptr || f.fakeKeyEvent == nullptr)
        return false;

    const auto codeOf = [&] (const char* name) { return (unsigned int) f.keysymToKeycode (t.display, f.stringToKeysym (name)); };
    const auto code = codeOf (keyName);

    if (code == 0)
        return false;

    // The modifiers are held down at the server, whose keyboard state JUCE reads back for them.
    std::vector<unsigned int> held;

    if ((modifiers & control) != 0)
        held.push_back (codeOf ("Control_L"));

    if ((modifiers & shift) != 0)
        held.push_back (codeOf ("Shift_L"));

    for (auto m : held)
        f.fakeKeyEvent (t.display, m, True, CurrentTime);

    f.sync (t.display, False);

    for (const auto type : { KeyPress, KeyRelease })
    {
        XEvent e {};
        e.xkey.type = type;
        e.xkey.display = t.display;
        e.xkey.window = t.window;
        e.xkey.keycode = code;
        // The modifiers go into the state unchanged, so XHand's control and shift values have to
        // be the X state bits themselves.
        e.xkey.state = modifiers;
        e.xkey.time = stamp (30);
        e.xkey.same_screen = True;

        if (f.sendEvent (t.display, t.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e) == 0)
            return false;
    }

    // The server takes in both key events before the modifiers are released.
    f.sync (t.display, False);

    for (auto it = held.rbegin(); it != held.rend(); ++it)
        f.fakeKeyEvent (t.display, *it, False, CurrentTime);

    f.sync (t.display, False);
    return true;
}

bool XHand::type (const juce::String& text)
{
    return typeAsKeys (text, [this] (const char* name, unsigned int modifiers) { return key (name, modifiers); });
}

namespace
{
// Gives the display only when all three faking functions are there, so a caller that gets one may
// use each of them without a further test.
Display* testExtensionDisplay()
{
    auto& f = X11Functions::get();
    return f.fakeMotionEvent != nullptr && f.fakeButtonEvent != nullptr && f.fakeKeyEvent != nullptr ? f.display : nullptr;
}
} // namespace

// Takes physical screen pixels and applies no scale factor, unlike XHand, whose points are logical
// and relative to its component.
bool ScreenHand::move (juce::Point<int> at)
{
    auto& f = X11Functions::get();
    auto* d = testExtensionDisplay();

    if (d == nullptr)
        return false;

    f.fakeMotionEvent (d, -1, at.x, at.y, CurrentTime);
    f.sync (d, False);
    return true;
}

namespace
{
// The toolkit learns where the pointer is only from events its windows get, and none gets one
// for a pointer moved where no window is. A test that handed a window an event of its own leaves
// that spot as the pointer's last place, and each window shown over it later is entered by the
// toolkit's own fake move. So the toolkit is told of the corner through a window that is never
// shown, whose peer takes the move outside itself.
void tellTheToolkitThePointerIsAt (juce::Point<float> at)
{
    // The peer made below belongs to the message thread. Elsewhere the toolkit is simply not told,
    // and the server's pointer has still moved.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    juce::Component teller;
    teller.setBounds (0, 0, 1, 1);
    teller.addToDesktop (0);

    if (auto* peer = teller.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (at), juce::ModifierKeys::currentModifiers,
                                juce::MouseInputSource::defaultPressure, 0.0f, (juce::int64) juce::Time::getMillisecondCounter());
}
} // namespace

bool ScreenHand::park()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr)
        return false;

    // The bottom right lies one past the last pixel, so 1 is taken off. The toolkit gets the
    // logical corner and the server the physical one: a logical area of 960 by 540 at scale 2
    // gives (959, 539) here and (1919, 1079) below.
    const auto corner = display->totalArea.toFloat().getBottomRight() - juce::Point<float> (1.0f, 1.0f);

    if (! move (((display->totalArea.toDouble() * display->scale).getBottomRight() - juce::Point<double> (1.0, 1.0)).roundToInt()))
        return false;

    tellTheToolkitThePointerIsAt (corner);
    return true;
}

bool ScreenHand::click (juce::Point<int> at, unsigned int button)
{
    auto& f = X11Functions::get();

    // A successful move also proves that the button function is present, which the loop below
    // relies on.
    if (! move (at))
        return false;

    for (const auto down : { True, False })
        f.fakeButtonEvent (f.display, button, down, CurrentTime);

    f.sync (f.display, False);
    return true;
}

// Every key goes through the server, which delivers to whatever window has the keyboard focus, so
// the intended window must have been given it beforehand. Modifiers go down before the key and
// come up after it, in reverse order.
bool ScreenHand::key (const char* keyName, unsigned int modifiers)
{
    auto& f = X11Functions::get();
    auto* d = testExtensionDisplay();

    if (d == nullptr || f.stringToKeysym == nullptr || f.keysymToKeycode == nullptr)
        return false;

    const auto codeOf = [&] (const char* name) { return (unsigned int) f.keysymToKeycode (d, f.stringToKeysym (name)); };
    const auto code = codeOf (keyName);

    if (code == 0)
        return false;

    std::vector<unsigned int> held;

    if ((modifiers & XHand::control) != 0)
        held.push_back (codeOf ("Control_L"));

    if ((modifiers & XHand::shift) != 0)
        held.push_back (codeOf ("Shift_L"));

    for (auto m : held)
        f.fakeKeyEvent (d, m, True, CurrentTime);

    f.fakeKeyEvent (d, code, True, CurrentTime);
    f.fakeKeyEvent (d, code, False, CurrentTime);

    for (auto it = held.rbegin(); it != held.rend(); ++it)
        f.fakeKeyEvent (d, *it, False, CurrentTime);

    f.sync (d, False);
    return true;
}

bool ScreenHand::type (const juce::String& text)
{
    return typeAsKeys (text, [this] (const char* name, unsigned int modifiers) { return key (name, modifiers); });
}

namespace
{
// Empty for a window that is unmapped, has an unmapped ancestor or can no longer be queried. It
// uses its X functions untested, so callers must have passed windowQueries().
std::optional<ShownWindow> describe (Display* d, Window w)
{
    auto& f = X11Functions::get();
    XWindowAttributes a {};
    int x = 0, y = 0;
    Window child = 0;

    // A window's attributes give its position relative to its parent; translating its own origin
    // to the root gives the place on the screen.
    if (f.getWindowAttributes (d, w, &a) == 0 || a.map_state != IsViewable
        || ! f.translateCoordinates (d, w, f.defaultRootWindow (d), 0, 0, &x, &y, &child))
        return {};

    return ShownWindow { (unsigned long) w, { x, y, a.width, a.height }, a.override_redirect != 0 };
}

// Lists direct children in stacking order, bottom first, and gives an empty list when the query
// fails. The ids are copied because Xlib's array has to be freed here.
std::vector<Window> childrenOf (Display* d, Window w)
{
    auto& f = X11Functions::get();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> result;

    if (f.queryTree != nullptr && f.queryTree (d, w, &root, &parent, &children, &n) != 0)
    {
        result.assign (children, children + n);

        if (children != nullptr)
            f.freeData (children);
    }

    return result;
}

bool windowQueries()
{
    auto& f = X11Functions::get();
    return f.display != nullptr && f.defaultRootWindow != nullptr && f.queryTree != nullptr && f.getWindowAttributes != nullptr
           && f.translateCoordinates != nullptr && f.freeData != nullptr;
}
} // namespace

std::vector<ShownWindow> shownTopLevelWindows()
{
    std::vector<ShownWindow> result;

    if (! windowQueries())
        return result;

    auto& f = X11Functions::get();

    for (auto w : childrenOf (f.display, f.defaultRootWindow (f.display)))
        if (auto shown = describe (f.display, w))
            result.push_back (*shown);

    return result;
}

// Goes down one level at a time, taking the topmost shown child that holds the point, until no
// child does. The root itself is not reported, so a point over bare background gives an empty
// result.
std::optional<ShownWindow> deepestWindowAt (juce::Point<int> screenPoint)
{
    if (! windowQueries())
        return {};

    auto& f = X11Functions::get();
    std::optional<ShownWindow> found;
    Window w = f.defaultRootWindow (f.display);

    // Children stack bottom to top: the last shown one holding the point is the one on top.
    for (bool deeper = true; deeper;)
    {
        deeper = false;
        const auto children = childrenOf (f.display, w);

        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (auto shown = describe (f.display, *it); shown && shown->screenBounds.contains (screenPoint))
            {
                found = shown;
                w = *it;
                deeper = true;
                break;
            }
    }

    return found;
}

std::optional<ShownWindow> topLevelWindowOfProcess (int processId)
{
    auto& f = X11Functions::get();

    if (! windowQueries() || f.internAtom == nullptr || f.getWindowProperty == nullptr)
        return {};

    // False creates the atom if no client has named it yet, so the lookup below has a valid one
    // either way.
    const auto pidAtom = f.internAtom (f.display, "_NET_WM_PID", False);

    for (const auto& shown : shownTopLevelWindows())
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        if (f.getWindowProperty (f.display, (Window) shown.id, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) != Success
            || data == nullptr)
            continue;

        // Xlib hands over 32-bit property items as unsigned longs, even where a long has 64 bits,
        // so the data is read as one. Anything but a single such item becomes -1.
        const auto pid = count == 1 && format == 32 ? (int) *reinterpret_cast<unsigned long*> (data) : -1;
        f.freeData (data);

        if (pid == processId)
            return shown;
    }

    return {};
}

// Puts the pointer, held buttons and modifiers, keyboard focus and shown top levels into one line
// of text that can go with a test's failure message.
juce::String describePointer()
{
    auto& f = X11Functions::get();

    if (! windowQueries() || f.queryPointer == nullptr || f.getInputFocus == nullptr)
        return "no display";

    Window root = 0, child = 0;
    int x = 0, y = 0, childX = 0, childY = 0;
    unsigned int mask = 0;
    f.queryPointer (f.display, f.defaultRootWindow (f.display), &root, &child, &x, &y, &childX, &childY, &mask);

    juce::String s;
    s << "pointer at " << x << "," << y << " holding 0x" << juce::String::toHexString ((int) mask) << " in";

    // Down from the root through the child that holds the pointer at each level, as the server
    // picks the window an event goes to.
    for (Window w = child; w != 0;)
    {
        // A window that cannot be described is still listed, by its id alone.
        const auto shown = describe (f.display, w);
        s << " 0x" << juce::String::toHexString ((juce::int64) w);

        if (shown.has_value())
            s << " " << shown->screenBounds.toString() << (shown->overrideRedirect ? " (unmanaged)" : "");

        Window next = 0;
        int wx = 0, wy = 0;
        unsigned int m = 0;

        if (! f.queryPointer (f.display, w, &root, &next, &x, &y, &wx, &wy, &m))
            break;

        w = next;
    }

    Window focus = 0;
    int revert = 0;
    f.getInputFocus (f.display, &focus, &revert);
    s << "; keyboard in 0x" << juce::String::toHexString ((juce::int64) focus) << "; top levels:";

    for (const auto& w : shownTopLevelWindows())
        s << " 0x" << juce::String::toHexString ((juce::int64) w.id) << " " << w.screenBounds.toString() << (w.overrideRedirect ? " (unmanaged)" : "");

    return s;
}

// The window has to be viewable, or the server refuses it with an error. True says that the
// request was made, not that the focus moved; hasKeyboardWithin() can check that.
bool giveKeyboardTo (unsigned long window)
{
    auto& f = X11Functions::get();

    if (f.display == nullptr || f.setInputFocus == nullptr)
        return false;

    f.setInputFocus (f.display, (Window) window, RevertToParent, CurrentTime);
    f.sync (f.display, False);
    return true;
}

bool hasKeyboardWithin (unsigned long window)
{
    auto& f = X11Functions::get();

    if (! windowQueries() || f.getInputFocus == nullptr)
        return false;

    Window focus = 0;
    int revert = 0;
    f.getInputFocus (f.display, &focus, &revert);

    // Climbs from the focused window towards the root, so focus in a nested child counts for each
    // window around it. 0 and PointerRoot are special focus values, not windows that can be
    // queried.
    for (Window w = focus; w != 0 && w != PointerRoot;)
    {
        if (w == (Window) window)
            return true;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;

        if (f.queryTree (f.display, w, &root, &parent, &children, &n) == 0)
            return false;

        // Only the parent is wanted, but the child list comes with it and has to be freed at each
        // level.
        if (children != nullptr)
            f.freeData (children);

        w = w == root ? 0 : parent;
    }

    return false;
}

// Sends the message a window manager sends when the user closes a window; the program that owns it
// decides what to do, so true does not mean that it has closed.
bool askToClose (unsigned long window)
{
    auto& f = X11Functions::get();

    if (f.display == nullptr || f.internAtom == nullptr || f.sendEvent == nullptr)
        return false;

    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = (Window) window;
    e.xclient.message_type = f.internAtom (f.display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) f.internAtom (f.display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers to the client that created the window.
    const bool sent = f.sendEvent (f.display, (Window) window, False, NoEventMask, &e) != 0;
    f.sync (f.display, False);
    return sent;
}
// Opens its own connection so that the server sees a separate client. If a function or the display
// is missing, the display stays null, and the other methods test for that before using the
// connection.
ForeignWindow::ForeignWindow()
{
    auto& f = X11Functions::get();

    if (f.openDisplay == nullptr || f.createSimpleWindow == nullptr || f.mapWindow == nullptr || f.setInputFocus == nullptr
        || f.pending == nullptr || f.nextEvent == nullptr || f.destroyWindow == nullptr || f.closeDisplay == nullptr
        || f.defaultRootWindow == nullptr || f.internAtom == nullptr || f.sync == nullptr)
        return;

    display = f.openDisplay (nullptr);

    if (display == nullptr)
        return;

    window = f.createSimpleWindow (display, f.defaultRootWindow (display), 0, 0, 400, 300, 0, 0, 0);
    f.mapWindow (display, window);
    // The server has handled the map request by the time the constructor returns.
    f.sync (display, False);
}

ForeignWindow::~ForeignWindow()
{
    if (display == nullptr)
        return;

    auto& f = X11Functions::get();
    f.destroyWindow (display, window);
    f.closeDisplay (display);
}

void ForeignWindow::giveKeyboardTo (unsigned long other)
{
    if (display == nullptr)
        return;

    auto& f = X11Functions::get();
    f.setInputFocus (display, (Window) other, RevertToParent, CurrentTime);
    f.sync (display, False);
}

// Gives 0 both when nothing has the focus and when it cannot be asked.
unsigned long ForeignWindow::keyboard() const
{
    auto& f = X11Functions::get();
    Window focused = 0;
    int revert = 0;

    if (display != nullptr && f.getInputFocus != nullptr)
        f.getInputFocus (display, &focused, &revert);

    return focused;
}

// Returns the running total since construction, not the number since the last call. Each call
// empties this connection's event queue, and events of other kinds are dropped.
int ForeignWindow::asksForTheKeyboard()
{
    if (display == nullptr)
        return asks;

    // The embedding protocol's request for the keyboard.
    constexpr long requestFocus = 3;
    auto& f = X11Functions::get();
    const auto embedMessage = f.internAtom (display, "_XEMBED", False);
    // Brings in the events the server has already sent to this connection, so the loop below does
    // not miss them.
    f.sync (display, False);

    while (f.pending (display) > 0)
    {
        XEvent e;
        f.nextEvent (display, &e);

        // In an embedding message, item 0 is the time and item 1 the kind of request.
        if (e.type == ClientMessage && e.xclient.window == (Window) window && e.xclient.message_type == embedMessage
            && e.xclient.data.l[1] == requestFocus)
            ++asks;
    }

    return asks;
}
} // namespace brindle::test

#include "tests/support/WindowInput.h"

#include "tests/support/X11Functions.h"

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
        const auto screen = ((peer->getBounds().getPosition() + at).toDouble() * peer->getPlatformScaleFactor()).roundToInt();
        f.fakeMotionEvent (f.display, -1, screen.x, screen.y, CurrentTime);
        f.sync (f.display, False);
    }
}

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
    return button >= 1 && button <= 5 ? (Button1Mask << (button - 1)) : 0;
}
} // namespace

bool clickXButton (juce::Component& c, juce::Point<int> at, unsigned int button)
{
    return sendButtonEvent (c, at, button, ButtonPress, CurrentTime, 0) && sendButtonEvent (c, at, button, ButtonRelease, CurrentTime, 0);
}

unsigned long XHand::stamp (unsigned long step)
{
    static unsigned long last = 0;
    last = juce::jmax (last + step, (unsigned long) juce::Time::getMillisecondCounter());
    return last;
}

bool XHand::sendButton (int type, juce::Point<int> at, unsigned int button)
{
    movePointerTo (window, at);
    return sendButtonEvent (window, at, button, type, stamp (40), heldButtons);
}

bool XHand::press (juce::Point<int> at, unsigned int button)
{
    const bool sent = sendButton (ButtonPress, at, button);
    heldButtons |= maskOf (button);
    return sent;
}

bool XHand::release (juce::Point<int> at, unsigned int button)
{
    const bool sent = sendButton (ButtonRelease, at, button);
    heldButtons &= ~maskOf (button);
    return sent;
}

bool XHand::drag (juce::Point<int> from, juce::Point<int> to)
{
    if (! press (from))
        return false;

    auto& f = X11Functions::get();
    const int steps = juce::jmax (1, juce::roundToInt (from.getDistanceFrom (to) / 5.0f));

    for (int i = 1; i <= steps; ++i)
    {
        Target t;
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
        e.xmotion.state = heldButtons;
        e.xmotion.time = stamp (20);
        e.xmotion.same_screen = True;

        if (f.sendEvent (t.display, t.window, True, PointerMotionMask | ButtonMotionMask, &e) == 0)
            return false;
    }

    f.flush (f.display);
    return release (to);
}

bool XHand::key (const char* keyName, unsigned int modifiers)
{
    Target t;
    auto& f = X11Functions::get();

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
        e.xkey.state = modifiers;
        e.xkey.time = stamp (30);
        e.xkey.same_screen = True;

        if (f.sendEvent (t.display, t.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e) == 0)
            return false;
    }

    f.sync (t.display, False);

    for (auto it = held.rbegin(); it != held.rend(); ++it)
        f.fakeKeyEvent (t.display, *it, False, CurrentTime);

    f.sync (t.display, False);
    return true;
}

bool XHand::type (const juce::String& text)
{
    // The keys of a US keyboard that the punctuation needs, with shift where it is held.
    static const std::pair<juce::juce_wchar, std::pair<const char*, unsigned int>> punctuation[] = {
        { ' ', { "space", 0 } },
        { '.', { "period", 0 } },
        { ',', { "comma", 0 } },
        { '+', { "equal", shift } },
        { '-', { "minus", 0 } },
        { '/', { "slash", 0 } },
        { '\\', { "backslash", 0 } },
        { ':', { "semicolon", shift } },
    };

    for (auto c : text)
    {
        auto name = juce::String::charToString (c);
        unsigned int modifiers = juce::CharacterFunctions::isUpperCase (c) ? shift : 0;

        for (const auto& [character, keyAndModifiers] : punctuation)
            if (character == c)
                name = keyAndModifiers.first, modifiers = keyAndModifiers.second;

        if (! key (name.toRawUTF8(), modifiers))
            return false;
    }

    return true;
}
} // namespace brindle::test

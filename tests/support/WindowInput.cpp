#include "tests/support/WindowInput.h"

#include "tests/support/X11Functions.h"

namespace brindle::test
{
bool clickXButton (juce::Component& c, juce::Point<int> at, unsigned int button)
{
    auto& f = X11Functions::get();
    auto* peer = c.getPeer();

    if (f.display == nullptr || f.sendEvent == nullptr || peer == nullptr)
        return false;

    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto physical = (at.toDouble() * peer->getPlatformScaleFactor()).roundToInt();

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = f.display;
        e.xbutton.window = window;
        e.xbutton.x = physical.x;
        e.xbutton.y = physical.y;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;

        if (f.sendEvent (f.display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e) == 0)
            return false;
    }

    f.flush (f.display);
    return true;
}
} // namespace brindle::test

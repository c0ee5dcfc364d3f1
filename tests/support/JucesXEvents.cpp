// Built without the precompiled header and with JUCE's X headers, for the display JUCE opened.
#include "tests/support/JucesXEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace brindle::test
{
void handleJucesXEventsNow()
{
#if JUCE_LINUX
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system == nullptr || system->getDisplay() == nullptr)
        return;

    int connection = -1;

    {
        // The round trip reads every event sent before its answer into Xlib's queue.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        x->xSync (system->getDisplay(), False);
        connection = x->xConnectionNumber (system->getDisplay());
    }

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
#endif
}

KeyboardAwayAndBack::KeyboardAwayAndBack (juce::Component& w) : window (w)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

KeyboardAwayAndBack::~KeyboardAwayAndBack()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void KeyboardAwayAndBack::takeAway()
{
    away = true;
    other.takeKeyboard();
}

void KeyboardAwayAndBack::globalFocusChanged (juce::Component* focused)
{
    auto* peer = window.getPeer();

    if (! away || back || focused != nullptr || peer == nullptr)
        return;

    back = true;
    other.giveKeyboardTo ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    handleJucesXEventsNow();
}
} // namespace brindle::test

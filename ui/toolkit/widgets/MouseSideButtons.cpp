// Built without the layer's precompiled header and with JUCE's X headers, for the display JUCE
// opened.
#include "ui/toolkit/widgets/MouseSideButtons.h"

#if JUCE_LINUX
#include <X11/Xproto.h>

// Xlib's hook for turning wire events into XEvents (declared in its internal header).
extern "C" Bool (*XESetWireToEvent (Display*, int, Bool (*) (Display*, XEvent*, xEvent*))) (Display*, XEvent*, xEvent*);
#endif

namespace norvo
{
namespace
{
// Ties a listener to the component it listens over. The component pointer turns null by itself on
// deletion; the listener is a plain pointer, so it must be removed before it dies.
struct Registration
{
    juce::Component::SafePointer<juce::Component> over;
    MouseSideButtons::Listener* listener;
};

// Created on first use and kept without a lock, so it belongs to the message thread.
std::vector<Registration>& registrations()
{
    static std::vector<Registration> r;
    return r;
}

// Tells the listeners registered on the component or on one of its parents, and returns whether
// there were any. Entries whose component is gone are skipped.
bool dispatch (juce::Component& under, bool forward)
{
    // A copy: a listener may remove itself or others.
    std::vector<MouseSideButtons::Listener*> heard;

    for (auto& r : registrations())
        if (r.over != nullptr && (r.over == &under || r.over->isParentOf (&under)))
            heard.push_back (r.listener);

    for (auto* l : heard)
        l->sideButtonPressed (under, forward);

    return ! heard.empty();
}

#if JUCE_LINUX
constexpr unsigned int backButton = 8, forwardButton = 9;

using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
// The display that carries the hook, and the conversion that was installed there before it.
Display* hookedDisplay = nullptr;
WireToEvent jucesConversion = nullptr;

void handleX11Press (::Window window, juce::Point<float> position, unsigned int button)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        // The press was posted, so its window may have closed since; then no peer matches and the
        // press is dropped.
        auto* peer = juce::ComponentPeer::getPeer (i);

        if (peer == nullptr || (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() != window)
            continue;

        // X reports physical pixels, JUCE works in logical ones: at a scale of 2, x 300 becomes
        // 150.
        const auto global = peer->localToGlobal (position / (float) peer->getPlatformScaleFactor());
        auto& top = peer->getComponent();

        if (auto* under = top.getComponentAt (top.getLocalPoint (nullptr, global)))
            dispatch (*under, button == forwardButton);

        return;
    }
}

// Runs inside Xlib while it reads events, with the display locked: it only posts the press.
Bool readSideButtons (Display* d, XEvent* e, xEvent* wire)
{
    // The earlier conversion runs first because it fills in the event read below. Its result is
    // returned unchanged, so JUCE handles the event as before.
    const auto queued = jucesConversion != nullptr ? jucesConversion (d, e, wire) : False;

    if (e->type == ButtonPress && (e->xbutton.button == backButton || e->xbutton.button == forwardButton))
    {
        // Copied by value, as the event is gone by the time the message thread runs the call.
        const auto window = e->xbutton.window;
        const auto button = e->xbutton.button;
        const juce::Point<float> position ((float) e->xbutton.x, (float) e->xbutton.y);
        juce::MessageManager::callAsync ([window, position, button] { handleX11Press (window, position, button); });
    }

    return queued;
}

void watchJucesDisplay()
{
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    // Hooking the same display twice would store readSideButtons as the earlier conversion, and it
    // would then call itself without end.
    if (display == nullptr || display == hookedDisplay)
        return;

    // Keeps other threads from reading events until the earlier conversion has been stored.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    jucesConversion = XESetWireToEvent (display, ButtonPress, readSideButtons);
    hookedDisplay = display;
}
#else
void watchJucesDisplay()
{
}
#endif
} // namespace

void MouseSideButtons::addListener (juce::Component& over, Listener& listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    watchJucesDisplay();
    registrations().push_back ({ &over, &listener });
}

void MouseSideButtons::removeListener (Listener& listener)
{
    auto& r = registrations();
    // Drops every registration of this listener, and clears out those whose component has been
    // deleted.
    r.erase (std::remove_if (r.begin(), r.end(), [&listener] (const Registration& x) { return x.listener == &listener || x.over == nullptr; }),
             r.end());
}
} // namespace norvo

// Built without the layer's precompiled header and with JUCE's X headers, for the display JUCE
// opened.
#include "ui/toolkit/widgets/PendingXEvents.h"

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Xlib's hook for turning wire events into XEvents (declared in its internal header).
extern "C" Bool (*XESetWireToEvent (Display*, int, Bool (*) (Display*, XEvent*, xEvent*))) (Display*, XEvent*, xEvent*);
#endif

namespace norvo
{
#if JUCE_LINUX
namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

// The core event types (GenericEvent, the last, comes through another hook and is not one JUCE
// reads).
constexpr int firstEventType = 2 /* KeyPress, a name JUCE takes */, lastEventType = GenericEvent - 1;

struct Watch
{
    Display* display = nullptr;
    int wake = -1;
    std::atomic<bool> woken { false };
    WireToEvent conversions[lastEventType + 1] = {};
};

Watch& watched()
{
    static Watch w;
    return w;
}

// Once until the loop has looked.
void wakeTheLoop (Watch& w)
{
    if (w.woken.exchange (true))
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (w.wake, &one, sizeof (one));
}

// Runs inside Xlib while it reads events, on whichever thread asked, with the display locked: it
// only wakes the message loop, once until the loop has looked.
Bool readEvent (Display* d, XEvent* e, xEvent* wire)
{
    auto& w = watched();
    const auto type = wire->u.u.type & 0x7f;
    const auto conversion = type >= firstEventType && type <= lastEventType ? w.conversions[type] : nullptr;
    const auto queued = conversion != nullptr ? conversion (d, e, wire) : False;

    if (queued && d == w.display)
        wakeTheLoop (w);

    return queued;
}

// Message thread: whatever waits in the queue goes through JUCE's own reading of the display.
void handOut (int fd)
{
    auto& w = watched();
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
    w.woken = false;

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system == nullptr || system->getDisplay() != w.display)
        return;

    int waiting = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = XEventsQueued (w.display, QueuedAlready);
    }

    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (w.display));
}

// Message thread.
void watchDisplay (Display* display)
{
    auto& w = watched();

    if (display == nullptr)
        return;

    if (w.wake < 0)
        w.wake = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (w.wake < 0)
        return;

    // The loop's table goes when the message manager shuts down, and a plug-in's comes again
    // with its next editor.
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();

    if (std::find (fds.begin(), fds.end(), w.wake) == fds.end())
        juce::LinuxEventLoop::registerFdCallback (w.wake, handOut);

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A display opened again can have the address of the one before; its hooks are its own.
    const auto first = XESetWireToEvent (display, firstEventType, readEvent);

    if (first == readEvent)
        return;

    w.display = display;
    w.conversions[firstEventType] = first;

    for (int type = firstEventType + 1; type <= lastEventType; ++type)
        w.conversions[type] = XESetWireToEvent (display, type, readEvent);

    // What was read into the queue before the watch began goes out too.
    if (XEventsQueued (display, QueuedAlready) > 0)
        wakeTheLoop (w);
}

void watchOpenDisplay()
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        watchDisplay (system->getDisplay());
}

// JUCE registers its display's connection with the loop while it opens the display, before the
// display can be asked for: the watch starts once the loop runs again. Whichever thread changed
// the loop's table calls it.
struct DisplayOpening : public juce::LinuxEventLoopInternal::Listener
{
    ~DisplayOpening() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    void fdCallbacksChanged() override { juce::MessageManager::callAsync (watchOpenDisplay); }
};

void listenForTheDisplay()
{
    static DisplayOpening listener;
    // A second registration with the same loop adds nothing; a loop made again needs its own.
    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (listener);
    watchOpenDisplay();
}
} // namespace

void PendingXEvents::watch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* system = juce::XWindowSystem::getInstance();
    watchDisplay (system != nullptr ? system->getDisplay() : nullptr);
}

void PendingXEvents::watchWhenOpened()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        listenForTheDisplay();
    else
        juce::MessageManager::callAsync (listenForTheDisplay);
}
#else
void PendingXEvents::watch()
{
}

void PendingXEvents::watchWhenOpened()
{
}
#endif
} // namespace norvo

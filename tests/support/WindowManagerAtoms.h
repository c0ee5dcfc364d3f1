#pragma once

#include <dlfcn.h>

namespace brindle::test
{
// The test display runs no window manager, so the atoms JUCE reads from every window do not
// exist yet, and reading one that is missing ends the process. The first client that asks for an
// atom makes it; this connection stays open because a display left without clients starts afresh.
// Held here so that the connection left open stays reachable: a leak check does not count it.
inline void* windowManagerDisplay = nullptr;

inline bool makeWindowManagerAtoms()
{
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);

    if (x11 == nullptr)
        return false;

    auto openDisplay = (OpenDisplay) dlsym (x11, "XOpenDisplay");
    auto internAtom = (InternAtom) dlsym (x11, "XInternAtom");
    auto* display = openDisplay != nullptr && internAtom != nullptr ? openDisplay (nullptr) : nullptr;

    if (display == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_ALLOWED_ACTIONS" })
        internAtom (display, name, 0);

    windowManagerDisplay = display;
    return true;
}

// Before main, so before JUCE opens the display and reads the atoms; once per test program.
inline const bool windowManagerAtomsMade = makeWindowManagerAtoms();
} // namespace brindle::test

/*
 * Installs an Xlib error handler that swallows and counts BadWindow errors from a fixed set of
 * window queries and passes other errors to the handler it replaced.
 */
#include "tests/support/GoneWindowErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <dlfcn.h>

#include <atomic>

namespace brindle::test
{
namespace
{
XErrorHandler previous = nullptr;
std::atomic<int> numTolerated { 0 };

bool isWindowQuery (unsigned char request)
{
    switch (request)
    {
        case X_GetWindowAttributes:
        case X_GetGeometry:
        case X_QueryTree:
        case X_GetProperty:
        case X_QueryPointer:
        case X_TranslateCoords: return true;
        default: return false;
    }
}

int handle (Display* display, XErrorEvent* error)
{
    // Both conditions must hold: a BadWindow from a request that is not in the list still goes to
    // the previous handler.
    if (error->error_code == BadWindow && isWindowQuery (error->request_code))
    {
        ++numTolerated;
        return 0;
    }

    return previous != nullptr ? previous (display, error) : 0;
}
} // namespace

bool tolerateQueriesOfGoneWindows()
{
    // Through the library JUCE loads itself, so the test executables need not link it.
    using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
    // The static makes this run once. A second installation would get handle back as the previous
    // handler, and handle would then call itself without end.
    static const bool installed = [] {
        auto* x11 = dlopen ("libX11.so.6", RTLD_NOW);
        auto set = x11 != nullptr ? (SetErrorHandler) dlsym (x11, "XSetErrorHandler") : nullptr;

        if (set == nullptr)
            return false;

        previous = set (handle);
        return true;
    }();

    return installed;
}

int numToleratedWindowErrors()
{
    return numTolerated.load();
}
} // namespace brindle::test

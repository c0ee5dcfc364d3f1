#include "tests/support/GoneWindowErrors.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// A window made and destroyed on a connection of its own, as a test in another process does
// while this one still holds its id from the input focus.
struct GoneWindow
{
    GoneWindow() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, XDefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    ~GoneWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
    Window window = 0;
};

TEST (SharedDisplayErrorsTest, QueriesOfAWindowThatIsGoneFailWithoutEndingTheProcess)
{
    GoneWindow gone;

    if (gone.display == nullptr)
        GTEST_SKIP() << "no display";

    const auto before = brindle::test::numToleratedWindowErrors();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;
    EXPECT_EQ (XQueryTree (gone.display, gone.window, &root, &parent, &children, &numChildren), 0);

    XWindowAttributes attributes;
    EXPECT_EQ (XGetWindowAttributes (gone.display, gone.window, &attributes), 0);
    XSync (gone.display, False);
    EXPECT_EQ (brindle::test::numToleratedWindowErrors(), before + 2);
}

// A request that changes a window is a fault of the caller, gone window or not.
TEST (SharedDisplayErrorsDeathTest, AnyOtherErrorStillEndsTheProcess)
{
    if (GoneWindow probe; probe.display == nullptr)
        GTEST_SKIP() << "no display";

    // A fresh process with a connection of its own: a forked one would share this one's.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            GoneWindow gone;
            XMapWindow (gone.display, gone.window);
            XSync (gone.display, False);
        },
        testing::ExitedWithCode (1), "BadWindow");
}
} // namespace

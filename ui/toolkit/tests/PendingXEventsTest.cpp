// The test framework first: this file sees JUCE's X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "ui/toolkit/widgets/PendingXEvents.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowInput.h"

#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
struct PressCounter : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        painted = true;
    }

    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }

    bool painted = false;
    int downs = 0, ups = 0;
};

void show (PressCounter& target)
{
    target.setBounds (120, 140, 160, 90);
    target.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    target.setVisible (true);
}

bool displayIsOpen() { return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr; }

// Clicks the shown window at the server and asks the display something right after each click.
void expectClicksReadWithAnAnswerToArrive (PressCounter& target)
{
    struct Case
    {
        const char* question;
        std::function<void()> ask;
    };

    const Case cases[] = {
        { "the pointer's position", [] { juce::Desktop::getInstance().getMousePosition(); } },
        { "the buttons held", [] { juce::ModifierKeys::getCurrentModifiersRealtime(); } },
        { "whether the window has the keyboard", [&] { target.getPeer()->isFocused(); } },
    };

    brindle::test::ScreenHand hand;
    const juce::Point<int> centre (200, 185);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil (
        [&] {
            const auto under = brindle::test::deepestWindowAt (centre);
            return target.painted && under.has_value() && under->id == (unsigned long) (juce::pointer_sized_uint) target.getWindowHandle();
        },
        30000))
        << "the window shown";

    // The pointer is over the window before the clicks, so that each click brings only its own
    // press and release.
    ASSERT_TRUE (hand.move (centre));
    brindle::test::runMessageLoopFor (300);

    for (const auto& c : cases)
    {
        const int downsBefore = target.downs, upsBefore = target.ups;

        // The server has handed the click to the program's connection once the test's own
        // connection is synchronised; the question's answer comes after it.
        ASSERT_TRUE (hand.click (centre));
        c.ask();

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target.downs > downsBefore && target.ups > upsBefore; }, 10000))
            << c.question << ": " << target.downs - downsBefore << " presses and " << target.ups - upsBefore << " releases arrived";

        // Apart, so that no two clicks make a double click.
        brindle::test::runMessageLoopFor (600);
    }

    hand.park();
}
} // namespace

// JUCE reads its display's events when the connection's socket has data. A question the program
// asks the server outside that (where the pointer is, which buttons are down, as JUCE's own
// timers and menus ask) reads the events that came before the answer into Xlib's queue and empties
// the socket: a click that came then must still reach the component, with no further event from
// the server to wake the program.
TEST (PendingXEventsTest, AClickReadOffTheConnectionWithAnAnswerStillReachesTheComponent)
{
    PressCounter target;
    show (target);
    PendingXEvents::watch();
    expectClicksReadWithAnAnswerToArrive (target);
}

// The watch asked for before any window exists opens no display; the first window's opens it,
// and that window is watched without a call of its own.
TEST (PendingXEventsTest, AWatchAskedForBeforeTheDisplayOpensCoversTheFirstWindow)
{
    if (displayIsOpen())
        GTEST_SKIP() << "the display was open before the test began; it runs in a process of its own";

    PendingXEvents::watchWhenOpened();
    EXPECT_FALSE (displayIsOpen());

    PressCounter target;
    show (target);
    expectClicksReadWithAnAnswerToArrive (target);
}

// Asked for on another thread (a host's, building an instance) while the display is open, the
// watch starts on the message thread.
TEST (PendingXEventsTest, AWatchAskedForOnAnotherThreadCoversTheOpenDisplay)
{
    PressCounter target;
    show (target);
    ASSERT_TRUE (displayIsOpen());
    std::thread (PendingXEvents::watchWhenOpened).join();
    expectClicksReadWithAnAnswerToArrive (target);
}
} // namespace norvo::test

#include "ui/toolkit/dialogs/TooltipBar.h"
#include "ui/toolkit/tests/DialogTestSupport.h"
#include "tests/support/WindowInput.h"

namespace norvo::test
{
namespace
{
struct Tipped : public juce::Component, public juce::SettableTooltipClient
{
    explicit Tipped (const juce::String& tip) { setTooltip (tip); }
};

struct BarFixture
{
    BarFixture()
    {
        for (auto* c : { static_cast<juce::Component*> (&bar), static_cast<juce::Component*> (&a),
                         static_cast<juce::Component*> (&b), static_cast<juce::Component*> (&plain) })
            window.addAndMakeVisible (c);

        bar.setBounds (0, 370, 600, 30);
        bar.findComponentUnderMouse = [this] { return under; };
    }

    TestModalWindow window { 600, 400, false };
    TooltipBar bar;
    Tipped a { "Cutoff" }, b { "Resonance" };
    juce::Component plain;
    juce::Component* under = nullptr;
};
} // namespace

TEST (TooltipBarTest, ShowsWithinOnePollAndSwapsBetweenTooltipsWithoutFading)
{
    BarFixture f;
    f.under = &f.a;
    f.bar.pollMouse();
    EXPECT_EQ (f.bar.getCurrentText(), "Cutoff");
    EXPECT_EQ (f.bar.getDisplayCounter(), 3.0f);

    f.under = &f.b;
    f.bar.pollMouse();
    EXPECT_EQ (f.bar.getCurrentText(), "Resonance");
    EXPECT_FALSE (f.bar.isFading());
    EXPECT_EQ (f.bar.getDisplayCounter(), 3.0f);
}

TEST (TooltipBarTest, ClearsOnTheThirtySecondPollAfterLeavingAndComesBackWhileFading)
{
    BarFixture f;
    f.under = &f.a;
    f.bar.pollMouse();
    f.under = &f.plain;

    int polls = 0;

    while (f.bar.getCurrentText().isNotEmpty() && polls < 100)
    {
        f.bar.pollMouse();
        ++polls;
    }

    EXPECT_EQ (polls, 32);
    EXPECT_EQ (f.bar.getDisplayCounter(), 0.0f);
    EXPECT_FALSE (f.bar.isFading());

    f.under = &f.a;
    f.bar.pollMouse();
    f.under = &f.plain;

    for (int i = 0; i < 10; ++i)
        f.bar.pollMouse();

    ASSERT_TRUE (f.bar.isFading());
    EXPECT_LT (f.bar.getDisplayCounter(), 3.0f);
    f.under = &f.a;
    f.bar.pollMouse();
    EXPECT_FALSE (f.bar.isFading());
    EXPECT_EQ (f.bar.getDisplayCounter(), 3.0f);
}

TEST (TooltipBarTest, ComponentsOutsideItsWindowAndNoComponentChangeNothing)
{
    BarFixture f;
    f.under = &f.a;
    f.bar.pollMouse();

    Tipped outside ("Elsewhere");
    for (auto* c : { static_cast<juce::Component*> (&outside), static_cast<juce::Component*> (nullptr) })
    {
        f.under = c;

        for (int i = 0; i < 40; ++i)
            f.bar.pollMouse();

        EXPECT_EQ (f.bar.getCurrentText(), "Cutoff");
        EXPECT_FALSE (f.bar.isFading());
    }
}

// An idle bar asks for nothing: the polls start with a mouse event in its window and end with
// the first poll that finds the mouse outside, leaving the tooltip as it stood. The server's
// pointer goes elsewhere first: a window shown under it gets an enter event, which polls.
// With a scope, a component of the window outside it counts as one without a tooltip: the bar
// fades from what it showed and never shows the other's, while one inside shows at once.
TEST (TooltipBarTest, OutsideItsScopeAComponentsTooltipFadesAway)
{
    BarFixture f;
    juce::Component area;
    f.window.addAndMakeVisible (area);
    area.addAndMakeVisible (f.a);
    f.bar.setScope (&area);

    f.under = &f.a;
    f.bar.pollMouse();
    EXPECT_EQ (f.bar.getCurrentText(), "Cutoff");

    f.under = &f.b;

    for (int i = 0; i < 40; ++i)
    {
        f.bar.pollMouse();
        ASSERT_NE (f.bar.getCurrentText(), "Resonance");
    }

    EXPECT_TRUE (f.bar.getCurrentText().isEmpty());

    // Without the scope the whole window counts again.
    f.bar.setScope (nullptr);
    f.bar.pollMouse();
    EXPECT_EQ (f.bar.getCurrentText(), "Resonance");
}

TEST (TooltipBarTest, PollsOnlyFromAMouseEventInItsWindowUntilTheMouseIsOutside)
{
    ASSERT_TRUE (brindle::test::ScreenHand().park());
    TestModalWindow window { 600, 400, true };
    TooltipBar bar;
    Tipped knob { "Cutoff" };
    window.addAndMakeVisible (bar);
    window.addAndMakeVisible (knob);
    bar.setBounds (0, 370, 600, 30);
    knob.setBounds (10, 10, 100, 100);

    int polls = 0;
    juce::Component* under = nullptr;
    bar.findComponentUnderMouse = [&] {
        ++polls;
        return under;
    };

    brindle::test::runMessageLoopFor (200);
    EXPECT_FALSE (bar.isPolling());
    EXPECT_EQ (polls, 0);

    under = &knob;
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 50.0f, 50.0f }, juce::ModifierKeys::noModifiers,
                            juce::MouseInputSource::defaultPressure, 0.0f, (juce::int64) juce::Time::getMillisecondCounter());
    EXPECT_TRUE (bar.isPolling());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return bar.getCurrentText() == "Cutoff"; }));

    under = nullptr;
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! bar.isPolling(); }));
    const auto asked = polls;
    brindle::test::runMessageLoopFor (200);
    EXPECT_EQ (polls, asked);
    EXPECT_EQ (bar.getCurrentText(), "Cutoff");
}

TEST (TooltipBarTest, DrawsOpaqueWhileShownAndNothingWithoutText)
{
    BarFixture f;
    const auto empty = f.bar.createComponentSnapshot (f.bar.getLocalBounds(), true);
    EXPECT_EQ (empty.getPixelAt (300, 15).getAlpha(), 0);

    f.under = &f.a;
    f.bar.pollMouse();
    const auto shown = f.bar.createComponentSnapshot (f.bar.getLocalBounds(), true);
    EXPECT_EQ (shown.getPixelAt (590, 2).getARGB(), 0xFF383838u) << "the background is opaque at counter 3";
}

// The text stands right of the icon, at x = 28, even on a bar too low to scale the icon; only a
// bar without icon starts it at x = 4. The icon is drawn fainter than the text.
TEST (TooltipBarTest, TheTextStartsRightOfTheIconOrAtTheEdgeWithoutOne)
{
    const struct
    {
        int height;
        bool showIcon;
        int firstTextColumn, iconColumn;
    } cases[] = { { 30, true, 28, 15 }, { 8, true, 28, 10 }, { 30, false, 4, -1 } };

    for (const auto& c : cases)
    {
        BarFixture f;
        f.bar.setBounds (0, 370, 600, c.height);
        f.bar.showIcon = c.showIcon;
        f.under = &f.a;
        f.bar.pollMouse();
        const auto image = f.bar.createComponentSnapshot (f.bar.getLocalBounds(), true);

        const auto brightest = [&] (int x) {
            int v = 0;

            for (int y = 0; y < c.height; ++y)
                v = juce::jmax (v, juce::roundToInt (image.getPixelAt (x, y).getBrightness() * 255.0f));

            return v;
        };

        int firstText = -1;

        for (int x = 0; x < 100 && firstText == -1; ++x)
            if (brightest (x) > 0xF0)
                firstText = x;

        EXPECT_GE (firstText, c.firstTextColumn) << c.height << " " << c.showIcon;
        EXPECT_LT (firstText, c.firstTextColumn + 4) << c.height << " " << c.showIcon;

        if (c.iconColumn >= 0)
        {
            EXPECT_GT (brightest (c.iconColumn), 0x40) << "the icon is filled: " << c.height;
        }
    }
}
} // namespace norvo::test

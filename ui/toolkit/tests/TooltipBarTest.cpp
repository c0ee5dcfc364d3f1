#include "ui/toolkit/dialogs/TooltipBar.h"
#include "ui/toolkit/tests/DialogTestSupport.h"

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
} // namespace norvo::test

/*
 * Drives a ZoomableViewport of known size around a blank canvas and compares the results with
 * numbers worked out by hand. The tests share no state: each builds its own viewport, makes one
 * kind of call on it (zooming, fitting, floating a component, edge scrolling) and reads the result
 * back through the getters and component bounds. Tests with a table of cases tag their failures
 * with the case where one failure could be mistaken for another.
 */
#include "ui/toolkit/views/ZoomableViewport.h"

#include "tests/support/HeardByName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvo::test
{
namespace
{
// Content with a fixed size and no painting, so the results depend on the numbers passed in alone.
struct Canvas : public juce::Component
{
    Canvas (int w, int h) { setSize (w, h); }
};

// Keeps the values it was told in order, so a test can check how often it was called as well as
// with what.
struct Listener : public ZoomableViewport::ZoomListener
{
    void zoomChanged (float z) override { heard.add (z); }
    juce::Array<float> heard;
};

// The limit and the viewport's size are set before the content goes in. Tests that pass no limit
// rely on the default of 2.
std::unique_ptr<ZoomableViewport> makeViewport (int w, int h, int cw, int ch, float maxZoom = 2.0f)
{
    auto v = std::make_unique<ZoomableViewport>();
    v->maxZoom = maxZoom;
    v->setSize (w, h);
    v->setContent (std::make_unique<Canvas> (cw, ch));
    return v;
}
} // namespace

TEST (ZoomableViewportTest, TheZoomStopsAtItsMaximumAndSkipsDeletedListeners)
{
    auto v = makeViewport (500, 500, 1000, 1000);
    Listener kept;
    auto gone = std::make_unique<Listener>();
    v->addZoomListener (gone.get());
    v->addZoomListener (&kept);
    // The listener dies while still registered. The zoom below then has to pass over its entry and
    // still reach the one added after it.
    gone.reset();

    v->setZoomFactor (8.0f, {});
    EXPECT_EQ (v->getZoomFactor(), 2.0f);
    // One call with the limited value: the listener hears 2, not the 8 that was asked for.
    EXPECT_EQ (kept.heard, juce::Array<float> ({ 2.0f }));
    EXPECT_EQ (v->getContentComponent()->getTransform().mat00, 2.0f);
}

TEST (ZoomableViewportTest, ZoomToFitTakesTheSmallerSideWithinItsLimitsAndKeepsTheZoomForNothing)
{
    struct Case
    {
        int cw, ch;
        float maxZoom, expected;
    };

    // Expected by hand: min(maxZoom, 500 / cw, 500 / ch), at least 0.25.
    const Case cases[] = {
        { 2000, 1000, 2.0f, 0.25f },
        { 100, 100, 10.0f, 5.0f },
        { 100, 100, 2.0f, 2.0f },
        { 1000, 250, 4.0f, 0.5f },
    };

    for (const auto& c : cases)
    {
        auto v = makeViewport (500, 500, c.cw, c.ch, c.maxZoom);
        v->zoomToFitContent();
        EXPECT_FLOAT_EQ (v->getZoomFactor(), c.expected) << c.cw << "x" << c.ch;
    }

    // Content without a size has no fitting zoom, so the 1.5 set before must survive the call.
    auto empty = makeViewport (500, 500, 0, 0);
    empty->setZoomFactor (1.5f, {});
    empty->zoomToFitContent();
    EXPECT_EQ (empty->getZoomFactor(), 1.5f);
    // An area of zero width would divide by zero; the answer must still be a finite number.
    EXPECT_TRUE (std::isfinite (empty->getZoomToFit ({ 0.0f, 0.0f, 0.0f, 40.0f })));
}

TEST (ZoomableViewportTest, AFloatingWindowFramesItsContentAndScalesWithTheZoom)
{
    struct Case
    {
        float zoom, expectedScale;
    };

    // 4^0.7 = 2.6390158 (python3); the viewport leaves room for it.
    const Case cases[] = { { 1.0f, 1.0f }, { 0.5f, 1.0f }, { 4.0f, 2.6390158f } };

    for (const auto& c : cases)
    {
        auto v = makeViewport (2000, 1000, 4000, 4000, 8.0f);
        v->setZoomFactor (c.zoom, {});
        auto* floating = new Canvas (300, 200);
        v->showFloatingComponent (floating, { 10, 10, 50, 50 });

        auto* holder = v->getFloatingHolder();
        ASSERT_NE (holder, nullptr);
        // The content sits 10 pixels from the left and 42 from the top: 10 + 300 + 10 = 320 wide
        // and 42 + 200 + 10 = 252 high. These are sizes before the transform, so they are the same
        // for each zoom.
        EXPECT_EQ (holder->getWidth(), 320);
        EXPECT_EQ (holder->getHeight(), 252);
        EXPECT_EQ (floating->getBounds(), juce::Rectangle<int> (10, 42, 300, 200));
        EXPECT_NEAR (holder->getTransform().mat00, c.expectedScale, 1.0e-5) << c.zoom;
        EXPECT_TRUE (v->isDarkOverlayShown());
        EXPECT_EQ (v->getHolderArea(), holder->getBoundsInParent());

        // Centred in the viewport through its transform.
        const auto shown = holder->getBoundsInParent().toFloat();
        EXPECT_NEAR (shown.getCentreX(), 1000.0f, 1.5f);
        EXPECT_NEAR (shown.getCentreY(), 500.0f, 1.5f);

        // Passing null closes the window, and the overlay and the holder's area must go with it.
        v->showFloatingComponent (nullptr, {});
        EXPECT_EQ (v->getFloatingHolder(), nullptr);
        EXPECT_FALSE (v->isDarkOverlayShown());
        EXPECT_TRUE (v->getHolderArea().isEmpty());
    }
}

TEST (ZoomableViewportTest, EdgeScrollingMeasuresHowFarPastTheFreeZoneTheDragIs)
{
    struct Case
    {
        juce::Point<int> position;
        int dx, dy;
    };

    // A 600 x 600 viewport keeps m = 100 pixels at each edge.
    const Case cases[] = {
        { { 590, 300 }, 90, 0 },
        { { 300, 300 }, 0, 0 },
        { { 40, 560 }, -60, 60 },
        { { 100, 500 }, 0, 0 },
    };

    auto v = makeViewport (600, 600, 2000, 2000);
    auto* source = v->getContentComponent();

    for (const auto& c : cases)
    {
        // The position is given relative to the source component, so the viewport point is
        // converted first.
        const auto inSource = source->getLocalPoint (v.get(), c.position);
        ZoomableViewport::scrollToShow (inSource, source, false);
        EXPECT_EQ (v->getEdgeScrollDeltaX(), c.dx) << c.position.toString();
        EXPECT_EQ (v->getEdgeScrollDeltaY(), c.dy) << c.position.toString();
    }

    juce::Component outside;
    // The same point gave 90 for the content. The deltas are 0 after the last case and must stay
    // so.
    ZoomableViewport::scrollToShow ({ 590, 300 }, &outside, false);
    EXPECT_EQ (v->getEdgeScrollDeltaX(), 0) << "a source outside every viewport changes nothing";
}

TEST (ZoomableViewportTest, ZoomingOnACentreScrollsItToTheMiddle)
{
    auto v = makeViewport (500, 500, 2000, 1000, 4.0f);
    v->setZoomFactor (1.0f, { 1000.0f, 500.0f });
    auto* content = v->getContentComponent();
    // The content point is mapped back into the viewport, whose middle is 250, 250.
    const auto centreInViewport = v->getLocalPoint (content, juce::Point<float> (1000.0f, 500.0f));
    EXPECT_NEAR (centreInViewport.x, 250.0f, 2.0f);
    EXPECT_NEAR (centreInViewport.y, 250.0f, 2.0f);
}
} // namespace norvo::test

namespace norvo::test
{
TEST (ZoomableViewportTest, AZoomListenerChangingTheListInsideItsCallLeavesTheOthersHearingIt)
{
    struct Named : public ZoomableViewport::ZoomListener, public brindle::test::HeardByName
    {
        using HeardByName::HeardByName;
        void zoomChanged (float) override { hear(); }
    };

    // The expected text lists the names in the order they were heard, in one single zoom change.
    struct Case
    {
        const char* what;
        int change;
        const char* expected;
    };

    enum
    {
        leavesItself,
        removesTheNext,
        addsMany
    };

    for (const auto& c : { Case { "leaves itself", leavesItself, "a b c" }, Case { "removes the next", removesTheNext, "a c" },
                           Case { "adds many", addsMany, "a b c" } })
    {
        SCOPED_TRACE (c.what);
        auto v = makeViewport (500, 500, 1000, 1000);
        juce::StringArray heard;
        Named a ("a", heard), b ("b", heard), cc ("c", heard);
        // Holding pointers keeps each listener at its address when the vector grows, as the
        // viewport is given those addresses.
        std::vector<std::unique_ptr<Named>> added;

        for (auto* l : { &a, &b, &cc })
            v->addZoomListener (l);

        // The first listener makes the change, so the other two are still waiting for their call.
        // A removed listener must not be heard any more, and those added during the round must not
        // be heard in it.
        a.inside = [&] {
            if (c.change == leavesItself)
                v->removeZoomListener (&a);
            else if (c.change == removesTheNext)
                v->removeZoomListener (&b);
            else
                // Enough for the list to move its storage while the walk is inside it.
                for (int i = 0; i < 64; ++i)
                    v->addZoomListener (added.emplace_back (std::make_unique<Named> ("new", heard)).get());
        };

        v->setZoomFactor (1.5f, {});
        EXPECT_EQ (heard.joinIntoString (" "), juce::String (c.expected));
    }
}
} // namespace norvo::test

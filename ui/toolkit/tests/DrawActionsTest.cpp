/*
 * Checks recorded drawing and the stack blur by the pixels they leave. A test hands actions to a
 * handler, grouped by beginLayer and endLayer, publishes them with flush(), and replays them
 * through an Iterator into an image whose colours it compares at chosen points. Layers with an
 * effect or a blend mode are also replayed at larger scales. Further tests cover listeners, the
 * layout of markdown elements and a recorder thread that publishes while another paints.
 */
#include "tests/support/MessageLoop.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/views/ImageBlendModes.h"
#include "ui/toolkit/views/StackBlur.h"
#include "ui/toolkit/widgets/DrawActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
using DA = DrawActions;

// A recorded fill, as the script graphics records one.
struct FillAction : public DA::ActionBase
{
    FillAction (juce::Colour c, juce::Rectangle<float> a) : colour (c), area (a) {}

    void draw (juce::Graphics& g) override
    {
        g.setColour (colour);
        g.fillRect (area);
    }

    juce::Identifier getName() const override { return "fillRect"; }

    juce::Colour colour;
    juce::Rectangle<float> area;
};

// Inverts the layer's pixels, to show that effects run on the layer's own image.
struct InvertEffect : public DA::PostActionBase
{
    // Asks for two scratch records; apply() notes how many it was really given.
    int getNumScratchRecords() const override { return 2; }

    void apply (DA::PostRenderData& d) override
    {
        scratchSeen = d.scratch.size();

        for (int y = 0; y < d.bitmap.height; ++y)
            for (int x = 0; x < d.bitmap.width; ++x)
            {
                auto c = d.bitmap.getPixelColour (x, y);
                // Pixels without any alpha stay empty, so the effect does not fill the unpainted
                // part of the layer. Others become opaque with flipped channels: 0xFF102030 turns
                // into 0xFFEFDFCF.
                d.bitmap.setPixelColour (x, y, juce::Colour (c.getAlpha() == 0 ? 0 : 0xFF000000 | (~c.getARGB() & 0xFFFFFF)));
            }
    }

    size_t scratchSeen = 0;
};

struct Panel : public juce::Component
{
    Panel() { setBounds (0, 0, 20, 10); }
};

// Replays the handler's published actions into an image of the panel at the scale.
juce::Image replay (DA::Handler& h, juce::Component& c, float scale = 1.0f)
{
    // At scale 2 the 20 x 10 panel gives a 40 x 20 image. The transform below lets the actions
    // keep their panel coordinates.
    const auto w = juce::roundToInt ((float) c.getWidth() * scale), hh = juce::roundToInt ((float) c.getHeight() * scale);
    return render (w, hh, [&] (juce::Graphics& g) {
        g.addTransform (juce::AffineTransform::scale (scale));
        DA::Handler::Iterator it (&h);
        it.render (g, c);
    });
}

const juce::Rectangle<float> whole { 0.0f, 0.0f, 20.0f, 10.0f };
} // namespace

TEST (DrawActionsTest, APaintHoldingAnIteratorAcrossAFlushFinishesWithTheOldList)
{
    DA::Handler h;
    Panel panel;
    h.addDrawAction (new FillAction (juce::Colours::red, whole));
    h.flush();

    // Takes the published list when it is built and keeps it, so the flush below must neither
    // change nor free what it holds.
    DA::Handler::Iterator held (&h);
    h.addDrawAction (new FillAction (juce::Colours::blue, whole));
    h.flush();

    ASSERT_EQ (held.getActions().size(), 1u);
    const auto image = render (20, 10, [&] (juce::Graphics& g) { held.render (g, panel); });
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (replay (h, panel).getPixelAt (5, 5).getARGB(), 0xFF0000FFu) << "a new paint takes the new list";
}

TEST (DrawActionsTest, ANestedLayerDrawsInItsParentAndALayerLeftOpenIsClosedByTheFlush)
{
    DA::Handler h;
    Panel panel;
    auto* outer = new DA::ActionLayer (false);
    auto* inner = new DA::ActionLayer (false);
    // Never matched by an endLayer(), as only the inner layer is closed. The flush has to close
    // this one.
    h.beginLayer (outer);
    h.beginLayer (inner);
    h.addDrawAction (new FillAction (juce::Colours::green, { 0.0f, 0.0f, 10.0f, 10.0f }));
    h.endLayer();
    h.addDrawAction (new FillAction (juce::Colours::yellow, { 10.0f, 0.0f, 10.0f, 10.0f }));
    h.flush();

    DA::Handler::Iterator it (&h);
    // Only the outer layer is at the top. Its two children are the inner layer and the yellow
    // fill.
    ASSERT_EQ (it.getActions().size(), 1u);
    EXPECT_EQ (outer->getChildren().size(), 2u);
    EXPECT_EQ (inner->getChildren().size(), 1u);

    const auto image = replay (h, panel);
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xFF008000u);
    EXPECT_EQ (image.getPixelAt (15, 2).getARGB(), 0xFFFFFF00u);

    // The outer layer was never closed: the next recording starts at the top again.
    h.addDrawAction (new FillAction (juce::Colours::red, whole));
    h.flush();
    EXPECT_EQ (DA::Handler::Iterator (&h).getActions().size(), 1u);
    // The red fill did not end up in the old layer, which would then have three children.
    EXPECT_EQ (outer->getChildren().size(), 2u);
}

TEST (DrawActionsTest, ALayerWithAnEffectDrawsThroughItsOwnImageAtTheDisplayScale)
{
    // The last scale lies above 4, the most that the handler's scale factor reaches.
    for (float scale : { 1.0f, 2.0f, 6.0f })
    {
        DA::Handler h;
        Panel panel;
        h.addDrawAction (new FillAction (juce::Colours::white, whole));
        auto* layer = new DA::ActionLayer (false);
        auto* effect = new InvertEffect();
        layer->addPostAction (effect);
        h.beginLayer (layer);
        h.addDrawAction (new FillAction (juce::Colour (0xFF102030), { 0.0f, 0.0f, 10.0f, 10.0f }));
        h.endLayer();
        h.flush();

        const auto image = replay (h, panel, scale);
        const auto s = juce::roundToInt (scale);
        EXPECT_EQ (image.getPixelAt (2 * s, 2 * s).getARGB(), 0xFFEFDFCFu) << scale;
        EXPECT_EQ (image.getPixelAt (15 * s, 5 * s).getARGB(), 0xFFFFFFFFu) << "outside the layer " << scale;

        // Past 4 the scale factor stays at 4 while the image goes on growing, so the edge pixel is
        // held to an exact colour only up to there.
        if (scale <= 4.0f)
        {
            // The last pixel inside the 10 x 10 fill: 9 at scale 1, 19 at scale 2. A layer image
            // that was cut short or shifted would miss it.
            EXPECT_EQ (image.getPixelAt (10 * s - 1, 10 * s - 1).getARGB(), 0xFFEFDFCFu) << "the layer's right edge " << scale;
        }
        EXPECT_EQ (effect->scratchSeen, 2u);
        EXPECT_EQ (h.getScaleFactor(), juce::jmin (scale, 4.0f));
    }
}

TEST (DrawActionsTest, ABlendingLayerBlendsOverWhatWasDrawnBeforeIt)
{
    struct Case
    {
        ImageBlendModes::Mode mode;
        float alpha;
        // For red, with backdrop 128 and source 32: multiply gives 128 * 32 / 255 = 16 (0x10),
        // screen gives 128 + 32 - 16 = 144 (0x90), and normal at half alpha gives 80 (0x50).
        juce::uint32 expected;
    };

    // Backdrop 0x804020, source 0x20C0FF; worked out from the compositing formulas apart from the code.
    const Case cases[] = {
        { ImageBlendModes::Normal, 1.0f, 0xFF20C0FF },
        { ImageBlendModes::Multiply, 1.0f, 0xFF103020 },
        { ImageBlendModes::Screen, 1.0f, 0xFF90D0FF },
        { ImageBlendModes::Normal, 0.5f, 0xFF508090 },
    };

    for (const auto& c : cases)
    {
        for (float scale : { 1.0f, 2.0f })
        {
            DA::Handler h;
            Panel panel;
            h.addDrawAction (new FillAction (juce::Colour (0xFF804020), whole));
            h.beginLayer (new DA::BlendingLayer (c.mode, c.alpha));
            h.addDrawAction (new FillAction (juce::Colour (0xFF20C0FF), { 0.0f, 0.0f, 10.0f, 10.0f }));
            h.endLayer();
            h.flush();

            const auto image = replay (h, panel, scale);
            const auto s = juce::roundToInt (scale);
            const auto got = image.getPixelAt (3 * s, 3 * s);
            const juce::Colour want (c.expected);
            const auto where = ImageBlendModes::getNames()[c.mode] + " " + juce::String (c.alpha) + " x" + juce::String (scale);
            // One step of tolerance covers rounding: blue at half alpha is (32 + 255) / 2 = 143.5,
            // which may land on either side.
            EXPECT_NEAR (got.getRed(), want.getRed(), 1) << where;
            EXPECT_NEAR (got.getGreen(), want.getGreen(), 1) << where;
            EXPECT_NEAR (got.getBlue(), want.getBlue(), 1) << where;
            // Exact, since pixels that the layer left empty must not be blended at all.
            EXPECT_EQ (image.getPixelAt (15 * s, 3 * s).getARGB(), 0xFF804020u) << "outside the layer's content " << where;
        }
    }
}

TEST (DrawActionsTest, NothingIsDrawnWhileTheHandlerTakesASnapshotAndListenersHearOfAPublication)
{
    DA::Handler h;
    Panel panel;
    h.addDrawAction (new FillAction (juce::Colours::red, whole));
    h.flush();
    // The list is still published, but the replay has to leave the image empty while this is set.
    h.renderingSnapshot = true;
    EXPECT_EQ (replay (h, panel).getPixelAt (5, 5).getAlpha(), 0);

    struct Listener : public DA::Handler::Listener
    {
        void drawActionsPublished (int) override { ++calls; }
        int calls = 0;
    };

    Listener listener;
    h.addDrawActionListener (&listener);
    // Added twice on purpose: a single publication must still reach it once.
    h.addDrawActionListener (&listener);
    // Joined before the check, so the publication is complete while the message loop has not yet
    // run. A call made directly on the worker would already be counted.
    std::thread worker ([&] { h.flush(); });
    worker.join();
    EXPECT_EQ (listener.calls, 0) << "listeners hear on the message thread";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.calls > 0; }));
    EXPECT_EQ (listener.calls, 1);
}

TEST (DrawActionsTest, AMarkdownActionLaysItsElementsTopToBottomInsideItsArea)
{
    struct Document : public DA::MarkdownDocument
    {
        int getNumElements() const override { return 3; }
        float getHeightForWidth (int i, float) override { return heights[(size_t) i]; }
        float getTopMargin (int i) const override { return margins[(size_t) i]; }
        void drawElement (int, juce::Graphics&, juce::Rectangle<float> a) override { drawn.push_back (a); }
        void layoutDrawn() override { ++layouts; }

        std::array<float, 3> heights { 20.0f, 30.0f, 40.0f }, margins { 5.0f, 10.0f, 10.0f };
        std::vector<juce::Rectangle<float>> drawn;
        int layouts = 0;
    };

    // The action owns the document. This pointer is only for reading the results while the action
    // is alive.
    auto* doc = new Document();
    DA::MarkdownAction action { std::unique_ptr<DA::MarkdownDocument> (doc) };
    // The area ends at y = 160. The second element starts at 135 and is cut to 25, which leaves
    // nothing for the third; it is still drawn, with height 0.
    action.area = { 10.0f, 100.0f, 200.0f, 60.0f };
    // A tiny image is enough, because the test looks at the rectangles handed out and not at
    // pixels.
    render (4, 4, [&] (juce::Graphics& g) { action.draw (g); });

    // 60 pixels: 5 + 20, then 10 + 25 of 30, then a margin capped to what is left.
    const std::vector<juce::Rectangle<float>> expected { { 10.0f, 105.0f, 200.0f, 20.0f },
                                                         { 10.0f, 135.0f, 200.0f, 25.0f },
                                                         { 10.0f, 160.0f, 200.0f, 0.0f } };
    EXPECT_EQ (doc->drawn, expected);
    EXPECT_EQ (doc->layouts, 1);
}

TEST (DrawActionsTest, RecordingOnAWorkerWhilePaintingEndsWithTheLastPublishedList)
{
    DA::Handler h;
    Panel panel;
    // The round number is used as the red value, so it has to fit in 8 bits.
    constexpr int rounds = 200;
    std::atomic<bool> done { false };

    std::thread recorder ([&] {
        for (int i = 1; i <= rounds; ++i)
        {
            h.addDrawAction (new FillAction (juce::Colour ((juce::uint8) i, 0, 0), whole));

            // Each third round also draws its colour through a blending layer, so layers are built
            // on one thread while the other paints. The colour is the same, so the layer does not
            // change the expected pixel.
            if (i % 3 == 0)
            {
                auto* layer = new DA::BlendingLayer (ImageBlendModes::Normal, 1.0f);
                h.beginLayer (layer);
                h.addDrawAction (new FillAction (juce::Colour ((juce::uint8) i, 0, 0), whole));
                h.endLayer();
            }

            h.flush();
        }

        done = true;
    });

    // These images are not compared, since any published round may be showing. Only the replay
    // after the join has a known result.
    while (! done)
        replay (h, panel);

    recorder.join();
    EXPECT_EQ (replay (h, panel).getPixelAt (5, 5).getARGB(), juce::Colour ((juce::uint8) rounds, 0, 0).getARGB());
}

TEST (StackBlurTest, SpreadsEachChannelWithTriangularWeightsAndKeepsFlatAreas)
{
    // With radius 3 the weights are 1, 2, 3, 4, 3, 2, 1 sixteenths, which add up to 1. The dot at
    // (6, 4) spreads over x 3 to 9 and y 1 to 7, so it stays clear of the edges.
    constexpr int w = 13, h = 9, radius = 3;
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.setPixelAt (6, 4, juce::Colour (0xFFFFFFFF));
    StackBlur::apply (image, radius);

    // The same blur worked out directly: weights (r + 1 - |k|) / (r + 1)^2 per axis, edges repeated.
    const auto weight = [] (int k) { return std::abs (k) > radius ? 0.0 : (radius + 1.0 - std::abs (k)) / ((radius + 1.0) * (radius + 1.0)); };

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Rounded after each axis, as the first pass is stored in whole numbers. At the centre
            // 255 * 4 / 16 rounds to 64, and 64 * 4 / 16 gives 16.
            const auto rowPass = std::floor (255.0 * weight (x - 6) + 0.5);
            const auto expected = std::floor (rowPass * weight (y - 4) + 0.5);
            EXPECT_NEAR (image.getPixelAt (x, y).getAlpha(), expected, 1.0) << x << "," << y;
        }

    // A radius far past the image, as a script or a sheet may ask, averages the same repeated edges.
    for (const int flatRadius : { 5, 100000, std::numeric_limits<int>::max() })
    {
        juce::Image flat (juce::Image::ARGB, w, h, false);
        flat.clear (flat.getBounds(), juce::Colour (0xFF336699));
        // Averaging equal pixels has to give the same colour for each radius, even the largest
        // int, where radius + 1 no longer fits in an int.
        StackBlur::apply (flat, flatRadius);
        EXPECT_EQ (flat.getPixelAt (0, 0).getARGB(), 0xFF336699u) << flatRadius;
        EXPECT_EQ (flat.getPixelAt (12, 8).getARGB(), 0xFF336699u) << flatRadius;
    }

    auto untouched = image.createCopy();
    // A radius of 0 has to leave the pixel as it was.
    StackBlur::apply (untouched, 0);
    EXPECT_EQ (untouched.getPixelAt (6, 4).getARGB(), image.getPixelAt (6, 4).getARGB());
}
} // namespace norvo::test

#include "ui/toolkit/RLottieAnimation.h"

#include "tests/support/LottieTestData.h"
#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace norvo::test
{
namespace
{
// The controller's manager is no more than this: ready, with the library linked in.
struct ReadyManager : public RLottieManager
{
    ReadyManager() { setInitResult (juce::Result::ok()); }
    juce::File getLibraryFile() const override { return {}; }
};

} // namespace

TEST (RLottieAnimationTest, GivesItsFramesAndRateAndClampsTheFrame)
{
    ReadyManager manager;
    RLottieAnimation a (&manager, brindle::test::squareLottieAnimation());

    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getNumFrames(), 60);
    EXPECT_DOUBLE_EQ (a.getFrameRate(), 30.0);
    EXPECT_EQ (a.getBounds(), juce::Rectangle<int> (100, 80));

    for (const auto& [asked, frame] : { std::pair { -5, 0 }, { 12, 12 }, { 59, 59 }, { 60, 59 }, { 500, 59 } })
    {
        a.setFrame (asked);
        EXPECT_EQ (a.getCurrentFrame(), frame) << asked;
    }
}

// The canvas follows size times scale; the square is opaque red at frame 0 and fades out.
TEST (RLottieAnimationTest, RendersTheCurrentFrameAtSizeTimesScale)
{
    ReadyManager manager;
    RLottieAnimation a (&manager, brindle::test::squareLottieAnimation());
    a.setScaleFactor (2.0f);
    a.setSize (50, 40);

    a.setFrame (0);
    const auto first = a.renderCurrentFrame();
    ASSERT_EQ (first.getBounds(), juce::Rectangle<int> (100, 80));
    EXPECT_EQ (first.getPixelAt (50, 40).getARGB(), 0xFFFF0000u);

    a.setFrame (30);
    const auto half = a.renderCurrentFrame().getPixelAt (50, 40);
    EXPECT_NEAR (half.getAlpha(), 128, 8);

    EXPECT_EQ (first.getPixelAt (50, 40).getARGB(), 0xFFFF0000u) << "a rendered frame is the caller's own";
}

// A view repaints far more often than the frame moves: a frame already in the canvas is handed
// out again, and only a new frame or a new pixel size renders.
TEST (RLottieAnimationTest, RendersEachFrameOnceWhileThePixelSizeStays)
{
    ReadyManager manager;
    RLottieAnimation a (&manager, brindle::test::squareLottieAnimation());
    a.setSize (50, 40);

    const struct
    {
        std::function<void()> change;
        int renders;
    } steps[] = {
        { [&] { a.setFrame (0); }, 1 },
        { [] {}, 1 },
        { [&] { a.setFrame (0); }, 1 },
        { [&] { a.setSize (50, 40); }, 1 },
        { [&] { a.setScaleFactor (1.0f); }, 1 },
        { [&] { a.setFrame (30); }, 2 },
        { [&] { a.setSize (60, 40); }, 3 },
        { [&] { a.setScaleFactor (2.0f); }, 4 },
        { [&] { a.setFrame (0); }, 5 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].change();
        const auto image = a.renderCurrentFrame();
        ASSERT_TRUE (image.isValid()) << i;
        EXPECT_EQ (a.getNumRenders(), steps[i].renders) << i;
    }

    // The frame handed out again is the one rendered, at the size asked for.
    const auto again = a.renderCurrentFrame();
    EXPECT_EQ (again.getBounds(), juce::Rectangle<int> (120, 80));
    EXPECT_EQ (again.getPixelAt (60, 40).getARGB(), 0xFFFF0000u);
    EXPECT_EQ (a.getNumRenders(), 5);
}

TEST (RLottieAnimationTest, BadTextsAndMissingManagersRenderNothing)
{
    ReadyManager manager;

    // A rate of none or below gives no time between frames.
    const auto withRate = [] (const char* rate) { return brindle::test::squareLottieAnimation().replace ("\"fr\":30", juce::String ("\"fr\":") + rate); };

    for (const auto& text : { juce::String(), juce::String ("not json"), juce::String ("{\"v\":1}"), juce::String ("{\"layers\": 5"), withRate ("0"), withRate ("-30") })
    {
        RLottieAnimation a (&manager, text);
        EXPECT_FALSE (a.isLoaded()) << text;
        EXPECT_EQ (a.getNumFrames(), 0) << text;
        EXPECT_FALSE (a.renderCurrentFrame().isValid()) << text;
    }

    RLottieAnimation unmanaged (nullptr, brindle::test::squareLottieAnimation());
    EXPECT_TRUE (unmanaged.isLoaded());
    EXPECT_FALSE (unmanaged.hasRenderer());
    EXPECT_FALSE (unmanaged.renderCurrentFrame().isValid());
}

// A text may claim more frames than an int holds: the count is held at the largest.
TEST (RLottieAnimationTest, FrameCountsPastAnIntAreHeldAtItsLargest)
{
    ReadyManager manager;

    for (const auto* op : { "3e9", "5e9" })
    {
        RLottieAnimation a (&manager, "{\"v\":\"5.5.2\",\"fr\":30,\"ip\":0,\"op\":" + juce::String (op) + ",\"w\":10,\"h\":10,\"layers\":[]}");
        ASSERT_TRUE (a.isLoaded()) << op;
        EXPECT_EQ (a.getNumFrames(), std::numeric_limits<int>::max()) << op;
        a.setFrame (7);
        EXPECT_EQ (a.getCurrentFrame(), 7) << op;
    }
}

// Scripts hand over animation texts of any origin: a mutated one loads or is refused, and a
// loaded one keeps its frame within its frames and renders at the size it was given.
TEST (RLottieAnimationTest, MutatedTextsLoadOrAreRefused)
{
    ReadyManager manager;
    brindle::test::Mutator mutator (61);
    const auto original = brindle::test::squareLottieAnimation();
    int numLoaded = 0;

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        const auto bytes = mutator.mutate (original);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

        RLottieAnimation a (&manager, text);

        if (! a.isLoaded())
        {
            EXPECT_FALSE (a.renderCurrentFrame().isValid());
            continue;
        }

        ++numLoaded;
        EXPECT_GE (a.getNumFrames(), 0);

        for (const int asked : { -1, 0, 7, a.getNumFrames(), a.getNumFrames() + 1 })
        {
            a.setFrame (asked);
            EXPECT_GE (a.getCurrentFrame(), 0);
            EXPECT_LE (a.getCurrentFrame(), juce::jmax (0, a.getNumFrames() - 1));
        }

        // The size a panel gives it, not the one the text claims.
        a.setScaleFactor (1.0f);
        a.setSize (20, 16);
        const auto image = a.renderCurrentFrame();
        EXPECT_TRUE (! image.isValid() || image.getBounds() == juce::Rectangle<int> (20, 16));
    }

    EXPECT_GT (numLoaded, 0) << "no mutated text reached the loaded path";
}
} // namespace norvo::test

#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/SimpleVisualiser.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
// Draws whatever lines the test gives it, in the path the test names.
struct LineVisualiser : public simple_visualiser
{
    LineVisualiser() : simple_visualiser (nullptr, nullptr) {}

    void rebuildPath (juce::Path& p) override
    {
        for (const auto& [from, to] : mainLines)
        {
            p.startNewSubPath (from);
            p.lineTo (to);
        }

        for (const auto& [from, to] : dashedLines)
        {
            dashedPath.startNewSubPath (from);
            dashedPath.lineTo (to);
        }
    }

    std::vector<std::pair<juce::Point<float>, juce::Point<float>>> mainLines, dashedLines;
};

class SimpleVisualiserTest : public EditorTest
{
};
} // namespace

// Each path is fitted by its own bounds into the component less 4 pixels; a flat one stays.
TEST_F (SimpleVisualiserTest, FitsEachPathIntoTheInsetAreaAndLeavesAFlatOneAsItIs)
{
    struct Case
    {
        juce::Point<float> from, to;
        juce::Rectangle<float> expected;
    };

    const Case cases[] = {
        { { 0, 0 }, { 1, 1 }, { 4, 4, 92, 52 } },
        { { -3, 10 }, { 5, 30 }, { 4, 4, 92, 52 } },
        { { 0, 0.5f }, { 1, 0.5f }, { 0, 0.5f, 1, 0 } },
        { { 7, 0 }, { 7, 2 }, { 7, 0, 0, 2 } },
    };

    for (const auto& c : cases)
    {
        LineVisualiser v;
        EXPECT_EQ (v.getWidth(), 100);
        EXPECT_EQ (v.getHeight(), 60);
        v.mainLines = { { c.from, c.to } };
        v.timerCallback();
        const auto b = v.mainPath.getBounds();
        EXPECT_NEAR (b.getX(), c.expected.getX(), 1.0e-4) << c.from.toString();
        EXPECT_NEAR (b.getY(), c.expected.getY(), 1.0e-4) << c.from.toString();
        EXPECT_NEAR (b.getRight(), c.expected.getRight(), 1.0e-4) << c.from.toString();
        EXPECT_NEAR (b.getBottom(), c.expected.getBottom(), 1.0e-4) << c.from.toString();
    }

    // A component smaller than its margins gives the paths no room instead of a negative one.
    LineVisualiser tiny;
    tiny.setSize (6, 6);
    tiny.mainLines = { { { 0, 0 }, { 1, 1 } } };
    tiny.timerCallback();
    EXPECT_EQ (tiny.mainPath.getBounds(), juce::Rectangle<float> (4, 4, 0, 0));
}

// The dashed path becomes the outline of dashes; the start of the diagonal is drawn, a gap not.
TEST_F (SimpleVisualiserTest, TheDashedPathIsTurnedIntoDashes)
{
    LineVisualiser v;
    v.dashedLines = { { { 0, 0.5f }, { 1, 0.5f } }, { { 0, 0 }, { 1, 1 } } };
    v.timerCallback();
    EXPECT_TRUE (v.dashedPath.getBounds().expanded (1.0f).contains (juce::Rectangle<float> (4, 4, 92, 52)));

    // 92 pixels across and 106 along the diagonal in dashes of 2 with gaps of 2.
    int numDashes = 0;

    for (juce::Path::Iterator it (v.dashedPath); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++numDashes;

    EXPECT_GT (numDashes, 40);
    EXPECT_LT (numDashes, 60);
}

// Without a node colour the curve is grey, with one in that colour; the background is the dark
// frame only when asked for.
TEST_F (SimpleVisualiserTest, PaintsInTheNodeColourOverTheBackgroundItIsAskedFor)
{
    auto* n = load (makeChain ("root", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");

    struct Case
    {
        juce::var nodeColour;
        bool background;
        juce::Colour curve, fill;
    };

    const Case cases[] = {
        { {}, true, juce::Colour (0xffaaaaaa), juce::Colour (0xff262626) },
        { (juce::int64) 0xffff0000, true, juce::Colour (0xffff0000), juce::Colour (0xff262626) },
        { (juce::int64) 0xffff0000, false, juce::Colour (0xffff0000), juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        node->getValueTree().setProperty (Keys::NodeColour, c.nodeColour, nullptr);
        NodeComponent nc (node);
        nc.setSize (200, 200);
        LineVisualiser v;
        nc.addAndMakeVisible (v);
        v.drawBackground = c.background;
        v.lineThickness = 3.0f;
        v.mainLines = { { { 0, 0 }, { 1, 0 } }, { { 0, 1 }, { 1, 1 } } };
        v.timerCallback();

        const auto image = paint (v);
        EXPECT_EQ (image.getPixelAt (50, 4), c.curve) << c.nodeColour.toString();
        EXPECT_EQ (image.getPixelAt (50, 30), c.fill) << c.nodeColour.toString();
        EXPECT_EQ (image.getPixelAt (0, 30), c.background ? juce::Colour (0xff060609) : juce::Colours::transparentBlack);
    }
}
} // namespace patchgraph::test

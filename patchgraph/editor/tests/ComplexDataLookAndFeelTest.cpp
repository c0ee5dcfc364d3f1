/*
 * Draws with the look-and-feel into small off-screen images and checks the result pixel by pixel.
 * The fixture loads a network of two nodes, outer and inner, and builds a component for each.
 * Colour tests go through setNodeColour, which writes to the node's tree and then runs the pending
 * messages, so that the component knows the colour before anything is read or drawn. The drawing
 * tests share one pattern: a cleared ARGB image, a Graphics in a scope of its own that ends before
 * the pixels are read, one draw call, then a pixel count or the bounds from paintedArea.
 */
#include "patchgraph/editor/ComplexDataLookAndFeel.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
using Laf = data::ui::pimpl::complex_ui_laf;

class ComplexDataLookAndFeelTest : public EditorTest
{
protected:
    ComplexDataLookAndFeelTest()
    {
        network = load (makeChain ("root", { makeNode ("core.test_gain", "outer"), makeNode ("core.test_gain", "inner") }));
        outer = std::make_unique<DefaultParameterNodeComponent> (network->getNodeWithId ("outer"));
        inner = std::make_unique<DefaultParameterNodeComponent> (network->getNodeWithId ("inner"));
    }

    void setNodeColour (const juce::String& id, juce::uint32 argb)
    {
        // juce::var has no constructor for a uint32, and a cast to int would turn an opaque colour
        // negative; int64 keeps 0xFF3366AA as it is. The nullptr means no undo manager.
        network->getNodeWithId (id)->getValueTree().setProperty (Keys::NodeColour, (juce::int64) argb, nullptr);

        // The node components hear of it on the message thread.
        deliver();
    }

    // The bounds of the pixels of at least the alpha.
    static juce::Rectangle<int> paintedArea (const juce::Image& image, int minAlpha = 1)
    {
        // Stays empty when no pixel reaches minAlpha. Right and bottom are exclusive, as in any
        // juce::Rectangle: painted rows 94 to 99 give getY() 94 and getBottom() 100.
        juce::Rectangle<int> area;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() >= minAlpha)
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    }

    DspNetwork* network = nullptr;
    std::unique_ptr<DefaultParameterNodeComponent> outer, inner;
    Laf laf;
};
} // namespace

// The first node component up the chain decides; without one, or without a colour, light grey.
TEST_F (ComplexDataLookAndFeelTest, TheNodeColourComesFromTheNearestNodeComponent)
{
    juce::Component loose, insideInner, insideOuter;
    // Builds the chain outer > inner > insideInner, with insideOuter directly under outer. Only
    // the parent links matter here, so nothing has to be made visible.
    outer->addChildComponent (*inner);
    inner->addChildComponent (insideInner);
    outer->addChildComponent (insideOuter);
    setNodeColour ("outer", 0xFF3366AA);

    struct Case
    {
        const char* what;
        juce::Component* c;
        juce::uint32 expected;
    };

    // In the last case the search stops at inner although outer has a colour: a node without one
    // does not inherit it from the node around it.
    const Case cases[] = { { "no node component", &loose, Laf::fallbackNodeColour },
                           { "a node with a colour", &insideOuter, 0xFF3366AA },
                           { "the inner node has none, the outer one does", &insideInner, Laf::fallbackNodeColour } };

    for (const auto& c : cases)
        EXPECT_EQ (Laf::getNodeColour (c.c).getARGB(), c.expected) << c.what;

    // Once inner has a colour of its own, the same component reports it, so the result follows the
    // tree and not a value kept from the first lookup.
    setNodeColour ("inner", 0xFF20C040);
    EXPECT_EQ (Laf::getNodeColour (&insideInner).getARGB(), 0xFF20C040u);
}

// A toggled button shows black text on a bright node colour and white text on a dark one.
TEST_F (ComplexDataLookAndFeelTest, AToggledButtonPicksItsTextColourByTheNodeBrightness)
{
    struct Case
    {
        juce::uint32 nodeColour;
        bool darkText;
    };

    // A stored 0 counts as no colour and leads to the light grey fallback, hence dark text; read
    // literally it would be black and call for white. 0xFF202060 has a brightness of 0x60 / 0xFF,
    // about 0.38, and counts as dark.
    for (const auto& c : { Case { 0, true }, Case { 0xFF202060, false } })
    {
        setNodeColour ("outer", c.nodeColour);
        juce::TextButton b ("WWWWWW");
        b.setSize (120, 30);
        b.setToggleState (true, juce::dontSendNotification);
        outer->addChildComponent (b);

        juce::Image image (juce::Image::ARGB, 120, 30, true);
        {
            juce::Graphics g (image);
            laf.drawButtonBackground (g, b, {}, false, false);
        }

        // Counts over a 60 x 14 window in the middle of the button, away from its border. The
        // saturation limit keeps a bright but tinted pixel from passing as white text. More than
        // 20 of the 840 pixels are asked for, so that a few stray edge pixels do not decide.
        int dark = 0, white = 0;

        for (int y = 8; y < 22; ++y)
            for (int x = 30; x < 90; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                dark += p.getBrightness() < 0.15f ? 1 : 0;
                white += p.getBrightness() > 0.95f && p.getSaturation() < 0.05f ? 1 : 0;
            }

        EXPECT_EQ (dark > 20, c.darkText) << juce::String::toHexString ((juce::int64) c.nodeColour);
        EXPECT_EQ (white > 20, ! c.darkText) << juce::String::toHexString ((juce::int64) c.nodeColour);
        outer->removeChildComponent (&b);
    }
}

// Only the bars of a slider pack are drawn; a bar at its range start puts its marker on the
// bottom edge.
TEST_F (ComplexDataLookAndFeelTest, OnlyVerticalBarSlidersDrawAndTheStartSitsOnTheBottom)
{
    juce::Slider s;
    s.setRange (0.0, 1.0);
    s.setValue (0.0);
    s.setSize (20, 100);

    for (auto style : { juce::Slider::LinearHorizontal, juce::Slider::RotaryVerticalDrag, juce::Slider::LinearBarVertical })
    {
        juce::Image image (juce::Image::ARGB, 20, 100, true);
        {
            juce::Graphics g (image);
            // The three positions are passed as 0, which as a y coordinate would be the top edge.
            // A marker at the bottom therefore cannot come from taking them as pixels.
            laf.drawLinearSlider (g, 0, 0, 20, 100, 0.0f, 0.0f, 0.0f, style, s);
        }

        const auto area = paintedArea (image, 0x80);

        if (style != juce::Slider::LinearBarVertical)
        {
            EXPECT_TRUE (area.isEmpty()) << (int) style;
            continue;
        }

        // The last painted row is 99, and 100 - 6 = 94 is the first row of the marker.
        EXPECT_EQ (area.getBottom(), 100);
        EXPECT_EQ (area.getY(), 94) << "a marker of 6 pixels";
        // Row 97 lies inside the marker's rows 94 to 99. The slider has no parent, so its colour
        // is the fallback, raised to full brightness.
        EXPECT_EQ (image.getPixelAt (10, 97).getARGB(), juce::Colour (Laf::fallbackNodeColour).withBrightness (1.0f).getARGB());
    }
}

// Grid lines of a table stay one physical pixel wide and fully covered at every scale.
TEST_F (ComplexDataLookAndFeelTest, TableGridLinesAreOneSharpPhysicalPixel)
{
    norvo::TableEditor te;
    te.setSize (100, 40);

    // 1.5 is the hard case: a line of one logical pixel would cover one and a half physical ones
    // and leave a partly covered column.
    for (const float scale : { 1.0f, 2.0f, 1.5f })
    {
        const int w = juce::roundToInt (100 * scale), h = juce::roundToInt (40 * scale);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setColour (juce::Colours::white);
            // With an empty curve, just the grid can leave pixels in the image.
            juce::Path empty;
            laf.drawTablePath (g, te, empty, { 0.0f, 0.0f, 100.0f, 40.0f }, 1.0f);
        }

        // Along a row between the horizontal lines, the three inner verticals.
        const int row = juce::roundToInt (5 * scale);
        // One sharp line adds one covered column. A line two pixels wide would count twice, and
        // one lying across a pixel border would show up as two partial columns, so 3 and 0
        // together prove both width and position.
        int covered = 0, partial = 0;

        for (int x = 0; x < w; ++x)
        {
            const auto a = image.getPixelAt (x, row).getAlpha();
            covered += a == 255 ? 1 : 0;
            partial += a > 0 && a < 255 ? 1 : 0;
        }

        EXPECT_EQ (covered, 3) << scale;
        EXPECT_EQ (partial, 0) << scale;
    }
}

// Up to the read position a lookup table's curve is solid; after it dashed. Another table kind
// is dashed throughout.
TEST_F (ComplexDataLookAndFeelTest, ALookupTableCurveIsSolidUpToTheReadPosition)
{
    // Returns the share of the columns in [from, to) where the drawn curve is found. The curve is
    // the same diagonal for each table, so a different share comes from the kind of table or the
    // side of the read position.
    const auto coverage = [this] (norvo::Table* table, int from, int to) {
        norvo::TableEditor te (nullptr, table);
        te.setSize (200, 100);
        // On an editor 200 wide, 0.5 puts the read position at x = 100. The ranges used below, 10
        // to 90 and 110 to 190, stay 10 columns clear of it and of both ends.
        te.displayIndexChanged (0.5f);

        juce::Path diagonal;
        diagonal.startNewSubPath (0.0f, 100.0f);
        diagonal.lineTo (200.0f, 0.0f);

        juce::Image image (juce::Image::ARGB, 200, 100, true);
        {
            juce::Graphics g (image);
            laf.drawTablePath (g, te, diagonal, { 0.0f, 0.0f, 200.0f, 100.0f }, 1.0f);
        }

        int columns = 0;

        for (int x = from; x < to; ++x)
        {
            // The diagonal falls by half a pixel per column: x = 10 gives y = 95. Looking two rows
            // up and down absorbs the integer division and the smoothing of the stroke.
            const int y = 100 - x / 2;
            bool hit = false;

            for (int dy = -2; dy <= 2; ++dy)
                hit = hit || image.getPixelAt (x, juce::jlimit (0, 99, y + dy)).getAlpha() > 0x80;

            columns += hit ? 1 : 0;
        }

        return (float) columns / (float) (to - from);
    };

    // A table that is not a SampleLookupTable, with the least a norvo::Table needs here. Its
    // values stay zero, as the curve to draw is handed in separately.
    struct PlainTable : public norvo::Table
    {
        float values[8] {};
        int getTableSize() const override { return 8; }
        const float* getReadPointer() const override { return values; }
        float* getWritePointer() override { return values; }
    };

    norvo::SampleLookupTable::Ptr lookup (new norvo::SampleLookupTable());
    norvo::Table::Ptr plain (new PlainTable());

    // Each range has 80 columns. Above 0.95 means at least 77 hits, which leaves room for
    // smoothing but not for dashes; below 0.8 means at most 63, so 17 or more columns must be
    // gaps.
    EXPECT_GT (coverage (lookup.get(), 10, 90), 0.95f);
    EXPECT_LT (coverage (lookup.get(), 110, 190), 0.8f);
    EXPECT_LT (coverage (plain.get(), 10, 90), 0.8f);
}

// A point square is never wider than its area (its one-pixel outline straddles the edge).
TEST_F (ComplexDataLookAndFeelTest, APointSquareFitsItsArea)
{
    norvo::TableEditor te;
    te.setSize (100, 100);

    struct Case
    {
        float side;
        bool edge;
        int expected;
    };

    // The square takes the side of its area up to a limit of 10, or 15 for an edge point: 6 stays
    // 6, while 20 becomes 10 or 15.
    for (const auto& c : { Case { 6.0f, false, 6 }, Case { 20.0f, false, 10 }, Case { 20.0f, true, 15 } })
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            laf.drawTablePoint (g, te, juce::Rectangle<float> (c.side, c.side).withCentre ({ 20.0f, 20.0f }), c.edge, true, false);
        }

        // The outline adds half a pixel on each side. A square of 6 around x = 20 runs from 17 to
        // 23, its outline from 16.5 to 23.5, which touches columns 16 to 23: 8 wide, hence the
        // allowance of 2.
        const auto width = paintedArea (image, 0x40).getWidth();
        EXPECT_GE (width, c.expected) << c.side << " " << c.edge;
        EXPECT_LE (width, c.expected + 2) << c.side << " " << c.edge;
    }
}

// The hint of an empty display is centred; any other text, "drop" in lower case too, sits at the
// top right.
TEST_F (ComplexDataLookAndFeelTest, OnlyADropHintIsCentred)
{
    norvo::NorvoAudioThumbnail th;
    th.setSize (300, 100);
    const juce::Rectangle<float> area (0.0f, 0.0f, 100.0f, 20.0f);

    struct Case
    {
        const char* text;
        juce::Point<int> centre;
    };

    // The hint is centred on the passed area, whose middle is x = 50, not on the display, whose
    // middle would be 150. "drop here" shows that the match is case-sensitive.
    for (const auto& c : { Case { "Drop audio file or Right click to open browser", { 50, 12 } }, Case { "drop here", { 240, 12 } },
                           Case { "Length: 2s", { 240, 12 } } })
    {
        juce::Image image (juce::Image::ARGB, 300, 100, true);
        {
            juce::Graphics g (image);
            laf.drawThumbnailText (g, th, c.text, area);
        }

        // If nothing were drawn, the box would be empty with its centre at 0, 0, and both checks
        // would fail.
        const auto box = paintedArea (image);
        EXPECT_NEAR (box.getCentreX(), c.centre.x, 2) << c.text;
        EXPECT_NEAR (box.getCentreY(), c.centre.y, 2) << c.text;
    }
}

// Older goniometer shapes fade: each generation's alpha, down to 0x08 for the fifth.
TEST_F (ComplexDataLookAndFeelTest, GoniometerGenerationsFadeOut)
{
    // Drawing needs an object that is both a ring buffer display and a component. refresh() can
    // stay empty because the test calls the draw method itself.
    struct Display : public norvo::RingBufferComponentBase, public juce::Component
    {
        void refresh() override {}
    } display;

    juce::RectangleList<float> dots;
    // The dot covers pixels 2 to 5 both ways, so the pixel read at 4, 4 is fully covered and shows
    // the plain alpha of the generation, without edge smoothing.
    dots.add ({ 2.0f, 2.0f, 4.0f, 4.0f });
    // Indexed by generation, 0 being the newest. The alpha halves down to 0x20, but the last two
    // steps do not: half of 0x20 would be 0x10, not 0x13.
    const int expected[] = { 0xFF, 0x80, 0x40, 0x20, 0x13, 0x08 };

    for (int i = 0; i < 6; ++i)
    {
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        {
            juce::Graphics g (image);
            laf.drawGonioMeterDots (g, display, dots, i);
        }

        EXPECT_EQ (image.getPixelAt (4, 4).getAlpha(), expected[i]) << i;
    }
}
} // namespace patchgraph::test

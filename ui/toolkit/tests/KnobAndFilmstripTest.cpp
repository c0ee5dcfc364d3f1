/*
 * Draws knobs, filmstrip controls and sliders into small in-memory images and checks pixels,
 * opaque bounds and child components. The knob tests share one helper that makes a fresh look for
 * each image, then read levels at fixed points. The filmstrip tests paint the frame index into a
 * strip's colours, so one pixel tells which frame was drawn. The last test gives sliders three
 * looks in turn and checks that their text box and children survive painting.
 */
#include "ui/toolkit/lookandfeel/FilmstripLookAndFeel.h"
#include "tests/support/ImageCompare.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// Points of a knob drawn into (0, 0, 100, 100). The pointer is a notch cut into the ring where
// its corner lies: at the lower right for the value 1, turned 270 degrees back to the lower left
// for 0. On the arc: its top and its upper corners.
const juce::Point<int> lowerRightOfRing { 71, 70 }, lowerLeftOfRing { 29, 70 }, topOfRing { 50, 18 };
// Seen from the centre (50, 50), the near points lie about 5 degrees either side of the top and
// the upper corners 45 degrees, so together they show on which side the arc is lit and how far it
// reaches.
const juce::Point<int> arcMark { 50, 6 }, arcNearTopLeft { 46, 6 }, arcNearTopRight { 54, 6 }, arcUpperRight { 81, 19 },
    arcUpperLeft { 19, 19 };

juce::Image knob (bool bipolar, double v, bool enabled = true, float width = 100.0f)
{
    GlobalNorvoLookAndFeel laf;
    return render (100, 100, [&] (juce::Graphics& g) {
        // For zero width the black background is left out, because the fill would make the whole
        // image opaque and hide whether the knob itself drew anything.
        if (width > 0.0f)
            g.fillAll (juce::Colours::black);

        laf.drawVectorKnob (g, bipolar, false, false, enabled, { 0.0f, 0.0f, width, 100.0f }, v, (float) v);
    });
}

int red (const juce::Image& image, juce::Point<int> p)
{
    return image.getPixelAt (p.x, p.y).getRed();
}

bool isRingGrey (const juce::Image& image, juce::Point<int> p)
{
    return red (image, p) == 0xAA;
}
} // namespace

TEST (VectorKnobTest, ThePointerTurnsFromLowerLeftToLowerRight)
{
    struct Case
    {
        double v;
        bool notchLowerRight, notchLowerLeft;
    };

    for (const auto& c : { Case { 1.0, true, false }, Case { 0.0, false, true } })
    {
        const auto image = knob (false, c.v);
        EXPECT_EQ (! isRingGrey (image, lowerRightOfRing), c.notchLowerRight) << c.v;
        EXPECT_EQ (! isRingGrey (image, lowerLeftOfRing), c.notchLowerLeft) << c.v;
        EXPECT_TRUE (isRingGrey (image, topOfRing)) << c.v;
    }
}

TEST (VectorKnobTest, TheArcRunsFromTheStartOrTheCentreToTheValue)
{
    struct Case
    {
        bool bipolar;
        double v;
        bool upperLeft, nearTopLeft, nearTopRight, upperRight;
    };

    // With a sweep of 270 degrees, 0.6 ends at -135 + 162 = 27 degrees right of the top, past the
    // near point at 5 but short of the corner at 45, so three points are lit. A bipolar arc starts
    // at the top instead: 0 lights the left points, 1 the right ones, and 0.5 has no length.
    const Case cases[] = {
        { false, 0.0, false, false, false, false },
        { false, 1.0, true, true, true, true },
        { false, 0.6, true, true, true, false },
        { true, 0.5, false, false, false, false },
        { true, 0.0, true, true, false, false },
        { true, 1.0, false, false, true, true },
    };

    // The dark track alone reads about 0x11; a lit arc far above it.
    const auto lit = [] (const juce::Image& image, juce::Point<int> p) { return red (image, p) > 0x30; };

    for (const auto& c : cases)
    {
        const auto image = knob (c.bipolar, c.v);
        EXPECT_EQ (lit (image, arcUpperLeft), c.upperLeft) << c.bipolar << " " << c.v;
        EXPECT_EQ (lit (image, arcNearTopLeft), c.nearTopLeft) << c.bipolar << " " << c.v;
        EXPECT_EQ (lit (image, arcNearTopRight), c.nearTopRight) << c.bipolar << " " << c.v;
        EXPECT_EQ (lit (image, arcUpperRight), c.upperRight) << c.bipolar << " " << c.v;
    }

    EXPECT_TRUE (lit (knob (true, 0.5), arcMark)) << "the centre of a bipolar knob shows a short mark at the top";
}

// At 0.5 the pointer of an enabled knob is halfway through its turn, at the top. Here the top and
// the lower right read the same 0x88, so neither has a notch, and the grey differs from the 0xAA
// of an enabled ring.
TEST (VectorKnobTest, ADisabledKnobShowsACircleInsteadOfThePointer)
{
    const auto image = knob (false, 0.5, false);
    EXPECT_EQ (red (image, topOfRing), 0x88);
    EXPECT_EQ (red (image, lowerRightOfRing), 0x88);
}

TEST (VectorKnobTest, AZeroWidthKnobDrawsNothing)
{
    EXPECT_TRUE (opaqueBounds (knob (false, 0.7, true, 0.0f), 0).isEmpty());
}

TEST (VectorKnobTest, KnobsOfOtherSizesLeaveTheSharedPathsAsTheyWere)
{
    // One look draws both knobs and is asked for its paths before and after. Scaling a path in
    // place, rather than a copy of it, would change its text form.
    GlobalNorvoLookAndFeel laf;
    const auto ring = laf.getRingPath().toString();
    const auto arc = laf.getArcPath().toString();

    render (200, 200, [&] (juce::Graphics& g) {
        laf.drawVectorKnob (g, false, true, true, true, { 10.0f, 10.0f, 180.0f, 150.0f }, 0.3, 0.3f);
        laf.drawVectorKnob (g, true, false, false, true, { 0.0f, 0.0f, 20.0f, 20.0f }, 0.9, 0.9f);
    });

    EXPECT_EQ (laf.getRingPath().toString(), ring);
    EXPECT_EQ (laf.getArcPath().toString(), arc);
    EXPECT_TRUE (brindle::test::samePixels (knob (false, 1.0), knob (false, 1.0)));
}

//==============================================================================
namespace
{
// A strip whose frame k is filled with red k and green 255 - k.
juce::Image makeStrip (int frameWidth, int frameHeight, int numFrames, bool vertical)
{
    juce::Image strip (juce::Image::ARGB, vertical ? frameWidth : frameWidth * numFrames,
                       vertical ? frameHeight * numFrames : frameHeight, true);
    juce::Graphics g (strip);

    for (int k = 0; k < numFrames; ++k)
    {
        // The index goes into 8 bits, so frames can be told apart up to 255. Frame 42, for
        // example, is red 42, green 213, blue 7.
        g.setColour (juce::Colour ((juce::uint8) k, (juce::uint8) (255 - k), (juce::uint8) 7));
        g.fillRect (vertical ? juce::Rectangle<int> (0, k * frameHeight, frameWidth, frameHeight)
                             : juce::Rectangle<int> (k * frameWidth, 0, frameWidth, frameHeight));
    }

    return strip;
}

// Gives -1 for a pixel that breaks the strip's colour rule. An untouched transparent pixel has red
// 0 and green 0 instead of 255, so it is not taken for frame 0.
int drawnFrame (const juce::Image& image)
{
    const auto p = image.getPixelAt (0, 0);
    return p.getGreen() == 255 - p.getRed() && p.getBlue() == 7 ? p.getRed() : -1;
}
} // namespace

TEST (FilmstripTest, ButtonsShowTheFrameOfTheirStateAndMouse)
{
    struct Case
    {
        int numFrames;
        bool on, over, down;
        int frame;
    };

    // Two frames follow the toggle state alone. With six, the mouse picks a pair (0 at rest, 2
    // while down, 4 while merely over) and the toggle state adds 1. Down wins when both mouse
    // flags are set, so on, over and down gives 2 + 1 = 3. Four frames fit neither layout, and -1
    // stands for no strip frame.
    const Case cases[] = {
        { 2, false, false, false, 0 },
        { 2, true, false, false, 1 },
        { 2, true, true, true, 1 },
        { 2, false, true, false, 0 },
        { 6, false, false, false, 0 },
        { 6, true, false, false, 1 },
        { 6, false, true, true, 2 },
        { 6, true, true, true, 3 },
        { 6, false, true, false, 4 },
        { 6, true, true, false, 5 },
        { 4, true, false, false, -1 },
        { 4, false, true, true, -1 },
    };

    for (const auto& c : cases)
    {
        FilmstripLookAndFeel laf;
        laf.setFilmstripImage (makeStrip (30, 20, c.numFrames, true), c.numFrames, true);
        juce::ToggleButton b ("b");
        b.setSize (40, 24);
        b.setToggleState (c.on, juce::dontSendNotification);

        const auto image = render (40, 24, [&] (juce::Graphics& g) { laf.drawToggleButton (g, b, c.over, c.down); });
        EXPECT_EQ (drawnFrame (image), c.frame) << c.numFrames << c.on << c.over << c.down;

        if (c.frame < 0)
        {
            GlobalNorvoLookAndFeel global;
            const auto vector = render (40, 24, [&] (juce::Graphics& g) { global.drawToggleButton (g, b, c.over, c.down); });
            EXPECT_TRUE (brindle::test::samePixels (image, vector)) << "a frame count it cannot map draws the vector button";
        }
    }
}

TEST (FilmstripTest, SlidersShowTheTruncatedFrameAndNeverLeaveTheStrip)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (makeStrip (10, 10, 128, false), 128, false);

    struct Case
    {
        double start, end, value;
        int frame;
    };

    // The expected frame is the position along the range times the last index, 127, truncated:
    // 0.999 gives 126.87 and so 126, 0.5 gives 63.5 and so 63. The range from 5 to 5 has no length
    // to divide by and must give frame 0.
    const Case cases[] = {
        { 0.0, 1.0, 1.0, 127 },
        { 0.0, 1.0, 0.999, 126 },
        { 0.0, 1.0, 0.0, 0 },
        { 0.0, 1.0, 0.5, 63 },
        { 5.0, 5.0, 5.0, 0 },
    };

    for (const auto& c : cases)
    {
        juce::Slider s;
        s.setRange (c.start, c.end, 0.0);
        s.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (laf.getFrameIndex (s), c.frame) << c.start << " " << c.end << " " << c.value;

        // The slider position passed in is 0 in each call, so a match shows that the frame comes
        // from the slider's own value and not from this argument.
        const auto image = render (10, 10, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 10, 10, 0.0f, 0.0f, 1.0f, s); });
        EXPECT_EQ (drawnFrame (image), c.frame);
    }

    // The slider corrects a value past its end only later, on the message loop.
    juce::Slider past;
    past.setRange (0.0, 1.0, 0.0);
    // Writing through the value object gets past the limit that setValue applies, and the
    // assertion makes sure it did. Without a clamp, 7 * 127 would ask for frame 889 of 128.
    past.getValueObject() = 7.0;
    ASSERT_EQ (past.getValue(), 7.0);
    EXPECT_EQ (laf.getFrameIndex (past), 127);
}

TEST (FilmstripTest, FramesAreCutFromTheStripAndDrawnAtTheirScale)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (makeStrip (64, 64, 100, true), 100, true);
    EXPECT_EQ (laf.widthOfEachStrip, 64);
    EXPECT_EQ (laf.heightOfEachStrip, 64);

    laf.scaleFactor = 0.5f;
    juce::Slider s;
    s.setRange (0.0, 99.0, 1.0);
    s.setValue (42.0, juce::dontSendNotification);

    const auto image = render (100, 100, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 100, 100, 0.0f, 0.0f, 1.0f, s); });
    EXPECT_EQ (drawnFrame (image), 42);
    // Half of 64 is 32, and the frame sits at the top left of the 100 by 100 area, neither centred
    // nor stretched.
    EXPECT_EQ (opaqueBounds (image, 0), juce::Rectangle<int> (0, 0, 32, 32));

    s.setEnabled (false);
    const auto dimmed = render (100, 100, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 100, 100, 0.0f, 0.0f, 1.0f, s); });
    EXPECT_NEAR (dimmed.getPixelAt (5, 5).getAlpha(), 0x80, 1);

    // A count of zero cannot divide the strip, so the size from the earlier call remains, while an
    // empty image with a usable count resets it to 0.
    laf.setFilmstripImage (makeStrip (64, 64, 100, true), 0, true);
    EXPECT_EQ (laf.heightOfEachStrip, 64) << "no strips keeps the frame size";
    laf.setFilmstripImage ({}, 4, true);
    EXPECT_EQ (laf.heightOfEachStrip, 0);
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
using Box = juce::Slider::TextEntryBoxPosition;

struct TextBoxStyle
{
    Box position;
    bool editable;
    int width, height;

    static TextBoxStyle of (const juce::Slider& s)
    {
        return { s.getTextBoxPosition(), s.isTextBoxEditable(), s.getTextBoxWidth(), s.getTextBoxHeight() };
    }

    bool operator== (const TextBoxStyle&) const = default;
};

std::ostream& operator<< (std::ostream& o, const TextBoxStyle& s)
{
    return o << (int) s.position << (s.editable ? " editable " : " read-only ") << s.width << "x" << s.height;
}

std::vector<juce::Component*> childrenOf (juce::Component& c)
{
    return { c.getChildren().begin(), c.getChildren().end() };
}

// A SafePointer turns null when its component is deleted. Comparing addresses alone could mislead,
// as a new child may be allocated where a deleted one was.
std::vector<juce::Component::SafePointer<juce::Component>> hold (const std::vector<juce::Component*>& children)
{
    return { children.begin(), children.end() };
}

// The second pass starts from the state the first one left, so a change that painting itself
// causes shows up too. The component needs a size, because the image is made from it.
void paintTwice (juce::Component& c)
{
    for (int i = 0; i < 2; ++i)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }
}
} // namespace

// A knob takes the text box its look draws it with as soon as it takes the look (or another box
// is asked of it), and painting leaves its children in place: whoever holds its value label (its
// open editor, a screen reader) still holds the same label after the knob has drawn.
TEST (KnobTextBoxTest, AKnobHasItsLooksBoxBeforeItDrawsAndKeepsItsLabelWhileItDraws)
{
    const TextBoxStyle knobBox { juce::Slider::TextBoxRight, true, 80, 28 };
    const TextBoxStyle starts[] = {
        { juce::Slider::TextBoxBelow, true, 60, 18 },
        { juce::Slider::NoTextBox, false, 0, 0 },
        { juce::Slider::TextBoxRight, false, 80, 28 },
        { juce::Slider::TextBoxAbove, false, 40, 20 },
        knobBox,
    };

    GlobalNorvoLookAndFeel global;
    FilmstripLookAndFeel withoutStrip;
    FilmstripLookAndFeel withStrip;
    withStrip.setFilmstripImage (makeStrip (48, 48, 8, true), 8, true);

    struct Look
    {
        const char* name;
        juce::LookAndFeel* look;
        bool givesKnobBox;
    };

    const Look looks[] = {
        { "global", &global, true },
        { "filmstrip without a strip", &withoutStrip, true },
        { "filmstrip", &withStrip, false },
    };

    for (const auto& look : looks)
        for (const auto& start : starts)
        {
            SCOPED_TRACE (juce::String (look.name) + ", starting with " + juce::String ((int) start.position));

            juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            knob.setBounds (0, 0, 128, 48);
            // setTextBoxStyle takes a read-only flag, the opposite of editable, hence the
            // negation. The style is set before the look, so the check below sees what taking the
            // look does to an existing box.
            knob.setTextBoxStyle (start.position, ! start.editable, start.width, start.height);
            knob.setLookAndFeel (look.look);
            EXPECT_EQ (TextBoxStyle::of (knob), look.givesKnobBox ? knobBox : start);

            // A slider without a text box under a look that leaves it so may have no children, and
            // then there is nothing to hold here. The second half of the loop covers that case
            // with a label in place.
            const auto before = childrenOf (knob);
            const auto held = hold (before);
            paintTwice (knob);

            for (const auto& child : held)
                EXPECT_NE (child.getComponent(), nullptr) << "a child the knob had before it drew";

            EXPECT_EQ (childrenOf (knob), before);

            // Another box asked of the knob while it has the look.
            knob.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 50, 16);
            // The call above asks for a read-only box, so the look with a strip keeps editable as
            // false, while the other two return to the knob box.
            const auto asked = look.givesKnobBox ? knobBox : TextBoxStyle { juce::Slider::TextBoxLeft, false, 50, 16 };
            EXPECT_EQ (TextBoxStyle::of (knob), asked);

            const auto withBox = childrenOf (knob);
            ASSERT_FALSE (withBox.empty());
            const auto label = hold (withBox);
            paintTwice (knob);
            EXPECT_NE (label.front().getComponent(), nullptr);
            EXPECT_EQ (childrenOf (knob), withBox);

            knob.setLookAndFeel (nullptr);
        }
}
} // namespace norvo::test

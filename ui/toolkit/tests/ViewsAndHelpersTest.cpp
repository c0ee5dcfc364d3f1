#include "ui/toolkit/lookandfeel/ScrollbarFader.h"
#include "ui/toolkit/tests/ToolkitTestSupport.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "tests/support/GlDrivers.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowManagerAtoms.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <atomic>

namespace norvo::test
{
TEST (ScrollbarFaderTest, AScrollShowsTheBarsAndTheyFadeToAFaintTrace)
{
    ScrollbarFader fader;
    juce::ScrollBar first (true), second (true);

    for (auto* b : { &first, &second })
    {
        b->setRangeLimits (0.0, 100.0);
        b->setCurrentRange (0.0, 10.0);
        fader.addScrollBar (b);
        EXPECT_EQ (&b->getLookAndFeel(), &fader.laf);
    }

    first.setAlpha (0.2f);
    second.setAlpha (0.2f);
    fader.scrollBarMoved (&first, 5.0);
    EXPECT_EQ (first.getAlpha(), 1.0f);
    EXPECT_EQ (second.getAlpha(), 1.0f);
    EXPECT_EQ (fader.getTimerInterval(), ScrollbarFader::waitMs);

    int steps = 0;

    while (fader.isTimerRunning() && steps < 100)
    {
        fader.timerCallback();
        ++steps;
    }

    EXPECT_EQ (steps, 18);
    EXPECT_FLOAT_EQ (first.getAlpha(), 26.0f / 255.0f);
    EXPECT_FLOAT_EQ (second.getAlpha(), 26.0f / 255.0f);

    // A bar with nothing to scroll does not wake the others.
    juce::ScrollBar full (true);
    full.setRangeLimits (0.0, 100.0);
    full.setCurrentRange (0.0, 100.0);
    fader.scrollBarMoved (&full, 0.0);
    EXPECT_FALSE (fader.isTimerRunning());
    EXPECT_FLOAT_EQ (first.getAlpha(), 26.0f / 255.0f);
}

TEST (ScrollbarFaderTest, TheThumbIsInsetByItsThickness)
{
    ScrollbarFader::Laf laf;
    juce::ScrollBar bar (true);

    struct Case
    {
        int width;
        juce::Rectangle<int> thumb;
    };

    for (const auto& c : { Case { 20, { 4, 24, 12, 32 } }, Case { 8, { 2, 22, 4, 36 } } })
    {
        const auto image = render (c.width, 100, [&] (juce::Graphics& g) {
            laf.drawScrollbar (g, bar, 0, 0, c.width, 100, true, 20, 40, false, false);
        });
        EXPECT_EQ (opaqueBounds (image, 0), c.thumb) << c.width;
        EXPECT_NEAR (image.getPixelAt (c.thumb.getCentreX(), c.thumb.getCentreY()).getAlpha(), 0x4D, 1) << "white at 0.3";
    }
}

TEST (DrawingHelpersTest, CablePinsTakeThePinColourOnlyAtFullAlpha)
{
    const juce::Colour cable (0xFF2040FF), pin (0xFFFF2020);

    for (const auto& [alpha, expected] : { std::pair { 1.0f, pin }, std::pair { 0.6f, cable } })
    {
        const auto image = render (100, 100, [&] (juce::Graphics& g) {
            paintCable (g, cable, pin, false, true, { 10.0f, 10.0f, 20.0f, 20.0f }, { 60.0f, 70.0f, 20.0f, 20.0f }, alpha, {});
        });

        // The pin icon's ring lies just inside the pin's outline.
        const auto p = image.getPixelAt (20, 12);
        EXPECT_EQ (p.getRed() > p.getBlue(), expected == pin) << alpha;
    }

    juce::Image scratch (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (scratch);
    const auto mid = paintCable (g, cable, pin, true, false, { 0.0f, 0.0f, 10.0f, 10.0f }, { 100.0f, 100.0f, 10.0f, 10.0f }, 1.0f, {});
    EXPECT_NEAR (mid.x, 55.0f, 0.5f);
    EXPECT_NEAR (mid.y, 55.0f, 0.5f);
    EXPECT_EQ (paintCable (g, cable, pin, false, true, {}, {}, 1.0f, {}), juce::Point<float>());
}

// Everything a cable paints, plugs and strokes, lies inside the bounds it reports, whichever pin
// lies higher, hanging or straight, swaying or not.
TEST (DrawingHelpersTest, ACableStaysInsideItsBounds)
{
    struct Case
    {
        bool curved;
        juce::Rectangle<float> pin1, pin2;
        juce::Point<float> sway;
    };

    const Case cases[] = { { true, { 40.0f, 20.0f, 6.0f, 6.0f }, { 200.0f, 150.0f, 6.0f, 6.0f }, {} },
                           { true, { 300.0f, 250.0f, 6.0f, 6.0f }, { 20.0f, 30.0f, 6.0f, 6.0f }, {} },
                           { true, { 20.0f, 100.0f, 6.0f, 6.0f }, { 300.0f, 100.0f, 6.0f, 6.0f }, {} },
                           { true, { 40.0f, 20.0f, 6.0f, 6.0f }, { 200.0f, 150.0f, 6.0f, 6.0f }, { 20.0f, -20.0f } },
                           { false, { 300.0f, 20.0f, 6.0f, 6.0f }, { 20.0f, 300.0f, 6.0f, 6.0f }, {} } };

    for (const auto& c : cases)
    {
        const auto image = render (400, 400, [&] (juce::Graphics& g) {
            paintCable (g, juce::Colours::white, juce::Colours::red, false, c.curved, c.pin1, c.pin2, 1.0f, c.sway);
        });
        const auto painted = opaqueBounds (image, 0);
        const auto bounds = getCableBounds (c.curved, c.pin1, c.pin2, c.sway).getSmallestIntegerContainer();
        ASSERT_FALSE (painted.isEmpty());
        EXPECT_TRUE (bounds.contains (painted)) << bounds.toString() << " against " << painted.toString();
    }
}

TEST (DrawingHelpersTest, NoiseMovesTheColourChannelsOfAPixelTogether)
{
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colour (0x80808080));

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        addImageNoise (pixels, 0.0f);
    }

    EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), image.getPixelAt (12, 9).getARGB());

    const auto before = image.createCopy();

    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        addImageNoise (pixels, 1.0f);
    }

    bool anyChange = false;

    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (image, juce::Image::BitmapData::readOnly);
            const auto* p0 = a.getPixelPointer (x, y);
            const auto* p1 = b.getPixelPointer (x, y);
            const int shift = (int) p1[0] - (int) p0[0];
            EXPECT_EQ ((int) p1[1] - (int) p0[1], shift);
            EXPECT_EQ ((int) p1[2] - (int) p0[2], shift);
            EXPECT_EQ (p1[3], p0[3]) << "alpha stays";
            EXPECT_LE (std::abs (shift), 128);
            anyChange = anyChange || shift != 0;
        }
    }

    EXPECT_TRUE (anyChange);
}

// A spectrogram of 2 bins over 3 time steps, drawn into 30 by 20: each time step is a 10-pixel
// column from the left, the first bin the lower half.
TEST (DrawingHelpersTest, ASpectrogramRunsInTimeToTheRightWithItsLowestBinAtTheBottom)
{
    juce::Image spectrum (juce::Image::RGB, 2, 3, true);
    const juce::uint32 colours[3][2] = { { 0xff100000, 0xff200000 }, { 0xff001000, 0xff002000 }, { 0xff000010, 0xff000020 } };

    for (int row = 0; row < 3; ++row)
        for (int bin = 0; bin < 2; ++bin)
            spectrum.setPixelAt (bin, row, juce::Colour (colours[row][bin]));

    juce::Image out (juce::Image::RGB, 40, 30, true);

    {
        juce::Graphics g (out);
        drawRotatedSpectrumImage (g, spectrum, { 5, 5, 30, 20 }, 0);
    }

    for (int row = 0; row < 3; ++row)
    {
        const int x = 5 + 10 * row + 5;
        EXPECT_EQ (out.getPixelAt (x, 5 + 15).getARGB(), colours[row][0]) << "time step " << row << ", low bin";
        EXPECT_EQ (out.getPixelAt (x, 5 + 5).getARGB(), colours[row][1]) << "time step " << row << ", high bin";
    }

    EXPECT_EQ (out.getPixelAt (2, 2).getARGB(), 0xff000000u) << "nothing outside the area";
    EXPECT_EQ (out.getPixelAt (37, 27).getARGB(), 0xff000000u);
}

TEST (DrawingHelpersTest, TheLightTextEditorStyleIsDarkTextOnTranslucentWhite)
{
    juce::TextEditor editor;
    applyLightTextEditorStyle (editor);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), juce::Colours::black);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0x73FFFFFFu);
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xFF90FFB1u);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 14.0f);
    EXPECT_EQ (editor.getFont().getTypefaceName(), "Lato");
}

namespace
{
struct ContextProbe : public juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override
    {
        brindle::test::keepGlDriversLoaded();

        const auto* version = juce::gl::glGetString (juce::gl::GL_VERSION);
        hasVersion = version != nullptr && version[0] != 0;
        created = true;
    }

    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    std::atomic<bool> created { false }, hasVersion { false };
};
} // namespace

TEST (OpenGLTest, AContextAttachesToAWindowOnTheTestDisplay)
{
    ASSERT_TRUE (brindle::test::windowManagerAtomsMade) << "no display";
    juce::Component window;
    window.setBounds (0, 0, 64, 64);
    window.addToDesktop (0);
    window.setVisible (true);

    ContextProbe probe;
    juce::OpenGLContext context;
    context.setRenderer (&probe);
    context.attachTo (window);

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return probe.created.load(); }, 10000));
    EXPECT_TRUE (probe.hasVersion.load());
    context.detach();
}
} // namespace norvo::test

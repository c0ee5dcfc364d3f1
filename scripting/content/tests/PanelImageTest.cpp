/*
 * Checks how a script panel keeps images loaded under a name and how it cuts its fixed image out
 * of a film strip. Each test writes PNG files, puts their references into an interface script that
 * builds panel A, then drives the panel by script or directly and reads the result back from the
 * C++ object. The strips carry their row or column number in the colour, so the top left pixel of
 * a cut tells where it began. The last test follows the cut on into the recorded draw action and
 * renders it.
 */
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/graphics/ScriptedDrawActions.h"
#include "scripting/content/tests/ContentTestSupport.h"

namespace norvo::test
{
namespace
{
using Panel = ScriptingApi::Content::ScriptPanel;

// Red and green give the row (or the column), so a strip tells where it starts.
juce::Image codedImage (int width, int height, bool byColumn)
{
    juce::Image image (juce::Image::ARGB, width, height, false);

    for (int i = 0; i < (byColumn ? width : height); ++i)
    {
        // Low byte in red, high byte in green: row 900 gives red 132 and green 3, as 3 * 256 + 132
        // = 900. Full alpha keeps both values exact.
        const juce::Colour code ((juce::uint8) (i & 0xFF), (juce::uint8) (i >> 8), 0, (juce::uint8) 0xFF);
        image.clear (byColumn ? juce::Rectangle<int> (i, 0, 1, height) : juce::Rectangle<int> (0, i, width, 1), code);
    }

    return image;
}

int codeOf (const juce::Image& strip)
{
    const auto c = strip.getPixelAt (0, 0);
    return c.getRed() + 256 * c.getGreen();
}

class PanelImageTest : public PooledContentTest
{
protected:
    static Panel* panel (JavascriptMidiProcessor& p, const char* name) { return dynamic_cast<Panel*> (component (p, name)); }
};
} // namespace

TEST_F (PanelImageTest, LoadImageLoadsOnceAndAnotherReferenceReplaces)
{
    const auto red = writeImage ("red.png", filledImage (4, 4, juce::Colours::red));
    const auto blue = writeImage ("blue.png", filledImage (4, 4, juce::Colours::blue));
    auto& p = addInterface ("const a = Content.addPanel(\"A\", 0, 0);\n"
                            "a.loadImage("
                            + red + ", \"pic\");\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);
    // Holding this image keeps its pixel data alive, so a fresh load could not turn up at the same
    // address and pass for the old one below.
    const auto first = a->getLoadedImage ("pic");
    ASSERT_TRUE (first.isValid());

    // The reference comes with the quotes the script source needs; the direct call takes it
    // without them.
    a->loadImage (red.unquoted(), "pic");
    // Compares the shared pixel data rather than colours, which would match after a second load
    // too.
    EXPECT_EQ (a->getLoadedImage ("pic").getPixelData(), first.getPixelData());

    a->loadImage (blue.unquoted(), "pic");
    EXPECT_EQ (a->getLoadedImage ("pic").getPixelAt (1, 1), juce::Colours::blue);

    EXPECT_TRUE ((bool) eval (p, "a.isImageLoaded(\"pic\")"));
    eval (p, "a.loadImage(\"{PROJECT_FOLDER}missing.png\", \"gone\")");
    EXPECT_TRUE (consoleShows ("Image {PROJECT_FOLDER}missing.png not found. "));
    EXPECT_FALSE ((bool) eval (p, "a.isImageLoaded(\"gone\")"));

    eval (p, "a.unloadAllImages()");
    EXPECT_FALSE ((bool) eval (p, "a.isImageLoaded(\"pic\")"));
    EXPECT_FALSE (a->getLoadedImage ("pic").isValid());
}

// A 100 × 50 panel cuts strips of its proportions out of a 200 × 1000 film strip.
TEST_F (PanelImageTest, SetImageCutsAStripOfThePanelsProportions)
{
    const auto strip = writeImage ("strip.png", codedImage (200, 1000, false));
    auto& p = addInterface ("const a = Content.addPanel(\"A\", 0, 0);\n"
                            "a.setPaintRoutine(function(g) {});\n"
                            "a.loadImage("
                            + strip + ", \"strip\");\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);

    struct Case
    {
        juce::StringArray calls;
        juce::Rectangle<int> size;
        // -1 stands for no valid image; size is then not read.
        int firstRow;
    };

    // The cases run in order on one panel, so each inherits the state before it; the last must
    // restore the width before it tries height 0. A cut is 200 * 50 / 100 = 100 rows high, so
    // offset 950 would end at 1050 and is pulled back to 900.
    const Case cases[] = {
        { { "a.setImage(\"strip\", 0, 0)" }, { 200, 100 }, 0 },
        { { "a.setImage(\"strip\", 30, 40)" }, {}, -1 },
        { { "a.setImage(\"strip\", 0, 950)" }, { 200, 100 }, 900 },
        { { "a.setImage(\"unknown\", 0, 0)" }, {}, -1 },
        { { "a.setImage(\"strip\", 0, 300)" }, { 200, 100 }, 300 },
        { { "a.setImage(\"strip\", 0, 0)", "a.set(\"width\", 0)", "a.setImage(\"strip\", 0, 0)" }, {}, -1 },
        { { "a.set(\"width\", 100)", "a.set(\"height\", 0)", "a.setImage(\"strip\", 10, 0)" }, {}, -1 },
    };

    for (const auto& c : cases)
    {
        for (const auto& call : c.calls)
            eval (p, call);

        const auto where = c.calls.joinIntoString ("; ");
        const auto image = a->getFixedImage();
        // Holds for the cases without an image too: a refused call still drops the paint routine
        // and leaves the panel in fixed image mode.
        EXPECT_TRUE (a->isUsingFixedImage()) << where;
        EXPECT_TRUE (a->getPaintRoutine().isVoid()) << where;

        if (c.firstRow < 0)
        {
            EXPECT_FALSE (image.isValid()) << where;
            continue;
        }

        EXPECT_EQ (image.getBounds(), c.size) << where;
        EXPECT_EQ (codeOf (image), c.firstRow) << where;
    }

    EXPECT_TRUE (consoleShows ("Can't offset both dimensions. Either x or y must be 0"));
}

// A horizontal strip: the width follows the image's height and the panel's proportions.
TEST_F (PanelImageTest, HorizontalStripsClampToTheImagesEnd)
{
    const auto strip = writeImage ("wide.png", codedImage (1000, 50, true));
    auto& p = addInterface ("const a = Content.addPanel(\"A\", 0, 0);\n"
                            "a.loadImage("
                            + strip + ", \"wide\");\n"
                                      "a.setImage(\"wide\", 980, 0);\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);
    // The width is 50 * 100 / 50 = 100, so offset 980 is pulled back to 1000 - 100 = 900.
    EXPECT_EQ (a->getFixedImage().getBounds(), juce::Rectangle<int> (100, 50));
    EXPECT_EQ (codeOf (a->getFixedImage()), 900);
}

// The strip is what the views replay: the Graphics object's only action, fitted into the panel.
TEST_F (PanelImageTest, SetImagePublishesTheStripAsTheGraphicsObjectsOnlyAction)
{
    const auto strip = writeImage ("strip.png", codedImage (200, 1000, false));
    auto& p = addInterface ("const a = Content.addPanel(\"A\", 0, 0);\n"
                            "a.loadImage("
                            + strip + ", \"strip\");\n");
    auto* a = panel (p, "A");
    ASSERT_NE (a, nullptr);

    auto& handler = a->getGraphics().getRecordingHandler();
    handler.addDrawAction (new ScriptedDrawActions::fillAll (juce::Colours::red));
    eval (p, "a.setImage(\"strip\", 0, 300)");

    DrawActions::Handler::Iterator it (&handler);
    ASSERT_EQ (it.getActions().size(), 1u) << "what was recorded before is dropped";
    auto* action = dynamic_cast<ScriptedDrawActions::drawImageWithin*> (it.getActions()[0].get());
    ASSERT_NE (action, nullptr);
    EXPECT_EQ (action->area, juce::Rectangle<float> (0, 0, 100, 50));
    EXPECT_EQ (action->image.getBounds(), juce::Rectangle<int> (200, 100));
    EXPECT_EQ (codeOf (action->image), 300);

    // 200 × 100 into 100 × 50: pixel (0, 10) shows rows 320 and 321 of the strip image.
    juce::Component view;
    view.setBounds (0, 0, 100, 50);
    juce::Image shown (juce::Image::ARGB, 100, 50, true, juce::SoftwareImageType());

    {
        // The scope ends the Graphics object before the pixels are read.
        juce::Graphics g (shown);
        it.render (g, view);
    }

    const auto c = shown.getPixelAt (50, 10);
    // Row 10 of the view starts at 300 + 10 * 2 = 320. Scaling may blend it with row 321, hence
    // the tolerance; both rows have green 1, so the blend still decodes properly.
    EXPECT_NEAR (c.getRed() + 256 * c.getGreen(), 320, 1);
}
} // namespace norvo::test

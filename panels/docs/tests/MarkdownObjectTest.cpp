/*
 * Drives the markdown object through the scripts that create it, then checks the pixels it draws,
 * the heights it reports and the renderer behind it. A script sets text, style, area and image
 * providers; the tests evaluate expressions in the same script and reach the C++ renderer through
 * the object's draw action. Both fixtures install the markdown hooks first, because the object can
 * only be created while a factory is registered. That factory is process-wide, so a test that
 * removes it has to put it back.
 */
#include "scripting/content/tests/GraphicsTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/docs/MarkdownHooks.h"
#include "scripting/content/MarkdownObject.h"

namespace norvo::test
{
namespace
{
using ScriptingObjects::MarkdownObject;

// Goes from the script value to the object, its draw action and the document inside. The last cast
// is unchecked and relies on the installed hooks supplying a MarkdownDrawDocument. The reference
// is good only as long as that document lives.
MarkdownRenderer& rendererOf (const juce::var& object)
{
    auto* md = dynamic_cast<MarkdownObject*> (object.getObject());
    EXPECT_NE (md, nullptr);
    return static_cast<MarkdownDrawDocument*> (md->getMarkdownAction()->getDocument())->getRenderer();
}

// The right and bottom edges are exclusive, so neighbouring areas share no pixel. The test is
// passed in, which lets one loop serve for colours as well as for "anything drawn".
int countPixels (const juce::Image& img, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += matches (img.getPixelAt (x, y)) ? 1 : 0;

    return n;
}

class MarkdownObjectTest : public GraphicsTest
{
protected:
    // Runs anew for every test, since each gets its own fixture object, and so does not depend on
    // what an earlier test did to the factory.
    MarkdownObjectTest() { MarkdownHooks::install(); }

    juce::var eval (const juce::String& expression) { return ScriptChainTest::eval (*processor, expression); }
};

class ScriptedMarkdownImageTest : public PooledContentTest
{
protected:
    // The same setup for tests whose pictures come from the project's image pool and need a
    // content with an interface.
    ScriptedMarkdownImageTest() { MarkdownHooks::install(); }
};
} // namespace

TEST_F (MarkdownObjectTest, AScriptPanelDrawsItsMarkdownStyledInsideTheTextArea)
{
    // The script keeps the height returned by setTextBounds in a constant, so the test can read it
    // back after the picture has been rendered.
    const auto image = paintAndRender ("g.drawMarkdownText(md);", 200, 200, 1.0f,
                                       "const md = Content.createMarkdownRenderer();\n"
                                       "md.setText(\"# Title\\n\\nSome words of body text.\");\n"
                                       "md.setStyleData({\"headlineColour\": 0xFFFF0000, \"textColour\": 0xFF00FF00, \"FontSize\": 16});\n"
                                       "const textHeight = md.setTextBounds([10, 10, 180, 150]);\n");

    auto* md = dynamic_cast<MarkdownObject*> (eval ("md").getObject());
    ASSERT_NE (md, nullptr);
    EXPECT_EQ (md->getObjectName().toString(), "MarkdownRenderer");

    const auto textHeight = (double) eval ("textHeight");
    // More than 20 means that both the headline and the body were laid out. Less than 140 leaves
    // empty room inside the area of 150, which the last check needs.
    ASSERT_GT (textHeight, 20.0);
    ASSERT_LT (textHeight, 140.0);

    // Wide limits instead of exact colours, because the edges of letters are blended and few
    // pixels carry the pure colour.
    const auto reddish = [] (juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 150 && c.getGreen() < 80; };
    const auto greenish = [] (juce::Colour c) { return c.getAlpha() > 128 && c.getGreen() > 150 && c.getRed() < 80; };
    const auto drawn = [] (juce::Colour c) { return c.getAlpha() > 0; };

    EXPECT_GT (countPixels (image, { 10, 10, 180, 150 }, reddish), 20) << "the headline in its colour";
    EXPECT_GT (countPixels (image, { 10, 10, 180, 150 }, greenish), 20) << "the body in the text colour";
    EXPECT_EQ (countPixels (image, { 0, 0, 200, 10 }, drawn), 0) << "nothing above the area";
    EXPECT_EQ (countPixels (image, { 0, 0, 10, 200 }, drawn), 0) << "nothing left of it";
    // The text starts at y 10 and two pixels are allowed for rounding. With a height of 60 the
    // strip runs from 72 down to the lower edge at 200.
    EXPECT_EQ (countPixels (image, { 0, 12 + (int) textHeight, 200, 188 - (int) textHeight }, drawn), 0) << "nothing below the text";
}

TEST_F (MarkdownObjectTest, TheTextHeightIsLaidOutPerWidthAndFollowsNewText)
{
    init ("const md = Content.createMarkdownRenderer();\n"
          "md.setText(\"A paragraph of text long enough that it has to wrap into several lines at a narrow width.\");\n");

    const auto wide = (double) eval ("md.setTextBounds([0, 0, 600, 100])");
    const auto narrow = (double) eval ("md.setTextBounds([0, 0, 120, 100])");
    EXPECT_GT (wide, 0.0);
    EXPECT_GT (narrow, wide);
    // Position and height of the area both change here. Only the width decides how lines wrap, so
    // the result must be identical.
    EXPECT_EQ ((double) eval ("md.setTextBounds([5, 5, 120, 30])"), narrow) << "the same width keeps the height";
    EXPECT_EQ ((double) eval ("md.setTextBounds([0, 0, 0, 0])"), narrow) << "no width keeps the last height";
    EXPECT_EQ ((double) eval ("md.setTextBounds(\"no area\")"), narrow) << "a malformed area is empty, not an error";

    // A new text at the same width is laid out anew, not answered from the old layout.
    eval ("md.setText(\"# One\\n\\n# Two\\n\\n# Three\\n\\nAnd a paragraph.\")");
    // Repeats a width that was laid out before, so a height remembered by width alone would give
    // itself away.
    EXPECT_NE ((double) eval ("md.setTextBounds([0, 0, 120, 100])"), narrow);

    // The string passed as an area above must not have left a complaint in the console.
    EXPECT_FALSE (consoleShows ("Rectangle", 200));
}

TEST_F (MarkdownObjectTest, StyleDataStartsAtTheDefaultsAndReadsBackWhatTheScriptSet)
{
    init ("const md = Content.createMarkdownRenderer();\n");

    // Compared as JSON text, so a property that is missing, added or changed on either side makes
    // the test fail.
    const MarkdownRenderer::StyleData defaults;
    EXPECT_EQ (juce::JSON::toString (eval ("md.getStyleData()")), juce::JSON::toString (defaults.toDynamicObject (true)));

    eval ("md.setStyleData({\"FontSize\": 24, \"textColour\": 0xFF123456})");
    const auto style = eval ("md.getStyleData()");
    EXPECT_EQ ((double) style["FontSize"], 24.0);
    // A colour set as a number reads back as hexadecimal text with the alpha first. The case of
    // the letters is not part of the promise, hence the conversion.
    EXPECT_EQ (style["textColour"].toString().toLowerCase(), "ff123456");
    EXPECT_EQ (rendererOf (eval ("md")).getStyleData().textColour, juce::Colour (0xFF123456));
}

TEST_F (MarkdownObjectTest, CreatingOneWithoutTheMarkdownLayerReportsItOnce)
{
    init ("");
    // Removes the factory for the whole process, which is the state without a markdown layer.
    ScriptMarkdownSource::setFactory (nullptr);
    EXPECT_TRUE (eval ("Content.createMarkdownRenderer()").isVoid());
    // Put back at once, both for the last check here, which expects a working object again, and
    // for whatever runs afterwards.
    MarkdownHooks::install();
    EXPECT_TRUE (consoleShows ("createMarkdownRenderer: no markdown renderer is installed"));
    EXPECT_NE (dynamic_cast<MarkdownObject*> (eval ("Content.createMarkdownRenderer()").getObject()), nullptr);
}

TEST_F (ScriptedMarkdownImageTest, PooledAndPathImagesAnswerTheirUrlsScaledToTheWidth)
{
    // The returned reference already carries its quotes, which is why it is joined into the script
    // bare while the missing file is quoted by hand.
    const auto small = writeImage ("small.png", filledImage (100, 40, juce::Colours::blue));
    const auto large = writeImage ("large.png", filledImage (400, 200, juce::Colours::red));

    // The address "twice" is listed three times: a file that does not exist, then the small and
    // the large picture. The lookup has to pass over the failure and stop at the first entry that
    // loads.
    auto& p = addInterface ("const md = Content.createMarkdownRenderer();\n"
                            "const box = Content.createPath(); box.addRectangle([0, 0, 10, 10]);\n"
                            "md.setImageProvider([\n"
                            "  {\"URL\": \"small\", \"Reference\": "
                            + small + "},\n"
                                      "  {\"URL\": \"large\", \"Reference\": "
                            + large + "},\n"
                                      "  {\"URL\": \"twice\", \"Reference\": \"{PROJECT_FOLDER}missing.png\"},\n"
                                      "  {\"URL\": \"twice\", \"Reference\": "
                            + small + "},\n"
                                      "  {\"URL\": \"twice\", \"Reference\": "
                            + large + "},\n"
                                      "  {\"Type\": \"Path\", \"URL\": \"shape\", \"Data\": box, \"Colour\": \"0xFF00FF00\"}\n"
                                      "]);\n");

    auto& r = rendererOf (eval (p, "md"));
    EXPECT_EQ (r.getNumImageProviders(), 1) << "the defaults went";
    EXPECT_EQ (r.getNumLinkResolvers(), 0);

    const auto image = [&r] (const char* link, float width) { return r.getImage (DocumentationLink ({}, link), width); };

    struct Case
    {
        const char* link;
        float width;
        int expectedWidth, expectedHeight;
    };

    // At a width of 4 the large picture is first raised to 10 wide. Its aspect would then give a
    // height of 5, which is raised to 10 as well. With 50% of 400 it becomes 200 by 100.
    const Case cases[] = {
        { "/small", 300.0f, 100, 40 }, // narrower than asked: unchanged
        { "/large", 100.0f, 100, 50 }, // scaled down, aspect kept
        { "/large", 4.0f, 10, 10 },    // never below ten pixels
        { "/large:50%", 400.0f, 200, 100 },
        { "/twice", 300.0f, 100, 40 }, // the first entry that gives an image
        { "/shape", 200.0f, 200, 200 },
    };

    for (const auto& c : cases)
    {
        const auto img = image (c.link, c.width);
        EXPECT_EQ (img.getBounds(), juce::Rectangle<int> (c.expectedWidth, c.expectedHeight)) << c.link << " at " << c.width;
    }

    const auto shape = image ("/shape", 200.0f);
    // The 10 by 10 path fills the square it is scaled to, so the centre carries the colour given
    // as text in the script.
    EXPECT_EQ (shape.getPixelAt (100, 100), juce::Colour (0xFF00FF00));
    EXPECT_FALSE (image ("/unknown", 200.0f).isValid());
    EXPECT_FALSE (image ("/small", 0.0f).isValid());

    // A value that is no list still replaces the providers, with one that answers nothing.
    eval (p, "md.setImageProvider(5)");
    // Looked up again after the change. The count of one shows that the list was replaced and not
    // extended, and the picture that worked before is now gone.
    auto& again = rendererOf (eval (p, "md"));
    EXPECT_EQ (again.getNumImageProviders(), 1);
    EXPECT_FALSE (again.getImage (DocumentationLink ({}, "/small"), 300.0f).isValid());
}

TEST_F (ScriptedMarkdownImageTest, APathImageIsNoLargerThanTheBoundAtAnyWidth)
{
    auto& p = addInterface ("const md = Content.createMarkdownRenderer();\n"
                            "const box = Content.createPath(); box.addRectangle([0, 0, 10, 10]);\n"
                            "md.setImageProvider([{\"Type\": \"Path\", \"URL\": \"shape\", \"Data\": box}]);\n"
                            "md.setText(\"![shape](/shape)\");\n");

    constexpr auto limit = MarkdownParser::ImageProvider::maxPictureSide;
    // The width is far beyond the bound, and the path is square, so an unlimited picture would
    // make the text a million pixels high.
    const auto height = (double) eval (p, "md.setTextBounds([0, 0, 1000000, 100])");
    EXPECT_GT (height, 0.0);
    // The extra 100 leaves room for the margins around the picture.
    EXPECT_LE (height, (double) limit + 100.0);
    EXPECT_EQ (rendererOf (eval (p, "md")).getImage (DocumentationLink ({}, "/shape"), 1.0e6f).getBounds(), juce::Rectangle<int> (limit, limit));
}

TEST_F (ScriptedMarkdownImageTest, AnImageInTheTextDrawsThroughTheScriptedProvider)
{
    const auto swatch = writeImage ("swatch.png", filledImage (60, 30, juce::Colours::red));
    auto& p = addInterface ("const md = Content.createMarkdownRenderer();\n"
                            "md.setImageProvider([{\"URL\": \"swatch\", \"Reference\": "
                            + swatch + "}]);\n"
                                       "md.setText(\"![swatch](/swatch)\");\n"
                                       "md.setTextBounds([0, 0, 200, 200]);\n");

    // The object is fetched to draw its action straight into an image, without a script panel in
    // between.
    auto* md = dynamic_cast<MarkdownObject*> (eval (p, "md").getObject());
    ASSERT_NE (md, nullptr);

    juce::Image out (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (out);
        md->getMarkdownAction()->draw (g);
    }

    // The picture is narrower than the area and stays 60 by 30, which is 1800 pixels. Half of them
    // in pure red is enough to rule out a placeholder.
    EXPECT_GT (countPixels (out, out.getBounds(), [] (juce::Colour c) { return c == juce::Colours::red; }), 60 * 30 / 2);
}
} // namespace norvo::test

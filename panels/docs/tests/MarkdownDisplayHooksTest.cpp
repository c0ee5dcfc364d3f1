/*
 * Checks how markdown is laid out, painted and clicked in the plain display, and how the installed
 * hooks bring the same renderer to message boxes and node help. Expected heights are mostly asked
 * from a renderer at the same width and not written as fixed numbers, so the tests don't depend on
 * font metrics. Painting is checked by drawing into an image and counting pixels near a colour.
 * The hooks are process-wide, so the fixtures that install them clear them again when they end.
 */
#include "patchgraph/core/tests/NetworkTestSupport.h"
#include "ui/css/FlexboxComponent.h"
#include "ui/css/tests/CssTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "ui/docs/markdown/MarkdownDrawDocument.h"
#include "panels/docs/MarkdownHooks.h"
#include "ui/docs/markdown/SimpleMarkdownDisplay.h"
#include "ui/toolkit/dialogs/MessageWithIcon.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// Pixels of the image close to the colour.
int countPixelsNear (const juce::Image& img, juce::Colour c, int tolerance = 40)
{
    int n = 0;

    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
        {
            const auto p = img.getPixelAt (x, y);

            // Each channel has to differ by less than the tolerance. For red at 40 a pixel of
            // (220, 30, 30) counts, with differences of 35, 30 and 30, while (215, 0, 0) is out at
            // exactly 40. Faint edge pixels of the glyphs drop out this way, so callers ask for a
            // minimum and not an exact count.
            if (p.getAlpha() > 200 && std::abs (p.getRed() - c.getRed()) < tolerance && std::abs (p.getGreen() - c.getGreen()) < tolerance && std::abs (p.getBlue() - c.getBlue()) < tolerance)
                ++n;
        }

    return n;
}

juce::String longText()
{
    juce::String s;

    // The blank line after each sentence makes it a paragraph of its own, so the 30 of them can't
    // flow together into a few wrapped lines.
    for (int i = 0; i < 30; ++i)
        s << "Line " << i << " of a text that needs more room than the display has.\n\n";

    return s;
}

struct HooksInstalled : public ::testing::Test
{
    HooksInstalled() { MarkdownHooks::install(); }

    ~HooksInstalled() override
    {
        // Empty functions take the hooks out. They would otherwise outlive the fixture and change
        // what later tests get.
        MarkdownDisplay::setCreator ({});
        patchgraph::HelpManager::setLayoutFunction ({});
    }
};
} // namespace

TEST (SimpleMarkdownDisplayTest, WithoutFittingTheTextScrollsVerticallyInsideTheScrollBar)
{
    SimpleMarkdownDisplay d;
    d.setSize (300, 200);
    d.setMarkdownText (longText());

    // The scroll bar takes its room from the text, so the page is narrower than the display. The
    // 287 used for the height below is this same width, 300 less 13.
    EXPECT_EQ (d.getPage().getWidth(), 300 - SimpleMarkdownDisplay::scrollBarThickness);
    EXPECT_GT (d.getPage().getHeight(), 200);
    EXPECT_EQ (d.getPage().getHeight(), (int) d.getRenderer().getHeightForWidth (287.0f, false));
    EXPECT_TRUE (d.getViewport().isVerticalScrollBarShown());
    EXPECT_FALSE (d.getViewport().isHorizontalScrollBarShown());
    EXPECT_FALSE (d.getViewport().getHorizontalScrollBar().isVisible());

    // An empty display ignores a layout.
    SimpleMarkdownDisplay empty;
    empty.setSize (0, 100);
    empty.resized();
    EXPECT_EQ (empty.getViewport().getWidth(), 0);
}

TEST (SimpleMarkdownDisplayTest, FittingTakesTheTextHeightPlusOneAndFlexBoxesAskForIt)
{
    SimpleMarkdownDisplay d;
    // Set before the size and the text, so that both are handled with fitting on; the height of 10
    // is only a start value that the text replaces.
    d.fitHeightToText = true;
    d.setSize (300, 10);
    d.setMarkdownText (longText());

    const auto h = d.getRenderer().getHeightForWidth (300.0f, true);
    // The cast cuts off the fraction after one is added: a text height of 812.4 gives 813, so the
    // last line is not clipped.
    EXPECT_EQ (d.getHeight(), (int) (h + 1.0f));
    EXPECT_EQ (d.getPage().getWidth(), 300);

    // Asked through the interface, since that is how a flex box sees its child.
    simple_css::HeightForWidth& asFlexChild = d;
    EXPECT_FLOAT_EQ (asFlexChild.getHeightForWidth (300.0f), h);
    // Half the width wraps the same lines more often, so the text has to get taller.
    EXPECT_GT (asFlexChild.getHeightForWidth (150.0f), h);
}

TEST (SimpleMarkdownDisplayTest, AFlexBoxSizesTheTextByItsRenderedHeight)
{
    using namespace simple_css;
    simple_css::test::TestRoot root;
    FlexboxComponent box { { SelectorType::Class, "box" } };
    SimpleMarkdownDisplay text;
    // The class name ties the display to the .md rule, which gives it the width of 250.
    text.getProperties().set ("class", "md");
    root.addAndMakeVisible (box);
    box.addFlexItem (text);
    // With flex-start the item keeps its own height; the CSS default would stretch it to the
    // height of the box.
    root.setStyleSheets ({ simple_css::test::rule (".box", { { "display", "flex" }, { "align-items", "flex-start" } }), simple_css::test::rule (".md", { { "width", "250px" } }) });

    text.setSize (250, 10);
    text.setMarkdownText ("# Title\n\nA paragraph long enough to wrap over more than one line at this width.\n\n");
    const auto expected = (int) text.getRenderer().getHeightForWidth (250.0f, true);
    // Makes sure the text is taller than the box's 50 pixels, so a display that merely took the
    // box's height would fail below.
    ASSERT_GT (expected, 60);

    box.setBounds (0, 0, 400, 50);
    box.setCSS (root.css);
    EXPECT_EQ (text.getWidth(), 250);
    EXPECT_NEAR (text.getHeight(), expected, 1);
}

TEST (SimpleMarkdownDisplayTest, PaintsTheStyledTextAndShowsAHandOverLinks)
{
    SimpleMarkdownDisplay d;
    d.setSize (400, 300);
    // The style is a copy, so the changes take effect only once it is set again. Pure colours keep
    // headline and text apart when pixels are counted.
    auto style = d.getRenderer().getStyleData();
    style.headlineColour = juce::Colours::red;
    style.textColour = juce::Colours::white;
    style.linkColour = juce::Colours::blue;
    d.getRenderer().setStyleData (style);
    d.setMarkdownText ("# Headline\n\nA [link](#headline) here.\n\n");

    juce::Image img (juce::Image::ARGB, 400, 300, true);
    {
        // The inner block ends the drawing context before the pixels are read.
        juce::Graphics g (img);
        g.fillAll (juce::Colours::black);
        d.getPage().paintEntireComponent (g, false);
    }

    EXPECT_GT (countPixelsNear (img, juce::Colours::red), 20);
    EXPECT_GT (countPixelsNear (img, juce::Colours::white), 20);

    auto& r = d.getRenderer();
    // Element 0 is the headline, element 1 the paragraph with the link.
    auto* e = r.getElements()[1];
    ASSERT_EQ (e->hyperLinks.size(), 1);
    // Link areas are relative to their element, so everything above is added up. With a headline
    // margin of 10, a headline height of 30 and a paragraph margin of 5, a link centre at y 8 lies
    // at 53 on the page.
    const auto top = r.getElements()[0]->getTopMargin() + r.getElements()[0]->getHeightForWidth (r.getLayoutWidth()) + e->getTopMargin();
    const auto onLink = e->hyperLinks[0].area.getCentre().translated (0.0f, top);

    auto& page = d.getPage();
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand and passed straight to the page, so no real pointer has to move.
    // The position serves as the mouse-down position as well, with one click and no drag.
    page.mouseMove (juce::MouseEvent (source, onLink, {}, 1.0f, 0, 0, 0, 0, &page, &page, now, onLink, now, 1, false));
    EXPECT_EQ (page.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // Close to the lower right corner and away from the short text. Moving here after the link
    // shows that the hand is taken back.
    const juce::Point<float> off (390.0f, 290.0f);
    page.mouseMove (juce::MouseEvent (source, off, {}, 1.0f, 0, 0, 0, 0, &page, &page, now, off, now, 1, false));
    EXPECT_EQ (page.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (SimpleMarkdownDisplayTest, OnlyALeftClickFollowsALink)
{
    struct Pages : public MarkdownParser::LinkResolver
    {
        int getPriority() const override { return 1; }
        juce::Identifier getId() const override { return "Pages"; }
        // Knows a single page; every other link gets an empty string.
        juce::String getContent (const DocumentationLink& l) override { return l.toString (DocumentationLink::Path) == "/next" ? "The next page.\n\n" : juce::String(); }
    };

    SimpleMarkdownDisplay d;
    d.setSize (400, 300);
    // The renderer takes ownership of the resolver.
    d.getRenderer().setLinkResolver (std::make_unique<Pages>());
    d.setMarkdownText ("Go to the [next](/next) page.\n\n");

    auto& r = d.getRenderer();
    auto* e = r.getElements()[0];
    ASSERT_EQ (e->hyperLinks.size(), 1);
    const auto onLink = e->hyperLinks[0].area.getCentre().translated (0.0f, e->getTopMargin());

    auto& page = d.getPage();
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto click = [&] (juce::ModifierKeys mods) { page.mouseDown (juce::MouseEvent (source, onLink, mods, 1.0f, 0, 0, 0, 0, &page, &page, now, onLink, now, 1, false)); };

    // The right click comes first, while the first page is still shown; after the left click its
    // text would be gone and the check would prove nothing.
    click (juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (r.getText().startsWith ("Go to the")) << r.getText();

    click (juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (r.getText(), "The next page.\n\n");
    // Following the link went through the navigation history, so the user can go back.
    EXPECT_TRUE (r.navigationHistory.canUndo());
}

TEST_F (HooksInstalled, MessageBoxesRenderMarkdownAndGrowWithTheRenderedText)
{
    const juce::String text = "# A headline\n\nSome **bold** text and `code`.\n\n";
    MessageWithIcon box (MessageWithIcon::information, nullptr, text);

    // The cast succeeds only if the installed creator supplied the display, which the last lines
    // of this test check the other way round.
    auto* rendered = dynamic_cast<MarkdownRenderer*> (&box.getDisplay());
    ASSERT_NE (rendered, nullptr);
    ASSERT_EQ (rendered->getElements().size(), 2);

    // As high as the rendered text, or the 82 pixels of the icon.
    const auto textHeight = juce::roundToInt (rendered->getHeightForWidth ((float) box.getTextWidth(), false));
    EXPECT_EQ (box.getHeight(), juce::jmax (82, textHeight));

    juce::Image img (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics g (img);
        g.fillAll (juce::Colours::black);
        box.paintEntireComponent (g, false);
    }

    // The headline in its colour right of the icon, the text in its own.
    const auto style = rendered->getStyleData();
    // Cuts off the 74 columns on the left, so that pixels of the icon can't pass for text.
    const auto textArea = img.getClippedImage ({ 74, 0, img.getWidth() - 74, img.getHeight() });
    EXPECT_GT (countPixelsNear (textArea, style.headlineColour, 30), 20);
    // Text with a translucent colour ends up mixed with the black behind it: white at alpha 0.8
    // gives about 204 per channel. The target is made opaque first so that the alpha counts only
    // once.
    EXPECT_GT (countPixelsNear (textArea, juce::Colours::black.interpolatedWith (style.textColour.withAlpha (1.0f), style.textColour.getFloatAlpha()), 20), 20);

    // The creator is asked when a box is made, so the box made after this gets a display that is
    // no markdown renderer.
    MarkdownDisplay::setCreator ({});
    MessageWithIcon plain (MessageWithIcon::information, nullptr, text);
    EXPECT_EQ (dynamic_cast<MarkdownRenderer*> (&plain.getDisplay()), nullptr);
}

TEST (MarkdownDrawDocumentTest, ARecordedMarkdownActionDrawsTheRenderedText)
{
    // The raw pointer is only for setting the style. The action below takes ownership, so the
    // document must not be deleted here.
    auto* doc = new MarkdownDrawDocument ("# Recorded\n\nText under it.\n\n");
    auto style = doc->getRenderer().getStyleData();
    style.headlineColour = juce::Colours::red;
    doc->getRenderer().setStyleData (style);

    DrawActions::MarkdownAction action { std::unique_ptr<DrawActions::MarkdownDocument> (doc) };
    action.area = { 10.0f, 10.0f, 300.0f, 200.0f };

    juce::Image img (juce::Image::ARGB, 320, 220, true);
    {
        juce::Graphics g (img);
        action.draw (g);
    }

    EXPECT_GT (countPixelsNear (img, juce::Colours::red), 20);
    // The area starts at x 10, so columns 0 to 8 have to stay free of the headline's red.
    EXPECT_EQ (countPixelsNear (img.getClippedImage ({ 0, 0, 9, 220 }), juce::Colours::red), 0);
}

namespace
{
struct HelpListener : public patchgraph::HelpManager::Listener
{
    void helpChanged (float w, float h) override
    {
        width = w;
        height = h;
        ++calls;
    }

    void repaintHelp() override {}

    // Starts at -1, a height no text can have, so a listener that was never called can't be
    // mistaken for one that was told 0.
    float width = -1.0f, height = -1.0f;
    int calls = 0;
};

struct NodeHelpTest : public patchgraph::test::NetworkTest
{
    // The network fixture is already built when the hooks go in, and they are cleared before it is
    // torn down.
    NodeHelpTest() { MarkdownHooks::install(); }

    ~NodeHelpTest() override
    {
        MarkdownDisplay::setCreator ({});
        patchgraph::HelpManager::setLayoutFunction ({});
    }
};
} // namespace

TEST_F (NodeHelpTest, ACommentGetsTheRenderedHeightAndAnEmptyOneNone)
{
    using namespace patchgraph;
    auto* n = load (patchgraph::test::makeChain ("root", { patchgraph::test::makeNode ("core.test_gain", "g1") }));
    auto* node = n->getNodeWithId ("g1");
    ASSERT_NE (node, nullptr);

    HelpListener listener;
    auto& help = node->getHelpManager();
    help.addHelpListener (&listener);

    node->getValueTree().setProperty (NetworkKeys::Comment, "First line of help\nand a second, longer line of it", nullptr);
    // The new height is reported while messages are being handled, so the test runs the loop until
    // the listener has been called and stops if that doesn't happen.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.calls > 0; }));

    EXPECT_GT (help.getHelpHeight(), 0.0f);
    // Listeners get the text width plus 30 but the bare text height: a help width of 300 is
    // reported as 330.
    EXPECT_FLOAT_EQ (listener.width, help.getHelpWidth() + 30.0f);
    EXPECT_FLOAT_EQ (listener.height, help.getHelpHeight());

    // Laid out as the renderer does it at base size 15 in the help width.
    MarkdownRenderer r (help.getComment());
    auto style = r.getStyleData();
    // The heights only match if this renderer uses the same font size as the hook.
    style.fontSize = MarkdownHooks::nodeHelpFontSize;
    r.setStyleData (style);
    EXPECT_FLOAT_EQ (help.getHelpHeight(), r.getHeightForWidth (help.getHelpWidth(), true));

    // Without this reset the wait below would end at once on the call from the first comment.
    listener.calls = 0;
    node->getValueTree().setProperty (NetworkKeys::Comment, "", nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.calls > 0; }));
    // An empty comment gives exactly 0, without any leftover margin, and the listener is told so
    // in place of the earlier height.
    EXPECT_EQ (help.getHelpHeight(), 0.0f);
    EXPECT_EQ (listener.height, 0.0f);
}
} // namespace norvo

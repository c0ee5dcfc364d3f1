/*
 * Checks how tables, images and action buttons come out of the markdown parser and how they behave
 * once laid out or clicked. The tests parse a short text, take the element they want by its
 * dynamic type and compare its fields, its HTML or its component. Test providers and resolvers are
 * moved into the parser, while a raw pointer taken beforehand reads what they recorded. Button
 * clicks navigate through a later message, so the button test has to run the message loop before
 * it looks at the outcome.
 */
#include "tests/support/MessageLoop.h"
#include "ui/docs/markdown/MarkdownActionButton.h"
#include "ui/docs/markdown/MarkdownImage.h"
#include "ui/docs/markdown/MarkdownTable.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// Gives the first element in page order whose dynamic type is E or derives from it, or nullptr if
// there is none.
template <typename E>
E* first (const P& p)
{
    for (auto* e : p.getElements())
        if (auto* t = dynamic_cast<E*> (e))
            return t;

    return nullptr;
}

juce::StringArray texts (const P::MarkdownTable::Row& row)
{
    juce::StringArray s;

    for (const auto& c : row.columns)
        s.add (c.content.getText());

    return s;
}

juce::Array<int> widths (const P::MarkdownTable::Row& row)
{
    juce::Array<int> w;

    for (const auto& c : row.columns)
        w.add (c.widthValue);

    return w;
}

// Serves one fixed picture and counts the requests.
struct CountingProvider : public P::ImageProvider
{
    CountingProvider (P* p, int w, int h) : ImageProvider (p), image (juce::Image::ARGB, w, h, true) {}
    int getPriority() const override { return 5; }
    juce::Identifier getId() const override { return "Counting"; }

    // The link and the width are ignored, so a rise in numRequests tells that the element asked
    // again, whatever it asked for.
    juce::Image getImage (const DocumentationLink&, float) override
    {
        ++numRequests;
        return image;
    }

    juce::Image image;
    int numRequests = 0;
};
} // namespace

TEST (MarkdownTableTest, HeaderDividerAndRowsKeepEveryCellInItsColumn)
{
    P p ("| A | B |\n|---|---|\n| 1 | 2 |\n");
    p.parse();
    ASSERT_TRUE (p.getParseResult().wasOk()) << p.getParseResult().getErrorMessage();
    auto* t = first<P::MarkdownTable> (p);
    ASSERT_NE (t, nullptr);

    // The space after the opening pipe is dropped but the one before the closing pipe stays in the
    // text, hence "A ".
    EXPECT_EQ (texts (t->headers), juce::StringArray ({ "A ", "B " }));
    EXPECT_EQ (widths (t->headers), juce::Array<int> ({ 3, 3 }));
    EXPECT_TRUE (t->headers.columns[0].content.getAttribute (0).font.getTypefaceStyle().contains ("Bold"));
    ASSERT_EQ (t->rows.size(), 1u);
    EXPECT_EQ (texts (t->rows[0]), juce::StringArray ({ "1 ", "2 " }));
    EXPECT_FALSE (t->rows[0].columns[0].content.getAttribute (0).font.getTypefaceStyle().contains ("Bold"));

    struct Case
    {
        const char* markdown;
        juce::StringArray cells;
        juce::Array<int> widthValues;
    };

    // Without a colon the width value is the number of dashes, 3 or 5 here. With one it is 100000
    // plus the number behind the colon: "---:200" gives 100200 and ":---" gives 100000. The fourth
    // text starts with the divider and has no header, and in the last a row without its closing
    // pipe ends at the line break.
    for (const auto& c : { Case { "|A|B|\n|---|---|\n|1|2|\n", { "1", "2" }, { 3, 3 } },
                           Case { "| A | B | C |\n|---|---|---|\n| 1 |  | 3 |\n", { "1 ", " ", "3 " }, { 3, 3, 3 } },
                           Case { "| A | B |\n|---:200|-----|\n| 1 | 2 |\n", { "1 ", "2 " }, { 100200, 5 } },
                           Case { "|---|---|\n| 1 | 2 |\n", { "1 ", "2 " }, { 3, 3 } },
                           Case { "| A |\n|:---|\n| 1\n| 2 |\n", { "1" }, { 100000 } } })
    {
        P q (c.markdown);
        q.parse();
        ASSERT_TRUE (q.getParseResult().wasOk()) << c.markdown << q.getParseResult().getErrorMessage();
        auto* table = first<P::MarkdownTable> (q);
        ASSERT_NE (table, nullptr) << c.markdown;
        EXPECT_EQ (texts (table->rows[0]), c.cells) << c.markdown;
        EXPECT_EQ (widths (table->rows[0]), c.widthValues) << c.markdown;
    }

    // An empty line right after the divider: a header and no body rows, and the text goes on.
    P noRows ("| A |\n|---|\n\nText\n");
    noRows.parse();
    ASSERT_TRUE (noRows.getParseResult().wasOk()) << noRows.getParseResult().getErrorMessage();
    ASSERT_NE (first<P::MarkdownTable> (noRows), nullptr);
    EXPECT_EQ (texts (first<P::MarkdownTable> (noRows)->headers), juce::StringArray ({ "A " }));
    EXPECT_TRUE (first<P::MarkdownTable> (noRows)->rows.empty());
    EXPECT_NE (first<P::TextBlock> (noRows), nullptr);

    P links ("| [h](/head) |\n|---|\n| [a](/a) more |\n| ![x](/images/cell.png) |\n");
    links.parse();
    auto* lt = first<P::MarkdownTable> (links);
    ASSERT_NE (lt, nullptr);
    EXPECT_EQ (lt->rows[0].columns[0].cellLinks.size(), 1);
    EXPECT_EQ (lt->rows[1].columns[0].imageURL.type, DocumentationLink::Image);
    EXPECT_TRUE (lt->rows[1].columns[0].content.getText().isEmpty());

    juce::Array<DocumentationLink> images;
    lt->addImageLinks (images);
    ASSERT_EQ (images.size(), 1);
    EXPECT_EQ (images[0].toString (DocumentationLink::Path), "/images/cell.png");

    // Laid out, the table hands over the links of its header and body cells.
    EXPECT_GT (lt->getHeightForWidth (600.0f), 20.0f);
    // These are /head and /a; the picture's address is not among them.
    EXPECT_EQ (lt->hyperLinks.size(), 2);
}

TEST (MarkdownImageTest, SizesBecomeMaxWidthsAndABadSizeIsAnError)
{
    struct Case
    {
        const char* target;
        const char* style;
    };

    // A percentage becomes pixels, 50% giving 1000px, while a plain fraction becomes a percentage,
    // 0.25 giving 25%. A size of 100% or 5000px sets no limit, so the style is left out as it is
    // without a size.
    for (const auto& c : { Case { "/images/a.png", "" },
                           Case { "/images/a.png:300px", "style=\"max-width:300px;\" " },
                           Case { "/images/a.png:50%", "style=\"max-width:1000px;\" " },
                           Case { "/images/a.png:0.25", "style=\"max-width:25%;\" " },
                           Case { "/images/a.png:100%", "" },
                           Case { "/images/a.png:5000px", "" } })
    {
        P p (juce::String ("![Logo](") + c.target + ")");
        p.parse();
        ASSERT_TRUE (p.getParseResult().wasOk()) << c.target;
        auto* image = first<P::ImageElement> (p);
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->generateHtml(), juce::String ("<img ") + c.style + "src=\"{LINK0}\"></img>\n") << c.target;
        EXPECT_EQ (image->imageName, "Logo");
        EXPECT_EQ (image->imageURL.type, DocumentationLink::Image);
        ASSERT_EQ (image->hyperLinks.size(), 1);
        EXPECT_EQ (image->hyperLinks[0].displayString, "Logo");
    }

    // Zero, negative and unreadable sizes are refused alike, and the error repeats the size
    // without its colon, which is what substring (1) cuts off.
    for (const auto* bad : { ":abc", ":0px", ":-5", ":%", ":1.2.3" })
    {
        P p (juce::String ("![x](/images/a.png") + bad + ")");
        p.parse();
        EXPECT_EQ (p.getParseResult().getErrorMessage(), juce::String ("Illegal image size: ") + juce::String (bad).substring (1)) << bad;
    }

    // Text that ends before the closing bracket still parses and still gives an image element.
    for (const auto* open : { "![x](y", "![x" })
    {
        P p (open);
        p.parse();
        EXPECT_TRUE (p.getParseResult().wasOk()) << open;
        EXPECT_NE (first<P::ImageElement> (p), nullptr);
    }
}

TEST (MarkdownImageTest, PicturesLoadOncePerWidthAndAnimatedOnesGetAPlaceholder)
{
    P p ("![x](/images/anim.gif)\n\n![y](/images/still.png)");
    auto provider = std::make_unique<CountingProvider> (&p, 120, 80);
    auto* counting = provider.get();
    p.setImageProvider (std::move (provider));
    p.parse();

    auto* gif = dynamic_cast<P::ImageElement*> (p.getElements()[0]);
    auto* still = dynamic_cast<P::ImageElement*> (p.getElements()[1]);
    ASSERT_NE (gif, nullptr);
    ASSERT_NE (still, nullptr);

    // The .gif adds 50 pixels to the picture's 80, which the .png below does not. The second call
    // at the same width must reuse the picture, and the 400 that follows must ask for it again.
    EXPECT_EQ (gif->getHeightForWidth (500.0f), 130.0f);
    EXPECT_EQ (gif->getHeightForWidth (500.0f), 130.0f);
    EXPECT_EQ (counting->numRequests, 1);
    gif->getHeightForWidth (400.0f);
    EXPECT_EQ (counting->numRequests, 2);

    // The placeholder takes the picture's width of 120, not the 500 offered, and a second call
    // returns the same component.
    auto* placeholder = gif->createComponent (500);
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (placeholder->getBounds(), juce::Rectangle<int> (0, 0, 120, 130));
    EXPECT_EQ (gif->createComponent (500), placeholder);

    EXPECT_EQ (still->getHeightForWidth (500.0f), 80.0f);
    EXPECT_EQ (still->createComponent (500), nullptr);

    // A placeholder clicked twice listens to its viewport once.
    ViewportWithScrollCallback viewport;
    juce::Component inner;
    inner.setSize (500, 500);
    // False leaves inner with the test; it is a local and must not be deleted by the viewport.
    viewport.setViewedComponent (&inner, false);
    inner.addAndMakeVisible (placeholder);

    for (int i = 0; i < 2; ++i)
        placeholder->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, placeholder, placeholder,
                                                  juce::Time(), {}, juce::Time(), 1, false));

    EXPECT_EQ (viewport.getNumListeners(), 1);
    inner.removeChildComponent (placeholder);
}

TEST (MarkdownActionButtonTest, TheButtonFollowsItsLinkWhileTheParserLives)
{
    struct Pages : public P::LinkResolver
    {
        int getPriority() const override { return 1; }
        juce::Identifier getId() const override { return "Pages"; }

        // Answers any link with the same page and records its path, so asked shows how often and
        // where the button navigated.
        juce::String getContent (const DocumentationLink& l) override
        {
            asked.add (l.toString (DocumentationLink::Path));
            return "# Loaded\n";
        }

        juce::StringArray asked;
    };

    auto parser = std::make_unique<P> ("$[Open the manual](/manual/start)\n");
    auto pages = std::make_unique<Pages>();
    auto* pagesSeen = pages.get();
    parser->setLinkResolver (std::move (pages));
    parser->parse();

    auto* element = first<P::ActionButton> (*parser);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->text, "Open the manual");
    EXPECT_EQ (element->generateHtml(), "");

    auto* button = dynamic_cast<juce::TextButton*> (element->createComponent (120));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getWidth(), 120);
    EXPECT_EQ (button->getHeight(), (int) juce::Font (parser->getStyleData().normalFont.withHeight (18.0f)).getHeight() + 20);
    // The button is made once: a later call with another width returns it without resizing it.
    EXPECT_EQ (element->createComponent (500), button);
    EXPECT_EQ (button->getWidth(), 120);

    P wide ("$[x](y)");
    wide.parse();
    // A width of 500 is cut to 200, while the 120 above was taken as it is.
    EXPECT_EQ (first<P::ActionButton> (wide)->createComponent (500)->getWidth(), 200);

    // triggerClick only posts the click, so nothing has been asked until the loop runs.
    button->triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! pagesSeen->asked.isEmpty(); }));
    EXPECT_EQ (pagesSeen->asked, juce::StringArray ({ "/manual/start" }));
    EXPECT_EQ (parser->getText(), "# Loaded\n");

    // A click still navigates when its parser read another page before the call came round.
    parser->setNewText ("$[Again](/manual/again)\n");
    parser->parse();
    auto* again = first<P::ActionButton> (*parser);
    ASSERT_NE (again, nullptr);
    // The navigation is put off to a later message, which lets the next line replace the text
    // first; the click still has to reach /manual/again.
    again->buttonClicked (nullptr);
    parser->setNewText ("Something else\n");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pagesSeen->asked.size() == 2; }));
    EXPECT_EQ (pagesSeen->asked[1], "/manual/again");
    EXPECT_EQ (parser->getText(), "# Loaded\n");

    // A click whose parser is gone does nothing.
    auto parserToGo = std::make_unique<P> ("$[x](/y)");
    parserToGo->parse();
    first<P::ActionButton> (*parserToGo)->buttonClicked (nullptr);
    // The parser goes while the call is still waiting, and the 50 milliseconds below let it come
    // round to find nothing there.
    parserToGo.reset();
    brindle::test::runMessageLoopFor (50);
}
} // namespace norvo

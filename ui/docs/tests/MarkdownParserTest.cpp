/*
 * Checks the Markdown parser by what a parse leaves behind: its result, the ordered elements and
 * the header values. Many tests build a parser from a literal page, parse it through Parsed or by
 * hand, compare the class names that kinds() collects through kindOf(), and then look into single
 * elements by index. setNewText() and resolveLinkText() replace the text and parse it themselves,
 * so no parse() call follows them here. Failing pages pin the exact message and what was kept.
 * Limits are read from the parser's constants, but their messages spell the numbers out, so
 * changing a limit means changing both.
 */
#include "ui/docs/markdown/ContentFooter.h"
#include "ui/docs/markdown/MarkdownActionButton.h"
#include "ui/docs/markdown/MarkdownImage.h"
#include "ui/docs/markdown/MarkdownTable.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using P = MarkdownParser;

// The first cast that succeeds decides the name, so a class derived from another one in this chain
// has to be asked before its base. A new element class needs its own branch here, or it is
// reported under its base's name or as "?".
juce::String kindOf (const P::Element* e)
{
    if (dynamic_cast<const P::Headline*> (e) != nullptr)
        return "Headline";
    if (dynamic_cast<const P::EnumerationList*> (e) != nullptr)
        return "EnumerationList";
    if (dynamic_cast<const P::BulletPointList*> (e) != nullptr)
        return "BulletPointList";
    if (dynamic_cast<const P::Comment*> (e) != nullptr)
        return "Comment";
    if (dynamic_cast<const P::CodeBlock*> (e) != nullptr)
        return "CodeBlock";
    if (dynamic_cast<const P::HorizontalRuler*> (e) != nullptr)
        return "HorizontalRuler";
    if (dynamic_cast<const P::MarkdownTable*> (e) != nullptr)
        return "MarkdownTable";
    if (dynamic_cast<const P::ImageElement*> (e) != nullptr)
        return "ImageElement";
    if (dynamic_cast<const P::ActionButton*> (e) != nullptr)
        return "ActionButton";
    if (dynamic_cast<const P::ContentFooter*> (e) != nullptr)
        return "ContentFooter";
    if (dynamic_cast<const P::TextBlock*> (e) != nullptr)
        return "TextBlock";
    // A null pointer ends here too, because dynamic_cast of null gives null. The "?" then shows up
    // as a mismatch in the compared list.
    return "?";
}

// Keeps the order of getElements(), so an index into this list is also the index of the element
// itself.
juce::StringArray kinds (const P& p)
{
    juce::StringArray s;

    for (auto* e : p.getElements())
        s.add (kindOf (e));

    return s;
}

// Parses in the constructor, so a test can read the result and the elements at once. The parser
// owns the elements that the tests point into, so the Parsed object has to be a named local that
// outlives those pointers.
struct Parsed
{
    explicit Parsed (const juce::String& text) : parser (text) { parser.parse(); }
    P parser;
};
} // namespace

TEST (MarkdownParserTest, ReadsEveryBlockKindInOrderWithTheFrontMatter)
{
    // Each block directly follows the one before without a blank line, so the start of a new kind
    // alone must end the previous block.
    Parsed d ("---\nkeywords: Intro\nicon: /images/icon_a\n---\n# A\n- x\n1. y\n> z\n```cpp\nint a;\n```\n---\n");
    const auto& p = d.parser;

    ASSERT_TRUE (p.getParseResult().wasOk()) << p.getParseResult().getErrorMessage();
    EXPECT_EQ (kinds (p), juce::StringArray ({ "Headline", "Headline", "BulletPointList", "EnumerationList", "Comment", "CodeBlock", "HorizontalRuler" }));

    // This headline stems from the front matter and not from a # line: keywords supplies its text
    // and icon its image. That is why seven elements come out of six blocks, and why "# A" at
    // index 1 is no longer the first.
    auto* title = dynamic_cast<P::Headline*> (p.getElements()[0]);
    EXPECT_EQ (title->getContent().getText(), "Intro");
    EXPECT_EQ (title->imageURL, "/images/icon_a");
    EXPECT_TRUE (title->isFirst);
    EXPECT_EQ (title->level, 1);
    EXPECT_EQ (p.getHeaderValue ("icon"), "/images/icon_a");

    auto* headline = dynamic_cast<P::Headline*> (p.getElements()[1]);
    EXPECT_EQ (headline->getContent().getText(), "A");
    EXPECT_FALSE (headline->isFirst);

    auto* code = dynamic_cast<P::CodeBlock*> (p.getElements()[5]);
    // The fence lines and the line break before the closing fence are not part of the code.
    EXPECT_EQ (code->code, "int a;");
    EXPECT_EQ (code->languageKind, P::CodeBlock::Cpp);

    // Line numbers keep an editor and the view in step: the headline is on line 4, the ruler
    // records the line after its own.
    EXPECT_EQ (headline->lineNumber, 4);
    EXPECT_EQ (p.getElements()[6]->lineNumber, 12);
}

// A failed parse keeps the finished elements and leaves out the block that failed: a headline
// before an unclosed fence stays, so one element is kept. Errors in the front matter come before
// any element and keep none.
TEST (MarkdownParserTest, BrokenInputsGiveTheirMessageAndKeepTheEarlierElements)
{
    struct Case
    {
        const char* text;
        const char* message;
        int numElementsKept;
    };

    for (const auto& c : { Case { "# A\n```cpp\nint a;\n", "end tag ``` missing", 1 },
                           Case { "---\n- a\n---\n", "Error at YAML Header parsing: no item for list", 0 },
                           Case { "---\nkey\n---\n", "Error at YAML Header parsing: no value", 0 },
                           Case { "# A\n![x] (y)", "Line 2 - Error at '(y)': Expected: (, Actual:  ", 1 },
                           Case { "---\nkeywords: A\n\n--x\n", "Line 4 - Error at '\n': Expected: -, Actual: x", 0 },
                           Case { "Some text\n![x](/a.png:abc)\n", "Illegal image size: abc", 1 },
                           Case { "# T\n| A |\n|--x--|\n| 1 |\n", "Table lines illegal text: --x--", 1 },
                           Case { "| A |", "Table lines needed", 0 },
                           Case { "| A |\n|---|\n", "No table rows defined", 0 } })
    {
        Parsed d (c.text);
        EXPECT_TRUE (d.parser.getParseResult().failed()) << c.text;
        EXPECT_EQ (d.parser.getParseResult().getErrorMessage(), c.message) << c.text;
        EXPECT_EQ (d.parser.getElements().size(), c.numElementsKept) << c.text;
    }

    // Before parse() the result is already a failure with its own message, so an unparsed page
    // can't be taken for an empty one that parsed well.
    P fresh ("# A");
    EXPECT_EQ (fresh.getParseResult().getErrorMessage(), "Nothing parsed yet");
}

TEST (MarkdownParserTest, FrontMatterListsAndHeaderLookups)
{
    Parsed d ("---\nkeywords:\n- One\n- Two\nauthor: Someone\n---\nText\n");
    const auto& p = d.parser;

    ASSERT_TRUE (p.getParseResult().wasOk());
    EXPECT_EQ (p.getHeaderValues ("keywords"), juce::StringArray ({ "One", "Two" }));
    EXPECT_EQ (p.getHeaderValue ("author"), "Someone");
    // Keys are compared with their case, and a key that isn't found gives an empty string and no
    // error.
    EXPECT_EQ (p.getHeaderValue ("Author"), "");
    EXPECT_EQ (kinds (p), juce::StringArray ({ "Headline", "TextBlock" }));
}

// A digit alone doesn't make a list item; the point after the number does. "2024 was a year"
// therefore closes the list at two items, and its digits, already looked at to decide this, must
// still be in the text. The "3) three" line becomes a block of its own and isn't joined to the
// line before.
TEST (MarkdownParserTest, DigitsWithoutAPointKeepTheListCollectedBeforeThemAndTheirText)
{
    Parsed d ("1. one\n2. two\n2024 was a year\n3) three\n");
    const auto& p = d.parser;

    ASSERT_TRUE (p.getParseResult().wasOk());
    EXPECT_EQ (kinds (p), juce::StringArray ({ "EnumerationList", "TextBlock", "TextBlock" }));

    auto* list = dynamic_cast<P::EnumerationList*> (p.getElements()[0]);
    ASSERT_EQ (list->items.size(), 2);
    EXPECT_EQ (list->items[1].getText(), "two");
    EXPECT_EQ (list->getTextToCopy(), "1. one\n2. two\n");
    EXPECT_EQ (dynamic_cast<P::TextBlock*> (p.getElements()[1])->content.getText(), "2024 was a year");
    EXPECT_EQ (dynamic_cast<P::TextBlock*> (p.getElements()[2])->content.getText(), "3) three");
}

TEST (MarkdownParserTest, BlockRulesAtTheEdges)
{
    struct Case
    {
        const char* text;
        juce::StringArray kinds;
    };

    // A block needs its exact opening: "$5" lacks the bracket of a button, "!not" that of an
    // image, two leading spaces keep "-" from being a list, and numbering from 0 gives text. A
    // ruler swallows the rest of its line, so "and more" makes no element. A --- at the very start
    // opens front matter, and directly after a bullet list it adds no ruler.
    for (const auto& c : { Case { "", {} },
                           Case { "###### Deep\n", { "Headline" } },
                           Case { "- a\n---\n", { "BulletPointList" } },
                           Case { "Text\n-----and more\nText", { "TextBlock", "HorizontalRuler", "TextBlock" } },
                           Case { "---\n", {} },
                           Case { "  - not a list", { "TextBlock" } },
                           Case { "0. zero\n", { "TextBlock" } },
                           Case { "$5 is the price", { "TextBlock" } },
                           Case { "$[Go](/start)", { "ActionButton" } },
                           Case { "!not an image", { "TextBlock" } },
                           Case { "`code` first", { "TextBlock" } },
                           Case { "a\nb\n# c", { "TextBlock", "Headline" } } })
    {
        Parsed d (c.text);
        EXPECT_TRUE (d.parser.getParseResult().wasOk()) << c.text << d.parser.getParseResult().getErrorMessage();
        EXPECT_EQ (kinds (d.parser), c.kinds) << c.text;
    }

    Parsed deep ("###### Deep\n");
    // The level stops at 4, however many # signs the line has; here there are six.
    EXPECT_EQ (dynamic_cast<P::Headline*> (deep.parser.getElements()[0])->level, 4);

    Parsed joined ("a\nb\n");
    // Lines of one paragraph are joined with nothing between them, so "a" and "b" give "ab" and
    // not "a b".
    EXPECT_EQ (dynamic_cast<P::TextBlock*> (joined.parser.getElements()[0])->content.getText(), "ab");

    Parsed iconHeadline ("# ![alt](/images/icon_x) Title\n");
    auto* h = dynamic_cast<P::Headline*> (iconHeadline.parser.getElements()[0]);
    EXPECT_EQ (h->imageURL, "/images/icon_x");
    // Only the image is taken out of the headline; the space that followed it stays in front of
    // the text.
    EXPECT_EQ (h->getContent().getText(), " Title");

    // The whole fence line is the tag: its language is read from the start, and no rest of it,
    // nor a tag we do not know, becomes a line of code.
    struct Fence
    {
        const char* text;
        int language;
        const char* code;
    };

    // A language matches by its beginning, so "javascriptish" counts as Javascript, while "python"
    // falls back to Plain. Indentation of the code survives, but blank lines around it are
    // dropped. With no line break after the tag, as in the xml case, what follows the language is
    // the code.
    for (const auto& c : { Fence { "```javascriptish\nvar x;\n```", P::CodeBlock::Javascript, "var x;" },
                           Fence { "```python\nx = 1\n```", P::CodeBlock::Plain, "x = 1" },
                           Fence { "```cpp title\n    int a;\n  int b;\n```", P::CodeBlock::Cpp, "    int a;\n  int b;" },
                           Fence { "```\n\nplain\n\n```", P::CodeBlock::Plain, "plain" },
                           Fence { "```xml <a/>```", P::CodeBlock::Xml, "<a/>" } })
    {
        Parsed d (c.text);
        ASSERT_EQ (kinds (d.parser), juce::StringArray ({ "CodeBlock" })) << c.text;
        auto* code = dynamic_cast<P::CodeBlock*> (d.parser.getElements()[0]);
        EXPECT_EQ (code->languageKind, c.language) << c.text;
        EXPECT_EQ (code->code, c.code) << c.text;
    }
}

// A hang here would show as the test run's time-out; the parse is linear in the text.
TEST (MarkdownParserTest, HugeAndDeeplyNestedInputsFinish)
{
    const auto word = juce::String::repeatedString ("w", 1 << 20);
    // Three lines of repeated markers: 10000 bullets before one x, 10000 quote signs, and brackets
    // followed by pipes. Each line must give a single element; the last one starts with a bracket,
    // so its pipes don't open a table.
    const auto markers = juce::String::repeatedString ("- ", 10000) + "x\n" + juce::String::repeatedString (">", 10000) + "\n"
                         + juce::String::repeatedString ("[", 10000) + juce::String::repeatedString ("|", 10000) + "\n";

    struct Case
    {
        juce::String text;
        juce::StringArray kinds;
    };

    // The last page is a fence that is never closed, so it leaves no element and the height loop
    // below has nothing to measure. The others hold a word of 1048576 characters or the marker
    // lines.
    for (const auto& c : { Case { word, { "TextBlock" } },
                           Case { markers, { "BulletPointList", "Comment", "TextBlock" } },
                           Case { "| " + word + " |\n|---|\n| a |\n", { "MarkdownTable" } },
                           Case { "```" + word, {} } })
    {
        P p (c.text);
        p.parse();

        for (auto* e : p.getElements())
            EXPECT_GT (e->getHeightForWidth (850.0f), 0.0f);

        EXPECT_EQ (kinds (p), c.kinds);
    }
}

// parse() on a text already parsed must not append the elements again: the headline and the
// paragraph stay two. A new text drops the old elements, and its Windows line ends are stored as
// plain \n.
TEST (MarkdownParserTest, ASecondParseAddsNothingAndNewTextStartsOver)
{
    P p ("# A\nText\n");
    p.parse();
    p.parse();
    EXPECT_EQ (p.getElements().size(), 2);

    p.setNewText ("Other\r\nlines\r\n");
    EXPECT_EQ (kinds (p), juce::StringArray ({ "TextBlock" }));
    EXPECT_EQ (p.getText(), "Other\nlines\n");
}

TEST (MarkdownParserTest, ResolversAndProvidersKeepPriorityOrderAndDropDuplicates)
{
    // A resolver that answers every link with the same content. Left empty, the content counts as
    // not found, and the parser goes on to the next resolver.
    struct Named : public P::LinkResolver
    {
        Named (int p, juce::String n, juce::String c = {}) : priority (p), name (std::move (n)), content (std::move (c)) {}
        int getPriority() const override { return priority; }
        juce::Identifier getId() const override { return name; }
        juce::String getContent (const DocumentationLink&) override { return content; }

        int priority;
        juce::String name, content;
    };

    P p ("");

    // Higher priorities come first and equal ones keep the order they were added in, so b stands
    // before c at 3. The second b is dropped although its priority is 5; had it replaced the
    // first, c would still follow, so the position alone doesn't tell. DefaultLinkResolver was not
    // added here: the parser brings it, and it sorts last.
    for (auto [priority, name] : { std::pair { 3, "b" }, { 1, "a" }, { 3, "c" }, { 5, "b" } })
        p.setLinkResolver (std::make_unique<Named> (priority, name));

    juce::StringArray ids;

    for (int i = 0; i < p.getNumLinkResolvers(); ++i)
        ids.add (p.getLinkResolver (i)->getId().toString());

    EXPECT_EQ (ids, juce::StringArray ({ "b", "c", "a", "DefaultLinkResolver" }));

    // A second provider with a known id is dropped.
    p.setImageProvider (std::make_unique<P::ImageProvider> (&p));
    EXPECT_EQ (p.getNumImageProviders(), 1);

    // A page nothing loads is reported, and shown as such.
    EXPECT_FALSE (p.resolveLinkText (DocumentationLink ({}, "/nowhere")));
    EXPECT_EQ (p.getText(), "Can't resolve link /nowhere");

    // With priority 2 this one comes after b and c, whose empty content passes the link on, and
    // before a.
    p.setLinkResolver (std::make_unique<Named> (2, "pages", "# Found\n"));
    EXPECT_TRUE (p.resolveLinkText (DocumentationLink ({}, "/somewhere")));
    EXPECT_EQ (kinds (p), juce::StringArray ({ "Headline" }));

    // An anchor of the page only moves the position.
    EXPECT_TRUE (p.resolveLinkText (DocumentationLink ({}, "#found")));
    // A link of an anchor alone keeps the path of the last page and adds the anchor to it.
    EXPECT_EQ (p.getLastLink().toString (DocumentationLink::PathAnchor), "/somewhere#found");
    EXPECT_EQ (kinds (p), juce::StringArray ({ "Headline" }));
}

// Asking for a footer isn't enough: without a database holder none is made. Resolving links must
// then do nothing, which leaves their type Unresolved, and the footer data comes back empty.
TEST (MarkdownParserTest, WithoutADatabaseHolderThereIsNoLinkCheckAndNoFooter)
{
    P p ("Read [this](/nowhere)\n");
    p.setCreateFooter (true);
    p.parse();

    ASSERT_TRUE (p.getParseResult().wasOk());
    EXPECT_EQ (kinds (p), juce::StringArray ({ "TextBlock" }));
    EXPECT_NO_THROW (p.getElements()[0]->resolveLinks());
    EXPECT_EQ (p.getElements()[0]->hyperLinks[0].url.type, DocumentationLink::Unresolved);

    const auto data = P::ContentFooter::getFooterData (p);
    EXPECT_FALSE (data.nextPage.isValid());
    EXPECT_TRUE (data.nextTitle.isEmpty());
}

TEST (MarkdownParserTest, SurroundWithTagAndEscaping)
{
    EXPECT_EQ (P::Element::surroundWithTag ("x", "p", {}), "<p>x</p>\n");
    EXPECT_EQ (P::Element::surroundWithTag ("x", "a", "href=\"y\""), "<a href=\"y\">x</a>\n");
    // Each character is escaped once: the & of an entity just written must not be escaped again,
    // or "<" would end as "&amp;lt;".
    EXPECT_EQ (P::escapeHtml ("a < b & \"c\" 'd' >"), "a &lt; b &amp; &quot;c&quot; &#39;d&#39; &gt;");
    EXPECT_EQ (P::Element::attribute ("title", "\"q\""), "title=\"&quot;q&quot;\"");
}
// A page of the largest size parses; one byte more is refused whole, with its reason and no
// element, also where it is set as a new text after a page that parsed.
TEST (MarkdownParserTest, APageLongerThanTheBoundIsRefusedWhole)
{
    // "# Title\n" is 8 bytes, so numBytes - 8 line breaks in front of it give a page of exactly
    // numBytes. All characters are ASCII, so characters and bytes count the same.
    const auto page = [] (size_t numBytes) { return juce::String::repeatedString ("\n", (int) numBytes - 8) + "# Title\n"; };

    MarkdownParser atBound (page (MarkdownParser::maxTextBytes));
    atBound.parse();
    EXPECT_TRUE (atBound.getParseResult().wasOk()) << atBound.getParseResult().getErrorMessage();
    EXPECT_EQ (atBound.getElements().size(), 1);

    atBound.setNewText (page (MarkdownParser::maxTextBytes + 1));
    EXPECT_EQ (atBound.getParseResult().getErrorMessage(), "The page is larger than 16 MB");
    EXPECT_TRUE (atBound.getElements().isEmpty());
}

// Tables and lists of the largest counts parse; one column, row or item more ends the parse with
// its reason, keeping what came before and leaving the table or list out. Quotes and lists do
// not nest, however many markers a line repeats.
TEST (MarkdownParserTest, TablesAndListsPastTheirCountsEndTheParseWithTheirReason)
{
    const auto row = [] (int numColumns) { return juce::String::repeatedString ("| c ", numColumns) + "|\n"; };
    const auto divider = [] (int numColumns) { return juce::String::repeatedString ("|---", numColumns) + "|\n"; };
    // numRows counts body rows only; the header and the divider come on top and don't use up the
    // limit.
    const auto table = [&] (int numColumns, int numRows) { return row (numColumns) + divider (numColumns) + juce::String::repeatedString (row (numColumns), numRows); };
    const auto bullets = [] (int n) { return juce::String::repeatedString ("- item\n", n); };
    // Each item is numbered 1, yet they form one list: the numbers needn't rise.
    const auto numbers = [] (int n) { return juce::String::repeatedString ("1. item\n", n); };
    constexpr auto columns = P::maxTableColumns, rows = P::maxTableRows, items = P::maxListItems;
    const juce::String columnsError = "A table row has more than 256 columns";

    struct Case
    {
        const char* what;
        juce::String page;
        juce::String error;
        juce::StringArray kinds;
    };

    // The bound on columns is checked separately for header, divider and body row, so each has a
    // case where it alone is too wide. The last two cases repeat 100000 markers, more than the
    // 65536 items allowed, and still parse, because markers on one line make one item.
    const Case cases[] = {
        { "a table of the most columns", table (columns, 2), {}, { "Headline", "MarkdownTable" } },
        { "a header of a column more", row (columns + 1) + divider (columns) + row (2), columnsError, { "Headline" } },
        { "a divider of a column more", row (2) + divider (columns + 1) + row (2), columnsError, { "Headline" } },
        { "a body row of a column more", row (2) + divider (2) + row (2) + row (columns + 1), columnsError, { "Headline" } },
        { "a table of the most rows", table (2, rows), {}, { "Headline", "MarkdownTable" } },
        { "a table of a row more", table (2, rows + 1), "A table has more than 65536 rows", { "Headline" } },
        { "a list of the most items", bullets (items), {}, { "Headline", "BulletPointList" } },
        { "a list of an item more", bullets (items + 1), "A list has more than 65536 items", { "Headline" } },
        { "an enumeration of the most items", numbers (items), {}, { "Headline", "EnumerationList" } },
        { "an enumeration of an item more", numbers (items + 1), "A list has more than 65536 items", { "Headline" } },
        { "a quote of many markers", juce::String::repeatedString ("> ", 100000) + "q\n", {}, { "Headline", "Comment" } },
        { "a list item of many markers", juce::String::repeatedString ("- ", 100000) + "i\n", {}, { "Headline", "BulletPointList" } },
    };

    // An empty error stands for a parse that succeeded. The headline before each table or list
    // shows that earlier elements survive a failure.
    for (const auto& c : cases)
    {
        P p ("# Before\n" + c.page);
        p.parse();
        EXPECT_EQ (p.getParseResult().getErrorMessage(), c.error) << c.what;
        EXPECT_EQ (kinds (p).joinIntoString (" "), c.kinds.joinIntoString (" ")) << c.what;
    }

    // The kinds alone wouldn't show columns silently cut off, so the header and the body row are
    // counted at the full width.
    P widest ("# Before\n" + table (columns, 1));
    widest.parse();
    auto* t = dynamic_cast<P::MarkdownTable*> (widest.getElements().getLast());
    ASSERT_NE (t, nullptr);
    EXPECT_EQ ((int) t->headers.columns.size(), columns);
    EXPECT_EQ ((int) t->rows.front().columns.size(), columns);
}
} // namespace norvo

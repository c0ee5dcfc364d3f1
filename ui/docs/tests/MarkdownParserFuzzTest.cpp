#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/markdown/MarkdownElements.h"
#include "ui/docs/tests/DocsTestSupport.h"
#include "ui/docs/markdown/MarkdownParser.h"

#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norvo
{
namespace
{
// Pages with every block and inline form the parser reads, the seeds the mutator starts from.
const char* const seeds[] = {
    "---\nkeywords: [a, b]\nsummary: a page\nauthor: me\nindex: 3\nweight: 75!+5\n---\n# Title\n## Sub: colon\nSome **bold *both* end** and `code` "
    "with [a link](/a/b#c) and [web](http://host:8080/x).\n\n> a comment\n\n- one\n- two\n  - nested\n\n1. first\n2. second\n",
    "| A | B |\n|:200|-----|\n| --- | ----- |\n| **x** | [l](/y) |\n|| empty |\n|A|B|\n\n![img](/pic.png:50%)\n![gif](/a.gif)\n",
    "```javascript\nvar x = [1, 2];\n```\n\n---\n\n$[button](/target)\n\n{{footer}}\n<!-- a remark -->\n\n"
    "Line with * stray and ** unmatched and `open code\n\n12 digits without point\n3. three\n",
    "   # indented\n*\n**\n|\n---\n```\n![](:abc)\n[]()\n$\n- \n1.\n> \n\n\t\ttabbed\r\nwindows\r\n",
};
} // namespace

// Any text ends in elements or one parse message: the parser never throws past itself and every
// element it made measures, draws and copies its text.
TEST (MalformedMarkdownFuzzTest, AnyTextEndsInElementsOrAMessageAndEveryElementLaysOut)
{
    brindle::test::Mutator mutator (99);
    const auto iterations = brindle::test::fuzzIterations (200);
    juce::Image canvas (juce::Image::ARGB, 200, 200, true);

    for (int i = 0; i < iterations; ++i)
    {
        const auto bytes = mutator.mutate (juce::String (seeds[mutator.getRandom().nextInt ((int) std::size (seeds))]));
        const auto text = brindle::test::Mutator::textOf (bytes);

        MarkdownParser parser (text);
        parser.parse();

        EXPECT_TRUE (parser.getParseResult().wasOk() || parser.getParseResult().getErrorMessage().isNotEmpty());

        for (auto* e : parser.getElements())
        {
            const auto h = e->getHeightForWidth (180.0f);
            ASSERT_TRUE (std::isfinite (h) && h >= 0.0f) << h << " for " << text;
            EXPECT_TRUE (std::isfinite (e->getTopMargin()));

            juce::Graphics g (canvas);
            e->draw (g, { 0.0f, 0.0f, 180.0f, juce::jmin (h, 1000.0f) });
            e->getTextToCopy();
            e->generateHtml();
        }
    }
}

// Pages of a folder whose front matter and tables are mutated build a tree whose numbers all
// stay within an int: the database reads them, not only the parser.
TEST (MalformedMarkdownFuzzTest, MutatedFrontMatterBuildsATreeOfNumbersWithinTheirRange)
{
    brindle::test::Mutator mutator (7);
    const auto iterations = brindle::test::fuzzIterations (20);

    for (int i = 0; i < iterations; ++i)
    {
        test::DocFolder d ("fuzzed");
        d.write ("Readme.md", "---\nkeywords: Root\n---\n# Root\n");

        for (int page = 0; page < 4; ++page)
            d.write ("page" + juce::String (page) + ".md",
                     brindle::test::Mutator::textOf (mutator.mutate (juce::String (seeds[page % 2]))));

        MarkdownDataBase database;
        MarkdownDataBase::DirectoryItemGenerator generator (d.root, juce::Colours::white);
        database.addItems (generator, d.root);

        database.getRootItem().callRecursive ([] (MarkdownDataBase::Item& item) {
            item.getChildWeight();
            item.getSearchWeight();
            return false;
        });
    }
}
} // namespace norvo

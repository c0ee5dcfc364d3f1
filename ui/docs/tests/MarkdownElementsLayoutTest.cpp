#include "tests/support/MessageLoop.h"
#include "ui/css/Selector.h"
#include "ui/docs/markdown/MarkdownCodeComponent.h"
#include "ui/docs/markdown/MarkdownRenderer.h"
#include "ui/docs/markdown/MarkdownTable.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using P = MarkdownParser;

template <typename E>
E* nth (const P& p, int index)
{
    int i = 0;

    for (auto* e : p.getElements())
        if (auto* t = dynamic_cast<E*> (e))
            if (i++ == index)
                return t;

    return nullptr;
}

juce::String codeOfLines (int n)
{
    juce::String s = "```cpp\n";

    for (int i = 0; i < n; ++i)
        s << "int x" << i << " = " << i << ";\n";

    return s + "```\n\n";
}
} // namespace

TEST (MarkdownTableLayoutTest, ColumnsShareTheWidthByWeightAndFixedOnesKeepTheirPixels)
{
    struct Case
    {
        const char* markdown;
        float expected[2];
    };

    const Case cases[] = { { "| a | b |\n|---|---|\n| 1 | 2 |\n", { 300.0f, 300.0f } },
                           { "| a | b |\n|--|----|\n| 1 | 2 |\n", { 200.0f, 400.0f } },
                           { "| a | b |\n|---:150|---|\n| 1 | 2 |\n", { 150.0f, 600.0f } } };

    for (const auto& c : cases)
    {
        P p (c.markdown);
        p.parse();
        auto* t = nth<P::MarkdownTable> (p, 0);
        ASSERT_NE (t, nullptr) << c.markdown;
        t->getHeightForWidth (600.0f);

        for (int i = 0; i < 2; ++i)
            EXPECT_FLOAT_EQ (t->rows[0].columns[(size_t) i].area.getWidth(), c.expected[i]) << c.markdown << " column " << i;
    }
}

TEST (MarkdownTableLayoutTest, ARowWiderThanTheTableIsCutAtItsEdge)
{
    P p ("| a | b |\n|---:500|---:500|\n| wide | beyond the table edge text |\n");
    p.parse();
    auto* t = nth<P::MarkdownTable> (p, 0);
    ASSERT_NE (t, nullptr);
    t->styleData.tableBgColour = juce::Colours::red;

    const auto h = t->getHeightForWidth (600.0f);
    juce::Image img (juce::Image::ARGB, 1100, (int) h + 10, true);
    {
        juce::Graphics g (img);
        t->draw (g, { 0.0f, 0.0f, 600.0f, h });
    }

    int outside = 0, inside = 0;

    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            (x >= 600 ? outside : inside) += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (inside, 1000);
    EXPECT_EQ (outside, 0);
}

TEST (MarkdownHeadlineTest, MarginsShrinkWithTheLevelAndTheStyleCanSetThem)
{
    P::StyleData style;
    style.fontSize = 17.0f;

    P p ("");
    p.setStyleData (style);
    p.setNewText ("# One\n\n# One again\n\n## Two\n\n### Three\n\n#### Four\n\n");
    const float expected[] = { 30.0f, 50.0f, 45.0f, 40.0f, 35.0f };

    for (int i = 0; i < 5; ++i)
    {
        auto* h = nth<P::Headline> (p, i);
        ASSERT_NE (h, nullptr);
        EXPECT_FLOAT_EQ (h->getTopMargin(), expected[i]) << i;
    }

    style.margins[0] = { (int) simple_css::ElementType::Headline2, 7.0f, 3.0f };
    p.setStyleData (style);
    auto* h2 = nth<P::Headline> (p, 2);
    ASSERT_NE (h2, nullptr);
    EXPECT_FLOAT_EQ (h2->getTopMargin(), 27.0f);
    EXPECT_EQ (nth<P::Headline> (p, 0)->getAnchor(), "#one");
}

TEST (MarkdownCommentTest, TheMarginGrowsWithTheFontSize)
{
    P::StyleData style;
    style.fontSize = 17.0f;
    P p ("");
    p.setStyleData (style);
    p.setNewText ("> A comment\n\n");
    auto* c = nth<P::Comment> (p, 0);
    ASSERT_NE (c, nullptr);
    EXPECT_FLOAT_EQ (c->getTopMargin(), 12.0f);

    style.fontSize = 34.0f;
    p.setStyleData (style);
    EXPECT_FLOAT_EQ (nth<P::Comment> (p, 0)->getTopMargin(), 24.0f);
}

TEST (MarkdownCodeBlockTest, LongCodeStartsCollapsedAndExpandsThePage)
{
    MarkdownRenderer r (codeOfLines (20) + codeOfLines (21));
    r.parse();
    const auto before = r.getHeightForWidth (600.0f, false);

    auto* shortBlock = nth<P::CodeBlock> (r, 0);
    auto* longBlock = nth<P::CodeBlock> (r, 1);
    ASSERT_TRUE (shortBlock != nullptr && longBlock != nullptr);

    auto* shortView = dynamic_cast<MarkdownCodeComponentBase*> (shortBlock->createComponent (600));
    auto* longView = dynamic_cast<MarkdownCodeComponentBase*> (longBlock->createComponent (600));
    ASSERT_TRUE (shortView != nullptr && longView != nullptr);
    EXPECT_EQ (shortBlock->createComponent (300), shortView);

    const auto l = shortView->getLineHeight();
    ASSERT_GT (l, 0);
    EXPECT_EQ (shortView->getPreferredHeight(), (20 + 2) * l);
    EXPECT_FALSE (shortView->getOverlay().isVisible());
    EXPECT_EQ (longView->getPreferredHeight(), 2 * l);
    EXPECT_EQ (longView->getExpandButton().getButtonText(), "Expand this code");

    longBlock->createComponent (600);
    ASSERT_TRUE (longView->getOverlay().isVisible());
    EXPECT_GT (longView->getOverlay().getX(), 0);
    EXPECT_EQ (longView->getOverlay().getRight(), 600);
    EXPECT_EQ (longView->getExpandButton().getBounds().getCentreX(), longView->getOverlay().getBounds().getCentreX());

    longView->getExpandButton().triggerClick();
    brindle::test::runMessageLoopFor (50);

    EXPECT_EQ (longView->getPreferredHeight(), (21 + 2) * l);
    EXPECT_FLOAT_EQ (r.getTotalHeight(), before + (float) (21 * l));
    EXPECT_FALSE (longView->getOverlay().isVisible());
}
} // namespace norvo

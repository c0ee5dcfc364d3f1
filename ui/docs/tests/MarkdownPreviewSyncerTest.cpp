#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/docs/editor/MarkdownPreviewSyncer.h"

#include <gtest/gtest.h>

namespace mcl
{
namespace
{
struct EmptyHolder : public norvo::MarkdownDatabaseHolder
{
    EmptyHolder()
    {
        setDatabase (std::make_unique<norvo::MarkdownDataBase>());
        rebuildDatabase();
    }

    void addResolversTo (ContentProcessor& p) override { p.addLinkResolver (p.createDefaultLinkResolver()); }
    void addItemGenerators() override {}
    juce::File getCachedDocumentationFolder() const override { return {}; }
    juce::File getDocumentationRootFolder() const override { return {}; }
    bool usesCachedDatabase() const override { return true; }
    juce::ValueTree getEmbeddedContent() const override { return content; }

    juce::ValueTree content { "Item" };
};

// Counts the renders of a new text; a render may parse more than once (style, then text).
struct RenderCounter : public norvo::MarkdownRenderer::Listener
{
    explicit RenderCounter (norvo::MarkdownRenderer& r) : renderer (r) {}

    void markdownWasParsed (const juce::Result&) override
    {
        if (renderer.getText() != lastText && ++count == 1)
            firstRenderTime = juce::Time::getMillisecondCounterHiRes();

        lastText = renderer.getText();
    }

    norvo::MarkdownRenderer& renderer;
    juce::String lastText;
    int count = 0;
    double firstRenderTime = 0.0;
};

// A page whose first element starts at the given line and holds the lines up to the second,
// which starts at `next`, followed by enough paragraphs to scroll.
juce::String pageWithElementsAt (int first, int next)
{
    juce::StringArray lines;

    for (int i = 0; i < first; ++i)
        lines.add ({});

    for (int i = first; i < next - 1; ++i)
        lines.add ("Text of line " + juce::String (i));

    lines.add ({});
    lines.add ("# Second");

    for (int i = 0; i < 60; ++i)
    {
        lines.add ({});
        lines.add ("A paragraph to scroll through, number " + juce::String (i) + ".");
    }

    return lines.joinIntoString ("\n");
}

// An editor and a preview side by side on the desktop, kept in step by a syncer.
struct Pair
{
    explicit Pair (const juce::String& text)
    {
        host.setSize (1000, 600);
        host.addAndMakeVisible (preview);
        host.addAndMakeVisible (*editor);
        preview.setBounds (0, 0, 500, 600);
        editor->setBounds (500, 0, 500, 300);
        host.addToDesktop (0);
        host.setVisible (true);

        editor->codeDocument.replaceAllContent (text);
        syncer = std::make_unique<MarkdownPreviewSyncer> (preview, *editor);
        syncer->renderNow();
        parses.lastText = preview.renderer.getText();
        preview.renderer.addListener (&parses);

        // The page settles its first layout and scroll position on later messages.
        brindle::test::runMessageLoopFor (100);
    }

    ~Pair()
    {
        syncer.reset();
        host.removeFromDesktop();
    }

    norvo::MarkdownParser::Element& element (int i) { return *preview.renderer.getElements()[i]; }
    float totalOf (int i) { return element (i).getTopMargin() + element (i).getHeightForWidth (preview.renderer.getLayoutWidth()); }
    int previewY() const { return preview.viewport->getViewPositionY(); }

    EmptyHolder holder;
    juce::Component host;
    norvo::MarkdownPreview preview { holder };
    std::unique_ptr<FullEditor> editor = std::make_unique<FullEditor>();
    std::unique_ptr<MarkdownPreviewSyncer> syncer;
    RenderCounter parses { preview.renderer };
};
} // namespace

TEST (MarkdownPreviewSyncerTest, TheEditorsTopRowScrollsThePreviewInsideTheElementThatHoldsIt)
{
    Pair p (pageWithElementsAt (38, 44));
    ASSERT_GT (p.preview.renderer.getElements().size(), 2);
    ASSERT_EQ (p.element (0).lineNumber, 38);
    ASSERT_EQ (p.element (1).lineNumber, 44);
    const auto total = p.totalOf (0);

    struct Case
    {
        float nudge;
        float fraction;
    };

    // Exactly at row 40 the row above reaches into the top edge; one unit lower row 40 does.
    for (const auto c : { Case { 0.0f, 1.0f / 6.0f }, Case { -1.0f, 2.0f / 6.0f } })
    {
        p.editor->editor.scrollToLine (40);
        p.editor->editor.translateView (c.nudge);
        EXPECT_EQ (p.previewY(), (int) (total * c.fraction)) << c.nudge;

        // The preview's own report of that move comes later and is not followed back.
        const auto editorY = p.editor->editor.getTranslationY();
        brindle::test::runMessageLoopFor (100);
        EXPECT_FLOAT_EQ (p.editor->editor.getTranslationY(), editorY) << c.nudge;
    }
}

TEST (MarkdownPreviewSyncerTest, ThePreviewScrollsTheEditorToTheInterpolatedLineAndPastTheEndToTheLast)
{
    Pair p (pageWithElementsAt (10, 18));
    ASSERT_EQ (p.element (0).lineNumber, 10);
    ASSERT_EQ (p.element (1).lineNumber, 18);

    auto& r = p.preview.renderer;
    const auto y = r.getYForLineNumber (10) + 0.75f * p.totalOf (0);
    EXPECT_EQ (r.getLineNumberForY (y), 16);

    p.preview.viewport->setViewPosition (0, (int) std::ceil (y));
    const auto target = -p.editor->document.getRowPosition (16);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.editor->editor.getTranslationY() == target; }));

    const auto lastLine = p.editor->codeDocument.getNumLines() - 1;
    EXPECT_EQ (r.getLineNumberForY (r.getTotalHeight() + 50.0f), lastLine);

    p.editor->editor.scrollToLine (r.getLineNumberForY (r.getTotalHeight() + 50.0f));
    EXPECT_EQ (p.editor->editor.getVisibleRowRange().getEnd(), lastLine + 1);
}

TEST (MarkdownPreviewSyncerTest, AnEditorScrolledIntoTheLastElementMovesThePreviewInsideItAndNotToTheTop)
{
    juce::StringArray lines { "# Page", "" };

    for (int i = 0; i < 120; ++i)
        lines.add ("One long closing paragraph, line " + juce::String (i));

    Pair p (lines.joinIntoString ("\n"));
    auto& r = p.preview.renderer;
    ASSERT_EQ (r.getElements().size(), 2);
    const auto start = p.element (1).lineNumber;

    p.editor->editor.scrollToLine (start + 60);
    const auto top = p.editor->editor.getVisibleRowRange().getStart();
    ASSERT_GT (top, start);
    EXPECT_GT (p.previewY(), (int) r.getYForLineNumber (start));
    EXPECT_EQ (p.previewY(), (int) r.getYForLineNumber (top));
}

TEST (MarkdownPreviewSyncerTest, ABurstOfTypingRendersOnceHalfASecondAfterTheLastKey)
{
    Pair p ("# Page\n\nText");
    auto& code = p.editor->codeDocument;
    p.parses.count = 0;

    // Keys well inside the pause, even where an instrumented build stretches the loop between them;
    // the render's own time says whether it waited for the last one.
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
            brindle::test::runMessageLoopFor (200 / brindle::test::slowBuildScale);

        code.insertText (code.getNumCharacters(), "x");
    }

    const auto lastKey = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.parses.count > 0; }));
    // JUCE's timer thread counts a stall before a restart against the new countdown, so the render
    // can come a little early: it must come later than one counted from the key before the last
    // could, and the pause is measured in normal builds only, where stalls stay short.
    if (brindle::test::slowBuildScale == 1)
    {
        EXPECT_GE (p.parses.firstRenderTime - lastKey, 400.0);
    }
    EXPECT_EQ (p.preview.renderer.getText(), "# Page\n\nTextxxx");

    brindle::test::runMessageLoopFor (600);
    EXPECT_EQ (p.parses.count, 1);
}

TEST (MarkdownPreviewSyncerTest, AHiddenSideStopsTheFollowingButNotTheRendering)
{
    Pair p (pageWithElementsAt (38, 44));
    p.editor->setVisible (false);
    p.editor->editor.scrollToLine (44);
    EXPECT_EQ (p.previewY(), 0);

    p.parses.count = 0;
    p.editor->codeDocument.insertText (0, "More\n");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return p.parses.count == 1; }));
}

TEST (MarkdownPreviewSyncerTest, EitherSideMayGoFirst)
{
    {
        Pair p ("# Page");
        p.editor.reset();
        p.syncer->synchronise (true);
        p.syncer->renderNow();
        p.preview.viewport->setViewPosition (0, 10);
        brindle::test::runMessageLoopFor (50);
        p.syncer.reset();
    }

    auto preview = std::make_unique<Pair> ("# Page");
    auto editor = std::move (preview->editor);
    auto syncer = std::move (preview->syncer);
    preview.reset();

    editor->codeDocument.insertText (0, "x");
    editor->editor.scrollToLine (0);
    syncer->renderNow();
    syncer.reset();
    editor->codeDocument.insertText (0, "y");
    EXPECT_EQ (editor->codeDocument.getAllContent(), "yx# Page");
}

namespace
{
// Hears a scroll bar's moves; added after the syncer, it is told before it.
struct MoveHeard : public juce::ScrollBar::Listener
{
    void scrollBarMoved (juce::ScrollBar*, double) override { heard = true; }
    bool heard = false;
};
} // namespace

// A side that outlives the syncer scrolls on without reaching it, whichever side went first.
TEST (MarkdownPreviewSyncerTest, TheSideLeftAfterTheSyncerScrollsWithoutIt)
{
    for (const bool previewGoesFirst : { true, false })
    {
        SCOPED_TRACE (previewGoesFirst ? "the preview went first" : "the editor went first");
        auto pair = std::make_unique<Pair> (pageWithElementsAt (38, 44));
        std::unique_ptr<FullEditor> editor;
        MoveHeard moves;
        juce::ScrollBar* bar = nullptr;

        if (previewGoesFirst)
        {
            editor = std::move (pair->editor);
            auto syncer = std::move (pair->syncer);
            pair.reset();
            syncer.reset();
            bar = &editor->editor.getVerticalScrollBar();
            bar->addListener (&moves);
            editor->editor.scrollToLine (30);
        }
        else
        {
            pair->editor.reset();
            pair->syncer.reset();
            bar = &pair->preview.viewport->getVerticalScrollBar();
            bar->addListener (&moves);
            pair->preview.viewport->setViewPosition (0, 200);
        }

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return moves.heard; }));
        bar->removeListener (&moves);
    }
}
} // namespace mcl

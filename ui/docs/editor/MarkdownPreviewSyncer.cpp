/*
 * Carries text and scroll position between an editor and its preview by listening to the code
 * document and to both vertical scroll bars. An edit restarts a timer whose callback hands the
 * whole text to the preview and then aligns it to the editor's top row. Scroll reports go through
 * scrollBarMoved to synchronise, and the syncing flag, shared by these paths, keeps one side's
 * move from being answered by the other.
 */
#include "ui/docs/editor/MarkdownPreviewSyncer.h"

#include "ui/docs/browser/MarkdownPreviewPage.h"

#include <limits>

namespace mcl
{
MarkdownPreviewSyncer::MarkdownPreviewSyncer (norvo::MarkdownPreview& p, FullEditor& e) : preview (&p), editor (&e)
{
    e.codeDocument.addListener (this);
    p.viewport->getVerticalScrollBar().addListener (this);
    e.editor.getVerticalScrollBar().addListener (this);
}

MarkdownPreviewSyncer::~MarkdownPreviewSyncer()
{
    // Either side may have gone first: the one left still lists this syncer.
    if (auto* p = preview.getComponent())
        p->viewport->getVerticalScrollBar().removeListener (this);

    if (auto* e = editor.getComponent())
    {
        e->editor.getVerticalScrollBar().removeListener (this);
        e->codeDocument.removeListener (this);
    }
}

void MarkdownPreviewSyncer::codeDocumentTextInserted (const juce::String&, int)
{
    // Starting a running timer begins its countdown again, so a burst of edits ends in one render.
    startTimer (renderDelayMs);
}

void MarkdownPreviewSyncer::codeDocumentTextDeleted (int, int)
{
    startTimer (renderDelayMs);
}

void MarkdownPreviewSyncer::timerCallback()
{
    auto* p = preview.getComponent();
    auto* e = editor.getComponent();

    if (p == nullptr || e == nullptr)
        return;

    {
        const juce::ScopedValueSetter<bool> guard (syncing, true);
        const juce::ScopedValueSetter<bool> inPlace (p->updating, true);

        if (p->isShowing())
            p->internalComponent->setNewText (e->codeDocument.getAllContent(), false);

        stopTimer();
    }

    // Has to come after the block above, because synchronise returns at once while syncing is
    // raised.
    synchronise (true);
}

void MarkdownPreviewSyncer::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    auto* e = editor.getComponent();

    if (e == nullptr || preview == nullptr)
        return;

    const auto fromEditor = bar == &e->editor.getVerticalScrollBar();

    if (syncing)
    {
        previewReportedAtOnce = previewReportedAtOnce || ! fromEditor;
        return;
    }

    if (! fromEditor && ownPreviewPosition != -1)
    {
        const auto own = juce::roundToInt (newRangeStart) == ownPreviewPosition;
        // Forgotten after one report, whether it matched or not, so that a later scroll by the
        // user to the same place is still followed.
        ownPreviewPosition = -1;

        if (own)
            return;
    }

    synchronise (fromEditor);
}

void MarkdownPreviewSyncer::synchronise (bool editorToPreview)
{
    auto* p = preview.getComponent();
    auto* e = editor.getComponent();

    if (syncing || p == nullptr || e == nullptr || ! p->isVisible() || ! e->isVisible())
        return;

    const juce::ScopedValueSetter<bool> guard (syncing, true);

    if (editorToPreview)
    {
        const auto line = e->editor.getVisibleRowRange().getStart();
        const auto y = p->renderer.getYForLineNumber (line);
        const auto inRange = y >= (float) std::numeric_limits<int>::min() && y <= (float) std::numeric_limits<int>::max();
        const auto before = p->viewport->getViewPositionY();
        previewReportedAtOnce = false;
        p->viewport->setViewPosition (0, inRange ? (int) y : std::numeric_limits<int>::min());

        // Remembered only if the view moved and its bar has not reported yet. Otherwise the value
        // would wait for a report that is not due and swallow a later scroll by the user.
        if (p->viewport->getViewPositionY() != before && ! previewReportedAtOnce)
            ownPreviewPosition = p->viewport->getViewPositionY();
    }
    else
    {
        const auto line = p->renderer.getLineNumberForY ((float) p->viewport->getViewPositionY());
        e->editor.scrollToLine (line);
    }
}
} // namespace mcl

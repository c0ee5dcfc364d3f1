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
    if (auto* e = editor.getComponent())
    {
        if (auto* p = preview.getComponent())
        {
            p->viewport->getVerticalScrollBar().removeListener (this);
            e->editor.getVerticalScrollBar().removeListener (this);
        }

        e->codeDocument.removeListener (this);
    }
}

void MarkdownPreviewSyncer::codeDocumentTextInserted (const juce::String&, int)
{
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

        if (p->isShowing())
            p->internalComponent->setNewText (e->codeDocument.getAllContent(), false);

        stopTimer();
    }

    synchronise (true);
}

void MarkdownPreviewSyncer::scrollBarMoved (juce::ScrollBar* bar, double)
{
    auto* e = editor.getComponent();

    if (e == nullptr || preview == nullptr)
        return;

    synchronise (bar == &e->editor.getVerticalScrollBar());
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
        p->viewport->setViewPosition (0, inRange ? (int) y : std::numeric_limits<int>::min());
    }
    else
    {
        const auto line = p->renderer.getLineNumberForY ((float) p->viewport->getViewPositionY());
        e->editor.scrollToLine (line);
    }
}
} // namespace mcl

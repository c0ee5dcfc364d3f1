#pragma once

#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/editor/FullEditor.h"

namespace mcl
{
/** Keeps a markdown code editor and its rendered preview in step: the preview renders the
    editor's text again 500 ms after the last edit, and scrolling either side scrolls the other
    to the same source line. Either side may be deleted first; the syncer then does nothing.
    The owner keeps one syncer per editor and preview. Message thread. */
class MarkdownPreviewSyncer : private juce::Timer,
                              private juce::CodeDocument::Listener,
                              private juce::ScrollBar::Listener
{
public:
    static constexpr int renderDelayMs = 500;

    MarkdownPreviewSyncer (norvo::MarkdownPreview& preview, FullEditor& editor);
    ~MarkdownPreviewSyncer() override;

    /** Scrolls the preview to the editor's top row, or the editor to the preview's line. */
    void synchronise (bool editorToPreview);

    /** Renders the editor's text into the preview now (when it is showing) and follows the
        editor. */
    void renderNow() { timerCallback(); }

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void codeDocumentTextInserted (const juce::String& text, int position) override;
    void codeDocumentTextDeleted (int start, int end) override;

    bool syncing = false;

    // The viewport may tell its scroll bar's listeners later, after syncing has ended: the move
    // the syncer made itself is then recognised by its position and not followed back.
    int ownPreviewPosition = -1;
    bool previewReportedAtOnce = false;
    juce::Component::SafePointer<norvo::MarkdownPreview> preview;
    juce::Component::SafePointer<FullEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (MarkdownPreviewSyncer)
};
} // namespace mcl

#pragma once

#include "panels/docs/NorvoMarkdownPreview.h"
#include "ui/docs/editor/MarkdownPreviewSyncer.h"
#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"

#include <memory>

namespace norvo
{
/** "Markdown Editor": a tab of the interface's layout in which the documentation browser's
    author edits a page, or the text the browser shows, kept in step with the browser. The
    command key with S writes the page back to its file. Message thread. */
class MarkdownEditorPanel : public juce::Component,
                            public FloatingTileContent,
                            public MarkdownEditorTarget
{
public:
    explicit MarkdownEditorPanel (FloatingTile* parent);
    ~MarkdownEditorPanel() override;

    /** The editor for the file in the tab component: the tab that edits it already, selected,
        else a new tab (always one for a text without a file). What the browser opens pages in. */
    static MarkdownEditorTarget* openInTabs (FloatingTabComponent& tabs, const juce::File& file);

    juce::Identifier getPanelTypeId() const override { return PanelIds::MarkdownEditor; }

    /** Shows the text under the title and follows the preview. Opened again for its file with
        unsaved edits, the panel keeps them instead of the text. */
    void editMarkdown (NorvoMarkdownPreview& preview, const juce::File& file, const juce::String& text,
                       const juce::String& title) override;

    /** Writes the document to its file as it stands, line ends included. */
    juce::Result save();

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::File& getFile() const noexcept { return currentFile; }
    NorvoMarkdownPreview* getPreview() const noexcept { return preview.getComponent(); }

    mcl::FullEditor editor;

private:
    juce::File currentFile;
    juce::Component::SafePointer<NorvoMarkdownPreview> preview;

    // After the editor, so that it goes first.
    std::unique_ptr<mcl::MarkdownPreviewSyncer> syncer;

    JUCE_DECLARE_NON_COPYABLE (MarkdownEditorPanel)
};
} // namespace norvo

/*
 * Hosts one markdown document in a tab and ties it to the preview it was opened from. openInTabs
 * picks or makes the tab, then editMarkdown loads the text and starts the syncer between editor
 * and preview. The code document's save point is the state the methods share: loading and saving
 * set it, and opening the same file again asks it whether there are edits to keep.
 */
#include "panels/docs/MarkdownEditorPanel.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"

namespace norvo
{
MarkdownEditorPanel::MarkdownEditorPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    addAndMakeVisible (editor);
}

MarkdownEditorPanel::~MarkdownEditorPanel()
{
    syncer.reset();
}

MarkdownEditorTarget* MarkdownEditorPanel::openInTabs (FloatingTabComponent& tabs, const juce::File& file)
{
    // Two documents of one file would each overwrite what the other saved.
    if (file != juce::File())
    {
        for (int i = 0; i < tabs.getNumComponents(); ++i)
        {
            auto* panel = dynamic_cast<MarkdownEditorPanel*> (tabs.getComponent (i)->getCurrentFloatingPanel());

            if (panel != nullptr && panel->getFile() == file)
            {
                tabs.setCurrentTabIndex (i);
                return panel;
            }
        }
    }

    tabs.addEmptyTab();
    // The new tab is taken to be the last one: with two tabs before, the count is now 3 and the
    // index 2.
    auto* tile = tabs.getComponent (tabs.getNumComponents() - 1);
    auto panel = std::make_unique<MarkdownEditorPanel> (tile);
    // Read before the move below, which leaves the unique_ptr empty.
    auto* target = panel.get();
    tile->setNewContent (std::move (panel));
    return target;
}

void MarkdownEditorPanel::editMarkdown (NorvoMarkdownPreview& p, const juce::File& file, const juce::String& text, const juce::String& title)
{
    // Must be worked out before currentFile is overwritten, or the two files would compare equal
    // every time. A text without a file is replaced even if it was edited, since nothing shows
    // that both are the same document.
    const auto keepEdits = file != juce::File() && file == currentFile && editor.codeDocument.hasChangedSinceSavePoint();

    // Gone before the text is swapped, so that the old syncer does not carry the new page to the
    // preview it was made for.
    syncer.reset();
    preview = &p;
    currentFile = file;

    if (! keepEdits)
    {
        editor.codeDocument.replaceAllContent (text);
        // Otherwise undo could step back past the load into the previous page, which would then be
        // saved to this file.
        editor.codeDocument.clearUndoHistory();
        editor.codeDocument.setSavePoint();
    }

    syncer = std::make_unique<mcl::MarkdownPreviewSyncer> (p, editor);
    setCustomTitle (title);
}

juce::Result MarkdownEditorPanel::save()
{
    if (currentFile == juce::File())
        return juce::Result::fail ("This text has no file to be saved to");

    // The flags select UTF-8 without a byte order mark, and the null line ending leaves the line
    // ends as they are.
    if (! currentFile.replaceWithText (editor.codeDocument.getAllContent(), false, false, nullptr))
        return juce::Result::fail ("The file " + currentFile.getFullPathName() + " could not be written");

    // Reached only after a successful write: a failed save leaves the document marked as changed,
    // so editMarkdown still keeps the edits.
    editor.codeDocument.setSavePoint();
    return juce::Result::ok();
}

bool MarkdownEditorPanel::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0))
        return false;

    if (const auto r = save(); r.failed())
        if (auto* host = dynamic_cast<ResourceHost*> (getMainController()))
            host->showMessageWindow ("Saving failed", r.getErrorMessage(), PresetHandler::Error);

    // The key counts as handled even if saving failed, so it does not travel on to a parent
    // component.
    return true;
}

void MarkdownEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MarkdownEditorPanel::resized()
{
    auto* tile = getParentShell();
    editor.setBounds (tile != nullptr ? tile->getContentBounds() : getLocalBounds());
}
} // namespace norvo

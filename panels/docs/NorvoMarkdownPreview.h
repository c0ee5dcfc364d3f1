#pragma once

#include "ui/docs/browser/MarkdownPreview.h"

namespace norvo
{
class ResourceHost;
class FloatingTabComponent;
class NorvoMarkdownPreview;

/** What the "Markdown Editor" panel of the code editor's layer offers the preview: a markdown
    document for a file (none for a shown text) under a title, kept in step with the preview. */
class MarkdownEditorTarget
{
public:
    virtual ~MarkdownEditorTarget() = default;
    virtual void editMarkdown (NorvoMarkdownPreview& preview, const juce::File& file, const juce::String& text,
                               const juce::String& title) = 0;
};

/** The documentation browser with the author's tools: the edit button switches editing on and
    off, which sets up the documentation repository on first use and starts a documentation
    update each time, and shows or hides the editor tiles beside the preview. Message thread. */
class NorvoMarkdownPreview : public MarkdownPreview
{
public:
    static constexpr const char* repositoryMarkerFolder = "norvo-modules";

    explicit NorvoMarkdownPreview (MarkdownDatabaseHolder& holder);

    /** Asks what the switch needs through the instance's dialogs; the switch ends in the
        dialogs' callbacks. Without an instance to ask nothing changes and the button goes back. */
    void enableEditing (bool shouldBeEnabled) override;

    /** Opens the link's markdown file, or the text shown when editShownText is set, in a new
        "Markdown Editor" tab of the interface's first tab component. A missing file is created
        from the page template once the user agrees. Without a layout that can show the editor
        nothing changes. */
    void editPage (const DocumentationLink& link, bool editShownText) override;

    /** The file the resolvers, or else the source folder, give for the link. */
    juce::File findPageFile (const DocumentationLink& link) const;

    /** The front matter and placeholder text of a page that does not exist yet. */
    static juce::String createPageTemplate (const juce::File& file);

    /** Hands out the "Markdown Editor" panel of the tab component for the file (none for a
        shown text), adding a tab where it needs one. Set when an instance installs the
        documentation; until then pages open nowhere. */
    using EditorTabFactory = std::function<MarkdownEditorTarget*(FloatingTabComponent& tabs, const juce::File& file)>;
    static void setEditorTabFactory (EditorTabFactory f);

private:
    bool hasRepository() const;
    void setUpRepository (ResourceHost& host);
    void repositoryChosen (ResourceHost& host, const juce::File& folder);
    void switchedTo (bool on, bool fastMode);
    void resetEditButton();
    void openInEditor (const juce::File& file, const juce::String& text, const juce::String& title);

    JUCE_DECLARE_NON_COPYABLE (NorvoMarkdownPreview)
};
} // namespace norvo

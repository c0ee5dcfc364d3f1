#pragma once

#include "ui/docs/browser/MarkdownPreview.h"

namespace norvo
{
class ResourceHost;
class NorvoSettings;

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

private:
    void setUpRepository (ResourceHost& host);
    void repositoryChosen (ResourceHost& host, const juce::File& folder);
    void switchedTo (bool on, bool fastMode);
    void resetEditButton();

    JUCE_DECLARE_NON_COPYABLE (NorvoMarkdownPreview)
};
} // namespace norvo

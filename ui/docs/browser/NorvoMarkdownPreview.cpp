/*
 * Carries the edit switch through its questions. enableEditing finds the host whose dialogs it can
 * use, then either switches at once or asks first; the way to a missing repository leads through
 * setUpRepository and repositoryChosen. Successful paths end in switchedTo, which starts the
 * update and adapts the surrounding tiles. editingEnabled is raised only once a documentation
 * folder is there, and a set-up that ends early puts the button back.
 */
#include "ui/docs/browser/NorvoMarkdownPreview.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"
#include "ui/docs/updater/DocUpdater.h"
#include "ui/panels/FloatingTile.h"
#include "ui/panels/FloatingTileContainer.h"

namespace norvo
{
NorvoMarkdownPreview::NorvoMarkdownPreview (MarkdownDatabaseHolder& h) : MarkdownPreview (h) {}

// Sends no notification: a reported change would come back through the bar's buttonClicked into
// enableEditing.
void NorvoMarkdownPreview::resetEditButton()
{
    toolbar->editButton.setToggleState (false, juce::dontSendNotification);
}

void NorvoMarkdownPreview::enableEditing (bool on)
{
    // Keeps a repeated request for the present state from starting another update or dialog.
    if (on == editingEnabled)
        return;

    auto* host = DocUpdater::findResourceHost (getHolder());

    if (host == nullptr)
    {
        resetEditButton();
        return;
    }

    // The dialogs answer later, when the browser may have been closed, so their callbacks reach it
    // through a SafePointer. The host is captured as a plain pointer and has to outlive its
    // dialogs.
    juce::Component::SafePointer<NorvoMarkdownPreview> safe (this);

    if (! on)
    {
        // Editing counts as off before the question is answered; the answer decides just how the
        // update runs. Yes gives fastMode = false, no gives fastMode = true, and both go through
        // switchedTo, so the tiles are hidden either way.
        editingEnabled = false;
        host->showOkCancelWindow ("Update local cached documentation", "Do you want to update the local cached documentation from your edited files",
                                  PresetHandler::Question, [safe] (bool yes) {
                                      if (auto* p = safe.getComponent())
                                          p->switchedTo (false, ! yes);
                                  });
        return;
    }

    // With the folder in place nothing has to be asked, and the switch happens within this call.
    if (getHolder().getDocumentationRootFolder().isDirectory())
    {
        editingEnabled = true;
        switchedTo (true, true);
        return;
    }

    host->showOkCancelWindow ("Setup documentation repository for editing",
                              "You haven't setup a folder for the norvo_documentation repository. Do you want to do this now?\n"
                              "If you want to edit this documentation, you have to clone the norvo_documentation repository and select "
                              "the folder here.",
                              PresetHandler::Question, [safe, host] (bool yes) {
                                  if (auto* p = safe.getComponent())
                                  {
                                      if (yes)
                                          p->setUpRepository (*host);
                                      else
                                          p->resetEditButton();
                                  }
                              });
}

void NorvoMarkdownPreview::setUpRepository (ResourceHost& host)
{
    juce::Component::SafePointer<NorvoMarkdownPreview> safe (this);
    auto* h = &host;

    // The callback runs after this method has returned, so it takes the host by address and the
    // browser as a SafePointer.
    host.chooseDirectory ("Select norvo_documentation repository folder", [safe, h] (const juce::File& folder) {
        if (auto* p = safe.getComponent())
            p->repositoryChosen (*h, folder);
    });
}

void NorvoMarkdownPreview::repositoryChosen (ResourceHost& host, const juce::File& folder)
{
    // A cancelled choice sets nothing up, so editing stays off.
    if (folder == juce::File())
    {
        resetEditButton();
        return;
    }

    // The marker folder has to lie directly in the chosen one, so neither a folder above the
    // repository nor one inside it is accepted.
    if (! folder.isDirectory() || ! folder.getChildFile (repositoryMarkerFolder).isDirectory())
    {
        host.showMessageWindow ("Invalid folder",
                                "The directory you specified isn't the repository root folder.\nPlease pull the latest state and select the root folder",
                                PresetHandler::Error);
        resetEditButton();
        return;
    }

    // Just a host that is also a GlobalSettingManager has settings to write to. Without them the
    // set-up ends without a message and the button goes back.
    auto* manager = dynamic_cast<GlobalSettingManager*> (&host);
    auto* settings = manager != nullptr ? manager->getSettingsObject() : nullptr;

    if (settings == nullptr)
    {
        resetEditButton();
        return;
    }

    // The folder is on disk before the user is told it was set up.
    settings->setSetting (SettingsSectionKeys::DocSettings, SettingsKeys::DocRepository, folder.getFullPathName());

    // Editing is switched on only after the save has succeeded; an error is shown with its own
    // text.
    if (auto r = settings->saveCategory (SettingsSectionKeys::DocSettings); r.failed())
    {
        host.showMessageWindow ("Invalid folder", r.getErrorMessage(), PresetHandler::Error);
        resetEditButton();
        return;
    }

    host.showMessageWindow ("Success",
                            "You've setup the documentation folder successfully. You can start editing the files and make pull requests to "
                            "improve this documentation.",
                            PresetHandler::Notice);
    editingEnabled = true;
    switchedTo (true, true);
}

// Starts the update first and then adapts the layout, which is skipped for a browser that does not
// sit in a floating tile.
void NorvoMarkdownPreview::switchedTo (bool on, bool fastMode)
{
    // The updater is made on the heap because its dialog outlives this call. With fastMode set,
    // this method does not touch it again once it has been shown.
    auto* updater = new DocUpdater (getHolder(), fastMode, on);
    updater->showInModalBaseWindow (this);

    // A dialog that found no window to show in waits for an OK nobody can press.
    if (! fastMode && ! updater->isShownQuasiModally())
        delete updater;

    auto* tile = findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    if (auto* content = tile->getCurrentFloatingPanel())
        content->setCustomTitle (on ? "Preview" : "NORVO Documentation");

    if (auto* container = tile->getParentContainer())
    {
        // Shows or hides at most the container's first two components: with three, these are 0 and
        // 1. The preview's own tile has to come after them, or switching editing off would hide it
        // too.
        for (int i = 0; i < juce::jmin (2, container->getNumComponents()); ++i)
            container->getComponent (i)->getLayoutData().setVisible (on);

        // Changing the layout data alone moves nothing; the root layout has to be refreshed for it
        // to show.
        tile->refreshRootLayout();
    }
}
} // namespace norvo

/*
 * Lets an author switch editing on and off, set up the repository folder, and open or create the
 * markdown file of a page. Questions go to the resource host found through the page holder, and
 * the work carries on in the dialogs' callbacks after the calling method has returned. A switch
 * that goes through ends in switchedTo, which starts the update and changes the tiles, with
 * editingEnabled already set by then. A setup that is refused or fails puts the edit button back
 * instead. Pages and shown text end in openInEditor, which does nothing until a tab factory has
 * been set.
 */
#include "panels/docs/NorvoMarkdownPreview.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "engine/resources/ResourceHost.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"
#include "ui/docs/updater/DocUpdater.h"
#include "panels/ComponentWithBackendConnection.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTileContainer.h"

namespace norvo
{
namespace
{
// Held in a function so that it is built on first use, whatever the order in which other static
// objects are made. It starts out empty, which openInEditor checks for.
NorvoMarkdownPreview::EditorTabFactory& editorTabFactory()
{
    static NorvoMarkdownPreview::EditorTabFactory f;
    return f;
}
} // namespace

void NorvoMarkdownPreview::setEditorTabFactory (EditorTabFactory f)
{
    // Replaces the factory for every preview in the process; an empty one switches the opening of
    // pages off again.
    editorTabFactory() = std::move (f);
}

NorvoMarkdownPreview::NorvoMarkdownPreview (MarkdownDatabaseHolder& h) : MarkdownPreview (h) {}

void NorvoMarkdownPreview::resetEditButton()
{
    // Without a notification the button's listeners don't take the reset for another press by the
    // user.
    toolbar->editButton.setToggleState (false, juce::dontSendNotification);
}

void NorvoMarkdownPreview::enableEditing (bool on)
{
    // Only a real change goes on, so a repeated call asks no question and starts no second update.
    if (on == editingEnabled)
        return;

    auto* host = DocUpdater::findResourceHost (getHolder());

    if (host == nullptr)
    {
        resetEditButton();
        return;
    }

    // The dialogs answer later, when this preview may already be deleted; the safe pointer is null
    // by then and the answer is dropped.
    juce::Component::SafePointer<NorvoMarkdownPreview> safe (this);

    if (! on)
    {
        // The switch off holds whatever the answer is. The answer only picks the update: yes calls
        // switchedTo (false, false) for the full one, no calls switchedTo (false, true) for the
        // fast one.
        editingEnabled = false;
        host->showOkCancelWindow ("Update local cached documentation", "Do you want to update the local cached documentation from your edited files",
                                  PresetHandler::Question, [safe] (bool yes) {
                                      if (auto* p = safe.getComponent())
                                          p->switchedTo (false, ! yes);
                                  });
        return;
    }

    if (hasRepository())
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
                                  // Only the yes branch goes on to the folder choice;
                                  // editingEnabled is still false here and stays so until
                                  // repositoryChosen has succeeded.
                                  if (auto* p = safe.getComponent())
                                  {
                                      if (yes)
                                          p->setUpRepository (*host);
                                      else
                                          p->resetEditButton();
                                  }
                              });
}

bool NorvoMarkdownPreview::hasRepository() const
{
    // A holder without a repository answers its cache as the root, which holds no pages to edit.
    const auto root = getHolder().getDocumentationRootFolder();
    return root.isDirectory() && root != getHolder().getCachedDocumentationFolder();
}

void NorvoMarkdownPreview::setUpRepository (ResourceHost& host)
{
    juce::Component::SafePointer<NorvoMarkdownPreview> safe (this);
    auto* h = &host;

    // The choice comes back in a callback too, so the preview is checked again before
    // repositoryChosen does the rest.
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

    // The marker folder has to lie directly inside the chosen one. For a repository at docs/ the
    // choice docs/ passes, while its parent or docs/norvo-modules itself is turned down.
    if (! folder.isDirectory() || ! folder.getChildFile (repositoryMarkerFolder).isDirectory())
    {
        host.showMessageWindow ("Invalid folder",
                                "The directory you specified isn't the repository root folder.\nPlease pull the latest state and select the root folder",
                                PresetHandler::Error);
        resetEditButton();
        return;
    }

    // A host that manages no global settings gives null here. The choice could not be stored then,
    // so the setup stops with editing off.
    auto* manager = dynamic_cast<GlobalSettingManager*> (&host);
    auto* settings = manager != nullptr ? manager->getSettingsObject() : nullptr;

    if (settings == nullptr)
    {
        resetEditButton();
        return;
    }

    // The folder is on disk before the user is told it was set up.
    settings->setSetting (SettingsSectionKeys::DocSettings, SettingsKeys::DocRepository, folder.getFullPathName());

    // A failed write leaves before the holder is pointed at the folder, so pages keep coming from
    // where they came before.
    if (auto r = settings->saveCategory (SettingsSectionKeys::DocSettings); r.failed())
    {
        host.showMessageWindow ("Invalid folder", r.getErrorMessage(), PresetHandler::Error);
        resetEditButton();
        return;
    }

    // From now on pages are read from the repository and edits land in it.
    if (auto* project = dynamic_cast<ProjectDocDatabaseHolder*> (&getHolder()))
    {
        // The folder is set first because the rebuild after it has to read the new place. A holder
        // of another kind skips both steps.
        project->setRepositoryFolder (folder);
        project->rebuildDatabase();
    }

    host.showMessageWindow ("Success",
                            "You've setup the documentation folder successfully. You can start editing the files and make pull requests to "
                            "improve this documentation.",
                            PresetHandler::Notice);
    editingEnabled = true;
    switchedTo (true, true);
}

// With a modal window around, the updater shows itself in it in either mode. Without one only a
// fast update runs, in the background, and a full one is left out; title and tiles change in each
// case.
void NorvoMarkdownPreview::switchedTo (bool on, bool fastMode)
{
    // Without a window to show in, a dialog would wait for an OK nobody can press.
    if (ModalBaseWindow::findFor (this) != nullptr)
        (new DocUpdater (getHolder(), fastMode, on))->showInModalBaseWindow (this);
    else if (fastMode)
        DocUpdater::startInBackground (getHolder(), on);

    auto* tile = findParentComponentOfClass<FloatingTile>();

    // A preview outside a floating tile has no title or neighbours to change; its update has been
    // started above all the same.
    if (tile == nullptr)
        return;

    if (auto* content = tile->getCurrentFloatingPanel())
        content->setCustomTitle (on ? "Preview" : "NORVO Documentation");

    if (auto* container = tile->getParentContainer())
    {
        // Touches the first two tiles of the container at most: with five components indices 0 and
        // 1, with a single one only index 0.
        for (int i = 0; i < juce::jmin (2, container->getNumComponents()); ++i)
            container->getComponent (i)->getLayoutData().setVisible (on);

        // The visibility flags are only layout data, so the layout is refreshed after both have
        // been set.
        tile->refreshRootLayout();
    }
}
// Asks the resolvers in their order and takes the first file that exists. Otherwise the link is
// resolved against rootDirectory, and that result may be missing or empty, which editPage has to
// tell apart.
juce::File NorvoMarkdownPreview::findPageFile (const DocumentationLink& link) const
{
    juce::File file;

    for (int i = 0; i < getNumLinkResolvers(); ++i)
    {
        if (auto* r = dynamic_cast<MarkdownParser::LinkResolver*> (getLinkResolver (i)))
        {
            file = r->getFileToEdit (link);

            if (file.existsAsFile())
                return file;
        }
    }

    return file.existsAsFile() ? file : link.toFile (DocumentationLink::MarkdownSource, rootDirectory);
}

juce::String NorvoMarkdownPreview::createPageTemplate (const juce::File& file)
{
    // A page named readme says nothing about its topic, so its folder names it:
    // my-first-page/Readme.md gives "my first page" and then "My First Page". Any other file keeps
    // its own name, so gain.md gives "gain".
    auto name = file.getFileNameWithoutExtension();

    if (name.toLowerCase() == "readme")
    {
        auto words = juce::StringArray::fromTokens (file.getParentDirectory().getFileName().replaceCharacter ('-', ' '), " ", "");

        for (auto& w : words)
            w = w.substring (0, 1).toUpperCase() + w.substring (1);

        name = words.joinIntoString (" ");
    }

    juce::String s;
    s << "---\n";
    s << "keywords: " << name << "\n";
    s << "summary:  Please enter a brief description.\n";
    s << "author:   " << juce::SystemStats::getFullUserName() << "\n";
    s << "modified: " << juce::Time::getCurrentTime().formatted ("%d.%m.%Y") << "\n";
    s << "---\n";
    s << "  \n";
    s << "![warning](/images/icon_warning:64px)  \n";
    s << "> Oops, this document has not been created yet. Luckily, you can help out. If you want to learn how to contribute to the "
         "documentation, please visit [this site](glossary/contributing#contributing) to learn more.  \n";
    return s;
}

void NorvoMarkdownPreview::editPage (const DocumentationLink& link, bool editShownText)
{
    if (editShownText)
    {
        // The empty file tells the factory and the editor that the text belongs to no file on
        // disk.
        openInEditor ({}, renderer.getText(), "Edit");
        return;
    }

    const auto file = findPageFile (link);

    if (file.existsAsFile())
    {
        openInEditor (file, file.loadFileAsString(), "Editor - " + file.getFileName());
        return;
    }

    auto* host = DocUpdater::findResourceHost (getHolder());

    if (host == nullptr)
        return;

    // Turned into text now because the link is only a reference, which need not outlive this call,
    // while the callback below still needs its name.
    const auto linkText = link.toString (DocumentationLink::PathAnchorExtra);

    // A link out of the repository, or one without a folder to resolve it in, names no file
    // that may be made: one made from an empty name would land at the top of the file system.
    if (file == juce::File())
    {
        host->showMessageWindow ("File not found", "The file for the URL " + linkText + " + wasn't found.", PresetHandler::Notice);
        return;
    }

    juce::Component::SafePointer<NorvoMarkdownPreview> safe (this);

    host->showOkCancelWindow ("No file found", "Do you want to create the file " + file.getFullPathName(), PresetHandler::Question,
                              [safe, host, file, linkText] (bool yes) {
                                  auto* p = safe.getComponent();

                                  if (p == nullptr || ! yes)
                                      return;

                                  // The page gets the .md extension whatever the link resolved to:
                                  // gain.html and a bare gain both become gain.md in the same
                                  // folder.
                                  const auto page = file.getSiblingFile (file.getFileNameWithoutExtension() + ".md");

                                  // An existing page is never overwritten, as the template is
                                  // written only after a successful create. The text goes out as
                                  // UTF-8 without a byte order mark and with plain newlines.
                                  if (! page.existsAsFile() && page.create().wasOk())
                                      page.replaceWithText (createPageTemplate (page), false, false, "\n");

                                  if (! page.existsAsFile())
                                  {
                                      host->showMessageWindow ("File not found", "The file for the URL " + linkText + " + wasn't found.",
                                                               PresetHandler::Notice);
                                      return;
                                  }

                                  // Read back from disk, so a page that was already there opens
                                  // with its own text and not with the template.
                                  p->openInEditor (page, page.loadFileAsString(), "Editor - " + page.getFileName());
                              });
}

void NorvoMarkdownPreview::openInEditor (const juce::File& file, const juce::String& text, const juce::String& title)
{
    ComponentWithBackendConnection* connection = nullptr;

    // Starts at the parent and stops at the nearest component with a backend connection, whose
    // root tile leads to the tabs.
    for (auto* c = getParentComponent(); c != nullptr && connection == nullptr; c = c->getParentComponent())
        connection = dynamic_cast<ComponentWithBackendConnection*> (c);

    auto* root = connection != nullptr ? connection->findRootTile() : nullptr;

    if (root == nullptr)
        return;

    const auto tabs = root->collectTabComponents();
    auto& factory = editorTabFactory();

    // Calling an empty std::function would throw, so a missing factory ends here, as does a layout
    // without tabs.
    if (tabs.isEmpty() || ! factory)
        return;

    // The factory may hand out no editor; the layout is then left as it was.
    if (auto* editor = factory (*tabs.getFirst(), file))
    {
        editor->editMarkdown (*this, file, text, title);
        root->refreshRootLayout();
    }
}

} // namespace norvo

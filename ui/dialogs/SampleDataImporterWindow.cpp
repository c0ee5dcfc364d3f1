/*
 * Leads the user from choosing an archive and a sample folder to a dialog that runs the
 * extraction. open starts a chain through chooseArchive and chooseFolder to showDialog, in which a
 * shared Choosing carries the picks and is kept alive by the callback still waiting. In the
 * dialog, canStartThread copies the controls into the importer before the work starts; run then
 * does the task on the worker and threadFinished ends it. The importer also supplies the progress
 * values the bars show.
 */
#include "ui/dialogs/SampleDataImporterWindow.h"

#include "ui/dialogs/MessageBoxWindow.h"

namespace norvo
{
namespace
{
const juce::String archiveTitle { "Choose the Sample Archive" };
const juce::String folderTitle { "Choose the Sample location folder" };
} // namespace

// The importer has to be the first member, because the folder chooser and both bars are
// initialised from its fields.
SampleDataImporterWindow::SampleDataImporterWindow (ModalBaseWindow* window, FrontendHandler& handler)
    : DialogWindowWithBackgroundThread ("Install Sample Archive", window),
      importer (handler, [this] (const juce::String& s) { showStatusMessage (s); }),
      archiveChooser ("Sample Archive Location", {}, true, false, false, "*.vpk1", {}, archiveTitle),
      targetChooser ("Sample Folder", importer.targetFolder, true, true, true, {}, {}, folderTitle),
      partProgressBar (importer.partProgress),
      totalProgressBar (importer.totalProgress)
{
    for (auto* c : { static_cast<juce::Component*> (&archiveChooser), static_cast<juce::Component*> (&targetChooser),
                     static_cast<juce::Component*> (&partProgressBar), static_cast<juce::Component*> (&totalProgressBar) })
    {
        c->setSize (300, 24);
        addCustomComponent (c);
    }

    partProgressBar.setName ("Part Progress");
    totalProgressBar.setName ("Total Progress");

    addComboBox ("overwrite", { "Overwrite if newer", "Leave existing files", "Force overwrite" }, "Overwrite existing samples");
    addComboBox ("deleteArchive", { "No", "Yes" }, "Delete Sample Archive after extraction");
    addStandardComponents (true, &importer.progress);

    showStatusMessage (importer.getInitialStatus());
}

SampleDataImporterWindow::~SampleDataImporterWindow()
{
    // The controls are members and go before the base window does, so it must release them first.
    // Counting down keeps the remaining indices valid while entries are removed.
    for (int i = getNumCustomComponents(); --i >= 0;)
        removeCustomComponent (i);
}

namespace
{
// The choices made so far, kept by the step that waits for an answer.
struct Choosing
{
    Choosing (ModalBaseWindow& w, FrontendHandler& h) : window (w.asComponent()), modalWindow (&w), handler (h) {}

    juce::Component::SafePointer<juce::Component> window;
    // The same window as above, as a plain pointer: use it just after window has been found not
    // null.
    ModalBaseWindow* modalWindow;
    FrontendHandler& handler;
    juce::File archive, folder { SampleDataImporter::getDefaultSampleFolder() };
    // Held here because an asynchronous chooser has to outlive its launch call until it answers.
    std::unique_ptr<juce::FileChooser> archiveBrowser, folderBrowser;
};

using ChoosingPtr = std::shared_ptr<Choosing>;

// Shows the box and runs next once it was closed with OK, while the window still exists.
void tellThen (const ChoosingPtr& c, const juce::String& title, const juce::String& text, std::function<void()> next)
{
    if (c->window == nullptr)
        return;

    // When the box cannot be shown its callback gets false, and the chain ends without calling
    // next.
    MessageBoxWindow::show (*c->modalWindow, title, text, MessageWithIcon::information, false,
                            [c, next = std::move (next)] (bool ok) {
                                if (ok && c->window != nullptr)
                                    next();
                            });
}

void showDialog (const ChoosingPtr& c)
{
    if (c->window == nullptr)
        return;

    auto dialog = std::make_unique<SampleDataImporterWindow> (c->modalWindow, c->handler);
    dialog->getArchiveChooser().setCurrentFile (c->archive, false, juce::dontSendNotification);
    dialog->getTargetChooser().setCurrentFile (c->folder, false, juce::dontSendNotification);
    dialog->getImporter().archiveFile = c->archive;
    dialog->getImporter().targetFolder = c->folder;
    // The constructor showed a status before these choices were set, so it is shown again.
    dialog->showStatusMessage (dialog->getImporter().getInitialStatus());

    // The window owns the dialog once it shows it.
    dialog->showInModalBaseWindow (c->window.getComponent());

    // A dialog the window did not take stays with the unique_ptr and is freed on return.
    if (dialog->isShownQuasiModally())
        dialog.release();
}

void chooseFolder (const ChoosingPtr& c)
{
    if (! c->folder.isDirectory())
        c->folder.createDirectory();

    c->folderBrowser = std::make_unique<juce::FileChooser> (folderTitle, c->folder, juce::String(), false);
    c->folderBrowser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                   [c] (const juce::FileChooser& fc) {
                                       // A cancelled browser returns an empty file, which is no
                                       // directory, so the default folder stays.
                                       if (fc.getResult().isDirectory())
                                           c->folder = fc.getResult();

                                       // Later, so that the browsers go after they have answered.
                                       juce::MessageManager::callAsync ([c] { showDialog (c); });
                                   });
}

void chooseArchive (const ChoosingPtr& c)
{
    c->archiveBrowser = std::make_unique<juce::FileChooser> (
        archiveTitle, juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.vpk1", false);
    c->archiveBrowser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                    [c] (const juce::FileChooser& fc) {
                                        // Cancelling leaves the archive empty and the chain still
                                        // goes on to the folder.
                                        if (fc.getResult() != juce::File())
                                            c->archive = fc.getResult();

                                        tellThen (c, folderTitle, SampleDataImporter::getFolderText(), [c] { chooseFolder (c); });
                                    });
}
} // namespace

void SampleDataImporterWindow::open (ModalBaseWindow& window, FrontendHandler& handler)
{
    auto c = std::make_shared<Choosing> (window, handler);
    tellThen (c, archiveTitle, SampleDataImporter::getArchiveText(), [c] { chooseArchive (c); });
}

void SampleDataImporterWindow::takeChoices()
{
    importer.archiveFile = archiveChooser.getCurrentFile();
    importer.targetFolder = targetChooser.getCurrentFile();

    // The index in the list is the mode: "Force overwrite" gives 2. With nothing selected the
    // index is -1, which becomes 0, "Overwrite if newer".
    if (auto* c = getComboBoxComponent ("overwrite"))
        importer.overwriteMode = juce::jmax (0, c->getSelectedItemIndex());

    if (auto* c = getComboBoxComponent ("deleteArchive"))
        importer.deleteArchive = juce::jmax (0, c->getSelectedItemIndex());
}

bool SampleDataImporterWindow::canStartThread()
{
    // Copied before the worker starts, so run needs no access to the controls.
    takeChoices();
    return importer.canStartTask();
}

void SampleDataImporterWindow::run()
{
    importer.runTask (*getWorker());
}

void SampleDataImporterWindow::threadFinished()
{
    importer.taskFinished();
}
} // namespace norvo

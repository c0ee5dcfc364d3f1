#include "ui/dialogs/SampleDataImporterWindow.h"

namespace norvo
{
namespace
{
const juce::String archiveTitle { "Choose the Sample Archive" };
const juce::String folderTitle { "Choose the Sample location folder" };
} // namespace

SampleDataImporterWindow::SampleDataImporterWindow (ModalBaseWindow* window, FrontendHandler& handler)
    : DialogWindowWithBackgroundThread ("Install Sample Archive", window),
      importer (handler, [this] (const juce::String& s) { showStatusMessage (s); }),
      archiveChooser ("Sample Archive Location", {}, true, false, false, "*.vpk1", {}, archiveTitle),
      targetChooser ("Sample Folder", importer.targetFolder, true, true, true, {}, {}, folderTitle),
      partProgressBar (importer.partProgress),
      totalProgressBar (importer.totalProgress)
{
    if (! importer.targetFolder.isDirectory())
        importer.targetFolder.createDirectory();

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
    chooser.reset();

    for (int i = getNumCustomComponents(); --i >= 0;)
        removeCustomComponent (i);
}

void SampleDataImporterWindow::chooseArchiveAndFolder()
{
    juce::Component::SafePointer<SampleDataImporterWindow> safe (this);
    chooser = std::make_unique<juce::FileChooser> (archiveTitle, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   "*.vpk1", false);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc) {
                              if (auto* w = safe.getComponent())
                              {
                                  if (fc.getResult() != juce::File())
                                      w->archiveChooser.setCurrentFile (fc.getResult(), false);

                                  w->chooseFolder();
                              }
                          });
}

void SampleDataImporterWindow::chooseFolder()
{
    juce::Component::SafePointer<SampleDataImporterWindow> safe (this);
    chooser = std::make_unique<juce::FileChooser> (folderTitle, targetChooser.getCurrentFile(), juce::String(), false);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe] (const juce::FileChooser& fc) {
                              if (auto* w = safe.getComponent())
                              {
                                  if (fc.getResult().isDirectory())
                                      w->targetChooser.setCurrentFile (fc.getResult(), false);

                                  w->takeChoices();
                                  w->showStatusMessage (w->importer.getInitialStatus());
                              }
                          });
}

void SampleDataImporterWindow::takeChoices()
{
    importer.archiveFile = archiveChooser.getCurrentFile();
    importer.targetFolder = targetChooser.getCurrentFile();

    if (auto* c = getComboBoxComponent ("overwrite"))
        importer.overwriteMode = juce::jmax (0, c->getSelectedItemIndex());

    if (auto* c = getComboBoxComponent ("deleteArchive"))
        importer.deleteArchive = juce::jmax (0, c->getSelectedItemIndex());
}

bool SampleDataImporterWindow::canStartThread()
{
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

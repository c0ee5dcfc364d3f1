#pragma once

#include "engine/resources/SampleDataImporter.h"
#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"

#include <memory>

namespace norvo
{
/** The "Install Sample Archive" dialog: the archive's first part and the sample folder (each
    with a file chooser that opens asynchronously), the overwrite rule, whether the archive goes
    afterwards, and two progress bars; OK extracts on the dialog's worker. The work itself is the
    SampleDataImporter's. Message thread, except the task. */
class SampleDataImporterWindow : public DialogWindowWithBackgroundThread
{
public:
    SampleDataImporterWindow (ModalBaseWindow* window, FrontendHandler& handler);
    ~SampleDataImporterWindow() override;

    /** Opens the archive chooser and then the folder chooser, each without blocking. */
    void chooseArchiveAndFolder();

    juce::FilenameComponent& getArchiveChooser() noexcept { return archiveChooser; }
    juce::FilenameComponent& getTargetChooser() noexcept { return targetChooser; }
    SampleDataImporter& getImporter() noexcept { return importer; }

private:
    bool canStartThread() override;
    void run() override;
    void threadFinished() override;

    void takeChoices();
    void chooseFolder();

    SampleDataImporter importer;
    juce::FilenameComponent archiveChooser, targetChooser;
    AtomicProgressBar partProgressBar, totalProgressBar;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace norvo

#pragma once

#include "engine/resources/SampleDataImporter.h"
#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"

#include <memory>

namespace norvo
{
/** The "Install Sample Archive" dialog: the archive's first part and the sample folder, the
    overwrite rule, whether the archive goes afterwards, and two progress bars; OK extracts on the
    dialog's worker. The work itself is the SampleDataImporter's. Message thread, except the task. */
class SampleDataImporterWindow : public DialogWindowWithBackgroundThread
{
public:
    SampleDataImporterWindow (ModalBaseWindow* window, FrontendHandler& handler);
    ~SampleDataImporterWindow() override;

    /** Asks for the archive and then for the sample folder, each in a browser after a box that
        says what to choose, and then shows the dialog with the choices over the window. A
        cancelled browser leaves its default. Nothing blocks: each step follows the last one's
        answer, and the steps end when the window goes. */
    static void open (ModalBaseWindow& window, FrontendHandler& handler);

    juce::FilenameComponent& getArchiveChooser() noexcept { return archiveChooser; }
    juce::FilenameComponent& getTargetChooser() noexcept { return targetChooser; }
    SampleDataImporter& getImporter() noexcept { return importer; }

private:
    bool canStartThread() override;
    void run() override;
    void threadFinished() override;

    void takeChoices();

    SampleDataImporter importer;
    juce::FilenameComponent archiveChooser, targetChooser;
    AtomicProgressBar partProgressBar, totalProgressBar;
};
} // namespace norvo

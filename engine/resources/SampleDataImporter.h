#pragma once

#include "codec/vexa/VexaArchiver.h"
#include "engine/resources/FrontendHandler.h"

#include <atomic>

namespace norvo
{
/** The work of the "Install Sample Archive" dialog: the checks before it starts, the extraction
    of the product's sample archive on the dialog's worker thread, and what follows it on the
    message thread. The dialog window itself belongs to the interface toolkit; its status field
    and message boxes are reached through the status function and the resource host. */
class SampleDataImporter : private vexa::VexaArchiver::Listener
{
public:
    enum DeleteArchive
    {
        KeepArchive = 0,
        DeleteArchiveAfterExtraction
    };

    /** Sets the dialog's status field; any thread. */
    using StatusFunction = std::function<void (const juce::String&)>;

    SampleDataImporter (FrontendHandler& handler, StatusFunction status);

    /** The file and folder as the dialog's choosers hold them, and its two combo boxes. */
    juce::File archiveFile, targetFolder;
    int overwriteMode = vexa::VexaArchiver::OverwriteIfNewer;
    int deleteArchive = KeepArchive;

    /** The status text for the current choices. */
    juce::String getInitialStatus() const;

    /** OK was pressed: false (after telling the user why) when the choices cannot work. */
    bool canStartTask();

    /** On the worker thread. */
    void runTask (juce::Thread& worker);

    /** On the message thread after the task: reports the outcome; after a success the samples
        count as found, the instance processes again and the archive goes when asked. */
    void taskFinished();

    juce::Result getResult() const { return result; }

    /** Written by the worker thread, read by the dialog's progress bars. */
    std::atomic<double> progress { 0.0 }, partProgress { 0.0 }, totalProgress { 0.0 };

    /** The user's music folder, the vendor's and the product's folder and "Samples". */
    static juce::File getDefaultSampleFolder();

    /** What the user is asked to choose: the archive, and the folder for the samples. */
    static juce::String getArchiveText();
    static juce::String getFolderText();

private:
    void reportStatus (const juce::String& s) override { status (s); }
    void reportDetail (const juce::String&) override {}
    void reportError (const juce::String& e) override;

    FrontendHandler& handler;
    const StatusFunction status;
    juce::Result result = juce::Result::ok();
    juce::String errorMessage;
};
} // namespace norvo

/*
 * Carries out a sample installation in stages: canStartTask() checks both paths, runTask()
 * extracts the archive and registers the folder, and taskFinished() turns the stored outcome into
 * a message box. The stages hand over through result and errorMessage, so taskFinished() must run
 * after runTask() has returned.
 */
#include "engine/resources/SampleDataImporter.h"

#include "engine/resources/PresetHandler.h"

namespace norvo
{
namespace
{
constexpr int noticeIcon = PresetHandler::Notice;
constexpr int warningIcon = PresetHandler::Warning;
} // namespace

SampleDataImporter::SampleDataImporter (FrontendHandler& h, StatusFunction s) : handler (h), status (std::move (s))
{
    // This only fills in the path and creates nothing, so getInitialStatus() keeps asking for a
    // target until the folder exists.
    targetFolder = getDefaultSampleFolder();
}

juce::File SampleDataImporter::getDefaultSampleFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile (BRINDLE_COMPANY_NAME)
        .getChildFile (BRINDLE_PRODUCT_NAME)
        .getChildFile ("Samples");
}

juce::String SampleDataImporter::getFolderText()
{
    return "Please select the location where you want to install the samples";
}

juce::String SampleDataImporter::getArchiveText()
{
    return "Please select the " + juce::String (BRINDLE_PRODUCT_NAME) + " Resources " + BRINDLE_VERSION_STRING
           + ".vpk1 file that you've downloaded";
}

juce::String SampleDataImporter::getInitialStatus() const
{
    // The archive is checked before the folder, as in canStartTask(), so the status text and the
    // message box name the same missing choice.
    if (! archiveFile.existsAsFile())
        return "Please choose the Sample Archive file";

    if (! targetFolder.isDirectory())
        return "Please choose the target directory";

    return "Press OK to extract the samples";
}

bool SampleDataImporter::canStartTask()
{
    auto& host = handler.getHost();

    if (! archiveFile.existsAsFile())
    {
        host.showMessageWindow ("No Sample Archive selected", getArchiveText(), warningIcon);
        return false;
    }

    if (! targetFolder.isDirectory())
    {
        host.showMessageWindow ("No Sample Location selected", getFolderText(), warningIcon);
        return false;
    }

    return true;
}

void SampleDataImporter::reportError (const juce::String& e)
{
    status (e);
    // A later error replaces an earlier one, so taskFinished() shows the last one reported.
    errorMessage = e;
}

void SampleDataImporter::runTask (juce::Thread& worker)
{
    if (! targetFolder.isDirectory())
    {
        result = juce::Result::fail ("You haven't specified a valid target directory");
        return;
    }

    // Replaces the ok() set at construction, so the outcome counts as failed until a later step
    // stores its own.
    result = juce::Result::fail ("User pressed cancel");
    status ("Reading metadata");
    status ("Importing Samples");

    vexa::VexaArchiver::ExtractionRequest r;
    r.overwriteMode = overwriteMode;
    r.supportFullDynamics = false;
    r.sourceFile = archiveFile;
    r.targetDirectory = targetFolder;
    // The extraction writes through these pointers into the importer's atomics, so the importer
    // must stay alive until runTask() returns.
    r.progress = &progress;
    r.partProgress = &partProgress;
    r.totalProgress = &totalProgress;

    vexa::VexaArchiver archiver (this, worker);

    if (! archiver.extractSampleData (r))
    {
        result = juce::Result::fail ("Something went wrong during extraction");
        return;
    }

    // The folder is registered only after the extraction reported success, and a failure here
    // fails the whole task.
    result = handler.setSampleLocation (targetFolder);
}

void SampleDataImporter::taskFinished()
{
    auto& host = handler.getHost();

    // The archive's own words say more than the generic failure.
    if (errorMessage.isNotEmpty())
    {
        host.showMessageWindow ("Error during sample installation", errorMessage, noticeIcon);
        return;
    }

    if (result.failed())
    {
        host.showMessageWindow ("Error during sample installation", result.getErrorMessage(), noticeIcon);
        return;
    }

    host.showMessageWindow ("Samples imported", "All samples were imported successfully. Please relaunch the instrument.", noticeIcon);
    handler.setSamplesFound (true);
    host.samplesInstalled();

    // Only a successful import gets this far, so a failed one leaves the archive in place for
    // another try.
    if (deleteArchive != KeepArchive && archiveFile.existsAsFile())
        archiveFile.deleteFile();
}
} // namespace norvo

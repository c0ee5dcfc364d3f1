#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace vexa
{

/** Extracts a sample archive (numbered part files, the first ending in ".vpk1") into a
    folder, writing its FLAC-coded monoliths again as vexa files. One object per call, run on
    a worker thread whose exit request it polls. */
class VexaArchiver
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void reportStatus (const juce::String& status) = 0;
        virtual void reportDetail (const juce::String& detail) = 0;
        virtual void reportError (const juce::String& error) = 0;
    };

    enum Flag
    {
        BeginMetadata = 0,
        EndMetadata,
        BeginName,
        EndName,
        BeginTime,
        EndTime,
        BeginMonolithLength,
        EndMonolithLength,
        BeginMonolith,
        EndMonolith,
        SplitMonolith,
        ResumeMonolith,
        EndOfArchive,
        BeginHeader,
        EndHeader,
        BeginAdditionalFile,
        EndAdditionalFile,
        numFlags
    };

    enum OverwriteMode
    {
        OverwriteIfNewer = 0,
        LeaveExisting,
        ForceOverwrite
    };

    struct ExtractionRequest
    {
        int overwriteMode = OverwriteIfNewer;
        bool supportFullDynamics = false;
        juce::File sourceFile;
        juce::File targetDirectory;
        // Written by the extracting thread while an interface thread reads them.
        std::atomic<double>* progress = nullptr;
        std::atomic<double>* partProgress = nullptr;
        std::atomic<double>* totalProgress = nullptr;
    };

    VexaArchiver (Listener* listenerToUse, juce::Thread& threadToPoll);

    /** True when the archive was read to its end and every entry was written or skipped by
        rule; false on a failure, an entry that leads outside the target folder, or an exit
        request of the thread. */
    bool extractSampleData (const ExtractionRequest& request);

    int readFlag (juce::InputStream& input);

    /** An archive's text: the bytes up to a zero or the end, false when they are not UTF-8. */
    static bool readText (juce::InputStream& input, juce::String& text);
    static bool checkFlag (Listener* listener, juce::InputStream* input, int expectedFlag);

    /** The first part and the ".vpk2", ".vpk3", ... beside it that exist, in order. */
    static juce::Array<juce::File> getPartFiles (const juce::File& firstPart);
    juce::File getPartFile (const juce::File& firstPart, int index) const;

    static juce::String getFlagName (int flag);

    int currentFlag = numFlags;

private:
    class Extraction;

    Listener* listener = nullptr;
    juce::Thread& thread;
};

} // namespace vexa

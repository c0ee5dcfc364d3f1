/*
 * Gives the resource tests a project on disk without an application around it. A handler builds
 * the folder tree and pools below a temporary root, a host answers its questions from plain fields
 * and records what it is told, and a fixture ties the two together. Helpers write small audio
 * files with optional loop metadata, and a listener counts pool events.
 */
#pragma once

#include "engine/resources/PoolCollection.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <mutex>

namespace brindle::test
{
/** A project file handler below a temporary root folder. */
class TestFileHandler : public norvo::FileHandlerBase
{
public:
    // The set-up runs here because a virtual call from the base constructor would not reach this
    // class's getRootFolder(), and root is not yet built then. The folders are made before the
    // table and the pools.
    TestFileHandler (norvo::ResourceHost& resourceHost, const juce::File& rootFolder)
        : FileHandlerBase (resourceHost), root (rootFolder)
    {
        root.createDirectory();

        for (auto type : getSubDirectoryIds())
            root.getChildFile (getSubDirectoryName (type)).createDirectory();

        rebuildSubDirectoryTable();
        createPoolCollection();
    }

    // Called while root and this class's getRootFolder() still exist; in the base destructor both
    // would be gone.
    ~TestFileHandler() override { leaveFolderAnswers(); }

    juce::File getRootFolder() const override { return root; }

private:
    juce::File root;
};

/** An instance without an interface: it records log lines, overlay messages and message boxes. */
class TestResourceHost : public norvo::ResourceHost
{
public:
    norvo::FileHandlerBase* getProjectFileHandler() override { return project; }

    bool areExpansionsEnabled() const override { return expansionsEnabled; }
    juce::File getExpansionFolder() override { return expansionFolder; }

    // Returns the first entry whose folder matches. An unlisted folder gives nullopt, which stays
    // distinct from a listed one with an empty name.
    std::optional<juce::String> getListedExpansionName (const juce::File& root) override
    {
        for (auto& [folder, name] : listedExpansions)
            if (folder == root)
                return name;

        return std::nullopt;
    }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> sl (logLock);
        log.add (message);
    }

    // Returns a copy taken under the lock, so a test can read it while another thread still logs.
    juce::StringArray getLog()
    {
        const std::lock_guard<std::mutex> sl (logLock);
        return log;
    }

    int getOverlayState() const override { return overlayState; }

    // Replaces the state unconditionally, so a rule that protects a state has to be applied by the
    // caller, through getOverlayState().
    void setOverlayState (int state, const juce::String& message) override
    {
        overlayState = state;
        overlayMessage = message;
    }

    // Flattens a box into one string, for example "Title: text (3)" for icon type 3.
    void showMessageWindow (const juce::String& title, const juce::String& text, int iconType) override
    {
        messageBoxes.add (title + ": " + text + " (" + juce::String (iconType) + ")");
    }

    // Not owned, and null until a fixture or test sets it, because the handler needs the host
    // first.
    norvo::FileHandlerBase* project = nullptr;
    bool expansionsEnabled = false;
    juce::File expansionFolder;
    std::vector<std::pair<juce::File, juce::String>> listedExpansions;
    int overlayState = 0;
    juce::String overlayMessage;
    juce::StringArray messageBoxes;

private:
    std::mutex logLock;
    juce::StringArray log;
};

/** A host with a project handler below a fresh temporary folder. */
struct PoolFixture : public ::testing::Test
{
    PoolFixture()
    {
        host.project = &handler;
    }

    // The body runs before the members are destroyed, so the folder goes while the handler still
    // exists.
    ~PoolFixture() override { root.deleteRecursively(); }

    norvo::PoolCollection& pools() { return *handler.getPoolCollection(); }

    // The order of these members matters: the handler takes the host and the root, so it is built
    // last and destroyed first. createTempFile() only picks an unused name; the handler creates
    // the folder.
    juce::File root { juce::File::createTempFile ("pool-test") };
    TestResourceHost host;
    TestFileHandler handler { host, root };
};

} // namespace brindle::test

namespace brindle::test
{
// Writes a sine into an audio file of the given format, with the metadata the writer stores.
inline void writeAudioFile (juce::AudioFormat& format, const juce::File& file, int numSamples, double sampleRate,
                            int numChannels, const juce::StringPairArray& metadata = {})
{
    // juce::FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    // The factor c + 1 gives the channels different pitches, so mixed-up channels show. At sample
    // 100, channel 0 holds 0.5 * sin(1), about 0.42, and channel 1 holds 0.5 * sin(2), about 0.45.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (i * (c + 1))));

    auto* stream = new juce::FileOutputStream (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream, sampleRate, (unsigned int) numChannels, 16, metadata, 0));
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

inline void writeWav (const juce::File& file, int numSamples, double sampleRate = 44100.0, int numChannels = 1,
                      const juce::StringPairArray& metadata = {})
{
    juce::WavAudioFormat wav;
    writeAudioFile (wav, file, numSamples, sampleRate, numChannels, metadata);
}

// A WAV smpl chunk with one forward loop.
inline juce::StringPairArray wavLoop (int start, int end)
{
    // The bounds are not compared with any file length, so a test can store a loop that ends past
    // the audio.
    juce::StringPairArray m;
    m.set ("NumSampleLoops", "1");
    m.set ("Loop0Start", juce::String (start));
    m.set ("Loop0End", juce::String (end));
    m.set ("Loop0Type", "0");
    return m;
}

/** Counts the pool events a listener receives. */
struct CountingListener : public norvo::PoolBase::Listener
{
    void poolEventWithoutReference0() override { ++added; }
    void poolEventWithoutReference1() override { ++removed; }
    // lastRef follows only changes and reloads; the added and removed events carry no reference
    // and leave it as it was.
    void poolEntryEvent (norvo::PoolHelpers::Reference r) override { ++changed, lastRef = r; }
    void poolEntryReloaded (norvo::PoolHelpers::Reference r) override { ++reloaded, lastRef = r; }

    int total() const { return added + removed + changed + reloaded; }

    int added = 0, removed = 0, changed = 0, reloaded = 0;
    norvo::PoolHelpers::Reference lastRef;
};
} // namespace brindle::test

#pragma once

#include "ui/dialogs/core/BackgroundTask.h"

namespace norvo::multipage::factory
{
/** Extracts a ZIP archive (a file or an archive asset) into a folder: entry by entry, each file
    whole or not at all; names that lead outside the folder are skipped and reported; FLAC files
    may become WAV files; files of an application bundle's "Contents/MacOS" become executable. */
class UnzipTask : public BackgroundTask
{
public:
    UnzipTask (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "Unzip Action"; }

    static juce::Result performTaskStatic (WaitJob& job);

    /** Writes the ".wav" beside a ".flac" file with its samples and deletes the FLAC file. */
    static juce::Result decodeFlacToWav (const juce::File& flacFile);
};

/** Extracts a multi-part sample archive into a sample folder; cleans up the archive's own parts
    afterwards when asked. */
class VexaDecoder : public BackgroundTask
{
public:
    VexaDecoder (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "VEXA Decoder"; }

    static juce::Result performTaskStatic (WaitJob& job);
};
} // namespace norvo::multipage::factory

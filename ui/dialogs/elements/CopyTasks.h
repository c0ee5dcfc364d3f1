#pragma once

#include "ui/dialogs/core/BackgroundTask.h"

namespace norvo::multipage::factory
{
/** Copies a file, or a folder tree, into an existing folder, block by block so that a stop
    ends it at once; each file lands whole or not at all. */
class CopySiblingFile : public BackgroundTask
{
public:
    CopySiblingFile (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "CopySiblingFile"; }

    static juce::Result performTaskStatic (WaitJob& job);
};

/** Writes an asset of the dialog as a file into a folder, which it creates. */
class CopyAsset : public BackgroundTask
{
public:
    CopyAsset (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "CopyAsset"; }

    static juce::Result performTaskStatic (WaitJob& job);
};

/** Writes the bytes from the stream to the file through a temporary sibling, in blocks, setting
    the job's progress and giving up when the job is asked to stop. The state's thread. */
juce::Result writeInBlocks (juce::InputStream& in, const juce::File& target, BackgroundTask::WaitJob& job, double progressStart = 0.0,
                            double progressEnd = 1.0);
} // namespace norvo::multipage::factory

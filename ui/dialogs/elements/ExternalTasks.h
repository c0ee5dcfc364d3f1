#pragma once

#include "ui/dialogs/core/BackgroundTask.h"

#include <atomic>

namespace norvo::multipage::factory
{
/** Downloads a URL into a file (without "Target", a temporary one named apart from the ID) and
    stores its path under the ID. The bytes go to the file as they arrive; the file only appears
    once it is complete; a stop cancels within one poll. */
class DownloadTask : public BackgroundTask
{
public:
    DownloadTask (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "Download Task"; }

    // The ID holds the downloaded path; a stored one must not switch the task off.
    bool skipIfStateIsFalse() const override { return false; }

    static juce::Result performTaskStatic (WaitJob& job);

    /** "3MB / 5MB" or "512kB / 1023kB": whole megabytes from 1,048,576 bytes on. */
    static juce::String formatProgress (juce::int64 downloaded, juce::int64 total);
};

/** Runs the command line in "Code" as the user, logs its output and fails on a non-zero exit
    code with that output. A stop kills the child, and so does the time-out: a child still
    running then fails rather than being left behind as a success. */
class CommandLineTask : public BackgroundTask
{
public:
    CommandLineTask (Dialog& dialog, int width, const juce::var& infoObject);

    juce::String getDescription() const override { return "CommandLineTask"; }

    static juce::Result performTaskStatic (WaitJob& job);

    /** How long the child may run; read when a run starts. Tests change it. */
    static inline std::atomic<int> timeoutMilliseconds { 500 };

    static juce::String timeoutMessage (int milliseconds);
};
} // namespace norvo::multipage::factory

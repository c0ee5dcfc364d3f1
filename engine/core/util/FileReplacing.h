#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
/** Writes a file through a temporary file beside it that replaces the target in one step once
    the writer succeeded, so a failed or partial write leaves the old file as it was. Any
    thread; blocks while the file system works. */
struct FileReplacing
{
    /** The writer fills the temporary file it is given and answers whether it wrote all. */
    static bool replaceWithFile (const juce::File& target, const std::function<bool (const juce::File& temporary)>& writer);

    /** A file beside the target that does not exist yet, for a juce::TemporaryFile. JUCE names its
        own after the target through getChildFile, which reads a target named "~x" as a path
        outside the folder; this name never starts with "~". */
    static juce::File temporaryBeside (const juce::File& target);

    /** The same through a buffered stream on the temporary file. */
    static bool replaceWithStream (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);
};
} // namespace norvo

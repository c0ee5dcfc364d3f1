#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <unistd.h>

namespace brindle::test
{
/** A folder of its own under the system's temporary folder, removed with it. Named by the process
    and a count within it: test processes of one file run side by side, and a name that was only
    checked to be free could be taken by another, whose clean-up would delete this one's files. */
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix = "brindle-scratch") : folder (makeFolder (prefix)) { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File folder;

private:
    static juce::File makeFolder (const juce::String& prefix)
    {
        static std::atomic<int> count { 0 };
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-" + juce::String ((int) getpid()) + "-" + juce::String (++count));
        f.deleteRecursively();
        return f;
    }
};
} // namespace brindle::test

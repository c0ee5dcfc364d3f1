#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <unistd.h>

namespace brindle::test
{
/** Makes a scratch folder the process's working folder while it lives, and removes it after: a
    path that JUCE reads as relative lands there, not in the folder the tests were started from. */
class ScratchWorkingFolder
{
public:
    ScratchWorkingFolder() : ScratchWorkingFolder (makeFolder()) {}

    explicit ScratchWorkingFolder (const juce::File& f) : folder (f)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }

    ~ScratchWorkingFolder()
    {
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    ScratchWorkingFolder (const ScratchWorkingFolder&) = delete;
    ScratchWorkingFolder& operator= (const ScratchWorkingFolder&) = delete;

    const juce::File previous { juce::File::getCurrentWorkingDirectory() };
    const juce::File folder;

private:
    static juce::File makeFolder()
    {
        static std::atomic<int> count { 0 };
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("brindle-cwd-" + juce::String ((int) getpid()) + "-" + juce::String (++count));
    }
};
} // namespace brindle::test

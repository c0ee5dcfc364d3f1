#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace brindle::test
{
/** Points the home folder (and the configuration folder, which the environment may name apart
    from it) at a temporary one while it lives, so the application-data folder is a scratch
    folder. */
class ScratchHome
{
public:
    ScratchHome() : oldHome (read ("HOME")), oldConfigHome (read ("XDG_CONFIG_HOME"))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfigHome);
        folder.deleteRecursively();
    }

    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    const juce::File folder { makeFolder() };

private:
    // Named by the process and a count within it, so that test processes started side by side
    // can never share one (a random name is only checked, not taken, before it is made).
    static juce::File makeFolder()
    {
        static std::atomic<int> count { 0 };
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("brindle-home-" + juce::String ((int) getpid()) + "-" + juce::String (++count));
        f.deleteRecursively();
        return f;
    }

    struct Variable
    {
        bool set = false;
        juce::String value;
    };

    static Variable read (const char* name)
    {
        const auto* v = std::getenv (name);
        return { v != nullptr, v != nullptr ? juce::String (juce::CharPointer_UTF8 (v)) : juce::String() };
    }

    static void restore (const char* name, const Variable& v)
    {
        if (v.set)
            setenv (name, v.value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const Variable oldHome, oldConfigHome;
};
} // namespace brindle::test

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace brindle::test
{
/** Points the home folder at a temporary one while it lives, so the application-data folder is a
    scratch folder. */
class ScratchHome
{
public:
    ScratchHome()
    {
        if (auto* h = std::getenv ("HOME"))
            oldHome = h;

        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    ScratchHome (const ScratchHome&) = delete;
    ScratchHome& operator= (const ScratchHome&) = delete;

    const juce::File folder { juce::File::createTempFile ("home") };

private:
    juce::String oldHome;
};
} // namespace brindle::test

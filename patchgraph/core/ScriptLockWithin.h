#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
class MainController;
}

namespace patchgraph
{
/** The instance's script lock, taken within the wait or not at all; nothing to take without an
    instance. Not on the audio thread. */
class ScriptLockWithin
{
public:
    ScriptLockWithin (norvo::MainController* mc, int waitMs);
    ~ScriptLockWithin();

    bool isHeld() const noexcept { return held; }

private:
    juce::CriticalSection* taken = nullptr;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (ScriptLockWithin)
};
} // namespace patchgraph

#pragma once

#include "engine/core/controller/LockWithin.h"

#include <optional>

namespace patchgraph
{
/** The instance's script lock, taken within the wait or not at all (as norvo::LockWithin takes
    it); nothing to take without an instance. Not on the audio thread. */
class ScriptLockWithin
{
public:
    ScriptLockWithin (norvo::MainController* mc, int waitMs);

    bool isHeld() const noexcept { return ! lock.has_value() || lock->mayGoOn(); }

private:
    std::optional<norvo::LockWithin> lock;

    JUCE_DECLARE_NON_COPYABLE (ScriptLockWithin)
};
} // namespace patchgraph

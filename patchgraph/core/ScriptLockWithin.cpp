/*
 * Takes the script lock for the object's lifetime, or holds nothing when there is no controller.
 */
#include "patchgraph/core/ScriptLockWithin.h"

#include "engine/core/controller/MainController.h"

namespace patchgraph
{
ScriptLockWithin::ScriptLockWithin (norvo::MainController* mc, int waitMs)
{
    if (mc != nullptr)
        lock.emplace (*mc, norvo::LockHelpers::Type::ScriptLock, waitMs);
}
} // namespace patchgraph

/*
 * Picks the lock for a script's access to a module's data objects: a read hands its base class a
 * host to lock unless the calling thread holds the script lock, and a make takes the script lock
 * itself.
 */
#include "scripting/api/ScriptDataRead.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/data/ExternalDataHolders.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo
{
namespace
{
ProcessorModelHost* hostToLock (Processor* module)
{
    auto* mc = module != nullptr ? module->getMainController() : nullptr;

    // Checked per thread: the script lock held by another thread does not count, and the host is
    // still returned.
    if (mc == nullptr || LockHelpers::isLockedBySameThread (*mc, LockHelpers::Type::ScriptLock))
        return nullptr;

    return module->getModelHost();
}
} // namespace

ScriptDataRead::ScriptDataRead (ProcessorWithExternalData* h, Processor* module) : DataObjectsRead (h, hostToLock (module))
{
}

ScriptDataRead::ScriptDataRead (Processor* module) : ScriptDataRead (dynamic_cast<ProcessorWithExternalData*> (module), module)
{
}

ScriptDataMake::ScriptDataMake (ProcessorWithExternalData* h, Processor* module)
{
    auto* mc = module != nullptr ? module->getMainController() : nullptr;

    if (mc != nullptr && dynamic_cast<ProcessorWithDynamicExternalData*> (h) != nullptr && ! isAudioOrExportThread (mc))
        scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock);
}
} // namespace norvo

#include "scripting/api/ScriptDataRead.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
namespace
{
ProcessorModelHost* hostToLock (Processor* module)
{
    auto* mc = module != nullptr ? module->getMainController() : nullptr;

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
} // namespace norvo

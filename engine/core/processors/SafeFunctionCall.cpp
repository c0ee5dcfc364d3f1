#include "engine/core/processors/SafeFunctionCall.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{

SafeFunctionCall::SafeFunctionCall (Processor* p, Function f)
    : processor (p), function (std::move (f)), hadProcessor (p != nullptr)
{
}

SafeFunctionCall::Status SafeFunctionCall::call() const
{
    if (! hadProcessor || ! function)
        return Status::nullPointerCall;

    // The module is looked up on this thread while it may go on another: through the gate.
    const ModuleJobGate::ScopedJob job (processor);

    if (job.moduleWasDeleted())
        return Status::processorWasDeleted;

    if (job.getModule() == nullptr)
        return Status::nullPointerCall;

    try
    {
        return function (job.getModule());
    }
    catch (const AbortSignal&)
    {
        return Status::cancelled;
    }
}

} // namespace norvo

#include "engine/core/processors/SafeFunctionCall.h"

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

    auto* p = processor.get();

    if (p == nullptr)
        return Status::processorWasDeleted;

    if (p->isMarkedForDeletion())
        return Status::nullPointerCall;

    try
    {
        return function (p);
    }
    catch (const AbortSignal&)
    {
        return Status::cancelled;
    }
}

} // namespace norvo

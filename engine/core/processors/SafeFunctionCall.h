#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{

class Processor;

/** A job on a module: it runs only while the module exists and is not marked for deletion. */
struct SafeFunctionCall
{
    enum class Status
    {
        OK = 0,
        cancelled, // the job gave up or its work stopped early
        processorWasDeleted,
        nullPointerCall // no module, or the module is marked for deletion
    };

    using Function = std::function<Status (Processor*)>;

    SafeFunctionCall() = default;
    SafeFunctionCall (Processor* p, Function f);

    /** Runs the job on the calling thread unless its module is gone or about to go. */
    Status call() const;

    /** Raised by a job (or code it calls) to report that it gave up. */
    struct AbortSignal
    {
    };

    juce::WeakReference<Processor> processor;
    Function function;
    bool hadProcessor = false;
};

} // namespace norvo

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{

/** Target of the lock-free dispatcher's jobs: a queued job runs only while its target exists. */
class Dispatchable
{
public:
    enum class Status
    {
        Done = 0,     // the job did its work, or its target is gone
        Pending = 1,  // a new job that has not run
        AbortRun = 2, // stop the current run of the queue
        Discarded = 3 // taken out of the queue without running
    };

    using Function = std::function<Status (Dispatchable*)>;

    // The weak-reference holder is made here, on the constructing thread: made on first use it
    // would be written by whichever threads first queue a job for the target, at once.
    Dispatchable() { masterReference.getSharedPointer (this); }
    virtual ~Dispatchable() = default;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Dispatchable)
};

} // namespace norvo

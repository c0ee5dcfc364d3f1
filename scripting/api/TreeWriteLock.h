#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
/** Orders the writes of an interface's trees. A writer that holds a later engine lock (its script
    lock refused) takes it too, so nothing may wait for a lock or run a script while it is held: a
    tree listener that would hands its call over, and the call runs on the writing thread once the
    write let go, in the order handed over. */
class TreeWriteLock
{
public:
    /** Held over one write and its listeners' calls; a null lock counts the write only. The calls
        handed over inside run when the outermost scope of this thread ends. */
    class Scope
    {
    public:
        explicit Scope (TreeWriteLock* lockToTake);
        ~Scope();

    private:
        TreeWriteLock* lock;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** True while this thread writes a tree inside a scope. */
    static bool isInsideWrite() noexcept;

    /** Runs the call after this thread's write let go of the lock, or at once outside a write. */
    static void callAfterWrite (std::function<void()> call);

private:
    juce::CriticalSection lock;
};
} // namespace norvo

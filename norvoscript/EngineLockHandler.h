#pragma once

namespace norvo
{
/** The engine locks a block's lock annotation takes (0 message, 1 script, 2 sample, 3 iterator,
    4 audio), supplied by the module that runs the script. */
class EngineLockHandler
{
public:
    virtual ~EngineLockHandler() = default;

    virtual bool currentThreadHoldsLock (int lockType) const = 0;

    /** Waits for the lock after the lock-order check. Returns -1 when it was taken, otherwise
        the kind of the check's refusal (0 LockedBySameThread ... 4 SampleLockWhileIterating). */
    virtual int lock (int lockType) = 0;

    virtual void unlock (int lockType) = 0;
};
} // namespace norvo

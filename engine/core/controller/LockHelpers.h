#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
class MainController;

/** The engine locks, their order and the checks every scoped engine lock goes through. A lock
    may only be taken while the calling thread holds none later in the order; the iterator lock
    is the exception and is refused only to the thread that holds the sample lock. */
struct LockHelpers
{
    enum class Type : int
    {
        MessageLock = 0,
        ScriptLock,
        SampleLock,
        IteratorLock,
        AudioLock,
        numLockTypes
    };

    enum class Error : int
    {
        LockedBySameThread = 0,
        WhyULockMessageThread,
        MessageThreadIsLocked,
        PossibleDeadlock,
        SampleLockWhileIterating,
        numErrors
    };

    static juce::String getLockName (Type t);
    static juce::String getErrorName (Error e);

    struct BadLockException
    {
        BadLockException (Type t, Error e) noexcept : lockType (t), error (e) {}

        // "Error at acquiring " + lock name + ": " + error name.
        juce::String getErrorMessage() const;

        Type lockType;
        Error error;
    };

    // For the message lock: whether the caller is the message thread or holds its lock.
    // For the others: whether the calling thread itself holds the lock.
    static bool isLockedBySameThread (const MainController& mc, Type t);

    // The lock to take for t, or throws BadLockException when taking it would break a rule.
    static juce::CriticalSection& getLockChecked (const MainController& mc, Type t);

    // Takes the lock and records the calling thread as its holder. Answers the lock taken, or
    // null when the thread holds it already or a rule forbids it.
    static juce::CriticalSection* enterChecked (const MainController& mc, Type t);

    // Clears the holder and releases a lock that enterChecked() took.
    static void exit (const MainController& mc, Type t, juce::CriticalSection& lock);

    /** Takes an engine lock for the scope and records the caller as its holder. A thread that
        holds the lock already takes nothing; a broken rule leaves the scope unlocked. Inside a
        call into a listener whose removal the lock's holder waits for, the scope goes on
        unlocked too, as nobody else takes the lock while that thread waits. */
    class SafeLock
    {
    public:
        SafeLock (const MainController& mc, Type t, bool useLock = true);
        ~SafeLock();

        bool isLocked() const noexcept { return locked; }

    private:
        const MainController& controller;
        const Type type;
        bool locked = false;
        juce::CriticalSection* lock = nullptr;

        JUCE_DECLARE_NON_COPYABLE (SafeLock)
    };
};
} // namespace norvo

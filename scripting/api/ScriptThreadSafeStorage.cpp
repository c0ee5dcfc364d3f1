/*
 * Keeps one script value behind a read-write spin lock and exposes it to scripts through the
 * functions registered in the constructor. All writes, including clear and the destructor's, end
 * in swapIn, which exchanges the value under the lock and releases the old one after it. Reads
 * return their own juce::var, though arrays and objects inside it stay shared unless storeWithCopy
 * made the stored value.
 */
#include "scripting/api/ScriptThreadSafeStorage.h"

#include "scripting/api/WholeWalk.h"
#include "norvoscript/ScriptValueCopy.h"
#include "norvoscript/ScriptValueRelease.h"

namespace norvo::ScriptingObjects
{
namespace
{
ScriptThreadSafeStorage& self (ApiClass& c) { return static_cast<ScriptThreadSafeStorage&> (c); }
using A = const juce::var*;
} // namespace

ScriptThreadSafeStorage::ScriptThreadSafeStorage (Processor* owner) : ConstScriptingObject (owner, 0)
{
    addFunction ("clear", 0, [] (ApiClass& c, A) -> juce::var { self (c).clear(); return {}; });
    addFunction ("store", 1, [] (ApiClass& c, A a) -> juce::var { self (c).store (a[0]); return {}; });
    addFunction ("storeWithCopy", 1, [] (ApiClass& c, A a) -> juce::var { self (c).storeWithCopy (a[0]); return {}; });
    addFunction ("load", 0, [] (ApiClass& c, A) -> juce::var { return self (c).load(); });
    addFunction ("tryLoad", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).tryLoad (a[0]); });
}

ScriptThreadSafeStorage::~ScriptThreadSafeStorage()
{
    // Sends the last value through swapIn and releaseStoredOverValue, which plain destruction of
    // the member would bypass.
    clear();
}

void ScriptThreadSafeStorage::storeWithCopy (const juce::var& given)
{
    // the dialog's values, which another thread writes, are walked in a copy taken in their order
    juce::var copy;

    // A failed copy throws before swapIn, so the value stored earlier stays in place.
    if (const auto r = copyScriptValueWhole (forWholeWalk (given), copy, "the value to store"); r.failed())
        throw r.getErrorMessage();

    swapIn (std::move (copy));
}

void ScriptThreadSafeStorage::swapIn (juce::var newValue)
{
    {
        const SpinReadWriteLock::WriteScope sl (lock);
        std::swap (data, newValue);
    }

    // newValue now holds the old value, which is released here, outside the lock; it may hold itself
    releaseStoredOverValue (newValue);
}

void ScriptThreadSafeStorage::visitScriptValues (const std::function<void (const juce::var&)>& visit) const
{
    // Visits a copy taken by load, so the lock is already free while visit runs and visit may use
    // this storage itself.
    visit (load());
}

juce::var ScriptThreadSafeStorage::load() const
{
    const SpinReadWriteLock::ReadScope sl (lock);
    // The return value is copied before the scope ends, so the read lock still covers the copy.
    return data;
}

juce::var ScriptThreadSafeStorage::tryLoad (const juce::var& valueIfLocked) const
{
    const SpinReadWriteLock::TryReadScope sl (lock);
    return sl.hasReadAccess() ? data : valueIfLocked;
}
} // namespace norvo::ScriptingObjects

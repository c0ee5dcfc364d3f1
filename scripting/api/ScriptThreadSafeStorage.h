#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "norvoscript/ScriptValueHolder.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingObjects
{
/** "ThreadSafeStorage": one script value that scripts on different threads hand over. Writers
    swap the value in under the write side of a spinning lock (a copy is made before, the old
    value released after it); load waits for a running write, tryLoad never waits and answers
    its fallback while another thread writes.

    Any thread, the audio thread too (tryLoad and load of values stored before): the lock is
    only ever held for the swap or the copy of one value, and copying a value allocates nothing.
*/
class ScriptThreadSafeStorage : public ConstScriptingObject,
                                public ScriptValueHolder
{
public:
    explicit ScriptThreadSafeStorage (Processor* owner);
    ~ScriptThreadSafeStorage() override;

    juce::Identifier getObjectName() const override { return "ThreadSafeStorage"; }

    void clear() { swapIn ({}); }
    void store (const juce::var& value) { swapIn (value); }
    void storeWithCopy (const juce::var& value);
    juce::var load() const;
    juce::var tryLoad (const juce::var& valueIfLocked) const;

    // A stored value may hold the storage itself.
    void visitScriptValues (const std::function<void (const juce::var&)>& visit) const override;
    void releaseScriptValues() override { clear(); }

protected:
    // A writer holds its write side for as long as it swaps.
    mutable SpinReadWriteLock lock;

private:
    void swapIn (juce::var newValue);

    juce::var data;
};
} // namespace norvo::ScriptingObjects

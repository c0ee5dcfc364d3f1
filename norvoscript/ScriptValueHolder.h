#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
/** A native object that keeps script values a script can reach it through again: a storage's
    value, a broadcaster's listener objects and last message. The engine's release walk takes it
    for one of its nodes, so a ring through it is found like a ring of plain objects, and empties
    it only when nothing outside the ring holds it. */
class ScriptValueHolder
{
public:
    virtual ~ScriptValueHolder() = default;

    /** Hands every script value it keeps to the visitor. */
    virtual void visitScriptValues (const std::function<void (const juce::var&)>& visit) const = 0;

    /** Lets go of every script value it keeps; it is not used again by any script. */
    virtual void releaseScriptValues() = 0;
};
} // namespace norvo

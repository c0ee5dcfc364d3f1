#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/events/NorvoEvent.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingObjects
{
/** "MessageHolder": one event that a script keeps beyond its callback, edits field by field and
    hands back. The setters store what they are given with hardly a check, so a script can build
    any event. Nothing but clone and dump allocates, so audio-thread callbacks may use it.
*/
class ScriptingMessageHolder : public ConstScriptingObject
{
public:
    explicit ScriptingMessageHolder (Processor* owner);

    juce::Identifier getObjectName() const override { return "MessageHolder"; }
    juce::String getDebugName() const override { return "MessageHolder"; }

    /** The dump. Any thread: the debugger reads it on the message thread while the script edits
        the event on its own (an audio-thread callback's edits are not held off). */
    juce::String getDebugValue() const override;

    const NorvoEvent& getMessageCopy() const noexcept { return event; }
    void setMessage (const NorvoEvent& e) noexcept { event = e; }

    juce::String dump() const;

private:
    NorvoEvent event;
    mutable LastScriptRead<juce::String> debugValue;
};
} // namespace norvo::ScriptingObjects

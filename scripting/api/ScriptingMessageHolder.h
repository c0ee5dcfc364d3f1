#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/events/NorvoEvent.h"
#include "norvoscript/ScriptingObject.h"

#include <array>
#include <atomic>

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

    /** The dump of the event as last published. Any thread: the debugger reads it on the message
        thread while the script edits the event on its own, the audio thread too; an edit under
        way shows the dump read last. */
    juce::String getDebugValue() const override;

    const NorvoEvent& getMessageCopy() const noexcept { return event; }

    /** The holder's thread, the audio thread too: allocates nothing and waits for nothing. */
    void setMessage (const NorvoEvent& e) noexcept
    {
        event = e;
        publish();
    }

    /** Changes the event in place, then publishes it. Same thread as setMessage. */
    template <typename Edit>
    void edit (Edit&& change) noexcept
    {
        change (event);
        publish();
    }

    juce::String dump() const;

private:
    // The debugger's copy of the event, a seqlock of atomic words: the count is odd while the
    // holder's thread writes them, and a read that saw it change or odd takes nothing.
    void publish() noexcept;
    bool readPublished (NorvoEvent& into) const noexcept;

    NorvoEvent event;
    std::atomic<juce::uint32> publishCount { 0 };
    std::array<std::atomic<juce::uint64>, sizeof (NorvoEvent) / sizeof (juce::uint64)> published {};
    mutable LastScriptRead<juce::String> debugValue;
};
} // namespace norvo::ScriptingObjects

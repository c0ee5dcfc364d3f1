#pragma once

#include <juce_events/juce_events.h>

namespace norvo
{

/** The notification source of one module, as the module drives it.

    Senders by index: 0 "namecolour" (slot 0 id, slot 1 colour), 1 "bypassed", 2 "other"
    (5 slots), 3 and up "attribute" (32 attributes each). The instance creates one per module
    through ProcessorModelHost::createNotifier(); the typed notification library's module
    source sits behind it. Notification types keep their numbers (0 none, 1 and 2 synchronous,
    3 asynchronous).
*/
class ProcessorNotifier
{
public:
    enum SenderIndex
    {
        NameColourSender = 0,
        BypassedSender = 1,
        OtherSender = 2,
        FirstAttributeSender = 3
    };

    virtual ~ProcessorNotifier() = default;

    /** Keeps the source's id equal to the module's id. */
    virtual void setSourceId (const juce::String& newId) = 0;

    /** Stores the flag and marks the bypass slot, unless the flag is unchanged. */
    virtual void setBypassed (bool shouldBeBypassed, juce::NotificationType n) = 0;

    /** Makes slots exist for attributes 0 to numAttributes - 1; never lowers a count. */
    virtual void setNumAttributes (int numAttributes) = 0;

    /** Marks a slot of a sender; senders or slots that do not exist are ignored.
        May run on any thread, the audio thread included: it allocates nothing.
    */
    virtual void sendChangeMessage (int senderIndex, int slotIndex, juce::NotificationType n) = 0;
};

} // namespace norvo

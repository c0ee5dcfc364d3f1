#pragma once

#include "engine/core/updates/LambdaBroadcaster.h"

#include <juce_core/juce_core.h>

namespace norvo
{
/** The custom automation slots of the user-preset model as MIDI learn, the macro slots and the
    interface controls see them. The user-preset handler implements it; while none is registered,
    targets that name a slot are stored and written back but set nothing. */
class CustomAutomationModel
{
public:
    class ValueListener
    {
    public:
        virtual ~ValueListener() = default;

        // A value the slot published, on the publishing thread (the audio thread too).
        virtual void customAutomationValueChanged (int slotIndex, float value) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ValueListener)
    };

    virtual ~CustomAutomationModel() = default;

    // True once a script installed its own data model; learned and macro targets then name slots.
    virtual bool isUsingCustomDataModel() const = 0;

    virtual int getNumCustomAutomationSlots() const = 0;

    // The index of the first slot with that id, or -1.
    virtual int getCustomAutomationIndex (const juce::String& id) const = 0;

    // The id of the slot at that index, or an empty text outside the list.
    virtual juce::String getCustomAutomationId (int index) const = 0;

    // Clamps and snaps the value into the slot's range and sends it to the slot's connections
    // at once. Any thread, the audio thread included; an index outside the list does nothing.
    virtual void setCustomAutomationValue (int index, float value) = 0;

    // Adds the listener to the current slot at that index once; an index outside the list does
    // nothing. Not on an audio thread. The slots are built after the interface script and may be
    // built again, so a listener follows the slots-built announcement and attaches anew.
    virtual void addSlotValueListener (int slotIndex, ValueListener* l) = 0;
    virtual void removeSlotValueListener (int slotIndex, ValueListener* l) = 0;

    // Sends true each time the slots were built.
    LambdaBroadcaster<bool>& getSlotsBuiltBroadcaster() noexcept { return slotsBuilt; }

private:
    LambdaBroadcaster<bool> slotsBuilt;
};
} // namespace norvo

#pragma once

#include "engine/core/controller/EventDataTable.h"
#include "engine/core/controller/RuntimeTargets.h"
#include "engine/core/updates/LambdaBroadcaster.h"

namespace norvo
{
/** What a global cable drives: it hears the cable's values. Cables hold their targets by weak
    reference, so a target that goes away drops out of every cable's list. */
class GlobalCableTarget
{
public:
    virtual ~GlobalCableTarget() { masterReference.clear(); }

    // The cable's value, 0..1, on the thread that sent it.
    virtual void sendValue (double value) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalCableTarget)
};

/** One slot of the process-wide routing manager (a signal slot or a cable). */
class GlobalRoutingSlot : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalRoutingSlot>;
    ~GlobalRoutingSlot() override = default;
};

/** A global cable: a routing slot that is also a runtime-target source. */
class GlobalCableSlot : public GlobalRoutingSlot,
                        public runtime_target::source_base
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalCableSlot>;

    runtime_target::RuntimeTarget getRuntimeTargetType() const override
    {
        return runtime_target::RuntimeTarget::GlobalCable;
    }

    // Adds the target once and sends it the cable's current value.
    virtual void attachTarget (GlobalCableTarget* target) = 0;

    // Removes the target (and targets that are gone).
    virtual void detachTarget (GlobalCableTarget* target) = 0;

    // Stores the value (0..1) and sends it to every target but the sender. Any thread, the audio
    // thread included.
    virtual void sendValueFrom (GlobalCableTarget* sender, double value) = 0;

    virtual double getValue() const = 0;
    virtual juce::String getCableId() const = 0;
};

// Event-data writes as (event id, data slot, value).
using EventDataBroadcaster = LambdaBroadcaster<juce::uint16, juce::uint8, double>;

/** The process-wide routing manager as the controller sees it; the node graph's manager
    implements it. */
class GlobalRoutingManagerBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalRoutingManagerBase>;
    ~GlobalRoutingManagerBase() override = default;

    // The cable slots, in slot order.
    virtual juce::ReferenceCountedArray<GlobalCableSlot> getCableSlots() const = 0;

    // The values scripts and networks attach to notes.
    EventDataTable& getEventDataTable() noexcept { return eventData; }
    const EventDataTable& getEventDataTable() const noexcept { return eventData; }

    // Where networks announce the event data they write.
    EventDataBroadcaster& getEventDataBroadcaster() noexcept { return eventDataBroadcaster; }

private:
    EventDataTable eventData;
    EventDataBroadcaster eventDataBroadcaster;
};
} // namespace norvo

#pragma once

#include "engine/core/controller/EventDataTable.h"
#include "engine/core/controller/RuntimeTargets.h"

namespace norvo
{
// What a global cable drives: it hears the cable's values. Cables hold their targets by weak
// reference, so a target that goes away drops out of every cable's list.
class GlobalCableTarget
{
public:
    virtual ~GlobalCableTarget() { masterReference.clear(); }

    // The cable's value, 0..1, on the thread that sent it.
    virtual void sendValue(double value) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(GlobalCableTarget)
};

// One slot of the process-wide routing manager (a signal slot or a cable).
class GlobalRoutingSlot : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalRoutingSlot>;
    ~GlobalRoutingSlot() override = default;
};

// A global cable: a routing slot that is also a runtime-target source.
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
    virtual void attachTarget(GlobalCableTarget* target) = 0;
};

// What an interface control needs of a cable beside GlobalCableSlot: its id, letting go of a
// target, and sending a value to the cable's other targets. The node graph's cables implement
// it; controls find it by dynamic_cast.
class NamedGlobalCable
{
public:
    virtual ~NamedGlobalCable() = default;

    virtual juce::String getCableId() const = 0;
    virtual void detachTarget(GlobalCableTarget* target) = 0;

    // Makes the value (0..1) the cable's own and sends it to every target but the one given.
    virtual void sendValueToOtherTargets(double value, GlobalCableTarget* source) = 0;
};

// The process-wide routing manager as the controller sees it; the node graph's manager
// implements it.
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

private:
    EventDataTable eventData;
};
} // namespace norvo

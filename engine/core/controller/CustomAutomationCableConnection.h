#pragma once

#include "engine/core/controller/GlobalRoutingSlots.h"

namespace norvo
{
/** The base of every connection of a custom automation slot. */
class CustomAutomationConnectionBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationConnectionBase>;
    ~CustomAutomationConnectionBase() override = default;
};

/** A custom automation slot as its cable connections see it; the user-preset model's slots
    implement it. */
class CustomAutomationCableOwner
{
public:
    virtual ~CustomAutomationCableOwner() { masterReference.clear(); }

    // A value that came from the cable, in the connection's range.
    virtual void setValueFromCable (float value) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (CustomAutomationCableOwner)
};

/** Ties a custom automation slot to a global cable. It registers with the cable when it is made, so
    the cable's current value reaches it at once; a slot that is not a cable is kept but sends
    nothing. Values pass in both directions on any thread, the audio thread too, without allocating. */
class CustomAutomationCableConnection : public CustomAutomationConnectionBase,
                                        public GlobalCableTarget
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationCableConnection>;

    explicit CustomAutomationCableConnection (GlobalRoutingSlot::Ptr slot);
    ~CustomAutomationCableConnection() override;

    // Any thread the cable sends on, the audio thread included: allocates nothing.
    void sendValue (double value) override;

    // A value of the owning slot, mapped to 0..1, goes into the cable and to its other targets;
    // nothing while the cable's own value is passed on to the slot. Any thread, no allocation.
    void forwardValue (float slotValue);

    // The cable's current value; 0 for a slot that is not a cable.
    float readCableValue() const;

    // "Cable: " and the cable's id.
    juce::String getDescription() const;

    // Set by the owning slot.
    void setOwner (CustomAutomationCableOwner* o) noexcept { owner = o; }
    CustomAutomationCableOwner* getOwner() const noexcept { return owner.get(); }

    GlobalRoutingSlot* getCable() const noexcept { return cable.get(); }

    // True while a cable value is passed on to the slot, so the slot does not send it back.
    bool isReceiving() const noexcept { return receiving; }

    juce::NormalisableRange<float> range { 0.0f, 1.0f };

private:
    GlobalCableSlot* asCable() const noexcept { return cableSlot; }

    GlobalRoutingSlot::Ptr cable;
    GlobalCableSlot* const cableSlot;
    juce::WeakReference<CustomAutomationCableOwner> owner;
    bool receiving = false;
};
} // namespace norvo

#pragma once

#include "engine/core/controller/GlobalRoutingSlots.h"

namespace norvo
{
// The base of every connection of a custom automation slot.
class CustomAutomationConnectionBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationConnectionBase>;
    ~CustomAutomationConnectionBase() override = default;
};

// A custom automation slot as its cable connections see it; the user-preset model's slots
// implement it.
class CustomAutomationCableOwner
{
public:
    virtual ~CustomAutomationCableOwner() { masterReference.clear(); }

    // A value that came from the cable, in the connection's range.
    virtual void setValueFromCable(float value) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE(CustomAutomationCableOwner)
};

// Ties a custom automation slot to a global cable. It registers with the cable when it is
// made, so the cable's current value reaches it at once; a slot that is not a cable is kept
// but sends nothing.
class CustomAutomationCableConnection : public CustomAutomationConnectionBase,
                                        public GlobalCableTarget
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationCableConnection>;

    explicit CustomAutomationCableConnection(GlobalRoutingSlot::Ptr slot);

    // Any thread the cable sends on, the audio thread included: allocates nothing.
    void sendValue(double value) override;

    // Set by the owning slot.
    void setOwner(CustomAutomationCableOwner* o) noexcept { owner = o; }
    CustomAutomationCableOwner* getOwner() const noexcept { return owner.get(); }

    GlobalRoutingSlot* getCable() const noexcept { return cable.get(); }

    // True while a cable value is passed on to the slot, so the slot does not send it back.
    bool isReceiving() const noexcept { return receiving; }

    juce::NormalisableRange<float> range { 0.0f, 1.0f };

private:
    GlobalRoutingSlot::Ptr cable;
    juce::WeakReference<CustomAutomationCableOwner> owner;
    bool receiving = false;
};
} // namespace norvo

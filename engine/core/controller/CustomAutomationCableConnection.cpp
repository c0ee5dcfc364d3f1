/*
 * Translates between a slot's own range and the cable's 0..1 in both directions, with one flag
 * that keeps a value from echoing back.
 */
#include "engine/core/controller/CustomAutomationCableConnection.h"

namespace norvo
{
// The cast reads cable, not the moved-from slot, which works because cable is declared before
// cableSlot.
CustomAutomationCableConnection::CustomAutomationCableConnection (GlobalRoutingSlot::Ptr slot)
    : cable (std::move (slot)), cableSlot (dynamic_cast<GlobalCableSlot*> (cable.get()))
{
    if (cableSlot != nullptr)
        cableSlot->attachTarget (this);
}

CustomAutomationCableConnection::~CustomAutomationCableConnection()
{
    if (auto* c = asCable())
        c->detachTarget (this);
}

void CustomAutomationCableConnection::forwardValue (float slotValue)
{
    auto* c = asCable();

    if (c == nullptr || receiving)
        return;

    // In a linear range of -12 to 12, 18 is clamped to 12 and sent as 1.0; passing this excludes
    // this connection from the targets.
    c->sendValueFrom (this, juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, slotValue))));
}

float CustomAutomationCableConnection::readCableValue() const
{
    auto* c = asCable();
    return c != nullptr ? (float) c->getValue() : 0.0f;
}

juce::String CustomAutomationCableConnection::getDescription() const
{
    auto* c = asCable();
    return c != nullptr ? "Cable: " + c->getCableId() : juce::String ("Unknown cable");
}

void CustomAutomationCableConnection::sendValue (double value)
{
    if (auto* o = owner.get())
    {
        // If the owner calls forwardValue while taking the value, that call returns early.
        const juce::ScopedValueSetter<bool> passingOn (receiving, true);
        o->setValueFromCable (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) value)));
    }
}
} // namespace norvo

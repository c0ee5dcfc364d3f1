#include "engine/core/controller/CustomAutomationCableConnection.h"

namespace norvo
{
CustomAutomationCableConnection::CustomAutomationCableConnection(GlobalRoutingSlot::Ptr slot)
    : cable(std::move(slot))
{
    if (auto* c = dynamic_cast<GlobalCableSlot*>(cable.get()))
        c->attachTarget(this);
}

void CustomAutomationCableConnection::sendValue(double value)
{
    if (auto* o = owner.get())
    {
        const juce::ScopedValueSetter<bool> passingOn(receiving, true);
        o->setValueFromCable(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, (float)value)));
    }
}
} // namespace norvo

/*
 * Takes a value for one automation slot, fits it into the slot's range, stores it and passes it
 * on. setValue, setValueKeptFromHost and setValueFromCable all end in apply, which tells the value
 * listeners first, then the connections, then the value source. updateFromConnectionValue goes the
 * other way, reading a target and leaving the connections uncalled. The last value and its host
 * mark are atomics, so other threads can read them while a setter runs.
 */
#include "engine/resources/CustomAutomationData.h"

#include "base/SaturatingCast.h"

#include <cmath>

namespace norvo
{
namespace
{
// NaN, infinities and subnormals become 0. A NaN would pass straight through jlimit, as its
// comparisons are all false. In apply the clamp follows, so for a range of 20 to 20000 a NaN ends
// up as 20.
float sanitise (float v) noexcept
{
    return std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL ? v : 0.0f;
}

juce::NotificationType toNotification (dispatch::DispatchType n) noexcept
{
    switch (n)
    {
        case dispatch::DispatchType::dontSendNotification: return juce::dontSendNotification;
        case dispatch::DispatchType::sendNotificationSync: return juce::sendNotificationSync;
        default: return juce::sendNotificationAsync;
    }
}
} // namespace

void CustomAutomationData::ProcessorConnection::forwardValue (dispatch::DispatchType n, float v)
{
    // The weak reference turns null when the module is deleted, which makes the connection a
    // no-op; an attribute of -1 means that none was found.
    if (auto* p = processor.get(); p != nullptr && attribute != -1)
        p->setAttribute (attribute, v, toNotification (n));
}

juce::String CustomAutomationData::ProcessorConnection::getDescription() const
{
    if (auto* p = processor.get())
        return p->getId() + "::" + p->getIdentifierForParameterIndex (attribute).toString();

    return "Dangling connection";
}

float CustomAutomationData::ProcessorConnection::readTargetValue() const
{
    if (auto* p = processor.get(); p != nullptr && attribute != -1)
        return p->getAttribute (attribute);

    return 0.0f;
}

void CustomAutomationData::MetaConnection::forwardValue (dispatch::DispatchType n, float v)
{
    if (target != nullptr)
        target->setValue (v, n);
}

juce::String CustomAutomationData::MetaConnection::getDescription() const
{
    return "Automation: " + (target != nullptr ? target->getId() : juce::String());
}

float CustomAutomationData::MetaConnection::readTargetValue() const
{
    return target != nullptr ? target->getLastValue() : 0.0f;
}

// The source receives *this during construction; index, id and range are declared before it and so
// are already set.
CustomAutomationData::CustomAutomationData (dispatch::library::CustomAutomationSourceManager& manager, int i,
                                            const juce::String& name, juce::NormalisableRange<float> r)
    : index (i), id (name), range (std::move (r)), source (manager, *this, dispatch::HashedName (juce::Identifier (name)))
{
}

CustomAutomationData::~CustomAutomationData()
{
    // Goes from the end so the remaining indices stay valid, and runs while the slot's other
    // members still exist.
    for (int i = connections.size(); --i >= 0;)
        connections.remove (i);
}

void CustomAutomationData::addConnection (ConnectionBase::Ptr c)
{
    if (c != nullptr)
        connections.add (c);
}

void CustomAutomationData::addCableConnection (CustomAutomationCableConnection::Ptr c)
{
    if (c == nullptr)
        return;

    // The owner is set before the move below, which leaves c null.
    c->setOwner (this);
    connections.add (new CableConnection (std::move (c)));
}

void CustomAutomationData::initialiseFromConnections()
{
    // Searches from the end: with processor A, a slot, then processor B, it takes B's value.
    // Nobody is notified, neither targets nor listeners.
    for (int i = connections.size(); --i >= 0;)
    {
        if (dynamic_cast<ProcessorConnection*> (connections[i].get()) != nullptr)
        {
            const auto v = sanitise (connections[i]->readTargetValue());
            lastValue.store (v);
            source.setValue (v, dispatch::DispatchType::dontSendNotification);
            return;
        }
    }
}

float CustomAutomationData::valueAt (float proportion) const noexcept
{
    auto p = std::isnan (proportion) ? 0.0 : juce::jlimit (0.0, 1.0, (double) proportion);

    // The skew is applied as p^(1/skew): with a skew of 0.5 a proportion of 0.5 becomes 0.25, so
    // 25 in a range of 0 to 100. Zero is left out because its logarithm is infinite.
    if (range.skew != 1.0f && p > 0.0)
        p = std::exp (std::log (p) / (double) range.skew);

    return saturatingFloat ((double) range.start + ((double) range.end - (double) range.start) * p);
}

float CustomAutomationData::proportionOf (float value) const noexcept
{
    const auto width = (double) range.end - (double) range.start;

    // Written as a negation so that a NaN width is caught along with an empty or reversed range,
    // before the division.
    if (! (width > 0.0) || std::isnan (value))
        return 0.0f;

    auto p = juce::jlimit (0.0, 1.0, ((double) value - (double) range.start) / width);

    // Undoes the skew of valueAt: 0.25 with a skew of 0.5 gives 0.5 again.
    if (range.skew != 1.0f && p > 0.0)
        p = std::pow (p, (double) range.skew);

    return (float) p;
}

float CustomAutomationData::clampAndSnap (float v) const noexcept
{
    const auto start = range.start;
    const auto end = range.end;
    // jlimit needs its upper bound at or above the lower one; for a reversed range both become
    // start.
    v = juce::jlimit (start, juce::jmax (start, end), v);

    // Snaps to the nearest step counted from start. In a range of 0 to 10 with steps of 4, 9
    // becomes 8, while 10 rounds up to 12 and the jmin below brings it back to 10.
    if (range.interval > 0.0f)
        v = start + range.interval * std::floor ((v - start) / range.interval + 0.5f);

    return (v <= start || end <= start) ? start : juce::jmin (v, end);
}

// Any thread, the audio thread included.
void CustomAutomationData::setValue (float v, dispatch::DispatchType n, const ConnectionFilter& filter)
{
    apply (v, n, filter, false);
}

void CustomAutomationData::setValueKeptFromHost (float v, dispatch::DispatchType n)
{
    apply (v, n, {}, true);
}

void CustomAutomationData::apply (float v, dispatch::DispatchType n, const ConnectionFilter& filter, bool keptFromHost)
{
    // Marked before the value source hears of the value, so its listeners read the right origin.
    lastValueKeptFromHost.store (keptFromHost);
    v = clampAndSnap (sanitise (v));
    storeAndPublish (v);

    // An empty filter accepts every connection. With dontSendNotification the connections are
    // skipped, but the value has been stored and the value listeners have heard it.
    if (n != dispatch::DispatchType::dontSendNotification)
        for (auto* c : connections)
            if (! filter || filter (*c))
                c->forwardValue (n, v);

    source.setValue (v, n);
}

void CustomAutomationData::storeAndPublish (float v)
{
    // Stored first, so a listener that calls getLastValue gets the new value.
    lastValue.store (v);
    valueListeners.forEach ([this, v] (CustomAutomationModel::ValueListener& l) { l.customAutomationValueChanged (index, v); });
}

void CustomAutomationData::updateFromConnectionValue (int connectionIndex)
{
    if (connections.isEmpty())
        return;

    // An index outside the list picks the nearest end: -1 reads the first connection. The empty
    // check above is needed because the clamp would have no valid bounds.
    const auto v = sanitise (connections[juce::jlimit (0, connections.size() - 1, connectionIndex)]->readTargetValue());
    lastValueKeptFromHost.store (false);
    storeAndPublish (v);
    source.setValue (v, dispatch::DispatchType::sendNotificationAsync);
}

// The connection's own range is 0..1, so its value is a proportion of this slot's range.
void CustomAutomationData::setValueFromCable (float value)
{
    setValue (valueAt (value), dispatch::DispatchType::sendNotificationAsync);
}
} // namespace norvo

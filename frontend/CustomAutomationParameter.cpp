#include "frontend/CustomAutomationParameter.h"

#include "base/NumberLiteralText.h"
#include "base/SaturatingCast.h"

#include <limits>

namespace norvo
{
CustomAutomationParameter::CustomAutomationParameter (CustomAutomationData::Ptr s, dispatch::RootObject& root)
    : juce::RangedAudioParameter (s->getId(), s->getId()),
      slot (std::move (s)),
      defaultValue (slot->proportionOf (slot->getLastValue())),
      listener (root, *this, [this] (dispatch::SingleValueSource<float>*, float v) { slotValueChanged (v); })
{
    // Asynchronous: the host hears of it on the message thread, never on the audio thread.
    listener.registerAt (slot->getValueSource(), dispatch::DispatchType::sendNotificationAsync);
}

CustomAutomationParameter::~CustomAutomationParameter() = default;

float CustomAutomationParameter::getValue() const
{
    return slot->proportionOf (slot->getLastValue());
}

void CustomAutomationParameter::setValue (float newValue)
{
    const auto v = slot->valueAt (newValue);
    slot->setValueKeptFromHost (v, dispatch::DispatchType::sendNotificationAsync);
}

float CustomAutomationParameter::getDefaultValue() const
{
    return defaultValue;
}

juce::String CustomAutomationParameter::getText (float normalisedValue, int maximumLength) const
{
    const auto v = slot->valueAt (normalisedValue);
    return juce::String (v, 2).substring (0, maximumLength);
}

float CustomAutomationParameter::getValueForText (const juce::String& text) const
{
    const auto& r = slot->getRange();
    const auto v = norvo::doubleFromText (text);

    // "nan" reads as a number, and the range's limits would let it through to the audio.
    if (std::isnan (v))
        return slot->proportionOf (r.start);

    return slot->proportionOf ((float) juce::jlimit ((double) r.start, (double) r.end, v));
}

int CustomAutomationParameter::getNumSteps() const
{
    const auto& r = slot->getRange();

    if (r.interval > 0.0f)
    {
        // More steps than an int counts are as good as continuous: the largest count.
        const auto steps = saturatingRound<int> ((r.end - r.start) / r.interval);
        return steps >= std::numeric_limits<int>::max() - 1 ? std::numeric_limits<int>::max() : juce::jmax (2, steps + 1);
    }

    return juce::AudioProcessorParameter::getNumSteps();
}

// Message thread.
void CustomAutomationParameter::slotValueChanged (float slotValue)
{
    // One call follows any number of changes: only the latest one's origin counts.
    if (slot->isLastValueKeptFromHost())
        return;

    // The slot holds the value already: only the host is told.
    beginChangeGesture();
    sendValueChangedMessageToListeners (slot->proportionOf (slotValue));
    endChangeGesture();
}
} // namespace norvo

#pragma once

#include "engine/core/dispatch/SingleValueSource.h"
#include "engine/resources/CustomAutomationData.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace norvo
{
/** The host parameter of one custom automation slot: its id and name are the slot's id. Host
    values set the slot in its own range as the host's, which the host never hears back; the
    slot's other changes reach the host in one gesture on the message thread. Hosts that carry a
    parameter's own range (LV2) read the slot's.
*/
class CustomAutomationParameter : public juce::RangedAudioParameter,
                                  private dispatch::ListenerOwner
{
public:
    CustomAutomationParameter (CustomAutomationData::Ptr slot, dispatch::RootObject& root);
    ~CustomAutomationParameter() override;

    float getValue() const override;
    /** Any thread, the audio thread too: the slot allocates nothing and takes no lock. */
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isAutomatable() const override { return true; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return slot->getRange(); }

    CustomAutomationData& getSlot() const noexcept { return *slot; }

private:
    void slotValueChanged (float slotValue);

    const CustomAutomationData::Ptr slot;
    const float defaultValue;
    dispatch::SingleValueSource<float>::Listener listener;
};
} // namespace norvo

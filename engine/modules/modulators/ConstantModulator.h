#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"

namespace norvo
{
// The neutral voice-start value of its chain: 0 in a gain chain (so only the intensity acts),
// 1 in any other.
class ConstantModulator : public VoiceStartModulator
{
public:
    ConstantModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Constant"; }
    juce::String getDescription() const override { return "creates a constant modulation signal (1.0)."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    float calculateVoiceStartValue (const NorvoEvent&) override { return getMode() == GainMode ? 0.0f : 1.0f; }
};
} // namespace norvo

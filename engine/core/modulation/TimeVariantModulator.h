#pragma once

#include "engine/core/modulation/Modulator.h"
#include "engine/core/modulation/TimeModulation.h"

namespace norvo
{

/** Base of block-rate modulators: one value stream per block, shared by all voices. */
class TimeVariantModulator : public Modulator,
                             public TimeModulation
{
public:
    TimeVariantModulator (ProcessorModelHost* controller, const juce::String& moduleId, Mode m);

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** The module tree plus "Intensity" and, outside gain mode, "Bipolar", before the derived
        module's properties.
    */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool shouldUpdatePlotter() const override { return true; }

    /** Its output at the first sample of the last computed block, after intensity. */
    float getLastValue() const noexcept { return lastValue; }
    void setLastValue (float v) noexcept { lastValue = v; }

    float getCurrentValue() const noexcept { return currentValue; }

protected:
    float currentValue = 1.0f;

private:
    float lastValue;
};

} // namespace norvo

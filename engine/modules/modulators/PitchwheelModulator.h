#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/dsp/Smoother.h"

namespace norvo
{
/** The pitch wheel as one value for the sound generator, 0 (down) to 1 (up), optionally through
    its table, inverted and smoothed. With MPE on it follows the master channel 1 only.

    handleNorvoEvent and calculateBlock run on the audio thread; attributes may be set from any
    thread.
*/
class PitchwheelModulator : public TimeVariantModulator,
                            public LookupTableProcessor,
                            public MPEListenerList::Listener
{
public:
    enum Attribute
    {
        Inverted = 0,
        UseTable,
        SmoothTime,
        numAttributes
    };

    PitchwheelModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Pitch Wheel Modulator"; }
    juce::String getDescription() const override { return "Creates a monophonic modulation signal from the pitch-wheel"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    void mpeModeChanged (bool isEnabled) override { mpeEnabled = isEnabled; }

    float getTargetValue() const noexcept { return targetValue.load(); }

private:
    std::atomic<bool> mpeEnabled { false };
    std::atomic<bool> inverted { false };
    std::atomic<bool> useTable { false };
    std::atomic<float> smoothTime { 200.0f };
    std::atomic<float> targetValue { 0.5f };
    Smoother smoother;
};
} // namespace norvo

#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/dsp/Smoother.h"

namespace norvo
{
/** One MIDI controller (128 aftertouch, 129 the pitch wheel) as a value for the sound generator,
    optionally through its table and inverted, gliding to each new value. With MPE on it follows
    the master channel 1 only.

    handleNorvoEvent and calculateBlock run on the audio thread; attributes may be set from any
    thread.
*/
class ControlModulator : public TimeVariantModulator,
                         public LookupTableProcessor,
                         public MPEListenerList::Listener
{
public:
    enum Attribute
    {
        Inverted = 0,
        UseTable,
        ControllerNumber,
        SmoothTime,
        DefaultValue,
        numAttributes
    };

    static constexpr int aftertouchNumber = 128;
    static constexpr int pitchWheelNumber = 129;

    ControlModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Midi Controller"; }
    juce::String getDescription() const override { return "Creates a modulation signal from MIDI-CC messages."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleNorvoEvent (const NorvoEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;

    void linkedDataChanged (ComplexDataType t, int index) override;
    void mpeModeChanged (bool isEnabled) override { mpeEnabled = isEnabled; }

    float getTargetValue() const noexcept { return targetValue.load(); }

private:
    void setInputAxisText();

    std::atomic<bool> mpeEnabled { false };
    std::atomic<int> controllerNumber { 1 };
    std::atomic<float> defaultValue { 0.0f };
    std::atomic<bool> inverted { false };
    std::atomic<float> smoothTime { 200.0f };
    std::atomic<bool> useTable { false };
    std::atomic<float> targetValue { 1.0f };
    Smoother smoother;
};
} // namespace norvo

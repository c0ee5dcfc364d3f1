#pragma once

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/modules/modulators/GlobalModulator.h"

namespace norvo
{
// A voice-start value taken from a voice-start modulator of a global container: its value for
// the note that starts, or 1 while not connected.
class GlobalVoiceStartModulator : public GlobalModulatorModule<VoiceStartModulator, true>
{
public:
    GlobalVoiceStartModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    // The retry calls this class's overrides: it ends before they go.
    ~GlobalVoiceStartModulator() override { stopRetries(); }

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Global Voice Start Modulator"; }
    juce::String getDescription() const override
    {
        return "A modulator that connects to a global VoiceStartModulator (eg. Velocity).";
    }

    ModulatorType getModulatorType() const override { return VoiceStart; }
    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

protected:
    bool acceptsSource (const Modulator& m) const override;
};

// A voice-start value taken from a time-variant modulator of a global container: its output at
// the start of its last block, or 1 while not connected.
class GlobalStaticTimeVariantModulator : public GlobalModulatorModule<VoiceStartModulator, false>
{
public:
    GlobalStaticTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m);
    // The retry calls this class's overrides: it ends before they go.
    ~GlobalStaticTimeVariantModulator() override { stopRetries(); }

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Global Static Time Variant Modulator"; }
    juce::String getDescription() const override
    {
        return "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO).";
    }

    ModulatorType getModulatorType() const override { return StaticTimeVariant; }
    float calculateVoiceStartValue (const NorvoEvent& noteOn) override;

protected:
    bool acceptsSource (const Modulator& m) const override;
};
} // namespace norvo

#pragma once

#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/modules/modulators/GlobalModulator.h"

namespace norvo
{
// The block of a time-variant modulator of a global container, or 1 while not connected.
class GlobalTimeVariantModulator : public GlobalModulatorModule<TimeVariantModulator, true>
{
public:
    GlobalTimeVariantModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);
    // The retry calls this class's overrides: it ends before they go.
    ~GlobalTimeVariantModulator() override { stopRetries(); }

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Global Time Variant Modulator"; }
    juce::String getDescription() const override
    {
        return "A modulator that connects to a global TimeVariantModulator (eg. LFO).";
    }

    ModulatorType getModulatorType() const override { return TimeVariant; }

    void calculateBlock (int startSample, int numSamples) override;

protected:
    bool acceptsSource (const Modulator& m) const override;
};
} // namespace norvo

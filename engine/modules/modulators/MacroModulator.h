#pragma once

#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/control/MacroControlledObject.h"
#include "engine/dsp/Smoother.h"

#include <atomic>

namespace norvo
{
/** Follows one macro slot: its own "MacroValue" attribute is connected to the slot like any
    other macro connection, so the slot's 0 to 127 arrives as 0 to 1, optionally through the
    table, and the output glides to each new value. Outputs 1 until a value arrives.
*/
class MacroModulator : public TimeVariantModulator,
                       public MacroControlledObject,
                       public LookupTableProcessor
{
public:
    enum Attribute
    {
        MacroIndex = 0,
        SmoothTime,
        UseTable,
        MacroValue,
        numAttributes
    };

    MacroModulator (ProcessorModelHost* mc, const juce::String& id, Mode m);
    ~MacroModulator() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Macro Control Modulator"; }
    juce::String getDescription() const override { return "A Modulator that enhances the macro control system."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float value) override;

    /** The modulator's tree plus "UseTable", "MacroIndex", "SmoothTime" and "MacroTableData"; a
        tree without "MacroIndex" follows no slot. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    // Audio thread.
    void calculateBlock (int startSample, int numSamples) override;

    /** Connects "MacroValue" to the slot after taking it from every other; -1, or a slot outside
        0 to 7, follows none. */
    void addToMacroController (int newMacroIndex) override;

    void updateValue (juce::NotificationType) override {}
    RangeMapping::Range getRange() const override { return RangeMapping::makeRange (0.0, 1.0); }
    ValueToTextConverter getValueToTextConverter() const override { return {}; }

    float getTargetValue() const noexcept { return targetValue.load(); }

private:
    std::atomic<int> macroIndex { -1 };
    std::atomic<float> smoothTime { 200.0f };
    std::atomic<bool> useTable { false };
    std::atomic<float> targetValue { 1.0f };
    Smoother smoother;
};
} // namespace norvo

#pragma once

#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/tests/EffectTestSupport.h"

namespace norvo::test
{
/** A master effect that holds data objects and does nothing else. Holder is one of the holder
    mix-ins, given the counts its constructor takes after the owner: a fixed set
    (ProcessorWithStaticExternalData: tables, slider packs, audio files, display buffers) or
    objects made when first asked for (ProcessorWithDynamicExternalData: none). */
template <typename Holder>
class DataHoldingEffect : public MasterEffectProcessor, public Holder
{
public:
    template <typename... Counts>
    DataHoldingEffect (ProcessorModelHost* host, const juce::String& id, Counts... counts)
        : MasterEffectProcessor (host, id), Holder (static_cast<ControlledObject&> (*this), counts...)
    {
        finaliseEffectConstruction();
    }

    juce::Identifier getType() const override { return "TestDataFX"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}
};

using FixedDataEffect = DataHoldingEffect<ProcessorWithStaticExternalData>;
using GrowingDataEffect = DataHoldingEffect<ProcessorWithDynamicExternalData>;
} // namespace norvo::test

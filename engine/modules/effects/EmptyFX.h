#pragma once

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/MasterEffectProcessor.h"

namespace norvo
{

/** A master effect that does nothing: what an effect slot holds when nothing is loaded. */
class EmptyFX : public MasterEffectProcessor
{
public:
    EmptyFX (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id) { finaliseEffectConstruction(); }

    juce::Identifier getType() const override { return EffectTypeIds::EmptyFX; }
    juce::String getName() const override { return "Empty"; }
    juce::String getDescription() const override { return "A simple effect that does nothing."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    bool hasTail() const override { return false; }
    bool isFadingOut() const override { return false; }
    void setSoftBypass (bool, bool) override {}

    /** Audio thread. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}
};

} // namespace norvo

#pragma once

#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

/** The effects a member of a synth group may carry: polyphonic ones and the stereo effect. */
class SynthGroupFXConstrainer : public FactoryType::Constrainer
{
public:
    /** "poly" is looked for regardless of case, so that every polyphonic type passes. */
    bool allowType (const juce::Identifier& typeId) override
    {
        const auto t = typeId.toString();
        return typeId == SynthTypeIds::StereoFX || t.containsIgnoreCase ("poly");
    }

    juce::String getDescription() const override { return "Only Polyphonic FX"; }
};

} // namespace norvo

#pragma once

#include "engine/core/processors/FactoryType.h"

namespace norvo
{

/** The factory through which every effect comes into being. It lists every effect type of the
    engine; a type whose module this build does not contain is listed but yields no processor,
    so a stored tree naming it restores the rest and reports the type it skipped.
*/
class EffectProcessorChainFactoryType : public FactoryType
{
public:
    /** The position of each type in the list, the index createProcessor() takes. */
    enum TypeIndex
    {
        PolyphonicFilter = 0,
        HarmonicFilter,
        HarmonicFilterMono,
        CurveEq,
        StereoFX,
        SimpleReverb,
        SimpleGain,
        Convolution,
        Delay,
        Chorus,
        PhaseFX,
        RouteFX,
        SendFX,
        Saturator,
        ScriptFX,
        PolyScriptFX,
        SlotFX,
        EmptyFX,
        Dynamics,
        Analyser,
        ShapeFX,
        PolyshapeFX,
        HardcodedMasterFX,
        HardcodedPolyphonicFX,
        MidiMetronome,
        numTypes
    };

    EffectProcessorChainFactoryType (int numVoices, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    int getNumVoices() const noexcept { return voices; }

    /** Makes a listed type whose module a higher layer builds (the compiled-network hosts).
        Registered while the engine starts, before modules are created; a later registration
        replaces the earlier one. */
    using Creator = Processor* (*) (ProcessorModelHost* host, const juce::String& id, int numVoices);
    static void registerType (const juce::Identifier& typeId, Creator creator);

private:
    juce::Array<ProcessorEntry> typeNames;
    const int voices;
};

} // namespace norvo

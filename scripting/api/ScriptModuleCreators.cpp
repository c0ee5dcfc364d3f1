/*
 * Fills the engine's creator tables with captureless lambdas, each tying a type id to a
 * constructor call, so that a module can be built from its id alone. Three tables take part: one
 * for MIDI processors, one for effects and one for modulators, and each has its own creator
 * signature. registerAll covers the script modules, and registerProductTypes runs it along with
 * the sampler, host module and node registrations. Each lambda returns a raw pointer from new, so
 * the code that calls a creator takes over the new object.
 */
#include "scripting/api/ScriptModuleCreators.h"

#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "patchgraph/core/hosts/HostModuleCreators.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "scripting/api/JavascriptEnvelopeModulator.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptPolyphonicEffect.h"
#include "scripting/api/JavascriptSynthesiser.h"
#include "scripting/api/JavascriptTimeVariantModulator.h"
#include "scripting/api/JavascriptVoiceStartModulator.h"
#include "scripting/api/PatchgraphVoiceKiller.h"
#include "scripting/api/ScriptComplexDataReferences.h"

namespace norvo::ScriptModuleCreators
{
void registerAll()
{
    ModuleCreatorTable::setCreator (MidiTypeIds::ScriptProcessor, [] (ProcessorModelHost* host, const juce::String& id) -> Processor* {
        return new JavascriptMidiProcessor (host, id);
    });

    // Effect creators are handed a voice count. It stays unnamed here because this constructor
    // takes only host and id, while the PolyScriptFX creator passes it on.
    EffectProcessorChainFactoryType::registerType (EffectTypeIds::ScriptFX, [] (ProcessorModelHost* host, const juce::String& id, int) -> Processor* {
        return new JavascriptMasterEffect (host, id);
    });

    EffectProcessorChainFactoryType::registerType (EffectTypeIds::PolyScriptFX, [] (ProcessorModelHost* host, const juce::String& id, int voices) -> Processor* {
        return new JavascriptPolyphonicEffect (host, id, voices);
    });

    ModulatorFactoryType::registerType (ModulatorTypeIds::ScriptVoiceStartModulator,
                                        [] (ProcessorModelHost* host, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                            return new JavascriptVoiceStartModulator (host, id, voices, m);
                                        });

    // Has the signature the modulator factory expects, but drops the voice count: this constructor
    // takes host, id and mode, unlike the voice start and envelope modulators.
    ModulatorFactoryType::registerType (ModulatorTypeIds::ScriptTimeVariantModulator,
                                        [] (ProcessorModelHost* host, const juce::String& id, int, Modulation::Mode m) -> Modulator* {
                                            return new JavascriptTimeVariantModulator (host, id, m);
                                        });

    ModulatorFactoryType::registerType (ModulatorTypeIds::ScriptEnvelopeModulator,
                                        [] (ProcessorModelHost* host, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                            return new JavascriptEnvelopeModulator (host, id, voices, m);
                                        });

    ModulatorFactoryType::registerType (ModulatorTypeIds::PatchgraphVoiceKiller,
                                        [] (ProcessorModelHost* host, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                            return new PatchgraphVoiceKiller (host, id, voices, m);
                                        });

    // The synth and the complex data references register through static functions of their own
    // classes, so no type id or lambda for them appears here.
    JavascriptSynthesiser::registerModuleCreator();
    ScriptingObjects::ScriptComplexDataReferenceBase::installFactory();
}

void registerProductTypes()
{
    ModulatorSampler::registerModuleCreator();
    // Included here, so a caller of registerProductTypes need not call registerAll as well.
    registerAll();
    HostModuleCreators::registerAll();
    patchgraph::nodes::installFactories();
}
} // namespace norvo::ScriptModuleCreators

/*
 * Fills a type list with one creation function for each kind of child module that a container
 * chain or synth group can add. All of it happens in the constructor, and the functions run later,
 * when a module with a given id is wanted. They capture the host pointer and the voice count by
 * value, so they use neither the owner nor the factory itself.
 */
#include "engine/modules/synths/ModulatorSynthChainFactoryType.h"

#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/effects/SendContainer.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/ModulatorSynthGroup.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/WavetableSynth.h"

namespace norvo
{

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int numVoices, Processor* owner)
    : ListFactoryType (owner), voices (numVoices)
{
    // The owner is read at once, so it must not be null and its processor base must already be
    // built.
    auto* host = owner->getModelHost();

    registerType (SynthTypeIds::SynthChain, "Container",
                  [host, numVoices] (const juce::String& id) { return new ModulatorSynthChain (host, id, numVoices); });
    registerType (SynthTypeIds::WavetableSynth, "Wavetable Synthesiser",
                  [host, numVoices] (const juce::String& id) { return new WavetableSynth (host, id, numVoices); });
    registerType (SynthTypeIds::SynthGroup, "Synth Group",
                  [host, numVoices] (const juce::String& id) { return new ModulatorSynthGroup (host, id, numVoices); });
    registerType (SynthTypeIds::GlobalModulatorContainer, "Global Modulator Container",
                  [host, numVoices] (const juce::String& id) { return new GlobalModulatorContainer (host, id, numVoices); });
    // The creator is looked up once, here. If the table has none at this moment, the type stays
    // unregistered in this factory, even if one is entered later. The creator gets no voice count.
    if (auto creator = ModuleCreatorTable::getCreator (SynthTypeIds::StreamingSampler))
        registerType (SynthTypeIds::StreamingSampler, "Sampler",
                      [host, creator] (const juce::String& id) { return creator (host, id); });
    if (auto creator = ModuleCreatorTable::getCreator (SynthTypeIds::ScriptSynth))
        registerType (SynthTypeIds::ScriptSynth, "Patchgraph Synthesiser",
                      [host, creator] (const juce::String& id) { return creator (host, id); });
    // This entry has an effect type id and takes no voice count.
    registerType (EffectTypeIds::SendContainer, "Send Container",
                  [host] (const juce::String& id) { return new SendContainer (host, id); });
}

} // namespace norvo

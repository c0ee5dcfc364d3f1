/*
 * Plays a polyphonic network as a synthesiser: the base class manages the voices, and each voice
 * hands its stretch of the block to the one shared network under its own voice index. A note start
 * takes two steps: preStartVoice marks the voice pending, then the voice's next block that gets
 * the network lists it and starts it there. Later events go to the listed voices until a reset
 * takes a voice off the list. A finished compilation goes through prepareToPlay again, which
 * registers the voice killer and then prepares the network.
 */
#include "scripting/api/JavascriptSynthesiser.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/PatchgraphVoiceKiller.h"
#include "scripting/api/ScriptProcessorKeys.h"

namespace norvo
{
namespace
{
// The script base is constructed before the synth base, so the controller has to come from the
// host argument. A null host gives a null controller.
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptSynthesiser::Voice::Voice (JavascriptSynthesiser& ownerSynth) : ModulatorSynthVoice (ownerSynth), synth (ownerSynth)
{
}

// Audio thread. The voice rendering cleared the range before, so a voice without a network
// stays silent.
void JavascriptSynthesiser::Voice::calculateBlock (int startSample, int numSamples)
{
    // While a writer holds the network the voice stays silent and a pending start waits for
    // the next block.
    const patchgraph::ActiveNetworkUse use (synth, false);
    auto* n = use.get();

    if (n == nullptr)
        return;

    const auto index = getVoiceIndex();

    if (startPending)
    {
        // Listed only now, so events sent to the listed voices can't reach a voice the network
        // hasn't started. The flag is cleared last and makes this happen once per note.
        synth.voices.add (index, getCurrentEvent());
        n->startVoice (index, getCurrentEvent());
        startPending = false;
    }

    float* channels[patchgraph::DspNetwork::maxBlockChannels] {};
    const auto numChannels = juce::jmin (voiceBuffer.getNumChannels(), (int) patchgraph::DspNetwork::maxBlockChannels);

    // The pointers are moved on to the start sample, so the network counts from 0: with
    // startSample 64 and numSamples 32 it writes samples 64 to 95 of the voice buffer.
    for (int c = 0; c < numChannels; ++c)
        channels[c] = voiceBuffer.getWritePointer (c, startSample);

    patchgraph::BlockData block;
    block.channels = channels;
    block.numChannels = numChannels;
    block.numSamples = numSamples;
    n->processVoice (index, block);
}

// Audio thread.
void JavascriptSynthesiser::Voice::resetVoiceState()
{
    // A voice reset before its first block must not start on the network later.
    startPending = false;
    synth.voices.remove (getVoiceIndex());
}

//==============================================================================
JavascriptSynthesiser::JavascriptSynthesiser (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ScriptModuleBase (controllerOf (mc)), ModulatorSynth (mc, id, numVoices)
{
    // Added in the order of the Callback enum, whose onControl value is the index handed out for
    // control callbacks.
    addCallback (ScriptCallbackIds::onInit);
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
    appendAttributes (getRoutedAttributes());

    // The order matches ExtraChains, which numbers these two directly after the internal chains.
    addModulationChainDescriptor (SynthChainIds::Extra1, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    addModulationChainDescriptor (SynthChainIds::Extra2, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    finishChainSetup();

    // Voices beyond maxVoices are not created, whatever number the caller asks for.
    for (int i = 0; i < juce::jmin (numVoices, maxVoices); ++i)
        addModulatorSynthVoice (new Voice (*this));

    addSound (new Sound());
}

JavascriptSynthesiser::~JavascriptSynthesiser()
{
    // Done in the body, while the synth base and its voices still exist; the script base is
    // destroyed after them.
    releaseScript();
    setVoiceResetter (nullptr);
    voices.clear();
}

void JavascriptSynthesiser::registerModuleCreator()
{
    ModuleCreatorTable::setCreator (SynthTypeIds::ScriptSynth, [] (ProcessorModelHost* host, const juce::String& id) -> Processor* {
        return new JavascriptSynthesiser (host, id, ModulatorSynthChain::numMasterChainVoices);
    });
}

juce::Identifier JavascriptSynthesiser::getType() const
{
    return SynthTypeIds::ScriptSynth;
}

void JavascriptSynthesiser::registerApiClasses()
{
    registerAudioModuleApiClasses();
}

void JavascriptSynthesiser::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptSynthesiser::registerVoiceKiller()
{
    // The first killer in the gain chain, held while it registers.
    forEachHeldModule (&getGainChain(), [this] (Processor& p) {
        auto* killer = dynamic_cast<PatchgraphVoiceKiller*> (&p);

        if (killer != nullptr)
            killer->registerWith (*this);

        return killer != nullptr;
    });
}

void JavascriptSynthesiser::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (newSampleRate, samplesPerBlock);

    // The synth itself is prepared even without a network; only the network's part is skipped.
    if (newSampleRate <= 0.0 || ! hasActiveNetwork())
        return;

    registerVoiceKiller();
    prepareActiveNetwork (newSampleRate, samplesPerBlock, getMatrix().getNumSourceChannels());
}

//==============================================================================
// Audio thread.
void JavascriptSynthesiser::handleNorvoEvent (const NorvoEvent& e)
{
    ModulatorSynth::handleNorvoEvent (e);

    // A voice still pending gets its start event through startVoice instead.
    sendEventToVoices (voices, e);
}

// Audio thread: the voice starts on the network with its first block.
void JavascriptSynthesiser::preStartVoice (int voiceIndex, const NorvoEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    // While a writer holds the network the start is kept pending: the voice's block tries again.
    if (const patchgraph::ActiveNetworkUse use (*this, false); use.hasAccess() && use.get() == nullptr)
        return;

    if (auto* v = dynamic_cast<Voice*> (getModulatorSynthVoice (voiceIndex)))
        v->setStartPending();

    // Limited to the block: with a largest block of 512, a time stamp of 700 gives 512 and one of
    // 128 stays 128.
    voiceStartOffset = juce::jmin (getLargestBlockSize(), e.getTimeStamp());
}

//==============================================================================
float JavascriptSynthesiser::getAttribute (int index) const
{
    // Setting an attribute splits the index the same way, so an index reads and writes the same
    // value.
    return isAppendedIndex (index) ? getAppendedAttribute (index) : ModulatorSynth::getAttribute (index);
}

void JavascriptSynthesiser::setInternalAttribute (int index, float newValue)
{
    if (isAppendedIndex (index))
        setAppendedAttribute (index, newValue);
    else
        ModulatorSynth::setInternalAttribute (index, newValue);
}

juce::ValueTree JavascriptSynthesiser::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptSynthesiser::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // Registered here even when there is no active network yet, a case in which prepareToPlay
    // returns before doing it.
    registerVoiceKiller();
    restoreScriptAndContent (v);
}
} // namespace norvo

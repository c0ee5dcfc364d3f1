/*
 * Runs each voice of the generator through the active network in place, and decides after each
 * block whether that voice may end. Starting, resetting and event handling keep a list of voices,
 * which routes events and tells the renderer which voices are still tailing. The audio callbacks
 * apply a pending voice reset before anything else and never wait for the network. A reset coming
 * from the network's side arrives in onVoiceReset and takes effect through the same list.
 */
#include "scripting/api/JavascriptPolyphonicEffect.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/ScriptProcessorKeys.h"

namespace norvo
{
namespace
{
// The script base is constructed before the effect base, so the controller has to come from the
// host argument; a null host gives a null controller.
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptPolyphonicEffect::JavascriptPolyphonicEffect (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ScriptModuleBase (controllerOf (mc)), VoiceEffectProcessor (mc, id, numVoices)
{
    // The order matches the Callback enum, whose onControl value getControlCallbackIndex()
    // returns.
    addCallback (ScriptCallbackIds::onInit);
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
    appendAttributes (getRoutedAttributes());
    finaliseEffectConstruction();
}

JavascriptPolyphonicEffect::~JavascriptPolyphonicEffect()
{
    releaseScript();
    // Detached while the voice list still exists, because onVoiceReset writes to it.
    detachVoiceResetter (this);
    voices.clear();
}

juce::Identifier JavascriptPolyphonicEffect::getType() const
{
    return EffectTypeIds::PolyScriptFX;
}

void JavascriptPolyphonicEffect::registerApiClasses()
{
    registerAudioModuleApiClasses();
}

void JavascriptPolyphonicEffect::postCompileCallback()
{
    // compileInternal() calls this last, after the control values were restored, so a network the
    // script has just activated is prepared with the current rate and block size.
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptPolyphonicEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate <= 0.0)
        return;

    if (! hasActiveNetwork())
        return;

    // Outside a generator (not where this effect belongs) the network runs in stereo.
    auto* synth = dynamic_cast<ModulatorSynth*> (findParentProcessor (this, true));
    // The network gets the generator's source channel count: a matrix with 4 source channels
    // prepares it for 4.
    const auto numChannels = synth != nullptr ? synth->getMatrix().getNumSourceChannels() : 2;

    setVoiceResetter (this);
    prepareActiveNetwork (sampleRate, samplesPerBlock, numChannels);
}

// While a writer holds the network the effect keeps its tail and is not suspended.
bool JavascriptPolyphonicEffect::hasTail() const
{
    // Three cases: no access counts as a tail, access without a network as none, and otherwise the
    // network's own flag decides.
    const patchgraph::ActiveNetworkUse use (const_cast<JavascriptPolyphonicEffect&> (*this), mayWaitForTheNetworkLock());
    return ! use.hasAccess() || (use.get() != nullptr && use.get()->hasTailFlag());
}

bool JavascriptPolyphonicEffect::isSuspendedOnSilence() const
{
    const patchgraph::ActiveNetworkUse use (const_cast<JavascriptPolyphonicEffect&> (*this), mayWaitForTheNetworkLock());
    return use.hasAccess() && (use.get() == nullptr || use.get()->suspendsOnSilence());
}

//==============================================================================
// Audio thread.
void JavascriptPolyphonicEffect::startVoice (int voiceIndex, const NorvoEvent& e)
{
    // Must precede the add below: a pending reset of all voices applied later would drop the new
    // voice from the list too.
    applyPendingVoiceReset();
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    const patchgraph::ActiveNetworkUse use (*this, false);

    // A voice started while a writer holds the network still hears the events that follow.
    if (! use.hasAccess() || use.get() != nullptr)
        voices.add (voiceIndex, e);

    if (auto* n = use.get())
        n->startVoice (voiceIndex, e);
}

// Audio thread.
void JavascriptPolyphonicEffect::resetVoice (int voiceIndex)
{
    applyPendingVoiceReset();
    VoiceEffectProcessor::resetVoice (voiceIndex);
    voices.remove (voiceIndex);
}

// Audio thread.
void JavascriptPolyphonicEffect::handleNorvoEvent (const NorvoEvent& e)
{
    applyPendingVoiceReset();
    VoiceEffectProcessor::handleNorvoEvent (e);

    sendEventToVoices (voices, e);
}

void JavascriptPolyphonicEffect::onVoiceReset (bool allVoices, int voiceIndex)
{
    // voiceIndex is ignored when all voices are reset. A voice removed here loses its tailing
    // state at the end of its next rendered block.
    if (allVoices)
        voices.clear();
    else
        voices.remove (voiceIndex);
}

// Audio thread.
void JavascriptPolyphonicEffect::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    applyPendingVoiceReset();

    // Held until the function returns, so the network stays in use throughout processVoice(). With
    // no network or no access, the buffer is left untouched.
    const patchgraph::ActiveNetworkUse use (*this, false);
    auto* n = use.get();

    if (n == nullptr || numSamples <= 0)
        return;

    float* channels[patchgraph::DspNetwork::maxBlockChannels] {};
    // Channels beyond maxBlockChannels stay unprocessed in the buffer.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) patchgraph::DspNetwork::maxBlockChannels);

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c, startSample);

    patchgraph::BlockData block;
    block.channels = channels;
    block.numChannels = numChannels;
    block.numSamples = numSamples;

    const auto suspends = isSuspendedOnSilence();
    auto* state = getVoiceState (voiceIndex);

    if (suspends && state != nullptr)
    {
        // The count covers past output, while the check below looks at the new input. With a limit
        // of 8, nine silent output blocks bring the count to 9, and the tenth block is skipped if
        // its input is silent too. Skipping leaves the count as it is, so the first block with
        // signal is processed at once.
        if (state->silentBlockCount > getSilenceBlockLimit())
        {
            if (isSilent (channels, numChannels, numSamples))
            {
                // Silent for longer than the limit: the network is skipped and the voice may end.
                state->tailFinished = true;
                setTailing (false);
                return;
            }
        }
        else
        {
            state->tailFinished = false;
        }
    }

    n->processVoice (voiceIndex, block);

    // The channels now hold the network's output, so a decaying tail resets the count to 0 even
    // when the input was silent.
    if ((hasTail() || suspends) && state != nullptr)
        state->silentBlockCount = isSilent (channels, numChannels, numSamples) ? state->silentBlockCount + 1 : 0;

    // The generator's release check right after this block keeps a listed voice alive.
    setTailing (voices.contains (voiceIndex));
}

//==============================================================================
juce::ValueTree JavascriptPolyphonicEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptPolyphonicEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreScriptAndContent (v);
}
} // namespace norvo

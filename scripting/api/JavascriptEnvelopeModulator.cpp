/*
 * Produces a polyphonic modulation signal from the network a script activates, one voice at a
 * time. handleNorvoEvent keeps the last note-on, and startVoice gives it to the voice list and the
 * network, so the event has to arrive before the voice it starts. calculateBlock then fills the
 * output for the rendered voice. Two atomic flags per voice tell whether it plays and whether its
 * note has ended; reset and onVoiceReset both clear them through endVoice. The audio-thread
 * methods that read or change the voice list apply pending resets first.
 */
#include "scripting/api/JavascriptEnvelopeModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/api/ScriptingApiThreads.h"

namespace norvo
{
namespace
{
// Used in the initialiser list, where the constructor body has had no chance to test the host: a
// null host becomes a null controller.
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptEnvelopeModulator::JavascriptEnvelopeModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m), ScriptModuleBase (controllerOf (mc)), EnvelopeModulator (mc, id, numVoices, m)
{
    // Paired with detachVoiceResetter in the destructor, so no voice report is sent to a deleted
    // module.
    setVoiceResetter (this);

    // The order follows the Callback enum, because getControlCallbackIndex answers with onControl,
    // which is 1.
    addCallback (ScriptCallbackIds::onInit);
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
    appendAttributes (getNetworkOrContentAttributes());
    // Called from this constructor and not left to the base's, since a virtual call made there
    // could not reach this class's createState.
    ensureStatesCreated();
}

JavascriptEnvelopeModulator::~JavascriptEnvelopeModulator()
{
    // The script goes first, while the objects registered with its engine and the voice list still
    // exist.
    releaseScript();
    detachVoiceResetter (this);
    objects.release();
    voices.clear();
}

juce::Identifier JavascriptEnvelopeModulator::getType() const
{
    return ModulatorTypeIds::ScriptEnvelopeModulator;
}

void JavascriptEnvelopeModulator::registerApiClasses()
{
    objects.registerIn (*this, *this, *scriptEngine);
    registerLibraryLoader (*this);
    scriptEngine->registerApiClass (new ScriptingApi::Settings (this));
    scriptEngine->registerApiClass (new ScriptingApi::FileSystem (this));
    scriptEngine->registerApiClass (new ScriptingApi::Threads (this, scriptEngine.get()));
}

void JavascriptEnvelopeModulator::postCompileCallback()
{
    // The compiled script may have activated another network, which needs the current rate and
    // block size before it renders.
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptEnvelopeModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);
    // One channel, as calculateBlock gives the network a single run of values.
    prepareActiveNetwork (sampleRate, samplesPerBlock, 1);
}

std::unique_ptr<EnvelopeModulator::ModulatorState> JavascriptEnvelopeModulator::createState (int voiceIndex) const
{
    return std::make_unique<ScriptEnvelopeState> (voiceIndex);
}

JavascriptEnvelopeModulator::ScriptEnvelopeState* JavascriptEnvelopeModulator::getVoiceState (int voiceIndex) const noexcept
{
    // The cast holds because createState makes no other type. A negative index gives null, so
    // isPlaying (-1) is false.
    return voiceIndex >= 0 ? static_cast<ScriptEnvelopeState*> (getState (voiceIndex)) : nullptr;
}

//==============================================================================
float JavascriptEnvelopeModulator::getAttribute (int index) const
{
    // With the envelope's two own attributes, indices 0 and 1 go to the base and 2 is the first
    // appended one.
    return isAppendedIndex (index) ? getAppendedAttribute (index) : EnvelopeModulator::getAttribute (index);
}

void JavascriptEnvelopeModulator::setInternalAttribute (int index, float newValue)
{
    if (isAppendedIndex (index))
        setAppendedAttribute (index, newValue);
    else
        EnvelopeModulator::setInternalAttribute (index, newValue);
}

juce::ValueTree JavascriptEnvelopeModulator::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptEnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreScriptAndContent (v);
}

//==============================================================================
// Audio thread. No callback runs; the base's note counting stays out.
void JavascriptEnvelopeModulator::handleNorvoEvent (const NorvoEvent& e)
{
    applyPendingVoiceReset();
    objects.beginEvent (e, false);

    // Kept by value, because startVoice receives only a voice index and runs after this event
    // reference has gone.
    if (e.isNoteOn())
        lastNoteOn = e;

    // The voice this note-on will start is not in the list yet; startVoice hands it the event.
    sendEventToVoices (voices, e);

    objects.endEvent();
}

// Audio thread.
float JavascriptEnvelopeModulator::startVoice (int voiceIndex)
{
    applyPendingVoiceReset();

    if (auto* s = getVoiceState (voiceIndex))
    {
        s->active = true;
        s->released = false;
    }

    const patchgraph::ActiveNetworkUse use (*this, false);

    // A voice started while a writer holds the network still hears the events that follow.
    if (! use.hasAccess() || use.get() != nullptr)
        voices.add (voiceIndex, lastNoteOn);

    // A null here means either no network or no access, and the test above tells the two apart.
    if (auto* n = use.get())
        n->startVoice (voiceIndex, lastNoteOn);

    return 0.0f;
}

// Audio thread: the voice plays on until the network or the generator ends it.
void JavascriptEnvelopeModulator::stopVoice (int voiceIndex)
{
    // Only the mark changes: active stays true, so isPlaying does too. The network hears of the
    // note-off through handleNorvoEvent.
    if (auto* s = getVoiceState (voiceIndex))
        s->released = true;
}

void JavascriptEnvelopeModulator::endVoice (int voiceIndex) noexcept
{
    if (auto* s = getVoiceState (voiceIndex))
    {
        s->active = false;
        s->released = false;
    }

    voices.remove (voiceIndex);
}

// Audio thread.
void JavascriptEnvelopeModulator::reset (int voiceIndex)
{
    applyPendingVoiceReset();
    EnvelopeModulator::reset (voiceIndex);
    endVoice (voiceIndex);
}

bool JavascriptEnvelopeModulator::isPlaying (int voiceIndex) const
{
    auto* s = getVoiceState (voiceIndex);
    return s != nullptr && s->active.load();
}

bool JavascriptEnvelopeModulator::isReleased (int voiceIndex) const
{
    auto* s = getVoiceState (voiceIndex);
    return s != nullptr && s->released.load();
}

void JavascriptEnvelopeModulator::onVoiceReset (bool allVoices, int voiceIndex)
{
    if (! allVoices)
    {
        endVoice (voiceIndex);
        return;
    }

    for (int i = 0; i < getNumVoices(); ++i)
        endVoice (i);
}

int JavascriptEnvelopeModulator::getNumActiveVoices() const
{
    int count = 0;

    // Counts the flags and not the voice list, so a released voice that still sounds is included.
    for (int i = 0; i < getNumVoices(); ++i)
        count += isPlaying (i) ? 1 : 0;

    return count;
}

// Audio thread, for the voice the chain renders.
void JavascriptEnvelopeModulator::calculateBlock (int startSample, int numSamples)
{
    applyPendingVoiceReset();

    const patchgraph::ActiveNetworkUse use (*this, false);

    // With no network the block keeps its unwritten mark and its buffer is left alone.
    if (use.hasAccess() && use.get() == nullptr)
        return;

    // While a writer holds the network the block is silent, as the network's own try leaves it.
    auto* values = getOutputBuffer() + startSample;
    setBlockUnwritten (false);
    // Cleared before the network runs, so zeros remain if there is no access. A start of 64 with
    // 32 samples touches samples 64 to 95.
    juce::FloatVectorOperations::clear (values, numSamples);

    if (auto* n = use.get())
        processValues (*n, values, numSamples, getVoiceBeingRendered());
}
} // namespace norvo

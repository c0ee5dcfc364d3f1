/*
 * Keeps the effects of a sound generator in one list per kind plus a list of all of them, and
 * passes rendering, voice and event calls on to them. The handler fills and empties the lists as
 * effects come and go, and connects new master effects to the generator's matrix and event buffer.
 * In a block, renderNextBlock() walks all effects, renderVoice() the voice effects and
 * renderMasterEffects() the master effects. killMasterEffects() starts a countdown that
 * renderMasterEffects() runs down before it clears the tails.
 */
#include "engine/modules/effects/EffectProcessorChain.h"

#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/util/SampleRanges.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

namespace
{
// Puts p before sibling when sibling is of the same kind and in the list, else at the end.
template <class T>
void insertBefore (juce::Array<T*>& list, T* p, Processor* sibling)
{
    // A null sibling or one of another kind casts to null, which the list never holds, so
    // indexOf() gives -1, and juce::Array::insert() appends for a negative index.
    const int index = list.indexOf (dynamic_cast<T*> (sibling));
    list.insert (index, p);
}
} // namespace

EffectProcessorChain::EffectChainHandler::EffectChainHandler (EffectProcessorChain& c)
    : Handler (c, c), chainRef (c)
{
}

bool EffectProcessorChain::EffectChainHandler::add (Processor* p, Processor* sibling)
{
    if (dynamic_cast<EffectProcessor*> (p) == nullptr)
        return false;

    // processorInserted() receives only p, so the sibling reaches it through this member. It is
    // reset after the call so that a later insertion cannot pick up an old sibling.
    pendingSibling = sibling;
    const bool added = Handler::add (p, sibling);
    pendingSibling = nullptr;

    // The matrix is set up only for an effect that has actually joined the chain.
    if (added)
        if (auto* m = dynamic_cast<MasterEffectProcessor*> (p))
            alignMatrix (*m);

    return added;
}

// A new master effect takes as many source and destination channels as its generator has.
void EffectProcessorChain::EffectChainHandler::alignMatrix (MasterEffectProcessor& fx)
{
    auto* generator = dynamic_cast<ModulatorSynth*> (chainRef.getParentProcessor());

    // Without a generator as parent there are no channel counts to copy, and the effect keeps the
    // matrix it was constructed with.
    if (generator == nullptr)
        return;

    const int c = juce::jmin (RoutableProcessor::maxChannels, generator->getMatrix().getNumSourceChannels());
    auto& m = fx.getMatrix();

    m.setNumSourceChannels (c);
    m.setNumDestinationChannels (c);
    m.setSourceProcessor (generator);
}

void EffectProcessorChain::EffectChainHandler::processorInserted (Processor* p)
{
    auto& c = chainRef;

    if (auto* v = dynamic_cast<VoiceEffectProcessor*> (p))
    {
        // The effect learns the flag as it stands on insertion; setForceMonophonicProcessing()
        // itself does not pass a later change on to effects already in the list.
        v->setForcedMonophonic (c.forceMonophonic);
        insertBefore (c.voiceEffects, v, pendingSibling);
    }
    else if (auto* m = dynamic_cast<MasterEffectProcessor*> (p))
    {
        m->setDryBuffer (&c.sharedBuffer);

        if (auto* generator = dynamic_cast<ModulatorSynth*> (c.getParentProcessor()))
            m->setEventBuffer (&generator->getEventBuffer());

        insertBefore (c.masterEffects, m, pendingSibling);
    }
    else if (auto* mono = dynamic_cast<MonophonicEffectProcessor*> (p))
    {
        insertBefore (c.monoEffects, mono, pendingSibling);
    }

    // The sibling plays no part here: this list grows in order of insertion, while the lists by
    // kind follow the sibling. The static cast relies on add() having turned away everything that
    // is not an effect.
    c.allEffects.add (static_cast<EffectProcessor*> (p));
}

void EffectProcessorChain::EffectChainHandler::processorRemoved (Processor* p)
{
    auto& c = chainRef;
    c.allEffects.removeAllInstancesOf (dynamic_cast<EffectProcessor*> (p));
    // For the kinds that p does not belong to the cast gives null, which removes nothing.
    c.voiceEffects.removeAllInstancesOf (dynamic_cast<VoiceEffectProcessor*> (p));
    c.masterEffects.removeAllInstancesOf (dynamic_cast<MasterEffectProcessor*> (p));
    c.monoEffects.removeAllInstancesOf (dynamic_cast<MonophonicEffectProcessor*> (p));
}

Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index)
{
    return const_cast<Processor*> (std::as_const (*this).getProcessor (index));
}

// With 2 voice, 1 monophonic and 3 master effects, index 4 becomes 2 after the voice effects are
// taken off, lies past the single monophonic effect and ends as master effect 1.
const Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index) const
{
    const auto& c = chainRef;

    if (! juce::isPositiveAndBelow (index, getNumProcessors()))
        return nullptr;

    if (index < c.voiceEffects.size())
        return c.voiceEffects[index];

    index -= c.voiceEffects.size();

    if (index < c.monoEffects.size())
        return c.monoEffects[index];

    return c.masterEffects[index - c.monoEffects.size()];
}

void EffectProcessorChain::EffectChainHandler::moveProcessor (Processor* p, int delta)
{
    auto& c = chainRef;
    auto* m = dynamic_cast<MasterEffectProcessor*> (p);
    const int a = c.masterEffects.indexOf (m);

    // Also covers processors of other kinds: they cast to null, which is not in the list.
    if (a < 0)
        return;

    // A move past either end stops at the end: with 3 master effects, moving number 1 by 5 gives
    // 2. If that leaves the place unchanged, neither the lock is taken nor a listener called.
    const int t = juce::jlimit (0, c.masterEffects.size() - 1, a + delta);

    if (t == a)
        return;

    {
        ScopedModelLock sl (*c.getModelHost(), ProcessorModelHost::LockType::AudioLock, c.isActiveInTree());

        c.masterEffects.move (a, t);

        const int b = c.allEffects.indexOf (m);
        c.allEffects.move (b, juce::jlimit (0, c.allEffects.size() - 1, b + delta));
    }

    // Sent after the lock's scope has closed, so this method does not hold up the audio thread
    // while listeners run.
    notifyListeners (ProcessorOrderChanged, p);
}

//==============================================================================
EffectProcessorChain::EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices)
    : Processor (parent->getModelHost(), id), handler (*this)
{
    // The voice count goes to the factory, which hands it to the polyphonic effects it creates.
    // The parent must not be null, as the initialiser list already asks it for the host.
    setFactoryType (new EffectProcessorChainFactoryType (numVoices, parent));
    setParentProcessor (parent);
}

EffectProcessorChain::~EffectProcessorChain()
{
    // Effects of a running tree leave under the engine locks and are deleted on the threads the
    // asynchronous handler picks; a chain out of the tree renders nothing, so it deletes at once.
    if (isActiveInTree() && ! getModelHost()->isBeingDeleted())
        handler.clearAsync (this);
    else
        handler.clear();
}

juce::Identifier EffectProcessorChain::getType() const
{
    return SynthTypeIds::EffectChain;
}

void EffectProcessorChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    Processor::prepareToPlay (newSampleRate, newBlockSize);

    for (auto* fx : allEffects)
        fx->prepareToPlay (newSampleRate, newBlockSize);

    // The buffer only grows; a smaller block size later keeps the larger storage.
    if (newBlockSize > 0 && sharedBuffer.getNumSamples() < newBlockSize)
    {
        sharedBuffer.setSize (sharedBuffer.getNumChannels(), newBlockSize, true, true);

        if (! sharedBuffer.hasBeenCleared())
            sharedBuffer.clear();
    }

    // 120 ms in samples, for example 5760 at 48000 Hz.
    tailLength = (int) (newSampleRate * 0.12);

    // It is the same buffer object as on insertion, but setSize() may have given it new storage.
    for (auto* m : masterEffects)
        m->setDryBuffer (&sharedBuffer);
}

// A master effect has two ways of being off, the plain bypass and a completed soft bypass; for the
// other kinds only the plain one counts. An effect still fading out is not skipped.
bool EffectProcessorChain::isSkipped (EffectProcessor& fx) noexcept
{
    if (fx.isBypassed())
        return true;

    auto* m = dynamic_cast<MasterEffectProcessor*> (&fx);
    return m != nullptr && m->getSoftBypassState() == MasterEffectProcessor::SoftBypassed;
}

// Audio thread.
void EffectProcessorChain::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    // Must come before the loop, as the voice effects then process the summed signal with this
    // modulation.
    if (forceMonophonic)
        prepareVoiceEffectModulation (startSample, numSamples);

    for (auto* fx : allEffects)
        if (! fx->isBypassed())
            fx->renderNextBlock (buffer, startSample, numSamples);
}

// Audio thread.
void EffectProcessorChain::renderMasterEffects (juce::AudioSampleBuffer& buffer)
{
    if (isBypassed())
        return;

    for (auto* m : masterEffects)
    {
        // Comes before the state is read, so that a request queued by another thread already
        // counts for this block.
        m->handlePendingSoftBypass();

        if (m->getSoftBypassState() != MasterEffectProcessor::SoftBypassed)
            m->renderWholeBuffer (buffer);
    }

    // fetch_sub() returns the value before the subtraction, so the condition below holds only in
    // the block that crosses zero. From 5760 with blocks of 512, the twelfth block finds 128 and
    // goes to -384. When idle the counter just sinks further below zero.
    const auto before = tailCountdown.fetch_sub (buffer.getNumSamples());

    if (before > 0 && before - buffer.getNumSamples() <= 0)
    {
        for (auto* m : masterEffects)
            m->updateSoftBypass();

        tailCountdown = -1;

        // No audio is rendered between lifting the bypass and this loop, so the next block already
        // starts from the cleared state.
        for (auto* m : masterEffects)
            if (m->hasTail())
                m->voicesKilled();
    }

    auto& d = getDisplayValues();
    const bool clear = buffer.hasBeenCleared() || buffer.getNumSamples() == 0;
    d.outL = clear ? 0.0f : SampleRanges::magnitude (buffer.getReadPointer (0), buffer.getNumSamples());
    d.outR = clear || buffer.getNumChannels() < 2 ? 0.0f : SampleRanges::magnitude (buffer.getReadPointer (1), buffer.getNumSamples());
}

// Audio thread.
void EffectProcessorChain::prepareVoiceEffectModulation (int startSample, int numSamples)
{
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! v->isBypassed())
            v->prepareBlockModulation (startSample, numSamples);
}

// Audio thread.
void EffectProcessorChain::renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! v->isBypassed())
            v->renderVoice (voiceIndex, b, startSample, numSamples);
}

// Audio thread.
void EffectProcessorChain::startVoice (int voiceIndex, const NorvoEvent& e)
{
    // The skip test is made anew at start, stop and reset, so an effect whose bypass changes in
    // between sees only part of the sequence.
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! isSkipped (*v))
            v->startVoice (voiceIndex, e);

    // Monophonic and master effects get no voice index, but they are called for each voice that
    // starts, not just the first.
    for (auto* m : monoEffects)
        if (! isSkipped (*m))
            m->startMonophonicVoice();

    for (auto* m : masterEffects)
        if (! isSkipped (*m))
            m->startMonophonicVoice();
}

// Audio thread.
void EffectProcessorChain::stopVoice (int voiceIndex)
{
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! isSkipped (*v))
            v->stopVoice (voiceIndex);

    for (auto* m : monoEffects)
        if (! isSkipped (*m))
            m->stopMonophonicVoice();

    for (auto* m : masterEffects)
        if (! isSkipped (*m))
            m->stopMonophonicVoice();
}

// Audio thread.
void EffectProcessorChain::resetVoice (int voiceIndex)
{
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! isSkipped (*v))
            v->resetVoice (voiceIndex);

    for (auto* m : monoEffects)
        if (! isSkipped (*m))
            m->resetMonophonicVoice();

    for (auto* m : masterEffects)
        if (! isSkipped (*m))
            m->resetMonophonicVoice();
}

// Audio thread.
void EffectProcessorChain::handleNorvoEvent (const NorvoEvent& e)
{
    if (isBypassed())
        return;

    for (auto* fx : allEffects)
        if (! isSkipped (*fx))
            fx->handleNorvoEvent (e);
}

// Any thread. The soft-bypass requests are queued; the list of master effects is walked under the
// audio lock, under which another thread adds and removes them (the audio thread holds it already).
void EffectProcessorChain::killMasterEffects()
{
    // A reset already under way is left to finish; a second call does not restart its countdown.
    if (tailCountdown.load() > 0)
        return;

    if (isBypassed())
    {
        // A bypassed chain returns early from renderMasterEffects(), so a countdown started now
        // would stand still.
        tailCountdown = -1;
        return;
    }

    ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, isActiveInTree());

    const bool anyTail = std::any_of (masterEffects.begin(), masterEffects.end(),
                                      [] (auto* m) { return ! m->isBypassed() && m->hasTail(); });

    if (! anyTail)
        return;

    // Once one effect has a tail, every master effect that is not bypassed fades, including those
    // without a tail.
    for (auto* m : masterEffects)
        if (! m->isBypassed())
            m->setSoftBypass (true, true);

    // Set last, once the fades are requested; the tails are cleared only when this many samples
    // have been rendered.
    tailCountdown = tailLength;
}

bool EffectProcessorChain::hasTailingEffects() const noexcept
{
    for (auto* fx : allEffects)
        if (fx->isRinging())
            return true;

    return false;
}

} // namespace norvo

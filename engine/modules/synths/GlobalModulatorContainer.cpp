/*
 * Runs the modulators of its gain chain and stores their results in records that other modules
 * read, while its own voices stay silent. A note start fills the voice-start values, and each
 * rendered range fills the time-variant and envelope buffers; both also send values to the coupled
 * cables. Changes to the chain, a restore and a new block size lead to rebuildRecords, which
 * replaces the records as a whole. The audio lock guards the records, and a separate spin lock
 * guards the cable couplings.
 */
#include "engine/modules/synths/GlobalModulatorContainer.h"

#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

namespace
{
// The container's voices play nothing: they only carry the envelopes' voice states.
class SilentVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;
    void calculateBlock (int, int) override {}
};

class AnyNoteSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};
} // namespace

GlobalModulatorContainer::GlobalModulatorContainer (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finishChainSetup();

    // Envelope buffers have maxVoices channels and are indexed by voice, so voices beyond that
    // number would have no channel to render into.
    for (int i = 0; i < juce::jmin (numVoices, maxVoices); ++i)
        addModulatorSynthVoice (new SilentVoice (*this));

    // A sound that accepts all notes, channels and velocities lets each note start a voice, which
    // the voice-start values and envelopes depend on.
    addSound (new AnyNoteSound());
    getGainChain().getHandler()->addListener (this);
}

GlobalModulatorContainer::~GlobalModulatorContainer()
{
    getGainChain().getHandler()->removeListener (this);
}

juce::Identifier GlobalModulatorContainer::getType() const
{
    return SynthTypeIds::GlobalModulatorContainer;
}

// Whatever is neither a voice-start nor a time-variant modulator counts as an envelope. The result
// picks both the record type and the cable list, so it has to stay the same for a modulator's
// whole life.
GlobalModulatorContainer::Kind GlobalModulatorContainer::getKind (const Modulator& m)
{
    if (dynamic_cast<const VoiceStartModulator*> (&m) != nullptr)
        return Kind::VoiceStart;

    if (dynamic_cast<const TimeVariantModulator*> (&m) != nullptr)
        return Kind::TimeVariant;

    return Kind::Envelope;
}

void GlobalModulatorContainer::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    // The base restore comes first because the records are built from the members the gain chain
    // holds at that moment.
    rebuildRecords();
}

void GlobalModulatorContainer::prepareToPlay (double newSampleRate, int newBlockSize)
{
    ModulatorSynth::prepareToPlay (newSampleRate, newBlockSize);
    // The buffers are sized by the largest block, so they are made anew after the base class has
    // taken the new size.
    rebuildRecords();
}

// The chain tells a removal before the member leaves it.
void GlobalModulatorContainer::chainChanged (int eventType, Processor* p)
{
    if (eventType == Chain::Handler::ProcessorRemoved || eventType == Chain::Handler::Cleared)
    {
        const juce::SpinLock::ScopedLockType sl (cableLock);

        // All kinds are searched. A null p matches every coupling, so a clear told without a
        // module empties the lists.
        for (auto& list : cableConnections)
            list.removeIf ([p] (const CableConnection& c) { return p == nullptr || c.modulator == p; });
    }

    // On a removal p is still in the chain, so it is named as leaving, or the new records would
    // include it again.
    rebuildRecords (eventType == Chain::Handler::ProcessorRemoved ? p : nullptr);
}

// Not on the audio thread: the new records are built first and swapped in under the audio lock.
void GlobalModulatorContainer::rebuildRecords (const Processor* leaving)
{
    juce::OwnedArray<VoiceStartRecord> newVoiceStart;
    juce::OwnedArray<TimeVariantRecord> newTimeVariant;
    juce::OwnedArray<EnvelopeRecord> newEnvelopes;

    // Before a block size is known the buffers hold no samples, and renderVoiceRange then skips
    // these records because its range does not fit.
    const int blockSize = juce::jmax (0, getLargestBlockSize());
    auto* handler = getGainChain().getHandler();

    for (int i = 0; i < handler->getNumProcessors(); ++i)
    {
        auto* m = dynamic_cast<Modulator*> (handler->getProcessor (i));

        if (m == nullptr || m == leaving)
            continue;

        switch (getKind (*m))
        {
            case Kind::VoiceStart:
                newVoiceStart.add (new VoiceStartRecord { m, {} });
                static_cast<VoiceStartModulator*> (m)->setResetPendingValueAfterStart (true);
                break;
            case Kind::TimeVariant:
            {
                auto* r = newTimeVariant.add (new TimeVariantRecord { m, juce::AudioSampleBuffer (1, blockSize), false });
                r->buffer.clear();
                break;
            }
            case Kind::Envelope:
            {
                auto* r = newEnvelopes.add (new EnvelopeRecord { m, juce::AudioSampleBuffer (maxVoices, blockSize) });
                r->buffer.clear();
                break;
            }
            case Kind::numKinds:
                break;
        }
    }

    // The lock covers just the three swaps. It is declared after the arrays and so released before
    // them, which means the old records are freed without making the audio thread wait.
    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    voiceStartRecords.swapWith (newVoiceStart);
    timeVariantRecords.swapWith (newTimeVariant);
    envelopeRecords.swapWith (newEnvelopes);
}

float GlobalModulatorContainer::getVoiceStartValueFor (const Processor* modulator, int noteNumber) const noexcept
{
    if (! juce::isPositiveAndBelow (noteNumber, 128))
        return 1.0f;

    for (auto* r : voiceStartRecords)
        if (r->modulator.get() == modulator)
            return r->valuesByNote[(size_t) noteNumber];

    return 1.0f;
}

// Audio thread.
void GlobalModulatorContainer::preStartVoice (int voiceIndex, const NorvoEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    const int note = e.getNoteNumber();

    if (! juce::isPositiveAndBelow (note, 128))
        return;

    // Values are kept by note, not by voice: if two voices play note 60, the later start
    // overwrites the value of the earlier one.
    for (auto* r : voiceStartRecords)
    {
        if (auto* m = dynamic_cast<VoiceStartModulator*> (r->modulator.get()))
        {
            const float value = m->getVoiceStartValue (voiceIndex);
            r->valuesByNote[(size_t) note] = value;
            sendToCables (Kind::VoiceStart, m, value);
        }
    }
}

// Audio thread.
void GlobalModulatorContainer::renderVoiceRange (int startSample, int numSamples)
{
    for (auto* r : timeVariantRecords)
    {
        auto* m = dynamic_cast<TimeVariantModulator*> (r->modulator.get());

        // A range that runs past the buffer is skipped whole. With 512 samples, a start of 256 and
        // a length of 256 just fits.
        if (m == nullptr || startSample + numSamples > r->buffer.getNumSamples())
            continue;

        if (m->isBypassed())
        {
            // A bypassed modulator reads as 1 over the whole buffer. The flag saves filling it
            // again on each block, and rendering clears it so that the next bypass fills anew.
            if (! r->filledWhileBypassed)
                juce::FloatVectorOperations::fill (r->buffer.getWritePointer (0), 1.0f, r->buffer.getNumSamples());

            r->filledWhileBypassed = true;
            continue;
        }

        r->filledWhileBypassed = false;
        auto* data = r->buffer.getWritePointer (0);
        juce::FloatVectorOperations::fill (data + startSample, 1.0f, numSamples);

        // The modulator gets the start of the buffer, not of the range, because calculateBlock is
        // given startSample as well. The pointer is taken back afterwards so that it cannot
        // outlive the record's buffer.
        m->setOutputBuffer (data);
        m->calculateBlock (startSample, numSamples);
        m->setOutputBuffer (nullptr);

        // Voice-start readers take the block's first value.
        m->setLastValue (data[startSample]);
        sendToCables (Kind::TimeVariant, m, data[startSample]);
    }

    for (auto* sv : voices)
    {
        auto* v = static_cast<ModulatorSynthVoice*> (sv);

        if (! v->isVoiceActive())
            continue;

        const int index = v->getVoiceIndex();

        for (auto* r : envelopeRecords)
        {
            auto* env = dynamic_cast<EnvelopeModulator*> (r->modulator.get());

            if (env == nullptr || env->isBypassed() || index >= r->buffer.getNumChannels()
                || startSample + numSamples > r->buffer.getNumSamples())
                continue;

            auto* data = r->buffer.getWritePointer (index);
            // The envelope is told which voice it computes before the call and set back to -1
            // after it, as one envelope object serves all voices in turn.
            env->setVoiceBeingRendered (index);
            env->setOutputBuffer (data);
            env->calculateBlock (startSample, numSamples);
            env->setOutputBuffer (nullptr);
            env->setVoiceBeingRendered (-1);

            // A cable carries a single value, so of all the sounding voices only the one started
            // last sends.
            if (index == getGainChain().getLastStartedVoice())
                sendToCables (Kind::Envelope, env, data[startSample]);
        }

        // Release is checked after the envelopes have computed this range, so the check comes
        // after their newest state.
        v->checkRelease();
    }
}

//==============================================================================
void GlobalModulatorContainer::connectToGlobalCable (Modulator* m, const juce::var& cable, bool add)
{
    auto* sender = dynamic_cast<CableSender*> (cable.getObject());

    // Anything that is not a cable sender ends here too, since the cast then gives null.
    if (m == nullptr || sender == nullptr || ! getGainChain().getHandler()->contains (m))
        return;

    auto& list = cableConnections[(size_t) getKind (*m)];
    const juce::SpinLock::ScopedLockType sl (cableLock);

    for (int i = list.size(); --i >= 0;)
    {
        auto& c = list.getReference (i);

        // An existing coupling ends the search either way: it is removed, or an add finds it
        // already there and changes nothing.
        if (c.modulator == m && c.cable.get() == sender)
        {
            if (! add)
                list.remove (i);

            return;
        }
    }

    if (add)
        list.add ({ m, sender });
}

int GlobalModulatorContainer::getNumCableConnections() const
{
    const juce::SpinLock::ScopedLockType sl (cableLock);
    int n = 0;

    for (const auto& list : cableConnections)
        n += list.size();

    return n;
}

// Audio thread. The spin lock is held only for the walk; the list changes on other threads.
void GlobalModulatorContainer::sendToCables (Kind kind, const Processor* modulator, float value) noexcept
{
    // The lock is not reentrant, so a cable's sendValue must not connect, disconnect or count
    // couplings on this container, or it would wait for itself. Values are clamped on the way out:
    // 1.3 is sent as 1.
    const juce::SpinLock::ScopedLockType sl (cableLock);

    for (const auto& c : cableConnections[(size_t) kind])
        if (c.modulator == modulator)
            c.cable->sendValue ((double) juce::jlimit (0.0f, 1.0f, value));
}

} // namespace norvo

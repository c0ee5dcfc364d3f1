/*
 * Holds a modulation value of 1.0 and keeps one atomic flag per voice that says whether the voice
 * is still playing. Starting a voice sets its flag; a reset from the audio thread or a report from
 * the network clears it, and that alone ends the voice here. Construction queues a delayed job
 * that looks up the parents for the generator and registers with its network holder, and
 * destruction undoes the registration.
 */
#include "scripting/api/PatchgraphVoiceKiller.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/ScriptModuleBase.h"

#include <cmath>

namespace norvo
{
PatchgraphVoiceKiller::PatchgraphVoiceKiller (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), EnvelopeModulator (getFixedModeAttributes(), mc, id, numVoices, m)
{
    // Called from this constructor's body because the virtual createState resolves to this class's
    // override only once the base constructors are done.
    ensureStatesCreated();
    scheduleConnection (this, juce::Time::getMillisecondCounterHiRes() + connectionDelayMs);
}

// The message thread's timers may fire early, so the job checks the time and waits on.
void PatchgraphVoiceKiller::scheduleConnection (juce::WeakReference<Processor> killer, double dueTime)
{
    // Rounded up and at least 1 ms: 0.4 ms left waits 1 ms, and so does a due time already past.
    const auto remaining = juce::jmax (1, (int) std::ceil (dueTime - juce::Time::getMillisecondCounterHiRes()));

    new DelayedFunctionCaller (
        [killer, dueTime] {
            // A host may delete the killer on its own thread meanwhile.
            const ModuleJobGate::ScopedJob job (killer);
            auto* k = dynamic_cast<PatchgraphVoiceKiller*> (job.getModule());

            // A killer deleted in the meantime ends the chain of jobs here, with nothing scheduled
            // again.
            if (k == nullptr)
                return;

            if (juce::Time::getMillisecondCounterHiRes() < dueTime)
                scheduleConnection (killer, dueTime);
            else
                k->connectToNetworkHolder();
        },
        remaining);
}

// The networks hold the killer by a plain pointer: a killer that goes unregisters itself.
PatchgraphVoiceKiller::~PatchgraphVoiceKiller()
{
    // The reference is weak, so a holder that went first, or none ever registered, leaves nothing
    // to undo.
    if (auto* h = registeredHolder.get())
        ScriptModuleBase::removeFromNetworks (*h, this);
}

void PatchgraphVoiceKiller::registerWith (patchgraph::DspNetwork::Holder& holder)
{
    holder.setVoiceResetter (this);
    registeredHolder = &holder;
}

juce::Identifier PatchgraphVoiceKiller::getType() const
{
    return ModulatorTypeIds::PatchgraphVoiceKiller;
}

std::unique_ptr<EnvelopeModulator::ModulatorState> PatchgraphVoiceKiller::createState (int voiceIndex) const
{
    return std::make_unique<State> (voiceIndex);
}

PatchgraphVoiceKiller::State* PatchgraphVoiceKiller::getVoiceState (int voiceIndex) const noexcept
{
    // The cast holds because createState makes nothing but State objects. Only negative indices
    // are caught here; the upper bound is left to getState.
    return voiceIndex >= 0 ? static_cast<State*> (getState (voiceIndex)) : nullptr;
}

void PatchgraphVoiceKiller::setActive (int voiceIndex, bool shouldBeActive) noexcept
{
    if (auto* s = getVoiceState (voiceIndex))
        s->active.exchange (shouldBeActive);
}

// Audio thread.
bool PatchgraphVoiceKiller::isPlaying (int voiceIndex) const
{
    auto* s = getVoiceState (voiceIndex);
    return s != nullptr && s->active.load();
}

// Audio thread.
void PatchgraphVoiceKiller::reset (int voiceIndex)
{
    applyPendingVoiceReset();
    EnvelopeModulator::reset (voiceIndex);
    setActive (voiceIndex, false);
}

// Audio thread.
float PatchgraphVoiceKiller::startVoice (int voiceIndex)
{
    // A pending reset is applied before the flag is set, so it acts on the state before this
    // start.
    applyPendingVoiceReset();
    setActive (voiceIndex, true);
    return 1.0f;
}

// Audio thread.
void PatchgraphVoiceKiller::calculateBlock (int startSample, int numSamples)
{
    applyPendingVoiceReset();
    setBlockUnwritten (false);
    juce::FloatVectorOperations::fill (getOutputBuffer() + startSample, 1.0f, numSamples);
}

void PatchgraphVoiceKiller::onVoiceReset (bool allVoices, int voiceIndex)
{
    // With allVoices set the voice index is ignored; a negative single index changes nothing.
    if (! allVoices)
    {
        setActive (voiceIndex, false);
        return;
    }

    for (int i = 0; i < getNumVoices(); ++i)
        setActive (i, false);
}

int PatchgraphVoiceKiller::getNumActiveVoices() const
{
    int n = 0;

    // Each flag is read on its own, so the sum is no snapshot while other threads change flags.
    for (int i = 0; i < getNumVoices(); ++i)
        n += isPlaying (i) ? 1 : 0;

    return n;
}

void PatchgraphVoiceKiller::connectToNetworkHolder()
{
    auto* parent = getParentProcessor();

    // Without a parent the flag stays unset, so a later call can still connect.
    if (connected || parent == nullptr)
        return;

    // The nearest sound generator above decides; the walk never goes past it.
    for (auto* p = parent; p != nullptr; p = p->getParentProcessor())
    {
        if (! p->isSoundGenerator())
            continue;

        // Compares the killer's direct parent, not an outer chain: in a modulator nested inside
        // the gain chain the killer is marked connected but not registered.
        if (parent == p->getChildProcessor (ModulatorSynth::GainModulation))
        {
            auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (p);

            if (holder == nullptr)
                return;

            registerWith (*holder);
        }

        connected = true;
        return;
    }
}
} // namespace norvo

/*
 * Combines the outputs of a set of modulators into one value or one block of samples, by the
 * chain's mode. The handler sorts members into three lists by kind, and the voice and render code
 * walks those lists. Starting a voice gives single values, with monophonic envelopes kept apart
 * from what belongs to the voice. Rendering is split the same way, into a pass shared by the
 * voices and a pass for one voice; in both, a member writes to a scratch buffer that
 * applyModulation then folds into the target. Bypassed members add nothing to a result but are
 * still stopped.
 */
#include "engine/core/modulation/ModulatorChain.h"

#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"

#include <cmath>

namespace norvo
{

namespace
{
bool isActive (const Processor* p) noexcept
{
    return ! p->isBypassed();
}
} // namespace

//==============================================================================
ModulatorChain::ModulatorChainHandler::ModulatorChainHandler (ModulatorChain& chainToUse)
    : Chain::Handler (chainToUse, chainToUse), modChain (chainToUse)
{
}

bool ModulatorChain::ModulatorChainHandler::add (Processor* p, Processor* sibling)
{
    const bool isVoiceStart = dynamic_cast<VoiceStartModulator*> (p) != nullptr;
    auto* envelope = dynamic_cast<EnvelopeModulator*> (p);
    const bool isKnownKind = isVoiceStart || envelope != nullptr || dynamic_cast<TimeVariantModulator*> (p) != nullptr;

    // A null p fails every cast above, so it is refused here too. A processor of the wrong kind is
    // turned away before the base handler sees it, whatever the factory type offers.
    if (! isKnownKind || (modChain.isVoiceStartChain() && ! isVoiceStart)
        || (modChain.isTimeVariantChain() && dynamic_cast<TimeVariantModulator*> (p) == nullptr))
        return false;

    // The per-voice states must exist before the envelope joins the chain, because from then on
    // the audio thread may start voices on it.
    if (envelope != nullptr)
        envelope->ensureStatesCreated();

    return Chain::Handler::add (p, sibling);
}

void ModulatorChain::ModulatorChainHandler::processorInserted (Processor* p)
{
    // The type is resolved once here, so the audio code needs no casts to find its members. The
    // else-if order puts a member in one list only, which keeps it from being combined twice.
    if (auto* vs = dynamic_cast<VoiceStartModulator*> (p))
        voiceStartModulators.add (vs);
    else if (auto* env = dynamic_cast<EnvelopeModulator*> (p))
        envelopes.add (env);
    else if (auto* tv = dynamic_cast<TimeVariantModulator*> (p))
        timeVariantModulators.add (tv);
}

void ModulatorChain::ModulatorChainHandler::processorRemoved (Processor* p)
{
    // At least two of these casts normally give null, and removing null changes nothing because
    // processorInserted adds only non-null pointers. The casts need p to be a complete object, so
    // this has to run before p is deleted.
    voiceStartModulators.removeAllInstancesOf (dynamic_cast<VoiceStartModulator*> (p));
    envelopes.removeAllInstancesOf (dynamic_cast<EnvelopeModulator*> (p));
    timeVariantModulators.removeAllInstancesOf (dynamic_cast<TimeVariantModulator*> (p));
}

//==============================================================================
ModulatorChain::ModulatorChain (ProcessorModelHost* controller, const juce::String& chainId, int voices, Mode m, Processor* owner)
    : Modulation (m), EnvelopeModulator (controller, chainId, voices, m), handler (*this)
{
    setParentProcessor (owner);
    setFactoryType (new ModulatorChainFactoryType (voices, m, this));
    // createState is virtual and a base class constructor cannot reach this class's override, so
    // the states are created from here.
    ensureStatesCreated();
    // The memory comes uninitialised; the loop below gives each voice a neutral start value before
    // any voice has started.
    startValues.allocate ((size_t) getNumVoices(), false);

    for (int i = 0; i < getNumVoices(); ++i)
        startValues[i] = getNeutralValue (m);
}

ModulatorChain::~ModulatorChain()
{
    // The host is dereferenced without a check, so it must still exist when the chain is
    // destroyed.
    auto& controllerHost = *getModelHost();

    // Members of a running tree go through the asynchronous handler; otherwise nothing renders.
    if (isActiveInTree() && ! controllerHost.isBeingDeleted())
        handler.clearAsync (this);
    else
        handler.clear();
}

juce::Identifier ModulatorChain::getType() const
{
    return ModulatorTypeIds::ModulatorChain;
}

std::unique_ptr<EnvelopeModulator::ModulatorState> ModulatorChain::createState (int voiceIndex) const
{
    return std::make_unique<ModulatorState> (voiceIndex);
}

//==============================================================================
void ModulatorChain::setMode (Mode newMode, juce::NotificationType)
{
    if (newMode == getMode())
        return;

    // The base mode has to change first, because updateFactoryType reads it back through getMode.
    Modulation::setMode (newMode);
    updateFactoryType();

    // applyModulation works with the chain's mode while members store their own, so both are kept
    // equal. A nested chain passes the mode on to its own members.
    for (int i = 0; i < handler.getNumProcessors(); ++i)
        if (auto* m = dynamic_cast<Modulation*> (handler.getProcessor (i)))
            m->setMode (newMode);
}

void ModulatorChain::updateFactoryType()
{
    // The voice-start flag wins if both flags are set. A factory type receives the voice count and
    // mode when it is built, so a mode change needs a new one.
    if (voiceStartOnly)
        setFactoryType (new VoiceStartModulatorFactoryType (getNumVoices(), getMode(), this));
    else if (timeVariantOnly)
        setFactoryType (new TimeVariantModulatorFactoryType (getNumVoices(), getMode(), this));
    else
        setFactoryType (new ModulatorChainFactoryType (getNumVoices(), getMode(), this));
}

void ModulatorChain::setIsVoiceStartChain (bool isVoiceStartOnly)
{
    // The flag is checked in add as a member comes in, and members already present are not sorted
    // out here, so it belongs before the chain is filled.
    voiceStartOnly = isVoiceStartOnly;
    updateFactoryType();

    if (voiceStartOnly)
        setDisplayValue (1.0f);
}

void ModulatorChain::setIsTimeVariantChain (bool isTimeVariantOnly)
{
    timeVariantOnly = isTimeVariantOnly;
    updateFactoryType();
}

bool ModulatorChain::hasActiveVoiceStartMods() const noexcept
{
    for (auto* m : handler.getVoiceStartModulators())
        if (isActive (m))
            return true;

    return false;
}

bool ModulatorChain::hasActiveTimeVariantMods() const noexcept
{
    for (auto* m : handler.getTimeVariantModulators())
        if (isActive (m))
            return true;

    return false;
}

// Envelopes of this kind differ per voice, so a true result means that a voice needs its own block
// and that isPlaying follows the envelopes.
bool ModulatorChain::hasActivePolyEnvelopes() const noexcept
{
    for (auto* e : handler.getEnvelopes())
        if (isActive (e) && ! e->isMonophonic())
            return true;

    return false;
}

bool ModulatorChain::hasActiveMonoEnvelopes() const noexcept
{
    for (auto* e : handler.getEnvelopes())
        if (isActive (e) && e->isMonophonic())
            return true;

    return false;
}

bool ModulatorChain::hasActiveModulators() const noexcept
{
    return ! isBypassed()
           && (hasActiveVoiceStartMods() || hasActiveTimeVariantMods() || hasActivePolyEnvelopes() || hasActiveMonoEnvelopes());
}

//==============================================================================
ModulatorChain::StartValueCombiner::StartValueCombiner (Mode m) noexcept
    : mode (m), value (m == OffsetMode || m == PitchMode ? 0.0f : 1.0f)
{
}

void ModulatorChain::StartValueCombiner::add (float v, const Modulation& member) noexcept
{
    const auto intensity = member.getIntensity();

    if (mode == PitchMode || mode == OffsetMode)
        value += (member.isBipolar() ? 2.0f * v - 1.0f : v) * intensity;
    else
        value *= v * intensity + 1.0f - intensity;
}

float ModulatorChain::StartValueCombiner::get() const noexcept
{
    // The pitch sum turns into a factor only here: 0.5 gives about 1.414, and an empty sum gives
    // the neutral 1.
    return mode == PitchMode ? std::exp2 (value) : value;
}

// Recombined from the members on each call, so an intensity or bypass change shows without
// restarting the voice. Envelopes are left out because calculateVoiceValues folds in their blocks.
float ModulatorChain::getVoiceStartValue (int voiceIndex) const noexcept
{
    StartValueCombiner combined (getMode());

    if (! isBypassed())
        for (auto* m : handler.getVoiceStartModulators())
            if (isActive (m))
                combined.add (m->getVoiceStartValue (voiceIndex), *m);

    return combined.get();
}

float ModulatorChain::startVoice (int voiceIndex)
{
    setLastStartedVoice (voiceIndex);

    // An index beyond the bitset is not recorded, though the active members below still receive
    // the call.
    if (juce::isPositiveAndBelow (voiceIndex, (int) activeVoices.size()))
        activeVoices.set ((size_t) voiceIndex);

    StartValueCombiner combined (getMode());
    StartValueCombiner monophonicCombined (getMode());

    if (! isBypassed())
    {
        for (auto* m : handler.getVoiceStartModulators())
        {
            if (isActive (m))
            {
                // The member must start the voice before its value for that voice is read.
                m->startVoice (voiceIndex);
                combined.add (m->getVoiceStartValue (voiceIndex), *m);
            }
        }

        for (auto* e : handler.getEnvelopes())
        {
            if (! isActive (e))
                continue;

            e->setLastStartedVoice (voiceIndex);
            const auto startValue = e->startVoice (voiceIndex);
            (e->isMonophonic() ? monophonicCombined : combined).add (startValue, *e);
        }
    }

    // With the chain bypassed or no active monophonic envelope, this stores the neutral value.
    monophonicStartValue = monophonicCombined.get();

    if (juce::isPositiveAndBelow (voiceIndex, getNumVoices()))
        startValues[voiceIndex] = combined.get();

    return combined.get();
}

float ModulatorChain::startEnvelopeVoices (int voiceIndex)
{
    // Owners usually start the chain through its record first; the envelopes must not start twice.
    const bool started = juce::isPositiveAndBelow (voiceIndex, getNumVoices())
                         && juce::isPositiveAndBelow (voiceIndex, (int) activeVoices.size())
                         && activeVoices[(size_t) voiceIndex];

    // An index out of range counts as not started and goes to startVoice, which does its own range
    // checks. The array read below is therefore reached with a valid index only.
    if (! started)
        return startVoice (voiceIndex);

    return startValues[voiceIndex];
}

void ModulatorChain::stopVoice (int voiceIndex)
{
    // Clearing the bit makes the next startEnvelopeVoices start the voice anew. Without active
    // polyphonic envelopes it also ends isPlaying at once.
    if (juce::isPositiveAndBelow (voiceIndex, (int) activeVoices.size()))
        activeVoices.reset ((size_t) voiceIndex);

    // Members are stopped without asking whether they are active, since one may have been bypassed
    // after it started the voice.
    for (auto* m : handler.getVoiceStartModulators())
        m->stopVoice (voiceIndex);

    for (auto* e : handler.getEnvelopes())
        e->stopVoice (voiceIndex);
}

void ModulatorChain::reset (int voiceIndex)
{
    EnvelopeModulator::reset (voiceIndex);

    for (auto* e : handler.getEnvelopes())
        e->reset (voiceIndex);
}

bool ModulatorChain::isPlaying (int voiceIndex) const
{
    if (! isBypassed() && hasActivePolyEnvelopes())
    {
        // One running envelope keeps the voice alive even after stopVoice has cleared its bit, so
        // a release can finish.
        for (auto* e : handler.getEnvelopes())
            if (isActive (e) && ! e->isMonophonic() && e->isPlaying (voiceIndex))
                return true;

        return false;
    }

    return juce::isPositiveAndBelow (voiceIndex, (int) activeVoices.size()) && activeVoices[(size_t) voiceIndex];
}

void ModulatorChain::handleNorvoEvent (const NorvoEvent& e)
{
    EnvelopeModulator::handleNorvoEvent (e);

    for (int i = 0; i < handler.getNumProcessors(); ++i)
    {
        auto* p = handler.getProcessor (i);

        // The static_cast relies on add, which admits only the three modulator kinds.
        if (isActive (p))
            static_cast<Modulator*> (p)->handleNorvoEvent (e);
    }
}

void ModulatorChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, newBlockSize);

    // The scratch buffer only grows, so going back to a smaller block allocates nothing.
    if (newBlockSize > ownScratchSize)
    {
        ownScratch.allocate ((size_t) newBlockSize, true);
        ownScratchSize = newBlockSize;
    }

    for (int i = 0; i < handler.getNumProcessors(); ++i)
        handler.getProcessor (i)->prepareToPlay (newSampleRate, newBlockSize);
}

void ModulatorChain::calculateBlock (int startSample, int numSamples)
{
    // Without a prepared scratch buffer nothing is written. The chain needs its own because, as a
    // member of another chain, its output buffer is that chain's scratch.
    if (auto* out = getOutputBuffer(); out != nullptr && ownScratch != nullptr)
        calculateMonophonicValues (out, ownScratch.get(), startSample, numSamples);

    setBlockUnwritten (false);
}

//==============================================================================
void ModulatorChain::applyModulation (Mode mode, Modulation& member, float* target, float* m, int numSamples,
                                      bool advanceRamp) noexcept
{
    if (numSamples <= 0)
        return;

    member.updateIntensityRamp();
    const bool ramping = advanceRamp && member.isIntensityRamping();
    const float constantIntensity = member.getAppliedIntensity();
    const bool bipolar = member.isBipolar();

    // While ramping, each call moves the member's ramp on by one sample, so the loops below must
    // call this exactly once per sample.
    auto intensityAt = [&]() { return ramping ? member.getNextRampedIntensity() : constantIntensity; };

    switch (mode)
    {
        case PitchMode:
        {
            // All samples are converted although only the first and last are read afterwards,
            // because the ramp has to advance over the whole block.
            for (int i = 0; i < numSamples; ++i)
            {
                const auto intensity = intensityAt();
                m[i] = (bipolar ? 2.0f * m[i] - 1.0f : m[i]) * intensity;
            }

            const auto first = std::exp2 (m[0]);
            const auto last = std::exp2 (m[numSamples - 1]);

            // A change below 0.0003 is applied as one mean factor. Otherwise the factor runs in a
            // straight line between the ends: from 1.0 to 1.1 over 101 samples, delta is 0.001.
            // The single-sample test keeps the divisor above zero.
            if (std::abs (last - first) < 0.0003f || numSamples == 1)
            {
                const auto factor = 0.5f * (first + last);
                juce::FloatVectorOperations::multiply (target, factor, numSamples);
            }
            else
            {
                const auto delta = (last - first) / (float) (numSamples - 1);

                for (int i = 0; i < numSamples; ++i)
                    target[i] *= first + delta * (float) i;
            }

            break;
        }

        case OffsetMode:
            for (int i = 0; i < numSamples; ++i)
            {
                const auto intensity = intensityAt();
                target[i] += (bipolar ? 2.0f * m[i] - 1.0f : m[i]) * intensity;
            }

            break;

        case GainLikeMode:
            if (bipolar)
            {
                juce::FloatVectorOperations::copy (target, m, numSamples);

                // The intensity is not used here, but the ramp is still stepped so that it ends
                // the block where it would in the other modes.
                for (int i = 0; ramping && i < numSamples; ++i)
                    intensityAt();

                break;
            }

            [[fallthrough]];

        case GainMode:
        case numModes:
            for (int i = 0; i < numSamples; ++i)
            {
                const auto intensity = intensityAt();
                // Intensity 0 gives factor 1 and intensity 1 gives m[i] itself; m[i] = 0.2 at
                // intensity 0.25 gives 0.05 + 0.75 = 0.8.
                target[i] *= m[i] * intensity + 1.0f - intensity;
            }

            break;
    }
}

void ModulatorChain::calculateMonophonicValues (float* target, float* scratch, int startSample, int numSamples)
{
    // Filled before the early return, so a bypassed chain still leaves a usable neutral block.
    juce::FloatVectorOperations::fill (target + startSample, getNeutralValue (getMode()), numSamples);

    if (isBypassed() || voiceStartOnly || numSamples <= 0)
        return;

    for (auto* m : handler.getTimeVariantModulators())
    {
        if (! isActive (m))
            continue;

        m->setOutputBuffer (scratch);
        m->setBlockUnwritten (true);
        m->calculateBlock (startSample, numSamples);
        // Display and plot values are taken before applyModulation, which overwrites the scratch
        // block in pitch mode.
        m->setDisplayValue (scratch[startSample]);
        m->plotValues (scratch, startSample, numSamples);

        applyModulation (getMode(), *m, target + startSample, scratch + startSample, numSamples);

        m->setLastValue (target[startSample]);
        m->setLastCombinedValue (target[startSample]);
    }

    for (auto* e : handler.getEnvelopes())
    {
        if (! isActive (e) || ! e->isMonophonic())
            continue;

        // The value -1 stands for a render that belongs to no single voice.
        e->setVoiceBeingRendered (-1);
        e->setOutputBuffer (scratch);
        e->setBlockUnwritten (true);
        e->calculateBlock (startSample, numSamples);
        e->setDisplayValue (scratch[startSample]);
        e->plotValues (scratch, startSample, numSamples);

        applyModulation (getMode(), *e, target + startSample, scratch + startSample, numSamples);
    }

    plotValues (target, startSample, numSamples);
}

void ModulatorChain::calculateVoiceValues (int voiceIndex, float* target, float* scratch, int startSample, int numSamples)
{
    // In pitch mode the start value is already a factor, so the envelopes' factors can be
    // multiplied onto it.
    juce::FloatVectorOperations::fill (target + startSample, getVoiceStartValue (voiceIndex), numSamples);

    if (isBypassed() || voiceStartOnly || numSamples <= 0)
        return;

    for (auto* e : handler.getEnvelopes())
    {
        if (! isActive (e) || e->isMonophonic())
            continue;

        // calculateBlock takes no voice index, so the voice has to be set first; it goes back to
        // -1 once the block is combined.
        e->setVoiceBeingRendered (voiceIndex);
        e->setOutputBuffer (scratch);
        e->setBlockUnwritten (true);
        e->calculateBlock (startSample, numSamples);

        // One intensity ramp serves every voice: it moves on with the displayed voice only.
        const bool isDisplayedVoice = e->isMonophonicOrLastVoice();

        if (isDisplayedVoice)
        {
            e->setDisplayValue (scratch[startSample]);
            e->plotValues (scratch, startSample, numSamples);
        }

        applyModulation (getMode(), *e, target + startSample, scratch + startSample, numSamples, isDisplayedVoice);
        e->setVoiceBeingRendered (-1);
    }
}

} // namespace norvo

/*
 * Runs one envelope state per voice, or a single shared one in monophonic mode, through attack,
 * hold, decay, sustain and release. startVoice samples five modulation chains into the voice's
 * state and derives its level and stage times from them; calculateBlock then renders from that
 * state, while stopVoice or, in monophonic mode, handleNorvoEvent moves it to release. Parameter
 * edits go to the shared envelope settings and to a display buffer. The same buffer receives a
 * throttled playback position from the audio thread.
 */
#include "engine/modules/modulators/AhdsrEnvelope.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

#include <cmath>

namespace norvo
{
namespace
{
// A gain of 0 has no finite logarithm, so it and anything below count as -100 dB, which is also
// the floor for tiny gains. A gain of 0.5 gives about -6.02 dB.
float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}

// In milliseconds, as updateDisplay divides elapsed milliseconds by the stage times: 30 seconds at
// most.
constexpr float maxTime = 30000.0f;

constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Attack, "Attack", 0.0f, maxTime, 20.0f, 2 },
    { &ModulatorKeys::AttackLevel, "Attack Level", -100.0f, ModulatorRanges::unbounded, 0.0f, 3 },
    { &ModulatorKeys::Hold, "Hold", 0.0f, maxTime, 10.0f, 4 },
    { &ModulatorKeys::Decay, "Decay", 1.0f, maxTime, 300.0f, 5 },
    { &ModulatorKeys::Sustain, "Sustain", -100.0f, 0.0f, 0.0f, 6 },
    { &ModulatorKeys::Release, "Release", 1.0f, maxTime, 20.0f, 7 },
    { &ModulatorKeys::AttackCurve, "Attack Curve", 0.0f, 1.0f, 1.0f, 0 },
    { &ModulatorKeys::DecayCurve, "Decay Curve", 0.0f, 1.0f, 1.0f, 1 },
    { &ModulatorKeys::EcoMode, "Eco Mode", 0.0f, 1.0f, 1.0f, 8 },
};

// Catches a row added without its enum entry, or the reverse. It compares counts only, so two
// swapped rows still compile.
static_assert (std::size (attributes) == AhdsrEnvelope::numAttributes - (int) AhdsrEnvelope::numBaseAttributes);

// The order is a contract: the position here becomes the chain index, and takeModulationValues
// stores chain i in modValues[i], where AttackLevelValue must find the attack level.
const juce::String chainIds[] = { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" };
const juce::Identifier chainShownIds[] = { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown",
                                           "SustainLevelChainShown", "ReleaseTimeChainShown" };
} // namespace

AhdsrEnvelope::AhdsrEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), StagedEnvelope (mc, id, numVoices, m), chains (*this, numVoices)
{
    addAttributes (attributes);
    // The shared kernel starts with flat curves; the module starts where a reset puts it.
    applyDeclaredDefaults (attributes);

    SimpleRingBuffer::Ptr buffer = new SimpleRingBuffer();

    if (auto* controller = getMainController())
        buffer->setGlobalUIUpdater (controller->getGlobalUIUpdater());

    // Runs after the defaults are applied, so the display starts with the values the envelope
    // really has. Display parameters count from 0, hence the subtraction of Attack.
    for (int i = Attack; i < numAttributes; ++i)
        setDisplayParameter (i - Attack, getAttribute (i));

    bindDisplayBuffer (buffer.get());

    for (const auto& shown : chainShownIds)
        addEditorState (shown, false);

    for (const auto& chainId : chainIds)
        chains.addDescriptor (chainId, ModulatorChainBuffer::Kind::VoiceStartOnly, GainMode);

    chains.createChains();
    // Virtual calls reach this class's createState only once its own constructor body runs; a base
    // constructor could not build these states.
    ensureStatesCreated();
}

AhdsrEnvelope::~AhdsrEnvelope()
{
    // A display may check the type of its buffer's writer under the buffer's lock: the link goes
    // while the module is whole, not in the writer base after the module's own part.
    bindDisplayBuffer (nullptr);
}

juce::Identifier AhdsrEnvelope::getType() const
{
    return ModulatorTypeIds::AHDSR;
}

Processor* AhdsrEnvelope::getChildProcessor (int index)
{
    return juce::isPositiveAndBelow (index, (int) numModulationValues) ? chains.getChain (index) : nullptr;
}

const Processor* AhdsrEnvelope::getChildProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numModulationValues) ? chains.getChain (index) : nullptr;
}

//==============================================================================
float AhdsrEnvelope::getAttribute (int index) const
{
    // Levels are stored as gains and converted back to decibels here, so a level set below -100 dB
    // reads as -100. EcoMode is a constant 1: setInternalAttribute takes a value for it but
    // changes no envelope setting.
    switch (index)
    {
        case Attack: return getAttackTime();
        case AttackLevel: return gainToDecibels (getAttackLevelGain());
        case Hold: return getHoldTime();
        case Decay: return getDecayTime();
        case Sustain: return gainToDecibels (getSustainGain());
        case Release: return getReleaseTime();
        case AttackCurve: return getAttackCurve();
        case DecayCurve: return getDecayCurve();
        case EcoMode: return 1.0f;
        default: return EnvelopeModulator::getAttribute (index);
    }
}

void AhdsrEnvelope::setInternalAttribute (int index, float value)
{
    if (index < numBaseAttributes)
    {
        EnvelopeModulator::setInternalAttribute (index, value);
        return;
    }

    if (index >= numAttributes)
        return;

    if (auto* b = getDisplayBuffer())
        b->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, index - Attack,
                                 juce::sendNotificationAsync);

    setDisplayParameter (index - Attack, value);

    switch (index)
    {
        case Attack: setAttackTime (value); break;
        case AttackLevel: setAttackLevel (value); break;
        case Hold: setHoldTime (value); break;
        case Decay: setDecayTime (value); break;
        case Sustain: setSustainLevel (value); break;
        case Release: setReleaseTime (value); break;
        case AttackCurve: setAttackCurve (value); break;
        case DecayCurve: updateDecayCoefficients (value); break;
        default: break;
    }
}

juce::ValueTree AhdsrEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void AhdsrEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void AhdsrEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);
    chains.prepare (sampleRate, blockSize);
    setSampleRate (sampleRate);

    if (blockSize > 0)
    {
        // Blocks between two display updates, for about 30 updates a second: 44100 Hz with blocks
        // of 512 is 86.1 blocks a second, divided by 30 is 2.87, so every third block. With large
        // blocks the quotient can round to 0, and the lower limit of 1 then updates on each block.
        displayInterval = juce::jmax (1, juce::roundToInt (sampleRate / blockSize / 30.0));
        displayCounter = 0;
    }
}

//==============================================================================
std::unique_ptr<EnvelopeModulator::ModulatorState> AhdsrEnvelope::createState (int voiceIndex) const
{
    return std::make_unique<VoiceState> (voiceIndex, const_cast<AhdsrEnvelope&> (*this));
}

// Without a controller the time stands still at 0, so the display sees no time pass within a
// stage.
double AhdsrEnvelope::getRunningTime() const noexcept
{
    auto* controller = const_cast<AhdsrEnvelope*> (this)->getMainController();
    return controller != nullptr ? controller->getUptime() : 0.0;
}

// The chains are started before they are read, and the values then stay fixed in the state until
// the next start, so later chain movement does not reach a sounding voice through them.
void AhdsrEnvelope::takeModulationValues (VoiceState& s, int voiceIndex) noexcept
{
    for (int i = 0; i < numModulationValues; ++i)
    {
        chains[i].startVoice (voiceIndex);
        s.modValues[(size_t) i] = chains[i].getCurrentValue();
    }
}

// Call takeModulationValues first: the attack level is scaled by the value it stores, and an old
// one would belong to the previous note.
void AhdsrEnvelope::computeVoiceParameters (VoiceState& s) noexcept
{
    s.attackLevel = getAttackLevelGain() * s.modValues[AttackLevelValue];
    s.updateAttack (getAttackTime());
    s.updateDecay (getDecayTime());
    s.updateRelease (getReleaseTime());
}

// Audio thread.
float AhdsrEnvelope::startVoice (int voiceIndex)
{
    displayStage = ahdsr_base::Attack;
    stageStartTime = getRunningTime();
    setLastStartedVoice (voiceIndex);

    auto* s = getVoiceState (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    if (isMonophonic())
    {
        // Legato: with another key already down and retriggering off, the running envelope just
        // goes on. Modulation values, stage times and state stay those of the first key.
        if (! shouldRetrigger() && getNumPressedKeys() != 1)
            return s->tick();

        takeModulationValues (*s, voiceIndex);

        // A sounding envelope keeps its current value and enters Retrigger, which avoids a jump to
        // 0. From Idle, or on a first key without retriggering, it starts a plain attack at 0.
        if (shouldRetrigger() && s->state != ahdsr_base::Idle)
        {
            s->state = ahdsr_base::Retrigger;
        }
        else
        {
            s->state = ahdsr_base::Attack;
            s->value = 0.0f;
        }

        computeVoiceParameters (*s);
    }
    else
    {
        // A voice can be reused before its envelope has ended. This reset also sets the display
        // stage to Idle, as the voice was just made the last started one, so the next
        // updateDisplay times the attack anew.
        if (s->state != ahdsr_base::Idle)
            reset (voiceIndex);

        takeModulationValues (*s, voiceIndex);
        computeVoiceParameters (*s);
        s->state = ahdsr_base::Attack;
        s->value = 0.0f;
    }

    // Start the sustain ramp at the target, so the first sustain block does not glide from a level
    // left by an earlier note.
    s->sustainValue = s->getTarget();
    return s->tick();
}

// In monophonic mode one voice ending says nothing about the other held keys, so the release is
// decided in handleNorvoEvent from the number of pressed keys.
void AhdsrEnvelope::stopVoice (int voiceIndex)
{
    if (isMonophonic())
        return;

    if (auto* s = getVoiceState (voiceIndex))
        s->state = ahdsr_base::Release;
}

void AhdsrEnvelope::reset (int voiceIndex)
{
    StagedEnvelope::reset (voiceIndex);

    // Only the voice that the display follows may blank it; an older voice that ends leaves the
    // newer one's position showing.
    if (isMonophonic() || voiceIndex == getLastStartedVoice())
    {
        displayStage = ahdsr_base::Idle;
        displayPosition = -1.0f;
    }
}

// Audio thread.
void AhdsrEnvelope::handleNorvoEvent (const NorvoEvent& e)
{
    EnvelopeModulator::handleNorvoEvent (e);

    // The release waits for the last key: lifting one of two held keys leaves a count of 1 and the
    // envelope goes on, lifting the second gives 0. An idle state is left alone, since there is
    // nothing to release.
    if (isMonophonic() && getNumPressedKeys() == 0 && (e.isNoteOff() || e.isAllNotesOff()))
        if (auto* s = getVoiceState (-1); s != nullptr && s->state != ahdsr_base::Idle)
            s->state = ahdsr_base::Release;

    for (int i = 0; i < numModulationValues; ++i)
    {
        auto* c = chains.getChain (i);

        if (! c->isBypassed() && c->hasActiveModulators())
            c->handleNorvoEvent (e);
    }
}

// Audio thread.
void AhdsrEnvelope::calculateBlock (int startSample, int numSamples)
{
    auto* s = getVoiceState (getVoiceBeingRendered());
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);

    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    if (s->state == ahdsr_base::Sustain)
    {
        const float target = s->getTarget();

        // A sustain level moved during the note is spread over the block to avoid a step. From 0.4
        // to 0.5 over 100 samples the step is 0.001, the last sample is 0.499 and the next block
        // starts at 0.5. Smaller differences than 0.001 are filled flat.
        if (std::abs (target - s->sustainValue) < 0.001f)
        {
            juce::FloatVectorOperations::fill (out, target, numSamples);
        }
        else
        {
            const float step = (target - s->sustainValue) / (float) juce::jmax (1, numSamples);

            for (int i = 0; i < numSamples; ++i)
                out[i] = s->sustainValue + (float) i * step;
        }

        // Both follow the target, so the next block's ramp and the stage after sustain carry on
        // from the level just reached.
        s->sustainValue = s->value = target;
    }
    else
    {
        // renderAttack returns the index of the first sample it left unwritten, and tick fills the
        // rest one by one: 20 of 64 leaves 44 ticks, in which the stage may change at any sample.
        for (int i = s->renderAttack (out, numSamples); i < numSamples; ++i)
            out[i] = s->tick();
    }

    if (isMonophonicOrLastVoice())
        updateDisplay (*s);
}

void AhdsrEnvelope::updateDisplay (const VoiceState& s) noexcept
{
    // The stage change is noted before the throttle below can return, otherwise the start time
    // would be late by up to a whole display interval.
    if (s.state != displayStage)
    {
        displayStage = s.state;
        stageStartTime = getRunningTime();
    }

    if (++displayCounter < displayInterval)
        return;

    displayCounter = 0;
    const double elapsedMs = (getRunningTime() - stageStartTime) * 1000.0;
    const auto fraction = [elapsedMs] (float stageTime) { return stageTime > 0.0f ? (float) (elapsedMs / stageTime) : 0.0f; };
    float position;

    // The whole part tells the stage and the rest how far it has run: 150 ms into a decay of 300
    // ms is 2.5. Attack, decay and release use the voice's own times, while hold has no chain and
    // uses the shared one. Idle gives -1, the same value reset stores.
    switch (s.state)
    {
        case ahdsr_base::Attack: position = fraction (s.attackTime); break;
        case ahdsr_base::Retrigger: position = 4.0f + fraction (s.attackTime); break;
        case ahdsr_base::Hold: position = 1.0f + fraction (getHoldTime()); break;
        case ahdsr_base::Decay: position = 2.0f + fraction (s.decayTime); break;
        case ahdsr_base::Sustain: position = 3.0f; break;
        case ahdsr_base::Release: position = 5.0f + fraction (s.releaseTime); break;
        default: position = -1.0f; break;
    }

    displayPosition = position;

    if (auto* b = getDisplayBuffer())
        b->sendComplexDataEvent (ComplexDataUIUpdaterBase::EventType::DisplayPosition, position, juce::sendNotificationAsync);
}
} // namespace norvo

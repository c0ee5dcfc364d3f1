/*
 * Renders an attack and release envelope sample by sample, with a small state machine for each
 * voice. Starting a voice fixes its attack from the attribute and the chain's factor, while the
 * release is shared by the voices and recomputed when its time or the sample rate changes.
 * Stopping a voice only switches its stage; the block renderer then moves the level on from where
 * it stands. Each stage is held in a linear and an exponential form, and the renderer chooses
 * between them once per block.
 */
#include "engine/modules/modulators/SimpleEnvelope.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/ModulatorRanges.h"

#include <cmath>

namespace norvo
{
namespace
{
// ln(1.3 / 0.3) and ln(10001): the attack aims at 1.3, the release at -1e-4.
constexpr double attackOvershoot = 1.466337;
// Aiming past the end makes an exponential stage finish in finite time. From 0 towards 1.3 the
// level crosses 1 when the remaining distance has shrunk from 1.3 to 0.3, hence the ratio in the
// logarithm.
constexpr double releaseOvershoot = 9.210441;

float nonNegative (float v) noexcept
{
    return std::isfinite (v) ? juce::jmax (0.0f, v) : 0.0f;
}

constexpr AttributeSpec attributes[] = {
    { &ModulatorKeys::Attack, "Attack", 0.0f, ModulatorRanges::unbounded, 5.0f, 0 },
    { &ModulatorKeys::Release, "Release", 0.0f, ModulatorRanges::unbounded, 10.0f, 1 },
    { &ModulatorKeys::LinearMode, "Linear Mode", 0.0f, 1.0f, 1.0f, 2 },
};

// The base class's attributes come first in the enum and have no rows here, so they are
// subtracted.
static_assert (std::size (attributes) == SimpleEnvelope::numAttributes - (int) SimpleEnvelope::numBaseAttributes);
} // namespace

SimpleEnvelope::SimpleEnvelope (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), StagedEnvelope (mc, id, numVoices, m), chains (*this, numVoices)
{
    addAttributes (attributes);
    addEditorState (ModulatorKeys::AttackChainShown, false);

    chains.addDescriptor (ModulatorChainIds::SimpleAttackTime, ModulatorChainBuffer::Kind::VoiceStartOnly, GainMode);
    chains.createChains();
    ensureStatesCreated();
}

juce::Identifier SimpleEnvelope::getType() const
{
    return ModulatorTypeIds::SimpleEnvelope;
}

float SimpleEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Attack: return attackTime;
        case Release: return releaseTime;
        case LinearMode: return linearMode ? 1.0f : 0.0f;
        default: return index < numBaseAttributes ? EnvelopeModulator::getAttribute (index) : -1.0f;
    }
}

void SimpleEnvelope::setInternalAttribute (int index, float value)
{
    switch (index)
    {
        case Attack: attackTime = nonNegative (value); break;
        case Release:
            releaseTime = nonNegative (value);
            updateRelease();
            break;
        case LinearMode: linearMode = value > 0.5f; break;
        default: EnvelopeModulator::setInternalAttribute (index, value); break;
    }
}

// Does nothing until a sample rate is known; prepareToPlay calls it again, so a time set earlier
// still takes effect.
void SimpleEnvelope::updateRelease() noexcept
{
    const double rate = getSampleRate();

    if (rate <= 0.0)
        return;

    // Both shapes at once, so switching the shape never meets stale coefficients.
    const double samples = (double) releaseTime.load() * rate / 1000.0;
    // For 10 ms at 44100 Hz there are 441 samples, a linear step of about 0.00227 and a
    // coefficient of about 0.979. A time of 0 gives an infinite step and a coefficient of 0, and
    // both end the release on its first sample.
    const auto c = samples > 0.0 ? (float) std::exp (-releaseOvershoot / samples) : 0.0f;
    releaseStep = samples > 0.0 ? (float) (1.0 / samples) : std::numeric_limits<float>::infinity();
    releasePair = { c, (1.0f - c) * -1e-4f };
}

// Done per voice because the chain may scale the time differently for each note. 5 ms at 48000 Hz
// is 240 samples, so the linear step is 1/240.
SimpleEnvelope::Recursion SimpleEnvelope::computeAttack (float attackMs) const noexcept
{
    const double samples = (double) attackMs / 1000.0 * getSampleRate();
    const auto c = samples > 0.0 ? (float) std::exp (-attackOvershoot / samples) : 0.0f;
    return { samples > 0.0 ? (float) (1.0 / samples) : std::numeric_limits<float>::infinity(), c, (1.0f - c) * 1.3f };
}

juce::ValueTree SimpleEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void SimpleEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

void SimpleEnvelope::prepareToPlay (double sampleRate, int blockSize)
{
    EnvelopeModulator::prepareToPlay (sampleRate, blockSize);
    // Has to follow the base call, since it reads the sample rate back from there.
    updateRelease();
    chains.getChain (0)->prepareToPlay (sampleRate, blockSize);
}

std::unique_ptr<EnvelopeModulator::ModulatorState> SimpleEnvelope::createState (int voiceIndex) const
{
    return std::make_unique<VoiceState> (voiceIndex);
}

// Audio thread.
float SimpleEnvelope::startVoice (int voiceIndex)
{
    setLastStartedVoice (voiceIndex);
    auto* s = getVoiceState (voiceIndex);

    if (s == nullptr)
        return 0.0f;

    // Legato: with another key already held, the shared voice keeps its stage and level. The first
    // key makes the count 1 and starts the attack normally.
    if (isMonophonic() && ! shouldRetrigger() && getNumPressedKeys() != 1)
        return s->value;

    // A polyphonic voice reused while still sounding is reset first. A monophonic one is not, so
    // its new attack climbs from the present level.
    if (! isMonophonic() && s->state != IdleState)
        reset (voiceIndex);

    float m = 1.0f;
    auto* chain = chains.getChain (0);

    if (! chain->isBypassed() && (chain->hasActiveVoiceStartMods() || chain->hasActivePolyEnvelopes() || chain->hasActiveMonoEnvelopes()))
        m = chain->startEnvelopeVoices (voiceIndex);

    // The factor shortens the time: 0.5 turns 5 ms into 2.5 ms. It stays 1 when the chain has
    // nothing active.
    const float t = m * attackTime;
    s->attack = computeAttack (t);

    if (isMonophonic())
        s->state = shouldRetrigger() ? RetriggerState : AttackState;
    else
        s->state = AttackState;

    return t > 0.0f ? 0.0f : 1.0f;
}

void SimpleEnvelope::stopVoice (int voiceIndex)
{
    // The shared voice is released only when the last key is up.
    if (isMonophonic() && getNumPressedKeys() != 0)
        return;

    if (auto* s = getVoiceState (voiceIndex))
        s->state = ReleaseState;
}

void SimpleEnvelope::handleNorvoEvent (const NorvoEvent& e)
{
    EnvelopeModulator::handleNorvoEvent (e);

    auto* chain = chains.getChain (0);

    if (! chain->isBypassed() && chain->hasActiveModulators())
        chain->handleNorvoEvent (e);
}

// Audio thread.
void SimpleEnvelope::calculateBlock (int startSample, int numSamples)
{
    auto* out = getOutputBuffer() + startSample;
    setBlockUnwritten (false);
    auto* s = getVoiceState (getVoiceBeingRendered());

    if (s == nullptr || s->state == IdleState)
    {
        juce::FloatVectorOperations::clear (out, numSamples);
        return;
    }

    if (s->state == SustainState)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numSamples);
        return;
    }

    // The settings are read once here, so a change from another thread applies from the next block
    // and not in the middle of this one.
    const bool linear = linearMode;
    const auto pair = releasePair.load();
    const Recursion r { releaseStep.load(), pair.coefficient, pair.offset };
    float value = s->value;

    for (int i = 0; i < numSamples; ++i)
    {
        if (s->state == RetriggerState)
            s->state = AttackState;

        if (s->state == ReleaseState)
        {
            value = linear ? value - r.step : value * r.coefficient + r.offset;

            // The exponential form stops at 1e-4, slightly before its curve would reach 0. The
            // linear step does not depend on the starting level, so a release from 0.5 takes half
            // the set time.
            if (value <= (linear ? 0.0f : 1e-4f))
            {
                value = 0.0f;
                s->state = IdleState;
            }
        }
        else if (s->state == AttackState)
        {
            value = linear ? value + s->attack.step : value * s->attack.coefficient + s->attack.offset;

            if (value >= 1.0f)
            {
                value = 1.0f;
                s->state = SustainState;
            }
        }

        // When a stage ends inside the block, value stays at 1 or 0 and fills the remaining
        // samples.
        out[i] = value;
    }

    s->value = value;
}
} // namespace norvo

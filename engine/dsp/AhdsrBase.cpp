/*
 * Shapes an AHDSR envelope with one recursion, value = value * coefficient + offset, whose two
 * numbers depend on the stage. The envelope object holds the settings and the decay and release
 * coefficients its states can share; each state_base scales them by its own modulation values and
 * steps through the stages, one sample per tick or a run of attack samples at once. Setters on the
 * envelope do not touch a state's own coefficients: those change when its update methods run.
 * Values for the display are kept apart and reach a ring buffer through the writer link.
 */
#include "engine/dsp/AhdsrBase.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/RingBufferWriterLink.h"

#include <cmath>

namespace patchgraph::envelope::pimpl
{
namespace
{
// In milliseconds, so no stage time is longer than 30 seconds.
constexpr float maxTime = 30000.0f;

// ln((r + 1) / r): the stage's recursion aims r past its end value.
inline double overshootLog (float r) noexcept
{
    // r must be above zero, which the floor in updateDecayCoefficients ensures. For r = 1e-4 the
    // result is about 9.21, for 1e-7 about 16.12.
    return std::log (((double) r + 1.0) / (double) r);
}

inline float clampedSanitised (float v, float lo, float hi) noexcept
{
    // Sanitising comes first because NaN fails both comparisons of jlimit and would pass through.
    // NaN and infinity therefore become 0 and are then raised to lo if that is higher.
    return juce::jlimit (lo, hi, ahdsr_base::sanitise (v));
}

inline float decibelsToGain (float db) noexcept
{
    // -100 dB and below is exact silence, and NaN fails the comparison and lands there too.
    // Otherwise 20 dB is a factor of ten: -20 gives 0.1.
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace

float ahdsr_base::sanitise (float v) noexcept
{
    // Zero, denormals, infinities and NaN are all not normal and come out as 0. This keeps them
    // from circulating in the recursion.
    return std::isnormal (v) ? v : 0.0f;
}

ahdsr_base::ahdsr_base() : WriterBase (propertyClassIndex)
{
    updateDecayCoefficients (0.0f);
}

ahdsr_base::~ahdsr_base()
{
    // The buffer is reference-counted and can outlive this envelope, so the claim made in
    // bindDisplayBuffer is given up here.
    if (displayBuffer != nullptr)
        norvo::RingBufferWriterLink::leave (*displayBuffer, this);
}

void ahdsr_base::setSampleRate (double newSampleRate) noexcept
{
    // A rate of zero, below zero or NaN keeps the previous one. The coefficients are refreshed
    // either way.
    if (newSampleRate > 0.0)
        rate = newSampleRate;

    refreshCoefficients();
}

void ahdsr_base::refreshCoefficients() noexcept
{
    attackTime = clampedSanitised (attackTime, 0.0f, maxTime);
    sustain = clampedSanitised (sustain, 0.0f, 1.0f);
    // The hold length is counted in samples, so it has to follow each change of the rate. Attack
    // coefficients belong to the states and are not refreshed here.
    holdLength = samplesFor (holdTime);
    updateDecayCoefficients (decayCurve);
}

void ahdsr_base::setAttackTime (float ms) noexcept
{
    // Stored without further work: the ramp is computed per state in updateAttack.
    attackTime = clampedSanitised (ms, 0.0f, maxTime);
}

void ahdsr_base::setAttackLevel (float db) noexcept
{
    // Kept as a linear gain with no upper limit, so levels above 0 dB give a peak above 1.
    attackLevel = sanitise (decibelsToGain (db));
}

void ahdsr_base::setHoldTime (float ms) noexcept
{
    holdTime = clampedSanitised (ms, 0.0f, maxTime);
    holdLength = samplesFor (holdTime);
}

void ahdsr_base::setDecayTime (float ms) noexcept
{
    // Decay and release have a floor of 1 ms, whereas attack and hold may be 0.
    decayTime = clampedSanitised (ms, 1.0f, maxTime);
    updateDecayCoefficients (decayCurve);
}

void ahdsr_base::setSustainLevel (float db) noexcept
{
    // Levels above 0 dB count as 0 dB. The shared decay offset contains the sustain gain, so it
    // must be computed again.
    sustain = clampedSanitised (decibelsToGain (db), 0.0f, 1.0f);
    updateDecayCoefficients (decayCurve);
}

void ahdsr_base::setReleaseTime (float ms) noexcept
{
    releaseTime = clampedSanitised (ms, 1.0f, maxTime);
    updateDecayCoefficients (decayCurve);
}

void ahdsr_base::setAttackCurve (float curve) noexcept
{
    const float c = clampedSanitised (curve, 0.0f, 1.0f);
    attackCurve = c;

    // Stays in use for curves around 0.5, where the first formula below would give 0 and the
    // second would divide by zero. Elsewhere 0.75 gives 50, a slow start that speeds up, and 0.25
    // gives 0.02, a fast start that levels off.
    float base = 1.2f;

    if (c > 0.5001f)
        base = (c - 0.5f) * 2.0f * 100.0f;
    else if (c < 0.4999f)
        base = 1.0f / ((1.0f - 2.0f * c) * 100.0f);

    attackBase = sanitise (base);
}

void ahdsr_base::updateDecayCoefficients (float curve) noexcept
{
    decayCurve = clampedSanitised (curve, 0.0f, 1.0f);
    // Curve 1 gives 1e-4. Curve 0 would give 0 and make the logarithm infinite, so the floor of
    // 1e-7 takes over.
    const float r = juce::jmax (1e-7f, decayCurve * 1e-4f);
    targetRatio = r;

    decayTime = clampedSanitised (decayTime, 1.0f, maxTime);
    releaseTime = clampedSanitised (releaseTime, 1.0f, maxTime);

    // A fall of 1 aimed r past its end starts 1 + r away from the aim and reaches the end at
    // distance r. Multiplying by exp(-q / n) each sample covers that in n samples.
    const double q = overshootLog (r);
    const auto dc = sanitise ((float) std::exp (-q / (double) samplesFor (decayTime)));
    const auto rc = sanitise ((float) std::exp (-q / (double) samplesFor (releaseTime)));
    // Solving v = v * dc + offset gives v = sustain - r. Aiming below the sustain level lets the
    // decay reach it in finite time; the release aims at -r in the same way.
    sharedDecay = { dc, sanitise ((sustain - r) * (1.0f - dc)) };
    sharedRelease = { rc, sanitise (-r * (1.0f - rc)) };
}

void ahdsr_base::setDisplayParameter (int index, float v) noexcept
{
    // An index out of range is ignored here and reads as 0 in the getter.
    if (juce::isPositiveAndBelow (index, numDisplayValues))
        displayValues[(size_t) index] = v;
}

float ahdsr_base::getDisplayParameter (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numDisplayValues) ? displayValues[(size_t) index].load() : 0.0f;
}

void ahdsr_base::bindDisplayBuffer (norvo::SimpleRingBuffer* buffer)
{
    // The property object stays: another envelope may have claimed the buffer since, and it
    // draws only the writer that holds the buffer.
    if (displayBuffer != nullptr && displayBuffer.get() != buffer)
        norvo::RingBufferWriterLink::leave (*displayBuffer, this);

    // The old buffer is left before this assignment, which may drop the last reference to it.
    displayBuffer = buffer;

    if (displayBuffer == nullptr)
        return;

    norvo::RingBufferWriterLink::claim (*displayBuffer, this);
    displayBuffer->setRequestedClassIndex (propertyClassIndex);
    displayBuffer->setPropertyObject (new AhdsrRingBufferProperties());
}

//==============================================================================
ahdsr_base::AhdsrRingBufferProperties::AhdsrRingBufferProperties()
{
    setProperty (norvo::RingBufferKeys::BufferLength, numDisplayValues);
    setProperty (norvo::RingBufferKeys::NumChannels, 1);
}

bool ahdsr_base::AhdsrRingBufferProperties::validateInt (const juce::Identifier& id, int& value) const
{
    // One value is allowed for each property: the number of display values for the length, 1 for
    // anything else. The caller's value is overwritten with it, and the result tells whether it
    // already matched.
    const int wanted = id == norvo::RingBufferKeys::BufferLength ? numDisplayValues : 1;
    const bool ok = value == wanted;
    value = wanted;
    return ok;
}

void ahdsr_base::AhdsrRingBufferProperties::transformReadBuffer (juce::AudioSampleBuffer& b)
{
    auto* rb = getRingBuffer();

    if (rb == nullptr || b.getNumChannels() == 0)
        return;

    // The envelope is looked up through the link at each read and not remembered here, as the
    // writer of the buffer can change or go. The loop stops at the shorter of the two lengths.
    norvo::RingBufferWriterLink::withWriter<ahdsr_base> (*rb, propertyClassIndex, [&b] (const ahdsr_base& e) {
        for (int i = 0; i < juce::jmin (numDisplayValues, b.getNumSamples()); ++i)
            b.setSample (0, i, e.getDisplayParameter (i));
    });
}

//==============================================================================
float ahdsr_base::state_base::getTarget() const noexcept
{
    // Computed anew at each use, so sustain changes reach a running state at once, while its decay
    // offset waits for updateDecay.
    return envelope->getSustainGain() * modValues[SustainLevelValue];
}

void ahdsr_base::state_base::updateAttack (float time) noexcept
{
    const float m = clampedSanitised (modValues[AttackTimeValue], 0.0f, 1.0f);
    attackTime = m * time;

    // An instant attack is marked by a zero coefficient: the next sample reaches the level.
    if (m == 0.0f || attackTime < 1.0f)
    {
        // With a coefficient of 0, tick skips the ramp and renderAttack leaves the sample to tick.
        attack = { 0.0f, attackLevel };
        return;
    }

    const double n = (double) envelope->samplesFor (attackTime);
    const double b = (double) envelope->getAttackBase();
    // After n samples from 0 the recursion has reached o * (c^n - 1) / (c - 1). As c^n is b, this
    // o makes the result exactly the attack level. For b = 100 and n = 4410, c is about 1.00104. A
    // start above 0 arrives sooner.
    const double c = std::pow (b, 1.0 / n);
    const double o = (c - 1.0) / (b - 1.0) * (double) attackLevel;

    // Near a base of 1 the curve is a straight line, and single precision cannot hold it.
    if (std::abs (b - 1.0) < 1e-3 || (float) c == 1.0f || ! ((float) o > 0.0f) || ! std::isfinite (o))
        attack = { 1.0f, sanitise ((float) ((double) attackLevel / n)) };
    else
        attack = { sanitise ((float) c), sanitise ((float) o) };
}

void ahdsr_base::state_base::updateDecay (float time) noexcept
{
    const float m = clampedSanitised (modValues[DecayTimeValue], 0.0f, 1.0f);
    const float s = clampedSanitised (modValues[SustainLevelValue], 0.0f, 1.0f);
    const float sustainGain = envelope->getSustainGain();
    const float r = envelope->getTargetRatio();

    if (m == 0.0f)
    {
        decayTime = time;
        // Coefficient 0 drops the old value, so the next decay step lands on the sustain target.
        decay = { 0.0f, clampedSanitised (sustainGain * s, 0.0f, 1.0f) };
        return;
    }

    if (m == 1.0f && s == 1.0f)
    {
        decayTime = time;
        // Without modulation the shared pair already fits, which saves the exponential. It was
        // made from the envelope's own decay time; the argument is just recorded.
        decay = envelope->getDecayCoefficients();
        return;
    }

    decayTime = m * time;
    // The cap at 1 matters because a larger coefficient would make the level grow instead of
    // settle.
    const auto c = sanitise (juce::jmin (1.0f, (float) std::exp (-overshootLog (r) / (double) envelope->samplesFor (decayTime))));
    decay = { c, sanitise ((1.0f - c) * (sustainGain * s - r)) };
}

void ahdsr_base::state_base::updateRelease (float time) noexcept
{
    const float m = clampedSanitised (modValues[ReleaseTimeValue], 0.0f, 1.0f);
    const float r = envelope->getTargetRatio();

    if (m == 1.0f)
    {
        releaseTime = time;
        release = envelope->getReleaseCoefficients();
        return;
    }

    releaseTime = m * time;
    // Zero modulation leaves an offset of -r. As r is at most 1e-4, the next release sample falls
    // inside the 0.001 limit in tick and the envelope ends.
    const float c = m == 0.0f ? 0.0f
                              : sanitise (juce::jmin (1.0f, (float) std::exp (-overshootLog (r) / (double) envelope->samplesFor (releaseTime))));
    release = { c, sanitise (-r * (1.0f - c)) };
}

void ahdsr_base::state_base::decayStep() noexcept
{
    const float target = getTarget();
    value = value * decay.coefficient + decay.offset;

    // Close enough counts as arrived. With a target of 0 there is nothing to sustain, so the state
    // goes straight to Idle.
    if (std::abs (value - target) < 0.001f)
    {
        sustainValue = value;
        state = target == 0.0f ? Idle : Sustain;
    }
}

bool ahdsr_base::state_base::endAttackIfReached (float target) noexcept
{
    // A peak above the sustain target is held and then decays. Otherwise the attack climbs on to
    // the target and goes directly to Sustain: a level of 0.5 with a target of 0.8 ends at 0.8,
    // with no hold or decay.
    if (attackLevel > target)
    {
        if (value < attackLevel)
            return false;

        value = attackLevel;
        holdCounter = 0;
        state = Hold;
        return true;
    }

    if (value < target)
        return false;

    value = target;
    state = Sustain;
    return true;
}

int ahdsr_base::state_base::renderAttack (float* out, int numSamples) noexcept
{
    // Returns how many samples were written, which may be fewer than asked for. 0 means that the
    // caller must go on with tick, which also turns Retrigger into Attack.
    if (state != Attack || envelope->getAttackTime() == 0.0f || attack.coefficient == 0.0f)
        return 0;

    active = true;
    const float target = getTarget();
    const auto a = attack;

    // The level stays in a local while the attack runs: out could alias this state, which would
    // otherwise be stored and read back every sample.
    const float threshold = attackLevel > target ? attackLevel : target;
    float v = value;

    for (int i = 0; i < numSamples; ++i)
    {
        v = v * a.coefficient + a.offset;

        if (v >= threshold)
        {
            // endAttackIfReached tests and replaces the member, so the local level must be stored
            // first. The threshold is the one it uses, so the attack is sure to end here.
            value = v;
            endAttackIfReached (target);
            value = sanitise (value);
            out[i] = value;
            return i + 1;
        }

        v = sanitise (v);
        out[i] = v;
    }

    value = v;
    return numSamples;
}

float ahdsr_base::state_base::tick() noexcept
{
    const float target = getTarget();

    switch (state)
    {
        case Retrigger:
            // The value is not reset, so a retriggered attack climbs from the present level.
            state = Attack;
            [[fallthrough]];
        case Attack:
            active = true;

            if (envelope->getAttackTime() == 0.0f)
            {
                value = attackLevel;
                state = Hold;
                // This sample already stands at the attack level and counts as the first held one.
                holdCounter = 1;

                // With a hold of one sample or less the decay starts within this same tick, so the
                // value returned is already one step down.
                if (1.0f >= envelope->getHoldLength())
                {
                    state = Decay;
                    decayStep();
                }

                break;
            }

            if (attack.coefficient == 0.0f)
                value = juce::jmax (attackLevel, target);
            else
                value = value * attack.coefficient + attack.offset;

            endAttackIfReached (target);
            break;
        case Hold:
            active = true;

            // After a ramped attack the counter starts at 0. With a length of 3, the peak sample
            // and two more stay at the level, and the third tick here begins the decay.
            if ((float) ++holdCounter >= envelope->getHoldLength())
            {
                state = Decay;
                decayStep();
            }
            else
            {
                value = attackLevel;
            }

            break;
        case Decay:
            active = true;
            decayStep();
            break;
        case Sustain:
            active = true;
            value = target;
            break;
        case Release:
            active = true;
            value = value * release.coefficient + release.offset;

            // The recursion aims at -r and would go on below zero, so a level within 0.001 of zero
            // is set to exactly 0 and the envelope ends.
            if (std::abs (value) < 0.001f)
            {
                value = 0.0f;
                state = Idle;
            }

            break;
        case Idle:
            active = false;
            break;
        default:
            active = true;
            break;
    }

    // The result feeds the next step, so a NaN or denormal is cleared here before it can stay in
    // the recursion.
    value = sanitise (value);
    return value;
}
} // namespace patchgraph::envelope::pimpl

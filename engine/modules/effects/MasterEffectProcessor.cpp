/*
 * Runs an effect in place on the bus channels its routing matrix selects and crossfades it with
 * the dry signal when its bypass changes. A bypass change is queued, and renderWholeBuffer() takes
 * it up before it looks at the state. A bypassed effect returns at once, a fading one mixes wet
 * and dry with a gain that moves one step per block, and an active one runs or, after enough
 * silent blocks, is skipped. The extremes of the output serve the silence check, the tail flag and
 * the display.
 */
#include "engine/modules/effects/MasterEffectProcessor.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/util/SampleRanges.h"
#include "engine/modules/synths/SynthKeys.h"

#include <optional>

namespace norvo
{
namespace
{
// Whether a block is cleared, and the ranges of its two sides (one channel is both sides of a mono pair).
struct OutputRanges
{
    bool cleared = true;
    juce::Range<float> left, right;

    // Audio thread. A block is silent when its extremes are.
    bool isSilent() const noexcept
    {
        if (cleared)
            return true;

        // The four extremes are passed as one channel of four samples: no sample of the block lies
        // further from zero than they do.
        const float extremes[4] = { left.getStart(), left.getEnd(), right.getStart(), right.getEnd() };
        const float* channel = extremes;
        return norvo::isSilent (&channel, 1, 4);
    }
};

// As juce::AudioBuffer::getMagnitude() makes it from the same range.
float magnitudeOf (juce::Range<float> r) noexcept
{
    return juce::jmax (r.getStart(), -r.getStart(), r.getEnd(), -r.getEnd());
}
} // namespace

MasterEffectProcessor::MasterEffectProcessor (ProcessorModelHost* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
    getMatrix().setNumAllowedConnections (2);
    getMatrix().resetToDefault (this);
}

bool MasterEffectProcessor::isFadingOut() const
{
    // Both directions share the Fading state, so the target tells them apart. It is read from the
    // atomic copy because the smoothed gain belongs to the audio thread.
    return getSoftBypassState() == Fading && gainTarget.load (std::memory_order_relaxed) < 0.5f;
}

void MasterEffectProcessor::updateSoftBypass()
{
    setSoftBypass (isBypassed(), ! isBypassed());
}

void MasterEffectProcessor::setSoftBypass (bool shouldBeBypassed, bool useRamp)
{
    // One integer carries both flags, so they are always read together: a ramped bypass is 3, an
    // immediate one 1. A second request before the next render replaces the first.
    pendingRequest.store ((shouldBeBypassed ? 1 : 0) | (useRamp ? 2 : 0));
}

// Audio thread.
void MasterEffectProcessor::handlePendingSoftBypass() noexcept
{
    // Reading and clearing are one step, so a request stored meanwhile is kept for the next call.
    const int r = pendingRequest.exchange (-1);

    if (r >= 0)
        applySoftBypass ((r & 1) != 0, (r & 2) != 0);
}

// Audio thread.
void MasterEffectProcessor::applySoftBypass (bool shouldBeBypassed, bool useRamp) noexcept
{
    silentBlockCount = 0;
    suspended.store (false);

    const float target = shouldBeBypassed ? 0.0f : 1.0f;
    gainTarget.store (target);

    if (! useRamp)
    {
        state.store (shouldBeBypassed ? SoftBypassed : Active);
        gain.setCurrentAndTargetValue (target);
        return;
    }

    if (target != gain.getTargetValue())
        gain.setTargetValue (target);

    const int s = state.load();

    if (s != SoftBypassed && shouldBeBypassed)
        state.store (Fading);
    else if (s != Active && ! shouldBeBypassed)
        state.store (Fading);

    // The gain is at its target already when nothing had to change or the ramp has 0 steps; the
    // state then settles without a fading block.
    if (gain.getCurrentValue() == gain.getTargetValue())
        state.store (shouldBeBypassed ? SoftBypassed : Active);
}

void MasterEffectProcessor::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    if (shouldBeBypassed != isBypassed())
    {
        Processor::setBypassed (shouldBeBypassed, n);
        getDisplayValues().reset();
    }

    auto* mc = getMainController();
    setSoftBypass (shouldBeBypassed, mc == nullptr || mc->shouldUseSoftBypassRamps());
}

void MasterEffectProcessor::prepareSoftBypassRamp (double newSampleRate, int newBlockSize) noexcept
{
    // The queued request goes first because gain.reset() jumps to the target, which must be the
    // new one by then. A state left at Fading settles in the next render.
    handlePendingSoftBypass();

    if (newSampleRate > 0.0 && newBlockSize > 0)
    {
        // The gain moves once per block, so the length counts blocks: 48000 Hz with 512 samples
        // gives 9.375, thus 9 steps.
        rampSteps = (int) std::floor (newSampleRate / newBlockSize * 0.1);
        gain.reset (rampSteps);
    }

    silentBlockCount = 0;
    suspended.store (false);
}

void MasterEffectProcessor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    EffectProcessor::prepareToPlay (newSampleRate, newBlockSize);
    prepareSoftBypassRamp (newSampleRate, newBlockSize);
}

// Audio thread.
void MasterEffectProcessor::renderNextBlock (juce::AudioSampleBuffer&, int startSample, int numSamples)
{
    modChains.calculateMonophonicBlock (startSample, numSamples);
}

// Audio thread.
void MasterEffectProcessor::storeDrySignal (const juce::AudioSampleBuffer& selected, int numChannels, float g0, float g1,
                                            int n) noexcept
{
    if (isInSendContainer() || dryBuffer == nullptr || dryBuffer->getNumSamples() < n || dryBuffer->getNumChannels() < numChannels)
        return;

    // The dry gain complements the effect's: a gain from 1 to 0.9 stores the input ramped from 0
    // to 0.1, ready to be added at unity after the effect has overwritten it.
    const float d0 = 1.0f - g0, d1 = 1.0f - g1;

    for (int c = 0; c < numChannels; ++c)
    {
        if (d0 != d1)
            dryBuffer->copyFromWithRamp (c, 0, selected.getReadPointer (c), n, d0, d1);
        else if (d0 == 0.0f)
        {
            if (! dryBuffer->hasBeenCleared())
                dryBuffer->clear (c, 0, n);
        }
        else
            dryBuffer->copyFrom (c, 0, selected.getReadPointer (c), n, d0);
    }
}

// Audio thread.
void MasterEffectProcessor::updateMatrixPeaks (const juce::AudioSampleBuffer& bus, int n, bool silent) noexcept
{
    auto& m = getMatrix();

    if (! m.isMetering())
        return;

    std::array<float, maxChannels> peaks {};

    if (! silent)
        m.measurePeaks (bus, n, peaks.data());

    m.setGainValues (peaks.data(), true);
    m.setGainValues (peaks.data(), false);
}

// Audio thread.
void MasterEffectProcessor::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    handlePendingSoftBypass();

    if (state.load() == SoftBypassed)
        return;

    const int n = buffer.getNumSamples();
    const int l = getLeftSourceChannel(), r = getRightSourceChannel();
    const auto& m = getMatrix();
    const int limit = juce::jmin (m.getNumDestinationChannels(), buffer.getNumChannels());

    // Without the pair limit a single connection leaves r at -1 and renders as mono. In
    // two-connection mode it arrives as r == l instead.
    const bool renders = (l >= 0 && r >= 0) || (l >= 0 && r < 0 && ! m.isTwoConnectionMode());

    if (! renders || l >= limit || r >= limit)
        return;

    float* channels[2] = { buffer.getWritePointer (l), r >= 0 ? buffer.getWritePointer (r) : nullptr };

    // One bus channel taken as both sides of the pair would go through the effect twice. The
    // right side is a copy in the dry buffer's second channel instead, and the two sides are
    // mixed back into the bus channel after the effect.
    const bool onePairChannel = r == l;

    if (onePairChannel)
    {
        if (dryBuffer == nullptr || dryBuffer->getNumChannels() < 2 || dryBuffer->getNumSamples() < n)
            return;

        channels[1] = dryBuffer->getWritePointer (1);
        juce::FloatVectorOperations::copy (channels[1], channels[0], n);
    }

    juce::AudioSampleBuffer selected (channels, r >= 0 ? 2 : 1, n);
    // With one pair channel the dry part uses dry channel 0 alone, as channel 1 holds the right
    // side.
    const int numBusChannels = onePairChannel ? 1 : selected.getNumChannels();
    auto& display = getDisplayValues();

    auto mixPairIntoBusChannel = [&] {
        if (onePairChannel)
        {
            // The average keeps the level: sides of 0.4 and 0.2 give 0.3, and equal sides come
            // back unchanged.
            juce::FloatVectorOperations::add (channels[0], channels[1], n);
            juce::FloatVectorOperations::multiply (channels[0], 0.5f, n);
        }
    };

    // The silence check and the level display read the same ranges of the pair's two sides, so
    // a block the effect ran on is walked once for both.
    auto measureOutput = [&selected, n] {
        OutputRanges o;
        o.cleared = selected.hasBeenCleared();

        if (! o.cleared)
        {
            o.left = SampleRanges::find (selected.getReadPointer (0), n);
            o.right = SampleRanges::find (selected.getReadPointer (selected.getNumChannels() - 1), n);
        }

        return o;
    };

    auto outputIsSilent = [&measureOutput] { return measureOutput().isSilent(); };
    std::optional<OutputRanges> measured;

    if (state.load() == Fading)
    {
        silentBlockCount = 0;
        suspended.store (false);

        // One gain step spans the block, from g0 to g1. The first of 9 steps toward bypass runs
        // from 1 to about 0.89.
        const float g0 = juce::jmin (1.0f, gain.getCurrentValue());
        gain.getNextValue();
        const float g1 = juce::jmax (0.0f, gain.getCurrentValue());

        storeDrySignal (selected, numBusChannels, g0, g1, n);
        applyEffect (selected, 0, n);
        // The tail is judged before the gain is applied, so the fade itself does not pass for
        // silence.
        setTailing (! outputIsSilent());

        if (! selected.hasBeenCleared())
        {
            for (int c = 0; c < selected.getNumChannels(); ++c)
            {
                if (g0 != g1)
                    selected.applyGainRamp (c, 0, n, g0, g1);
                else if (g0 == 0.0f)
                    juce::FloatVectorOperations::clear (selected.getWritePointer (c), n);
                else if (g0 != 1.0f)
                    selected.applyGain (c, 0, n, g0);
            }
        }

        // The sides are averaged before the dry part is added to channel 0; averaging afterwards
        // would halve the dry part.
        mixPairIntoBusChannel();

        if (! isInSendContainer() && dryBuffer != nullptr && dryBuffer->getNumSamples() >= n
            && dryBuffer->getNumChannels() >= numBusChannels)
        {
            for (int c = 0; c < numBusChannels; ++c)
                selected.addFrom (c, 0, *dryBuffer, c, 0, n);
        }

        if (! gain.isSmoothing())
        {
            if (g1 < 0.5f)
            {
                // Later renders return early while bypassed, so the display and the meters must be
                // zeroed in this last block.
                voicesKilled();
                state.store (SoftBypassed);
                display.outL = display.outR = 0.0f;
                updateMatrixPeaks (buffer, n, true);
                return;
            }

            state.store (Active);
        }
    }
    else
    {
        const bool suspendable = isSuspendedOnSilence();

        // The effect has not run yet, so this measures the input. The count stays above the limit
        // during suspension, so the first audible block is processed at once.
        if (suspendable && silentBlockCount > getSilenceBlockLimit() && outputIsSilent())
        {
            updateMatrixPeaks (buffer, n, true);
            display.outL = display.outR = 0.0f;
            suspended.store (true);
            return;
        }

        suspended.store (false);
        applyEffect (selected, 0, n);
        mixPairIntoBusChannel();

        measured = measureOutput();
        const bool silent = measured->isSilent();

        if (suspendable)
        {
            setTailing (! silent);
            // Counts silent outputs in a row; one audible block restarts it, so a tail plays out
            // before suspension.
            silentBlockCount = silent ? silentBlockCount + 1 : 0;
        }
        else
        {
            setTailing (hasTail() && ! silent);
            silentBlockCount = 0;
        }
    }

    // A fading block is measured here, after the dry part was added, so the display shows the mix.
    if (! measured.has_value())
        measured = measureOutput();

    display.outL = measured->cleared ? 0.0f : magnitudeOf (measured->left);

    if (r >= 0)
        display.outR = measured->cleared ? 0.0f : magnitudeOf (measured->right);

    updateMatrixPeaks (buffer, n, buffer.hasBeenCleared());
}

juce::ValueTree MasterEffectProcessor::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void MasterEffectProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    auto m = v.getChildWithName (SynthKeys::RoutingMatrix);

    if (m.isValid())
        getMatrix().restoreFromValueTree (m);
}

} // namespace norvo

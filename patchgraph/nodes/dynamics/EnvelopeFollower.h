/*
 * Smooths the louder magnitude of one or two channels with a one-pole filter, held once or per
 * voice. process and processFrame step the envelope of the state chosen for the audio call,
 * optionally write it over the signal and pass it to report(), from which handleModulation later
 * fetches the newest level. Times and sample rate may arrive in either order: setters store the
 * time, and the coefficients follow once prepare has stored a rate. The reported level is one
 * value per node, so a later report replaces one not yet fetched.
 */
#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>

namespace patchgraph::dynamics
{
/** Follows the level of the signal with separate attack and release times, sends it as a
    normalised modulation output and may replace the signal by it. One envelope, or one per
    voice (NV 256). Until it is prepared it leaves the audio alone and reports nothing. Setters
    may run on any thread: the times and coefficients are atomics the processing reads. */
template <int NV>
struct envelope_follower : public data::display_buffer_base<true>,
                           public polyphonic_base
{
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = true;
    static constexpr int numDisplayBuffers = 1;

    struct VoiceState
    {
        // Covers 99 % of a step after the time; 0 ms jumps.
        static double coefficient (double ms, double rate) noexcept
        {
            // The exponent is ln(0.01) divided by the time in samples. 20 ms at 48000 Hz are 960
            // samples, which gives about 0.99521 per sample, and 0.01 of the distance is left
            // after 960 steps.
            return ms > 0.0 ? std::exp (-4.605170185988091 / (rate * ms * 0.001)) : 0.0;
        }

        void updateCoefficients() noexcept
        {
            const auto rate = sampleRate.load (std::memory_order_relaxed);

            // The rate is -1 until prepare. A time set before that stays stored and becomes a
            // coefficient when prepare calls this again.
            if (rate != -1.0)
            {
                attackCoefficient.store (coefficient (attack.load (std::memory_order_relaxed), rate), std::memory_order_relaxed);
                releaseCoefficient.store (coefficient (release.load (std::memory_order_relaxed), rate), std::memory_order_relaxed);
            }
        }

        // Audio thread.
        float step (float x) noexcept
        {
            // Above the envelope the signal is rising, so attack applies; an equal or lower input
            // uses release.
            const auto& c = x > envelope ? attackCoefficient : releaseCoefficient;
            // The coefficient is the share of the old distance that remains: from 0 towards 1 with
            // 0.99 the first step gives 0.01, and with 0 the envelope equals the input at once.
            envelope = (envelope - x) * c.load (std::memory_order_relaxed) + x;
            return (float) envelope;
        }

        bool isPrepared() const noexcept { return sampleRate.load (std::memory_order_relaxed) > 0.0; }

        std::atomic<double> sampleRate { -1.0 };
        std::atomic<double> attackCoefficient { -1.0 };
        std::atomic<double> releaseCoefficient { -1.0 };
        // Not atomic, unlike its neighbours: the setters never touch it, only step() and reset()
        // write it.
        double envelope = 0.0;
        std::atomic<float> attack { 20.0f };
        std::atomic<float> release { 50.0f };
    };

    envelope_follower() : polyphonic_base (DynamicsNodeIds::envelope_follower, false) {}

    void prepare (ProcessSpecs specs) override
    {
        display_buffer_base<true>::prepare (specs);
        states.prepare (specs);

        states.forEachSelected ([&specs] (VoiceState& s) {
            // The rate has to be stored first, since updateCoefficients() reads it from the state.
            s.sampleRate.store (specs.sampleRate, std::memory_order_relaxed);
            s.updateCoefficients();
        });
    }

    void reset() noexcept
    {
        // Only the envelope restarts; times, coefficients and the last reported level are kept.
        states.forEachSelected ([] (VoiceState& s) { s.envelope = 0.0; });
    }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& s = states.getForAudio();

        // Other channel counts, like an unprepared state, leave the audio as it is and report no
        // new level.
        if (s.isPrepared() && (d.numChannels == 1 || d.numChannels == 2))
        {
            // Read once per block, so a switch takes effect at a block boundary and not in the
            // middle of one.
            const auto process = processSignal.load (std::memory_order_relaxed);
            auto* l = d.getChannel (0);
            auto* r = d.numChannels == 2 ? d.getChannel (1) : nullptr;

            for (int i = 0; i < d.numSamples; ++i)
            {
                // Both channels are read before either is overwritten below, and one shared level
                // keeps them equal in the output.
                const auto x = r != nullptr ? juce::jmax (std::abs (l[i]), std::abs (r[i])) : std::abs (l[i]);
                const auto level = s.step (x);

                if (process)
                {
                    l[i] = level;

                    if (r != nullptr)
                        r[i] = level;
                }

                report (level);
            }
        }

        // Has to follow the loop, because report() sets the count to 1 for each sample and the
        // display needs the whole block's length.
        displaySamples = d.numSamples;
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& s = states.getForAudio();

        if (! s.isPrepared())
            return;

        // Only the first two channels drive the envelope, but with the signal replaced the level
        // goes to all channels of the frame.
        const auto x = f.size() > 1 ? juce::jmax (std::abs (f[0]), std::abs (f[1])) : std::abs (f[0]);
        const auto level = s.step (x);

        if (processSignal.load (std::memory_order_relaxed))
            for (auto& v : f)
                v = level;

        report (level);
    }

    // Audio thread: the display gets the level on every call, the targets only a new one.
    bool handleModulation (double& value) noexcept
    {
        updateBuffer (modValue, displaySamples);

        if (! modChanged)
            return false;

        modChanged = false;
        value = (double) modValue;
        return true;
    }

    void setAttack (double ms)
    {
        states.forEachSelected ([ms] (VoiceState& s) {
            s.attack.store ((float) ms, std::memory_order_relaxed);

            // An attack of 0 takes effect even before a rate is known. prepare arrives at the same
            // 0 from the stored time.
            if ((float) ms == 0.0f)
                s.attackCoefficient.store (0.0, std::memory_order_relaxed);
            else
                s.updateCoefficients();
        });
    }

    void setRelease (double ms)
    {
        states.forEachSelected ([ms] (VoiceState& s) {
            s.release.store ((float) ms, std::memory_order_relaxed);
            // A release of 0 needs no case of its own, as coefficient() returns 0 for times that
            // are not above 0.
            s.updateCoefficients();
        });
    }

    void setProcessSignal (double v) { processSignal.store (v > 0.5, std::memory_order_relaxed); }

    void createParameters (ParameterSpecList& list)
    {
        auto attack = nodes::makeParameter (0, "Attack", 0.0, 1000.0, 0.1, 20.0f, 50.0);
        attack.template setCallback<envelope_follower, &envelope_follower::setAttack> (*this);
        list.add (attack);

        auto release = nodes::makeParameter (1, "Release", 0.0, 1000.0, 0.1, 20.0f, 50.0);
        release.template setCallback<envelope_follower, &envelope_follower::setRelease> (*this);
        list.add (release);

        ParameterSpec process ("ProcessSignal", ParameterRange (0.0, 1.0));
        process.index = 2;
        process.template setCallback<envelope_follower, &envelope_follower::setProcessSignal> (*this);
        list.add (process);
    }

    const VoiceState& getVoiceState (int voice) const noexcept { return states[voice]; }
    bool processesSignal() const noexcept { return processSignal.load (std::memory_order_relaxed); }

private:
    // Marks the level as new even if it equals the last one. The count of 1 suits a frame; process
    // replaces it with the block length.
    void report (float level) noexcept
    {
        modValue = level;
        modChanged = true;
        displaySamples = 1;
    }

    PerVoiceState<VoiceState, NV> states;
    float modValue = 0.0f;
    bool modChanged = false;
    int displaySamples = 0;
    std::atomic<bool> processSignal { false };
};
} // namespace patchgraph::dynamics

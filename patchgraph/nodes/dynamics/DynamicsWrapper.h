/*
 * Runs a gate, compressor or limiter kernel sample by sample and turns its gain into a modulation
 * signal. Both process calls hand their positions to processPosition, which picks the key and the
 * channels to change by channel count and sidechain mode; publish() then reads the gain the kernel
 * ended on, and handleModulation passes a changed value on once. The sidechain mode is an atomic
 * that the setter writes and the processing reads, while the modulation fields are plain and
 * shared by the process calls and handleModulation.
 */
#pragma once

#include "base/SaturatingCast.h"
#include "engine/dsp/SimpleDynamics.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <atomic>
#include <cmath>
#include <type_traits>

namespace patchgraph::dynamics
{
/** A gate, compressor or limiter of the dynamics kit as a node: it changes the audio and
    publishes its gain reduction (0 none, 1 silence) as a normalised modulation output and in
    its display buffer. "Sidechain" picks the channels changed and the key that drives it. */
template <typename T>
struct dynamics_wrapper : public data::display_buffer_base<true>
{
    // The values follow the order of the names given to the "Sidechain" parameter, so both have to
    // change together.
    enum SidechainMode
    {
        Disabled = 0,
        Original,
        Sidechain
    };

    static constexpr bool isLimiter = std::is_same_v<T, norvo::dsp::SimpleLimiter>;
    static constexpr bool isCompressor = std::is_same_v<T, norvo::dsp::SimpleCompressor>;
    static constexpr bool isNormalisedModulation = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription()
    {
        if constexpr (isCompressor)
            return "A compressor with the ducking amount as modulation signal";
        else if constexpr (isLimiter)
            return "A limiter with the ducking amount as modulation signal";
        else
            return "A gate effect with the ducking amount as modulation signal";
    }

    void prepare (ProcessSpecs specs) override
    {
        display_buffer_base<true>::prepare (specs);
        processor.setSampleRate (specs.sampleRate);

        // The look-ahead follows the new rate even though "Attack" reached the kit before it.
        if constexpr (isLimiter)
            processor.setAttackAndHold (processor.getAttack());
    }

    void reset() noexcept { processor.initRuntime(); }

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        const auto wasUpdating = updating;
        updating = false;

        // With another channel count the audio passes unchanged and the kernel does not advance,
        // but its last gain is still published below.
        if (d.numChannels == 1 || d.numChannels == 2 || d.numChannels == 4)
            for (int i = 0; i < d.numSamples; ++i)
                processPosition (d.channels, i, d.numChannels);

        updating = wasUpdating;

        if (updating)
        {
            // Only the gain after the block's last sample is published; a shorter dip inside the
            // block does not show.
            publish();
            updateBuffer (lastDucking, d.numSamples);
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        float* channels[2] = { &f[0], f.size() > 1 ? &f[1] : nullptr };
        // A frame counts as two channels at most: further ones pass unchanged and give no key. The
        // null second pointer is not read, because the count is then 1.
        processPosition (channels, 0, juce::jmin (2, f.size()));

        if (updating)
        {
            publish();
            updateBuffer (lastDucking, 1);
        }
    }

    bool handleModulation (double& value) noexcept
    {
        if (! modulationChanged)
            return false;

        // Cleared on reading, so a value goes out once and the next one waits until publish()
        // finds a different amount.
        modulationChanged = false;
        value = (double) lastDucking;
        return true;
    }

    // A threshold far above full scale turns into an infinite gain in the kernel.
    void setThreshold (double db) { processor.setThreshold (juce::jlimit (-200.0, 24.0, db)); }

    void setAttack (double ms)
    {
        // The parameter goes down to 0 ms, so the time is raised to a small minimum before it
        // reaches the kernel. For the limiter the same call sets the hold.
        if constexpr (isLimiter)
            processor.setAttackAndHold (juce::jmax (0.02, ms));
        else
            processor.setAttack (juce::jmax (0.01, ms));
    }

    void setRelease (double ms) { processor.setRelease (juce::jmax (0.01, ms)); }

    void setRatio (double ratio)
    {
        // Gate and limiter register "Ratio" too, which keeps the parameter indexes equal across
        // the three types, but the value has no effect there.
        if constexpr (isCompressor)
            processor.setRatio (ratio);
    }

    // processPosition takes any value other than 0 and 1 as Sidechain, so 5 acts like 2.
    void setSidechain (double mode) { sidechainMode.store (norvo::saturatingCast<int> (mode), std::memory_order_relaxed); }

    void createParameters (ParameterSpecList& list)
    {
        auto threshold = nodes::makeParameter (0, "Threshhold", -100.0, 0.0, 0.1, 0.0f, -12.0);
        threshold.template setCallback<dynamics_wrapper, &dynamics_wrapper::setThreshold> (*this);
        list.add (threshold);

        auto attack = nodes::makeParameter (1, "Attack", 0.0, 250.0, 0.1, 50.0f, 50.0);
        attack.template setCallback<dynamics_wrapper, &dynamics_wrapper::setAttack> (*this);
        list.add (attack);

        auto release = nodes::makeParameter (2, "Release", 0.0, 250.0, 0.1, 50.0f, 50.0);
        release.template setCallback<dynamics_wrapper, &dynamics_wrapper::setRelease> (*this);
        list.add (release);

        auto ratio = nodes::makeParameter (3, "Ratio", 1.0, 32.0, 0.1, 1.0f, 4.0);
        ratio.template setCallback<dynamics_wrapper, &dynamics_wrapper::setRatio> (*this);
        list.add (ratio);

        ParameterSpec sidechain ("Sidechain", ParameterRange (0.0, 2.0, 1.0));
        sidechain.index = 4;
        sidechain.setValueNames ({ "Disabled", "Original", "Sidechain" });
        sidechain.template setCallback<dynamics_wrapper, &dynamics_wrapper::setSidechain> (*this);
        list.add (sidechain);
    }

    T processor;

    int getSidechainMode() const noexcept { return sidechainMode.load (std::memory_order_relaxed); }

private:
    // Audio thread: one sample position of one, two or four channels.
    void processPosition (float* const* ch, int i, int numChannels) noexcept
    {
        const auto mag = [ch, i] (int c) { return std::abs ((double) ch[c][i]); };
        // Read once, so that one position is handled in a single mode even if the setter runs
        // meanwhile.
        const auto mode = sidechainMode.load (std::memory_order_relaxed);

        // Staying null means that channel 1 is left as it is.
        float* second = nullptr;
        double key;

        if (numChannels == 4)
        {
            if (mode == Disabled)
                key = mag (0);
            else
            {
                // Channels 0 and 1 change as a pair while 2 and 3 pass unchanged. Magnitudes of
                // 0.2, 0.5, 0.9 and 0.1 give a key of 0.5 in Original and 0.9 in Sidechain.
                second = &ch[1][i];
                key = mode == Original ? juce::jmax (mag (0), mag (1)) : juce::jmax (mag (2), mag (3));
            }
        }
        else if (numChannels == 2)
        {
            if (mode == Disabled)
            {
                second = &ch[1][i];
                key = juce::jmax (mag (0), mag (1));
            }
            else
            {
                // Channel 1 carries the key and passes unchanged.
                key = mode == Original ? mag (0) : mag (1);
            }
        }
        else
        {
            key = mag (0);
        }

        double l = ch[0][i];
        // The kernel works on a pair: without a second channel it gets the first one twice and the
        // right result is dropped.
        double r = second != nullptr ? (double) *second : l;
        processor.processWithKey (l, r, key);
        ch[0][i] = (float) l;

        if (second != nullptr)
            *second = (float) r;
    }

    void publish() noexcept
    {
        // A gain of 0.25 gives 0.75. A gain above 1 would give a negative amount and is cut to 0.
        const auto d = (float) juce::jlimit (0.0, 1.0, 1.0 - processor.getGain());

        if (! (d == lastDucking))
        {
            lastDucking = d;
            modulationChanged = true;
        }
    }

    bool modulationChanged = false;
    // Starts at no reduction, so nothing is sent until publish() finds another amount.
    float lastDucking = 0.0f;
    bool updating = true;
    std::atomic<int> sidechainMode { Disabled };
};

using comp = dynamics_wrapper<norvo::dsp::SimpleCompressor>;
using limiter = dynamics_wrapper<norvo::dsp::SimpleLimiter>;
using gate = dynamics_wrapper<norvo::dsp::SimpleGate>;
} // namespace patchgraph::dynamics

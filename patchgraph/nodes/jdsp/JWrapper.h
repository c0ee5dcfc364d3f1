#pragma once

#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/core/ProcessData.h"
#include "patchgraph/core/containers/BlockChunks.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

namespace patchgraph::jdsp::base
{
/** Setter values waiting for the thread that runs a processor. A setter, from any thread,
    stores the value and flags it; the running thread hands the flagged values over before its
    next block, so the processor's fields are only ever touched by one thread. */
template <int NumSettings>
class HandOver
{
public:
    static_assert (NumSettings <= 32);

    explicit HandOver (const std::array<double, (size_t) NumSettings>& initial = {}) noexcept
    {
        for (size_t i = 0; i < initial.size(); ++i)
            values[i].store (initial[i], std::memory_order_relaxed);
    }

    // Any thread.
    void set (int index, double v) noexcept
    {
        values[(size_t) index].store (v, std::memory_order_relaxed);
        pending.fetch_or (1u << index, std::memory_order_release);
    }

    double get (int index) const noexcept { return values[(size_t) index].load (std::memory_order_relaxed); }

    // The running thread: apply (index, value) for each flagged value.
    template <typename F>
    void take (F&& apply) noexcept
    {
        if (pending.load (std::memory_order_relaxed) == 0)
            return;

        const auto flags = pending.exchange (0, std::memory_order_acquire);

        for (int i = 0; i < NumSettings; ++i)
            if ((flags & (1u << i)) != 0)
                apply (i, given[(size_t) i] = get (i));
    }

    // Preparation: every value, flagged or not.
    template <typename F>
    void takeAll (F&& apply) noexcept
    {
        pending.store (0, std::memory_order_relaxed);

        for (int i = 0; i < NumSettings; ++i)
            apply (i, given[(size_t) i] = get (i));
    }

    /** The running thread: the value it last handed over, which the processor now runs with. */
    double getGiven (int index) const noexcept { return given[(size_t) index]; }

private:
    std::array<double, (size_t) NumSettings> given {};
    std::array<std::atomic<double>, (size_t) NumSettings> values {};
    std::atomic<unsigned> pending { 0 };
};

/** A processor of the dependency's DSP module as a node object: one processor per voice
    (NV 1 or 256; see PerVoiceState for the voices addressed), prepared with the node's rate,
    block size and channel count. Blocks and frames run through the processor in place on no
    more channels than were prepared. The node type D supplies its settings as a HandOver of
    NumSettings values with applySetting (T&, index, value), and may replace processBlock.
    Audio thread: no allocation, no lock. */
template <typename D, typename T, int NV, int NumSettings>
class jwrapper
{
public:
    static constexpr bool isPolyphonic = NV > 1;

    struct Voice
    {
        Voice() : settings (D::defaults()) {}

        T processor;
        HandOver<NumSettings> settings;

        // What this voice's processor was prepared for: a voice left out of a preparation keeps
        // its own, and a processor's buffers hold no more.
        int channels = 0;
        int blockSize = 0;
    };

    void prepare (const ProcessSpecs& specs)
    {
        refuseTooManyChannels (specs);
        voices.prepare (specs);
        preparedChannels = juce::jlimit (0, maxContainerChannels, specs.numChannels);
        sampleRate.store (specs.sampleRate);

        if (specs.sampleRate <= 0.0 || preparedChannels == 0)
        {
            preparedChannels = 0;
            return;
        }

        const auto blockSize = juce::jmax (1, specs.blockSize);
        const juce::dsp::ProcessSpec spec { specs.sampleRate, (juce::uint32) blockSize, (juce::uint32) preparedChannels };

        voices.forEachSelected ([&] (Voice& v) {
            v.processor.prepare (spec);
            v.channels = preparedChannels;
            v.blockSize = blockSize;
            v.settings.takeAll ([&] (int i, double value) { self().applySetting (v.processor, i, value); });
        });
    }

    void reset()
    {
        voices.forEachSelected ([this] (Voice& v) { take (v).reset(); });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();
        const auto n = juce::jmin (d.numChannels, preparedChannels, v.channels);

        if (n <= 0 || d.numSamples <= 0)
            return;

        auto& p = take (v);

        // Longer blocks than the preparation's go through in pieces its buffers can hold.
        for (int start = 0; start < d.numSamples; start += v.blockSize)
        {
            juce::dsp::AudioBlock<float> block (d.channels, (size_t) n, (size_t) start, (size_t) juce::jmin (v.blockSize, d.numSamples - start));
            self().processBlock (p, block);
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();
        const auto n = juce::jmin (juce::jmin (f.size(), preparedChannels), v.channels, maxFrameChannels);

        if (n <= 0)
            return;

        float* channels[maxFrameChannels];

        for (int c = 0; c < n; ++c)
            channels[c] = &f[c];

        juce::dsp::AudioBlock<float> block (channels, (size_t) n, 1);
        self().processBlock (take (v), block);
    }

    /** Any thread: the value for the voices a change addresses now. */
    void set (int index, double value) noexcept
    {
        voices.forEachSelected ([=] (Voice& v) { v.settings.set (index, value); });
    }

    /** The parameter callback of one setting. */
    template <int Index>
    static void setter (void* object, double value) noexcept
    {
        static_cast<D*> (object)->set (Index, value);
    }

    /** A setting's parameter description, bound to this node's setter of it. */
    template <int Index>
    ParameterSpec describe (ParameterSpec p) noexcept
    {
        p.index = Index;
        p.callbackObject = &self();
        p.callbackFunction = setter<Index>;
        return p;
    }

    // The replacing context over the block, as the processors take it.
    void processBlock (T& p, juce::dsp::AudioBlock<float>& block) noexcept
    {
        juce::dsp::ProcessContextReplacing<float> context (block);
        p.process (context);
    }

    PerVoiceState<Voice, NV>& getVoices() noexcept { return voices; }
    int getPreparedChannels() const noexcept { return preparedChannels; }
    double getSampleRate() const noexcept { return sampleRate.load(); }

protected:
    // The calling thread runs the voice: its waiting values go to the processor first.
    T& take (Voice& v) noexcept
    {
        v.settings.take ([&] (int i, double value) { self().applySetting (v.processor, i, value); });
        return v.processor;
    }

private:
    D& self() noexcept { return static_cast<D&> (*this); }

    PerVoiceState<Voice, NV> voices;
    int preparedChannels = 0;
    std::atomic<double> sampleRate { 0.0 };
};
} // namespace patchgraph::jdsp::base

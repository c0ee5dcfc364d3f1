/*
 * Moves a run of channels between the front of a block and an offset, then silences the channels
 * outside the routed range if asked. The setters store atomics; process() and processFrame() look
 * up the current voice's index and pass it to route(), which decides what to copy and clear and
 * leaves the sample access to the caller's functions. prepare() supplies the voice handler, and
 * without one reads use slot 0.
 */
#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/core/ProcessData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>

namespace patchgraph::routing
{
/** Routes a range of channels to (SelectOutput) or from the first channels and can silence
    the rest. Parameters arrive from the parameter thread; the audio thread copies and clears
    whole channels in place. */
struct selector_base
{
    // Upper limit for both the channel index and the channel count, matching the 16.0 in the
    // parameter ranges.
    static constexpr int maxChannels = 16;

    virtual ~selector_base() = default;

    static juce::String getDescription() { return "A dynamic router of the first channel (pair)"; }

    /** Rounded half to even, as the parameter steps are. */
    static int roundToChannel (double v) { return juce::jlimit (0, maxChannels, norvo::saturatingRound<int> (v)); }

    void setNumChannels (double v) { numChannels.store (roundToChannel (v), std::memory_order_relaxed); }
    // Strictly above 0.5 switches on, so 0.5 itself stays off.
    void setSelectOutput (double v) { selectOutput.store (v > 0.5, std::memory_order_relaxed); }
    void setClearOtherChannels (double v) { clearOtherChannels.store (v > 0.5, std::memory_order_relaxed); }

    /** Copies and clears through the two functions, so blocks and frames share one rule. In
        place and in order: overlapping ranges read channels an earlier copy replaced. */
    template <typename CopyFunction, typename ClearFunction>
    void route (int index, int numAvailable, CopyFunction&& copy, ClearFunction&& clear) const noexcept
    {
        // Loaded once, so the copy and clear passes of one call agree even if a setter runs in
        // between.
        const auto num = numChannels.load (std::memory_order_relaxed);
        const auto output = selectOutput.load (std::memory_order_relaxed);
        // Keeps the offset range inside the block. An index past the end makes this negative, 4 -
        // 5 = -1, and nothing is copied.
        const auto count = juce::jmin (num, numAvailable - index);

        // At index 0 source and destination are the same channels, so copying is skipped.
        if (index != 0 && count > 0)
        {
            for (int j = 0; j < count; ++j)
            {
                if (output)
                    copy (index + j, j);
                else
                    copy (j, index + j);
            }
        }

        if (! clearOtherChannels.load (std::memory_order_relaxed))
            return;

        for (int j = 0; j < numAvailable; ++j)
        {
            // Tests the destination range. With four channels, index 5 and a count of 1, channel 0
            // keeps its own signal when selecting an input, while selecting an output silences all
            // four.
            const auto routed = output ? (j >= index && j < index + num) : j < num;

            if (! routed)
                clear (j);
        }
    }

    std::atomic<bool> clearOtherChannels { true };
    std::atomic<int> numChannels { 1 };
    std::atomic<bool> selectOutput { false };
    int processingChannels = 2;
};

/** The selector with one channel index (NumVoices 1) or one per voice (256). */
template <int NumVoices>
struct selector : public selector_base,
                  public polyphonic_base
{
    static constexpr bool isPolyphonic = NumVoices > 1;

    selector() : polyphonic_base (RoutingNodeIds::selector, false) {}

    // Both process functions read the index through this virtual call, so an override changes
    // blocks and frames alike.
    virtual int getChannelIndex() const noexcept { return channelIndex[(size_t) voiceSlot()].load (std::memory_order_relaxed); }

    void prepare (const ProcessSpecs& specs)
    {
        processingChannels = specs.numChannels;
        polyHandler = specs.voiceIndex;
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        route (
            getChannelIndex(), d.numChannels,
            [&d] (int dst, int src) { juce::FloatVectorOperations::copy (d.getChannel (dst), d.getChannel (src), d.numSamples); },
            [&d] (int ch) { juce::FloatVectorOperations::clear (d.getChannel (ch), d.numSamples); });
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        route (
            getChannelIndex(), f.size(), [&f] (int dst, int src) { f[dst] = f[src]; }, [&f] (int ch) { f[ch] = 0.0f; });
    }

    /** One voice's index, or every voice's while all voices are addressed. */
    void setChannelIndex (double v)
    {
        const auto index = roundToChannel (v);
        // A missing handler counts as all voices addressed, so a polyphonic selector then writes
        // all its slots.
        const auto voice = polyHandler != nullptr ? polyHandler->getVoiceIndex() : -1;

        if constexpr (NumVoices > 1)
        {
            if (voice < 0)
            {
                for (auto& c : channelIndex)
                    c.store (index, std::memory_order_relaxed);

                return;
            }
        }

        channelIndex[(size_t) voiceSlot (voice)].store (index, std::memory_order_relaxed);
    }

    void createParameters (ParameterSpecList& list)
    {
        // The defaults passed in below repeat the initial values of the atomics; change both
        // together.
        const auto make = [] (int index, const char* id, double min, double max, float defaultValue, bool named) {
            ParameterSpec p (id, ParameterRange (min, max, 1.0));
            p.index = index;
            p.defaultValue = defaultValue;

            if (named)
                p.setValueNames ({ "Disabled", "Enabled" });

            return p;
        };

        auto channelIndexSpec = make (0, "ChannelIndex", 0.0, 16.0, 0.0f, false);
        // The index is per voice, so its setter belongs to selector; the other three settings bind
        // to selector_base and are shared by all voices.
        channelIndexSpec.template setCallback<selector, &selector::setChannelIndex> (*this);
        list.add (channelIndexSpec);

        auto numChannelsSpec = make (1, "NumChannels", 1.0, 16.0, 1.0f, false);
        numChannelsSpec.template setCallback<selector_base, &selector_base::setNumChannels> (*this);
        list.add (numChannelsSpec);

        auto selectOutputSpec = make (2, "SelectOutput", 0.0, 1.0, 0.0f, true);
        selectOutputSpec.template setCallback<selector_base, &selector_base::setSelectOutput> (*this);
        list.add (selectOutputSpec);

        auto clearSpec = make (3, "ClearOtherChannels", 0.0, 1.0, 1.0f, true);
        clearSpec.template setCallback<selector_base, &selector_base::setClearOtherChannels> (*this);
        list.add (clearSpec);
    }

    plexo::Types::PolyHandler* polyHandler = nullptr;
    // Slots start at 0, the index at which nothing is copied.
    std::array<std::atomic<int>, NumVoices> channelIndex {};

private:
    int voiceSlot() const noexcept { return voiceSlot (polyHandler != nullptr ? polyHandler->getVoiceIndex() : -1); }

    static int voiceSlot (int voice) noexcept
    {
        // The clamp turns -1 into slot 0 and 300 into 255, so no voice number can index outside
        // the array.
        if constexpr (NumVoices == 1)
            return 0;
        else
            return juce::jlimit (0, NumVoices - 1, voice);
    }
};
} // namespace patchgraph::routing

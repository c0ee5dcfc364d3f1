/*
 * Turns one signed Position into two delay times per voice, one for each stereo channel, with at
 * most one of them above zero. Parameter changes and prepare both go through setPosition, which
 * writes the delays; block and frame processing then run each channel through its own line in
 * place. The lines hold the sample rate that setPosition multiplies by, so prepare has to set it
 * first.
 */
#pragma once

#include "base/SaturatingCast.h"
#include "engine/dsp/FadingDelayLine.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/core/PerVoiceState.h"

#include <cmath>

namespace patchgraph::fx
{
/** Places a stereo signal left or right by delaying one channel by up to 20 ms. A Position
    change crossfades to the new delay over 10 ms, so a move does not click. Anything but a
    stereo signal passes unchanged. */
template <int NV>
struct haas : public polyphonic_base
{
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr double fadeSeconds = 0.01;

    using Line = norvo::FadingDelayLine<2048>;

    struct VoiceState
    {
        Line left, right;
    };

    static juce::String getDescription() { return "A Haas effect (simulate stereo position using delay)"; }

    haas() : polyphonic_base (FxNodeIds::haas, false) {}

    void prepare (const ProcessSpecs& specs)
    {
        lines.prepare (specs);
        const auto fade = norvo::saturatingCast<int> (std::round (fadeSeconds * specs.sampleRate));

        lines.forEachSelected ([&] (VoiceState& s) {
            for (auto* l : { &s.left, &s.right })
            {
                l->setSampleRate (specs.sampleRate);
                // The fade length stays 0 while setPosition below writes the delay for the new
                // rate, and the 10 ms fade is set only afterwards, so that it applies to later
                // moves.
                l->setFadeLength (0);
            }
        });

        setPosition (position);

        lines.forEachSelected ([fade] (VoiceState& s) {
            s.left.setFadeLength (fade);
            s.right.setFadeLength (fade);
        });
    }

    void reset() noexcept
    {
        lines.forEachSelected ([] (VoiceState& s) {
            s.left.clear();
            s.right.clear();
        });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numChannels != 2)
            return;

        auto& s = lines.getForAudio();
        s.left.processBlock (d.getChannel (0), d.numSamples);
        s.right.processBlock (d.getChannel (1), d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (f.size() != 2)
            return;

        auto& s = lines.getForAudio();
        f[0] = s.left.processSample (f[0]);
        f[1] = s.right.processSample (f[1]);
    }

    void setPosition (double p)
    {
        position = p;

        // NaN has no side to delay, so the lines keep the delays they have.
        if (std::isnan (p))
            return;

        // The sign picks the channel and the size sets the time: at 48000 Hz, 0.5 gives 0.01 s, so
        // left lags by 480 samples and the sound leans right. At 0 both delays are 0.
        const auto seconds = std::abs (p) * 0.02;

        lines.forEachSelected ([p, seconds] (VoiceState& s) {
            s.left.setDelayTimeSamples (p > 0.0 ? norvo::saturatingCast<int> (seconds * s.left.getSampleRate()) : 0);
            s.right.setDelayTimeSamples (p < 0.0 ? norvo::saturatingCast<int> (seconds * s.right.getSampleRate()) : 0);
        });
    }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Position", ParameterRange (-1.0, 1.0, 0.1));
        p.index = 0;
        p.template setCallback<haas, &haas::setPosition> (*this);
        list.add (p);
    }

    // The last value set, shared by all voices, which prepare applies again because a delay in
    // samples depends on the rate.
    double position = 0.0;
    PerVoiceState<VoiceState, NV> lines;
};
} // namespace patchgraph::fx

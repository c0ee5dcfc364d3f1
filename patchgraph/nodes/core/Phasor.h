#pragma once

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"
#include "patchgraph/nodes/core/OscillatorMaths.h"
#include "patchgraph/nodes/core/PitchedVoices.h"

#include <atomic>
#include <cmath>

namespace patchgraph::core
{
/** A naive ramp from 0 towards 1 written into the first channel, one ramp per voice in the
    polyphonic form; with UseFM the first channel, read before it is overwritten, speeds the
    ramp up by (1 + input). Frequency and ratio are one value for the node, which the next
    prepare gives every voice again. Setters may run on any thread (see PitchedVoices). */
template <int NV, bool UseFM>
class phasor_base : public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isProcessingNorvoEvent = true;

    static juce::String getDescription()
    {
        return UseFM ? "A ramp oscillator with FM modulation from the input signal" : "A oscillator that creates a naive ramp from 0...1";
    }

    using Voice = PitchedVoice;

    phasor_base() : polyphonic_base (UseFM ? NodeIds::phasor_fm : NodeIds::phasor, true) {}

    void prepare (const ProcessSpecs& specs)
    {
        voices.prepare (specs);
        voices.setRatio (ratio.load());
    }

    void reset() noexcept { voices.reset(); }

    void handleEvent (norvo::NorvoEvent& e) noexcept { voices.handleEvent (e); }

    // Audio thread: a closed gate leaves the block alone.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();

        if (! v.gate.load() || d.numChannels < 1)
            return;

        auto p = v.takePhase();
        const auto o = v.offset.load(), k = v.increment.load() * v.ratio.load();
        auto* x = d.getChannel (0);

        for (int i = 0; i < d.numSamples; ++i)
            x[i] = step (p, o, k, x[i]);

        v.phase = p;
    }

    // Audio thread: frames run whatever the gate says.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();
        auto p = v.takePhase();
        f[0] = step (p, v.offset.load(), v.increment.load() * v.ratio.load(), f[0]);
        v.phase = p;
    }

    void setGate (double v) { voices.setGate (v > 0.5, Voices::Restart::WhenOpened); }

    void setFrequency (double v) { voices.setFrequency (v); }

    void setRatio (double v)
    {
        ratio.store (limitRatio (v));
        voices.setRatio (ratio.load());
    }

    void setPhase (double v) { voices.setOffset (v); }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&phasor_base::setGate> (list, *this, 0, "Gate", { 0.0, 1.0, 1.0 }, 1.0f);
        addParameter<&phasor_base::setFrequency> (list, *this, 1, "Frequency", nodes::centredRange (20.0, 20000.0, 0.1, 1000.0), 220.0f);
        addParameter<&phasor_base::setRatio> (list, *this, 2, "Freq Ratio", { 1.0, 16.0, 1.0 }, 1.0f);
        addParameter<&phasor_base::setPhase> (list, *this, 3, "Phase", { 0.0, 1.0 }, 0.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    using Voices = PitchedVoices<Voice, NV>;

    static float step (double& p, double o, double k, float in) noexcept
    {
        const auto out = (float) fractionalPart (p + o);
        p = foldPosition (p + (UseFM ? k * (1.0 + (double) in) : k));
        return out;
    }

    /** The position is not wrapped: a ramp run backwards below 0 reads as a negative fraction.
        Far from 0 it moves back by whole periods, keeping its sign and its fraction, so it
        keeps its precision and reads as before; a non-finite one starts again at 0. */
    static double foldPosition (double p) noexcept
    {
        constexpr double limit = 1048576.0;

        if (std::abs (p) < 2.0 * limit)
            return p;

        return std::isfinite (p) ? std::copysign (limit, p) + std::fmod (p, 1.0) : 0.0;
    }

    std::atomic<double> ratio { 1.0 };
    Voices voices { 44100.0, 220.0, 1.0 };
};

template <int NV>
struct phasor : public phasor_base<NV, false>
{
};

template <int NV>
struct phasor_fm : public phasor_base<NV, true>
{
};
} // namespace patchgraph::core

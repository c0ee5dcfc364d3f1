#pragma once

#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/OscillatorMaths.h"
#include "patchgraph/nodes/core/PitchedVoices.h"

#include <atomic>

namespace patchgraph::core
{
/** A table sine that replaces the first channel, whose input, scaled by "Modulator", drives its
    phase. It always keeps 256 voice states. An increment needs a sample rate: before prepare
    the frequency is only kept, and prepare's re-sent parameters turn it into one. Setters may
    run on any thread (see PitchedVoices); closing the gate puts the phase back to 0. */
class fm
{
public:
    static constexpr int numVoices = 256;
    static constexpr bool isPolyphonic = true;
    static constexpr bool isProcessingNorvoEvent = true;

    static juce::String getDescription() { return "A FM oscillator that uses the signal input as FM source"; }

    struct Voice : public PitchedVoice
    {
        std::atomic<double> depth { 0.0 };
    };

    void prepare (const ProcessSpecs& specs) { voices.prepare (specs); }

    void reset() noexcept { voices.reset(); }

    void handleEvent (norvo::NorvoEvent& e) noexcept { voices.handleEvent (e); }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();

        if (! v.gate.load() || d.numChannels < 1)
            return;

        auto p = v.takePhase();
        const auto k = v.increment.load() * v.ratio.load(), depth = v.depth.load();
        auto* x = d.getChannel (0);

        for (int i = 0; i < d.numSamples; ++i)
            x[i] = step (p, k, depth, x[i]);

        v.phase = p;
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();

        if (! v.gate.load())
            return;

        auto p = v.takePhase();
        f[0] = step (p, v.increment.load() * v.ratio.load(), v.depth.load(), f[0]);
        v.phase = p;
    }

    void setFrequency (double v) { voices.setFrequency (v); }

    void setModulator (double v)
    {
        const auto depth = v * (double) SineTable::size * 0.05;
        voices.forEachSelected ([depth] (Voice& s) { s.depth.store (depth); });
    }

    void setMultiplier (double v) { voices.setRatio (limitRatio (v)); }

    void setGate (double v) { voices.setGate (v > 0.5, Voices::Restart::WhenClosed); }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&fm::setFrequency> (list, *this, 0, "Frequency", nodes::centredRange (20.0, 20000.0, 0.1, 1000.0), 20.0f);
        addParameter<&fm::setModulator> (list, *this, 1, "Modulator", { 0.0, 1.0 }, 0.0f);
        addParameter<&fm::setMultiplier> (list, *this, 2, "FreqMultiplier", { 1.0, 12.0, 1.0 }, 1.0f);
        addParameter<&fm::setGate> (list, *this, 3, "Gate", { 0.0, 1.0, 1.0 }, 1.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    using Voices = PitchedVoices<Voice, numVoices>;

    static float step (double& p, double k, double depth, float in) noexcept
    {
        const auto out = SineTable::read (p);
        p = wrapPhase (p + k + (double) in * depth, (double) SineTable::size);
        return out;
    }

    Voices voices { 0.0, 20.0, (double) SineTable::size };
};
} // namespace patchgraph::core

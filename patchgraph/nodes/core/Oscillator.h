#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"
#include "patchgraph/nodes/core/OscillatorMaths.h"
#include "patchgraph/nodes/core/PitchedVoices.h"

#include <atomic>

namespace patchgraph::core
{
/** The display side of the tone generator: the settings it last received, from which the
    property object of its display buffer (class 9000) draws one cycle of the waveform on the
    message thread. The node's audio never writes the buffer. Any thread sets the copy. */
class OscillatorDisplayProvider : public data::display_buffer_base<true>
{
public:
    static constexpr int displayClass = 9000;
    static constexpr int displayLength = 256;

    static juce::StringArray getModeNames() { return { "Sine", "Saw", "Triangle", "Square", "Noise" }; }

    // The waveform display inside the node; the editor layer defines it.
    class osc_display;

    /** Lets display buffers build the oscillator's property object; call once at start-up. */
    static void registerDisplayObject();

    OscillatorDisplayProvider() : display_buffer_base<true> (displayClass) {}
    ~OscillatorDisplayProvider() override;

    void initialiseRingBuffer (norvo::SimpleRingBuffer* b) override;

    // Audio thread: binding happens before the node's first block.
    void setExternalData (const plexo::ExternalData& d, int index);

    /** Message thread: one cycle of the current waveform, eight table entries per point at the
        ratio and phase offset last set; the gain is left out. */
    void fillDisplay (float* out, int numSamples);

protected:
    // Tells the display that the waveform changed; nothing without a buffer.
    void refreshDisplay() noexcept;

    std::atomic<int> mode { 0 };
    std::atomic<double> displayRatio { 1.0 }, displayOffset { 0.0 };

private:
    juce::Random displayNoise;
};

/** The tone generator: a sine from the shared table, band-limited saw, square (polyBLEP) and
    triangle (polyBLAMP), or noise, added to the first channel (or both of a stereo block). One
    state per voice in the polyphonic form; pitch from note-ons or "Frequency", a gate that
    stops it and restarts its phase when it opens. Setters may run on any thread (see
    PitchedVoices); each node draws its noise from its own generator. */
template <int NV>
class oscillator : public OscillatorDisplayProvider,
                   public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isProcessingNorvoEvent = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "A tone generator with multiple waveforms"; }

    struct Voice : public PitchedVoice
    {
        std::atomic<float> gain { 1.0f };
    };

    oscillator() : polyphonic_base (NodeIds::oscillator, true) {}

    // Leaves the display buffer's size alone: its property object keeps it at one cycle.
    void prepare (ProcessSpecs specs) override
    {
        voices.prepare (specs);
        setRatio (displayRatio.load());
    }

    void reset() noexcept { voices.reset(); }

    void handleEvent (norvo::NorvoEvent& e) noexcept { voices.handleEvent (e); }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();

        if (! v.gate.load() || d.numChannels < 1)
            return;

        const auto m = mode.load();
        const auto inc = v.increment.load(), step = inc * v.ratio.load(), offset = v.offset.load();
        const auto amplitude = v.gain.load() * (step > 1024.0 ? 0.0f : 1.0f);
        auto phase = v.takePhase();
        auto* first = d.getChannel (0);
        auto* second = d.numChannels == 2 ? d.getChannel (1) : nullptr;

        for (int i = 0; i < d.numSamples; ++i)
        {
            const auto value = amplitude * waveformValue (m, phase + offset, inc, noise);
            phase += step;
            first[i] += value;

            if (second != nullptr)
                second[i] += value;
        }

        v.phase = wrapPhase (phase, (double) SineTable::size);
    }

    // Audio thread: a mono frame or both samples of a stereo one.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();

        if (! v.gate.load() || f.size() > 2)
            return;

        const auto m = mode.load();
        const auto inc = v.increment.load(), step = inc * v.ratio.load();
        v.phase = v.takePhase();
        const auto value = v.gain.load() * (step > 1024.0 ? 0.0f : 1.0f) * waveformValue (m, v.phase + v.offset.load(), inc, noise);

        v.phase = wrapPhase (v.phase + step, (double) SineTable::size);

        for (auto& s : f)
            s += value;
    }

    void setMode (double v)
    {
        mode.store ((int) juce::jlimit (-1.0, 5.0, v));
        refreshDisplay();
    }

    void setFrequency (double v) { voices.setFrequency (v); }

    void setRatio (double v)
    {
        const auto r = limitRatio (v);
        voices.setRatio (r);
        displayRatio.store (r);
        refreshDisplay();
    }

    void setGate (double v) { voices.setGate (v > 0.5, Voices::Restart::WhenOpened); }

    void setPhase (double v)
    {
        const auto o = wrapPhase (v * (double) SineTable::size, (double) SineTable::size);
        voices.setOffset (o);
        displayOffset.store (o);
        refreshDisplay();
    }

    void setGain (double v)
    {
        // Far beyond the range, but a float still after a sum of voices.
        const auto gain = (float) juce::jlimit (-maxGain, maxGain, v);
        voices.forEachSelected ([gain] (Voice& s) { s.gain.store (gain); });
        refreshDisplay();
    }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&oscillator::setMode> (list, *this, 0, "Mode", { 0.0, 4.0, 1.0 }, 0.0f);
        list.getReference (0).setValueNames (getModeNames());
        addParameter<&oscillator::setFrequency> (list, *this, 1, "Frequency", nodes::centredRange (20.0, 20000.0, 0.1, 1000.0), 220.0f);
        addParameter<&oscillator::setRatio> (list, *this, 2, "Freq Ratio", { 1.0, 16.0, 1.0 }, 1.0f);
        addParameter<&oscillator::setGate> (list, *this, 3, "Gate", { 0.0, 1.0, 1.0 }, 1.0f);
        addParameter<&oscillator::setPhase> (list, *this, 4, "Phase", { 0.0, 1.0 }, 0.0f);
        addParameter<&oscillator::setGain> (list, *this, 5, "Gain", { 0.0, 1.0 }, 1.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    using Voices = PitchedVoices<Voice, NV>;
    static constexpr double maxGain = 100.0;

    Voices voices { 44100.0, 220.0, (double) SineTable::size };
    juce::Random noise;
};
} // namespace patchgraph::core

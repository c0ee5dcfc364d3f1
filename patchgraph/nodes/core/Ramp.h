/*
 * Adds a looping ramp to the audio and offers its latest value once as modulation. The setters
 * store their input in the atomics of the addressed voices; process or processFrame picks it up,
 * moves the position on and leaves modValue with the changed flag, which handleModulation clears.
 * The increment depends on both sample rate and period, so prepare and setPeriodTime each end in
 * updateIncrement.
 */
#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

#include <atomic>

namespace patchgraph::core
{
/** A ramp that rises from its loop start to 1 in a period of milliseconds and jumps back,
    added to every channel, sent as a normalised modulation value and drawn into the display
    buffer. "Gate" starts and stops it; each change of the gate restarts it from 0. One ramp per
    voice in the polyphonic form. Setters may run on any thread: the voice fields are atomics
    and a gate change leaves a restart for the audio thread. */
template <int NV>
class ramp : public data::display_buffer_base<true>,
             public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr bool isNormalisedModulation = true;
    static constexpr int numDisplayBuffers = 1;

    static juce::String getDescription() { return "Creates a ramp signal that can be used as modulation source"; }

    // Position, changed and modValue are plain fields because no setter touches them; a setter
    // that has to move the ramp goes through restart.
    struct Voice
    {
        double position = 0.0;
        std::atomic<bool> restart { false };
        std::atomic<double> increment { 10.0 / 44100.0 }, loopStart { 0.0 };
        std::atomic<bool> gate { false };
        bool changed = false;
        float modValue = 0.0f;
    };

    ramp() : polyphonic_base (NodeIds::ramp, false) { NodeTraitRegistry::addNodeIdToTrait (NodeIds::ramp.toString(), NetworkKeys::UseRingBuffer); }

    void prepare (ProcessSpecs specs) override
    {
        voices.prepare (specs);
        sampleRate.store (specs.sampleRate);
        updateIncrement();
    }

    void reset() noexcept
    {
        voices.forEachSelected ([] (Voice& v) {
            v.position = 0.0;
            // The position is already 0, so a restart still waiting is dropped; gate, increment
            // and loop start stay as set.
            v.restart.store (false);
        });
    }

    void setExternalData (const plexo::ExternalData& d, int index)
    {
        bindExternalData (d, index);

        if (rb != nullptr)
            rb->refreshPropertyObject();
    }

    // Audio thread: every channel gets the same stretch of the ramp.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();
        // Taken before the gate test, so a gate that has just closed puts the position back to 0
        // and the display draws 0 while the audio passes unchanged.
        auto x = take (v);

        if (! v.gate.load())
        {
            updateBuffer (x, d.numSamples);
            return;
        }

        const auto start = x, inc = v.increment.load(), loop = v.loopStart.load();

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* s = d.getChannel (c);
            // Without this the second channel would go on where the first one ended.
            x = start;

            for (int i = 0; i < d.numSamples; ++i)
            {
                // Tested before the sample is written, so a position that the last block left
                // above 1 folds here. From 0 with an increment of 0.4 and a loop start of 0, the
                // samples run 0, 0.4, 0.8, 0.
                if (x > 1.0)
                    x = loop;

                s[i] += (float) x;
                x += inc;
            }
        }

        v.position = x;
        v.modValue = (float) x;
        v.changed = true;
        updateBuffer (x, d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();
        auto x = take (v);

        if (! v.gate.load())
            return;

        v.position = x + v.increment.load();

        if (x > 1.0)
            v.position = x = v.loopStart.load();

        for (auto& s : f)
            s += (float) x;

        v.modValue = (float) x;
        v.changed = true;
        updateBuffer (x, 1);
    }

    // Audio thread.
    bool handleModulation (double& value) noexcept
    {
        auto& v = voices.getForAudio();

        // A closed gate sets no flag, so value then stays untouched.
        if (! v.changed)
            return false;

        v.changed = false;
        value = (double) v.modValue;
        return true;
    }

    void setPeriodTime (double ms)
    {
        // Written negated so that NaN is refused along with 0 and negative periods.
        if (! (ms > 0.0))
            return;

        periodTime.store (ms);
        updateIncrement();
    }

    void setLoopStart (double v)
    {
        const auto l = juce::jlimit (0.0, 1.0, v);
        voices.forEachSelected ([l] (Voice& s) { s.loopStart.store (l); });
    }

    void setGate (double v)
    {
        const bool on = v > 0.5;

        voices.forEachSelected ([on] (Voice& s) {
            // The exchange gives back the old state, so sending the same gate value again doesn't
            // restart the ramp.
            if (s.gate.exchange (on) != on)
                s.restart.store (true);
        });
    }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&ramp::setPeriodTime> (list, *this, 0, "PeriodTime", { 0.1, 1000.0, 0.1 }, 100.0f);
        addParameter<&ramp::setLoopStart> (list, *this, 1, "LoopStart", { 0.0, 1.0 }, 0.0f);
        addParameter<&ramp::setGate> (list, *this, 2, "Gate", { 0.0, 1.0 }, 1.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    static double take (Voice& v) noexcept
    {
        if (v.restart.exchange (false))
            v.position = 0.0;

        return v.position;
    }

    void updateIncrement() noexcept
    {
        const auto rate = sampleRate.load(), t = periodTime.load() * 0.001;

        if (! (rate > 0.0))
            return;

        // A period of 100 ms at 44100 Hz gives 10 / 44100, about 0.000227 a sample. The cap here
        // catches periods around 0.01 ms and below; the floor in the next line keeps a very long
        // period from stopping the ramp.
        const auto frequency = t > 0.00001 ? 1.0 / t : 99999.99999999999;
        const auto inc = juce::jmax (frequency / rate, 0.0000001);
        voices.forEachSelected ([inc] (Voice& s) { s.increment.store (inc); });
    }

    std::atomic<double> sampleRate { 44100.0 }, periodTime { 100.0 };
    PerVoiceState<Voice, NV> voices;
};
} // namespace patchgraph::core

#pragma once

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

#include <atomic>
#include <cmath>

namespace patchgraph::core
{
/** Multiplies every channel by a gain in dB that it reaches along a linear ramp of the
    smoothing time; a reset starts the ramp from the reset level. One ramp per voice in the
    polyphonic form. Setters may run on any thread: they leave the new target (or a restart
    from the reset level) with the voice, and the audio thread starts the ramp. */
template <int NV>
class gain : public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr int maxChannels = 8;

    static juce::String getDescription() { return "A gain module with decibel range and parameter smoothing"; }

    /** -100 dB and below are silence; nothing goes above the range's 0 dB. */
    static double decibelsToFactor (double db) noexcept { return db > -100.0 ? std::pow (10.0, juce::jmin (db, 0.0) * 0.05) : 0.0; }

    struct Voice
    {
        enum Pending
        {
            None = 0,
            NewTarget,
            Restart
        };

        // The thread that runs the voice.
        void apply (float resetValue) noexcept
        {
            const auto p = pending.exchange (None);

            if (p == None)
                return;

            if (p == Restart)
                current = resetValue;

            const auto t = target.load();
            const auto n = numSteps.load();

            if (n > 0)
            {
                delta = (t - current) / (float) n;
                stepsToDo = n;
            }
            else
            {
                current = t;
                delta = 0.0f;
                stepsToDo = 0;
            }
        }

        float current = 0.0f, delta = 0.0f;
        int stepsToDo = 0;
        std::atomic<float> target { 0.0f };
        std::atomic<int> numSteps { 0 };
        std::atomic<int> pending { None };
    };

    gain() : polyphonic_base (NodeIds::gain, false) {}

    void prepare (const ProcessSpecs& specs)
    {
        voices.prepare (specs);
        sampleRate.store (specs.sampleRate);
        updateSteps();
    }

    void reset() noexcept
    {
        if (! (sampleRate.load() > 0.0))
            return;

        const auto t = (float) gainFactor.load();
        voices.forEachSelected ([t] (Voice& v) {
            v.target.store (t);
            v.pending.store (Voice::Restart);
        });
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();
        v.apply ((float) resetFactor.load());

        if (v.stepsToDo < 1)
        {
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::multiply (d.getChannel (c), v.current, d.numSamples);

            return;
        }

        if (d.numChannels < 1 || d.numChannels > maxChannels)
            return;

        for (int i = 0; i < d.numSamples; ++i)
        {
            const auto g = next (v);

            for (int c = 0; c < d.numChannels; ++c)
                d.getChannel (c)[i] *= g;
        }
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();
        v.apply ((float) resetFactor.load());
        const auto g = next (v);

        for (auto& s : f)
            s *= g;
    }

    void setGain (double db)
    {
        gainFactor.store (decibelsToFactor (db));
        const auto t = (float) gainFactor.load();

        voices.forEachSelected ([t] (Voice& v) {
            v.target.store (t);
            int expected = Voice::None;
            v.pending.compare_exchange_strong (expected, Voice::NewTarget);
        });
    }

    // A running ramp keeps its speed; the next target or reset uses the new length.
    void setSmoothing (double ms)
    {
        smoothingTime.store (ms);
        updateSteps();
    }

    void setResetValue (double db) { resetFactor.store (decibelsToFactor (db)); }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        const auto decibels = nodes::centredRange (-100.0, 0.0, 0.1, -12.0);
        addParameter<&gain::setGain> (list, *this, 0, "Gain", decibels, 0.0f);
        addParameter<&gain::setSmoothing> (list, *this, 1, "Smoothing", nodes::centredRange (0.0, 1000.0, 0.1, 100.0), 20.0f);
        addParameter<&gain::setResetValue> (list, *this, 2, "ResetValue", decibels, 0.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    static float next (Voice& v) noexcept
    {
        const auto g = v.current;

        if (v.stepsToDo > 0)
        {
            v.current += v.delta;

            if (--v.stepsToDo == 0)
                v.current = v.target.load();
        }

        return g;
    }

    void updateSteps() noexcept
    {
        const auto rate = sampleRate.load();

        if (! (rate > 0.0))
            return;

        const auto steps = (int) juce::jlimit (0.0, 1.0e9, std::nearbyint (smoothingTime.load() / (1000.0 / rate)));
        voices.forEachSelected ([steps] (Voice& v) { v.numSteps.store (steps); });
    }

    std::atomic<double> gainFactor { 1.0 }, resetFactor { 0.0 }, sampleRate { 0.0 }, smoothingTime { 0.02 };
    PerVoiceState<Voice, NV> voices;
};
} // namespace patchgraph::core

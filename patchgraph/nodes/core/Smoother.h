#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

#include <atomic>
#include <cmath>

namespace patchgraph::core
{
/** A one-pole low-pass (cut-off 1000 / time Hz) over the first channel; a time of 0 passes the
    signal. Reset and note-ons set the filter's memory to the default value. One filter per
    voice in the polyphonic form. Setters may run on any thread: the coefficient is an atomic,
    and a new default value or a reset is left for the audio thread to apply to the memory. */
template <int NV>
class smoother : public mothernode,
                 public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;

    static juce::String getDescription() { return "Smoothes the input signal using a low pass filter"; }

    struct Voice
    {
        // The feedback b of y = (1 - b) x + b y', or -1 while the filter is off.
        std::atomic<float> feedback { -1.0f };
        std::atomic<float> sampleRate { -1.0f };
        std::atomic<bool> resetPending { false };
        float memory = 0.0f;
    };

    smoother() : polyphonic_base (NodeIds::smoother, false) {}

    void prepare (const ProcessSpecs& specs)
    {
        voices.prepare (specs);
        const auto rate = (float) specs.sampleRate;
        voices.forEachSelected ([rate] (Voice& v) { v.sampleRate.store (rate); });
        updateCoefficients();
    }

    void reset() noexcept
    {
        voices.forEachSelected ([] (Voice& v) { v.resetPending.store (true); });
    }

    void handleEvent (norvo::NorvoEvent& e) noexcept
    {
        if (e.isNoteOn())
            reset();
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        auto& v = voices.getForAudio();
        const auto b = take (v);

        if (b < 0.0f || d.numChannels < 1)
            return;

        auto* x = d.getChannel (0);

        for (int i = 0; i < d.numSamples; ++i)
            x[i] = v.memory = (1.0f - b) * x[i] + b * v.memory;
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        auto& v = voices.getForAudio();

        if (const auto b = take (v); b >= 0.0f)
            f[0] = v.memory = (1.0f - b) * f[0] + b * v.memory;
    }

    void setSmoothingTime (double ms)
    {
        smoothingTime.store (ms);
        updateCoefficients();
    }

    // Only an unfiltered node takes the value at once; a filter waits for its next reset.
    void setDefaultValue (double v)
    {
        defaultValue.store ((float) juce::jlimit (-maxDefaultValue, maxDefaultValue, v));

        if (smoothingTime.load() <= 0.0)
            reset();
    }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&smoother::setSmoothingTime> (list, *this, 0, "SmoothingTime", nodes::centredRange (0.0, 2000.0, 0.1, 100.0), 100.0f);
        addParameter<&smoother::setDefaultValue> (list, *this, 1, "DefaultValue", { 0.0, 1.0 }, 0.0f);
    }

    const Voice& getVoice (int index) const noexcept { return voices[index]; }

private:
    float take (Voice& v) noexcept
    {
        // A memory that went non-finite would hold every later sample.
        if (v.resetPending.exchange (false) || ! std::isfinite (v.memory))
            v.memory = defaultValue.load();

        return v.feedback.load();
    }

    void updateCoefficients() noexcept
    {
        const auto t = (float) smoothingTime.load();

        voices.forEachSelected ([t] (Voice& v) {
            const auto rate = v.sampleRate.load();

            if (! (t > 0.0f))
                v.feedback.store (-1.0f);
            else if (rate > 0.0f)
                v.feedback.store (std::exp ((1000.0f / t) * -6.2831855f / rate));
        });
    }

    // Far beyond the range, yet a float after any filter step.
    static constexpr double maxDefaultValue = 1.0e6;

    std::atomic<double> smoothingTime { 100.0 };
    std::atomic<float> defaultValue { 0.0f };
    PerVoiceState<Voice, NV> voices;
};
} // namespace patchgraph::core

#pragma once

#include "engine/dsp/FadingDelayLine.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <atomic>
#include <memory>
#include <vector>

namespace patchgraph::core
{
/** Copies the first channel into the second; other channels stay as they are. */
struct mono2stereo
{
    static juce::String getDescription() { return "converts a mono signal to a stereo signal (`L->L+R`)"; }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numChannels > 1)
            juce::FloatVectorOperations::copy (d.getChannel (1), d.getChannel (0), d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (f.size() == 2)
            f[1] = f[0];
    }
};

/** Delays every channel by a time in milliseconds without interpolation, crossfading between
    the old and the new position when the time changes (a change during a fade waits for its
    end; of several, the last counts). One line of 65536 samples per channel it was prepared
    for; channels beyond those pass unchanged. Setters may run on any thread: each line takes
    its own spin lock. */
class fix_delay
{
public:
    using Line = norvo::FadingDelayLine<65536>;

    static juce::String getDescription() { return "a non-interpolating delay line"; }

    // Builds lines only when the channel count changes.
    void prepare (const ProcessSpecs& specs)
    {
        if ((int) lines.size() != specs.numChannels)
        {
            lines.clear();

            for (int c = 0; c < specs.numChannels; ++c)
                lines.push_back (std::make_unique<Line>());
        }

        for (auto& l : lines)
        {
            l->clear();
            l->setSampleRate (specs.sampleRate);
            l->setDelayTimeSeconds (delaySeconds.load());
        }
    }

    void reset() noexcept
    {
        for (auto& l : lines)
            l->clear();
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        for (int c = 0; c < juce::jmin (d.numChannels, (int) lines.size()); ++c)
            lines[(size_t) c]->processBlock (d.getChannel (c), d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        for (int c = 0; c < juce::jmin (f.size(), (int) lines.size()); ++c)
            f[c] = lines[(size_t) c]->processSample (f[c]);
    }

    // Anything past the line's length is cut to it; the limit only keeps the sample count an int.
    void setDelayTime (double ms)
    {
        delaySeconds.store (juce::jlimit (0.0, 1.0e6, ms) * 0.001);

        for (auto& l : lines)
            l->setDelayTimeSeconds (delaySeconds.load());
    }

    void setFadeTime (double samples)
    {
        for (auto& l : lines)
            l->setFadeLength ((int) juce::jlimit (0.0, 1024.0, samples));
    }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&fix_delay::setDelayTime> (list, *this, 0, "DelayTime", nodes::centredRange (0.0, 1000.0, 0.1, 100.0), 100.0f);
        addParameter<&fix_delay::setFadeTime> (list, *this, 1, "FadeTime", { 0.0, 1024.0, 1.0 }, 512.0f);
    }

    int getNumLines() const noexcept { return (int) lines.size(); }
    const Line& getLine (int index) const noexcept { return *lines[(size_t) index]; }

private:
    std::vector<std::unique_ptr<Line>> lines;
    std::atomic<double> delaySeconds { 0.1 };
};

/** Stands where a network names a node of a compiler this build does not have: the signal
    passes unchanged and every prepare records that the compiler is switched off. */
struct faust : public mothernode
{
    void prepare (const ProcessSpecs&) { Error::raise (Error::FaustDisabled); }
};
} // namespace patchgraph::core

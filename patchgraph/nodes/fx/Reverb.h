#pragma once

#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace patchgraph::fx
{
/** The library's reverb, wet signal only. Setters may run on any thread: they store the new
    setting and flag it, and the processing hands the whole set to the reverb before its next
    block, so the reverb itself is only touched by the thread that runs it. */
struct reverb
{
    static juce::String getDescription() { return "The default JUCE reverb implementation"; }

    reverb()
    {
        r.setParameters (makeParameters());
        r.setSampleRate (44100.0);
    }

    void prepare (const ProcessSpecs& specs)
    {
        applyPendingParameters();

        // The library sizes its lines as the integer rate times the longest tuning (1640
        // samples); a rate past what that product holds, or no number at all, keeps the lines.
        if (specs.sampleRate > 0.0 && specs.sampleRate <= maxSampleRate)
            r.setSampleRate (specs.sampleRate);
    }

    static constexpr double maxSampleRate = (double) (std::numeric_limits<int>::max() / 1640);

    void reset() noexcept
    {
        applyPendingParameters();
        r.reset();
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        applyPendingParameters();

        for (int c = 0; c < juce::jmin (d.numChannels, 2); ++c)
            silenceNonFinite (d.getChannel (c), d.numSamples);

        if (d.numChannels == 1)
            r.processMono (d.getChannel (0), d.numSamples);
        else if (d.numChannels >= 2)
            r.processStereo (d.getChannel (0), d.getChannel (1), d.numSamples);

        if (d.numSamples > 0 && d.numChannels > 0)
            forgetNonFiniteState (d.getChannel (0)[d.numSamples - 1]);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        applyPendingParameters();
        silenceNonFinite (f.begin(), juce::jmin (f.size(), 2));

        if (f.size() == 1)
            r.processMono (&f[0], 1);
        else if (f.size() >= 2)
            r.processStereo (&f[0], &f[1], 1);

        if (f.size() > 0)
            forgetNonFiniteState (f[0]);
    }

    /** A setting as the reverb takes it, 0 to 1; limited before it narrows. The editor's
        preview shows the same. */
    static float settingFor (double v) noexcept { return (float) juce::jlimit (0.0, 1.0, v); }

    void setDamping (double v) { change (damping, v); }
    void setWidth (double v) { change (width, v); }
    void setSize (double v) { change (roomSize, v); }

    void createParameters (ParameterSpecList& list)
    {
        const auto add = [&list] (int index, const char* id, ParameterSpec::Callback cb, reverb& self) {
            ParameterSpec p (id, ParameterRange (0.0, 1.0));
            p.index = index;
            p.defaultValue = 0.5f;
            p.callbackObject = &self;
            p.callbackFunction = cb;
            list.add (p);
        };

        add (
            0, "Damping", [] (void* o, double v) { static_cast<reverb*> (o)->setDamping (v); }, *this);
        add (
            1, "Width", [] (void* o, double v) { static_cast<reverb*> (o)->setWidth (v); }, *this);
        add (
            2, "Size", [] (void* o, double v) { static_cast<reverb*> (o)->setSize (v); }, *this);
    }

    juce::Reverb r;

private:
    juce::Reverb::Parameters makeParameters() const noexcept
    {
        juce::Reverb::Parameters p;
        p.roomSize = roomSize.load (std::memory_order_relaxed);
        p.damping = damping.load (std::memory_order_relaxed);
        p.wetLevel = 0.33f;
        p.dryLevel = 0.0f;
        p.width = width.load (std::memory_order_relaxed);
        p.freezeMode = 0.0f;
        return p;
    }

    void change (std::atomic<float>& setting, double v) noexcept
    {
        setting.store (settingFor (v), std::memory_order_relaxed);
        changed.store (true, std::memory_order_release);
    }

    // A non-finite input would sit in the comb lines and reach the output blocks later, after
    // sound input again: the reverb hears silence in its place.
    static void silenceNonFinite (float* x, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }

    // Huge finite input can still overflow the feedback, and once it is there every
    // output sample, both channels mixed, is non-finite: the next block starts from silence.
    void forgetNonFiniteState (float lastOutput) noexcept
    {
        if (! std::isfinite (lastOutput))
            r.reset();
    }

    // Runs where the reverb runs; allocation-free.
    void applyPendingParameters() noexcept
    {
        if (changed.load (std::memory_order_relaxed) && changed.exchange (false, std::memory_order_acquire))
            r.setParameters (makeParameters());
    }

    std::atomic<float> roomSize { 0.5f };
    std::atomic<float> damping { 0.5f };
    std::atomic<float> width { 1.0f };
    std::atomic<bool> changed { false };
};
} // namespace patchgraph::fx

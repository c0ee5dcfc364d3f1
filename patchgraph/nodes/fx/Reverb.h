#pragma once

#include "patchgraph/core/ProcessData.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace patchgraph::fx
{
/** The library's reverb, wet signal only. */
struct reverb
{
    static juce::String getDescription() { return "The default JUCE reverb implementation"; }

    reverb()
    {
        juce::Reverb::Parameters p;
        p.roomSize = 0.5f;
        p.damping = 0.5f;
        p.wetLevel = 0.33f;
        p.dryLevel = 0.0f;
        p.width = 1.0f;
        p.freezeMode = 0.0f;
        r.setParameters (p);
        r.setSampleRate (44100.0);
    }

    void prepare (const ProcessSpecs& specs) { r.setSampleRate (specs.sampleRate); }
    void reset() noexcept { r.reset(); }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (d.numChannels == 1)
            r.processMono (d.getChannel (0), d.numSamples);
        else if (d.numChannels >= 2)
            r.processStereo (d.getChannel (0), d.getChannel (1), d.numSamples);
    }

    // Audio thread.
    void processFrame (FrameData& f) noexcept
    {
        if (f.size() == 1)
            r.processMono (&f[0], 1);
        else if (f.size() >= 2)
            r.processStereo (&f[0], &f[1], 1);
    }

    void setDamping (double v) { change ([v] (auto& p) { p.damping = limit (v); }); }
    void setWidth (double v) { change ([v] (auto& p) { p.width = limit (v); }); }
    void setSize (double v) { change ([v] (auto& p) { p.roomSize = limit (v); }); }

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

        add (0, "Damping", [] (void* o, double v) { static_cast<reverb*> (o)->setDamping (v); }, *this);
        add (1, "Width", [] (void* o, double v) { static_cast<reverb*> (o)->setWidth (v); }, *this);
        add (2, "Size", [] (void* o, double v) { static_cast<reverb*> (o)->setSize (v); }, *this);
    }

    juce::Reverb r;

private:
    static float limit (double v) noexcept { return juce::jlimit (0.0f, 1.0f, (float) v); }

    template <typename F>
    void change (F&& f)
    {
        auto p = r.getParameters();
        f (p);
        r.setParameters (p);
    }
};
} // namespace patchgraph::fx

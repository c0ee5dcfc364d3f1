#pragma once

#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PerVoiceState.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/envelope/EnvelopeNodeIds.h"

#include <atomic>

namespace patchgraph::envelope
{
/** The part of the voice-ending nodes that asks the hosting module, through the resetter it
    registered with the network's voice handler, to free the voice being rendered. Nothing is
    sent without a handler or a live resetter, nor for the resetter's reserved index (-1, all
    voices). Runs on the calling thread; the resetter guards itself. */
class voice_manager_base : public mothernode
{
public:
    void prepare (ProcessSpecs specs) noexcept { handler.store (specs.voiceIndex); }

    plexo::Types::PolyHandler* getHandler() const noexcept { return handler.load(); }

protected:
    void resetCurrentVoice() const
    {
        auto* h = handler.load();

        if (h == nullptr)
            return;

        if (auto* r = h->getVoiceResetter())
        {
            const auto index = h->getVoiceIndex();

            if (index != r->voiceStarting)
                r->onVoiceReset (false, index);
        }
    }

    std::atomic<plexo::Types::PolyHandler*> handler { nullptr };
};

/** Ends the rendered voice when "Kill Voice" falls below 0.5, typically from an envelope's gate
    output. A value set outside voice rendering (index -1) ends nothing. Any thread. */
class voice_manager : public voice_manager_base
{
public:
    static juce::String getDescription() { return "Sends a voice reset message when `Value < 0.5`"; }

    void setKillVoice (double v)
    {
        auto* h = handler.load();

        if (h == nullptr || ! (v < 0.5) || h->getVoiceIndex() == -1)
            return;

        resetCurrentVoice();
    }

    void createParameters (ParameterSpecList& list) { nodes::addParameter<&voice_manager::setKillVoice> (list, *this, 0, "Kill Voice", { 0.0, 1.0, 1.0 }, 1.0f); }
};

/** Ends a voice whose note has been released as soon as one of its blocks is quiet: every sample
    at or below "Threshold" (dB, -120 to -60) in magnitude. One note flag per voice in the
    polyphonic form, set by note-on and cleared by note-off; a voice that never had a note counts
    as released. Frames end nothing. Setters may run on any thread (atomics); processing and
    events run on the audio thread and allocate nothing. */
template <int NV>
class silent_killer : public voice_manager_base,
                      public polyphonic_base
{
public:
    static constexpr bool isPolyphonic = NV > 1;
    static constexpr double defaultThreshold = -100.0;

    static juce::String getDescription() { return "Send a voice reset message as soon when silence is detected"; }

    silent_killer() : polyphonic_base (NodeIds::silent_killer, false) {}

    void prepare (ProcessSpecs specs) noexcept
    {
        voice_manager_base::prepare (specs);
        notes.prepare (specs);
    }

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e) noexcept
    {
        if (e.isNoteOn() || e.isNoteOff())
            notes.getForAudio() = e.isNoteOn();
    }

    // Audio thread.
    void process (BlockData& d) noexcept
    {
        if (! active.load() || notes.getForAudio())
            return;

        const auto limit = threshold.load();

        for (int c = 0; c < d.numChannels; ++c)
        {
            const auto r = juce::FloatVectorOperations::findMinAndMax (d.getChannel (c), d.numSamples);

            if (! (juce::jmax (r.getEnd(), -r.getStart()) <= limit))
                return;
        }

        resetCurrentVoice();
    }

    /** The level below which a block counts as quiet, as a gain. */
    float getThresholdGain() const noexcept { return threshold.load(); }

    void setThreshold (double dB)
    {
        const auto limited = std::isnan (dB) ? defaultThreshold : juce::jlimit (-120.0, -60.0, dB);
        threshold.store ((float) std::pow (10.0, limited / 20.0));
    }

    void setActive (double v) { active.store (v > 0.5); }

    void createParameters (ParameterSpecList& list)
    {
        using nodes::addParameter;
        addParameter<&silent_killer::setThreshold> (list, *this, 0, "Threshold", { -120.0, -60.0, 1.0 }, (float) defaultThreshold);
        addParameter<&silent_killer::setActive> (list, *this, 1, "Active", { 0.0, 1.0, 1.0 }, 1.0f);
    }

private:
    PerVoiceState<bool, NV> notes;
    std::atomic<bool> active { false };
    std::atomic<float> threshold { 1.0e-5f };
};
} // namespace patchgraph::envelope

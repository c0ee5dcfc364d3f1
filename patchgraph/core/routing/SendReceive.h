#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/routing/DynamicCable.h"

#include <atomic>

namespace patchgraph::routing
{
/** What the editors of send and receive nodes observe. */
struct base
{
    explicit base (const juce::Identifier& nodeId);
    virtual ~base();

    /** ARGB of the connection: a send's cable, the cable a receive reads, 0 when unconnected. */
    virtual juce::uint32 getConnectionColour() const = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (base)
};

/** Writes every block into its cable. Audio thread: copies only. */
template <typename CableType>
struct send : public base
{
    send() : base (RoutingNodeIds::send) {}

    juce::uint32 getConnectionColour() const override { return cable.getColour(); }

    void prepare (const ProcessSpecs& specs) { cable.prepare (specs); }
    void reset() { cable.clear(); }
    void process (BlockData& d) noexcept { cable.write (d); }
    void processFrame (FrameData& f) noexcept { cable.writeFrame (f); }
    void initialise (NodeBase* node) { cable.initialise (node); }

    CableType cable;
};

/** Adds what the cable it reads holds, times "Feedback", to its signal; unconnected it reads
    its own cable, which holds silence. */
template <typename CableType>
struct receive : public base
{
    receive() : base (RoutingNodeIds::receive) {}

    ~receive() override
    {
        if (isConnected())
            getCable().forget (*this);
    }

    static juce::String getDescription() { return "A signal target for a send node with adjustable feedback"; }

    juce::uint32 getConnectionColour() const override { return isConnected() ? getCable().getColour() : 0x00000000; }

    bool isConnected() const noexcept { return current.load() != &ownCable; }
    CableType& getCable() const noexcept { return *current.load(); }

    void prepare (const ProcessSpecs& specs)
    {
        lastSpecs = specs;
        ownCable.prepare (specs);

        if (isConnected())
        {
            getCable().setTargetSpecs (specs);
            getCable().checkSourceAndTargetProcessSpecs();
        }
    }

    // Audio thread: the cable pointer is read once per call.
    void process (BlockData& d) noexcept
    {
        auto* c = current.load (std::memory_order_acquire);

        if (c != &ownCable)
            c->read (d, feedback.load (std::memory_order_relaxed));
    }

    void processFrame (FrameData& f) noexcept
    {
        auto* c = current.load (std::memory_order_acquire);
        const auto gain = feedback.load (std::memory_order_relaxed);
        const auto n = juce::jmin (f.size(), 2);

        for (int i = 0; i < n; ++i)
            f[i] += c->getFrameValue (i) * gain;
    }

    void setFeedback (double v) { feedback.store (juce::jlimit (0.0f, 1.0f, (float) v), std::memory_order_relaxed); }

    void createParameters (ParameterSpecList& list)
    {
        ParameterSpec p ("Feedback", ParameterRange (0.0, 1.0));
        p.index = 0;
        p.defaultValue = 0.0f;
        p.setCallback<receive, &receive::setFeedback> (*this);
        list.add (p);
    }

    std::atomic<float> feedback { 0.0f };
    ProcessSpecs lastSpecs;
    CableType ownCable;
    std::atomic<CableType*> current { &ownCable };
};
} // namespace patchgraph::routing

#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

#include <atomic>

namespace patchgraph
{
/** "container.branch": only the child that "Index" selects processes blocks, frames and
    events; every child stays prepared, so switching costs nothing. The index range follows
    the child count. Audio thread: no allocation, no lock. */
class BranchNode : public ParallelNode
{
public:
    BranchNode (DspNetwork* network, juce::ValueTree data);

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new BranchNode (network, data); }

    juce::String getDescriptionText() const override { return "Processes a single child based on the branch index"; }
    ParameterSpecList getParameterSpecs() const override;
    bool usesFixedParameters() const override { return true; }

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;

    /** "Index" callback, from any thread: the value rounded to the nearest integer, halves to
        even. */
    static void setIndex (void* obj, double value);

    int getActiveIndex() const noexcept { return activeIndex.load (std::memory_order_relaxed); }

private:
    void onChildCountChanged();
    NodeBase* getActiveChild() const;

    norvo::valuetree::ChildListener childCountListener;
    std::atomic<int> activeIndex { 0 };
};
} // namespace patchgraph

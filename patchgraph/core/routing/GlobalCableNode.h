#pragma once

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"

namespace patchgraph::routing
{
/** Joins a network to the cable that "Connection" names, both ways: its "Value" goes into the
    cable and reaches every other target, and what others send comes out of its modulation
    output. setValue() and sendValue() run on the thread that sets or sends, the audio thread
    too: they allocate nothing and take only spin locks.
*/
class GlobalCableNode : public ModulationSourceNode,
                        public GlobalRoutingManager::CableTargetBase
{
public:
    // The cable selector with the value meter and the output's drag handle, made by the editor layer.
    class Editor;

    GlobalCableNode (DspNetwork* network, juce::ValueTree data);
    ~GlobalCableNode() override;

    // A fixed body, so the node's bounds do not depend on the editor layer being there.
    juce::Rectangle<int> getExtraComponentBounds() const override { return { 0, 0, 256, 234 }; }

    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data) { return new GlobalCableNode (network, data); }

    void process (BlockData&) override {}
    void processFrame (FrameData&) override {}
    void reset() override {}

    void* getWrappedObject() const override { return const_cast<GlobalCableNode*> (this); }
    bool isNormalisedModulation() const override { return true; }
    parameter::dynamic_base_holder* getOutputHolder() override { return outputHolder.get(); }
    ParameterSpecList getParameterSpecs() const override;

    juce::String getDisplayId() const override;

    // The cable's value, from whichever thread sent it.
    void sendValue (double value) override;

    // The "Value" parameter: into the cable, past this node.
    void setValue (double value);

    double getLastValue() const noexcept { return lastValue.load(); }
    GlobalRoutingManager::Cable::Ptr getCable() const;

private:
    void setConnection (const juce::Identifier& id, const juce::var& newValue);

    mutable norvo::SpinReadWriteLock lock { true };
    GlobalRoutingManager::Cable::Ptr cable;
    GlobalRoutingManager::Ptr manager;
    NodePropertyT<juce::String> connection;
    parameter::dynamic_base_holder::Ptr outputHolder { new parameter::dynamic_base_holder() };
    std::atomic<double> lastValue { 0.0 };
};
} // namespace patchgraph::routing

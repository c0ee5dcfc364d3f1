#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/OpaqueNode.h"

namespace norvo
{
class PooledUIUpdater;
}

namespace patchgraph
{
/** A node that wraps one object: builds its parameters from the object's descriptions and
    keeps the factory of the object's own editor. */
class WrapperNode : public NodeBase
{
public:
    using ComponentFactory = std::function<juce::Component* (void* object, norvo::PooledUIUpdater* updater)>;

    WrapperNode (DspNetwork* network, juce::ValueTree data);

    virtual void* getWrappedObject() const = 0;

    /** Matches the stored "Parameter" trees by id (creating missing ones) and makes one
        parameter per description. A stored list that differs from the descriptions is
        recorded as an initialisation error; the parameters are made all the same. */
    void createParametersFromSpecs (const ParameterSpecList& specs);

    void setExtraComponentFactory (ComponentFactory f) { extraComponentFunction = std::move (f); }
    void setUIOffset (int offset) noexcept { uiOffset = offset; }

    /** Records an initialisation error for every description whose id was too long to keep. */
    void recordOverlongIds (const ParameterSpecList& specs);

    /** The size of the object's editor plus a gap of 10, measured once. */
    juce::Rectangle<int> getExtraComponentBounds() const override;

private:
    ComponentFactory extraComponentFunction;
    int uiOffset = 0;
    mutable juce::Point<int> cachedSize { -1, -1 };
};

/** A DSP node type of the node library run through its opaque holder. The bypass flag
    skips blocks, frames and reset, not events. Audio thread: one indirect call per entry. */
class InterpretedNode : public WrapperNode
{
public:
    InterpretedNode (DspNetwork* network, juce::ValueTree data);
    ~InterpretedNode() override;

    /** Builds a node of type T: the wrapper, the object, its initialise call and its
        parameters. */
    template <typename T>
    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data)
    {
        auto* n = new InterpretedNode (network, data);
        n->getOpaqueNode().template create<T>();
        n->initialiseObject();
        n->refreshParameters();
        return n;
    }

    OpaqueNode& getOpaqueNode() noexcept { return obj; }

    void* getWrappedObject() const override;
    void refreshParameters();

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processFrameMono (float* frame) override;
    void processFrameStereo (float* frame) override;
    void connectToRuntimeTargets (bool shouldAdd) override;
    bool isProcessingNorvoEvent() const override;
    void processEvent (norvo::NorvoEvent& e) override;
    void reset() override;
    juce::String getDescriptionText() const override;
    ParameterSpecList getParameterSpecs() const override;
    bool isPolyphonic() const override;

private:
    void initialiseObject();

    OpaqueNode obj;
};
} // namespace patchgraph

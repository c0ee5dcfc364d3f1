#pragma once

#include "patchgraph/core/ConnectionSourceManager.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/OpaqueNode.h"
#include "patchgraph/core/OpaqueNodeDataHolder.h"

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
    using ComponentFactory = std::function<juce::Component*(void* object, norvo::PooledUIUpdater* updater)>;

    WrapperNode (DspNetwork* network, juce::ValueTree data);

    virtual void* getWrappedObject() const = 0;

    /** Matches the stored "Parameter" trees by id (creating missing ones) and makes one
        parameter per description. A stored list that differs from the descriptions is
        recorded as an initialisation error; the parameters are made all the same. */
    void createParametersFromSpecs (const ParameterSpecList& specs);

    /** Records an initialisation error for every description whose id was too long to keep. */
    void recordOverlongIds (const ParameterSpecList& specs);

    /** Connects the switch output at that index to the target parameter; "Automated" is left
        to the caller. */
    juce::var connectTo (Parameter* target, const juce::var& sourceInfo) override;

    void setExtraComponentFactory (ComponentFactory f) { extraComponentFunction = std::move (f); }
    void setUIOffset (int offset) noexcept { uiOffset = offset; }

    /** The size of the object's editor plus a gap of 10, measured once. */
    juce::Rectangle<int> getExtraComponentBounds() const override;

    /** A new editor of the object, owned by the caller; none without one. Message thread. */
    juce::Component* createExtraComponent (norvo::PooledUIUpdater* updater) const;

    /** The knob grid, then the room of the id, the comment and the error. */
    juce::Rectangle<int> getBoundsInCanvas (juce::Point<int> topLeft) const override;

private:
    ComponentFactory extraComponentFunction;
    int uiOffset = 0;
    mutable juce::Point<int> cachedSize { -1, -1 };
};

/** A node with a modulation output: the value it sends goes through its output holder to the
    parameters connected under its "ModulationTargets". Nothing is connected before the first
    preparation; from then on every change of the connections swaps the holder's target.
*/
class ModulationSourceNode : public WrapperNode,
                             public ConnectionSourceManager
{
public:
    ModulationSourceNode (DspNetwork* network, juce::ValueTree data);
    ~ModulationSourceNode() override;

    virtual bool isNormalisedModulation() const = 0;
    virtual parameter::dynamic_base_holder* getOutputHolder() = 0;

    void prepare (ProcessSpecs specs) override;
    juce::var connectTo (Parameter* target, const juce::var& sourceInfo) override;

    void rebuildConnections() override { rebuildModulationConnections(); }
    virtual void rebuildModulationConnections();

    /** The "ModulationTargets" child, created when missing. */
    juce::ValueTree getModulationTargetTree();

    bool isPrepared() const noexcept { return prepared; }

private:
    bool prepared = false;
};

/** A node type of the node library run through its opaque holder, over the wrapper base
    BaseNode. The bypass flag skips blocks, frames and reset, not events. With a modulation
    output, every call is followed by the output check. Audio thread: one indirect call per
    entry, no allocation, no lock.
*/
template <typename Derived, typename BaseNode, bool hasModulationOutput>
class InterpretedNodeBase : public BaseNode
{
public:
    InterpretedNodeBase (DspNetwork* network, juce::ValueTree data) : BaseNode (network, data) {}

    /** Builds a node of type T: the wrapper, the object, its initialise call and its
        parameters. */
    template <typename T>
    static NodeBase* createNode (DspNetwork* network, juce::ValueTree data)
    {
        auto* n = new Derived (network, data);
        n->obj.template create<T>();
        n->obj.initialise (n);
        n->refreshParameters();
        return n;
    }

    ~InterpretedNodeBase() override
    {
        // A cable sends to the object's runtime targets on any thread until the object leaves
        // them, which waits for a send inside it.
        if (auto* mc = runtimeTargetsOf.get())
            mc->connectToRuntimeTargets (obj.getRuntimeTargetNode(), false);

        dataHolder = nullptr;
        this->parameters.clear();
    }

    void connectToRuntimeTargets (bool shouldAdd) override
    {
        auto* network = this->getRootNetwork();

        if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
        {
            mc->connectToRuntimeTargets (obj.getRuntimeTargetNode(), shouldAdd);
            runtimeTargetsOf = shouldAdd ? mc : nullptr;
        }
    }

    OpaqueNode& getOpaqueNode() noexcept { return obj; }

    /** Gives the object the data slots it declares, bound to this node's tree; an object
        without data gets none. */
    void createOpaqueDataHolder()
    {
        int numDataSlots = 0;

        for (auto n : obj.numDataObjects)
            numDataSlots += n;

        if (numDataSlots > 0)
            dataHolder = std::make_unique<OpaqueNodeDataHolder> (obj, this);
    }

    OpaqueNodeDataHolder* getOpaqueDataHolder() const noexcept { return dataHolder.get(); }

    void* getWrappedObject() const override { return obj.getObjectPtr(); }
    void refreshParameters() { this->createParametersFromSpecs (obj.parameters); }

    void process (BlockData& data) override
    {
        if (this->isBypassed())
            return;

        const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
        obj.process (data);
        checkOutput();
    }

    void prepare (ProcessSpecs specs) override
    {
        auto* network = this->getRootNetwork();

        if (network != nullptr)
            network->getErrorHandler().removeError (this, Error::AnyError);

        // Clearing the errors must not hide a parameter the node can never have.
        this->recordOverlongIds (obj.parameters);

        constexpr bool objectFirst = requires { requires Derived::preparesObjectFirst; };

        try
        {
            if constexpr (hasModulationOutput)
                BaseNode::prepare (specs);

            if (obj.prepareFunction != nullptr)
            {
                obj.prepare (specs);
                obj.reset();
            }

            if constexpr (objectFirst)
                BaseNode::prepare (specs);
        }
        catch (const Error& e)
        {
            if (network != nullptr)
                network->getErrorHandler().addError (this, e);
        }

        if constexpr (! hasModulationOutput && ! objectFirst)
            BaseNode::prepare (specs);
    }

    void processFrame (FrameData& data) override
    {
        if (data.size() == 1)
            processFrameMono (data.begin());
        else if (data.size() == 2)
            processFrameStereo (data.begin());
    }

    void processFrameMono (float* frame) override
    {
        if (! this->isBypassed())
        {
            obj.processMonoFrame (frame);
            checkOutput();
        }
    }

    void processFrameStereo (float* frame) override
    {
        if (! this->isBypassed())
        {
            obj.processStereoFrame (frame);
            checkOutput();
        }
    }

    bool isProcessingNorvoEvent() const override { return obj.isProcessingNorvoEvent; }

    void processEvent (norvo::NorvoEvent& e) override
    {
        obj.handleEvent (e);
        checkOutput();
    }

    void reset() override
    {
        if (! this->isBypassed())
        {
            obj.reset();
            checkOutput();
        }
    }

    juce::String getDescriptionText() const override { return obj.description; }
    ParameterSpecList getParameterSpecs() const override { return obj.parameters; }
    bool isPolyphonic() const override { return obj.isPolyphonic; }

protected:
    /** Sends a new value of the object's modulation output. */
    void checkOutput()
    {
        if constexpr (hasModulationOutput)
        {
            double value = 0.0;

            if (obj.handleModulation (value))
                this->getOutputHolder()->send (value);
        }
    }

    OpaqueNode obj;

    // The instance whose runtime targets the object joined.
    juce::WeakReference<norvo::MainController> runtimeTargetsOf;

    // After the object: the slots go first, while the object they bind to still exists.
    std::unique_ptr<OpaqueNodeDataHolder> dataHolder;
};

/** A plain DSP node. */
class InterpretedNode : public InterpretedNodeBase<InterpretedNode, WrapperNode, false>
{
public:
    using InterpretedNodeBase::InterpretedNodeBase;
};

/** A DSP node with a modulation output. */
class InterpretedModNode : public InterpretedNodeBase<InterpretedModNode, ModulationSourceNode, true>
{
public:
    InterpretedModNode (DspNetwork* network, juce::ValueTree data) : InterpretedNodeBase (network, data)
    {
        initConnectionSourceListeners();
    }

    bool isNormalisedModulation() const override { return obj.isNormalisedModulation; }
    parameter::dynamic_base_holder* getOutputHolder() override { return outputHolder.get(); }

private:
    juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> outputHolder { new parameter::dynamic_base_holder() };
};

/** A control node that sends through its own output object whenever it wants (from a
    parameter callback, an event or a block); the wrapper only connects that output to the
    targets. Bypass does not stop it: blocks, frames and events always reach the object, and
    reset leaves the object alone. Audio thread: one indirect call per entry, no allocation,
    no lock.
*/
class InterpretedCableNode : public InterpretedNodeBase<InterpretedCableNode, ModulationSourceNode, false>
{
public:
    using OutputEntry = parameter::dynamic_base_holder* (*) (void* object);
    using LeaveEntry = void (*) (void* object);

    InterpretedCableNode (DspNetwork* network, juce::ValueTree data) : InterpretedNodeBase (network, data)
    {
        initConnectionSourceListeners();
    }

    // An object that other nodes reach through this node's parameters leaves them first: the
    // wrapper below clears the parameters before the object's own destructor runs.
    ~InterpretedCableNode() override
    {
        if (leaveEntry != nullptr)
            leaveEntry (obj.getObjectPtr());
    }

    /** Lets the connections reach the single output holder of an object of type T; a type
        without one leaves the node without an output to connect. A type with leave() gets it
        called first when the node goes. */
    template <typename T>
    void setOutputEntry() noexcept
    {
        if constexpr (requires (T & t) { { t.getParameter() } -> std::convertible_to<parameter::dynamic_base_holder&>; })
            outputEntry = [] (void* o) -> parameter::dynamic_base_holder* { return &static_cast<T*> (o)->getParameter(); };
        else
            outputEntry = nullptr;

        if constexpr (requires (T & t) { t.leave(); })
            leaveEntry = [] (void* o) { static_cast<T*> (o)->leave(); };
        else
            leaveEntry = nullptr;
    }

    bool isNormalisedModulation() const override { return obj.isNormalisedModulation; }

    parameter::dynamic_base_holder* getOutputHolder() override
    {
        return outputEntry != nullptr ? outputEntry (obj.getObjectPtr()) : nullptr;
    }

    void process (BlockData& data) override
    {
        const DspNetwork::ProfilingScope profiling (*this, data.numSamples);
        obj.process (data);
    }

    // Control objects keep time per frame, not per channel: every frame takes the one-channel entry.
    void processFrame (FrameData& data) override { obj.processMonoFrame (data.begin()); }
    void processFrameMono (float* frame) override { obj.processMonoFrame (frame); }
    void processFrameStereo (float* frame) override { obj.processMonoFrame (frame); }

    void processEvent (norvo::NorvoEvent& e) override { obj.handleEvent (e); }

    void reset() override {}

    // The node counts as prepared, with the new specs and its connections rebuilt, only once
    // the object accepted them.
    static constexpr bool preparesObjectFirst = true;

private:
    OutputEntry outputEntry = nullptr;
    LeaveEntry leaveEntry = nullptr;
};
} // namespace patchgraph

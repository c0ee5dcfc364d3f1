#pragma once

#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/StaticLibraryHostFactory.h"

#include <array>
#include <atomic>

namespace patchgraph
{
/** The object an opaque node holds to run a whole network as one node: the embedded network
    of a library entry. Embedded entries have no data slots, so it takes no complex data. */
class EmbeddedNetworkNode
{
public:
    static constexpr int numParameterCallbacks = 13;

    EmbeddedNetworkNode();
    ~EmbeddedNetworkNode();

    void setNetwork (DspNetwork* n);
    DspNetwork* getNetwork() const noexcept { return network.get(); }

    /** One description per child of the embedded root's "Parameters"; the first 13 get a
        callback into the network's parameter handler. */
    ParameterSpecList fillParameterSpecs();

    // The node functions; prepare and reset are not called on the audio thread.
    void prepare (const ProcessSpecs& specs);
    void reset();
    void process (BlockData& d);
    void processFrame (FrameData& f);
    void handleEvent (norvo::NorvoEvent& e);
    bool handleModulation (double& value);

private:
    template <int P>
    static void setParameter (void* object, double value);

    // A value comes from whichever thread sends it (a cable's, a script's, the audio thread) and
    // goes into the root's parameters only under the read side of the holder's lock, tried once:
    // one that meets a writer keeps its place for the next send, render or preparation that gets
    // in, and the newest value of each parameter wins. Allocates nothing and never waits.
    void setParameterValue (int index, float value);
    void applyHandedValues();

    juce::ReferenceCountedObjectPtr<DspNetwork> network;
    std::array<std::atomic<float>, numParameterCallbacks> handedValues {};
    std::atomic<juce::uint32> handedMask { 0 };
};

/** Helpers of the nodes that a library entry builds. */
struct HostHelpers
{
    static void setNumDataObjectsFromValueTree (OpaqueNode& node, const juce::ValueTree& tree);

    /** A network for an embedded tree, owned by the holder's embedded list, child of parent. */
    static DspNetwork* createEmbeddedNetwork (DspNetwork::Holder* holder, DspNetwork* parent, const juce::ValueTree& tree);

    /** Reads "<bytes>.<base64>" holding one zstd frame of a binary "Network" tree; refuses
        text that is truncated, miscounted or does not decode. */
    static juce::Result decodeEmbeddedNetwork (const juce::String& text, juce::ValueTree& result);

    /** The inverse, for tools and tests. */
    static juce::String encodeEmbeddedNetwork (const juce::ValueTree& networkTree);

    static juce::Component* noExtraComponent (void*, norvo::PooledUIUpdater*) { return nullptr; }
};
} // namespace patchgraph

namespace norvo
{
/** The "project" namespace of a network owned by a script processor: one node per entry of
    the product's library, "project.<id>". At construction it also checks whether the library
    holds a compiled form of the network itself and loads it into the frozen-node holder. */
class FrontendHostFactory : public patchgraph::NodeFactory
{
public:
    explicit FrontendHostFactory (patchgraph::DspNetwork* network);
    ~FrontendHostFactory() override;

    juce::Identifier getId() const override { return patchgraph::FactoryIds::project; }

    patchgraph::dll::FactoryBase* getLibrary() const noexcept { return library.get(); }

private:
    patchgraph::NodeBase* createNode (patchgraph::DspNetwork* network, juce::ValueTree nodeTree, int index) const;
    patchgraph::NodeBase* createEmbeddedNode (patchgraph::DspNetwork* network, juce::ValueTree nodeTree, int index) const;
    patchgraph::NodeBase* createNativeNode (patchgraph::DspNetwork* network, juce::ValueTree nodeTree, int index) const;

    std::shared_ptr<patchgraph::dll::FactoryBase> library;
};
} // namespace norvo

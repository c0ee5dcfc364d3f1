#pragma once

#include "patchgraph/core/HelpManager.h"
#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/ProcessData.h"
#include "engine/core/threading/PublishedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <new>

namespace norvo
{
class NorvoEvent;
}

namespace patchgraph
{
class DspNetwork;

/** The base of every node of a network: the live side of one "Node" tree, a script object and
    a DSP processor that the network and the containers drive on the audio thread.

    The tree is the source of truth: "Bypassed" is followed synchronously, parameters follow
    their "Parameter" trees. Nodes are reference counted and weakly referenceable; the network
    owns them.
*/
class NodeBase : public norvo::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NodeBase>;
    using List = juce::ReferenceCountedArray<NodeBase>;

    /** Owns a root node and a list of nodes (the network, or a preview creator). */
    class Holder
    {
    public:
        virtual ~Holder();

        NodeBase* getRootNode() const noexcept { return root.get(); }
        /** The nodes in the order of the tree. */
        const List& getNodeList() const
        {
            refreshNodeOrder();
            return nodes;
        }

    protected:
        /** Puts the list in the order of the tree, when that has changed since. */
        virtual void refreshNodeOrder() const {}

        Ptr root;
        List nodes;

    private:
        friend class DspNetwork;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    /** What bypass targets reach their node through: an output that drives one may outlive the
        node (a script's variable holds it past the network), and may send on the audio thread
        while the node goes on another. The node leaves it first as it goes, waiting for a send
        under way. */
    class BypassLink : public juce::ReferenceCountedObject
    {
    public:
        explicit BypassLink (NodeBase& n) noexcept : node (&n) {}

        /** Any thread, the audio thread too: one try at the read side, never waits; a send that
            meets the node's end reaches nothing. */
        void setBypassed (bool shouldBeBypassed) noexcept;

        /** The node's end, before any of its parts go. */
        void leave() noexcept;

    private:
        norvo::SpinReadWriteLock lock;
        NodeBase* node;
    };

    /** A target that bypasses a node while the value lies outside [lower, upper] (or is not a
        number). Runs on the thread of the output that drives it. */
    class DynamicBypassParameter : public parameter::dynamic_base
    {
    public:
        DynamicBypassParameter (NodeBase* targetNode, double lowerLimit, double upperLimit);

        void send (double value) override;
        bool isBypassed() const noexcept { return lastBypassState.load(); }

    private:
        const juce::ReferenceCountedObjectPtr<BypassLink> link;
        const double lower, upper;
        std::atomic<bool> lastBypassState { false };
    };

    NodeBase (DspNetwork* rootNetwork, juce::ValueTree data);
    ~NodeBase() override;

    /** A node's end, wherever its last hold ends. Elsewhere than on the message thread, a node
        its network's views may have read (see markShown) goes whole under that thread's lock, its
        parameters that outlive it the same way (see EndBetweenMessages). On the message thread,
        once its network went, it goes under the instance's script lock (see endUnderScriptLock). */
    static void operator delete (NodeBase* node, std::destroying_delete_t);

    // What the end above frees: it cannot know an extended alignment, so none is allowed.
    static void* operator new (std::size_t size);
    static void* operator new (std::size_t, std::align_val_t) = delete;
    static void operator delete (void* allocation) noexcept;

    /** Called by its network once an editor may have found the node, before the network lets
        go of it. Any thread. */
    void markShown() noexcept { shown.store (true); }

    juce::Identifier getObjectName() const override;

    //==============================================================================
    // DSP operations. process, processFrame, processEvent and reset run on the audio thread.
    virtual void process (BlockData& data) = 0;

    /** Stores the specs and sends every parameter that no connection drives once more, as a
        value for every voice. The first call also applies the bypass state. */
    virtual void prepare (ProcessSpecs specs);

    virtual void processFrame (FrameData& data) = 0;

    /** Calls f with this node; containers call it on every node below them and stop when f
        returns true. */
    virtual bool forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f);

    virtual void processFrameMono (float* frame);
    virtual void connectToRuntimeTargets (bool shouldAdd) {}
    virtual void processFrameStereo (float* frame);
    virtual bool isProcessingNorvoEvent() const { return false; }
    virtual void processEvent (norvo::NorvoEvent& e) {}
    virtual void reset() = 0;

    virtual juce::String getDescriptionText() const { return {}; }
    virtual juce::Rectangle<int> getBoundsInCanvas (juce::Point<int> topLeft) const;

    /** The room of the node's knobs in the editor canvas at that top-left: cells of 100 × 76
        below the header, in as many columns as the count divides into, with a margin of 10
        around them; an extra component wider than the grid widens it. */
    static juce::Rectangle<int> getParameterGridBounds (const NodeBase& node, juce::Point<int> topLeft);

    /** The bounds enlarged for the node's id, its comment and its error; a folded node keeps
        only the id's row. */
    static juce::Rectangle<int> addHelpAndErrorArea (const NodeBase& node, juce::Rectangle<int> bounds);

    /** Canvas bounds without the comment's room; a folded node is 24 high. */
    static juce::Rectangle<int> getBoundsWithoutHelp (const NodeBase& node, juce::Rectangle<int> canvasBounds);

    /** The editor component of the node, made by the maker the editor layer set (none
        without one). The caller owns it. Message thread. */
    virtual juce::Component* createEditorComponent();
    virtual ParameterSpecList getParameterSpecs() const { return {}; }

    /** A connection from a source to a target parameter; no connection in the base. */
    virtual juce::var connectTo (Parameter* target, const juce::var& sourceInfo) { return {}; }

    /** The audio thread writes it, the editor's cable labels read it. */
    virtual void setLastBlockSize (int numSamples) { lastBlockSize.store (numSamples, std::memory_order_relaxed); }
    virtual void setBypassed (bool shouldBeBypassed) { bypassed.store (shouldBeBypassed); }
    virtual bool isPolyphonic() const { return false; }
    virtual juce::Rectangle<int> getExtraComponentBounds() const { return {}; }
    virtual int getCurrentChannelCount() const { return preparedNumChannels.load (std::memory_order_relaxed); }

    //==============================================================================
    /** Any thread: the id the last rename published, read under a spin lock held for one copy. */
    juce::String getId() const;

    /** Whether the node may be given this id: none other of its network has it and it is not
        empty; a refusal is reported to the network. */
    bool canTakeId (const juce::String& newId) const;

    /** "Name" when it is set, else the id. Any thread, as getId. */
    juce::String getName() const;

    juce::ValueTree getValueTree() const noexcept { return v_data; }
    DspNetwork* getRootNetwork() const noexcept;
    /** What the script's calls of the node pass (see DspNetwork::getPartsGate). */
    const norvo::EndGate::Handle& getNetworkGate() const noexcept { return networkGate; }
    bool isBypassed() const noexcept { return bypassed.load(); }

    /** The parent set by the enclosing container, else the node of the enclosing node tree. */
    NodeBase* getParentNode() const;

    /** What the editor lays out and shows, read from the network's tree relay: its copy holds
        still while another thread changes the tree. A tree the relay does not hold (a node
        outside its network's tree, a network without a relay) is read itself. */
    juce::var getShownProperty (const juce::Identifier& id, const juce::var& fallback = {}) const;
    juce::String getShownId() const;
    juce::String getShownName() const;
    // The first child tree of that type in the shown copy.
    juce::ValueTree getShownChild (const juce::Identifier& type) const;
    int getShownNumParameters() const;
    // The "Value" of the node property of that id (a "Property" below "Properties").
    juce::var getShownNodePropertyValue (const juce::Identifier& propertyId, const juce::var& fallback) const;
    // The node of the enclosing node tree in the shown copy, held.
    juce::ReferenceCountedObjectPtr<NodeBase> getShownParentNode() const;

    /** Set by containers; a null parent clears the errors of this node and of every node
        below it. */
    void setParentNode (juce::WeakReference<NodeBase> newParent);

    /** Sets "Value" of the "Property" with this id ("Properties" is created when missing, the
        property is not). */
    void setNodeProperty (const juce::Identifier& id, const juce::var& newValue);

    /** Connects a control source to this node's bypass, or with a description that names no
        source, removes the existing bypass connection. */
    void connectToBypass (const juce::var& sourceInfo);

    /** The current bypass source: "node.parameter", "node[index]" or empty. */
    juce::String getDynamicBypassSource() const;

    /** Read without a lock: for the thread that changes the list (a container's script, or the
        one that builds the node), for a reader under the holder's network lock once the network
        runs (the list changes under its write side: preparations, the owner's attribute calls),
        and for a list fixed as the node is built. No reference is taken: the list owns its
        parameters while it lists them. */
    int getNumParameters() const noexcept { return parameters.size(); }
    Parameter* getParameterFromIndex (int index) const noexcept { return parameters.getObjectPointer (index); }
    Parameter* getParameterFromName (const juce::String& id) const;

    /** The parameters as they are now, held, for readers on another thread than the one that
        changes the list: a container's script adds and removes them on its thread. Not the
        audio thread. */
    juce::ReferenceCountedArray<Parameter> getParameterList() const;
    int countParameters() const;
    Parameter::Ptr getParameterHeld (int index) const;
    Parameter::Ptr getParameterHeld (const juce::String& id) const;

    /** Keeps the parameter list in the order of the trees under "Parameters". */
    static void insertParameterByTreeIndex (juce::ReferenceCountedArray<Parameter>& list, Parameter* p);
    void addParameter (Parameter* p);

    /** One parameter per description, on the stored tree of its id or a new one, calling the
        description's callback. */
    void addParametersFromSpecs (const ParameterSpecList& specs);
    /** Once the network's views may have read the parameter, it leaves its trees here and its
        end, wherever its last hold ends, goes as a shown node's does (Parameter::leaveShownList).
        Once out of the list it names this node no more (Parameter::leaveItsNode). */
    void removeParameter (Parameter* p);

    HelpManager& getHelpManager() noexcept { return *helpManager; }
    const HelpManager& getHelpManager() const noexcept { return *helpManager; }

    /** The network that runs inside this node. When it has a compiled form, the node's
        "Frozen" (default true) switches it on and off. */
    void setEmbeddedNetwork (DspNetwork* n);
    DspNetwork* getEmbeddedNetwork() const noexcept { return embeddedNetwork.get(); }

    const ProcessSpecs& getLastSpecs() const noexcept { return lastSpecs; }

    /** The rate, block size and channel count of the last preparation, without the voice index,
        for readers on other threads than the one that prepares (the editor). Any thread. */
    ProcessSpecs getPreparedSpecs() const noexcept;
    /** The running average of a block's processing time in milliseconds. Any thread. */
    double getCpuUsage() const noexcept { return cpuUsage.load (std::memory_order_relaxed); }
    int getLastBlockSize() const noexcept { return lastBlockSize.load (std::memory_order_relaxed); }
    bool isMoving() const noexcept { return moving; }

    /** Adds the time of one processed block to the running average (0.9 old + 0.1 new). Audio
        thread: allocates nothing and takes no lock. */
    void addProfilingTime (double milliseconds, int numSamples);

    static constexpr int numPeakChannels = 16;

    /** The last peak of a channel at the node's input or output, 0 past the 16th channel.
        Any thread: read without a lock. */
    float getSignalPeak (bool output, int channel) const noexcept;

    /** Stores the block's channel peaks at the node's input or output. Audio thread:
        allocates nothing and takes no lock. */
    void storeSignalPeaks (bool output, const BlockData& data) noexcept;

    /** The script's "setParent": moves the node into a container (or detaches it). */
    void setParent (const juce::var& newParent, int index);

    /** The containers around a node's tree, and how many levels of containers it holds. */
    static int nestingOf (const juce::ValueTree& nodeTree);
    static int heightOf (const juce::ValueTree& nodeTree);
    /** The node trees of a node's tree, its own included. */
    static int sizeOf (const juce::ValueTree& nodeTree);

    /** The script's "getParameter": by id or index; on a container an unknown id creates a
        parameter of that id, an index it lacks (or that is no number) gives nothing. */
    juce::var getParameterAsVar (const juce::var& idOrIndex);

    bool setComplexDataIndex (const juce::String& typeName, int slotIndex, int dataIndex);
    juce::var getChildNodesAsVar (bool recursive);

protected:
    juce::UndoManager* getUndoManager() const;

    juce::ValueTree v_data;
    ProcessSpecs lastSpecs;
    std::atomic<int> lastBlockSize { 0 };

    // Copies of lastSpecs that another thread may read while a preparation writes them.
    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<int> preparedNumChannels { 0 };
    std::atomic<bool> bypassed { false };
    juce::ReferenceCountedArray<Parameter> parameters;

private:
    // Held by the list's changes and its held copies, never across anything else.
    mutable juce::SpinLock parameterListLock;

    void registerScriptApi();

    // The id and name as the last rename left them, for readers on other threads than the
    // renaming one (a script's, the audio thread); before the listener that writes them.
    norvo::PublishedText publishedId, publishedName;
    norvo::valuetree::PropertyListener ownPropertyListener;
    juce::WeakReference<DspNetwork> ownerNetwork;
    const norvo::EndGate::Handle networkGate;
    std::atomic<double> cpuUsage { 0.0 };
    bool moving = false;
    juce::WeakReference<NodeBase> parentNode;
    std::unique_ptr<HelpManager> helpManager;
    juce::WeakReference<DspNetwork> embeddedNetwork;
    std::array<std::atomic<float>, numPeakChannels> inputPeaks {}, outputPeaks {};
    norvo::valuetree::PropertyListener frozenListener;
    std::atomic<bool> shown { false };

    const juce::ReferenceCountedObjectPtr<BypassLink> bypassLink { new BypassLink (*this) };

    void onFrozenChanged (const juce::var& value);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeBase)
};
} // namespace patchgraph

#pragma once

#include "patchgraph/core/DllBoundaryTempoSyncer.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/NodeFactory.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/core/ExternalData.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/core/ProjectNodeHolder.h"
#include "patchgraph/core/TreeRelay.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/WorkerMessageLock.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/RuntimeTargetHolder.h"
#include "engine/core/threading/EndGate.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/threading/PublishedText.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/ScriptParameterHandler.h"
#include "base/TextValidation.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace norvo
{
class Processor;
}

namespace patchgraph
{
/** One node-graph network: a tree of nodes built from a "Network" value tree through the
    network's own node factories, driven block by block on the audio thread, and the script
    object through which scripts build and drive it.

    Construction, tree edits and script calls run on the message or scripting thread; process()
    runs on the audio thread and only tries the read side of the holder's lock.
*/
class DspNetwork : public norvo::ConstScriptingObject,
                   public juce::Timer,
                   public norvo::AssignableObject,
                   public norvo::ControlledObject,
                   public NodeBase::Holder
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspNetwork>;

    //==============================================================================
    /** The part of a script processor that owns its networks and keeps the active one. The
        owner is a norvo::Processor. */
    class Holder : public norvo::RuntimeTargetHolder
    {
    public:
        Holder();
        ~Holder() override;

        /** The network with this id, made when missing; either way it becomes active. */
        DspNetwork* getOrCreate (const juce::String& id);

        /** Makes the network (or none) active under the write side of the network lock. */
        void setActiveNetwork (DspNetwork* n);
        DspNetwork* getActiveNetwork() const noexcept { return activeNetwork.get(); }

        /** Guards the node graphs of every network of this holder against the audio thread. */
        norvo::SpinReadWriteLock& getNetworkLock() noexcept { return networkLock; }

        const juce::ReferenceCountedArray<DspNetwork>& getNetworks() const noexcept { return networks; }

        /** Adds a network built elsewhere (a restored state) to the holder's list, under the
            write side of the network lock, which walks of the list from other threads (a
            host's preparation) hold. */
        void addNetwork (DspNetwork* n);

        /** Keeps a network that runs inside a node of another network. */
        void addEmbeddedNetwork (DspNetwork* n) { embeddedNetworks.addIfNotAlreadyThere (n); }
        const juce::ReferenceCountedArray<DspNetwork>& getEmbeddedNetworks() const noexcept { return embeddedNetworks; }

        /** Drops the active network and releases every network (embedded ones too), before a
            state is restored. The lists are emptied under the write side of the network lock. Elsewhere than on the message thread, a network that views may
            reach (DspNetwork::mayBeReachedByViews) is let go of later on the message thread, so
            its end there waits for no message under a lock that thread may wait for; it goes
            at the latest with the holder. */
        void clearAllNetworks();

        virtual bool isPolyphonicHolder() const { return false; }

        /** Where the data slots of this holder's networks find the objects an index names;
            none for a holder without data objects of its own. */
        virtual plexo::ExternalDataHolder* getNetworkDataHolder() { return nullptr; }

        /** The names of the host's script functions that take that many parameters, which a
            node's "Callback" property may name; none for a host without a script. Message
            thread. */
        virtual juce::StringArray getScriptFunctionNames (int numParameters) const;

        /** Polyphonic holders keep it and hand it to every polyphonic network they list, under
            the write side of the network lock, under which a restore hands it to its new
            networks on another thread. */
        void setVoiceResetter (plexo::Types::VoiceResetter* r);
        plexo::Types::VoiceResetter* getVoiceResetter();

        /** Before a voice resetter goes: neither the holder nor any of its networks (embedded
            ones too) names it any more, in one write, so a restore meanwhile cannot hand it on.
            Calls no virtual function, so it may run while the holder's owner is being destroyed. */
        void detachVoiceResetter (plexo::Types::VoiceResetter* r);

        void connectRuntimeTargets (norvo::MainController* mc) override;
        void disconnectRuntimeTargets (norvo::MainController* mc) override;
        bool isPolyphonicTarget() const override { return isPolyphonicHolder(); }

    private:
        void letGoOfHandedNetworks();
        void handShownNetworksToTheMessageThread();

        // The networks clearAllNetworks handed to the message thread, let go of there while the
        // holder stands; the target is cleared first as it goes.
        juce::CriticalSection handedLock;
        juce::ReferenceCountedArray<DspNetwork> handedNetworks;
        norvo::LockedTarget<Holder> messageThreadTarget { *this };

        juce::ReferenceCountedArray<DspNetwork> embeddedNetworks;
        norvo::SpinReadWriteLock networkLock;
        juce::WeakReference<plexo::Types::VoiceResetter> voiceResetter;
        juce::WeakReference<DspNetwork> activeNetwork;
        juce::ReferenceCountedArray<DspNetwork> networks;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    //==============================================================================
    /** The current error of every node. Any entry suspends the network's processing; the audio
        thread only reads the atomic count. Listeners hear of changes later, on the message
        thread. */
    class ErrorHandler
    {
    public:
        ErrorHandler();

        /** Replaces the node's entry silently, or appends one and tells the listeners. */
        void addError (NodeBase* node, Error e, const juce::String& customMessage = {});

        /** Removes the node's entries of the code (every node for null); AnyError removes all
            but the codes 14 and 17. Entries of deleted nodes go too. */
        void removeError (NodeBase* node, int code = Error::AnyError);

        /** removeError (n, AnyError) for the node of that tree and every node of a tree below
            it, at a cost of the entries there are. */
        void removeErrorsWithin (const juce::ValueTree& nodeTree);

        /** Every entry of the node, whatever its code: for a node that goes. */
        void removeAllOf (NodeBase* node);

        /** Before the node is prepared again: what an earlier preparation recorded goes, the
            codes AnyError keeps and a renamed root's mismatch stay. */
        void removePreparationErrors (NodeBase* node);

        /** "<current id> - <text>", empty when the node has no error. */
        juce::String getErrorMessage (const NodeBase* node) const;

        static juce::String getErrorText (const Error& e);

        /** Audio thread: one atomic load. */
        int getNumErrors() const noexcept { return numErrors.load(); }

        norvo::LambdaBroadcaster<NodeBase*, Error> errorBroadcaster;

    private:
        void removeWhere (const std::function<bool (NodeBase* node)>& nodeMatches, const std::function<bool (int code)>& codeMatches);
        static bool isRemovedByAnyError (int code);

        // The message belongs to its entry, so it neither outlives it nor shows at another node.
        struct ErrorEntry
        {
            juce::WeakReference<NodeBase> node;
            Error error;
            juce::String customMessage;
        };

        juce::CriticalSection lock;
        juce::Array<ErrorEntry> items;
        std::atomic<int> numErrors { 0 };
    };

    //==============================================================================
    /** The root node's parameters by index, for the owner's attribute calls, made under the
        holder's network lock (see ActiveNetworkUse), under whose write side the list changes. */
    class NetworkParameterHandler : public norvo::ScriptParameterHandler
    {
    public:
        juce::String getParameterId (int index) const override;
        juce::Identifier getParameterIdentifier (int index) const override;
        int findParameterIndex (const juce::String& id) const override;
        int countParameters() const override;
        void setParameterValue (int index, float newValue) override;
        float getParameterValue (int index) const override;

        juce::WeakReference<NodeBase> root;
    };

    //==============================================================================
    /** While it lives, the outermost network's poly handler marks the calling thread, so a
        value sent from it reaches every voice. Other threads keep their own marks. */
    class AllVoicesScope
    {
    public:
        explicit AllVoicesScope (DspNetwork* n);

    private:
        plexo::Types::PolyHandler::ScopedAllVoicesThread mark;
    };

    /** Times a block into the node's running average while the network profiles. */
    class ProfilingScope
    {
    public:
        ProfilingScope (NodeBase& n, int numSamples);
        ~ProfilingScope();

    private:
        NodeBase& node;
        const int numSamples;
        double start = 0.0;
        bool active = false;
    };

    /** The write side of the holder's lock around a structural change once the network has
        been prepared, which a thread that already writes passes; before that only the marker.
        Nothing without a network or a holder. */
    class StructureScope
    {
    public:
        explicit StructureScope (DspNetwork* n);

    private:
        std::optional<norvo::SpinReadWriteLock::WriteOrMarkScope> guard;
    };

    /** Makes a node holder other than the network receive the nodes it creates. */
    class ScopedNodeHolder
    {
    public:
        ScopedNodeHolder (DspNetwork& n, NodeBase::Holder* holderToUse);
        ~ScopedNodeHolder();

    private:
        DspNetwork& network;
        juce::WeakReference<NodeBase::Holder> previous;
    };

    struct IdChange
    {
        juce::String oldId, newId;
    };

    struct IdHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    /** Ids that no node has yet but that are spoken for: getNonExistentId passes them over and
        adds the ones it hands out. Also remembers which numbers after a stem it found taken,
        so that a series of ids is found at a cost of the ids it hands out. */
    class UsedIds
    {
    public:
        void add (const juce::String& id) { ids.insert (id); }
        bool contains (const juce::String& id) const { return ids.count (id) > 0; }

    private:
        friend class DspNetwork;
        std::unordered_set<juce::String, IdHash> ids;
        std::unordered_map<juce::String, std::map<juce::int64, juce::int64>, IdHash> takenRuns;
        juce::uint64 removalsSeen = 0;
    };

    using Selection = juce::SelectedItemSet<juce::WeakReference<NodeBase>>;

    /** The editor's side of the selection. */
    class SelectionListener
    {
    public:
        virtual ~SelectionListener() = default;
        virtual void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SelectionListener)
    };

    /** Tells the selection listeners about every change of the selection, on the message
        thread. It starts listening once a job the network posts at construction has run there. */
    class SelectionUpdater : public juce::ChangeListener
    {
    public:
        explicit SelectionUpdater (DspNetwork& n);
        ~SelectionUpdater() override;

        // Message thread.
        void startListening();
        // Whether the network's first job on the message thread has run, after which an editor
        // may have found the network. Any thread.
        bool isListening() const noexcept { return registered.load(); }

        void addListener (SelectionListener* l) { listeners.addIfNotAlreadyThere (l); }
        void removeListener (SelectionListener* l) { listeners.removeAllInstancesOf (l); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        DspNetwork& network;
        juce::Array<juce::WeakReference<SelectionListener>> listeners;
        std::atomic<bool> registered { false };
    };

    //==============================================================================
    /** Without a data holder, an owner that is one serves the nodes' data slots. */
    DspNetwork (norvo::Processor* owner, juce::ValueTree networkTree, bool isPolyphonic,
                plexo::ExternalDataHolder* dataHolder = nullptr);
    ~DspNetwork() override;

    /** A network's end, wherever its last hold ends. Elsewhere than on the message thread, a
        network views may reach (see mayBeReachedByViews) is handed to the message thread to end
        there, as its end here would wait for that thread (see the destructor). */
    static void operator delete (DspNetwork* network, std::destroying_delete_t);

    // What the end above frees: it cannot know an extended alignment, so none is allowed.
    static void* operator new (std::size_t size);
    static void* operator new (std::size_t, std::align_val_t) = delete;
    static void operator delete (void* allocation) noexcept;

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override;

    // Script index access: network[i] is the i-th node; a text index looks the id up.
    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override;

    void timerCallback() override;

    //==============================================================================
    /** Runs the post-initialisation callbacks, then prepares the root node with the current
        channel count. The first complete preparation makes the network initialised. */
    void prepareToPlay (double sampleRate, double blockSize);

    /** Audio thread: passes the block through untouched unless the network is initialised,
        has no error and no other thread writes the holder's lock. */
    void process (BlockData& data);

    /** Resets the root node under the write side of the holder's lock. */
    void reset();

    /** The reset on the audio thread, inside a tried read of the holder's lock that had access,
        which keeps writers out as it does for a block. Allocates nothing, takes no lock. */
    void resetInRender();

    /** While it lives, the outermost network's voice handler names the voice (polyphonic
        networks only), and -1 once it ends. Audio thread. */
    class VoiceScope
    {
    public:
        VoiceScope (DspNetwork& n, int voiceIndex) noexcept;
        ~VoiceScope();

    private:
        plexo::Types::PolyHandler* handler = nullptr;
    };

    /** Audio thread: resets the voice's node state and hands it the event that starts it, with
        the voice named in the voice handler and, during the reset, in the linked voice
        resetter. Skipped while another thread writes the holder's lock. */
    void startVoice (int voiceIndex, const norvo::NorvoEvent& e);

    /** Audio thread: the event to one voice, or with -1 to the network without a voice.
        Skipped while another thread writes the holder's lock. */
    void sendEventToVoice (int voiceIndex, const norvo::NorvoEvent& e);

    /** Audio thread: process() with the voice named in the voice handler. */
    void processVoice (int voiceIndex, BlockData& block);

    bool isInitialised() const noexcept { return initialised.load(); }

    /** The network's "HasTail" and "SuspendOnSilence" properties, for its host module. */
    bool hasTailFlag() const { return hasTail.get(); }
    bool suspendsOnSilence() const { return suspendOnSilence.get(); }
    bool isPolyphonic() const noexcept { return polyphonic; }
    /** While on, nodes time their blocks (the editor shows each node's share of a block's
        time). Off at construction. Any thread, the audio thread too: one relaxed atomic. */
    void setCpuProfiling (bool shouldProfile) noexcept { cpuProfiling.store (shouldProfile, std::memory_order_relaxed); }
    bool isCpuProfilingEnabled() const noexcept { return cpuProfiling.load (std::memory_order_relaxed); }
    bool isForwardingControlsToParameters() const noexcept { return forwardControls.load(); }
    void setForwardControlsToParameters (bool shouldForward) { forwardControls.store (shouldForward); }

    /** Containers measure their signal peaks only while a view that draws them is open: each
        such view holds a SignalPeakViewer for as long as it lives. */
    struct SignalPeakViewer
    {
        explicit SignalPeakViewer (DspNetwork* n) : network (n)
        {
            if (network != nullptr)
                network->signalPeakViewers.fetch_add (1);
        }

        ~SignalPeakViewer()
        {
            if (network != nullptr)
                network->signalPeakViewers.fetch_sub (1);
        }

        juce::WeakReference<DspNetwork> network;
        JUCE_DECLARE_NON_COPYABLE (SignalPeakViewer)
    };

    bool wantsSignalPeaks() const noexcept { return signalPeakViewers.load (std::memory_order_relaxed) > 0; }

    /** Sets the channel count the owner prepares the network with. */
    void setNumChannels (int numChannels) { currentSpecs.numChannels = numChannels; }
    const ProcessSpecs& getCurrentSpecs() const noexcept { return currentSpecs; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }

    /** None while undo is off or while an undo runs. */
    juce::UndoManager* getUndoManager();

    /** What a node's part finds the network through when its work posted to the message thread
        runs: the network clears it first as it goes, so that work finishes before any of the
        network goes, and none finds it afterwards. */
    norvo::LockedTarget<DspNetwork>::Handle getMessageThreadHandle() const { return messageThreadTarget.getHandle(); }

    /** Whether an editor may have found the network (its selection's set-up ran on the message
        thread) or its timers ran: its end elsewhere than on the message thread then waits for
        that thread's lock. Any thread. */
    bool mayBeReachedByViews() const noexcept { return (selectionUpdater != nullptr && selectionUpdater->isListening()) || timersStarted.load(); }

    /** Takes back the last undo step, or does the next one again. A step that would leave the
        network nested, counted or parametered past its limits is done again (or taken back) at
        once, with an error that says why, and gives false; so does an empty history. Message
        thread. */
    bool undo() { return stepThroughHistory (false); }
    bool redo() { return stepThroughHistory (true); }

    /** Off by default, and nothing in the product switches it on; while on, every 1,500 ms
        starts a new undo step. Message thread. */
    void setUndoEnabled (bool shouldBeEnabled);
    bool isUndoEnabled() const noexcept { return undoEnabled; }

    /** A gesture (one drag of a knob or a pad) is one undo step: its start begins a step, the
        clock's ticks leave that step whole while it lasts, and its end closes it, so an undo
        takes back the gesture and no more. Message thread. */
    void beginUndoGesture();
    void endUndoGesture();

    /** Holds one network's undo gesture open from begin() until end() or its own end, so that a
        view deleted in the middle of a drag leaves no gesture open. Message thread. */
    class UndoGesture
    {
    public:
        UndoGesture() = default;
        ~UndoGesture() { end(); }

        void begin (DspNetwork* network);
        void end();

    private:
        juce::WeakReference<DspNetwork> held;
        JUCE_DECLARE_NON_COPYABLE (UndoGesture)
    };

    /** A user's edit of the tree from the message thread (a drag, a rename, a deletion, a
        connection, a fold, an undo or redo) runs under the instance's script lock, which a
        script holds while its calls write the tree, so the two never write at once. With the
        lock free or held by the caller the edit runs now; while a script holds it, the message
        thread waits at most userEditWaitMs, then keeps the edit and tries again on a later turn
        of its loop, where it never waits, running kept edits in the order they came. An edit kept when the network
        goes is dropped. Returns whether the edit ran before the call returned. Message thread. */
    bool performUserEdit (std::function<void()> edit);

    /** A user's write of one value (a knob's drag): as performUserEdit, but it never waits for
        the lock, so the drag stays fluid, and a write kept for the same key takes the place of
        the one kept before it, so the last value wins. Message thread. */
    bool performUserValueEdit (const void* key, std::function<void()> edit);

    // Message thread.
    bool hasPendingUserEdits() const noexcept { return ! pendingUserEdits.empty(); }
    /** Whether a value write of the key is kept back, so that a view shows its own value rather
        than the old one it would read. Message thread. */
    bool isUserValueEditKept (const void* key) const noexcept;

    // Long enough for a script's short callback to end, short enough not to drop a frame; a
    // compilation holds the lock far longer, and the edit is kept then.
    static constexpr int userEditWaitMs = 2;

    juce::ValueTree getValueTree() const noexcept { return data; }

    /** What the message thread's views join and read the tree through (see TreeRelay). */
    const std::shared_ptr<TreeRelay>& getTreeRelay() const noexcept { return treeRelay; }
    /** Any thread: the id as the last rename left it (see norvo::PublishedText). */
    juce::String getId() const { return publishedId.get(); }
    norvo::Processor* getScriptProcessor() const noexcept { return getOwningProcessor(); }
    Holder* getNetworkHolder() const noexcept { return holder.get(); }
    DspNetwork* getParentNetwork() const noexcept { return parentNetwork.get(); }
    void setParentNetwork (DspNetwork* parent) { parentNetwork = parent; }

    /** Where the nodes' data slots find the objects an "Index" names: the module hosting the
        network, or the data holder of the node an embedded network runs in. Held weakly. */
    void setExternalDataHolder (plexo::ExternalDataHolder* h) { externalDataHolder = h; }
    plexo::ExternalDataHolder* getExternalDataHolder() const { return externalDataHolder.get(); }

    /** Where the network's modulation-output nodes write; an embedding node reads it. */
    plexo::Types::ModValue& getNetworkModValue() noexcept { return networkModValue; }
    DspNetwork* getOutermostNetwork() noexcept;
    plexo::Types::PolyHandler* getPolyHandler() noexcept { return &polyHandler; }
    plexo::Types::DllBoundaryTempoSyncer& getTempoSyncer() noexcept { return tempoSyncer; }
    ErrorHandler& getErrorHandler() noexcept { return errorHandler; }
    /** What the script calls of the network's parts (nodes, parameters, connections) pass: the
        network's end, which may run on the message thread beside a script's thread, waits for a
        call under way first, and a call that meets it reaches nothing. */
    norvo::EndGate::Handle getPartsGate() const { return partsGate.getHandle(); }
    /** The handler the owner's attribute calls go to: the frozen node while it runs, else the
        root node's parameters. */
    norvo::ScriptParameterHandler& getParameterHandler() noexcept;
    norvo::ScriptParameterHandler& getInterpretedParameterHandler() noexcept { return parameterHandler; }
    ProjectNodeHolder& getProjectNodeHolder() noexcept { return projectNodeHolder; }

    /** The registry of the network's local cables (a routing::local_cable_base::Manager). */
    juce::var getLocalCableManager() const { return localCableManager; }

    /** Runs the frozen node instead of the interpreted ones, or back. Does nothing without a
        frozen node or when the state does not change; a failing check throws and changes
        nothing. Ends with a reset. */
    void setUseFrozenNode (bool shouldBeFrozen);

    /** Whether the frozen node was compiled from the network as it is now: false once an edit
        changed what the compiled code depends on. True without a frozen node. Message thread. */
    bool hashMatches() const;
    const std::vector<std::unique_ptr<NodeFactory>>& getFactories() const noexcept { return ownedFactories; }

    //==============================================================================
    // Node management.

    /** Creates the node of a tree (children first) unless forceCreate is clear and a node of
        the tree's id exists. Null when no factory creates it; then none of the nodes made for
        the tree stays and the tree is as it came. A child that can't be made is left out, with
        every node made below it. */
    NodeBase* createFromValueTree (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreate = false);

    /** The node of that id when it has the same factory path, else a new node of the path
        (with a fresh id when the id is taken). Not inserted anywhere. */
    juce::var createNode (const juce::String& path, const juce::String& id);

    /** createNode, then inserts the node at the end of the parent. */
    juce::var createAndAdd (const juce::String& path, const juce::String& id, const juce::var& parent);
    juce::var createFromJSON (const juce::var& description, const juce::var& parent);

    /** A node object as it is, or the node of an id (the network's id gives the root). */
    juce::var get (const juce::var& id) const;
    NodeBase* getNodeWithId (const juce::String& id) const;
    NodeBase* getNodeFromVar (const juce::var& idOrNode) const;
    NodeBase* getNodeForValueTree (const juce::ValueTree& tree);

    /** The listed node whose tree this is, held, or null. Any thread: the look-up has a lock of
        its own, so the message thread's views find a node while a script's thread adds or
        removes others. */
    NodeBase::Ptr getListedNodeForTree (const juce::ValueTree& tree) const;

    /** The listed node whose tree has that id in the tree relay's copy, held, or null: the
        message thread's look-up by id, which a script's thread that adds nodes meanwhile never
        meets mid-change (the id index is the writing thread's). */
    NodeBase::Ptr getShownNodeWithId (const juce::String& id) const;

    /** Told by a node, from its tree's notification, that its id changed: look-ups by id follow
        at once. */
    void nodeIdChanged (NodeBase& node);

    /** Releases the first node of the id that lies outside the root's tree (a node taken out
        of the tree); nodes of that id inside the tree stay. Message thread. */
    void deleteDetachedNode (const juce::String& id);

    /** An id no node has: id itself when it is free, else the next number after its stem. */
    juce::String getNonExistentId (juce::String id, UsedIds& usedIds) const;

    Selection& getSelection() noexcept { return selection; }
    SelectionUpdater& getSelectionUpdater() noexcept { return *selectionUpdater; }
    bool isSelected (NodeBase* node) const;

    /** A click on a node with these modifier flags: shift adds, command toggles, a plain click
        selects the node alone; a node inside a selected container is not added to a multiple
        selection, and clicking the only selected node clears the selection. */
    void addToSelection (NodeBase* node, juce::ModifierKeys modifiers);

    void addPostInitFunction (std::function<bool()> f) { postInitCallbacks.add (std::move (f)); }

    /** Post-initialisation: hands the instance's event-data broadcaster and table to the
        network's nodes; false (and queued again) while the instance has no routing manager of
        the node graph's own kind. */
    bool connectEventDataBroadcaster();

    /** Weak references to the nodes whose factory path equals path, in node-list order; without
        includeDetached only the root and the nodes below its tree. */
    juce::Array<juce::WeakReference<NodeBase>> collectNodesByFactoryPath (const juce::String& path, bool includeDetached) const;

    void runPostInitCallbacks();

    /** Empties the root's node and parameter lists, and/or deletes the nodes no longer in use. */
    void clear (bool removeNodes, bool removeNodesNotInUse);

    /** Rewrites every reference to oldId in the tree (connections, modulation targets, switch
        targets and "Connection" properties). No undo. */
    static void changeNodeId (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId);

    /** A deep copy of the tree whose nodes get ids that are free in this network. */
    juce::ValueTree cloneValueTreeWithNewIds (const juce::ValueTree& tree, juce::Array<IdChange>& changes, bool changeIds);

    /** Sets parameter values from {"node.parameter": value}; unknown keys are skipped. */
    bool setParameterDataFromJSON (const juce::var& object);

    /** A "node.parameter" text as node id and parameter id. Node ids may hold a ".": it is split
        at the first "." where a node of that id has a parameter of the rest, else at the first. */
    std::pair<juce::String, juce::String> splitNodeAndParameter (const juce::String& text) const;

    /** Throws the script's error on a thread inside a block of a network of this one's holder
        or inside a cable's synchronous delivery (a script function either calls): a change of
        nodes, connections or preparation there would wait for ever for that block's own read of
        the holder's lock or the cable's of its own, or change what the block holds. Any thread. */
    void refuseChangeInsideABlock() const;

    /** The script's "processBlock": at most 16 buffers of one size, else nothing is touched. */
    void processBlock (const juce::var& buffers);

    static constexpr int maxBlockChannels = 16;

    /** The containers a node may sit in, the root included. A network file is read with the XML
        limits: each container spends two levels of them (its node and its list of nodes) and the
        connections below a node's parameters four more, so a network nested deeper could not be
        saved and read again. */
    static constexpr int maxNestingDepth = (norvo::XmlLimits {}.maxDepth - 6) / 2;
    /** Nodes in one network, and parameters of one node. */
    static constexpr int maxNumNodes = 4096;
    static constexpr int maxNumParameters = 1024;
    /** The largest block a network is prepared for: a host or a script may ask for any. */
    static constexpr int maxBlockSize = 65536;

    /** Why the node trees can't go into the container tree, each `copies` times, in the words
        of the error a network file past its limits gets: nested deeper than maxNestingDepth,
        more nodes than maxNumNodes with the ones the network lists, or a node of more than
        maxNumParameters parameters. Empty when they can go in. The nodesLeaving make room:
        listed nodes the same change takes out. */
    juce::String findInsertionPastBounds (const juce::ValueTree& containerTree, const juce::Array<juce::ValueTree>& nodeTrees, int copies = 1,
                                          int nodesLeaving = 0) const;

    /** To the console of the instance, from any thread. */
    void reportError (const juce::String& text);

private:
    friend class ScopedNodeHolder;

    /** Lets go of these holds on the message thread, in their order, through the instance's
        queue of jobs there: it is let go of on the message thread, at the instance's end at the
        latest, while the instance their ends reach stands. Any thread. */
    static void letGoOnTheMessageThread (norvo::MainController& instance, juce::ReferenceCountedArray<DspNetwork> going);

    // The audio thread's access to the nodes: the read side of the holder's lock is tried,
    // never waited for. Granted without a holder.
    struct AudioAccess
    {
        explicit AudioAccess (DspNetwork& n);

        std::optional<norvo::SpinReadWriteLock::TryReadScope> reader;
        bool granted = true;
    };

    // Audio thread, with access: to the frozen node while it runs, else the root.
    void passEvent (norvo::NorvoEvent& e);

    // The recursion of createFromValueTree: every node it makes goes into made, and a tree
    // that fails takes the ones made for it out of the network again.
    NodeBase* buildNode (bool createPolyIfAvailable, juce::ValueTree tree, bool forceCreate, std::vector<NodeBase::Ptr>& made);
    // A stored node without an id is given one that no node and no tree of the network has.
    void giveStoredNodeAnId (juce::ValueTree tree);
    void forgetBuiltNode (NodeBase* n);

    void checkRootId (const juce::Identifier& id, const juce::var& newValue);
    bool stepThroughHistory (bool forward);

    // Runs the kept user edits while the script lock can be had; asks for another turn if one
    // stays.
    void runPendingUserEdits();
    // Message thread, as a user edit: releases the nodes outside the root's tree.
    void removeUnusedNodes();
    // The released nodes whose only hold is the network's go; the others are tried again later.
    void releaseNodesHeldNowhereElse();
    // The first member, so it goes last: the parts a script still holds find the network gone
    // only once nothing of it is left, its trees too.
    norvo::EndGate partsGate;

    // Message thread: nodes out of the list that a view still held when they were released.
    NodeBase::List releasedNodes;
    void postUserEditRetry();

    static constexpr int retryDelayMs = 5;
    struct PendingUserEdit
    {
        const void* key = nullptr; // value writes of one key replace each other
        std::function<void()> edit;
    };

    bool runUserEdit (const void* key, std::function<void()> edit, int waitMs);

    std::deque<PendingUserEdit> pendingUserEdits;
    bool userEditRetryPosted = false;
    bool releaseRetryPosted = false; // one retry of releaseNodesHeldNowhereElse waits at a time

    // Both retries wait on a timer of the network's own, which goes with it: a timer made for one
    // call outlives a network that goes first, and is still waiting when the program ends.
    struct RetryTimer : public juce::Timer
    {
        explicit RetryTimer (DspNetwork& n) : network (n) {}
        void timerCallback() override;
        DspNetwork& network;
    };

    RetryTimer retryTimer { *this };
    void startRetryTimer();
    void runRetries();
    // Set once either timer started: the network's end then goes under the message thread's lock.
    std::atomic<bool> timersStarted { false };
    bool runningUserEdit = false;

    void reorderNodeList();
    void refreshNodeOrder() const override;
    void registerScriptApi();
    NodeBase::List& getCurrentNodeList();
    const NodeBase::List& getCurrentNodeList() const;

    NetworkParameterHandler parameterHandler;
    // Before its listener, which writes it until it goes.
    norvo::PublishedText publishedId;
    norvo::valuetree::PropertyListener idListener, rootIdListener;
    juce::Array<std::function<bool()>> postInitCallbacks;
    std::atomic<bool> cpuProfiling { false };
    bool undoEnabled = false;
    int undoGestures = 0;
    juce::WeakReference<DspNetwork> parentNetwork;
    juce::WeakReference<plexo::ExternalDataHolder> externalDataHolder;
    ProcessSpecs currentSpecs;
    double preparedSampleRate = 0.0;

    // The script's processBlock changes a pack's buffers in this room, made by the first
    // preparation (never on the audio thread, which may have a small stack), one call at a time.
    using AsideRoom = norvo::VariantBuffer::AsideRoom<maxBlockChannels>;
    std::unique_ptr<AsideRoom> asideRoomStorage;
    std::atomic<AsideRoom*> asideRoom { nullptr };
    std::atomic<bool> asideRoomTaken { false };
    std::atomic<bool> forwardControls { true };
    std::atomic<int> signalPeakViewers { 0 };
    juce::UndoManager undoManager { 30000, 30 };
    const bool polyphonic;
    juce::CachedValue<bool> hasTail, suspendOnSilence;
    plexo::Types::ModValue networkModValue;
    plexo::Types::DllBoundaryTempoSyncer tempoSyncer;
    norvo::GlobalRoutingManagerBase::Ptr routingManager; // keeps the broadcaster the nodes use
    plexo::Types::PolyHandler polyHandler;
    Selection selection;
    std::atomic<bool> initialised { false };
    std::unique_ptr<SelectionUpdater> selectionUpdater;
    // What the calls posted to the message thread find the network through: it may go on a
    // script's thread meanwhile, and its weak reference is cleared only after its nodes went.
    norvo::LockedTarget<DspNetwork> messageThreadTarget { *this };
    std::vector<std::unique_ptr<NodeFactory>> ownedFactories;
    juce::Array<juce::WeakReference<NodeFactory>> factories;
    norvo::valuetree::RecursiveTypedChildListener nodeOrderListener, nodeRemovalListener;
    juce::WeakReference<Holder> holder;
    juce::ValueTree data;
    std::shared_ptr<TreeRelay> treeRelay;
    juce::WeakReference<NodeBase::Holder> currentNodeHolder;

    // The listed nodes by their current id, and the id each is filed under: a look-up by id or
    // by tree searches no list. Every change of the list goes through these two, every change
    // of an id through nodeIdChanged.
    void addToNodeList (NodeBase* n);
    void removeFromIdIndex (NodeBase* n);
    void unfileId (NodeBase* n);

    std::unordered_map<juce::String, std::vector<NodeBase*>, IdHash> nodesById;
    // The listed nodes by the shared object of their tree (see TreeRelay::keyOf).
    mutable juce::CriticalSection listedTreesLock;
    std::unordered_map<const void*, NodeBase*> listedTrees;
    std::unordered_map<const NodeBase*, juce::String> filedIds;

    // Per stem, runs of numbers whose ids listed nodes have: runs [first, second] of the map.
    // Ids only stay taken while nothing leaves the index, so any removal drops them.
    mutable std::unordered_map<juce::String, std::map<juce::int64, juce::int64>, IdHash> takenRuns;
    juce::uint64 idRemovals = 0;
    bool replayingNodeTrees = false;
    std::vector<NodeBase::Ptr>* currentBuild = nullptr;

    // Ordered when next read, not at every change: a script that adds n nodes one at a time
    // would sort the list n times.
    mutable std::atomic<bool> nodeOrderStale { false };
    mutable juce::SpinLock nodeOrderLock;
    NodeTraitRegistry::Reference traits;
    juce::var localCableManager;
    ProjectNodeHolder projectNodeHolder { *this };

    // Held while the network goes elsewhere than on the message thread (see the destructor); it
    // stands before the weak reference's master, which clears its hold once more as it goes.
    std::optional<norvo::WorkerMessageLock> goingUnderMessageLock;

    // After the lock above, so it goes while the lock is still held: its broadcaster's deliveries
    // run on the message thread, which is then between messages.
    ErrorHandler errorHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspNetwork)
};
} // namespace patchgraph

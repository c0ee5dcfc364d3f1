#pragma once

#include "patchgraph/core/routing/GlobalRoutingIds.h"
#include "engine/core/controller/GlobalRoutingSlots.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/ProcessData.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_osc/juce_osc.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
class MainController;
}

namespace patchgraph
{
class NodeBase;
struct OSCConnectionData;
} // namespace patchgraph

namespace patchgraph::routing
{
/** h = 31 h + c over the id's code points, in 32-bit arithmetic ("abc" gives 96354). */
juce::uint32 hashSlotId (const juce::String& id) noexcept;

/** The ARGB colour every node and view shows for a slot or cable name: the hash taken as a
    colour, saturation 0.6, opaque, brightness 0.7. An empty id gives transparent black. */
juce::uint32 getSlotColour (const juce::String& id);

/** Stores a slot colour in a node tree's "NodeColour" as the unsigned ARGB value (a 64-bit
    integer, so colours above 0x7FFFFFFF stay positive). */
void storeSlotColour (juce::ValueTree nodeTree, const juce::String& id, juce::UndoManager* um);

class NorvoOSCSender;
class NorvoOSCReceiver;

/** The meeting point of one instance for audio and values that cross networks, modules and
    scripts by name: signal slots (one writer, any number of readers), cables (a 0..1 value with
    any number of targets), the event-data table and the OSC link.

    Slot lists change on the message, scripting and OSC threads under the list lock; the audio
    thread never touches the lists. Each slot carries its own spin lock, which the audio path only
    tries. One manager per instance, made by obtain() before the module tree is built.
*/
class GlobalRoutingManager : public norvo::GlobalRoutingManagerBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalRoutingManager>;

    enum class SlotType
    {
        Cable = 0,
        Signal = 1
    };

    // The views of the editor layer: their icons, their shared base and the routing viewer.
    class RoutingIcons;
    class EditorBase;
    class DebugComponent;

    /** What lists of slot targets show: a node, a script callback, an OSC output. */
    class SelectableTargetBase
    {
    public:
        virtual ~SelectableTargetBase() { masterReference.clear(); }

        virtual juce::String getDisplayId() const = 0;
        virtual void select() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SelectableTargetBase)
    };

    /** A target of a cable: hears its values through GlobalCableTarget::sendValue, on the thread
        that sent them. */
    class CableTargetBase : public SelectableTargetBase,
                            public norvo::GlobalCableTarget
    {
    public:
        virtual juce::Path getIconPath() const { return {}; }
    };

    /** The part signals and cables share: the id, the kind and the lock of the slot. */
    class SlotBase
    {
    public:
        SlotBase (const juce::String& slotId, SlotType slotType) : id (slotId), type (slotType) {}
        virtual ~SlotBase() = default;

        // Drops targets that are gone; true when nothing uses the slot any more.
        virtual bool removeDeadTargets() = 0;
        virtual bool isConnected() const = 0;

        const juce::String id;
        const SlotType type;

    protected:
        mutable norvo::SpinReadWriteLock lock { true };
    };

    /** An audio buffer one global_send node writes and global_receive nodes read, of up to 16
        channels. Storage grows only in connectSender(); writeBlock(), clear() and readInto() run on
        the audio thread, only try the slot lock and allocate nothing. */
    class Signal : public norvo::GlobalRoutingSlot,
                   public SlotBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Signal>;
        static constexpr int maxChannels = 16;

        explicit Signal (const juce::String& slotId) : SlotBase (slotId, SlotType::Signal) {}

        // Makes the node the writer (none clears it) and sizes storage for the specs; refused
        // while another live node writes, and the refused node keeps the slot in use.
        juce::Result connectSender (NodeBase* node, const ProcessSpecs& newSpecs);

        // The node stops writing or waiting to write; storage keeps its size.
        void disconnectSender (NodeBase* node);

        // Registers the node as a reader and checks its specs against the writer's.
        juce::Result connectReceiver (NodeBase* node, const ProcessSpecs& readerSpecs);
        void disconnectReceiver (NodeBase* node);

        // Audio thread: the block times gain into the signal; skipped while the slot changes. A
        // read under way on another thread (a network a script's thread processes) keeps the
        // write out: the readers hear silence until the next block.
        void writeBlock (const BlockData& block, float gain) noexcept;

        // Any thread, the audio thread too: readers hear silence until the next writeBlock().
        void clear() noexcept;

        // Audio thread: adds the signal from position on (wrapping inside the written block) times
        // gain into the block; returns the next position, 0 when nothing was read. With reader
        // specs, reads only while the signal's block is at least as long and channels and rate
        // are the reader's. Reads nothing while a block is written on another thread.
        int readInto (BlockData& block, int position, float gain, const ProcessSpecs* readerSpecs = nullptr) const noexcept;

        bool isPrepared() const noexcept;
        ProcessSpecs getSpecs() const noexcept;
        float getPeak (int channel) const noexcept;
        // The writer and readers are read under the slot lock only: they leave it under the write
        // side as they go, on whatever thread, so no pointer to them is handed out.
        juce::String getSenderId() const;
        bool isWrittenBy (const NodeBase* node) const;
        int getNumReceivers() const;

        // The ids of the live receivers, in the order they joined.
        juce::StringArray getReceiverIds() const;

        bool removeDeadTargets() override;
        bool isConnected() const override;

    private:
        bool isPreparedUnlocked() const noexcept { return specs.isComplete(); }
        void zeroPreparedPart() noexcept;
        size_t preparedSize() const noexcept { return (size_t) juce::jmax (0, specs.blockSize) * (size_t) juce::jmax (0, specs.numChannels); }

        ProcessSpecs specs;
        std::array<float*, maxChannels> channels {};
        std::array<std::atomic<float>, maxChannels> peaks {};
        std::atomic<bool> silent { false };
        // The block's write and its reads, on whatever render threads, only try it: a read sees
        // one written block whole.
        mutable norvo::SpinReadWriteLock blockLock;
        juce::HeapBlock<float> storage;
        size_t capacity = 0;
        juce::WeakReference<NodeBase> sender;
        juce::Array<juce::WeakReference<NodeBase>> receivers, waitingSenders;
    };

    /** A 0..1 value pushed to any number of targets, and a runtime-target source for compiled
        nodes. sendValueFrom() walks the targets under the read side of the slot lock and allocates
        nothing, so any thread may send, the audio and OSC receive threads included. */
    class Cable : public norvo::GlobalCableSlot,
                  public SlotBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Cable>;

        explicit Cable (const juce::String& slotId);
        ~Cable() override;

        int getRuntimeHash() const override { return (int) hashSlotId (id); }

        // The record of a cable carries its connect, disconnect and value functions.
        norvo::runtime_target::connection createConnection() override;

        void attachTarget (norvo::GlobalCableTarget* target) override;
        void detachTarget (norvo::GlobalCableTarget* target) override;
        void sendValueFrom (norvo::GlobalCableTarget* source, double value) override;

        /** Whether this thread is inside a cable's delivery to its targets, whose read of the
            cable's lock a change of those targets on this thread would wait for, for ever. */
        static bool isDeliveringOnThisThread() noexcept;
        double getValue() const override { return value.load(); }
        juce::String getCableId() const override { return id; }

        // Whether an entry refers to the target; with none, whether an entry's target is gone.
        bool containsTarget (norvo::GlobalCableTarget* target) const;
        int getNumTargets() const;

        // The targets as lists show them (null for entries whose target is gone).
        juce::Array<juce::WeakReference<SelectableTargetBase>> getTargetList() const;

        // A cable that no target but its own OSC output uses takes the value (clamped); one in
        // use keeps its own.
        void setValueIfUnused (double v);

        // Incoming OSC: stores the clamped value and reaches every target, none left out;
        // nothing when the cable holds the unclamped value already.
        void receiveFromOSC (double unclamped);

        bool removeDeadTargets() override;
        bool isConnected() const override;

        /** Cables whose targets send on to other cables can form a cycle: a value that has gone
            through this many cables on one thread is not sent on. */
        static constexpr int maxDeliveryDepth = 32;

        // How many deliveries this cable cut at that depth: a cycle, which the console reports.
        int getNumCutDeliveries() const noexcept { return cutDeliveries.load(); }

        // Attaches a target the cable keeps alive for as long as it stays attached (the macro
        // and module-parameter targets scripts make). Not on the audio thread.
        void attachOwnedTarget (std::unique_ptr<CableTargetBase> target);

        // Detaches and deletes the owned targets the predicate picks. Not on the audio thread.
        void removeOwnedTargets (const std::function<bool (CableTargetBase&)>& shouldRemove);

    private:
        friend class GlobalRoutingManager;

        class RuntimeTarget;

        // The cable's one target entry for every runtime target, made by the first connect or
        // disconnect. Not on the audio thread.
        RuntimeTarget& getRuntimeTarget();

        static bool connectRuntimeTarget (norvo::runtime_target::source_base* source, norvo::runtime_target::target_base* target);
        static bool disconnectRuntimeTarget (norvo::runtime_target::source_base* source, norvo::runtime_target::target_base* target);
        static void sendRuntimeValue (norvo::runtime_target::source_base* source, double value);

        void sendToAll (double v, norvo::GlobalCableTarget* source);
        bool hasUsersUnlocked() const;

        // Under the write lock: a target the cable makes is attached in the same hold, as another
        // thread may replace or delete it as soon as the lock is free.
        void attachTargetUnlocked (norvo::GlobalCableTarget* target);

        std::atomic<double> value { 0.0 };
        std::atomic<int> cutDeliveries { 0 };
        juce::Array<juce::WeakReference<norvo::GlobalCableTarget>> targets;

        // The OSC output belongs to the cable, so it lives exactly as long as it is attached.
        std::unique_ptr<CableTargetBase> oscOutput;
        std::vector<std::unique_ptr<CableTargetBase>> ownedTargets;
        std::unique_ptr<RuntimeTarget> runtimeTarget;
    };

    /** Hears every message the OSC receiver reads (script callbacks do), on the receive thread. */
    class OSCMessageListener
    {
    public:
        virtual ~OSCMessageListener() = default;
        virtual void oscMessageReceived (const juce::OSCMessage& message) = 0;
    };

    /** Where errors of the OSC receive path go; called on the receive thread. */
    using OSCErrorFunction = std::function<void (const juce::String&)>;

    /** The instance's manager, made and stored in the controller on first use; thread-safe.
        Instance creation calls it on the message thread before the module tree is built. */
    static Ptr obtain (norvo::MainController* mc);

    GlobalRoutingManager();
    ~GlobalRoutingManager() override;

    juce::ReferenceCountedArray<norvo::GlobalCableSlot> getCableSlots() const override;

    // The slot of the id, created (and announced) when missing. Not on the audio thread.
    norvo::GlobalRoutingSlot::Ptr findOrCreateSlot (const juce::String& id, SlotType type);

    // The slot of the id, or null: for views, which show slots and must not make them.
    norvo::GlobalRoutingSlot::Ptr findSlot (const juce::String& id, SlotType type) const;
    Cable::Ptr getCable (const juce::String& id);
    Signal::Ptr getSignal (const juce::String& id);

    // Drops the slots nothing uses and announces the list when one went.
    void removeUnconnectedSlots (SlotType type);

    juce::StringArray getSlotIds (SlotType type) const;

    // Gives a cable whose id starts with "/" an OSC output when there is a sender.
    void connectCableToOSCOutput (Cable* cable);

    //==============================================================================
    // OSC

    /** Connects OSC with the settings: a receiver bound to the source address and port, and a
        sender unless the settings only receive. Settings equal to the current ones keep the link.
        Errors of the receive path go to the function (none drops them). Message thread. */
    juce::Result connectOSC (OSCConnectionData* settings, OSCErrorFunction onError);

    juce::ReferenceCountedObjectPtr<OSCConnectionData> getOSCSettings() const;
    // Counted, so a link replaced on another thread meanwhile leaves the caller's sender whole.
    juce::ReferenceCountedObjectPtr<NorvoOSCSender> getOSCSender() const;
    NorvoOSCReceiver* getOSCReceiver() const noexcept;

    void addOSCMessageListener (OSCMessageListener* listener);

    // Once it returns the listener hears nothing more: a delivery under way has ended.
    void removeOSCMessageListener (OSCMessageListener* listener);

    // Receive thread: one OSC message to the listeners and onto the cables.
    void handleOSCMessage (const juce::OSCMessage& message, const juce::String& domain);

    // Receive thread: a packet that is not OSC.
    void onOSCFormatError (const char* data, int size);

    void reportOSCError (const juce::String& text);

    // Appends a script value as one OSC argument; throws a text for a type OSC has no form for.
    static void addOSCValue (juce::OSCMessage& message, const juce::var& value);

    // The OSC output's conversion of a 0..1 value onto its range.
    static double convertToOSC (const ParameterRange& range, bool passThrough, double x);

    // The receiver's conversion of an OSC value back to 0..1 (not yet clamped).
    static double convertFromOSC (const ParameterRange& range, double v);

    //==============================================================================
    /** Announces the complete id list of one slot type after it changed, on the changing thread. */
    norvo::LambdaBroadcaster<SlotType, juce::StringArray> slotListBroadcaster;

    norvo::LambdaBroadcaster<juce::ReferenceCountedObjectPtr<OSCConnectionData>> oscSettingsBroadcaster;

private:
    static SlotBase& slotOf (norvo::GlobalRoutingSlot* s, SlotType type) noexcept;
    juce::ReferenceCountedArray<norvo::GlobalRoutingSlot>& listOf (SlotType type) { return type == SlotType::Cable ? cableSlots : signalSlots; }
    const juce::ReferenceCountedArray<norvo::GlobalRoutingSlot>& listOf (SlotType type) const { return type == SlotType::Cable ? cableSlots : signalSlots; }
    void announce (SlotType type);

    mutable juce::CriticalSection listLock;
    juce::ReferenceCountedArray<norvo::GlobalRoutingSlot> signalSlots, cableSlots;

    mutable juce::CriticalSection oscLock;
    juce::ReferenceCountedObjectPtr<OSCConnectionData> oscSettings;
    std::unique_ptr<NorvoOSCReceiver> oscReceiver;
    juce::ReferenceCountedObjectPtr<NorvoOSCSender> oscSender;
    OSCErrorFunction oscErrorFunction;

    juce::CriticalSection oscListenerLock;
    juce::Array<OSCMessageListener*> oscListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalRoutingManager)
};
} // namespace patchgraph::routing

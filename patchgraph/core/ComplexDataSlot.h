#pragma once

#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodePartUpdater.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <atomic>

namespace patchgraph
{
class NodeBase;
class DspNetwork;
} // namespace patchgraph

namespace patchgraph::data::pimpl
{
/** One data object of a node: the slot's own embedded object, whose content is kept as text in
    the node's tree, or the object of the same type that the network's data holder offers under
    the slot tree's "Index". It hands the node a view of the chosen object, writes the embedded
    object's changes into the tree and rebinds when the choice, the holder or the object's size
    changes.

    Tree and undo work run on the message thread: an object event from another thread (a node
    writing its slider pack on the audio thread) is handled there later, inside the network's
    message-thread target (see NodePartUpdater). A rebinding holds the newly bound object's write
    lock, waiting for another thread's writer to finish.
*/
class dynamic_base : public plexo::ExternalDataHolder,
                     public plexo::ExternalDataHolderWithForcedUpdate::ForcedUpdateListener,
                     public norvo::ComplexDataUIUpdaterBase::EventListener
{
public:
    dynamic_base (data::base& nodeData, DataType t, int index);
    ~dynamic_base() override;

    /** Binds the slot to its node: creates its entry under "ComplexData" when missing, applies
        "Index" and "EmbeddedData" and follows them from then on. */
    virtual void initialise (NodeBase* node);

    void onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var data) override;
    void onForcedUpdate (plexo::ExternalDataHolderWithForcedUpdate* source, DataType t, int index) override;

    virtual norvo::ComplexDataUIBase* getEmbeddedData() const = 0;

    int getNumDataObjects (DataType t) const override { return t == dataType ? 1 : 0; }
    norvo::Table* getTable (int) override { return dynamic_cast<norvo::Table*> (getCurrentData()); }
    norvo::SliderPackData* getSliderPack (int) override { return dynamic_cast<norvo::SliderPackData*> (getCurrentData()); }
    norvo::MultiChannelAudioBuffer* getAudioFile (int) override { return dynamic_cast<norvo::MultiChannelAudioBuffer*> (getCurrentData()); }
    norvo::FilterDataObject* getFilterData (int) override { return dynamic_cast<norvo::FilterDataObject*> (getCurrentData()); }
    norvo::SimpleRingBuffer* getDisplayBuffer (int) override { return dynamic_cast<norvo::SimpleRingBuffer*> (getCurrentData()); }

    /** Chooses the holder's object at the index (-1, or one the holder lacks: the embedded one)
        and binds it when it differs from the bound one or when forced. Not the audio thread. It
        never waits for another thread's bind: a thread that finds the slot binding leaves its
        choice to that bind, which takes every choice made meanwhile before it ends, so a forced
        update under the audio lock never waits for a bind that waits for that lock. */
    void setIndex (int index, bool force);

    /** Hands the node a fresh view of the bound object and tells the editors about a change, as
        setIndex does. */
    void bindCurrentData();

    /** The lock a writer of a slot's tree holds around the write (the slot menu, a script's
        node call, a step through the network's history, the slot's own embedded text), so two
        threads' choices never interleave: the tree, the chosen index and the bind's order are
        one. One for all slots, as a choice rebinds other slots through forced updates. Never
        taken on the audio thread nor under the audio lock, which a bind takes. */
    static juce::CriticalSection& getChoiceLock();

    /** The network's holder's object of the slot's type at the index, counted, looked up under
        the instance's audio lock, under which a script's module swaps its lists (linkTo) on its
        thread and after which it lets a replaced object go: counted inside, it outlives the
        swap. A holder that makes its objects when asked makes it here. Null without a holder.
        Never under the network's lock, inside which the audio lock inverts preparing's order. */
    norvo::ComplexDataUIBase::Ptr holdHolderObject (int holderIndex) const;

    /** The holder's count of the slot's type, read under the same lock; -1 without a holder. */
    int countHolderObjects() const;

    /** While one lives on a thread, a slot asked to bind there leaves the bind to it, which
        makes the binds left to it when asked to: a writer of slot trees under the network's
        lock (the slot menu) binds after letting go of it, as the bind's look-up takes the
        audio lock, which preparing takes before the network's. */
    class LaterBinds
    {
    public:
        LaterBinds();
        ~LaterBinds();

        /** Binds the slots that left their binds here, in order; may throw a node's Error. */
        void bindNow();

    private:
        static bool leave (dynamic_base& slot);

        juce::Array<juce::WeakReference<dynamic_base>> slots;
        LaterBinds* const outer;
        static inline thread_local LaterBinds* innermost = nullptr;

        friend class dynamic_base;
        JUCE_DECLARE_NON_COPYABLE (LaterBinds)
    };

    /** The bound object, read under the lock its swap takes; good while the slot binds it. */
    norvo::ComplexDataUIBase* getCurrentData() const noexcept;

    /** Any thread: the bound object, counted, read under the lock its swap takes, so a swap on a
        script's thread (an index change, a holder's new object) never frees it under the reader. */
    norvo::ComplexDataUIBase::Ptr holdCurrentData() const;

    /** Any thread: the holder's index the slot was last asked to bind, -1 for its own object. */
    int getChosenIndex() const noexcept { return chosenIndex.load(); }

    juce::ValueTree getSlotTree() const { return slotTree; }
    DataType getDataType() const noexcept { return dataType; }
    int getSlotIndex() const noexcept { return index; }

    /** Editors hear of every change of the bound object. */
    void addSourceListener (norvo::ComplexDataUIBase::SourceListener* l) { sourceListeners.addSourceListener (l); }
    void removeSourceListener (norvo::ComplexDataUIBase::SourceListener* l) { sourceListeners.removeSourceListener (l); }

    /** The node given to initialise while it exists, and its network. */
    NodeBase* getParentNode() const;
    DspNetwork* getNetwork() const;

protected:
    /** Ends the updates posted to the message thread and leaves the bound object's events and
        the holder's forced updates, waiting for a call under way into the slot on another thread.
        A slot class with parts of its own calls it first in its destructor: they go before this
        base's destructor runs, and a call meanwhile would meet them gone. */
    void stopUpdates();

    /** The object's content or size changed; message thread, under the script lock and the
        choice lock, as it writes the slot's tree and the network's history, and the clone
        container copies the tree to its other clones' slots. */
    virtual void handleDataChange();

    juce::UndoManager* getNetworkUndoManager() const;

    /** Binds the embedded object the constructor made; called by the typed slot. */
    void bindEmbeddedData();

    /** Shows the message at the node in the network's error list. */
    void reportError (const juce::String& message);

    norvo::ComplexDataUIBase::Ptr currentData;
    juce::ValueTree slotTree;

private:
    void dataPropertyChanged (const juce::Identifier& id, const juce::var& value);
    void handleDataChangeAsUserEdit();
    void swapCurrentData (norvo::ComplexDataUIBase* newData);
    void bindPendingChoices (bool force);
    void bindChosen (int newIndex, bool force);
    void handOverCurrentData();
    void bindLeftForLater();
    bool networkWrittenHere() const;
    bool audioLockedHere() const;

    // Held only to swap or copy the bound object's pointer.
    mutable juce::SpinLock currentDataLock;
    std::atomic<int> chosenIndex { -1 };

    // One thread binds at a time; choices that come meanwhile mark themselves pending.
    std::atomic<bool> binding { false }, bindPending { false }, forcePending { false };

    juce::WeakReference<NodeBase> parentNode;
    data::base& nodeData;
    norvo::ComplexDataUIBase::SourceTracker sourceListeners;
    juce::WeakReference<plexo::ExternalDataHolder> forcedUpdateSource;
    const DataType dataType;
    const int index;
    norvo::valuetree::PropertyListener dataListener;

    NodePartUpdater updater { [this] { handleDataChangeAsUserEdit(); } };

    // A bind asked for under the network's lock with no LaterBinds open, made on a later turn.
    NodePartUpdater laterBind { [this] { bindLeftForLater(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_base)
};

/** The slot of one object class, with its own object of that class. */
template <typename T>
class dynamicT : public dynamic_base
{
public:
    dynamicT (data::base& ownerData, int slotIndex) : dynamic_base (ownerData, typeOf(), slotIndex), embeddedData (new T())
    {
        bindEmbeddedData();
    }

    ~dynamicT() override { stopUpdates(); }

    norvo::ComplexDataUIBase* getEmbeddedData() const override { return embeddedData.get(); }

    static constexpr DataType typeOf()
    {
        if constexpr (std::is_base_of_v<norvo::SliderPackData, T>)
            return DataType::SliderPack;
        else if constexpr (std::is_base_of_v<norvo::Table, T>)
            return DataType::Table;
        else if constexpr (std::is_base_of_v<norvo::MultiChannelAudioBuffer, T>)
            return DataType::AudioFile;
        else if constexpr (std::is_base_of_v<norvo::FilterDataObject, T>)
            return DataType::FilterCoefficients;
        else
            return DataType::DisplayBuffer;
    }

protected:
    juce::ReferenceCountedObjectPtr<T> embeddedData;
};
} // namespace patchgraph::data::pimpl

namespace patchgraph::data::dynamic
{
using table = pimpl::dynamicT<norvo::SampleLookupTable>;
using filter = pimpl::dynamicT<norvo::FilterDataObject>;

/** A slider-pack slot: "NumParameters" sets the number of sliders of the bound pack. */
class sliderpack : public pimpl::dynamicT<norvo::SliderPackData>
{
public:
    static constexpr int defaultNumSliders = 16;

    sliderpack (data::base& ownerData, int slotIndex);
    ~sliderpack() override;

    void initialise (NodeBase* node) override;

private:
    norvo::valuetree::PropertyListener sizeListener;
};

/** A display-buffer slot: the slot tree carries the properties of the bound buffer. */
class displaybuffer : public pimpl::dynamicT<norvo::SimpleRingBuffer>
{
public:
    using dynamicT::dynamicT;
    ~displaybuffer() override;

    void initialise (NodeBase* node) override;

private:
    norvo::valuetree::PropertyListener propertyListener;
};

/** An audio-file slot: the bound buffer's range is kept in "MinValue" and "MaxValue", from
    the tree into the buffer when they change, from the buffer into the tree when another
    buffer is bound or the bound one changes. */
class audiofile : public pimpl::dynamicT<norvo::MultiChannelAudioBuffer>,
                  public norvo::ComplexDataUIBase::SourceListener
{
public:
    audiofile (data::base& ownerData, int slotIndex);
    ~audiofile() override;

    void initialise (NodeBase* node) override;
    void sourceHasChanged (norvo::ComplexDataUIBase* oldSource, norvo::ComplexDataUIBase* newSource) override;

protected:
    void handleDataChange() override;

private:
    norvo::valuetree::PropertyListener rangeListener;
    bool initialised = false;
};

/** A new slot of the type's class; null for anything but the five slot types. */
std::unique_ptr<pimpl::dynamic_base> createSlot (plexo::ExternalData::DataType t, data::base& nodeData, int index);
} // namespace patchgraph::data::dynamic

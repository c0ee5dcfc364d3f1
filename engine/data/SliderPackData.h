#pragma once

#include "engine/core/threading/LockedTarget.h"
#include "engine/core/threading/PublishedSnapshot.h"
#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/data/VariantBuffer.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace norvo
{
/** A row of slider values shared by a module, its DSP code, scripts and editors. The values live
    in a VariantBuffer so scripts read and write the very same memory. Its own operations notify
    only through the complex-data events, never through the change broadcaster base.

    Readers on the audio thread take no lock: they read one whole set of values through the
    version count of the values, and while a writer edits or replaces them, the copy of the set
    from before the edit that the writer keeps (copyWholeValues, readValue, SliderPackBlockReader). */
class SliderPackData : public SafeChangeBroadcaster, public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SliderPackData>;
    using EventType = ComplexDataUIUpdaterBase::EventType;

    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        ~Listener() override;

        /** Registers with the pack (null: none) after leaving the previous one, on the listener's
            own thread; the caller keeps the new pack whole meanwhile. A listener that holds no
            count of its pack may meet its end on another thread as it leaves: it finds the pack
            whole or gone, never going. */
        void connectToSliderPack (SliderPackData* pack);

        void onComplexDataEvent (EventType t, juce::var data) override;

        // The pack may be null once it is gone. -1: all sliders.
        virtual void sliderPackChanged (SliderPackData* pack, int index) = 0;
        virtual void sliderAmountChanged (SliderPackData* pack) {}
        virtual void displayedIndexChanged (SliderPackData* pack, int newIndex) {}

    private:
        void leave();

        // The pack clears it as it goes, under the link's lock, under which the listener leaves.
        LockedTarget<SliderPackData>::Handle link;

        // Read only inside the pack's deliveries: leaving waits for them, and none starts after.
        SliderPackData* listenedPack = nullptr;
    };

    SliderPackData();
    ~SliderPackData() override;

    bool restoreContentFromString (const juce::String& text) override { return fromBase64 (text); }
    juce::String exportContentAsString() const override { return toBase64(); }

    // Any thread, wait-free.
    int getNumSliders() const;

    // Any thread, wait-free. Indexes outside the pack give the default value.
    float getValue (int index) const;

    /** Any thread, wait-free: the value at index in one whole set of values. False, leaving value
        as it was, for an index outside that set. */
    bool readValue (int index, float& value) const noexcept;

    /** Any thread, wait-free: copies the first values (maxValues at most) of one whole set into
        dest, and numValues to the size of that set, limited to maxValues. While a writer edits
        them, the set from before the edit. False when writers kept the values busy through every
        attempt; dest may then hold a mix. */
    bool copyWholeValues (float* dest, int maxValues, int& numValues) const noexcept;

    /** The writers' side of an edit of the values or of the buffer holding them. Writers keep
        one another out; the scope first copies the values aside for the readers that meet it,
        who see the edit once the outermost scope on the thread ends. When other packs show the
        buffer too, the scope is an edit of each of them, entered in the order every writer of
        several packs keeps (see VariantBuffer::WholeWrites). A resize within one must hold the
        data lock first, as every resize takes it before this, and may hand in only a buffer that
        no other pack shows. */
    class ValueWriteScope
    {
    public:
        explicit ValueWriteScope (SliderPackData& p) noexcept;
        ~ValueWriteScope();
        ValueWriteScope (const ValueWriteScope&) = delete;
        ValueWriteScope& operator= (const ValueWriteScope&) = delete;

    private:
        SliderPackData& pack;

        // Held while the buffer's other packs are in the edit too: their shares, then entered.
        std::optional<VariantBuffer::HeldShares> others;
        int numEntered = 0;
        bool ownEdit = false;
    };

    /** Audio thread: the first values (at most the pack's size) as one edit, unless another
        thread is editing the pack: then false, nothing changes and nothing waits. */
    bool setValuesIfFree (const float* values, int numValues, juce::NotificationType n);

    void setValue (int index, float value, juce::NotificationType n = juce::sendNotificationAsync, bool useUndo = false);

    /** Any thread, the audio thread too: the first values (at most the pack's size), or every
        value set to one, written in place without undo; allocates nothing. */
    void setFromValues (const float* values, int numValues, juce::NotificationType n);
    void setAllValuesTo (float value, juce::NotificationType n);

    /** Where setFromEach reads its values, one at a time, so that a list of another kind (a
        script's array) goes in without a copy. */
    struct ValueSource
    {
        virtual ~ValueSource() = default;
        virtual float valueAt (int index) const = 0;
    };

    // The elements of an array (a script's), each read as a number.
    struct ArrayValues : public ValueSource
    {
        explicit ArrayValues (const juce::Array<juce::var>& a) : array (a) {}
        float valueAt (int index) const override { return (float) (double) array.getReference (index); }
        const juce::Array<juce::var>& array;
    };

    // The samples of a buffer, loaded as its element reads load them (a display's, written elsewhere).
    struct BufferValues : public ValueSource
    {
        explicit BufferValues (const VariantBuffer& b) : buffer (b) {}
        float valueAt (int index) const override { return buffer.loadSample (index); }
        const VariantBuffer& buffer;
    };

    // As setFromValues, the values read from source; allocates nothing.
    void setFromEach (const ValueSource& source, int numValues, juce::NotificationType n);

    // Cleans the first values of the given array in place.
    void setFromFloatArray (juce::Array<float>& values, juce::NotificationType n = juce::sendNotificationAsync,
                            bool useUndo = false);

    // An editor makes a widget slider per value, so a pack holds no more than this.
    static constexpr int maxNumSliders = 1024;

    /** False, changing nothing, for a count outside 1 to maxNumSliders. With preallocation on it
        allocates nothing, and a count past the preallocated length is clamped to that length;
        there an asynchronous n posts the telling for the next UI tick, so an audio thread takes
        no listener lock. Without preallocation the listeners hear at once, whatever n says, as
        the buffer let go of is kept only until they took the new one. */
    bool setNumSliders (int numSliders, juce::NotificationType n = juce::sendNotificationSync);

    /** As setNumSliders, but only within the preallocated storage, which is looked for under the
        data lock the resize holds, where preallocation is switched: false, changing nothing,
        without storage or for a count outside 1 to maxNumSliders. Any thread, the audio thread
        too: allocates nothing. */
    bool setNumSlidersWithinStorage (int numSliders, juce::NotificationType n);

    // Takes the other buffer; other receives the previous one (unless preallocation is on, where
    // the values are copied instead and other stays as it was). Inside the pack's own edit a
    // buffer another pack shows is refused: false, and nothing changes.
    bool swapData (VariantBuffer::Ptr& other, juce::NotificationType n);

    /** A replacement of the buffer made without its announcement, for a caller that must not
        call the listeners where it made it (inside a use of the module that a builder's retire
        waits for). It keeps the buffer let go of until announce(), so that holders that keep
        the buffer's address (hard-coded networks' slots) take the new one before the old one
        can go. Empty when nothing was replaced. */
    class Replacement
    {
    public:
        Replacement() = default;
        Replacement (SliderPackData& p, VariantBuffer::Ptr previous) : pack (&p), letGo (std::move (previous)) {}

        // Tells the pack's listeners at once, on this thread, then lets the old buffer go.
        void announce();

    private:
        Ptr pack;
        VariantBuffer::Ptr letGo;
    };

    // An array of numbers or a buffer (shared, not copied); anything else changes nothing.
    void setFromArrayOrBuffer (const juce::var& value);
    Replacement replaceFromArrayOrBuffer (const juce::var& value);

    // Keeps the values at one address for fixed-layout consumers. 0 or less ends preallocation;
    // a length past maxNumSliders is refused (false) and changes nothing.
    bool setUsePreallocatedLength (int length);
    Replacement replaceForPreallocatedLength (int length);
    int getPreallocatedLength() const noexcept { return preallocatedLength.load (std::memory_order_relaxed); }

    // Writes through it change the values without an event.
    VariantBuffer::Ptr getDataBuffer() const;

    // The values as they are now, for a reader that holds the data lock: no resize comes meanwhile,
    // though an edit may change values under it. Readers on the audio thread use the whole reads
    // above instead. No lock taken, no reference counted. Null with a count of 0 when empty.
    const float* getValuesWhileLocked (int& numValues) const noexcept;

    juce::String toBase64() const;

    // False for empty or undecodable text and for fewer than four bytes; the values then stay.
    // With preallocation on it allocates nothing, and n is taken as setNumSliders takes it.
    bool fromBase64 (const juce::String& text, juce::NotificationType n = juce::sendNotificationSync);

    enum class StorageRestore
    {
        restored,
        undecodable,
        noStorage
    };

    /** As fromBase64, but only into the preallocated storage, looked for as setNumSlidersWithinStorage
        does; without it nothing changes. Any thread, the audio thread too: allocates nothing. */
    StorageRestore fromBase64IntoStorage (const juce::String& text, juce::NotificationType n);

    /** The range the editors give the values, with its step: one setting, as a script sets it on
        its thread while editors read it on theirs. */
    struct ValueRange
    {
        double minimum = 0.0;
        double maximum = 1.0;
        double stepSize = 0.01;

        /** The value nearest to v within the range, whichever way round its ends are. */
        float limit (float v) const noexcept { return (float) juce::jlimit (juce::jmin (minimum, maximum), juce::jmax (minimum, maximum), (double) v); }
    };

    // Any thread, the audio thread too: one whole setting, without a lock, a wait or an allocation.
    ValueRange getValueRange() const noexcept
    {
        return valueRange.read ([] (const ValueRange& r) { return r; });
    }

    /** Edits the setting as it stands and publishes it whole, so that a change of one part keeps
        the others another thread set meanwhile. Not on the audio thread: it allocates. */
    template <typename Edit>
    void changeValueRange (Edit&& edit)
    {
        valueRange.change (std::forward<Edit> (edit));
    }

    void setRange (double minValue, double maxValue, double newStepSize);
    juce::Range<double> getRange() const noexcept
    {
        const auto r = getValueRange();
        return { r.minimum, r.maximum };
    }
    double getStepSize() const noexcept { return getValueRange().stepSize; }

    /** The value nearest to v within the range. The values keep what they are given, the finite
        numbers past the range too, so a module that plays them limits each one it reads. Any
        thread, the audio thread too: wait-free. */
    float limitToRange (float v) const noexcept { return getValueRange().limit (v); }

    // Any thread, wait-free.
    void setDefaultValue (float newDefault) noexcept { defaultValue.store (newDefault, std::memory_order_relaxed); }
    float getDefaultValue() const noexcept { return defaultValue.load (std::memory_order_relaxed); }
    void setFlashActive (bool shouldFlash) noexcept { flashActive.store (shouldFlash, std::memory_order_relaxed); }
    bool isFlashActive() const noexcept { return flashActive.load (std::memory_order_relaxed); }
    void setShowValueOverlay (bool shouldShow) noexcept { showValueOverlay.store (shouldShow, std::memory_order_relaxed); }
    bool isValueOverlayShown() const noexcept { return showValueOverlay.load (std::memory_order_relaxed); }

    // Audio thread: no lock, no allocation.
    void setDisplayedIndex (int index);
    int getDisplayedIndex() const noexcept { return displayedIndex.load(); }

private:
    class SliderPackAction;
    class BufferShare;

    // The whole writes into the pack's buffer (a script's into the buffer it was handed, a
    // network's or a DSP module's processing of it, another pack's writers' that shows it too)
    // run inside an edit, through its share, which the buffer lists while the pack shows it.
    // Changed with the buffer.
    std::unique_ptr<BufferShare> share;

    // The shares of buffers let go of by a replacement inside an edit, where leaving them could
    // wait for a write that waits for the edit: left by the next replacement or the pack's end.
    // Each holds the one after it, so keeping one allocates nothing under the data lock.
    std::unique_ptr<BufferShare> sharesToLeave;

    // One link per connected listener, each its own lock: a listener's leave under it waits for
    // a delivery inside that listener, which may connect or leave another listener of the pack.
    using ListenerLink = LockedTarget<SliderPackData>;
    ListenerLink::Handle addListenerLink();
    void removeListenerLink (const ListenerLink::Handle& link);
    std::mutex listenerLinksLock;
    std::vector<std::unique_ptr<ListenerLink>> listenerLinks;

    // Writers, and the reads that must see no edit under way, keep one another out through this:
    // re-entrant on one thread, taken after the data lock by those that take both.
    bool tryEnterEdit() const noexcept;
    void enterEdit() const noexcept;
    void exitEdit() const noexcept;

    // An edit as a writer makes it: the first on the thread keeps the set before it aside.
    void openEdit() noexcept;
    bool tryOpenEdit() noexcept;
    void closeEdit() noexcept;

    // Enters the edit of every share held without waiting (this pack's own is re-entered):
    // false, entering none, when one is busy.
    static bool tryEnterEach (const VariantBuffer::HeldShares& held, int& numEntered) noexcept;
    static void exitShares (const VariantBuffer::HeldShares& held, int numToExit) noexcept;

    // Takes old's share off it (old let go of by the pack), now or, inside an edit, later; what
    // oldShare holds then is the caller's to free, after the data lock.
    void leaveShare (VariantBuffer::Ptr old, std::unique_ptr<BufferShare>& oldShare, bool insideEdit);

    // A share for a buffer the pack may take, made before the data lock (none with preallocation,
    // which takes no buffer).
    std::unique_ptr<BufferShare> makeShareForATake();

    // A writer that replaces or rebinds the buffer, inside its scope: waits for the readers of
    // the current one to leave it.
    void waitForLiveReaders() const noexcept;

    /** Swaps the buffer in whole under the data lock and an edit, listing newShare (made before
        the lock) on it; newShare then holds what the caller frees after the lock. Inside an edit
        it refuses (false, changing nothing) a buffer that a pack shows, whose writers may wait
        for that edit. */
    bool replaceBuffer (VariantBuffer::Ptr& other, std::unique_ptr<BufferShare>& newShare);

    // swapData's replacement, for a caller holding the data lock's write side.
    bool swapDataWhileLocked (VariantBuffer::Ptr& other, std::unique_ptr<BufferShare>& newShare);

    // With preallocation on, under the data lock's write side: the first values (as many as the
    // storage holds) go into the storage, which the pack then shows. Allocates nothing.
    void storeInStorage (const float* values, int numValues);

    /** With preallocation on, runs rebind under the data lock's write side and tells the
        listeners (n async: at the next UI tick): a resize or restore then allocates nothing, so a
        script may make it on the audio thread, and a count past the storage's length is clamped to it, as on any thread.
        False, doing nothing, without preallocation. */
    template <typename Rebind>
    bool rebindWithinStorage (Rebind&& rebind, juce::NotificationType n);

    // Runs read (values, count) over one whole set, the live one or the copy from before an edit
    // under way, until a run met no writer, a bounded number of times.
    template <typename Read>
    bool readWhole (Read&& read) const noexcept;

    void beginEdit() noexcept;
    void endEdit() noexcept;

    void setValueDirect (int index, float value, juce::NotificationType n);
    void setFromFloatArrayDirect (juce::Array<float>& values, juce::NotificationType n);
    juce::Array<float> getValuesCopy() const;
    void bindToStorage (int numValues);

    std::atomic<bool> flashActive { true };
    std::atomic<bool> showValueOverlay { true };
    VariantBuffer::Ptr dataBuffer;
    std::atomic<int> displayedIndex { -1 };
    PublishedSnapshot<ValueRange> valueRange;

    // The fixed storage while preallocation is on. Views of it keep it alive, so a script that
    // still holds the pack's old buffer never reads freed memory. Set, and read by the resizes
    // and restores, under the data lock's write side, as a script switches it on its thread
    // while an editor or a preset resizes the pack on theirs.
    VariantBuffer::Ptr preallocatedStorage;
    std::atomic<int> preallocatedLength { 0 };
    std::atomic<float> defaultValue { 1.0f };

    // Seqlock counts: odd while an edit is under way, and while the spare copy is written.
    std::atomic<juce::uint32> valueCount { 0 };
    std::atomic<juce::uint32> spareCount { 0 };
    mutable std::atomic<int> liveReaders { 0 };
    mutable std::atomic<std::thread::id> editor {};
    mutable int editDepth = 0;
    std::atomic<int> spareSize { 0 };
    std::array<float, maxNumSliders> spare {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
};

/** What a loop on the audio thread reads a slider pack through, a block at a time: one whole set
    of values is copied at the block's start (up to SliderPackData::maxNumSliders), so the samples
    read a plain array whose size never changes under them, and readers never wait. While writers
    keep the values busy through every attempt the reader keeps the set of its last block. The
    set is copied every block: a script may write straight into the pack's buffer, which no count
    tells. A pack longer than maxNumSliders (a buffer handed in whole) is read as its first ones. */
class SliderPackBlockReader
{
public:
    SliderPackBlockReader() = default;

    // A copy holds no values: it takes its own at its first block.
    SliderPackBlockReader (const SliderPackBlockReader&) noexcept {}
    SliderPackBlockReader& operator= (const SliderPackBlockReader&) noexcept
    {
        current = nullptr;
        source = nullptr;
        numValues = 0;
        return *this;
    }

    /** Audio thread, once a block. False while the reader holds no values of this pack. */
    bool take (const SliderPackData& pack) noexcept;

    const float* getValues() const noexcept { return current; }
    int getNumValues() const noexcept { return numValues; }

    // The value at index of the set taken, fallback outside it.
    float getValue (int index, float fallback) const noexcept
    {
        return current != nullptr && (unsigned int) index < (unsigned int) numValues ? current[index] : fallback;
    }

private:
    std::array<std::array<float, SliderPackData::maxNumSliders>, 2> buffers {};
    const float* current = nullptr;
    int numValues = 0;
    const SliderPackData* source = nullptr;
};
} // namespace norvo

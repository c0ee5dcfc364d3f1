#pragma once

#include "engine/resources/PoolBase.h"
#include "engine/resources/SharedFileReference.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace norvo
{
/** One pooled resource. The reference count counts its strong holders. */
template <typename DataType>
class PoolEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PoolEntry>;

    explicit PoolEntry (const PoolHelpers::Reference& r) : ref (r)
    {
        // Made at once, so weak handles created later on other threads only read it.
        masterReference.getSharedPointer (this);
    }

    ~PoolEntry() override { masterReference.clear(); }

    PoolHelpers::Reference ref;
    DataType data {};
    juce::var additionalData;

    // The file's modification time and size when it was read: a rewritten file is read again.
    juce::int64 fileTime = 0, fileSize = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolEntry)
};

/** The pool of one data type: entries loaded by this pool's lookups, the ones it keeps alive, and the
    process-wide cache that every pool of the type shares. Every operation may be called from any
    thread; the pool's lists are guarded by its anchor's lock and the cache by its own. Decoding
    runs outside both, so a long decode holds up no other look-up or release; lookups of a
    resource that is being decoded wait for that decode and share its entry. An entry's data never
    changes once published: a re-read lists a new entry in its place, and holders of the old one
    keep reading it without a lock. */
template <typename DataType>
class SharedPoolBase : public PoolBase
{
public:
    using Entry = PoolEntry<DataType>;

    /** How users hold an entry: a strong handle keeps it alive, a weak one does not. */
    class ManagedEntryPtr
    {
    public:
        ManagedEntryPtr() = default;
        ManagedEntryPtr (SharedPoolBase* pool, Entry* entry, bool isStrong);
        ManagedEntryPtr (const ManagedEntryPtr& other);
        ManagedEntryPtr (ManagedEntryPtr&& other) noexcept;
        ManagedEntryPtr& operator= (const ManagedEntryPtr& other);
        ManagedEntryPtr& operator= (ManagedEntryPtr&& other) noexcept;
        ~ManagedEntryPtr();

        /** Turns a strong handle weak; the pool drops the entry when nobody else holds it. */
        void clearStrongReference();

        Entry* get() const noexcept { return strong ? strongReference.get() : weakReference.get(); }
        Entry* operator->() const noexcept { return get(); }
        explicit operator bool() const noexcept { return get() != nullptr; }

        bool isStrong() const noexcept { return strong; }
        bool isValid() const;
        SharedPoolBase* getPool() const noexcept;

        DataType* getData() const noexcept;
        PoolHelpers::Reference getRef() const;
        juce::var getAdditionalData() const;

    private:
        void release();

        bool strong = true;
        std::shared_ptr<Anchor> anchor;
        typename Entry::Ptr strongReference;
        juce::WeakReference<Entry> weakReference;
    };

    SharedPoolBase (ResourceHost& host, FileHandlerBase* parentHandler);
    ~SharedPoolBase() override;

    int getNumLoadedFiles() const override;
    PoolHelpers::Reference getReference (int index) const override;
    void clearData() override;
    juce::var getAdditionalData (const PoolHelpers::Reference& ref) const override;
    juce::StringArray getTextDataForId (int index) const override;

    /** The sum of the listed entries' size figures (bytes, or samples of a sample map); an entry
        whose data is gone counts 0. */
    juce::int64 getTotalSizeFigure() const;
    void writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& ref) override;

    /** The listed entry with that hash code, without loading anything. */
    ManagedEntryPtr getWeakEntryPtr (const PoolHelpers::Reference& ref) const;

    /** The one way into the pool: finds the entry or decodes it from the embedded file or disk.
        An empty handle when the resource was not found. */
    ManagedEntryPtr loadFromReference (PoolHelpers::Reference ref, PoolHelpers::LookupMode mode);

    /** The additional-data pool always keeps what it loads. */
    ManagedEntryPtr loadFromReference (PoolHelpers::Reference ref) requires std::is_same_v<DataType, AdditionalDataReference>
    {
        return loadFromReference (std::move (ref), PoolHelpers::FindOrLoadStrong);
    }

    /** Loads every item of the attached resource file and keeps it. */
    void loadAllFilesFromDataProvider();

    /** Drops every entry and loads, and keeps, every file of the pool's folder in its owner's
        folder. One event without reference follows. */
    void loadAllFilesFromDirectory();

    bool isFullyLoaded() const noexcept { return fullyLoaded.load(); }
    void setFullyLoaded (bool loaded) noexcept { fullyLoaded.store (loaded); }

    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formats; }

    /** The number of entries held by the process-wide cache of this data type. */
    static int getNumCachedEntries();

    /** Whether a cache of this data type exists, that is whether any pool of it exists. */
    static bool hasSharedCache();

private:
    struct SharedCache
    {
        std::mutex lock;
        int numPools = 0;
        std::unique_ptr<std::vector<typename Entry::Ptr>> entries;
    };

    // A decode in progress: other lookups of the same hash wait for it instead of decoding again.
    struct PendingDecode
    {
        void finish (bool wasDecoded);
        bool waitForResult();

        juce::int64 hash = 0;

        // Set for a re-read from the start, for a new entry once it is published; it keeps the
        // entry alive until every waiter holds a handle of its own.
        typename Entry::Ptr entry;
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool decoded = false;
    };

    static SharedCache& getSharedCache();

    Entry* findListed (juce::int64 hash) const;
    int indexOfListed (juce::int64 hash) const;
    std::shared_ptr<PendingDecode> findPending (juce::int64 hash) const;
    std::shared_ptr<PendingDecode> addPending (juce::int64 hash, Entry* entry);
    void removePending (const std::shared_ptr<PendingDecode>& p);
    bool decodeInto (DataType& data, juce::var& additionalData, const PoolHelpers::Reference& ref, bool isReload);
    ManagedEntryPtr reread (const std::shared_ptr<PendingDecode>& pending, const PoolHelpers::Reference& ref);
    void replaceListed (Entry& old, Entry& fresh);
    ManagedEntryPtr publish (typename Entry::Ptr entry, PoolHelpers::LookupMode mode);
    void logNotFound (const PoolHelpers::Reference& ref);

    std::atomic<bool> fullyLoaded { false };
    std::vector<ManagedEntryPtr> weakPool;
    std::vector<ManagedEntryPtr> strongPool;
    std::vector<std::shared_ptr<PendingDecode>> pendingDecodes;
    juce::AudioFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE (SharedPoolBase)
};

using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
using ImagePool = SharedPoolBase<juce::Image>;
using SampleMapPool = SharedPoolBase<juce::ValueTree>;
using MidiFilePool = SharedPoolBase<MidiFileReference>;
using AdditionalDataPool = SharedPoolBase<AdditionalDataReference>;

extern template class SharedPoolBase<juce::AudioBuffer<float>>;
extern template class SharedPoolBase<juce::Image>;
extern template class SharedPoolBase<juce::ValueTree>;
extern template class SharedPoolBase<MidiFileReference>;
extern template class SharedPoolBase<AdditionalDataReference>;

} // namespace norvo

/*
 * Loads resources of five data types by reference and shares them through counted entries.
 * loadFromReference() asks the process-wide cache, then the pool's own list, then the decodes
 * already running, as far as the lookup mode allows, before it decodes anything itself; PoolTraits
 * supplies what differs between the types. The weak list names what is loaded, the strong list
 * keeps part of it alive, and both are used under the pool lock, while decoding runs after that
 * lock is released. Where the pool lock and the cache lock are held together, the pool lock is
 * taken first.
 */
#include "engine/resources/SharedPoolBase.h"

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "engine/resources/PoolKeys.h"

#include <algorithm>

namespace norvo
{
namespace
{
using Ref = PoolHelpers::Reference;
using Compressor = PoolBase::DataProvider::Compressor;

// The primary template has no body, so a pool of a type without a specialisation below does not
// compile.
template <typename DataType>
struct PoolTraits;

template <>
struct PoolTraits<juce::AudioBuffer<float>>
{
    using T = juce::AudioBuffer<float>;
    static constexpr auto type = FileHandlerBase::AudioFiles;

    static int sizeFigure (const T& b) { return PoolHelpers::getByteFigure (b.getNumChannels(), b.getNumSamples()); }
    static bool hasData (const T& b) { return b.getNumChannels() > 0; }
    static void write (const Compressor& c, juce::OutputStream& o, const T& d, const juce::File& f) { c.writeAudioFile (o, d, f); }
    static void readChunk (const Compressor& c, juce::InputStream* s, T& d) { c.readAudioFile (s, d); }

    static void decodeFile (SharedPoolBase<T>& pool, juce::InputStream* s, T& d, juce::var& ad, const Ref& ref)
    {
        if (const auto problem = PoolHelpers::loadAudioFileWithMetadata (pool.getAudioFormatManager(), s, d, ad);
            problem.isNotEmpty())
            pool.getHost().logMessage (ref.reference + " is not a readable audio file: " + problem);
    }
};

// The framework's image cache is the message thread's (its timer, its list): a pool loading on
// another thread hands the image over to be cached there.
void addToImageCache (const juce::Image& image, juce::int64 hash)
{
    // A worker must not create the message manager, so without an existing one the image is simply
    // not cached. The lambda's copy of the image shares its pixels by reference count, which keeps
    // them alive until the message runs.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
        juce::ImageCache::addImageToCache (image, hash);
    else if (mm != nullptr)
        juce::MessageManager::callAsync ([image, hash] { juce::ImageCache::addImageToCache (image, hash); });
}

template <>
struct PoolTraits<juce::Image>
{
    using T = juce::Image;
    static constexpr auto type = FileHandlerBase::Images;

    static int sizeFigure (const T& i) { return i.isNull() ? 0 : PoolHelpers::getByteFigure (i.getWidth(), i.getHeight()); }
    static bool hasData (const T& i) { return i.isValid(); }
    static void write (const Compressor& c, juce::OutputStream& o, const T& d, const juce::File& f) { c.writeImage (o, d, f); }
    static void readChunk (const Compressor& c, juce::InputStream* s, T& d) { c.readImage (s, d); }

    static void decodeFile (SharedPoolBase<T>& pool, juce::InputStream* s, T& d, juce::var& ad, const Ref& ref)
    {
        // decodeFile() owns the raw stream it is handed, and the smart pointer frees it.
        std::unique_ptr<juce::InputStream> owned (s);
        juce::String error;
        d = PoolHelpers::decodeImage (*owned, error);
        // Closes the file before the result is cached or logged.
        owned.reset();

        if (d.isValid())
            addToImageCache (d, ref.hashCode);
        else
            pool.getHost().logMessage (ref.reference + " is not a readable image: " + error);

        PoolHelpers::describeImage (d, ad);
    }
};

template <>
struct PoolTraits<juce::ValueTree>
{
    using T = juce::ValueTree;
    static constexpr auto type = FileHandlerBase::SampleMaps;

    // Sample maps are measured by their direct children, not by bytes.
    static int sizeFigure (const T& t) { return t.isValid() ? t.getNumChildren() : 0; }
    static bool hasData (const T& t) { return t.isValid(); }
    static void write (const Compressor& c, juce::OutputStream& o, const T& d, const juce::File& f) { c.writeValueTree (o, d, f); }
    static void readChunk (const Compressor& c, juce::InputStream* s, T& d) { c.readValueTree (s, d); }

    static void decodeFile (SharedPoolBase<T>&, juce::InputStream* s, T& d, juce::var& ad, const Ref&)
    {
        PoolHelpers::loadSampleMapFile (s, d, ad);
    }
};

template <>
struct PoolTraits<MidiFileReference>
{
    using T = MidiFileReference;
    static constexpr auto type = FileHandlerBase::MidiFiles;

    // Gives the position of the last event in quarters of a quarter note. With 960 ticks per
    // quarter note and a last event at tick 3840 this is 3840 * 4 / 960 = 16. A time format of
    // zero or below, which JUCE uses for SMPTE timing, counts as 96 ticks, and a file without
    // events gives 0.
    static int sizeFigure (const T& m)
    {
        const auto& file = m.getData();
        double latest = 0.0;

        // Looking only at a track's last event relies on the events being in time order.
        for (int i = 0; i < file.getNumTracks(); ++i)
            if (auto* track = file.getTrack (i); track != nullptr && track->getNumEvents() > 0)
                latest = juce::jmax (latest, track->getEventPointer (track->getNumEvents() - 1)->message.getTimeStamp());

        // A file's delays add up past any int; the figure is counted in doubles and capped.
        const auto ticks = file.getTimeFormat() > 0 ? (double) file.getTimeFormat() : 96.0;
        return (int) juce::jmin (latest * 4.0 / ticks, (double) std::numeric_limits<int>::max());
    }

    // A reference holds an object from its construction on, so this check keeps no MIDI entry from
    // being written.
    static bool hasData (const T&) { return true; }
    static void write (const Compressor& c, juce::OutputStream& o, const T& d, const juce::File& f) { c.writeMidiFile (o, d, f); }

    static void readChunk (const Compressor& c, juce::InputStream* s, T& d)
    {
        c.readMidiFile (s, d);
    }

    static void decodeFile (SharedPoolBase<T>& pool, juce::InputStream* s, T& d, juce::var& ad, const Ref& ref)
    {
        std::unique_ptr<juce::InputStream> owned (s);

        if (const auto problem = PoolHelpers::readMidiFile (*owned, d.getData()); problem.isNotEmpty())
            pool.getHost().logMessage (ref.reference + " is not a readable MIDI file: " + problem);

        PoolHelpers::describeMidiFile (d.getId(), ad);
    }
};

template <>
struct PoolTraits<AdditionalDataReference>
{
    using T = AdditionalDataReference;
    static constexpr auto type = FileHandlerBase::AdditionalSourceCode;

    static int sizeFigure (const T& t) { return t.getData().length(); }
    static bool hasData (const T&) { return true; }
    static void write (const Compressor& c, juce::OutputStream& o, const T& d, const juce::File& f) { c.writeString (o, d, f); }

    static void readChunk (const Compressor& c, juce::InputStream* s, T& d)
    {
        c.readString (s, d);
    }

    static void decodeFile (SharedPoolBase<T>&, juce::InputStream* s, T& d, juce::var& ad, const Ref&)
    {
        std::unique_ptr<juce::InputStream> owned (s);
        d.getData() = owned->readEntireStreamAsString();
        // Texts carry no metadata; the empty object gives readers an object instead of a void var.
        ad = juce::var (new juce::DynamicObject());
    }
};

// These modes name a file on disk whose time and size can be compared. Entries of other modes have
// none and do not go stale.
bool isFileMode (Ref::Mode m)
{
    return m == Ref::AbsoluteFile || m == Ref::ExpansionFile || m == Ref::ProjectSampleFile;
}

// What a file looked like when it was read; the default size of -1 matches no real file.
struct FileStamp
{
    juce::int64 time = 0, size = -1;
};

FileStamp stampOf (const Ref& ref)
{
    if (! isFileMode (ref.mode))
        return {};

    return { ref.file.getLastModificationTime().toMilliseconds(), ref.file.getSize() };
}

template <typename EntryType>
bool isStale (const EntryType& e)
{
    if (! isFileMode (e.ref.mode))
        return false;

    // Either difference is enough: a rewrite of equal length shows in the time, one within the
    // same clock step in the size. A deleted file reports zero for both, so its entry turns stale,
    // and the re-read that follows fails.
    const auto now = stampOf (e.ref);
    return now.time != e.fileTime || now.size != e.fileSize;
}

template <typename EntryType>
void stamp (EntryType& e, FileStamp s)
{
    e.fileTime = s.time;
    e.fileSize = s.size;
}

// The caller owns the returned stream. Null means that the file could not be opened.
juce::InputStream* openFile (const Ref& ref)
{
    auto stream = std::make_unique<juce::FileInputStream> (ref.file);
    return stream->openedOk() ? stream.release() : nullptr;
}
} // namespace

// ManagedEntryPtr

template <typename DataType>
SharedPoolBase<DataType>::ManagedEntryPtr::ManagedEntryPtr (SharedPoolBase* pool, Entry* entry, bool isStrong)
    : strong (isStrong), anchor (pool != nullptr ? pool->getAnchor() : nullptr)
{
    // A strong handle raises the entry's reference count and keeps it alive; a weak one only
    // watches it and reads null once the entry has died.
    if (strong)
        strongReference = entry;
    else
        weakReference = entry;
}

template <typename DataType>
SharedPoolBase<DataType>::ManagedEntryPtr::ManagedEntryPtr (const ManagedEntryPtr& other)
    : strong (other.strong), anchor (other.anchor), strongReference (other.strongReference),
      weakReference (other.weakReference)
{
}

template <typename DataType>
SharedPoolBase<DataType>::ManagedEntryPtr::ManagedEntryPtr (ManagedEntryPtr&& other) noexcept
    : strong (other.strong), anchor (std::move (other.anchor)), strongReference (std::move (other.strongReference)),
      weakReference (std::move (other.weakReference))
{
    // Leaves the source like a released handle, strong with nothing referenced, so its destructor
    // has nothing to give up.
    other.strong = true;
}

template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr&
SharedPoolBase<DataType>::ManagedEntryPtr::operator= (const ManagedEntryPtr& other)
{
    if (this != &other)
    {
        // The copy takes its reference before the move assignment releases the old entry, so that
        // release cannot destroy what is being assigned.
        auto copy = other;
        *this = std::move (copy);
    }

    return *this;
}

template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr&
SharedPoolBase<DataType>::ManagedEntryPtr::operator= (ManagedEntryPtr&& other) noexcept
{
    if (this != &other)
    {
        // The old entry must go through release() before the members are overwritten. A plain
        // assignment would drop it outside the pool lock and leave its list element behind.
        release();
        strong = other.strong;
        anchor = std::move (other.anchor);
        strongReference = std::move (other.strongReference);
        weakReference = std::move (other.weakReference);
        other.strong = true;
    }

    return *this;
}

template <typename DataType>
SharedPoolBase<DataType>::ManagedEntryPtr::~ManagedEntryPtr()
{
    release();
}

template <typename DataType>
void SharedPoolBase<DataType>::ManagedEntryPtr::release()
{
    // For a listed entry this turns the handle weak. The block below deals with what is still
    // strong afterwards, such as an unlisted entry or one whose pool is gone.
    if (strong)
        clearStrongReference();

    weakReference = nullptr;

    // Listed entries die under their pool's lock, so searches on other threads never see one half gone.
    if (strongReference != nullptr)
    {
        if (anchor != nullptr)
        {
            const std::lock_guard<std::recursive_mutex> sl (anchor->lock);
            strongReference = nullptr;
        }
        else
        {
            strongReference = nullptr;
        }
    }

    // The anchor holds the mutex used above, so it is let go only after the guard has unlocked it.
    anchor.reset();
    strong = true;
}

// Trades the strong reference for a weak one and removes the entry's list element if no owner is
// left. With two strong handles on a listed entry, the first call finds the element still alive
// and sends EntryChanged; the second finds it null, erases it and sends EntriesRemoved.
template <typename DataType>
void SharedPoolBase<DataType>::ManagedEntryPtr::clearStrongReference()
{
    if (anchor == nullptr || ! strong)
        return;

    // The lock lives in the anchor and not in the pool, so a handle can still take it when the
    // pool pointer reads null.
    const std::lock_guard<std::recursive_mutex> sl (anchor->lock);
    auto* pool = static_cast<SharedPoolBase*> (anchor->pool.load());
    auto* entry = strongReference.get();

    // A file that vanished from disk must not leave its element behind, so only the mode counts here.
    if (pool == nullptr || entry == nullptr || entry->ref.mode == Ref::Invalid)
        return;

    // The search compares hashes of live entries, so it must run before the strong reference is
    // dropped. An entry that is only in the shared cache gives -1; its handle stays strong and
    // release() drops it.
    const auto index = pool->indexOfListed (entry->ref.hashCode);

    if (index < 0)
        return;

    // Copied because the entry may be destroyed two lines further down while the notification
    // still needs its reference.
    const auto ref = entry->ref;
    weakReference = entry;
    strongReference = nullptr;
    strong = false;

    if (pool->weakPool[(size_t) index].get() != nullptr)
    {
        pool->getNotifier().sendNotification (EntryChanged, ref);
    }
    else
    {
        pool->weakPool.erase (pool->weakPool.begin() + index);
        pool->getNotifier().sendNotification (EntriesRemoved, ref);
    }
}

template <typename DataType>
bool SharedPoolBase<DataType>::ManagedEntryPtr::isValid() const
{
    auto* e = get();
    return e != nullptr && e->ref.isValid();
}

template <typename DataType>
SharedPoolBase<DataType>* SharedPoolBase<DataType>::ManagedEntryPtr::getPool() const noexcept
{
    return anchor != nullptr ? static_cast<SharedPoolBase*> (anchor->pool.load()) : nullptr;
}

// The pointer leads into the entry, so the caller needs a strong handle for as long as it uses the
// data.
template <typename DataType>
DataType* SharedPoolBase<DataType>::ManagedEntryPtr::getData() const noexcept
{
    auto* e = get();
    return e != nullptr ? &e->data : nullptr;
}

template <typename DataType>
PoolHelpers::Reference SharedPoolBase<DataType>::ManagedEntryPtr::getRef() const
{
    auto* e = get();
    return e != nullptr ? e->ref : Ref();
}

template <typename DataType>
juce::var SharedPoolBase<DataType>::ManagedEntryPtr::getAdditionalData() const
{
    auto* e = get();
    return e != nullptr ? e->additionalData : juce::var();
}

// Pool

template <typename DataType>
typename SharedPoolBase<DataType>::SharedCache& SharedPoolBase<DataType>::getSharedCache()
{
    // A static inside a template member: each data type has a cache of its own, shared by the
    // pools of that type in the process.
    static SharedCache cache;
    return cache;
}

template <typename DataType>
SharedPoolBase<DataType>::SharedPoolBase (ResourceHost& resourceHost, FileHandlerBase* parent)
    : PoolBase (resourceHost, parent, PoolTraits<DataType>::type)
{
    auto& cache = getSharedCache();

    {
        const std::lock_guard<std::mutex> sl (cache.lock);

        // The first pool of a type creates the vector and the last one to go takes it away, so it
        // exists exactly while numPools is above zero.
        if (cache.numPools++ == 0)
            cache.entries = std::make_unique<std::vector<typename Entry::Ptr>>();
    }

    if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
    {
        formats.registerBasicFormats();
        // The format manager takes ownership of the new format object.
        formats.registerFormat (new vexa::NorvoLosslessAudioFormat(), false);
    }
}

template <typename DataType>
SharedPoolBase<DataType>::~SharedPoolBase()
{
    // The order matters: deliveries stop before the contents go, and the handles released by
    // clearData() still reach the pool through the anchor, which is detached only afterwards.
    stopEventDeliveries();
    clearData();
    detachAnchor();

    std::unique_ptr<std::vector<typename Entry::Ptr>> released;
    auto& cache = getSharedCache();

    {
        const std::lock_guard<std::mutex> sl (cache.lock);

        // The vector is only moved out here and emptied after the lock is released, so entries are
        // not destroyed while the cache lock is held.
        if (--cache.numPools == 0)
            released = std::move (cache.entries);
    }

    if (released != nullptr)
        while (! released->empty())
            released->pop_back();
}

template <typename DataType>
int SharedPoolBase<DataType>::getNumCachedEntries()
{
    auto& cache = getSharedCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    return cache.entries != nullptr ? (int) cache.entries->size() : 0;
}

template <typename DataType>
bool SharedPoolBase<DataType>::hasSharedCache()
{
    auto& cache = getSharedCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    return cache.entries != nullptr;
}

// Entries that publish() put into the shared cache are not in this list and do not count.
template <typename DataType>
int SharedPoolBase<DataType>::getNumLoadedFiles() const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    return (int) weakPool.size();
}

// Searches the list from the front and skips elements whose entry has died. Callers hold the pool
// lock, and the index is valid only while they do.
template <typename DataType>
int SharedPoolBase<DataType>::indexOfListed (juce::int64 hash) const
{
    for (size_t i = 0; i < weakPool.size(); ++i)
        if (auto* e = weakPool[i].get(); e != nullptr && e->ref.hashCode == hash)
            return (int) i;

    return -1;
}

template <typename DataType>
typename SharedPoolBase<DataType>::Entry* SharedPoolBase<DataType>::findListed (juce::int64 hash) const
{
    const auto index = indexOfListed (hash);
    return index >= 0 ? weakPool[(size_t) index].get() : nullptr;
}

// An index out of range and an element whose entry has died both give a default reference.
template <typename DataType>
PoolHelpers::Reference SharedPoolBase<DataType>::getReference (int index) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    if (juce::isPositiveAndBelow (index, (int) weakPool.size()))
        if (auto* e = weakPool[(size_t) index].get())
            return e->ref;

    return {};
}

template <typename DataType>
void SharedPoolBase<DataType>::clearData()
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // Releasing the handles sends an event for each listed entry; the hold gathers them into the
    // single one sent at the end.
    getNotifier().hold();

    {
        // The strong handles go first and from a moved-out list, because their release searches
        // weakPool and may erase from it. It must therefore be intact here and not be iterated.
        auto kept = std::move (strongPool);
        strongPool.clear();

        for (auto& p : kept)
            p = ManagedEntryPtr();
    }

    {
        // What is still listed belongs to entries that handles elsewhere keep alive. They keep
        // their data, but later lookups no longer find them in this list.
        auto listed = std::move (weakPool);
        weakPool.clear();
    }

    fullyLoaded.store (false);
    getNotifier().sendHeldNotification (EntriesRemoved);
}

template <typename DataType>
juce::var SharedPoolBase<DataType>::getAdditionalData (const PoolHelpers::Reference& ref) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    if (auto* e = findListed (ref.hashCode))
        return e->additionalData;

    return {};
}

template <typename DataType>
juce::StringArray SharedPoolBase<DataType>::getTextDataForId (int index) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    if (! juce::isPositiveAndBelow (index, (int) weakPool.size()))
        return {};

    auto* e = weakPool[(size_t) index].get();

    if (e == nullptr)
        return {};

    // A figure of 2560 is shown as "2.5 kB".
    const auto kiloBytes = (float) PoolTraits<DataType>::sizeFigure (e->data) * (1.0f / 1024.0f);
    return { e->ref.reference, juce::String (kiloBytes, 1) + " kB", juce::String (e->getReferenceCount()) };
}

template <typename DataType>
juce::int64 SharedPoolBase<DataType>::getTotalSizeFigure() const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // Summed in 64 bits, as the int figures of several large entries can exceed an int.
    juce::int64 total = 0;

    for (const auto& p : weakPool)
        if (auto* e = p.get())
            total += PoolTraits<DataType>::sizeFigure (e->data);

    return total;
}

template <typename DataType>
void SharedPoolBase<DataType>::writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& ref)
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    auto* e = findListed (ref.hashCode);

    // An entry whose file could not be decoded has nothing worth storing; writing its empty state
    // would put a broken item into the resource file.
    if (e == nullptr || ! PoolTraits<DataType>::hasData (e->data))
        return;

    // An embedded reference names no file on disk, so the compressor gets an empty File instead.
    const auto source = e->ref.mode == Ref::Embedded ? juce::File() : e->ref.file;
    PoolTraits<DataType>::write (getDataProvider().getCompressor(), output, e->data, source);
}

// The returned handle does not keep the entry alive, so it can turn empty as soon as the last
// strong handle goes.
template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr
SharedPoolBase<DataType>::getWeakEntryPtr (const PoolHelpers::Reference& ref) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    if (auto* e = findListed (ref.hashCode))
        return ManagedEntryPtr (const_cast<SharedPoolBase*> (this), e, false);

    return {};
}

template <typename DataType>
void SharedPoolBase<DataType>::logNotFound (const PoolHelpers::Reference& ref)
{
    getHost().logMessage (ref.reference + " wasn't found.");
}

// Wakes the threads blocked in waitForResult(). The flags change under the lock, so a waiter
// cannot miss them between its test and its sleep.
template <typename DataType>
void SharedPoolBase<DataType>::PendingDecode::finish (bool wasDecoded)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        finished = true;
        decoded = wasDecoded;
    }

    done.notify_all();
}

template <typename DataType>
bool SharedPoolBase<DataType>::PendingDecode::waitForResult()
{
    std::unique_lock<std::mutex> sl (lock);
    // The predicate covers both a spurious wake-up and a finish() that came before the wait began.
    done.wait (sl, [this] { return finished; });
    return decoded;
}

// Called under the pool lock, as are addPending() and removePending(); that is what keeps
// searching lookups from starting two decodes of one hash.
template <typename DataType>
std::shared_ptr<typename SharedPoolBase<DataType>::PendingDecode>
SharedPoolBase<DataType>::findPending (juce::int64 hash) const
{
    for (auto& p : pendingDecodes)
        if (p->hash == hash)
            return p;

    return {};
}

// The entry is the listed one for a re-read and null for a first load. Whoever adds a pending
// decode must remove it and call finish(), or its waiters block for good.
template <typename DataType>
std::shared_ptr<typename SharedPoolBase<DataType>::PendingDecode>
SharedPoolBase<DataType>::addPending (juce::int64 hash, Entry* entry)
{
    auto p = std::make_shared<PendingDecode>();
    p->hash = hash;
    p->entry = entry;
    pendingDecodes.push_back (p);
    return p;
}

template <typename DataType>
void SharedPoolBase<DataType>::removePending (const std::shared_ptr<PendingDecode>& p)
{
    pendingDecodes.erase (std::remove (pendingDecodes.begin(), pendingDecodes.end(), p), pendingDecodes.end());
}

// False means that there was no stream to read. A file that opens but cannot be parsed still
// counts as decoded, so its entry is published with whatever data decodeFile() left.
template <typename DataType>
bool SharedPoolBase<DataType>::decodeInto (DataType& data, juce::var& additionalData, const PoolHelpers::Reference& ref,
                                           bool isReload)
{
    if (isFileMode (ref.mode))
    {
        auto* stream = openFile (ref);

        if (stream == nullptr)
        {
            logNotFound (ref);
            return false;
        }

        PoolTraits<DataType>::decodeFile (*this, stream, data, additionalData, ref);
        return true;
    }

    if (ref.mode == Ref::Embedded)
    {
        // An embedded item may belong to another pool, and its stream and additional data must
        // then both come from that pool's provider.
        auto* owner = ref.embeddingPool != nullptr ? ref.embeddingPool : this;
        auto* stream = owner->getDataProvider().createInputStream (ref.reference);

        if (stream == nullptr)
        {
            // A missing embedded item is passed over silently on a first load and logged on a
            // re-read.
            if (isReload)
                logNotFound (ref);

            return false;
        }

        PoolTraits<DataType>::readChunk (getDataProvider().getCompressor(), stream, data);
        additionalData = owner->getDataProvider().createAdditionalData (ref.reference);
        return true;
    }

    logNotFound (ref);
    return false;
}

// Outside the pool lock. The listed entry is only read: a re-read publishes a new entry in its
// place, so a reader that holds the old one keeps its data whole while it needs it.
template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr
SharedPoolBase<DataType>::reread (const std::shared_ptr<PendingDecode>& pending, const PoolHelpers::Reference& ref)
{
    // A counted reference, since the other holders of the listed entry may let go while this
    // thread decodes.
    typename Entry::Ptr old = pending->entry;
    typename Entry::Ptr fresh = new Entry (old->ref);

    // Starts from the old data, so a file that no longer decodes leaves what was read before.
    fresh->data = old->data;
    fresh->additionalData = old->additionalData;
    // Stamped before the file is read: if it is rewritten during the decode, the stamp is older
    // than the file and the next lookup reads it again.
    stamp (*fresh, stampOf (ref));
    const bool decoded = decodeInto (fresh->data, fresh->additionalData, ref, true);

    {
        // The swap and the removal of the pending decode share one lock, so another lookup sees
        // either the running decode or the fresh entry.
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

        if (decoded)
        {
            replaceListed (*old, *fresh);
            pending->entry = fresh;
        }

        // The old entry may die with this reference: like every entry, under the lock.
        old = nullptr;
        removePending (pending);
    }

    // Comes after pending->entry is set, because waiters read it once they wake, and after the
    // pool lock is released, because they take that lock next.
    pending->finish (decoded);

    if (! decoded)
        return {};

    getNotifier().sendReloadNotification (ref);
    return ManagedEntryPtr (this, fresh.get(), true);
}

// Under the pool lock.
template <typename DataType>
void SharedPoolBase<DataType>::replaceListed (Entry& old, Entry& fresh)
{
    // The weak list goes first: releasing an old strong handle below searches it by hash, finds
    // the fresh entry alive under the same hash and so erases nothing.
    for (auto& p : weakPool)
        if (p.get() == &old)
            p = ManagedEntryPtr (this, &fresh, false);

    for (auto& p : strongPool)
        if (p.get() == &old)
            p = ManagedEntryPtr (this, &fresh, true);
}

// Under the pool lock.
template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr
SharedPoolBase<DataType>::publish (typename Entry::Ptr entry, PoolHelpers::LookupMode mode)
{
    const bool embedded = entry->ref.mode == Ref::Embedded;

    // Embedded entries qualify for the shared cache in every mode, others only where the mode
    // allows it. A cached entry joins neither list of the pool; the cache's own reference keeps it
    // alive.
    if (usesSharedCache() && (embedded || PoolHelpers::mayUseSharedCache (mode)))
    {
        auto& cache = getSharedCache();
        const std::lock_guard<std::mutex> cl (cache.lock);

        // Another instance may have decoded the same resource meanwhile: share its entry. One
        // read before its file was rewritten gives way; its holders keep it while they need it.
        bool replaced = false;

        for (auto& e : *cache.entries)
        {
            if (e->ref.hashCode == entry->ref.hashCode)
            {
                // The entry just decoded is dropped in favour of the cached one, and no EntryAdded
                // is sent.
                if (! isStale (*e))
                    return ManagedEntryPtr (this, e.get(), true);

                e = entry;
                replaced = true;
                break;
            }
        }

        if (! replaced)
            cache.entries->push_back (entry);
    }
    else
    {
        // On this path the entry is always listed weakly. Unless a strong handle joins it below,
        // it lives only as long as its users' handles, and the last release erases the element.
        weakPool.push_back (ManagedEntryPtr (this, entry.get(), false));

        if (embedded || PoolHelpers::keepsEntry (mode))
            strongPool.push_back (ManagedEntryPtr (this, entry.get(), true));
    }

    getNotifier().sendNotification (EntryAdded, {});
    return ManagedEntryPtr (this, entry.get(), true);
}

// Returns a strong handle, or an empty one when nothing could be decoded. Under the lock the call
// either finds a current entry or settles on one role: wait for a running decode, re-read a listed
// entry or decode a new one. If threads A and B ask for the same unlisted hash in a searching
// mode, A adds a pending decode and B finds it, waits and gets A's entry.
template <typename DataType>
typename SharedPoolBase<DataType>::ManagedEntryPtr
SharedPoolBase<DataType>::loadFromReference (PoolHelpers::Reference ref, PoolHelpers::LookupMode mode)
{
    // A hash known to the data provider turns a file reference into an embedded one, so packed
    // data wins over the file on disk.
    if (ref.mode == Ref::Embedded || getDataProvider().containsHash (ref.hashCode))
        ref = Ref::makeEmbedded (ref.reference, this, ref.type);

    std::shared_ptr<PendingDecode> running, own;
    typename Entry::Ptr entry;

    {
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

        if (usesSharedCache())
        {
            // The cache is asked before the mode is looked at, so a current cached entry is
            // returned even to a mode that re-reads.
            auto& cache = getSharedCache();
            const std::lock_guard<std::mutex> cl (cache.lock);

            for (auto& e : *cache.entries)
                if (e->ref.hashCode == ref.hashCode && ! isStale (*e))
                    return ManagedEntryPtr (this, e.get(), true);
        }

        if (PoolHelpers::searchesPool (mode))
        {
            auto* match = findListed (ref.hashCode);

            if (match != nullptr && ! PoolHelpers::rereadsEntry (mode) && ! isStale (*match))
            {
                getNotifier().sendNotification (EntryChanged, ref);
                return ManagedEntryPtr (this, match, true);
            }

            // A decode already running is joined for a stale match too, so two threads do not
            // re-read the same file side by side.
            running = findPending (ref.hashCode);

            // Here entry stays null, which is what sends the call to reread() below.
            if (running == nullptr && match != nullptr)
                own = addPending (ref.hashCode, match);
        }

        if (running == nullptr && own == nullptr)
        {
            entry = new Entry (ref);

            // Modes that do not search the pool add no pending decode, so several such loads of
            // one hash may run at once.
            if (PoolHelpers::searchesPool (mode))
                own = addPending (ref.hashCode, nullptr);
        }
    }

    if (running != nullptr)
    {
        // The wait happens outside the pool lock, which the decoding thread needs to publish its
        // entry.
        if (! running->waitForResult())
            return {};

        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
        getNotifier().sendNotification (EntryChanged, ref);
        return ManagedEntryPtr (this, running->entry.get(), true);
    }

    if (entry == nullptr)
        return reread (own, ref);

    // The stamp precedes the decode for the same reason as in reread().
    stamp (*entry, stampOf (ref));
    const bool decoded = decodeInto (entry->data, entry->additionalData, ref, false);
    ManagedEntryPtr result;

    {
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

        if (decoded)
            result = publish (entry, mode);

        // Removed under the same lock that published the entry, so no lookup finds neither of them
        // and decodes again. The result may be another pool's cached entry, and waiters must get
        // that one.
        if (own != nullptr)
        {
            own->entry = result.get();
            removePending (own);
        }
    }

    // A failed decode has to wake the waiters too; they then return an empty handle.
    if (own != nullptr)
        own->finish (decoded);

    return result;
}

template <typename DataType>
void SharedPoolBase<DataType>::loadAllFilesFromDataProvider()
{
    // The flag goes up before the first item is loaded, whereas loadAllFilesFromDirectory() sets
    // it after the last.
    setFullyLoaded (true);
    getNotifier().hold();

    for (const auto& ref : getDataProvider().collectEmbeddedReferences())
        loadFromReference (ref, PoolHelpers::FindOrLoadStrong);

    getNotifier().sendHeldNotification (EntryAdded);
}

template <typename DataType>
void SharedPoolBase<DataType>::loadAllFilesFromDirectory()
{
    // Starting empty keeps files deleted since the last run from staying listed. It also happens
    // when there is no file handler to load from.
    clearData();

    auto* handler = getFileHandler();

    if (handler == nullptr)
        return;

    // The pool keeps its own copy of every file, so the process-wide cache is left out while it
    // fills; the hold ends with one event however the loading ends.
    struct Filling
    {
        SharedPoolBase& pool;
        // Initialised before the constructor's body switches the cache off, and after pool, which
        // must stay declared first. The destructor thus restores the earlier setting, whichever it
        // was.
        const bool usedCache = pool.usesSharedCache();

        explicit Filling (SharedPoolBase& p) : pool (p)
        {
            pool.getNotifier().hold();
            pool.setUseSharedPool (false);
        }

        ~Filling()
        {
            // The cache setting is restored before the event goes out, so a listener that loads
            // something in response takes the usual path.
            pool.setUseSharedPool (usedCache);
            pool.getNotifier().sendHeldNotification (EntryAdded);
        }
    } filling (*this);

    for (const auto& f : FileHandlerBase::findResourceFiles (*handler, getFileType()))
        loadFromReference (PoolHelpers::Reference (getHost(), f.getFullPathName(), getFileType()), PoolHelpers::FindOrLoadStrong);

    setFullyLoaded (true);
}

// The member definitions are in this source file, so other files can link only the types
// instantiated here. A new resource type needs a PoolTraits specialisation and a line of its own.
template class SharedPoolBase<juce::AudioBuffer<float>>;
template class SharedPoolBase<juce::Image>;
template class SharedPoolBase<juce::ValueTree>;
template class SharedPoolBase<MidiFileReference>;
template class SharedPoolBase<AdditionalDataReference>;

} // namespace norvo

#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/resources/PoolHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace norvo
{
template <typename X
> class SharedFileReference;

/** The base of every resource pool: its kind, its listeners and notifier, and the data provider
    that attaches an embedded resource file. */
class PoolBase
{
public:
    /** Shared between a pool and every handle to its entries. The lock guards the pool's entry and
        keep lists and flags; the pool pointer goes null when the pool is destroyed, so handles
        released later on any thread leave it alone. */
    struct Anchor
    {
        std::recursive_mutex lock;
        std::atomic<PoolBase*> pool { nullptr };
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void poolEventWithoutReference0() {}
        virtual void poolEventWithoutReference1() {}
        virtual void poolEntryEvent (PoolHelpers::Reference) {}

        /** Called on the thread that read the entry again, before its lookup returns. */
        virtual void poolEntryReloaded (PoolHelpers::Reference) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    enum EventCode
    {
        EntryAdded = 0,
        EntriesRemoved = 1,
        EntryChanged = 2,
        EntryReloaded = 3
    };

    /** Stores the latest event and delivers it on the message thread. Events are not queued: a later
        one replaces one not yet delivered. */
    class Notifier
    {
    public:
        explicit Notifier (PoolBase& owner) : pool (owner) {}

        /** Any thread, for good: no event is told from now on, and off the message thread it
            returns once an event told there left the pool. */
        void close();

        /** Any thread: stores the event unless notifications are held. */
        void sendNotification (int code, const PoolHelpers::Reference& ref);

        /** Stores event 3 and delivers it at once on the calling thread, held or not. */
        void sendReloadNotification (const PoolHelpers::Reference& ref);

        void hold() noexcept { held.store (true); }
        bool isHeld() const noexcept { return held.load(); }

        /** Ends a hold with one event without reference. */
        void sendHeldNotification (int code);

    private:
        void deliver();
        void tell (int code, const PoolHelpers::Reference& ref);

        PoolBase& pool;
        std::atomic<bool> held { false };
        juce::SpinLock pendingLock;
        int pendingCode = 0;
        PoolHelpers::Reference pendingReference;
        // Last, so it goes first: the pool may go on another thread while an event is told.
        ClosableAsyncUpdate delivery { [this] { deliver(); } };
    };

    /** Attaches a resource file to the pool and writes the pool into a new one. */
    class DataProvider
    {
    public:
        class Compressor
        {
        public:
            virtual ~Compressor() = default;

            virtual void writeValueTree (juce::OutputStream& output, const juce::ValueTree& tree, const juce::File& source) const;
            virtual void writeImage (juce::OutputStream& output, const juce::Image& image, const juce::File& source) const;
            virtual void writeAudioFile (juce::OutputStream& output, const juce::AudioBuffer<float>& buffer, const juce::File& source) const;
            virtual void writeMidiFile (juce::OutputStream& output, const SharedFileReference<juce::MidiFile>& file, const juce::File& source) const;
            virtual void writeString (juce::OutputStream& output, const SharedFileReference<juce::String>& text, const juce::File& source) const;

            virtual void readValueTree (juce::InputStream* input, juce::ValueTree& tree) const;
            virtual void readImage (juce::InputStream* input, juce::Image& image) const;
            virtual void readAudioFile (juce::InputStream* input, juce::AudioBuffer<float>& buffer) const;
            virtual void readMidiFile (juce::InputStream* input, SharedFileReference<juce::MidiFile>& file) const;
            virtual void readString (juce::InputStream* input, SharedFileReference<juce::String>& text) const;
        };

        explicit DataProvider (PoolBase& owner);
        virtual ~DataProvider() = default;

        /** Takes the stream, reads the metadata and clears the pool. */
        virtual juce::Result restorePool (juce::InputStream* input);

        /** The chunk of the item with that exact id, or null. Calls may come from any thread. */
        virtual juce::InputStream* createInputStream (const juce::String& referenceString);

        /** Writes every entry of the pool. Nothing reaches the stream unless every entry could be
            encoded; a failing write is reported and a file stream is cut back to where it began. */
        virtual juce::Result writePool (juce::OutputStream* output, double* progress = nullptr);

        /** The item's properties and child trees less "ID" and "HashCode", or void. */
        juce::var createAdditionalData (const juce::String& referenceString) const;

        bool containsHash (juce::int64 hash) const;
        juce::Array<juce::int64> getEmbeddedHashCodes() const;
        juce::ValueTree getMetadata() const;
        juce::int64 getStreamLength() const;
        juce::int64 getDataOffset() const;

        /** References to every item of the attached file, loaded or not. */
        juce::Array<PoolHelpers::Reference> collectEmbeddedReferences() const;

        const Compressor& getCompressor() const noexcept { return *compressor; }

    private:
        void resetMetadata();

        mutable juce::CriticalSection lock;
        juce::ValueTree metadata;
        juce::int64 dataOffset = -1;
        PoolBase& pool;
        std::unique_ptr<juce::InputStream> input;
        juce::Array<juce::int64> hashCodes;
        juce::int64 streamLength = 0;
        std::unique_ptr<Compressor> compressor;
    };

    PoolBase (ResourceHost& host, FileHandlerBase* parentHandler, FileHandlerBase::SubDirectoryType type);
    virtual ~PoolBase();

    virtual int getNumLoadedFiles() const = 0;
    virtual PoolHelpers::Reference getReference (int index) const = 0;
    virtual void clearData() = 0;
    virtual juce::var getAdditionalData (const PoolHelpers::Reference& ref) const = 0;
    virtual juce::StringArray getTextDataForId (int index) const = 0;
    virtual void writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& ref) = 0;

    juce::Identifier getSubDirectoryName() const;

    FileHandlerBase::SubDirectoryType getFileType() const noexcept { return type; }
    FileHandlerBase* getFileHandler() const noexcept { return parentHandler; }
    ResourceHost& getHost() const noexcept { return host; }

    void setUseSharedPool (bool shouldUse) noexcept { useSharedCache.store (shouldUse); }
    bool usesSharedCache() const noexcept { return useSharedCache.load(); }

    void addListener (Listener* l);

    /** Removes every registration of the listener; null removes the dead ones. Returns once no
        call into the listener is under way on another thread (a reload told on the reloading
        thread), so the listener may go right after; a call must take no lock its remover may
        hold while it removes it (see SampleMap's reload). Never the audio thread. */
    void removeListener (Listener* l);

    Notifier& getNotifier() noexcept { return notifier; }
    DataProvider& getDataProvider() noexcept { return *dataProvider; }
    const DataProvider& getDataProvider() const noexcept { return *dataProvider; }

    const std::shared_ptr<Anchor>& getAnchor() const noexcept { return anchor; }
    std::recursive_mutex& getPoolLock() const noexcept { return anchor->lock; }

protected:
    /** Derived destructors call it first, so that handles released afterwards see no pool. */
    void detachAnchor();

    /** The most derived destructor calls it before anything else: a listener told of an event on
        the message thread reads the pool, which may go on another thread. */
    void stopEventDeliveries() { notifier.close(); }

private:
    friend class Notifier;

    ResourceHost& host;
    const FileHandlerBase::SubDirectoryType type;
    std::atomic<bool> useSharedCache { false };
    FileHandlerBase* const parentHandler;
    std::shared_ptr<Anchor> anchor;
    Notifier notifier { *this };
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls listenerCalls;
    std::unique_ptr<DataProvider> dataProvider;

    // Panels that show a pool watch it on the message thread.
    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolBase)
    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

} // namespace norvo

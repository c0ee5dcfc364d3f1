#pragma once

#include "engine/core/threading/PublishedSnapshot.h"
#include "engine/core/updates/ComplexDataUIBase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace norvo
{
/** One audio file of a module, node or script: its channels, sample rate, playback range and loop
    range. It reads nothing itself: a reference text names the audio and the attached data
    provider loads it. A reference that names an XYZ provider fills a set of mapped samples
    instead. Its stored text form is the reference text. */
class MultiChannelAudioBuffer : public ComplexDataUIBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MultiChannelAudioBuffer>;

    /** The result of loading one reference. */
    struct SampleReference : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<SampleReference>;

        SampleReference (bool ok, const juce::String& referenceString);

        juce::AudioSampleBuffer buffer;
        juce::Result r;
        juce::String reference;
        juce::Range<int> loopRange;
        double sampleRate = 0.0;
    };

    /** Turns reference texts into loaded audio. */
    class DataProvider : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<DataProvider>;

        ~DataProvider() override;

        // Null when the text names nothing this provider knows.
        virtual SampleReference::Ptr loadReference (const juce::String& referenceString) = 0;
        virtual juce::File resolveFile (const juce::String& referenceString) = 0;

        virtual juce::File getRootDirectory();
        virtual void setRootDirectory (const juce::File& newRoot);

        // Never null: a file no format can read gives a failed reference.
        static SampleReference::Ptr loadAbsoluteFile (juce::AudioFormatManager& formats, const juce::File& f,
                                                      const juce::String& referenceString);

    private:
        juce::SpinLock rootLock;
        juce::File rootDirectory;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DataProvider)
    };

    /** The samples that XYZ providers loaded, shared by all buffers of an instance. */
    class XYZPool : public DataProvider
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<XYZPool>;

        SampleReference::Ptr loadReference (const juce::String& referenceString) override;
        juce::File resolveFile (const juce::String& referenceString) override;

        void addToPool (SampleReference::Ptr s);

    private:
        juce::CriticalSection poolLock;
        juce::ReferenceCountedArray<SampleReference> pool;
    };

    struct XYZItem
    {
        juce::Range<int> keyRange;
        juce::Range<int> veloRange;
        double root = 0.0;
        int rrGroup = 0;
        SampleReference::Ptr data;
    };

    /** A source of multi-dimensional audio (a sample map, an SFZ file). */
    class XYZProviderBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<XYZProviderBase>;

        // The editor the interface registered for this provider's id, attached to the buffer.
        std::unique_ptr<ComplexDataUIBase::EditorBase> createEditor (MultiChannelAudioBuffer* b) const;
        virtual juce::Identifier getId() const = 0;

        // May throw a String with the error instead of returning false.
        virtual bool parse (const juce::String& referenceString, juce::Array<XYZItem>& items) = 0;
        virtual DataProvider::Ptr getDataProvider() = 0;

        // The prefix of references that select this provider.
        juce::String getWildcard() const;
    };

    using XYZProviderFactory = std::function<XYZProviderBase*()>;

    /** The XYZ providers that the audio-file buffers of one instance may use, and the pool of the
        samples they loaded. The instance owns it and its buffers share it; clear() drops the
        factories when the instance goes, so a buffer that outlives it makes no provider that
        refers to it. Any thread: registration and look-up take its lock. */
    class XYZProviderRegistry : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<XYZProviderRegistry>;

        // A second registration of an id keeps the first.
        void registerProvider (const juce::Identifier& id, XYZProviderFactory f);

        // Null for an id that nothing registered.
        XYZProviderBase::Ptr createProvider (const juce::Identifier& id) const;
        juce::Array<juce::Identifier> getRegisteredIds() const;
        void clear();

        XYZPool::Ptr getPool() const noexcept { return pool; }

    private:
        struct Entry
        {
            juce::Identifier id;
            XYZProviderFactory factory;
        };

        juce::CriticalSection lock;
        juce::Array<Entry> entries;
        const XYZPool::Ptr pool = new XYZPool();
    };

    class Listener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

        virtual void bufferWasLoaded() = 0;
        virtual void bufferWasModified() = 0;

        // Relative to the range start.
        virtual void sampleIndexChanged (int sampleIndex) {}
    };

    /** What a player reads: the audio of the current range, the ranges, the rate and the items.
        It is built whole off the audio thread and published in one step after every change, and
        what it held is freed once no reader is left in it. Readers take it without the data
        lock, so they never skip a block; pointers into it are good only inside the read. */
    struct PlayedContent
    {
        std::shared_ptr<const juce::AudioSampleBuffer> buffer;
        juce::Range<int> range;
        juce::Range<int> loop;
        double sampleRate = 0.0;
        std::shared_ptr<const juce::Array<XYZItem>> items;
        bool xyz = false;

        // Named as the buffer's own, so a player reads either the same way.
        const juce::AudioSampleBuffer& getBuffer() const noexcept { return *buffer; }
        juce::Range<int> getCurrentRange() const noexcept { return range; }
        juce::Range<int> getLoopRange() const noexcept { return loop; }
        double getSampleRate() const noexcept { return sampleRate; }
        bool isXYZ() const noexcept { return xyz; }

        const juce::Array<XYZItem>& getXYZItems() const noexcept
        {
            static const juce::Array<XYZItem> none;
            return items != nullptr ? *items : none;
        }
    };

    MultiChannelAudioBuffer();
    ~MultiChannelAudioBuffer() override;

    /** Calls f with the content published last. Any thread, the audio thread too: no lock, no
        waiting, no allocation. */
    template <class Function>
    void readPlayedContent (Function&& f) const
    {
        played.read ([&f] (const PlayedContent& c) { f (c); });
    }

    // Loads a reference. False when the text is the current one, names nothing, or the audio
    // can't be read; a failed load keeps the requested text as the reference, so saving the
    // preset keeps it too.
    bool restoreContentFromString (const juce::String& referenceString) override;

    /** What one load takes in place of the buffer's settings, for that load alone: a caller's
        own provider (a recording handed over) and whether it goes through the undo manager (a
        user's drop). Loads on other threads meanwhile keep the buffer's settings. */
    struct LoadChoices
    {
        enum class Undo
        {
            asTheBufferSays,
            always,
            never
        };

        // Null: the buffer's provider.
        DataProvider::Ptr provider;
        Undo undo = Undo::asTheBufferSays;
    };

    bool loadWith (const juce::String& referenceString, const LoadChoices& choices);
    juce::String exportContentAsString() const override;

    // Limited to the full data; unchanged ranges send nothing.
    void setRange (juce::Range<int> requested);
    void setLoopRange (juce::Range<int> requested);

    // Any thread but the audio thread: nodes set these on the script's thread while a display
    // lists the providers on the message thread and loads run elsewhere, so they are handed over
    // under the settings lock.
    void setProvider (DataProvider::Ptr p);
    void setXYZProvider (const juce::Identifier& id);
    void setDisabledXYZProviders (const juce::Array<juce::Identifier>& ids);
    juce::Array<juce::Identifier> getAvailableXYZProviders() const;

    // The providers of the buffer's instance; without them no XYZ reference loads. Any thread,
    // under the settings lock, as the setters above.
    void setXYZProviderRegistry (XYZProviderRegistry::Ptr r);
    XYZProviderRegistry::Ptr getXYZProviderRegistry() const;

    // While set, loads go through the undo manager. A load that must go through it, or must not,
    // whatever others choose, says so in its LoadChoices instead.
    void setUseUndoableLoad (bool shouldUseUndo) noexcept { useUndoableLoad.store (shouldUseUndo); }
    bool isUsingUndoableLoad() const noexcept { return useUndoableLoad.load(); }

    // Why the last load failed (or success).
    juce::Result getLastLoadResult() const;

    // Callers read these under the data lock.
    juce::Range<int> getCurrentRange() const noexcept { return bufferRange; }
    juce::Range<int> getLoopRange() const noexcept { return loopRange; }
    juce::Range<int> getTotalRange() const noexcept { return { 0, originalBuffer.getNumSamples() }; }
    const juce::AudioSampleBuffer& getBuffer() const noexcept { return *currentBuffer; }
    const juce::AudioSampleBuffer& getDataBuffer() const noexcept { return originalBuffer; }
    double getSampleRate() const noexcept { return sampleRate; }
    DataProvider::Ptr getProvider() const;
    // Under the data lock's read side, which a load swaps it under.
    XYZProviderBase::Ptr getXYZProvider() const;
    const juce::Array<XYZItem>& getXYZItems() const noexcept { return xyzItems; }
    bool isXYZ() const noexcept { return xyzProvider != nullptr; }

private:
    // Through ownProvider, or the buffer's provider when it is null.
    bool load (const juce::String& referenceString, DataProvider::Ptr ownProvider);
    bool loadXYZ (const juce::String& referenceString, const juce::Identifier& providerId);
    XYZProviderBase::Ptr createXYZProvider (const juce::Identifier& id) const;
    juce::Array<juce::Identifier> getDisabledXYZProviders() const;
    // Empties the content and records the result; returns whether it was ok.
    bool clearContent (juce::Result result);

    // Under the write side of the data lock, after a change: publishes what players read.
    void publishPlayedContent();

    double sampleRate = 0.0;
    std::atomic<bool> useUndoableLoad { false };

    // Guards the provider, the registry and the disabled providers' list.
    mutable juce::SpinLock settingsLock;
    juce::Array<juce::Identifier> disabledProviders;
    XYZProviderRegistry::Ptr registry;
    juce::Range<int> bufferRange;
    juce::Range<int> loopRange;
    juce::String referenceString;
    juce::AudioSampleBuffer originalBuffer;

    // Counts the replacements of the full data, under the write lock: a range worked out from one
    // audio is never set on another that a load put in meanwhile.
    juce::uint32 dataGeneration = 0;
    std::shared_ptr<const juce::AudioSampleBuffer> currentBuffer = std::make_shared<juce::AudioSampleBuffer>();
    DataProvider::Ptr provider;
    juce::Array<XYZItem> xyzItems;
    XYZProviderBase::Ptr xyzProvider;

    PublishedSnapshot<PlayedContent> played;

    mutable juce::SpinLock resultLock;
    juce::Result lastLoadResult = juce::Result::ok();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiChannelAudioBuffer)
};

/** An undoable load: performing and undoing load the new or the previous reference, through
    the provider of the load that made it (null: the buffer's own). */
class UndoableBufferLoad : public juce::UndoableAction
{
public:
    UndoableBufferLoad (MultiChannelAudioBuffer* b, const juce::String& newReference,
                        MultiChannelAudioBuffer::DataProvider::Ptr provider = nullptr);

    bool perform() override { return loadWithoutUndo (newReference); }
    bool undo() override { return loadWithoutUndo (oldReference); }

private:
    bool loadWithoutUndo (const juce::String& reference);

    MultiChannelAudioBuffer::Ptr buffer;
    MultiChannelAudioBuffer::DataProvider::Ptr provider;
    juce::String newReference;
    juce::String oldReference;
};
} // namespace norvo

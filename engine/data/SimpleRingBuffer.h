#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <optional>

namespace norvo
{
/** The display buffer through which DSP code shows what it does. A writer fills the ring on the
    audio thread without blocking; on the message thread the buffer copies the ring into a read
    buffer, lets its property object transform it and tells its displays. It stores nothing. */
class SimpleRingBuffer : public ComplexDataUIBase, public ComplexDataUIUpdaterBase::EventListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SimpleRingBuffer>;

    static constexpr int maxNumChannels = 16;

    /** Whatever writes into a buffer. Displays reach it only through the buffer's writer link
        (RingBufferWriterLink), which a writer leaves before it goes. */
    class WriterBase
    {
    public:
        /** The kind is the display class whose property object draws this writer (0: none), so
            a display tells the writer's type without reading its dynamic type, which a writer
            going on another thread rewrites as its parts go. */
        explicit WriterBase (int displayKind = 0) noexcept : kind (displayKind) {}
        virtual ~WriterBase();

        int getDisplayKind() const noexcept { return kind; }

    private:
        const int kind;

        JUCE_DECLARE_WEAK_REFERENCEABLE (WriterBase)
    };

    /** Decides what differs between uses: allowed sizes, named properties, how the read copy is
        transformed and how it becomes a path. */
    class PropertyObject : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<PropertyObject>;

        PropertyObject();
        ~PropertyObject() override;

        virtual int getClassIndex() const { return 0; }

        // Corrects the value into bounds; true when the value is acceptable as it is.
        virtual bool validateInt (const juce::Identifier& id, int& value) const;

        virtual bool isModPlotter() const { return false; }
        virtual void setRingBuffer (SimpleRingBuffer* b);
        virtual juce::var getProperty (const juce::Identifier& id) const;
        virtual void setProperty (const juce::Identifier& id, const juce::var& newValue);
        virtual void transformReadBuffer (juce::AudioSampleBuffer& b) {}
        virtual juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                                       juce::Rectangle<float> targetBounds, double startValue) const;

        juce::Array<juce::Identifier> getPropertyList() const;

        // The value as the list holds it, whatever the buffer's live size is.
        juce::var getListedProperty (const juce::Identifier& id) const;

    protected:
        SimpleRingBuffer* getRingBuffer() const { return buffer.get(); }

        // Lists the value without acting on the buffer, for an object whose listed size is not
        // the ring's length.
        void setListedProperty (const juce::Identifier& id, const juce::var& value) { properties.set (id, value); }

    private:
        juce::NamedValueSet properties;
        juce::WeakReference<SimpleRingBuffer> buffer;
    };

    // Builds the property object of one class index.
    using PropertyObjectFactory = std::function<PropertyObject*()>;

    // The layers above (node-graph analysers, envelopes, oscillators) register their property
    // objects here; the first registration of an index counts.
    static void registerPropertyObjectClass (int classIndex, PropertyObjectFactory f);

    SimpleRingBuffer();
    ~SimpleRingBuffer() override;

    // A ring buffer has no stored form: only its own empty text is accepted.
    bool restoreContentFromString (const juce::String& text) override { return text.isEmpty(); }
    juce::String exportContentAsString() const override { return {}; }

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    // Sizes are corrected by the property object; at most 16 channels.
    void setRingBufferSize (int numChannels, int numSamples, bool acquireLock = true);

    /** Change one size and keep the other as the ring has it when the new ring goes in, so a
        change of the other size on another thread meanwhile is kept too. */
    void setNumChannelsKeepingLength (int numChannels);
    void setLengthKeepingNumChannels (int numSamples);

    /** Any thread: the object is swapped under the read-buffer lock, under which the message
        thread's tick transforms with it, and the old one goes after the swap. */
    void setPropertyObject (PropertyObject* newObject);
    PropertyObject::Ptr getPropertyObject() const;

    /** Builds the object for the requested class index when the current one has another index.
        Any thread but the audio thread: the buffer ends with the index asked for last. */
    void refreshPropertyObject();

    // Audio thread: never blocks; a write that meets a resize is dropped.
    void write (const float** data, int numChannels, int numSamples);
    void write (const juce::AudioSampleBuffer& b, int startSample, int numSamples);
    void write (double value, int numSamples);

    // Message thread: copies the ring, oldest sample first for long rings.
    void read (juce::AudioSampleBuffer& target);

    // Any thread, never waits: the writer empties the ring at its next write, and reads show
    // silence until then.
    void clear();

    /** Read under getReadBufferLock(): a resize on another thread replaces the channels and frees
        the old ones under it. */
    const juce::AudioSampleBuffer& getReadBuffer() const { return readBuffer; }
    juce::AudioSampleBuffer& getReadBuffer() { return readBuffer; }
    juce::CriticalSection& getReadBufferLock() const noexcept { return readLock; }

    // The read buffer's channels as the buffers that own them, so scripts see the same samples;
    // read-only, as the tick writes them without waiting for a script.
    juce::Array<juce::var> getReadChannelBuffers() const;

    int getNumChannels() const noexcept { return ringChannels.load(); }

    /** The ring's channels as node data views hand them to DSP code. Write through write(),
        which carries out a pending clear first; a reader of these takes a pending clear as
        silence (see isClearPending()). */
    float* const* getChannelPointers() noexcept { return internalBuffer.getArrayOfWritePointers(); }

    /** A clear was asked for and no write has carried it out yet: the ring reads as silence. */
    bool isClearPending() const noexcept { return clearPending.load(); }
    int getBufferLength() const noexcept { return ringLength.load(); }
    int getWriteIndex() const noexcept { return writeIndex.load(); }
    int getNumAvailableSamples() const noexcept { return numAvailable.load(); }

    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive); }
    bool isActive() const noexcept { return active.load(); }
    void setSamplerate (double newSampleRate) noexcept { sampleRate.store (newSampleRate); }
    double getSamplerate() const noexcept { return sampleRate.load(); }

    void setCurrentWriter (WriterBase* w) { currentWriter = w; }
    WriterBase* getCurrentWriter() const { return currentWriter.get(); }

    void setRequestedClassIndex (int index) noexcept { requestedClassIndex.store (index); }
    int getRequestedClassIndex() const noexcept { return requestedClassIndex.load(); }

    // In samples; below 0 switches the fixed-length mode off. Set by the writer.
    void setFixedReadLength (double numSamples) noexcept { fixedReadLength.store (numSamples); }
    double getFixedReadLength() const noexcept { return fixedReadLength.load(); }
    void resetFixedLengthWritePosition() noexcept { fixedLengthWritePosition = 0.0; }

private:
    // An empty size is the ring's own at the swap.
    void resize (std::optional<int> numChannels, std::optional<int> numSamples, bool acquireLock);
    void setupReadBuffer();
    void postAvailableCount();
    bool enterNonBlockingScope (SpinReadWriteLock::TryReadScope& scope) const;

    // The writer, inside its scope: carries out a clear asked for since its last write.
    void clearRingIfAsked() noexcept;

    mutable juce::CriticalSection readLock;
    std::atomic<int> requestedClassIndex { 0 };
    juce::WeakReference<WriterBase> currentWriter;
    PropertyObject::Ptr properties;
    std::atomic<double> sampleRate { -1.0 };
    std::atomic<bool> active { true };

    juce::AudioSampleBuffer readBuffer;
    // The tick reads and transforms here, then hands the picture to readBuffer's shared memory.
    juce::AudioSampleBuffer tickBuffer;
    float* readChannelPointers[maxNumChannels] = {};
    juce::Array<juce::var> readChannelStorage;

    std::atomic<bool> writeInProgress { false };
    std::atomic<bool> clearPending { false };
    std::atomic<int> numAvailable { 0 };
    std::atomic<int> writeIndex { 0 };
    std::atomic<double> fixedReadLength { -1.0 };
    double fixedLengthWritePosition = 0.0;
    juce::AudioSampleBuffer internalBuffer;
    // The ring's sizes for other threads, set with the swap: a resize replaces the ring while they ask.
    std::atomic<int> ringChannels { 0 }, ringLength { 0 };
    int singleSampleWriteCounter = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleRingBuffer)
};

/** The property object of modulation plots: one channel, power-of-two lengths. */
class ModPlotterPropertyObject : public SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int classIndex = 1000;

    ModPlotterPropertyObject();

    int getClassIndex() const override { return classIndex; }
    bool validateInt (const juce::Identifier& id, int& value) const override;
    bool isModPlotter() const override { return true; }
    void transformReadBuffer (juce::AudioSampleBuffer& b) override;

    /** Maps the plotted values to the display range (the pitch-modulation node sets one as it
        binds the buffer). Any thread: swapped under the buffer's read-buffer lock, under which
        the tick maps with it; the old mapping goes after the lock. */
    void setTransformFunction (std::function<void (float*, int)> f);

private:
    std::function<void (float*, int)> transformFunction;
};
} // namespace norvo

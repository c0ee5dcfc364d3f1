#include "engine/data/SimpleRingBuffer.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/util/FloatSanitizers.h"
#include "engine/data/VariantBuffer.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;
using RingBufferKeys::BufferLength;
using RingBufferKeys::NumChannels;

constexpr int rotateAboveLength = 4095;
constexpr int singleWritesPerEvent = 1024;

// A writer (often the audio thread) and a display's read share the ring without waiting for each
// other: its samples move as relaxed atomics, so a read that meets a write may show a block part
// old and part new, but never a torn sample. Neither side touches the buffer's clear flag, which
// they would race on.
float* ringSamples (const juce::AudioSampleBuffer& b, int channel, int start = 0) noexcept
{
    return const_cast<float*> (b.getReadPointer (channel)) + start;
}

void storeSamples (float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        std::atomic_ref<float> (dst[i]).store (src[i], std::memory_order_relaxed);
}

void fillSamples (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        std::atomic_ref<float> (dst[i]).store (value, std::memory_order_relaxed);
}

void loadSamples (float* dst, float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = std::atomic_ref<float> (src[i]).load (std::memory_order_relaxed);
}

struct PropertyObjectRegistry
{
    std::mutex lock;
    std::map<int, SimpleRingBuffer::PropertyObjectFactory> factories;

    static PropertyObjectRegistry& get()
    {
        static PropertyObjectRegistry r;
        return r;
    }
};

SimpleRingBuffer::PropertyObject* createPropertyObject (int classIndex)
{
    if (classIndex == ModPlotterPropertyObject::classIndex)
        return new ModPlotterPropertyObject();

    auto& r = PropertyObjectRegistry::get();
    SimpleRingBuffer::PropertyObjectFactory f;

    {
        std::lock_guard<std::mutex> sl (r.lock);
        auto it = r.factories.find (classIndex);

        if (it != r.factories.end())
            f = it->second;
    }

    if (f)
        if (auto* o = f())
            return o;

    return new SimpleRingBuffer::PropertyObject();
}

float cleanedMagnitudePeak (const float* data, int num)
{
    float lo = 0.0f, hi = 0.0f;

    for (int i = 0; i < num; ++i)
    {
        float v = data[i];
        FloatSanitizers::sanitizeSingle (v);

        if (i == 0)
            lo = hi = v;
        else
        {
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
        }
    }

    return std::abs (lo) > std::abs (hi) ? lo : hi;
}

// The rings whose resize is telling its listeners on this thread, innermost first: a listener's
// own resize of that ring is not told again, while a resize on another thread is told.
class TellingResize
{
public:
    explicit TellingResize (const SimpleRingBuffer& r) noexcept : ring (&r), outer (innermost) { innermost = this; }
    ~TellingResize() { innermost = outer; }
    TellingResize (const TellingResize&) = delete;
    TellingResize& operator= (const TellingResize&) = delete;

    static bool isTelling (const SimpleRingBuffer& r) noexcept
    {
        for (auto* t = innermost; t != nullptr; t = t->outer)
            if (t->ring == &r)
                return true;

        return false;
    }

private:
    const SimpleRingBuffer* const ring;
    TellingResize* const outer;
    static inline thread_local TellingResize* innermost = nullptr;
};
} // namespace

SimpleRingBuffer::WriterBase::~WriterBase()
{
    masterReference.clear();
}

SimpleRingBuffer::PropertyObject::PropertyObject() = default;

SimpleRingBuffer::PropertyObject::~PropertyObject() = default;

bool SimpleRingBuffer::PropertyObject::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == BufferLength)
    {
        const int corrected = juce::jlimit (512, 65536 * 2, value);
        const bool ok = corrected == value;
        value = corrected;
        return ok;
    }

    if (id == NumChannels)
    {
        const int corrected = juce::jlimit (1, 2, value);
        const bool ok = corrected == value;
        value = corrected;
        return ok;
    }

    return false;
}

void SimpleRingBuffer::PropertyObject::setRingBuffer (SimpleRingBuffer* b)
{
    // Set again on a published object: the same buffer is left alone, as the tick reads it.
    if (buffer.get() != b)
        buffer = b;
}

juce::var SimpleRingBuffer::PropertyObject::getProperty (const juce::Identifier& id) const
{
    if (auto* b = buffer.get())
    {
        if (id == BufferLength)
            return b->getBufferLength();

        if (id == NumChannels)
            return b->getNumChannels();
    }

    return getListedProperty (id);
}

void SimpleRingBuffer::PropertyObject::setProperty (const juce::Identifier& id, const juce::var& newValue)
{
    properties.set (id, newValue);

    auto* b = buffer.get();

    if (b == nullptr)
        return;

    // From a network file or a popup's JSON: a number past the int range is the nearest int, not
    // its low 32 bits.
    const int v = saturatingInt (newValue);

    if (id == BufferLength && v > 0)
        b->setLengthKeepingNumChannels (v);
    else if (id == NumChannels && v > 0)
        b->setNumChannelsKeepingLength (v);
}

juce::var SimpleRingBuffer::PropertyObject::getListedProperty (const juce::Identifier& id) const
{
    return properties[id];
}

juce::Array<juce::Identifier> SimpleRingBuffer::PropertyObject::getPropertyList() const
{
    juce::Array<juce::Identifier> ids;

    for (const auto& nv : properties)
        ids.add (nv.name);

    return ids;
}

juce::Path SimpleRingBuffer::PropertyObject::createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                                                         juce::Rectangle<float> targetBounds, double startValue) const
{
    juce::Path p;
    auto* b = buffer.get();

    if (b == nullptr)
        return p;

    // A resize on a script's thread replaces the channels: they are read under the lock it waits for.
    const juce::ScopedLock sl (b->getReadBufferLock());
    const auto& rb = b->getReadBuffer();

    if (rb.getNumChannels() == 0 || rb.getNumSamples() == 0)
        return p;

    const int n = juce::jmin (sampleRange.getEnd(), rb.getNumSamples());
    const int step = juce::jmax (1, juce::roundToInt ((float) n / juce::jmax (1.0f, targetBounds.getWidth())));
    const float top = valueRange.getEnd();
    const float startY = top - (float) startValue * valueRange.getLength();
    const float* data = rb.getReadPointer (0);

    p.startNewSubPath (0.0f, valueRange.getStart());
    p.startNewSubPath (0.0f, valueRange.getEnd());
    p.startNewSubPath (0.0f, startY);

    for (int x = 0; x < n; x += step)
    {
        const float v = valueRange.clipValue (cleanedMagnitudePeak (data + x, juce::jmin (step, n - x)));
        p.lineTo ((float) x, top - v);
    }

    p.lineTo ((float) n, startY);

    const auto bounds = p.getBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        p.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(), false);

    return p;
}

void SimpleRingBuffer::registerPropertyObjectClass (int classIndex, PropertyObjectFactory f)
{
    auto& r = PropertyObjectRegistry::get();
    std::lock_guard<std::mutex> sl (r.lock);
    r.factories.emplace (classIndex, std::move (f));
}

SimpleRingBuffer::SimpleRingBuffer()
{
    // Its own first listener, so the read buffer is fresh before any display repaints.
    addEventListener (this);
    setPropertyObject (new PropertyObject());
}

SimpleRingBuffer::~SimpleRingBuffer()
{
    // Its own handler reads what goes below: leaving waits for a tick's delivery already inside
    // it, and none starts after.
    removeEventListener (this);
    masterReference.clear();
    currentWriter = nullptr;

    PropertyObject::Ptr old;
    const juce::ScopedLock sl (readLock);
    readBuffer.setSize (0, 0);
    tickBuffer.setSize (0, 0);
    readChannelStorage.clear();
    std::swap (properties, old);
}

bool SimpleRingBuffer::enterNonBlockingScope (SpinReadWriteLock::TryReadScope& scope) const
{
    return scope.hasReadAccess() || getDataLock().isWrittenByCurrentThread();
}

void SimpleRingBuffer::setRingBufferSize (int numChannels, int numSamples, bool acquireLock)
{
    resize (numChannels, numSamples, acquireLock);
}

void SimpleRingBuffer::setNumChannelsKeepingLength (int numChannels)
{
    resize (numChannels, std::nullopt, true);
}

void SimpleRingBuffer::setLengthKeepingNumChannels (int numSamples)
{
    resize (std::nullopt, numSamples, true);
}

void SimpleRingBuffer::resize (std::optional<int> wantedChannels, std::optional<int> wantedSamples, bool acquireLock)
{
    const bool keepsOne = ! wantedChannels.has_value() || ! wantedSamples.has_value();

    for (;;)
    {
        const int currentChannels = ringChannels.load(), currentSamples = ringLength.load();
        int numChannels = wantedChannels.value_or (currentChannels);
        int numSamples = wantedSamples.value_or (currentSamples);

        if (const auto p = getPropertyObject())
        {
            p->validateInt (BufferLength, numSamples);
            p->validateInt (NumChannels, numChannels);
        }

        // The read buffer refers to at most this many channels, whatever a property object allows.
        numChannels = juce::jlimit (0, maxNumChannels, numChannels);
        numSamples = juce::jmax (0, numSamples);

        if (numChannels == currentChannels && numSamples == currentSamples)
            return;

        // The new ring is made before the lock and the old one freed after it, so the lock is held
        // for the swap only: the audio thread drops its writes while it is held.
        juce::AudioSampleBuffer next (numChannels, numSamples);
        next.clear();

        {
            std::optional<SpinReadWriteLock::WriteScope> sl;

            if (acquireLock)
                sl.emplace (getDataLock());

            // Another thread resized since the sizes were read: the kept one is read again.
            if (keepsOne && (internalBuffer.getNumChannels() != currentChannels || internalBuffer.getNumSamples() != currentSamples))
                continue;

            std::swap (internalBuffer, next);
            ringChannels = numChannels;
            ringLength = numSamples;
            numAvailable = 0;
            writeIndex = 0;
            singleSampleWriteCounter = 0;
            clearPending = false;
        }

        break;
    }

    setupReadBuffer();

    if (! TellingResize::isTelling (*this))
    {
        const TellingResize telling (*this);
        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    }
}

void SimpleRingBuffer::setupReadBuffer()
{
    // The size is read before the read lock: a resize holds the data lock while it takes that.
    int numChannels, numSamples;

    {
        const SpinReadWriteLock::ReadScope rs (getDataLock());
        numChannels = internalBuffer.getNumChannels();
        numSamples = internalBuffer.getNumSamples();
    }

    const juce::ScopedLock sl (readLock);

    if (readBuffer.getNumChannels() == numChannels && readBuffer.getNumSamples() == numSamples)
        return;

    juce::Array<juce::var> newStorage;

    for (int i = 0; i < numChannels; ++i)
    {
        // Scripts see these samples without a copy, while the tick writes them.
        auto* b = new VariantBuffer (numSamples);
        b->setNotClear();
        b->setReadOnly();
        b->setWrittenElsewhere();
        newStorage.add (juce::var (b));
        readChannelPointers[i] = b->getWritePointer();
    }

    if (numChannels == 0 || numSamples == 0)
        readBuffer.setSize (0, 0);
    else
        readBuffer.setDataToReferTo (readChannelPointers, numChannels, numSamples);

    tickBuffer.setSize (numChannels, numSamples);
    tickBuffer.clear();

    // The old channel memory goes only after the read buffer has let go of it.
    readChannelStorage.swapWith (newStorage);
}

juce::Array<juce::var> SimpleRingBuffer::getReadChannelBuffers() const
{
    const juce::ScopedLock sl (readLock);
    return readChannelStorage;
}

SimpleRingBuffer::PropertyObject::Ptr SimpleRingBuffer::getPropertyObject() const
{
    const juce::ScopedLock sl (readLock);
    return properties;
}

void SimpleRingBuffer::setPropertyObject (PropertyObject* newObject)
{
    const PropertyObject::Ptr next (newObject);
    PropertyObject::Ptr old (next);

    // The tick reads the object's buffer once it is swapped in: the link is made before.
    if (next != nullptr)
        next->PropertyObject::setRingBuffer (this);

    {
        const juce::ScopedLock sl (readLock);
        std::swap (properties, old);
    }

    if (next == nullptr)
        return;

    next->setRingBuffer (this);

    int numSamples = getBufferLength();
    int numChannels = getNumChannels();
    bool samplesFromList = false, channelsFromList = false;
    const auto list = next->getPropertyList();

    if (numSamples == 0 && list.contains (BufferLength))
    {
        numSamples = saturatingInt (next->getListedProperty (BufferLength));
        samplesFromList = true;
    }

    if (numChannels == 0 && list.contains (NumChannels))
    {
        numChannels = saturatingInt (next->getListedProperty (NumChannels));
        channelsFromList = true;
    }

    // A size not taken from the list is the ring's own when the new ring goes in.
    if (next->validateInt (NumChannels, numChannels) || next->validateInt (BufferLength, numSamples)
        || samplesFromList || channelsFromList)
        resize (channelsFromList ? std::optional<int> (numChannels) : std::nullopt,
                samplesFromList ? std::optional<int> (numSamples) : std::nullopt, true);

    sendComplexDataEvent (EventType::DisplayPosition, 0.0, juce::sendNotificationAsync);
    clear();
}

void SimpleRingBuffer::refreshPropertyObject()
{
    // Another thread may ask for another index while the object is made, and may install its own
    // meanwhile: the object of an index no longer asked for is made again for the one that is.
    for (;;)
    {
        const int wanted = requestedClassIndex.load();
        const auto current = getPropertyObject();

        if ((current != nullptr ? current->getClassIndex() : 0) == wanted)
            return;

        const PropertyObject::Ptr made (createPropertyObject (wanted));

        if (requestedClassIndex.load() != wanted)
            continue;

        setPropertyObject (made.get());

        // Done when no other index was asked for meanwhile; the object's own index may differ, as
        // an index without an object of its own gets the base object.
        if (requestedClassIndex.load() == wanted)
            return;
    }
}

void SimpleRingBuffer::clear()
{
    // The writer owns the ring and its counters: a clear asked for on any thread is carried out at
    // the start of its next write, and reads show silence until then.
    clearPending.store (true);
    numAvailable = 0;
}

void SimpleRingBuffer::clearRingIfAsked() noexcept
{
    if (! clearPending.exchange (false))
        return;

    for (int c = 0; c < internalBuffer.getNumChannels(); ++c)
        fillSamples (ringSamples (internalBuffer, c), 0.0f, internalBuffer.getNumSamples());

    numAvailable = 0;
    writeIndex = 0;
    singleSampleWriteCounter = 0;
}

void SimpleRingBuffer::postAvailableCount()
{
    sendComplexDataEvent (EventType::DisplayPosition, (double) numAvailable.load(), juce::sendNotificationAsync);
}

void SimpleRingBuffer::write (const float** data, int numChannels, int numSamples)
{
    SpinReadWriteLock::TryReadScope scope (getDataLock());

    if (! enterNonBlockingScope (scope))
        return;

    const int length = internalBuffer.getNumSamples();

    if (length == 0)
        return;

    writeInProgress = true;
    clearRingIfAsked();

    if (numSamples > 0)
    {
        numChannels = juce::jmin (numChannels, internalBuffer.getNumChannels());
        const double fixedLength = fixedReadLength.load();

        if (fixedLength < 0.0)
        {
            const int index = juce::jmin (writeIndex.load(), length);
            const int first = juce::jmin (length - index, numSamples);
            const int rest = numSamples - first;

            for (int c = 0; c < numChannels; ++c)
                storeSamples (ringSamples (internalBuffer, c, index), data[c], first);

            int newIndex = index + first;

            if (rest > 0)
            {
                for (int c = 0; c < numChannels; ++c)
                    storeSamples (ringSamples (internalBuffer, c), data[c] + first, juce::jmin (rest, length));

                newIndex = (newIndex + rest) % length;
            }

            writeIndex = newIndex;
            numAvailable += numSamples;
        }
        else
        {
            // Chunks never pass the ring, however long the writer asks the period to be.
            const int wrapLength = juce::jlimit (1, length, juce::roundToInt (fixedLength));
            const double wrap = juce::jmin (fixedLength, (double) length);
            int done = 0;

            while (done < numSamples)
            {
                const int chunk = juce::jmin (wrapLength, numSamples - done);
                const int start = juce::roundToInt (fixedLengthWritePosition) % wrapLength;
                const int first = juce::jmin (chunk, wrapLength - start);

                for (int c = 0; c < numChannels; ++c)
                {
                    storeSamples (ringSamples (internalBuffer, c, start), data[c] + done, first);

                    if (chunk > first)
                        storeSamples (ringSamples (internalBuffer, c), data[c] + done + first, chunk - first);
                }

                fixedLengthWritePosition = std::fmod (fixedLengthWritePosition + (double) chunk, wrap);
                done += chunk;
            }
        }
    }

    writeInProgress = false;
    postAvailableCount();
}

void SimpleRingBuffer::write (const juce::AudioSampleBuffer& b, int startSample, int numSamples)
{
    const float* channels[maxNumChannels];
    const int numChannels = juce::jmin (maxNumChannels, b.getNumChannels());

    if (startSample < 0 || startSample + numSamples > b.getNumSamples())
        return;

    for (int c = 0; c < numChannels; ++c)
        channels[c] = b.getReadPointer (c, startSample);

    write (channels, numChannels, numSamples);
}

void SimpleRingBuffer::write (double value, int numSamples)
{
    SpinReadWriteLock::TryReadScope scope (getDataLock());

    if (! enterNonBlockingScope (scope))
        return;

    const int length = internalBuffer.getNumSamples();

    if (length == 0 || numSamples <= 0)
        return;

    writeInProgress = true;
    clearRingIfAsked();
    const auto v = (float) value;
    const int numChannels = internalBuffer.getNumChannels();
    int index = writeIndex.load();

    if (index >= length)
        index = 0;

    if (numSamples == 1)
    {
        for (int c = 0; c < numChannels; ++c)
            fillSamples (ringSamples (internalBuffer, c, index), v, 1);

        writeIndex = (index + 1) % length;
        ++numAvailable;
        writeInProgress = false;

        if (singleSampleWriteCounter >= singleWritesPerEvent)
        {
            singleSampleWriteCounter = 0;
            postAvailableCount();
        }
        else
        {
            ++singleSampleWriteCounter;
        }

        return;
    }

    // A count beyond the ring fills it at most once and leaves the index inside it.
    const int first = juce::jmin (length - index, numSamples);
    const int rest = numSamples - first;

    for (int c = 0; c < numChannels; ++c)
    {
        fillSamples (ringSamples (internalBuffer, c, index), v, first);

        if (rest > 0)
            fillSamples (ringSamples (internalBuffer, c), v, juce::jmin (rest, length));
    }

    writeIndex = rest > 0 ? rest % length : index + first;
    numAvailable += numSamples;
    writeInProgress = false;
    postAvailableCount();
}

void SimpleRingBuffer::read (juce::AudioSampleBuffer& target)
{
    SpinReadWriteLock::TryReadScope scope (getDataLock());

    if (! enterNonBlockingScope (scope))
        return;

    while (writeInProgress.load())
        ;

    const int length = internalBuffer.getNumSamples();
    const int numChannels = juce::jmin (target.getNumChannels(), internalBuffer.getNumChannels());
    const int numToCopy = juce::jmin (length, target.getNumSamples());

    if (clearPending.load())
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (target.getWritePointer (c), numToCopy);

        numAvailable = 0;
        return;
    }
    const double fixedLength = fixedReadLength.load();

    if (fixedLength >= 0.0)
    {
        const int n = juce::jmin (juce::roundToInt (fixedLength), numToCopy);

        for (int c = 0; c < numChannels; ++c)
            loadSamples (target.getWritePointer (c), ringSamples (internalBuffer, c), n);

        return;
    }

    if (length > rotateAboveLength && numToCopy == length)
    {
        const int index = juce::jlimit (0, length, writeIndex.load());

        for (int c = 0; c < numChannels; ++c)
        {
            loadSamples (target.getWritePointer (c), ringSamples (internalBuffer, c, index), length - index);
            loadSamples (target.getWritePointer (c, length - index), ringSamples (internalBuffer, c), index);
        }
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            loadSamples (target.getWritePointer (c), ringSamples (internalBuffer, c), numToCopy);
    }

    for (int c = 0; c < numChannels; ++c)
        FloatSanitizers::sanitizeBuffer (target.getWritePointer (c), numToCopy);

    numAvailable = 0;
}

void SimpleRingBuffer::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    if (t == EventType::ContentReplaced)
    {
        setupReadBuffer();
        return;
    }

    const juce::ScopedLock sl (readLock);
    read (tickBuffer);

    // Transforms such as spectra cost something: only while someone besides the owner looks.
    if (properties != nullptr && getReferenceCount() > 1)
        properties->transformReadBuffer (tickBuffer);

    // Scripts read the shown samples without the lock: they arrive as relaxed atomics, each one
    // whole, after the tick made them in memory of its own. A channel a script handed to a slider
    // pack is stored into inside the pack's edit, so the pack's readers read one tick's set.
    const int numChannels = std::min ({ readBuffer.getNumChannels(), tickBuffer.getNumChannels(), readChannelStorage.size() });
    const int numSamples = juce::jmin (readBuffer.getNumSamples(), tickBuffer.getNumSamples());

    for (int c = 0; c < numChannels && numSamples > 0; ++c)
    {
        const float* made = tickBuffer.getReadPointer (c);

        if (auto* shown = VariantBuffer::getBuffer (readChannelStorage.getReference (c)); shown != nullptr && shown->getSize() >= numSamples)
            shown->changeSamples (0, numSamples, [made] (int done, float* piece, int n) { std::copy (made + done, made + done + n, piece); });
        else
            storeSamples (readBuffer.getWritePointer (c), made, numSamples);
    }
}

ModPlotterPropertyObject::ModPlotterPropertyObject()
{
    setProperty (BufferLength, 65536);
    setProperty (NumChannels, 1);
}

void ModPlotterPropertyObject::setTransformFunction (std::function<void (float*, int)> f)
{
    auto* b = getRingBuffer();

    if (b == nullptr)
    {
        std::swap (transformFunction, f);
        return;
    }

    const juce::ScopedLock sl (b->getReadBufferLock());
    std::swap (transformFunction, f);
}

bool ModPlotterPropertyObject::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == BufferLength)
    {
        constexpr int shortest = 4096, longest = 65536 * 2;
        const int given = value;
        const bool isPowerOfTwo = juce::isPowerOfTwo (given);

        // Rounded up only between the limits: past 2^30 the next power of two is no int.
        if (given <= shortest)
            value = shortest;
        else if (given >= longest)
            value = longest;
        else if (! isPowerOfTwo)
            value = juce::nextPowerOfTwo (given);

        return isPowerOfTwo && value == given;
    }

    if (id == NumChannels)
    {
        const bool wasOther = value != 1;
        value = 1;
        return wasOther;
    }

    return false;
}

void ModPlotterPropertyObject::transformReadBuffer (juce::AudioSampleBuffer& b)
{
    if (! transformFunction || b.getNumChannels() == 0)
        return;

    b.setNotClear();
    transformFunction (b.getWritePointer (0), b.getNumSamples());
}
} // namespace norvo

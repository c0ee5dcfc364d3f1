/*
 * Gives scripts and C++ code a one-channel array of float samples that either owns its memory or
 * views memory held elsewhere. Pointing or resizing it ends in publishMemory, which stores start,
 * span and length in an order that readers on other threads can rely on. A view holds a reference
 * to its source and is counted there, which stops fromBase64 from replacing memory that is still
 * shown. The analysis methods share a flag for cleared samples, so code that writes samples has to
 * drop it. Script calls reach the C++ methods through addMethods, and the Factory lends views from
 * a fixed stack.
 */
#include "engine/data/VariantBuffer.h"

#include "engine/core/util/FloatSanitizers.h"
#include "base/Base64Text.h"
#include "base/SaturatingCast.h"
#include "engine/data/PitchDetection.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
using Args = juce::var::NativeFunctionArgs;

const juce::Identifier normaliseId { "normalise" };
const juce::Identifier toCharStringId { "toCharString" };
const juce::Identifier detectPitchId { "detectPitch" };
const juce::Identifier indexOfPeakId { "indexOfPeak" };
const juce::Identifier toBase64Id { "toBase64" };
const juce::Identifier fromBase64Id { "fromBase64" };
const juce::Identifier getMagnitudeId { "getMagnitude" };
const juce::Identifier getRMSLevelId { "getRMSLevel" };
const juce::Identifier trimId { "trim" };
const juce::Identifier getPeakRangeId { "getPeakRange" };
const juce::Identifier createId { "create" };
const juce::Identifier referToId { "referTo" };

// Marks the text of a buffer: toBase64 puts it in front and fromBase64 refuses text without it.
const juce::String textPrefix { "Buffer" };

// The common argument rules of the script methods: count first, then the start that fits it.
struct SampleSpan
{
    SampleSpan (const Args& args, int firstArgument, int size)
    {
        // The count is settled first and the start then gives way to it. With 100 samples, a start
        // of 90 and a count of 50 become start 50 and count 50.
        count = size;

        if (args.numArguments > firstArgument + 1)
            count = juce::jlimit (0, size, saturatingInt (args.arguments[firstArgument + 1]));

        if (args.numArguments > firstArgument)
            start = juce::jlimit (0, size - count, saturatingInt (args.arguments[firstArgument]));
    }

    int start = 0;
    int count = 0;
};

// Limits a C++ caller's range to the buffer.
void limitSpan (int size, int& start, int& count)
{
    // Here the start wins and the count gives way, unlike in SampleSpan: with 100 samples, start
    // 90 and count 50 become start 90 and count 10.
    start = juce::jlimit (0, size, start);
    count = juce::jlimit (0, size - start, count);
}

juce::juce_wchar toCurveCharacter (int value)
{
    value = juce::jlimit (0, 84, value);
    // Maps 0..84 to printable ASCII and leaves out the backslash, code 92, which would need
    // escaping in a string: 51 gives 91 and 52 gives 93, up to 125 for 84.
    return (juce::juce_wchar) (value < 52 ? value + 40 : value + 41);
}

juce::var peakRangeToVar (juce::Range<float> r)
{
    juce::Array<juce::var> result;
    result.add (r.getStart());
    result.add (r.getEnd());
    return result;
}
} // namespace

VariantBuffer::VariantBuffer (int numSamples)
{
    setOwnedSize (numSamples);
    addMethods();
}

VariantBuffer::VariantBuffer (float* dataToReferTo, int numSamples)
{
    referToMemory (dataToReferTo, numSamples);
    addMethods();
}

VariantBuffer::~VariantBuffer()
{
    // Takes this view off its source's count, so that the source may change its length again once
    // no other view is left.
    letGoOfSource();
    masterReference.clear();
}

// Links w into the list under the write side of the owner lock. The list owns nothing and uses the
// one next field in w, so w must not be linked anywhere already. Returns the bearer that was in
// force before the link if that was another buffer, otherwise null.
const VariantBuffer* VariantBuffer::addWholeWrites (WholeWrites& w) noexcept
{
    const SpinReadWriteLock::WriteScope ws (ownerLock);
    // Asked before the link is made, since the new entry may change the answer.
    const auto* bearerBefore = &getOwnerBearer();
    auto* link = &wholeWrites;

    // Kept in order, so that a write enters the shares as it walks them.
    while (auto* here = link->load (std::memory_order_relaxed))
    {
        if (w.comesBefore (*here))
            break;

        link = &here->next;
    }

    // w gets its successor before the list points to w, so a walker that loads the link with
    // acquire finds the rest of the list behind it.
    w.next.store (link->load (std::memory_order_relaxed), std::memory_order_relaxed);
    link->store (&w, std::memory_order_release);
    return bearerBefore != this ? bearerBefore : nullptr;
}

// Takes the write side and lets it go with nothing done in between; the wait for the readers of
// that lock is the whole effect.
void VariantBuffer::waitForWritesThrough (const VariantBuffer& bearer) noexcept
{
    // A writer holds the bearer's read side from before it picks again to the end of its write.
    const SpinReadWriteLock::WriteScope ws (bearer.ownerLock);
}

// Walks by the links instead of the entries, so removing the first one needs no special case. An
// entry that isn't in the list changes nothing.
void VariantBuffer::removeWholeWrites (WholeWrites& w) noexcept
{
    const SpinReadWriteLock::WriteScope ws (ownerLock);

    for (auto* link = &wholeWrites; auto* here = link->load (std::memory_order_relaxed); link = &here->next)
    {
        if (here == &w)
        {
            link->store (w.next.load (std::memory_order_relaxed), std::memory_order_release);
            // Leaves w with no trace of the list, ready to be added again.
            w.next.store (nullptr, std::memory_order_relaxed);
            return;
        }
    }
}

void VariantBuffer::clearWholeWrites() noexcept
{
    const SpinReadWriteLock::WriteScope ws (ownerLock);
    wholeWrites.store (nullptr, std::memory_order_release);
}

// The read side keeps the list from changing during the walk, as adding, removing and clearing
// take the write side. Each entry but mine is entered and left at once, in list order.
void VariantBuffer::waitForWritesBesides (const WholeWrites& mine) noexcept
{
    const SpinReadWriteLock::ReadScope held (ownerLock);

    for (auto* w = wholeWrites.load (std::memory_order_acquire); w != nullptr; w = w->next.load (std::memory_order_acquire))
    {
        if (w != &mine)
        {
            w->enter();
            w->exit();
        }
    }
}

void VariantBuffer::letGoOfSource() noexcept
{
    // The count goes down while the reference still keeps the source alive, since dropping it may
    // delete the source. A second call finds null and does nothing.
    if (referencedBuffer != nullptr)
        referencedBuffer->numViews.fetch_sub (1, std::memory_order_relaxed);

    referencedBuffer = nullptr;
}

// Gives the buffer zeroed memory of its own; a negative size counts as 0. It doesn't release a
// viewed source, so callers that may have one call letGoOfSource first.
void VariantBuffer::setOwnedSize (int numSamples)
{
    const int n = juce::jmax (0, numSamples);
    buffer.setSize (1, n);
    buffer.clear();
    // Lets getMagnitude, getRMSLevel and getPeakRange answer zero without reading until something
    // is written.
    shownClear.store (true, std::memory_order_relaxed);
    publishMemory (n);
}

// Shows other threads the memory that buffer holds now. numSamples may be less than the buffer's
// span, as it is for a view that shows only part of what it could.
void VariantBuffer::publishMemory (int numSamples) noexcept
{
    // A reader reads the length, then the start: one that meets the new length meets the new
    // memory, and one that meets the old length reads within the old or a longer new memory.
    if (numSamples < getSize())
        size.store (numSamples, std::memory_order_release);

    // Read through the const pointer because JUCE's getWritePointer would mark the audio buffer as
    // no longer clear.
    shownStart.store (buffer.getNumChannels() > 0 ? const_cast<float*> (buffer.getReadPointer (0)) : nullptr, std::memory_order_release);
    shownSpan.store (buffer.getNumSamples(), std::memory_order_release);
    size.store (numSamples, std::memory_order_release);
}

void VariantBuffer::shrink (int numSamples)
{
    // Only shortens: a view, a negative size and one that isn't smaller than the present size are
    // left alone.
    if (referencedBuffer != nullptr || numSamples >= getSize() || numSamples < 0)
        return;

    // Readers get the shorter length before the buffer is touched. setSize then keeps the samples
    // and, told to avoid reallocating, the same memory.
    size.store (numSamples, std::memory_order_release);
    buffer.setSize (1, numSamples, true, false, true);
    publishMemory (numSamples);
}

int VariantBuffer::getSize() const noexcept
{
    // Out of line: inlined where g++ 12 cannot prove the buffer non-null, the atomic load
    // raises a false stringop-overflow warning.
    return size.load (std::memory_order_acquire);
}

juce::AudioSampleBuffer VariantBuffer::getAudioBuffer (int numSamples) const noexcept
{
    // Limited by the span of the memory, not by the current length, so a view can hand out more
    // than getSize() samples. The result refers to the memory without copying and is valid only as
    // long as that memory is.
    const int n = juce::jlimit (0, shownSpan.load (std::memory_order_acquire), numSamples);
    auto* data = memoryStart();

    if (n == 0)
        return {};

    return { &data, 1, n };
}

bool VariantBuffer::isBuffer (const juce::var& v)
{
    return getBuffer (v) != nullptr;
}

VariantBuffer* VariantBuffer::getBuffer (const juce::var& v)
{
    // Gives null for a var that holds no object or one of another class, so callers can test any
    // script value with it.
    return dynamic_cast<VariantBuffer*> (v.getObject());
}

void VariantBuffer::throwIndexError (const char* what, int index) const
{
    // The error is thrown as a juce::String. For index 7 of an empty buffer a script read gives
    // "Buffer (size: 0) Error: Invalid get sample index: 7".
    throw getDescription() + " Error: Invalid " + what + "sample index: " + juce::String (index);
}

juce::var VariantBuffer::getSample (int index) const
{
    // The unsigned comparison catches negative indices too: -1 becomes 4294967295, which is past
    // any size.
    if ((unsigned int) index >= (unsigned int) getSize())
        throwIndexError ("get ", index);

    return loadUnchecked (index);
}

float VariantBuffer::loadSample (int index) const
{
    if ((unsigned int) index >= (unsigned int) getSize())
        throwIndexError ("", index);

    return loadUnchecked (index);
}

// The caller has checked the index.
float VariantBuffer::loadUnchecked (int index) const noexcept
{
    // As cheap as a plain load: no flag to test on a script's element reads.
    return std::atomic_ref<float> (memoryStart()[index]).load (std::memory_order_relaxed);
}

// The range isn't limited here, so start and count must fit the buffer. The offset passed to the
// function counts from start, which puts the first sample at destination[0].
void VariantBuffer::copySamplesTo (float* destination, int start, int count) const
{
    if (count > 0)
        readSamples (start, count, [destination] (int offset, const float* samples, int n) { juce::FloatVectorOperations::copy (destination + offset, samples, n); });
}

void VariantBuffer::checkWritable() const
{
    // The text names no samples: reading them here would race with their writer.
    if (readOnly)
        throw juce::String ("Buffer is read-only: it shows a display's samples. Copy them into a buffer of your own to change them");
}

void VariantBuffer::setSample (int index, float value)
{
    checkWritable();

    if ((unsigned int) index >= (unsigned int) getSize())
        throwIndexError ("set ", index);

    FloatSanitizers::sanitizeSingle (value);

    // the buffer may view another object's numbers, which the debugger loads meanwhile
    setNotClear();
    std::atomic_ref<float> (memoryStart()[index]).store (value, std::memory_order_relaxed);
}

float& VariantBuffer::operator[] (int index)
{
    if ((unsigned int) index >= (unsigned int) getSize())
        throwIndexError ("", index);

    // The caller may write through the reference at any later time, so the buffer can't count as
    // cleared from here on.
    setNotClear();
    return memoryStart()[index];
}

// Points the buffer at memory that the caller owns and has to keep alive. Null data or a negative
// count leaves it empty with memory of its own.
void VariantBuffer::referToMemory (float* data, int numSamples)
{
    letGoOfSource();

    // a view of no samples keeps pointing at its memory: emptying it so allocates nothing
    if (data != nullptr && numSamples >= 0)
    {
        buffer.setDataToReferTo (&data, 1, numSamples);
        // Nothing is known about samples from outside, so they are read when asked for.
        shownClear.store (false, std::memory_order_relaxed);
        publishMemory (numSamples);
    }
    else
    {
        setOwnedSize (0);
    }
}

void VariantBuffer::referToData (VariantBuffer* source, int offset, int numSamples)
{
    // Holds the source through the call. If this view shows A, and A in turn holds the source,
    // letting go of A could otherwise delete the source before its count is raised.
    Ptr keepAlive (source);

    const int sourceSize = source != nullptr ? source->getSize() : 0;

    if (sourceSize == 0)
    {
        letGoOfSource();
        readOnly = false;
        writtenElsewhere.store (false, std::memory_order_relaxed);
        setOwnedSize (0);
        return;
    }

    // An offset past the end gives an empty view. With 100 source samples, offset 80 and a length
    // of 50, 20 are available and the view gets 20; a negative length takes all that are
    // available.
    offset = juce::jlimit (0, sourceSize, offset);
    const int available = sourceSize - offset;
    numSamples = numSamples < 0 ? available : juce::jmin (numSamples, available);

    // A view already spanning these samples only publishes its new length: readers on other
    // threads (a slider pack's count changing within its storage) keep reading the same memory.
    if (referencedBuffer == source && buffer.getNumChannels() == 1 && buffer.getNumSamples() == available
        && buffer.getReadPointer (0) == source->memoryStart() + offset)
    {
        size.store (numSamples, std::memory_order_release);
        return;
    }

    // Scripts read the flag meanwhile; a view re-pointed to a copy like the last keeps it.
    if (readOnly != source->readOnly)
        readOnly = source->readOnly;

    writtenElsewhere.store (source->isWrittenElsewhere(), std::memory_order_relaxed);

    // The samples may now change through the view, so the source must stop answering as cleared.
    source->setNotClear();
    float* data = source->memoryStart() + offset;

    // The buffer spans everything available after the offset, even for a shorter view. A later
    // change of length at the same offset then takes the short way above and leaves the pointer
    // alone.
    buffer.setDataToReferTo (&data, 1, available);
    shownClear.store (false, std::memory_order_relaxed);
    publishMemory (numSamples);

    // A view moved within the same source is already counted, so the count rises only when the
    // source changes. The new source is counted before it replaces the old reference.
    if (referencedBuffer != source)
    {
        letGoOfSource();
        source->numViews.fetch_add (1, std::memory_order_relaxed);
        referencedBuffer = keepAlive;
    }
}

juce::String VariantBuffer::getDescription() const
{
    const int n = getSize();
    juce::String s;
    s << "Buffer (size: " << n << ")";

    if (n > 0)
        s << ", Max: " << juce::String (getMagnitude (0, n), 3)
          << ", RMS: " << juce::String (getRMSLevel (0, n), 3);

    return s;
}

void VariantBuffer::copyInto (VariantBuffer& destination) const
{
    // The destination may be longer; its samples past n stay as they are. Its read-only state is
    // tested before the sizes, so that error comes first.
    destination.checkWritable();
    const int n = getSize();

    if (destination.getSize() < n)
        throw juce::String ("destination buffer too small: ") + juce::String (n);

    if (n == 0)
        return;

    destination.changeSamples (0, n, [this] (int offset, float* samples, int num) {
        copySamplesTo (samples, offset, num);
        FloatSanitizers::sanitizeBuffer (samples, num);
    });
}

void VariantBuffer::copyFrom (const VariantBuffer& source)
{
    checkWritable();
    const int n = getSize();

    if (source.getSize() < n)
        throw juce::String ("second buffer too small: ") + juce::String (n);

    if (n == 0)
        return;

    // The length of this buffer decides: a longer source is read only up to n. Both copies
    // sanitize what arrives, in the destination's memory.
    changeSamples (0, n, [&source] (int offset, float* samples, int num) {
        source.copySamplesTo (samples, offset, num);
        FloatSanitizers::sanitizeBuffer (samples, num);
    });
}

juce::String VariantBuffer::toBase64() const
{
    const int n = getSize();

    // Without an outside writer the samples can be encoded in place. Otherwise they are first
    // copied out through readSamples, as the encoder would read the memory directly while it
    // changes.
    if (! isWrittenElsewhere() || n == 0)
        return textPrefix + Base64Text::encode (getReadPointer(), sizeof (float) * (size_t) n);

    juce::HeapBlock<float> copy ((size_t) n);
    copySamplesTo (copy.get(), 0, n);
    return textPrefix + Base64Text::encode (copy.get(), sizeof (float) * (size_t) n);
}

bool VariantBuffer::fromBase64 (const juce::String& text)
{
    // Also a text of another size, which would free the samples the writer still writes.
    checkWritable();

    // Text without the prefix, or with a body that doesn't decode, gives false and leaves the
    // samples untouched; too many samples or a forbidden change of length throw instead.
    if (! text.startsWith (textPrefix))
        return false;

    juce::MemoryBlock block;

    if (! Base64Text::decode (text.substring (textPrefix.length()), block))
        return false;

    const auto numFloats = (int) (block.getSize() / sizeof (float));

    if (numFloats > maxBase64Samples)
        throw juce::String ("Too big");

    if (numFloats != getSize())
    {
        // Its readers on other threads (a slider pack's) keep the memory and length they know.
        if (isWrittenElsewhere())
            throw juce::String ("Buffer is shared: a text of another length (") + juce::String (numFloats) + ") can't change its length of " + juce::String (getSize());

        // Its views, or a network processing it, keep pointing at the samples it would free.
        if (numViews.load (std::memory_order_relaxed) > 0)
            throw juce::String ("Buffer is shown by a view or processed: a text of another length (") + juce::String (numFloats) + ") can't change its length of "
                + juce::String (getSize());

        // A view that gets a text of another length stops being one and takes memory of its own.
        // With an equal length it stays a view, and the text is written into the samples it shows.
        letGoOfSource();
        setOwnedSize (numFloats);
    }

    // The offset counts samples and copyTo wants bytes, so a run that starts at sample 256 reads
    // from byte 1024.
    if (numFloats > 0)
        changeSamples (0, numFloats, [&block] (int offset, float* samples, int num) { block.copyTo (samples, (int) sizeof (float) * offset, sizeof (float) * (size_t) num); });

    return true;
}

// Gives the largest absolute sample in the range: for samples between -0.8 and 0.3 it is 0.8. An
// empty range or a cleared buffer gives 0.
float VariantBuffer::getMagnitude (int start, int count) const
{
    limitSpan (getSize(), start, count);

    if (count == 0 || isCleared())
        return 0.0f;

    float magnitude = 0.0f;

    readSamples (start, count, [&magnitude] (int offset, const float* samples, int n) {
        const auto r = juce::FloatVectorOperations::findMinAndMax (samples, n);
        const auto m = juce::jmax (r.getStart(), -r.getStart(), r.getEnd(), -r.getEnd());
        magnitude = offset == 0 ? m : juce::jmax (magnitude, m);
    });

    return magnitude;
}

float VariantBuffer::getRMSLevel (int start, int count) const
{
    limitSpan (getSize(), start, count);

    if (count == 0 || isCleared())
        return 0.0f;

    // Summed in double, so that small squares aren't lost against a large sum in long buffers.
    // Samples 0.6 and 0.8 sum to 1, and the root of 1/2 gives about 0.707.
    double sum = 0.0;

    readSamples (start, count, [&sum] (int, const float* samples, int n) {
        for (int i = 0; i < n; ++i)
            sum += (double) samples[i] * (double) samples[i];
    });

    return (float) std::sqrt (sum / (double) count);
}

juce::Range<float> VariantBuffer::getPeakRange (int start, int count) const
{
    // The range is limited here because rangeOf takes it as it comes.
    limitSpan (getSize(), start, count);

    if (count == 0 || isCleared())
        return {};

    return rangeOf (start, count);
}

juce::Range<float> VariantBuffer::rangeOf (int start, int count) const
{
    juce::Range<float> range;

    readSamples (start, count, [&range] (int offset, const float* samples, int n) {
        const auto r = juce::FloatVectorOperations::findMinAndMax (samples, n);
        // The first run replaces the empty start range instead of joining it, as that would pull 0
        // in: samples from 0.2 to 0.5 must not give 0 to 0.5.
        range = offset == 0 ? r : juce::Range<float> (juce::jmin (range.getStart(), r.getStart()), juce::jmax (range.getEnd(), r.getEnd()));
    });

    return range;
}

int VariantBuffer::indexOfPeak (int start, int count) const
{
    limitSpan (getSize(), start, count);

    // An empty range has no peak, so its limited start is returned.
    if (count == 0)
        return start;

    int best = 0;
    float bestValue = 0.0f;

    readSamples (start, count, [&] (int offset, const float* samples, int n) {
        for (int i = 0; i < n; ++i)
        {
            const float v = std::abs (samples[i]);

            // Strictly greater, so the first of several equal peaks wins, a NaN never does, and
            // silence gives the start of the range.
            if (v > bestValue)
            {
                bestValue = v;
                best = offset + i;
            }
        }
    });

    // best counts from the start of the range, while callers want an index into the buffer.
    return start + best;
}

void VariantBuffer::normalise()
{
    checkWritable();
    const int n = getSize();

    if (n == 0)
        return;

    const float peak = getMagnitude (0, n);

    // Silence is left alone, as its gain would be a division by zero. A peak of 0.25 gives a gain
    // of 4.
    if (peak > 0.0f)
        changeSamples (0, n, [gain = 1.0f / peak] (int, float* samples, int num) { juce::FloatVectorOperations::multiply (samples, gain, num); });
}

// Draws the buffer as text: each slice of samples becomes two characters, the level in 84 steps
// and then the remainder in 84 finer ones.
juce::String VariantBuffer::toCharString (int numCharacters, juce::Range<float> valueRange) const
{
    juce::String result;
    const int total = getSize();

    if (total == 0)
        return result;

    numCharacters = juce::jmax (1, numCharacters);
    // Rounded down, so there can be more slices than asked for: 1000 samples for 300 give 3
    // samples each and 334 slices, 668 characters in all. The last slice may be shorter.
    const int samplesPerCharacter = juce::jmax (1, total / numCharacters);
    const float low = valueRange.getStart();
    const float span = valueRange.getLength();
    const bool cleared = isCleared();

    // Room for two one-byte characters for each slice, with one more slice for the rounding, and
    // the terminator.
    result.preallocateBytes ((size_t) (2 * (total / samplesPerCharacter + 1) + 1));

    for (int i = 0; i < total; i += samplesPerCharacter)
    {
        const int num = juce::jmin (samplesPerCharacter, total - i);
        const auto r = cleared ? juce::Range<float>() : rangeOf (i, num);
        // Takes the end of the range that lies further from zero, with its sign, then limits it to
        // the range shown.
        float v = std::abs (r.getStart()) > r.getEnd() ? r.getStart() : r.getEnd();
        v = valueRange.clipValue (v);

        // NaN samples or an infinite range give the lowest character, not an undefined cast.
        auto p = span > 0.0f ? (v - low) / span * 84.0f : 0.0f;
        p = std::isfinite (p) ? juce::jlimit (0.0f, 84.0f, p) : 0.0f;
        const int whole = (int) p;
        // For 0.3 in a range of 0 to 1, p is 25.2: the whole part 25 gives "A", and the remaining
        // 0.2 times 84 gives 16 and so "8".
        const int fraction = (int) ((p - (float) whole) * 84.0f);

        result << juce::String::charToString (toCurveCharacter (whole))
               << juce::String::charToString (toCurveCharacter (fraction));
    }

    return result;
}

VariantBuffer::Ptr VariantBuffer::trim (int startCut, int endCut) const
{
    const int total = getSize();

    if (total == 0)
        return new VariantBuffer (0);

    // The start cut leaves at least one sample, and the end cut may take all that remain. Cuts of
    // 3 and 2 from 10 samples keep 5, from index 3 on; cuts of 4 and 20 keep none.
    startCut = juce::jlimit (0, total - 1, startCut);
    endCut = juce::jlimit (0, total - startCut, endCut);

    const int newSize = total - startCut - endCut;
    Ptr result = new VariantBuffer (newSize);

    if (newSize > 0)
    {
        copySamplesTo (result->getWritePointer(), startCut, newSize);
        // The new buffer began as cleared, and with that flag left on getMagnitude would answer 0
        // for the copied samples.
        result->setNotClear();
    }

    return result;
}

void VariantBuffer::addMethods()
{
    // Each method finds its buffer through the call's this value, so a method copied onto another
    // object answers for that object (or with the neutral result when it isn't a buffer).
    setMethod (normaliseId, [] (const Args& a) -> juce::var {
        if (auto* b = getBuffer (a.thisObject))
            b->normalise();
        return 0;
    });

    setMethod (toCharStringId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return {};

        // Without an argument it asks for one slice a sample.
        const int n = a.numArguments > 0 ? saturatingInt (a.arguments[0]) : b->getSize();
        juce::Range<float> range (0.0f, 1.0f);

        // A second argument that isn't an array of exactly two entries is ignored, and the range
        // stays 0 to 1.
        if (a.numArguments > 1)
            if (auto* r = a.arguments[1].getArray(); r != nullptr && r->size() == 2)
                range = { saturatingFloat (r->getUnchecked (0)), saturatingFloat (r->getUnchecked (1)) };

        return b->toCharString (n, range);
    });

    setMethod (detectPitchId, [] (const Args& a) -> juce::var {
        if (a.numArguments < 1)
            throw juce::String ("samplerate expected as first argument");

        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return 0.0;

        // The sample rate is the first argument, so the start and count follow from index 1.
        SampleSpan span (a, 1, b->getSize());

        // The samples are analysed in place when no one else writes them. An empty span comes this
        // way too and needs no copy.
        if (! b->isWrittenElsewhere() || span.count == 0)
            return PitchDetection::estimatePitch (b->getAudioBuffer (span.start + span.count), span.start, span.count, (double) a.arguments[0]);

        // The copy holds just the span, so the analysis starts at 0 here, not at span.start.
        juce::AudioSampleBuffer copy (1, span.count);
        b->copySamplesTo (copy.getWritePointer (0), span.start, span.count);
        return PitchDetection::estimatePitch (copy, 0, span.count, (double) a.arguments[0]);
    });

    setMethod (indexOfPeakId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return 0;

        SampleSpan span (a, 0, b->getSize());
        return b->indexOfPeak (span.start, span.count);
    });

    setMethod (toBase64Id, [] (const Args& a) -> juce::var {
        if (auto* b = getBuffer (a.thisObject))
            return b->toBase64();
        return 0;
    });

    setMethod (fromBase64Id, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return 0;

        if (a.numArguments < 1)
            throw juce::String ("expected string");

        return b->fromBase64 (a.arguments[0].toString());
    });

    setMethod (getMagnitudeId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return 0;

        SampleSpan span (a, 0, b->getSize());
        return b->getMagnitude (span.start, span.count);
    });

    setMethod (getRMSLevelId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return 0;

        SampleSpan span (a, 0, b->getSize());
        return b->getRMSLevel (span.start, span.count);
    });

    setMethod (trimId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return {};

        const int startCut = a.numArguments > 0 ? saturatingInt (a.arguments[0]) : 0;
        const int endCut = a.numArguments > 1 ? saturatingInt (a.arguments[1]) : 0;
        // The var takes its own reference while the temporary Ptr still holds the new buffer,
        // which therefore survives the end of this line.
        return juce::var (b->trim (startCut, endCut).get());
    });

    setMethod (getPeakRangeId, [] (const Args& a) -> juce::var {
        auto* b = getBuffer (a.thisObject);

        if (b == nullptr)
            return peakRangeToVar ({});

        SampleSpan span (a, 0, b->getSize());
        return peakRangeToVar (b->getPeakRange (span.start, span.count));
    });
}

VariantBuffer::Factory::Factory()
{
    // The views are made once, up front, and referTo lends them out again and again. Their number
    // limits how many can be held at the same time.
    for (int i = 0; i < stackSize; ++i)
        stack.add (new VariantBuffer (0));

    setMethod (createId, [] (const Args& a) -> juce::var {
        // NaN and sizes past the int range make an empty buffer, as a negative one does, rather
        // than one of the largest size.
        const auto n = a.numArguments == 1 ? saturatingInt64 (a.arguments[0], 0) : 0;
        return juce::var (new VariantBuffer (n <= std::numeric_limits<int>::max() ? (int) n : 0));
    });

    setMethod (referToId, [] (const Args& a) -> juce::var {
        auto* factory = dynamic_cast<Factory*> (a.thisObject.getObject());

        if (factory == nullptr)
            throw juce::String ("Factory Object is wrong");

        return factory->referTo (a);
    });
}

// Lends a free view from the stack and points it at the given buffer, with an optional offset and
// length. The view becomes free again when the last holder outside the stack drops it.
juce::var VariantBuffer::Factory::referTo (const juce::var::NativeFunctionArgs& args)
{
    auto* source = args.numArguments > 0 ? getBuffer (args.arguments[0]) : nullptr;

    if (source == nullptr)
        throw juce::String ("Referenced object is not a buffer");

    for (auto* view : stack)
    {
        // A view is free while only the stack holds it. Two threads (a script's audio callback
        // and its timer) may look at once: the one whose own count leaves exactly two takes it,
        // any other lets it be, so no view is pointed at two buffers.
        view->incReferenceCount();

        if (view->getReferenceCount() != 2)
        {
            // The stack still holds the view, so the count is only given back and deletion isn't
            // considered.
            view->decReferenceCountWithoutDeleting();
            continue;
        }

        // The var takes its count before the temporary one is given back. In the other order the
        // count would fall to one for a moment, and another thread could take the same view.
        const juce::var taken (view);
        view->decReferenceCountWithoutDeleting();

        // A call of more arguments hands the view back unchanged.
        if (args.numArguments > 3)
            return taken;

        // Only this call holds the view now: it lets go of the buffer it showed before and of an
        // owner it may hold, so its whole writes follow the next buffer's owner, the same one's too.
        view->letGoOfSource();
        view->clearWholeWrites();

        const int offset = args.numArguments > 1 ? saturatingInt (args.arguments[1]) : 0;
        // A negative length from a script becomes 0, because -1 tells referToData to take
        // everything after the offset. That is what a call without a length gets.
        view->referToData (source, offset, args.numArguments > 2 ? juce::jmax (0, saturatingInt (args.arguments[2])) : -1);
        return taken;
    }

    // Reached when each view in the stack was in use as the loop passed it.
    throw juce::String ("Buffer stack size reached!");
}
} // namespace norvo

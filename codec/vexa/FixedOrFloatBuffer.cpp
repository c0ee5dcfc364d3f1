/*
 * Holds audio either as floats or as 16-bit samples and copies, mixes, clears, ramps and reverses
 * both forms. Quiet stretches of 16-bit audio can be stored raised by a left shift to keep more of
 * their detail; a list of ranges records the shift of each channel, and convertToFloat and addFrom
 * undo it. prepareNormalisationMaps sizes the per-quarter shift maps, and buildNormalisationRanges
 * turns the shifts they hold into that list. Edits that replace samples must cut or rebuild the
 * ranges too, since a stale range would change the level of the new samples.
 */
#include "codec/vexa/FixedOrFloatBuffer.h"

#include "codec/vexa/BitCompressors.h"
#include "codec/vexa/StreamHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vexa
{

namespace
{
// Full scale is 32767 on both sides, so -32767 and 32767 map to -1 and 1.
constexpr float fixedToFloat = 1.0f / 32767.0f;
constexpr int inlineMapSamples = 16 * StreamLayout::quarterSize;

// Rounds to the nearest step, where truncateToFixed drops the fraction: 0.5 is 16383.5 steps,
// which gives 16384 here and 16383 there. NaN and out-of-range input are dealt with before the
// cast, whose result would otherwise be undefined.
juce::int16 quantise (float x) noexcept
{
    const auto v = static_cast<double> (x) * 32767.0;

    if (std::isnan (v))
        return 0;

    if (v <= -32767.0)
        return -32767;

    if (v >= 32767.0)
        return 32767;

    return static_cast<juce::int16> (std::nearbyint (v));
}

// Used for raised samples and for writing samples back unraised. NaN becomes 0, and the limit
// keeps the cast within range.
juce::int16 truncateToFixed (float x) noexcept
{
    const auto v = x * 32767.0f;
    return static_cast<juce::int16> (std::isnan (v) ? 0.0f : juce::jlimit (-32767.0f, 32767.0f, v));
}

// The factor that undoes a shift; a plain 1 << shift would be undefined past 31.
float undoShift (int shift) noexcept
{
    return std::ldexp (1.0f, -shift);
}

// The part of start..start+num that lies inside 0..size, worked out in 64 bits: callers pass
// starts and counts near the ends of the int range, whose sums would overflow.
juce::Range<int> insideOf (int size, juce::int64 start, juce::int64 num) noexcept
{
    // The end is worked out from the unclamped start, so a part that hangs over the front is lost
    // and not shifted along: size 100, start -20 and num 50 give 0..30. A span wholly outside
    // gives an empty range.
    const juce::int64 end = std::max (0, size);
    const auto first = std::clamp<juce::int64> (start, 0, end);
    const auto last = std::clamp<juce::int64> (start + std::max<juce::int64> (0, num), first, end);
    return { static_cast<int> (first), static_cast<int> (last) };
}

// How many frames a copy from sourceStart to destStart can move, or 0 when it must not move any.
int framesToMove (int sourceSize, int sourceStart, int destSize, int destStart, int num) noexcept
{
    if (num <= 0 || sourceStart < 0 || destStart < 0)
        return 0;

    // The tightest of the three limits wins: 30 frames asked for from 90 of 100, into 50 free
    // ones, move 10. Negative starts were refused above instead of trimmed, so the two sides stay
    // aligned.
    const auto count = std::min ({ (juce::int64) num, (juce::int64) sourceSize - sourceStart, (juce::int64) destSize - destStart });
    return static_cast<int> (std::max<juce::int64> (0, count));
}

// A mono buffer has one set of shifts, which its channel 0 brings to both channels of another.
bool hasOneSetOfShifts (const FixedOrFloatBuffer& b) noexcept
{
    return b.isMono || b.numChannels < 2;
}

// The shift of one channel at a position, and the position up to which it stays the same.
struct ShiftRun
{
    int shift = 0;
    int end = std::numeric_limits<int>::max();
};

// The list need not be sorted, so it is scanned in full and the nearest border ahead ends the run.
// With one range 100..200 of shift 3, position 50 gives shift 0 up to 100, and 150 gives shift 3
// up to 200. The end lies beyond the position, which keeps addFrom's loop moving.
ShiftRun shiftRunAt (const NormalisationRangeList& list, int position, bool left) noexcept
{
    ShiftRun run;

    for (const auto& range : list)
    {
        if (position >= range.start && position < range.end)
        {
            run.shift = left ? range.leftShift : range.rightShift;
            run.end = juce::jmin (run.end, range.end);
        }
        else if (range.start > position)
        {
            run.end = juce::jmin (run.end, range.start);
        }
    }

    return run;
}
} // namespace

void NormalisationRangeList::ensureStorageAllocated (int newCapacity)
{
    if (newCapacity <= capacity())
        return;

    std::vector<NormalisationRange> larger (static_cast<size_t> (newCapacity));
    // begin() and end() still refer to the old storage here, so the copy has to come before heap
    // is replaced.
    std::copy (begin(), end(), larger.begin());
    heap = std::move (larger);
}

void NormalisationRangeList::add (const NormalisationRange& range)
{
    if (numRanges == capacity())
    {
        // The argument may be a reference into this very list, and growing would leave it
        // dangling.
        const auto copy = range;
        ensureStorageAllocated (capacity() * 2);
        data()[numRanges++] = copy;
        return;
    }

    data()[numRanges++] = range;
}

void NormalisationRangeList::remove (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numRanges))
        return;

    // Closes the gap and keeps the order, so the entry after the removed one now has its index.
    // Loops that remove while walking forwards must not step on.
    std::copy (begin() + index + 1, end(), begin() + index);
    --numRanges;
}

void NormalisationMap::setSize (int numSamples)
{
    // offset has to be set before this call, because the map also covers the samples between the
    // start of its grid and the first sample.
    const auto total = offset + numSamples;
    inlineShifts.fill (0);

    // The division drops a partial last quarter, which the extra entries make room for. Both
    // storage forms start with shifts of 0.
    if (total > inlineMapSamples)
        heapShifts.assign (static_cast<size_t> (total / StreamLayout::quarterSize + 4), 0);
    else
        releaseHeap();
}

// Lets go of memory the channel was referring to and continues with zeroed samples of its own.
void FixedChannelBuffer::setSize (int numSamples)
{
    external = nullptr;
    owned.assign (static_cast<size_t> (juce::jmax (0, numSamples)), 0);
    size = juce::jmax (0, numSamples);
    map.releaseHeap();
}

void FixedChannelBuffer::release()
{
    external = nullptr;
    owned = {};
    size = 0;
    map.releaseHeap();
}

// Converts floats to 16 bits and, in mode 2, raises each quiet quarter by a shift noted in the
// map. Samples go to external memory when there is some, which must then have room for numSamples;
// the channel's own storage only grows.
void FixedChannelBuffer::convertFrom (const float* source, int numSamples, juce::uint8 normalisationMode,
                                      juce::uint8 minShift)
{
    numSamples = juce::jmax (0, numSamples);

    if (external == nullptr && static_cast<int> (owned.size()) < numSamples)
        owned.assign (static_cast<size_t> (numSamples), 0);

    size = numSamples;
    map.mode = normalisationMode;
    map.minShift = minShift;
    // Quarters are counted from the first sample here. The offset must be in place before setSize,
    // which reads it.
    map.offset = 0;
    map.setSize (numSamples);

    auto* samples = getData();

    // This plain pass is needed in mode 2 as well, since the shift of a quarter is chosen from its
    // quantised values.
    for (int i = 0; i < numSamples; ++i)
        samples[i] = quantise (source[i]);

    normalised = normalisationMode == 2;

    if (! normalised)
        return;

    for (int quarter = 0; quarter * StreamLayout::quarterSize < numSamples; ++quarter)
    {
        const auto start = quarter * StreamLayout::quarterSize;
        const auto length = juce::jmin (StreamLayout::quarterSize, numSamples - start);
        const int bitsNeeded = getBitsNeeded (samples + start, length);
        // Uses the unused bits above the loudest sample, at most 8. A peak of 500 needs 10 bits,
        // so the shift is 6 and the peak becomes about 32000, still below 32767. A silent quarter
        // gets 0.
        auto shift = bitsNeeded == 0 ? 0 : juce::jmin (16 - bitsNeeded, 8);

        // A gain smaller than minShift is given up entirely, leaving the quarter as first
        // quantised.
        if (shift < minShift)
            shift = 0;

        map.data()[quarter] = static_cast<juce::uint8> (shift);

        if (shift > 0)
        {
            const auto gain = static_cast<float> (1 << shift);

            // Starts again from the float source: shifting the quantised value would only add zero
            // bits and no detail.
            for (int i = start; i < start + length; ++i)
                samples[i] = truncateToFixed (source[i] * gain);
        }
    }
}

// AudioBuffer's copy constructor duplicates samples the source owns, but if the source refers to
// external memory, this buffer refers to the same memory.
FixedOrFloatBuffer::FixedOrFloatBuffer (const juce::AudioBuffer<float>& source)
    : isMono (source.getNumChannels() == 1),
      numChannels (source.getNumChannels()),
      numSamples (source.getNumSamples()),
      floatData (source)
{
}

// Works directly on the caller's samples, which must outlive this buffer. A null right pointer
// makes it mono.
FixedOrFloatBuffer::FixedOrFloatBuffer (float* left, float* right, int numSamplesToUse)
    : isMono (right == nullptr), numChannels (right == nullptr ? 1 : 2), numSamples (numSamplesToUse)
{
    // This array may go out of scope, as AudioBuffer keeps its own list of the channel pointers.
    float* channels[] = { left, right };
    floatData.setDataToReferTo (channels, numChannels, numSamples);
}

FixedOrFloatBuffer::FixedOrFloatBuffer (juce::int16* left, juce::int16* right, int numSamplesToUse)
    : isMono (right == nullptr),
      numChannels (right == nullptr ? 1 : 2),
      numSamples (numSamplesToUse),
      isFloatingPoint (false),
      channel0 (left, numSamplesToUse)
{
    if (right != nullptr)
        channel1 = FixedChannelBuffer (right, numSamplesToUse);
}

void FixedOrFloatBuffer::setSize (int newNumChannels, int newNumSamples)
{
    newNumChannels = juce::jmax (0, newNumChannels);
    newNumSamples = juce::jmax (0, newNumSamples);
    numChannels = newNumChannels;
    numSamples = newNumSamples;
    isMono = newNumChannels < 2;

    if (isFloatingPoint)
    {
        floatData.setSize (newNumChannels, newNumSamples);
        return;
    }

    channel0.setSize (newNumSamples);

    // 16-bit audio has storage for two channels however many are asked for, which is why the loops
    // over fixed channels stop at 2.
    if (newNumChannels >= 2)
        channel1.setSize (newNumSamples);
    else
        channel1.release();
}

void FixedOrFloatBuffer::clear()
{
    if (isFloatingPoint)
    {
        // AudioBuffer remembers that it is clear, so repeated calls cost nothing.
        if (! floatData.hasBeenCleared())
            floatData.clear();

        return;
    }

    std::fill_n (channel0.getData(), channel0.size, juce::int16 (0));

    if (numChannels >= 2)
        std::fill_n (channel1.getData(), channel1.size, juce::int16 (0));

    // Silence needs no shift, and samples written later must not inherit an old one.
    ranges.clear();
}

void FixedOrFloatBuffer::clear (int start, int num)
{
    if (num <= 0)
        return;

    if (isFloatingPoint)
    {
        const auto inside = insideOf (floatData.getNumSamples(), start, num);

        if (! floatData.hasBeenCleared() && ! inside.isEmpty())
            floatData.clear (inside.getStart(), inside.getLength());

        return;
    }

    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
    {
        auto& channel = getChannel (c);
        const auto inside = insideOf (channel.size, start, num);
        std::fill_n (channel.getData() + inside.getStart(), inside.getLength(), juce::int16 (0));
    }

    const auto inside = insideOf (channel0.size, start, num);

    // An empty span must not get through: equal bounds make cutNormalisationRanges drop the whole
    // list.
    if (! inside.isEmpty())
        cutNormalisationRanges (inside.getStart(), inside.getEnd());
}

// The right channel is used only for destination channel 1 and only if the source has one;
// otherwise channel 0 serves both sides.
const FixedChannelBuffer& FixedOrFloatBuffer::sourceChannelFor (int destinationChannel,
                                                                const FixedOrFloatBuffer& source) const noexcept
{
    return source.getChannel (destinationChannel == 1 && source.numChannels >= 2 ? 1 : 0);
}

// Moves frames together with their shifts, so raised samples are copied bit for bit without being
// converted. Buffers of different sample forms are left alone, and negative starts move nothing.
void FixedOrFloatBuffer::copyFrom (const FixedOrFloatBuffer& source, int destStart, int sourceStart, int num)
{
    if (num <= 0 || source.isFloatingPoint != isFloatingPoint)
        return;

    const auto channelsToCopy = juce::jmin (numChannels, 2);

    // memmove throughout: a buffer copied onto itself may overlap its own frames.
    if (isFloatingPoint)
    {
        const auto count = framesToMove (source.floatData.getNumSamples(), sourceStart, floatData.getNumSamples(), destStart, num);

        if (count <= 0)
            return;

        for (int c = 0; c < juce::jmin (channelsToCopy, floatData.getNumChannels()); ++c)
        {
            const auto from = c == 1 && source.floatData.getNumChannels() >= 2 ? 1 : 0;

            if (source.floatData.hasBeenCleared())
            {
                // A destination already marked clear is left untouched, because asking for a write
                // pointer would drop that mark.
                if (! floatData.hasBeenCleared())
                    juce::FloatVectorOperations::clear (floatData.getWritePointer (c, destStart), count);
            }
            else
            {
                const auto* in = source.floatData.getReadPointer (from, sourceStart);
                std::memmove (floatData.getWritePointer (c, destStart), in, sizeof (float) * static_cast<size_t> (count));
            }
        }

        return;
    }

    const auto count = framesToMove (source.channel0.size, sourceStart, channel0.size, destStart, num);

    if (count <= 0)
        return;

    for (int c = 0; c < channelsToCopy; ++c)
    {
        const auto& from = sourceChannelFor (c, source);
        auto& to = getChannel (c);
        // count comes from channel 0; a shorter second channel limits its own copy further.
        const auto n = framesToMove (from.size, sourceStart, to.size, destStart, count);

        if (n > 0)
            std::memmove (to.getData() + destStart, from.getData() + sourceStart, sizeof (juce::int16) * static_cast<size_t> (n));
    }

    // Onto itself, the ranges to take over are read before this buffer's own are cut and added
    // to, which may also move them to a larger heap block.
    NormalisationRangeList ownRanges;

    if (&source == this)
        ownRanges = ranges;

    const auto& sourceRanges = &source == this ? ownRanges : source.ranges;
    // Removes what described the overwritten frames before the new ranges go in. count is above 0
    // here, so the bounds differ and the rest of the list survives.
    cutNormalisationRanges (destStart, destStart + count);

    const bool oneSetOfShifts = hasOneSetOfShifts (source);

    for (const auto& range : sourceRanges)
    {
        const auto start = juce::jmax (range.start, sourceStart);
        const auto end = juce::jmin (range.end, sourceStart + count);
        // From a mono source the right side takes the left shift, matching the samples it was
        // given.
        const auto rightShift = oneSetOfShifts ? range.leftShift : range.rightShift;

        // Clips the range to the copied part and moves it along: a source range 100..300, copied
        // from 200 to 0 for 50 frames, arrives as 0..50. Ranges without a shift are not worth an
        // entry.
        if ((range.leftShift != 0 || rightShift != 0) && start < end)
            addNormalisationRange (range.leftShift, rightShift, start + destStart - sourceStart, end + destStart - sourceStart);
    }
}

// Mixes frames of the source, from sourceStart on, into the start of this buffer. Both must hold
// the same sample form.
void FixedOrFloatBuffer::addFrom (const FixedOrFloatBuffer& source, int sourceStart, int num)
{
    if (num <= 0 || source.isFloatingPoint != isFloatingPoint)
        return;

    const auto channelsToAdd = juce::jmin (numChannels, 2);

    if (isFloatingPoint)
    {
        const auto count = framesToMove (source.floatData.getNumSamples(), sourceStart, floatData.getNumSamples(), 0, num);

        if (count <= 0)
            return;

        for (int c = 0; c < juce::jmin (channelsToAdd, floatData.getNumChannels()); ++c)
            floatData.addFrom (c, 0, source.floatData, c == 1 && source.floatData.getNumChannels() >= 2 ? 1 : 0, sourceStart, count);

        return;
    }

    const auto count = framesToMove (source.channel0.size, sourceStart, channel0.size, 0, num);

    if (count <= 0)
        return;

    const bool oneSetOfShifts = hasOneSetOfShifts (source);

    // Each side's values are raised by its own shifts: the sum is made of what they stand for
    // and stored unraised.
    for (int c = 0; c < channelsToAdd; ++c)
    {
        const auto& from = sourceChannelFor (c, source);
        auto& to = getChannel (c);
        const auto n = framesToMove (from.size, sourceStart, to.size, 0, count);
        const auto* in = from.getData() + sourceStart;
        auto* out = to.getData();
        const bool destLeft = c == 0;
        const bool sourceLeft = c == 0 || oneSetOfShifts;

        for (int i = 0; i < n;)
        {
            const auto destRun = shiftRunAt (ranges, i, destLeft);
            const auto sourceRun = shiftRunAt (source.ranges, sourceStart + i, sourceLeft);
            // A run lasts while both shifts hold. Source positions lie sourceStart further on, so
            // that border is brought back to this buffer's positions.
            const auto runEnd = (int) std::min ({ (juce::int64) n, (juce::int64) destRun.end, (juce::int64) sourceRun.end - sourceStart });
            const auto destGain = undoShift (destRun.shift);
            const auto sourceGain = undoShift (sourceRun.shift);

            for (; i < runEnd; ++i)
            {
                // A stored 8000 under a shift of 2 stands for 2000; with an unraised 600 from the
                // source the sum is 2600.
                const auto sum = static_cast<float> (out[i]) * destGain + static_cast<float> (in[i]) * sourceGain;
                out[i] = static_cast<juce::int16> (juce::jlimit (-32767.0f, 32767.0f, std::nearbyint (sum)));
            }
        }
    }

    // Comes after the loop over channels because the second channel still has to look up its old
    // shifts. The sums are stored unraised, so no shift may remain over them.
    cutNormalisationRanges (0, count);
}

// Fills num frames of each given output from the 16-bit channels, with the shifts undone. start
// may be negative or past the end.
void FixedOrFloatBuffer::convertToFloat (float* const* dest, int numDestChannels, int start, int num) const
{
    if (num <= 0 || numDestChannels <= 0 || dest[0] == nullptr)
        return;

    // Frames outside the channel read as silence.
    const auto convertChannel = [&] (float* out, const FixedChannelBuffer& channel, bool left) {
        const auto inside = insideOf (channel.size, start, num);
        // Counts the silent frames in front: for a channel of 100 frames, start -20 and num 50
        // give a lead of 20 and then 30 samples. With nothing inside, the lead is all of num.
        const auto lead = inside.isEmpty() ? num : static_cast<int> (inside.getStart() - (juce::int64) start);
        const auto count = inside.getLength();
        const auto* in = channel.getData() + inside.getStart();
        juce::FloatVectorOperations::clear (out, lead);
        juce::FloatVectorOperations::clear (out + lead + count, num - lead - count);

        for (int i = 0; i < count; ++i)
            out[lead + i] = static_cast<float> (in[i]) * fixedToFloat;

        for (const auto& range : ranges)
        {
            const auto shift = left ? range.leftShift : range.rightShift;
            const auto first = juce::jmax (range.start, inside.getStart());
            const auto last = juce::jmin (range.end, inside.getEnd());

            // Range positions count from the start of the channel, so they are moved to the
            // matching place in the output.
            if (shift != 0 && first < last)
                juce::FloatVectorOperations::multiply (out + lead + first - inside.getStart(), undoShift (shift), last - first);
        }
    };

    convertChannel (dest[0], channel0, true);

    if (numDestChannels < 2 || dest[1] == nullptr)
        return;

    // The first output already has its shifts undone, so the copy needs no second pass over the
    // ranges.
    if (isMono)
        juce::FloatVectorOperations::copy (dest[1], dest[0], num);
    else
        convertChannel (dest[1], numChannels >= 2 ? channel1 : channel0, false);
}

// Brings raised 16-bit samples back to their plain level in place, giving up the extra detail.
// With keepFloatCopy the finer float version stays in floatData, while the buffer remains a 16-bit
// one.
void FixedOrFloatBuffer::applyNormalisation (bool keepFloatCopy)
{
    if (isFloatingPoint || channel0.size == 0)
        return;

    const auto length = channel0.size;
    const auto channels = numChannels >= 2 && channel1.size > 0 ? 2 : 1;
    juce::AudioBuffer<float> temporary;
    auto& target = keepFloatCopy ? floatData : temporary;
    target.setSize (channels, length, keepFloatCopy);
    convertToFloat (target.getArrayOfWritePointers(), channels, 0, length);

    for (int c = 0; c < channels; ++c)
    {
        auto* out = getChannel (c).getData();
        const auto* in = target.getReadPointer (c);

        for (int i = 0; i < juce::jmin (length, getChannel (c).size); ++i)
            out[i] = truncateToFixed (in[i]);
    }

    // Only now, as convertToFloat needed the ranges to undo the shifts. Left in place they would
    // lower the samples a second time.
    ranges.clear();
}

void FixedOrFloatBuffer::prepareNormalisationMaps (juce::int64 startSample)
{
    // Map entries count quarters from the start of a stream block, so a buffer that begins inside
    // a block needs its distance from there.
    const auto offset = static_cast<int> (startSample % StreamLayout::blockSize);

    for (int c = 0; c < (numChannels >= 2 ? 2 : 1); ++c)
    {
        auto& channel = getChannel (c);
        channel.map.offset = offset;
        channel.normalised = offset + numSamples > 0;
        channel.map.setSize (numSamples);
    }

    const auto quarters = numSamples / StreamLayout::quarterSize;
    // Unaligned audio touches up to two quarters more than it has whole ones, so a list built from
    // empty fits without growing.
    ranges.ensureStorageAllocated (quarters < 14 ? 16 : quarters + 3);
}

// Takes start..end out of the ranges, trimming or splitting those that reach beyond it.
void FixedOrFloatBuffer::cutNormalisationRanges (int start, int end)
{
    // Equal bounds mean the whole list, not an empty span, so callers with a span that may be
    // empty must check it first.
    if (start == end)
    {
        ranges.clear();
        return;
    }

    for (int i = 0; i < ranges.size();)
    {
        // A copy, because the add below can move the list's storage.
        auto range = ranges[i];

        if (range.start >= start && range.end <= end)
        {
            ranges.remove (i);
            // The next entry has moved into this index, so i stays.
            continue;
        }

        // Cutting 40..60 from 0..100 leaves 0..40 and adds 60..100 at the end of the list. The
        // loop reaches the added part later and leaves it alone, as it only touches the cut.
        if (range.start < start && range.end > end)
        {
            ranges[i].end = start;
            ranges.add ({ range.leftShift, range.rightShift, end, range.end });
        }
        else if (range.start >= start && range.start < end)
        {
            ranges[i].start = end;
        }
        else if (range.end > start && range.end <= end)
        {
            ranges[i].end = start;
        }

        ++i;
    }
}

// Extends a range with the same shifts that touches the new one, or else adds an entry. Overlaps
// are not looked for, which is why copyFrom cuts the span first.
void FixedOrFloatBuffer::addNormalisationRange (juce::uint8 leftShift, juce::uint8 rightShift, int start, int end)
{
    for (auto& range : ranges)
    {
        if (range.leftShift == leftShift && range.rightShift == rightShift && (range.end == start || range.start == end))
        {
            range.start = juce::jmin (range.start, start);
            range.end = juce::jmax (range.end, end);
            return;
        }
    }

    ranges.add ({ leftShift, rightShift, start, end });
}

// Turns the per-quarter shifts of the maps into ranges in buffer positions, joining equal
// neighbours. A negative numFrames means the whole buffer.
void FixedOrFloatBuffer::buildNormalisationRanges (int numFrames)
{
    const auto limit = numFrames < 0 ? numSamples : juce::jmin (numFrames, numSamples);
    const auto offset = channel0.map.offset;
    // -1 cannot equal a stored shift, so the first step opens a range.
    int previousLeft = -1, previousRight = -1;
    int lastRange = -1;

    for (int position = 0; position < limit;)
    {
        const auto index = (offset + position) / StreamLayout::quarterSize;
        // Steps end on the borders of the map's grid, not at multiples counted from the buffer's
        // start: with an offset of half a quarter, the first step covers only the other half.
        const auto stepEnd = juce::jmin (limit, (index + 1) * StreamLayout::quarterSize - offset);
        const auto left = channel0.map.getShift (index);
        const auto right = isMono ? juce::uint8 (0) : channel1.map.getShift (index);

        if (left == previousLeft && right == previousRight && lastRange >= 0)
        {
            ranges[lastRange].end = stepEnd;
        }
        else
        {
            addNormalisationRange (left, right, position, stepEnd);
            lastRange = -1;

            // The call above may have extended an existing entry instead of adding one, so the
            // entry is found by its shifts and its end.
            for (int i = 0; i < ranges.size(); ++i)
                if (ranges[i].leftShift == left && ranges[i].rightShift == right && ranges[i].end == stepEnd)
                    lastRange = i;
        }

        previousLeft = left;
        previousRight = right;
        position = stepEnd;
    }

    // Unshifted stretches were added like the others and are dropped here. Going backwards, a
    // removal does not move entries still to be visited.
    for (int i = ranges.size(); --i >= 0;)
        if (! ranges[i].carriesShift())
            ranges.remove (i);
}

// Multiplies one channel by a gain that runs from startGain towards endGain, bent by gamma. On
// 16-bit audio it scales the stored values, raised or not, so the ranges keep their shifts.
void FixedOrFloatBuffer::applyGainRamp (int channel, int start, int num, float startGain, float endGain, float gamma)
{
    if (! juce::isPositiveAndBelow (channel, numChannels) || start < 0 || num <= 0)
        return;

    auto gainAt = [&] (int i) {
        // Divides by the num asked for and not by the clipped count, so a ramp cut off by the
        // buffer's end keeps its slope. endGain itself is not reached: 0 to 1 over 4 frames gives
        // 0, 0.25, 0.5 and 0.75.
        const auto g = (float) i / (float) num * (endGain - startGain) + startGain;
        // pow of a negative base with a fractional exponent is NaN, hence the floor at 0.
        return gamma == 1.0f ? g : std::pow (juce::jmax (0.0f, g), gamma);
    };

    if (isFloatingPoint)
    {
        const auto count = juce::jmin (num, floatData.getNumSamples() - start);

        if (count <= 0 || channel >= floatData.getNumChannels())
            return;

        auto* d = floatData.getWritePointer (channel, start);

        for (int i = 0; i < count; ++i)
            d[i] *= gainAt (i);

        return;
    }

    auto& c = getChannel (channel);
    const auto count = juce::jmin (num, c.size - start);
    auto* d = c.getData() + start;

    for (int i = 0; i < count; ++i)
        d[i] = (juce::int16) juce::jlimit (-32768, 32767, juce::roundToInt ((float) d[i] * gainAt (i)));
}

// Reverses the frames from start on in place, stopping at the buffer's end. A negative start or
// fewer than two frames changes nothing.
void FixedOrFloatBuffer::reverse (int start, int num)
{
    if (start < 0 || num <= 1)
        return;

    if (isFloatingPoint)
    {
        const auto count = juce::jmin (num, floatData.getNumSamples() - start);

        for (int c = 0; c < floatData.getNumChannels() && count > 1; ++c)
            std::reverse (floatData.getWritePointer (c, start), floatData.getWritePointer (c, start) + count);

        return;
    }

    // The raised ranges would no longer line up with the reversed samples.
    if (ranges.size() > 0 && insideOf (channel0.size, start, num).getLength() > 1)
        applyNormalisation (false);

    for (int c = 0; c < juce::jmin (numChannels, 2); ++c)
    {
        auto& ch = getChannel (c);
        const auto count = juce::jmin (num, ch.size - start);

        if (count > 1)
            std::reverse (ch.getData() + start, ch.getData() + start + count);
    }
}

} // namespace vexa

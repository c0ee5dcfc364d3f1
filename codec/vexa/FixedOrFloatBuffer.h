#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace vexa
{

/** Samples start..end-1 of channel 0 are stored raised by 2^leftShift, those of channel 1 by
    2^rightShift. */
struct NormalisationRange
{
    juce::uint8 leftShift = 0;
    juce::uint8 rightShift = 0;
    int start = 0;
    int end = 0;

    bool carriesShift() const noexcept { return leftShift != 0 || rightShift != 0; }
};

/** A list of ranges that holds 16 entries without allocating. */
class NormalisationRangeList
{
public:
    int size() const noexcept { return numRanges; }
    NormalisationRange& operator[] (int index) noexcept { return data()[index]; }
    const NormalisationRange& operator[] (int index) const noexcept { return data()[index]; }
    NormalisationRange* begin() noexcept { return data(); }
    NormalisationRange* end() noexcept { return data() + numRanges; }
    const NormalisationRange* begin() const noexcept { return data(); }
    const NormalisationRange* end() const noexcept { return data() + numRanges; }

    void clear() noexcept { numRanges = 0; }
    void ensureStorageAllocated (int capacity);
    void add (const NormalisationRange& range);
    void remove (int index) noexcept;

private:
    NormalisationRange* data() noexcept { return heap.empty() ? inlineRanges.data() : heap.data(); }
    const NormalisationRange* data() const noexcept { return heap.empty() ? inlineRanges.data() : heap.data(); }
    int capacity() const noexcept { return heap.empty() ? static_cast<int> (inlineRanges.size()) : static_cast<int> (heap.size()); }

    std::array<NormalisationRange, 16> inlineRanges {};
    std::vector<NormalisationRange> heap;
    int numRanges = 0;
};

/** One shift byte per 1024 samples; byte k covers the samples from 1024 * k - offset. */
struct NormalisationMap
{
    /** Sizes the map for a buffer of that many samples after the offset, inline up to 16 bytes. */
    void setSize (int numSamples);
    void releaseHeap() { heapShifts = {}; }

    int size() const noexcept { return heapShifts.empty() ? static_cast<int> (inlineShifts.size()) : static_cast<int> (heapShifts.size()); }
    juce::uint8* data() noexcept { return heapShifts.empty() ? inlineShifts.data() : heapShifts.data(); }
    const juce::uint8* data() const noexcept { return heapShifts.empty() ? inlineShifts.data() : heapShifts.data(); }
    juce::uint8 getShift (int index) const noexcept { return juce::isPositiveAndBelow (index, size()) ? data()[index] : 0; }

    juce::uint8 minShift = 4;
    juce::uint8 mode = 0;
    int offset = 0;
    std::array<juce::uint8, 16> inlineShifts {};
    std::vector<juce::uint8> heapShifts;
};

/** The 16-bit form of one channel, owning its samples or viewing someone else's. */
class FixedChannelBuffer
{
public:
    FixedChannelBuffer() = default;
    explicit FixedChannelBuffer (int numSamples) { setSize (numSamples); }

    /** Views external samples; the map stays empty until a decoder fills it. */
    FixedChannelBuffer (juce::int16* externalSamples, int numSamples)
        : size (juce::jmax (0, numSamples)), external (externalSamples)
    {
    }

    /** Allocates zeroed samples of its own and drops any external view. */
    void setSize (int numSamples);
    void release();

    /** Quantises floats to 16 bits; mode 2 raises each quiet quarter by the shift it allows. */
    void convertFrom (const float* source, int numSamples, juce::uint8 normalisationMode, juce::uint8 minShift);

    juce::int16* getData() noexcept { return external != nullptr ? external : owned.data(); }
    const juce::int16* getData() const noexcept { return external != nullptr ? external : owned.data(); }

    int size = 0;
    NormalisationMap map;
    bool normalised = false;

private:
    std::vector<juce::int16> owned;
    juce::int16* external = nullptr;
};

/** One or two channels of audio, as floats or as 16-bit values with the ranges whose values
    are stored raised. */
class FixedOrFloatBuffer
{
public:
    FixedOrFloatBuffer() = default;

    /** Float mode, copying the source. */
    explicit FixedOrFloatBuffer (const juce::AudioBuffer<float>& source);

    /** Float mode over external channels; right may be null for mono. */
    FixedOrFloatBuffer (float* left, float* right, int numSamples);

    /** Fixed mode over external 16-bit channels; right may be null for mono. */
    FixedOrFloatBuffer (juce::int16* left, juce::int16* right, int numSamples);

    void setSize (int numChannels, int numSamples);
    void clear();
    void clear (int start, int num);
    void copyFrom (const FixedOrFloatBuffer& source, int destStart, int sourceStart, int num);
    void addFrom (const FixedOrFloatBuffer& source, int sourceStart, int num);

    /** Scales frames start..start+num-1 of one channel by ((i / num) (b - a) + a)^gamma; 16-bit
        frames are scaled and stored back as integers. */
    void applyGainRamp (int channel, int start, int num, float startGain, float endGain, float gamma = 1.0f);

    /** Reverses the order of frames start..start+num-1 in every channel. */
    void reverse (int start, int num);

    /** Converts 16-bit samples start..start+num-1 into dest[0] (and dest[1]) from index 0,
        undoing the raised ranges. Audio thread: allocates nothing. */
    void convertToFloat (float* const* dest, int numDestChannels, int start, int num) const;

    /** Bakes the shifts into the 16-bit samples and empties the ranges. */
    void applyNormalisation (bool keepFloatCopy);

    void prepareNormalisationMaps (juce::int64 startSample);
    void cutNormalisationRanges (int start, int end);
    void addNormalisationRange (juce::uint8 leftShift, juce::uint8 rightShift, int start, int end);

    /** Room for that many ranges, so that adding up to them allocates nothing. A 16-bit buffer
        holds at most one range per frame. */
    void reserveNormalisationRanges (int numRanges) { ranges.ensureStorageAllocated (numRanges); }

    /** Rebuilds the ranges from the channel maps for the first numFrames samples. */
    void buildNormalisationRanges (int numFrames);

    juce::AudioBuffer<float>& getFloatBuffer() noexcept { return floatData; }
    const juce::AudioBuffer<float>& getFloatBuffer() const noexcept { return floatData; }
    FixedChannelBuffer& getChannel (int index) noexcept { return index == 0 ? channel0 : channel1; }
    const FixedChannelBuffer& getChannel (int index) const noexcept { return index == 0 ? channel0 : channel1; }
    const NormalisationRangeList& getNormalisationRanges() const noexcept { return ranges; }

    bool isMono = true;
    int numChannels = 1;
    int numSamples = 0;
    bool hasNormalisationInfo = false;
    bool isFloatingPoint = true;

private:
    const FixedChannelBuffer& sourceChannelFor (int destinationChannel, const FixedOrFloatBuffer& source) const noexcept;

    NormalisationRangeList ranges;
    juce::AudioBuffer<float> floatData;
    FixedChannelBuffer channel0, channel1;
};

} // namespace vexa

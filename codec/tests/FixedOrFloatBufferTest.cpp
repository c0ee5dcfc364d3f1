/*
 * Tests a buffer that holds audio either as floats or as 16-bit samples with a list of
 * normalisation ranges, stretches stored louder by a left shift that reading has to undo. The
 * helpers fill buffers with known values and read back the floats they stand for, so the two modes
 * can be judged alike. Many tests run an operation next to a reference, either the same operation
 * in a simpler setting or the sum worked out in floats, and compare the results. Ranges matter as
 * much as samples: an operation that moves one without the other changes the sound.
 */
#include "codec/vexa/FixedOrFloatBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace
{

using vexa::FixedOrFloatBuffer;

// The cast gives the null pointer a type, which selects the 16-bit constructor; setSize then
// provides the samples.
FixedOrFloatBuffer makeFixed (int numChannels, int numSamples)
{
    FixedOrFloatBuffer buffer (static_cast<juce::int16*> (nullptr), nullptr, 0);
    buffer.setSize (numChannels, numSamples);
    return buffer;
}

// Lists left shift, start and end in stored order. The right channel's shift is left out, so tests
// that depend on it have to look at the range itself.
std::vector<std::tuple<int, int, int>> rangesOf (const FixedOrFloatBuffer& buffer)
{
    std::vector<std::tuple<int, int, int>> result;

    for (const auto& r : buffer.getNormalisationRanges())
        result.emplace_back (r.leftShift, r.start, r.end);

    return result;
}

TEST (FixedOrFloatBuffer, RangesAreCutAndMerged)
{
    auto buffer = makeFixed (1, 2048);
    buffer.addNormalisationRange (3, 3, 0, 1000);
    // A cut inside a range splits it in two, and both parts keep the shift. The end is exclusive,
    // so frame 200 is raised again.
    buffer.cutNormalisationRanges (100, 200);
    EXPECT_EQ (rangesOf (buffer), (std::vector<std::tuple<int, int, int>> { { 3, 0, 100 }, { 3, 200, 1000 } }));

    buffer.cutNormalisationRanges (0, 1000);
    EXPECT_TRUE (rangesOf (buffer).empty());

    buffer.addNormalisationRange (4, 4, 0, 1024);
    // Begins where the range before it ends and has the same shifts, so the two become one.
    buffer.addNormalisationRange (4, 4, 1024, 2048);
    EXPECT_EQ (rangesOf (buffer), (std::vector<std::tuple<int, int, int>> { { 4, 0, 2048 } }));

    // Touches the range before it but differs in the right shift, 5 against 4, so it has to stay
    // separate.
    buffer.addNormalisationRange (4, 5, 2048, 3000);
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 2);

    // An empty cut, with start equal to end, drops all ranges instead of none.
    buffer.cutNormalisationRanges (5, 5);
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 0);

    // More ranges than fit inline move to the heap and survive.
    for (int i = 0; i < 40; ++i)
        buffer.addNormalisationRange (static_cast<juce::uint8> (1 + i % 2), 0, i * 10, i * 10 + 5);

    // The shifts alternate and there are gaps of five frames, so none of the forty merge; the last
    // one starts at 39 * 10 = 390.
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 40);
    EXPECT_EQ (buffer.getNormalisationRanges()[39].start, 390);
}

TEST (FixedOrFloatBuffer, ConversionUndoesRaisedRanges)
{
    auto buffer = makeFixed (1, 4);
    buffer.getChannel (0).getData()[0] = 16384;
    buffer.getChannel (0).getData()[1] = -32672;
    buffer.getChannel (0).getData()[2] = 16384;
    // Left shift 1, right shift 0, frames 0 and 1. Frame 2 holds the same 16384 as frame 0 but
    // lies outside, so the two convert to different floats.
    buffer.addNormalisationRange (1, 0, 0, 2);

    float left[4] {}, right[4] {};
    float* dest[] = { left, right };
    buffer.convertToFloat (dest, 2, 0, 4);
    // 16384 shifted back by 1 is 8192, and 8192 / 32767 = 0.25000763.
    EXPECT_FLOAT_EQ (left[0], 0.25000763f);
    EXPECT_FLOAT_EQ (left[2], 0.50001526f);
    // With one source channel and two targets, the second target receives the same values as the
    // first.
    EXPECT_EQ (right[0], left[0]);

    buffer.applyNormalisation (false);
    EXPECT_EQ (buffer.getChannel (0).getData()[0], 8192);
    // Plain halving of -32672 would give -16336; the expected result is one step nearer to zero,
    // so this pins the rounding too.
    EXPECT_EQ (buffer.getChannel (0).getData()[1], -16335);
    EXPECT_EQ (buffer.getChannel (0).getData()[2], 16384);
    // Once the shifts are worked into the samples the ranges must go, or the next conversion would
    // lower the same frames again.
    EXPECT_EQ (buffer.getNormalisationRanges().size(), 0);
}

TEST (FixedOrFloatBuffer, CopyAndClearKeepModesAndMarks)
{
    juce::AudioBuffer<float> audio (2, 100);
    audio.clear();
    FixedOrFloatBuffer floats (audio);
    auto fixed = makeFixed (2, 100);
    fixed.getChannel (0).getData()[5] = 7;
    fixed.addNormalisationRange (2, 2, 0, 50);

    // The modes differ, so nothing is taken over: the float buffer still counts as cleared
    // although the source holds a 7.
    floats.copyFrom (fixed, 0, 0, 100);
    EXPECT_TRUE (floats.getFloatBuffer().hasBeenCleared());

    auto target = makeFixed (2, 100);
    // Frame 5 lands on 15. Of the source's range 0 to 50 only the 20 copied frames count, moved by
    // 10, which gives 10 to 30.
    target.copyFrom (fixed, 10, 0, 20);
    EXPECT_EQ (target.getChannel (0).getData()[15], 7);
    EXPECT_EQ (rangesOf (target), (std::vector<std::tuple<int, int, int>> { { 2, 10, 30 } }));

    floats.getFloatBuffer().setSample (0, 3, 0.5f);
    // Frame 0 is left out, so the buffer may not be marked as cleared, even though what remains
    // could be silent; only the full span below sets the mark.
    floats.clear (1, 99);
    EXPECT_FALSE (floats.getFloatBuffer().hasBeenCleared());
    floats.clear (0, 100);
    EXPECT_TRUE (floats.getFloatBuffer().hasBeenCleared());

    juce::AudioBuffer<float> sourceAudio (2, 10);
    sourceAudio.clear();
    sourceAudio.setSample (0, 2, 0.25f);
    FixedOrFloatBuffer source (sourceAudio);
    floats.getFloatBuffer().setSample (0, 2, 0.0f);
    floats.clear();
    // Added once onto a cleared buffer and once onto data. The second sum of 0.5 shows that the
    // first add ended the cleared state and that its values were kept.
    floats.addFrom (source, 0, 10);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 2), 0.25f);
    floats.addFrom (source, 0, 10);
    EXPECT_FLOAT_EQ (floats.getFloatBuffer().getSample (0, 2), 0.5f);
}

TEST (FixedChannelBuffer, QuantisesAndRaisesQuietQuarters)
{
    // Four quarters of 1024 samples: one with full-scale peaks, one peaking at 1000, one at 5000
    // and a silent one.
    std::vector<float> samples (4096, 0.0f);
    samples[0] = 1.0f;
    samples[1] = -1.0f;
    samples[2] = 1.5f;
    samples[1024] = 1000.0f / 32767.0f;
    samples[2048] = 5000.0f / 32767.0f;

    vexa::FixedChannelBuffer plain;
    plain.convertFrom (samples.data(), 4096, 0, 4);
    EXPECT_EQ (plain.getData()[0], 32767);
    EXPECT_EQ (plain.getData()[1], -32767);
    // 1.5 is limited to full scale instead of wrapping round to a negative sample.
    EXPECT_EQ (plain.getData()[2], 32767);

    vexa::FixedChannelBuffer raised;
    raised.convertFrom (samples.data(), 4096, 2, 4);
    // 1000 shifted by 5 is 32000 and still fits 16 bits; by 6 it would be 64000. The quarter
    // peaking at 5000 would have room for a shift of 2 but is left as it is, as is the silent one.
    EXPECT_EQ (raised.map.getShift (1), 5);
    EXPECT_EQ (raised.map.getShift (2), 0);
    EXPECT_EQ (raised.map.getShift (3), 0);
    EXPECT_NEAR (raised.getData()[1024], 32000, 1);
}

} // namespace

TEST (FixedOrFloatBuffer, GainRampAndReverseInBothModes)
{
    for (const bool isFloat : { true, false })
    {
        SCOPED_TRACE (isFloat ? "float" : "16 bit");
        juce::AudioBuffer<float> source (2, 8);

        for (int i = 0; i < 8; ++i)
        {
            source.setSample (0, i, 0.5f);
            source.setSample (1, i, (float) i / 16.0f);
        }

        FixedOrFloatBuffer b (source);

        if (! isFloat)
        {
            FixedOrFloatBuffer fixed;
            // The mode is chosen before the size is set, so that the buffer is prepared with
            // 16-bit channels.
            fixed.isFloatingPoint = false;
            fixed.setSize (2, 8);

            for (int c = 0; c < 2; ++c)
                fixed.getChannel (c).convertFrom (source.getReadPointer (c), 8, 0, 4);

            // Assigning replaces the float contents and the mode, so the steps below run unchanged
            // on either kind.
            b = fixed;
        }

        b.applyGainRamp (0, 0, 4, 0.0f, 1.0f, 1.0f);
        b.reverse (0, 8);

        float out0[8], out1[8];
        float* dest[2] = { out0, out1 };

        if (isFloat)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (dest[c], b.getFloatBuffer().getReadPointer (c), 8);
        else
            b.convertToFloat (dest, 2, 0, 8);

        const float tolerance = isFloat ? 1.0e-6f : 1.0e-3f;

        // Channel 0 ramped 0, 1/4, 2/4, 3/4 over its first four frames, then reversed.
        EXPECT_NEAR (out0[7], 0.0f, tolerance);
        // Frame 1 has gain 1/4, so 0.5 becomes 0.125, and reversing eight frames moves it to 7 - 1
        // = 6. Frame 3 likewise gives 0.375 at index 4. The end gain of 1 is not reached within
        // the ramp.
        EXPECT_NEAR (out0[6], 0.125f, tolerance);
        EXPECT_NEAR (out0[4], 0.375f, tolerance);
        EXPECT_NEAR (out0[0], 0.5f, tolerance);
        // Channel 1 is not ramped but is reversed, since reversing works on all channels.
        EXPECT_NEAR (out1[0], 7.0f / 16.0f, tolerance);
        EXPECT_NEAR (out1[7], 0.0f, tolerance);
    }
}

TEST (FixedOrFloatBuffer, FloatCopyStaysInsideBothBuffers)
{
    FixedOrFloatBuffer small;
    small.setSize (2, 4);
    small.clear();
    juce::AudioBuffer<float> ones (2, 16);
    juce::FloatVectorOperations::fill (ones.getWritePointer (0), 1.0f, 16);
    juce::FloatVectorOperations::fill (ones.getWritePointer (1), 1.0f, 16);
    FixedOrFloatBuffer big (ones);

    // Ten frames are asked for, but from frame 2 on the target has room for two, so only frames 2
    // and 3 are written.
    small.copyFrom (big, 2, 10, 10);
    // Here the source is the limit: two frames remain from 14 on, and they are added at frames 0
    // and 1.
    small.addFrom (big, 14, 10);

    EXPECT_EQ (small.getFloatBuffer().getSample (0, 1), 1.0f);
    EXPECT_EQ (small.getFloatBuffer().getSample (0, 3), 1.0f);
}

namespace
{

constexpr int testLength = 4096;

// Two channels of distinct values; numRanges raised ranges of rangeLength from 0 on, neighbours
// with other shifts so that none merge.
FixedOrFloatBuffer makeFilled (bool isFloat, int numRanges, int rangeLength = 64)
{
    // Used by the comparison tests, which call it several times with the same arguments to get
    // independent but equal buffers.
    FixedOrFloatBuffer b;
    b.isFloatingPoint = isFloat;
    b.setSize (2, testLength);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < testLength; ++i)
        {
            // Gives values from -10000 to 9999. 37 shares no factor with 20000, so the 4096 frames
            // of a channel are all different and a frame copied from the wrong place shows up.
            const auto v = (i * 37 + c * 1011) % 20000 - 10000;

            if (isFloat)
                b.getFloatBuffer().setSample (c, i, (float) v / 32767.0f);
            else
                b.getChannel (c).getData()[i] = (juce::int16) v;
        }
    }

    for (int r = 0; r < numRanges; ++r)
        b.addNormalisationRange ((juce::uint8) (1 + r % 2), (juce::uint8) (2 - r % 2), r * rangeLength, (r + 1) * rangeLength);

    return b;
}

// What a reader of the buffer can see: the float values it stands for and, for 16-bit data, its
// raw samples and ranges.
struct Contents
{
    std::vector<std::vector<float>> values;
    // Stays empty for float buffers. For 16-bit data it tells apart buffers that sound the same
    // but are stored with other shifts.
    std::vector<std::vector<int>> raw;
    std::vector<std::tuple<int, int, int, int>> ranges;
    bool cleared = false;

    // Compares floats exactly, which is right here because both sides come from the same
    // operations on the same data.
    bool operator== (const Contents& other) const
    {
        return values == other.values && raw == other.raw && ranges == other.ranges && cleared == other.cleared;
    }
};

// The buffer must have frames for its whole numSamples, and in 16-bit mode the ranges are already
// undone in the result.
std::vector<float> valuesOf (const FixedOrFloatBuffer& b, int channel)
{
    std::vector<float> out ((size_t) b.numSamples);

    if (b.isFloatingPoint)
    {
        std::copy_n (b.getFloatBuffer().getReadPointer (channel), b.numSamples, out.begin());
        return out;
    }

    std::vector<float> other ((size_t) b.numSamples);
    // The conversion fills both channels at once, so the wanted one is directed into out and the
    // other into a scratch vector that is dropped.
    float* dest[] = { channel == 0 ? out.data() : other.data(), channel == 0 ? other.data() : out.data() };
    b.convertToFloat (dest, 2, 0, b.numSamples);
    return out;
}

Contents contentsOf (const FixedOrFloatBuffer& b)
{
    Contents result;

    for (int c = 0; c < b.numChannels; ++c)
    {
        result.values.push_back (valuesOf (b, c));

        if (! b.isFloatingPoint)
            result.raw.emplace_back (b.getChannel (c).getData(), b.getChannel (c).getData() + b.getChannel (c).size);
    }

    for (const auto& r : b.getNormalisationRanges())
        result.ranges.emplace_back (r.start, r.end, r.leftShift, r.rightShift);

    // Copying may split ranges and store them in another order without changing what they mean, so
    // the order is removed before comparing.
    std::sort (result.ranges.begin(), result.ranges.end());
    // The cleared mark belongs to the float storage; 16-bit buffers report false here.
    result.cleared = b.isFloatingPoint && b.getFloatBuffer().hasBeenCleared();
    return result;
}

} // namespace

TEST (FixedOrFloatBuffer, CopyOntoItselfGivesWhatACopyFromAnotherBufferGives)
{
    const struct
    {
        const char* name;
        bool isFloat;
        int numRanges;
        // With a destination of 10 and a source of 0, a plain forward copy would overwrite frame
        // 10 before reading it. The cases in the other direction catch a backward copy with the
        // same problem.
        int destStart, sourceStart, num;
    } cases[] = {
        { "16 bit, apart, few ranges", false, 4, 2048, 0, 2048 },
        { "16 bit, a loop unrolled after itself with its ranges on the heap", false, 32, 2048, 0, 2048 },
        { "16 bit, overlapping, moved later", false, 4, 10, 0, 200 },
        { "16 bit, overlapping, moved earlier", false, 4, 0, 10, 200 },
        { "float, apart", true, 0, 2048, 0, 2048 },
        { "float, overlapping, moved later", true, 0, 10, 0, 200 },
        { "float, overlapping, moved earlier", true, 0, 0, 10, 200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = makeFilled (c.isFloat, c.numRanges);
        auto expected = makeFilled (c.isFloat, c.numRanges);
        // Three equal buffers: source stays untouched, expected receives a copy from it, and self
        // is copied onto itself.
        auto self = makeFilled (c.isFloat, c.numRanges);

        expected.copyFrom (source, c.destStart, c.sourceStart, c.num);
        self.copyFrom (self, c.destStart, c.sourceStart, c.num);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto before = valuesOf (source, channel);
            const auto after = valuesOf (self, channel);

            int firstWrong = -1;

            // Runs downwards, so that firstWrong ends up as the lowest frame that differs.
            for (int i = c.num; --i >= 0;)
                if (after[(size_t) (c.destStart + i)] != before[(size_t) (c.sourceStart + i)])
                    firstWrong = i;

            EXPECT_EQ (firstWrong, -1) << "channel " << channel;
        }

        // Also covers the frames outside the copied stretch and the ranges, which the loop above
        // does not look at.
        EXPECT_TRUE (contentsOf (self) == contentsOf (expected));
    }
}

TEST (FixedOrFloatBuffer, StartsCountsAndChannelsOutsideTheBufferTouchOnlyWhatLiesInside)
{
    using Op = std::function<void (FixedOrFloatBuffer&, const FixedOrFloatBuffer&)>;
    // The extreme values make start + count leave the range of int, so a bounds check that simply
    // adds them would go wrong. They are constexpr, which lets the lambdas use them without a
    // capture.
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    constexpr int n = testLength;

    // Each call beside the call inside the buffer that must do the same (none: nothing changes).
    const struct
    {
        const char* name;
        // Adding or copying from before the source's start does nothing at all, while clearing
        // from -8 for 16 frames still clears frames 0 to 7. Counts that are too large are cut to
        // what fits: copying to frame 8 stops after n - 8 frames. Clearing from the lowest int
        // with the highest count ends at -1 and touches nothing.
        Op call, sameAs;
    } cases[] = {
        { "adding from before the source", [] (auto& b, auto& o) { b.addFrom (o, -8, 16); }, nullptr },
        { "adding from the lowest start", [] (auto& b, auto& o) { b.addFrom (o, lowest, 16); }, nullptr },
        { "adding a huge count", [] (auto& b, auto& o) { b.addFrom (o, n - 4, highest); }, [] (auto& b, auto& o) { b.addFrom (o, n - 4, 4); } },
        { "adding within", [] (auto& b, auto& o) { b.addFrom (o, 4, 100); }, [] (auto& b, auto& o) { b.addFrom (o, 4, 100); } },
        { "copying to the highest start", [] (auto& b, auto& o) { b.copyFrom (o, highest, 0, 16); }, nullptr },
        { "copying from the lowest start", [] (auto& b, auto& o) { b.copyFrom (o, 0, lowest, 16); }, nullptr },
        { "copying from before the source", [] (auto& b, auto& o) { b.copyFrom (o, 0, -8, 16); }, nullptr },
        { "copying a huge count", [] (auto& b, auto& o) { b.copyFrom (o, 8, 4, highest); }, [] (auto& b, auto& o) { b.copyFrom (o, 8, 4, n - 8); } },
        { "clearing from before the start", [] (auto& b, auto&) { b.clear (-8, 16); }, [] (auto& b, auto&) { b.clear (0, 8); } },
        { "clearing a huge count", [] (auto& b, auto&) { b.clear (8, highest); }, [] (auto& b, auto&) { b.clear (8, n - 8); } },
        { "clearing from the lowest start", [] (auto& b, auto&) { b.clear (lowest, highest); }, nullptr },
        { "a ramp on a channel past the last", [] (auto& b, auto&) { b.applyGainRamp (2, 0, 16, 0.0f, 1.0f); }, nullptr },
        { "a ramp on a negative channel", [] (auto& b, auto&) { b.applyGainRamp (-1, 0, 16, 0.0f, 1.0f); }, nullptr },
        { "a ramp from the highest start", [] (auto& b, auto&) { b.applyGainRamp (0, highest, 16, 0.0f, 1.0f); }, nullptr },
        { "reversing a huge count", [] (auto& b, auto&) { b.reverse (n - 4, highest); }, [] (auto& b, auto&) { b.reverse (n - 4, 4); } },
        { "reversing from the highest start", [] (auto& b, auto&) { b.reverse (highest, 16); }, nullptr },
    };

    for (const bool isFloat : { true, false })
    {
        // Its two ranges cover frames 0 to 2048, while those of b end at 24, so shifts of both
        // buffers are involved where the calls overlap them.
        const auto other = makeFilled (isFloat, 2, 1024);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (isFloat ? "float, " : "16 bit, ") + c.name);
            auto b = makeFilled (isFloat, 3, 8);
            auto expected = makeFilled (isFloat, 3, 8);
            c.call (b, other);

            // Without a counterpart the expected buffer stays as it was built, and the call has to
            // leave b equal to it.
            if (c.sameAs != nullptr)
                c.sameAs (expected, other);

            EXPECT_TRUE (contentsOf (b) == contentsOf (expected));
        }
    }
}

TEST (FixedOrFloatBuffer, ConversionOfFramesOutsideTheBufferGivesSilence)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();

    const struct
    {
        const char* name;
        int start, num;
    } cases[] = {
        { "inside", 8, 16 },
        { "from before the start", -8, 16 },
        { "past the end", testLength - 8, 16 },
        { "from the lowest start", lowest, 16 },
        { "from the highest start", highest - 4, 16 },
    };

    const auto b = makeFilled (false, 3, 8);
    const auto left = valuesOf (b, 0), right = valuesOf (b, 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // -2 lies outside what a conversion can produce, so a frame that was never written is
        // noticed.
        std::vector<float> out0 ((size_t) c.num, -2.0f), out1 ((size_t) c.num, -2.0f);
        float* dest[] = { out0.data(), out1.data() };
        b.convertToFloat (dest, 2, c.start, c.num);

        for (int i = 0; i < c.num; ++i)
        {
            // Computed in 64 bits, because the highest int minus 4 plus i would overflow from i =
            // 5 on.
            const auto frame = (juce::int64) c.start + i;
            const bool inside = frame >= 0 && frame < testLength;
            // The conversion has to write all the requested frames: from -8 on, eight zeros come
            // first and then frames 0 to 7.
            EXPECT_EQ (out0[(size_t) i], inside ? left[(size_t) frame] : 0.0f) << i;
            EXPECT_EQ (out1[(size_t) i], inside ? right[(size_t) frame] : 0.0f) << i;
        }
    }
}

TEST (FixedOrFloatBuffer, ANegativeSizeLeavesAnEmptyBuffer)
{
    for (const bool isFloat : { true, false })
    {
        SCOPED_TRACE (isFloat ? "float" : "16 bit");
        auto b = makeFilled (isFloat, 0);
        b.setSize (2, -5);
        // A negative size counts as 0, and the clear calls that follow must cope with having no
        // frames.
        EXPECT_EQ (b.numSamples, 0);
        b.clear();
        b.clear (0, 10);
        EXPECT_EQ (isFloat ? b.getFloatBuffer().getNumSamples() : b.getChannel (0).size, 0);
    }
}

TEST (FixedOrFloatBuffer, AddingSixteenBitPartsSumsTheValuesTheyStandFor)
{
    // Parts raised by their own shifts, as a quiet and a loud part of a stream come out of the
    // decoder; each sum must be the sum of the floats within 16-bit precision.
    const struct
    {
        const char* name;
        int destShift, sourceShift, destValue, sourceValue, sourceStart;
    } cases[] = {
        { "neither raised", 0, 0, 3000, -1200, 0 },
        { "a quiet part onto a loud one", 0, 5, 20000, 16000, 0 },
        { "a loud part onto a quiet one", 5, 0, 16000, 20000, 0 },
        { "two parts raised by other shifts", 3, 5, 30000, -30000, 0 },
        { "from a later start", 5, 2, 16000, 8000, 24 },
        { "a sum past full scale", 0, 0, 30000, 30000, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr int length = 64;
        auto dest = makeFixed (2, length);
        // Longer by the start offset, so that a full 64 frames can still be read from there.
        auto source = makeFixed (2, length + c.sourceStart);

        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill_n (dest.getChannel (ch).getData(), length, (juce::int16) c.destValue);
            std::fill_n (source.getChannel (ch).getData(), length + c.sourceStart, (juce::int16) c.sourceValue);
        }

        // The dest's shift covers its first half only, the source's its second half.
        if (c.destShift != 0)
            dest.addNormalisationRange ((juce::uint8) c.destShift, (juce::uint8) c.destShift, 0, length / 2);

        // Shifted along with sourceStart, so the range meets the second half of the destination:
        // for a start of 24 it covers 56 to 88.
        if (c.sourceShift != 0)
            source.addNormalisationRange ((juce::uint8) c.sourceShift, (juce::uint8) c.sourceShift, c.sourceStart + length / 2,
                                          c.sourceStart + length);

        // Read before the add, which overwrites dest. Channel 1 can stand for both, as the
        // channels hold the same samples and shifts.
        const auto destValues = valuesOf (dest, 1);
        const auto sourceValues = valuesOf (source, 1);
        dest.addFrom (source, c.sourceStart, length);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto sum = valuesOf (dest, ch);

            // Frames 0, 16, 32 and 48, two in each half, so the sum is checked with the shift of
            // either side in effect.
            for (int i = 0; i < length; i += length / 4)
            {
                // In the second half of the quiet-onto-loud case, 16000 raised by 5 stands for
                // 500, so the sum is 20500. In its first half the source is not raised: 16000 +
                // 20000 passes full scale and is limited to 1. The tolerance is one 16-bit step.
                const auto expected = juce::jlimit (-1.0f, 1.0f, destValues[(size_t) i] + sourceValues[(size_t) (i + c.sourceStart)]);
                EXPECT_NEAR (sum[(size_t) i], expected, 1.0f / 32767.0f) << "channel " << ch << ", frame " << i;
            }
        }
    }
}

TEST (FixedChannelBuffer, ASampleThatIsNoNumberIsStoredAsSilenceAlsoInARaisedQuarter)
{
    const struct
    {
        const char* name;
        float sample;
        juce::uint8 mode;
        int stored, shift;
    } cases[] = {
        { "no number, plain", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0 },
        { "no number, in a quiet quarter", std::numeric_limits<float>::quiet_NaN(), 2, 0, 8 },
        { "infinity, in a quiet quarter", std::numeric_limits<float>::infinity(), 2, 32767, 0 },
        { "minus infinity, in a quiet quarter", -std::numeric_limits<float>::infinity(), 2, -32767, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The other samples are about 33 in 16-bit terms, quiet enough to be raised by 8. A value
        // that is no number must not disturb that, while an infinity counts as a full-scale peak
        // and keeps the shift at 0.
        std::vector<float> samples (1024, 0.001f);
        samples[10] = c.sample;

        vexa::FixedChannelBuffer b;
        b.convertFrom (samples.data(), 1024, c.mode, 4);
        EXPECT_EQ (b.getData()[10], c.stored);
        // Mode 0 does not raise anything, so there the shift is 0 whatever the samples.
        EXPECT_EQ (b.map.getShift (0), c.mode == 2 ? c.shift : 0);
    }
}

TEST (FixedOrFloatBuffer, AMonoPartTakenIntoTwoChannelsKeepsItsShiftOnBoth)
{
    // A mono buffer has one set of shifts; the decoder records 0 as its right shift.
    const struct
    {
        const char* name;
        bool add;
        int sourceChannels;
    } cases[] = {
        { "copied from two channels", false, 2 },
        { "copied from one channel", false, 1 },
        { "added from one channel", true, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto source = makeFixed (c.sourceChannels, 64);

        for (int ch = 0; ch < c.sourceChannels; ++ch)
            std::fill_n (source.getChannel (ch).getData(), 64, juce::int16 (16384));

        // Shift 3 for the left channel; a mono source passes 0 for the right channel it does not
        // have.
        source.addNormalisationRange (3, c.sourceChannels == 2 ? 3 : 0, 0, 64);

        auto dest = makeFixed (2, 64);

        if (c.add)
            dest.addFrom (source, 0, 64);
        else
            dest.copyFrom (source, 0, 0, 64);

        EXPECT_NEAR (valuesOf (dest, 0)[10], 16384.0f / 32767.0f / 8.0f, 1.0e-6f);
        // 16384 shifted back by 3 is about 0.0625. If the mono source's 0 were taken as the right
        // channel's shift, that channel would come out at 0.5, eight times too loud.
        EXPECT_NEAR (valuesOf (dest, 1)[10], 16384.0f / 32767.0f / 8.0f, 1.0e-6f);
    }
}

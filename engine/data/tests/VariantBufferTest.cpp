/*
 * Checks a sample buffer that scripts use, mostly by calling its methods as a script does: looked
 * up by name and handed an argument list. One helper makes such a call, one builds buffers from
 * listed values, and one turns a thrown juce::String into text that can be compared. The tests
 * move from sample access and analysis to text forms, views on shared memory and the factory that
 * hands out views. The last ones feed in numbers that no int can hold and expect sizes that stay
 * within the buffer.
 */
#include "engine/data/VariantBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <utility>

namespace norvo
{
namespace
{
// The buffer must be held by a reference-counted pointer: the call's this value holds it too.
juce::var call (VariantBuffer& b, const char* method, std::initializer_list<juce::var> args = {})
{
    // The call's argument object keeps a pointer into this list and a reference to self, so both
    // are named locals that live until the native function has returned.
    juce::Array<juce::var> list (args);
    juce::var self (&b);
    juce::var::NativeFunctionArgs a (self, list.begin(), list.size());
    return b.getProperty (method).getNativeFunction() (a);
}

// Filled through setSample, so the values pass the same checks as a script's. The returned pointer
// holds a reference, which makes the result fit for call().
VariantBuffer::Ptr makeBuffer (std::initializer_list<float> values)
{
    VariantBuffer::Ptr b = new VariantBuffer ((int) values.size());
    int i = 0;

    for (auto v : values)
        b->setSample (i++, v);

    return b;
}

// Empty text means that nothing was thrown, so comparing with a message fails if f returns
// normally. An exception of another type passes through and fails the test by itself.
juce::String thrownText (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const juce::String& s)
    {
        return s;
    }

    return {};
}
} // namespace

TEST (VariantBuffer, SampleAccessCleansAndChecksRange)
{
    VariantBuffer b (4);
    b.setSample (1, std::numeric_limits<float>::infinity());
    b.setSample (2, std::numeric_limits<float>::quiet_NaN());
    b.setSample (3, 0.5f);

    EXPECT_EQ ((float) b.getSample (1), 0.0f);
    EXPECT_EQ ((float) b.getSample (2), 0.0f);
    EXPECT_EQ ((float) b.getSample (3), 0.5f);

    // A buffer of 4 takes the indexes 0 to 3. Reading, writing and the subscript operator each
    // word their message differently, and each names the refused index.
    EXPECT_EQ (thrownText ([&] { b.getSample (-1); }), b.getDescription() + " Error: Invalid get sample index: -1");
    EXPECT_EQ (thrownText ([&] { b.setSample (4, 0.0f); }), b.getDescription() + " Error: Invalid set sample index: 4");
    EXPECT_EQ (thrownText ([&] { b[7]; }), b.getDescription() + " Error: Invalid sample index: 7");
    // Just the start of the text is compared, up to where the RMS number begins.
    EXPECT_TRUE (b.getDescription().startsWith ("Buffer (size: 4), Max: 0.500, RMS: "));
}

TEST (VariantBuffer, AnalysisMethods)
{
    auto peak = makeBuffer ({ 0.1f, -0.9f, 0.9f });
    // Samples 1 and 2 have the same magnitude, 0.9, with opposite signs. The sign does not count
    // and the first of equals wins, so the answer is 1.
    EXPECT_EQ ((int) call (*peak, "indexOfPeak"), 1);
    EXPECT_FLOAT_EQ ((float) call (*peak, "getMagnitude"), 0.9f);

    // The arguments are a start and a count: from sample 1, two samples. The answer is an array
    // with the lowest value first and the highest second.
    auto range = call (*peak, "getPeakRange", { 1, 2 });
    EXPECT_FLOAT_EQ ((float) range[0], -0.9f);
    EXPECT_FLOAT_EQ ((float) range[1], 0.9f);

    VariantBuffer::Ptr zeros = new VariantBuffer (5);
    // With all samples equal the peak is the first one of the range asked for, so the index is
    // counted from the buffer's start and is 2, not 0.
    EXPECT_EQ ((int) call (*zeros, "indexOfPeak", { 2, 2 }), 2);
    EXPECT_EQ ((float) call (*zeros, "getRMSLevel"), 0.0f);
    EXPECT_EQ ((float) call (*zeros, "getPeakRange")[1], 0.0f);

    auto n = makeBuffer ({ 0.5f, -0.25f });
    // The largest magnitude is 0.5, so the gain is 2: 0.5 becomes 1.0 and -0.25 becomes -0.5, with
    // its sign kept.
    call (*n, "normalise");
    EXPECT_FLOAT_EQ (n->getReadPointer()[0], 1.0f);
    EXPECT_FLOAT_EQ (n->getReadPointer()[1], -0.5f);

    auto rms = makeBuffer ({ 1.0f, -1.0f, 1.0f, -1.0f });
    // The start lies before the buffer and the count runs past its end. Both are cut back to the
    // four samples, whose squares are all 1.
    EXPECT_FLOAT_EQ ((float) call (*rms, "getRMSLevel", { -5, 100 }), 1.0f);
}

TEST (VariantBuffer, DetectPitchReadsTheRateThenTheRange)
{
    VariantBuffer::Ptr b = new VariantBuffer (4096);

    // 441 Hz at a rate of 44100 repeats every 100 samples. The tone fills the first half and the
    // second half is silent, so the answer shows which range was read.
    for (int i = 0; i < 4096; ++i)
        b->setSample (i, i < 2048 ? (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0) : 0.0f);

    EXPECT_NEAR ((double) call (*b, "detectPitch", { 44100.0, 0, 2048 }), 441.0, 0.5);
    // The same 100-sample period at half the rate is half the pitch: 22050 / 100 = 220.5.
    EXPECT_NEAR ((double) call (*b, "detectPitch", { 22050.0, 0, 2048 }), 220.5, 0.25);
    // The silent half has no period to find, which is answered with 0 and not with an exception.
    EXPECT_EQ ((double) call (*b, "detectPitch", { 44100.0, 2048, 2048 }), 0.0);
    EXPECT_EQ (thrownText ([&] { call (*b, "detectPitch"); }), "samplerate expected as first argument");
}

// Numbers beyond an int's range, or none at all, count as the nearest end of the range.
TEST (VariantBuffer, MethodsTakeCountsAndIndexesBeyondTheIntRange)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* method;
        // The braces that initialise the array below keep each list's backing values alive as long
        // as the array. A Case made in a function and returned would be left with a dangling list.
        std::initializer_list<juce::var> args;
        int expectedSize; // of the buffer answered, -1 when the answer is a number
    };

    // The two cuts are limited differently. An end cut past the int range leaves nothing of the
    // three samples, while a start cut past it with no end cut still leaves one.
    const Case cases[] = {
        { "trim", { nan, inf }, 0 },
        { "trim", { -inf, 1e308 }, 0 },
        { "trim", { 1e308, 0 }, 1 },
        { "getRMSLevel", { nan, 1e308 }, -1 },
        { "getRMSLevel", { -inf, inf }, -1 },
        { "getPeakRange", { 1e308, nan }, -1 },
    };

    for (const auto& c : cases)
    {
        auto b = makeBuffer ({ 0.5f, -0.5f, 0.25f });
        // The variable holds the reference to an answered buffer. The raw pointer taken from it
        // below is valid just as long as the variable lives.
        const auto result = call (*b, c.method, c.args);

        if (c.expectedSize >= 0)
        {
            auto* answered = VariantBuffer::getBuffer (result);
            ASSERT_NE (answered, nullptr) << c.method;
            EXPECT_EQ (answered->getSize(), c.expectedSize) << c.method;
        }

        // Whatever the arguments, the buffer the method was called on keeps its three samples.
        EXPECT_EQ (b->getSize(), 3) << c.method;
    }

    auto b = makeBuffer ({ 0.5f, -0.5f });
    // A count that is no number or far below zero still draws one chunk, and a chunk is a pair of
    // characters.
    EXPECT_EQ (call (*b, "toCharString", { nan }).toString().length(), 2);
    EXPECT_EQ (call (*b, "toCharString", { -1e308 }).toString().length(), 2);
}

TEST (VariantBuffer, TrimAndCharString)
{
    VariantBuffer::Ptr b = new VariantBuffer (10);

    for (int i = 0; i < 10; ++i)
        b->setSample (i, (float) (i + 1) * 0.05f);

    // Two samples go from the start and one from the end: 10 - 2 - 1 = 7. The first one left is
    // sample 2, 3 * 0.05 = 0.15, and the last is sample 8, 9 * 0.05 = 0.45.
    auto trimmedVar = call (*b, "trim", { 2, 1 });
    auto* trimmed = VariantBuffer::getBuffer (trimmedVar);
    ASSERT_NE (trimmed, nullptr);
    ASSERT_EQ (trimmed->getSize(), 7);
    EXPECT_FLOAT_EQ (trimmed->getReadPointer()[0], 0.15f);
    EXPECT_FLOAT_EQ (trimmed->getReadPointer()[6], 0.45f);
    // Trimming answers a new buffer and leaves the source at its full length.
    EXPECT_EQ (b->getSize(), 10);

    auto one = makeBuffer ({ 0.2f, -1.0f + 1e-7f, 1.0f });
    // One chunk spans all three samples, so its pair is drawn from the extremes just above -1 and
    // at 1, not from the 0.2.
    const auto text = call (*one, "toCharString", { 1 }).toString();
    ASSERT_EQ (text.length(), 2);
    EXPECT_EQ ((int) text[0], 125);
    EXPECT_EQ ((int) text[1], 40);

    // More characters than samples: one pair per sample, never an empty chunk.
    EXPECT_EQ (call (*one, "toCharString", { 10 }).toString().length(), 6);
    EXPECT_FALSE (call (*one, "toCharString").toString().containsChar ('\\'));
}

// A script's range past float's is the widest a float holds, not an infinite one that every
// sample falls out of.
TEST (VariantBuffer, ACharStringRangePastFloatsIsTheWidestFloatRange)
{
    auto b = makeBuffer ({ 0.5f });
    constexpr auto widest = (double) std::numeric_limits<float>::max();

    // The limit of a float is about 3.4e38, so 1.0e39 and 1.0e300 both lie past it. Each row pairs
    // the range given with the range that must draw the same text.
    const std::pair<juce::Array<juce::var>, juce::Array<juce::var>> cases[] = {
        { { -1.0, 1.0 }, { -1.0, 1.0 } }, // control
        { { -1.0e39, 1.0 }, { -widest, 1.0 } },
        { { -1.0e300, 1.0e300 }, { -widest, widest } },
        { { -1.0, 1.0e39 }, { -1.0, widest } },
    };

    for (const auto& [given, held] : cases)
        EXPECT_EQ (call (*b, "toCharString", { 1, given }).toString(), call (*b, "toCharString", { 1, held }).toString())
            << juce::JSON::toString (given, true);
}

TEST (VariantBuffer, TextFormRoundTripsAndRefusesBadText)
{
    auto b = makeBuffer ({ 0.25f, -0.5f, 0.75f });
    const auto text = call (*b, "toBase64").toString();
    // The number after the word is the size in bytes: three floats of four bytes make 12.
    EXPECT_TRUE (text.startsWith ("Buffer12."));

    // Starts with one sample, so a good text must also bring the size to three.
    VariantBuffer::Ptr restoredPtr = new VariantBuffer (1);
    auto& restored = *restoredPtr;
    EXPECT_TRUE ((bool) call (restored, "fromBase64", { text }));
    ASSERT_EQ (restored.getSize(), 3);
    EXPECT_EQ (restored.getReadPointer()[1], -0.5f);

    // In turn: no leading word, a negative size, no size at all, far fewer characters than the
    // size needs, and a character outside the alphabet. The first has the 16 characters that 12
    // bytes take, so the missing word alone must refuse it.
    for (auto bad : { "12.AAAAAAAAAAAAAAAA", "Buffer-5.AAAA", "Buffer", "Buffer9999999.AB", "Buffer4.A\\AAAA" })
    {
        // A refusal must come before anything is written: size and samples stay those of the last
        // good text.
        EXPECT_FALSE ((bool) call (restored, "fromBase64", { bad })) << bad;
        EXPECT_EQ (restored.getSize(), 3);
        EXPECT_EQ (restored.getReadPointer()[2], 0.75f);
    }

    // A missing argument and a text over the sample limit are thrown as messages, where malformed
    // text is answered with false.
    EXPECT_EQ (thrownText ([&] { call (restored, "fromBase64"); }), "expected string");

    VariantBuffer big (VariantBuffer::maxBase64Samples + 1);
    EXPECT_EQ (thrownText ([&] { call (restored, "fromBase64", { big.toBase64() }); }), "Too big");
}

TEST (VariantBuffer, ATextOfAnotherLengthLeavesTheMemoryItsViewsShow)
{
    const auto four = VariantBuffer (4).toBase64();
    const auto same = makeBuffer ({ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f })->toBase64();

    auto source = makeBuffer ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
    // The view starts at sample 2 of the eight and runs to the end, so it shows six samples.
    VariantBuffer::Ptr view = new VariantBuffer (0);
    view->referToData (source.get(), 2);

    // Another length needs other memory, which is refused while a view still points into the
    // present block.
    EXPECT_TRUE (thrownText ([&] { call (*source, "fromBase64", { four }); }).contains ("a view")) << "the view would show freed memory";
    ASSERT_EQ (source->getSize(), 8);

    // a text of its own length writes into the memory the view shows
    EXPECT_TRUE ((bool) call (*source, "fromBase64", { same }));
    // Sample 5 of the view is sample 2 + 5 = 7 of the source, whose new value is 8.
    EXPECT_EQ (view->loadSample (5), 8.0f);

    // Pointing the view at nothing ends its hold on the source, so the length may change again.
    view->referToMemory (nullptr, 0);
    EXPECT_TRUE ((bool) call (*source, "fromBase64", { four })) << "no view is left";
    EXPECT_EQ (source->getSize(), 4);

    // a view that ends lets go as well
    view->referToData (source.get(), 0);
    view = nullptr;
    EXPECT_TRUE ((bool) call (*source, "fromBase64", { same }));
    EXPECT_EQ (source->getSize(), 8);
}

TEST (VariantBuffer, CopiesCheckSizes)
{
    VariantBuffer eight (8), four (4);
    // Both messages name the size that is needed, 8, and not the size that was found.
    EXPECT_EQ (thrownText ([&] { eight.copyInto (four); }), "destination buffer too small: 8");
    EXPECT_EQ (thrownText ([&] { eight.copyFrom (four); }), "second buffer too small: 8");

    four.setSample (0, 0.5f);
    // A larger destination is accepted and is filled from its first sample.
    four.copyInto (eight);
    EXPECT_EQ (eight.getReadPointer()[0], 0.5f);
}

TEST (VariantBuffer, FactoryCreatesAndHandsOutViews)
{
    juce::var factoryVar (new VariantBuffer::Factory());
    auto* factory = factoryVar.getDynamicObject();

    // The arguments are taken by value, so the array that the call points into lives until the
    // call returns.
    auto invoke = [&] (const char* method, juce::Array<juce::var> args) {
        juce::var::NativeFunctionArgs a (factoryVar, args.begin(), args.size());
        return factory->getProperty (method).getNativeFunction() (a);
    };

    // Two arguments make an empty buffer; the size is taken from a single one.
    EXPECT_EQ (VariantBuffer::getBuffer (invoke ("create", { 2, 3 }))->getSize(), 0);

    juce::var source = invoke ("create", { 16 });
    ASSERT_EQ (VariantBuffer::getBuffer (source)->getSize(), 16);

    juce::var view = invoke ("referTo", { source, 4, 8 });
    auto* v = VariantBuffer::getBuffer (view);
    ASSERT_EQ (v->getSize(), 8);
    // A view shares memory with its source: its sample 0 is sample 4 of the source, so the write
    // shows up there.
    v->setSample (0, 0.5f);
    EXPECT_EQ (VariantBuffer::getBuffer (source)->getReadPointer()[4], 0.5f);

    EXPECT_EQ (VariantBuffer::getBuffer (invoke ("referTo", { source, 100, 100 }))->getSize(), 0);

    // The view taken above already fills one place, so the loop starts at 1 and brings the number
    // held to exactly the stack size.
    juce::Array<juce::var> held;
    held.add (view);

    for (int i = 1; i < VariantBuffer::Factory::stackSize; ++i)
        held.add (invoke ("referTo", { source }));

    EXPECT_EQ (thrownText ([&] { invoke ("referTo", { source }); }), "Buffer stack size reached!");
    // Dropping this entry frees a place because nothing else holds that view. Entry 0 would not
    // do, since the variable view holds it too.
    held.remove (10);
    EXPECT_NO_THROW (invoke ("referTo", { source }));

    EXPECT_EQ (thrownText ([&] { invoke ("referTo", { 5 }); }), "Referenced object is not a buffer");

    juce::var notAFactory (new juce::DynamicObject());
    juce::Array<juce::var> args { source };
    // The method comes from the real factory but is called on a plain object, so it has to check
    // what it was called on.
    juce::var::NativeFunctionArgs wrongThis (notAFactory, args.begin(), args.size());
    EXPECT_EQ (thrownText ([&] { factory->getProperty ("referTo").getNativeFunction() (wrongThis); }), "Factory Object is wrong");
}

// A script's audio callback and its timer each take views of their own buffer from the one stack:
// each view shows the buffer it was asked for, never one another thread pointed it at since.
TEST (VariantBuffer, ViewsTakenOnTwoThreadsAtOnceEachShowTheirOwnBuffer)
{
    juce::var factoryVar (new VariantBuffer::Factory());
    auto* factory = factoryVar.getDynamicObject();
    // One function object is shared by both threads, so they enter the same native function at the
    // same time.
    const auto referTo = factory->getProperty ("referTo").getNativeFunction();

    const auto filled = [] (int size, float value) {
        VariantBuffer::Ptr b (new VariantBuffer (size));

        for (int i = 0; i < size; ++i)
            b->setSample (i, value);

        // The var takes its own reference before the local pointer lets go, so the buffer outlives
        // this function.
        return juce::var (b.get());
    };

    const juce::var sources[] = { filled (8, 1.0f), filled (16, 2.0f) };
    std::atomic<int> started { 0 };
    std::atomic<bool> eachItsOwn[2] = { true, true };

    const auto takeViews = [&] (int which) {
        juce::Array<juce::var> args { sources[which] };
        juce::var::NativeFunctionArgs a (factoryVar, args.begin(), args.size());
        const auto size = VariantBuffer::getBuffer (sources[which])->getSize();
        // Matches the fill values above: 1 for the first source and 2 for the second. The sizes
        // differ as well, so a mixed-up view shows in its length or its last sample.
        const auto value = (float) (which + 1);
        ++started;

        // Each thread waits here until both are ready, so that their loops overlap.
        while (started.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < 20000; ++i)
        {
            // Held for the length of one turn: the view cannot be handed out again while it is
            // checked, and its place is free afterwards, so the stack never fills up.
            const auto view = referTo (a);
            auto* v = VariantBuffer::getBuffer (view);

            if (v == nullptr || v->getSize() != size || v->getReadPointer()[size - 1] != value)
                eachItsOwn[which] = false;
        }
    };

    std::thread other (takeViews, 1);
    takeViews (0);
    // The other thread uses this function's locals by reference, so it must end before they go and
    // before its flag is read.
    other.join();
    EXPECT_TRUE (eachItsOwn[0].load());
    EXPECT_TRUE (eachItsOwn[1].load());
}
} // namespace norvo

namespace norvo
{
// Numbers a script hands the buffer methods that no int holds: NaN reads as 0, the rest as the
// nearest int, and every size and span stays within the buffer; a size past the int range makes
// an empty buffer, as a negative one does.
TEST (VariantBuffer, HostileNumbersStayWithinTheBuffer)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // 2147483648 is one more than the largest int. -1 fits an int but is no valid size.
    const double hostile[] = { nan, inf, -inf, 1e308, -1e308, -1.0, 2147483648.0, 9007199254740992.0 };

    juce::var factoryVar (new VariantBuffer::Factory());
    auto* factory = factoryVar.getDynamicObject();

    auto invoke = [&] (const char* method, juce::Array<juce::var> args) {
        juce::var::NativeFunctionArgs a (factoryVar, args.begin(), args.size());
        return factory->getProperty (method).getNativeFunction() (a);
    };

    auto b = makeBuffer ({ 0.1f, 0.2f, 0.3f, 0.4f });
    juce::var source (b.get());

    for (const auto h : hostile)
    {
        SCOPED_TRACE (h);
        EXPECT_EQ (VariantBuffer::getBuffer (invoke ("create", { h }))->getSize(), 0);

        const auto trimmedVar = call (*b, "trim", { h, h });
        const auto* trimmed = VariantBuffer::getBuffer (trimmedVar);
        ASSERT_NE (trimmed, nullptr);
        // Accepts 0 up to and including 4, the length of the source.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (trimmed->getSize(), 4));

        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (VariantBuffer::getBuffer (invoke ("referTo", { source, h, h }))->getSize(), 4));
        // At most one pair for each of the four samples, which is 8 characters.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (call (*b, "toCharString", { h }).toString().length(), 8));
        EXPECT_NO_THROW (call (*b, "getPeakRange", { h, h }));
        EXPECT_NO_THROW (call (*b, "indexOfPeak", { h, h }));
    }

    // A range or samples that give no finite place draw the lowest character.
    auto odd = makeBuffer ({ std::numeric_limits<float>::quiet_NaN(), 0.5f });
    const juce::Array<juce::var> infiniteRange { -inf, inf };
    // Two samples in two chunks make two pairs, so four characters come out even with an infinite
    // range.
    EXPECT_EQ (call (*odd, "toCharString", { 2, infiniteRange }).toString().length(), 4);
    EXPECT_EQ (call (*odd, "toCharString", { 1, juce::Array<juce::var> { 0.0, 1.0 } }).toString().length(), 2);
}
} // namespace norvo

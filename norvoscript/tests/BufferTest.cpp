#include "norvoscript/NorvoJavascriptEngine.h"

#include "engine/data/PitchDetection.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugInformation.h"
#include "tests/support/OutsideNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// b holds 1 2 3 4, c holds 0.5 four times; "Buffer" is the factory a script module registers.
const char* const setup = "var b = Buffer.create(4); b[0] = 1; b[1] = 2; b[2] = 3; b[3] = 4;\n"
                          "var c = Buffer.create(4); c << 0.5;\n";

struct Fixture
{
    Fixture() { engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory()); }

    juce::Result run (const juce::String& code) { return engine.execute (juce::String (setup) + code); }

    std::vector<float> samplesOf (const char* name)
    {
        auto v = engine.evaluate (name);
        auto* buffer = norvo::VariantBuffer::getBuffer (v);

        if (buffer == nullptr)
            return {};

        auto* data = buffer->getReadPointer();
        return std::vector<float> (data, data + buffer->getSize());
    }

    norvo::NorvoJavascriptEngine engine;
};

using Samples = std::vector<float>;

// What a script's reads on a thread of their own saw: read runs numReads times, setting lo and
// hi to the lowest and highest sample it read, while this thread calls meanwhile over and over.
struct Seen
{
    float lowest = 1.0f, highest = 0.0f;
    juce::String error;
};

template <typename Meanwhile>
Seen readWhile (Fixture& f, const char* read, int numReads, Meanwhile&& meanwhile)
{
    std::atomic<bool> done { false }, meanwhileRan { false };
    Seen seen;

    std::thread reader ([&] {
        // The script's reads start once this thread has read at least once: on a loaded machine
        // the whole run could otherwise end before the other side looked at all.
        while (! meanwhileRan.load())
            std::this_thread::yield();

        for (int i = 0; i < numReads && seen.error.isEmpty(); ++i)
        {
            auto r = f.engine.execute (juce::String ("var lo = 1; var hi = 0; ") + read);

            if (r.failed())
                seen.error = r.getErrorMessage();

            seen.lowest = std::min (seen.lowest, (float) (double) f.engine.evaluate ("lo"));
            seen.highest = std::max (seen.highest, (float) (double) f.engine.evaluate ("hi"));
        }

        done = true;
    });

    do
    {
        meanwhile();
        meanwhileRan = true;
    } while (! done.load());

    reader.join();
    return seen;
}
} // namespace

// Operators, fills, copies and subscript writes change b in place.
TEST (Buffers, OperatorsWriteInPlace)
{
    const std::pair<const char*, Samples> cases[] = {
        { "b + 1;", { 2, 3, 4, 5 } },
        { "b += c;", { 1.5f, 2.5f, 3.5f, 4.5f } },
        { "b - 1;", { 0, 1, 2, 3 } },
        { "b -= c;", { 0.5f, 1.5f, 2.5f, 3.5f } },
        { "b * 2;", { 2, 4, 6, 8 } },
        { "b *= c;", { 0.5f, 1, 1.5f, 2 } },
        { "b * 0;", { 0, 0, 0, 0 } },
        { "b * 1;", { 1, 2, 3, 4 } },
        { "b + 1e-45;", { 1, 2, 3, 4 } },
        { "b + 1 / 0;", { 1, 2, 3, 4 } },
        { "b - 'x';", { 1, 2, 3, 4 } },
        { "b << 0.25;", { 0.25f, 0.25f, 0.25f, 0.25f } },
        { "b << 1e-40;", { 0, 0, 0, 0 } },
        { "0.75 >> b;", { 0.75f, 0.75f, 0.75f, 0.75f } },
        { "b << 1e39;", { 0, 0, 0, 0 } },
        { "1e39 >> b;", { 0, 0, 0, 0 } },
        { "-1e300 >> b;", { 0, 0, 0, 0 } },
        { "b << c;", { 0.5f, 0.5f, 0.5f, 0.5f } },
        { "c >> b;", { 0.5f, 0.5f, 0.5f, 0.5f } },
        { "b >> c;", { 1, 2, 3, 4 } },
        { "b << 'text'; b << [1];", { 1, 2, 3, 4 } },
        { "var r = b + 1; r[0] = 10;", { 10, 3, 4, 5 } },
        { "b[1] = 1e-40; b[2] = 7.5; b[3] = 1 / 0;", { 1, 0, 7.5f, 0 } },
        { "b[2.7] = 9;", { 1, 2, 9, 4 } },
        { "b[0] += b[3]; b[1]++;", { 5, 3, 3, 4 } },
        { "for (s in c) b[0] += s;", { 3, 2, 3, 4 } },
        { "for (s in b) s = s * 2;", { 2, 4, 6, 8 } },
        { "for (s in b) s = 1e308;", { 0, 0, 0, 0 } },
        { "for (s in b) s = 1 / 0;", { 0, 0, 0, 0 } },
        { "var f = function(x) { x *= 3; }; f(b);", { 3, 6, 9, 12 } },
        // a buffer on both sides
        { "b << b;", { 1, 2, 3, 4 } },
        { "b >> b;", { 1, 2, 3, 4 } },
        { "b += b;", { 2, 4, 6, 8 } },
        { "b -= b;", { 0, 0, 0, 0 } },
        { "b *= b;", { 1, 4, 9, 16 } },
    };

    for (auto& [code, expected] : cases)
    {
        Fixture f;
        auto r = f.run (code);
        ASSERT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        EXPECT_EQ (f.samplesOf ("b"), expected) << code;
    }
}

// A number no float holds is cleaned as an infinity is, by every way a script writes a sample;
// one a float holds is written as the float nearest it. A fill takes numbers only, and a text
// on the left of a shift is the string's error.
TEST (Buffers, EveryScriptWriteCleansANumberNoFloatHolds)
{
    enum class Text
    {
        written,
        ignored,
        refused
    };

    const struct
    {
        const char* form;
        Text text;
    } writes[] = {
        { "b[1] = %;", Text::written },
        { "for (s in b) s = %;", Text::written },
        { "var x = %; x >> b;", Text::refused },
        { "b << %;", Text::ignored },
    };

    for (const auto& n : brindle::test::outsideNumbers())
    {
        for (const auto& w : writes)
        {
            Fixture f;
            const auto code = juce::String (w.form).replace ("%", n.script);
            const auto r = f.run (code);
            const auto isText = n.value.isString();
            EXPECT_EQ (r.wasOk(), ! isText || w.text != Text::refused) << code << ": " << r.getErrorMessage();
            const auto samples = f.samplesOf ("b");
            ASSERT_EQ (samples.size(), 4u) << code;
            EXPECT_EQ (samples[1], isText && w.text != Text::written ? 2.0f : brindle::test::asCleanedSample (n.value)) << code;
        }
    }
}

TEST (Buffers, ReadsAndComparisons)
{
    const std::pair<const char*, juce::var> cases[] = {
        { "b.length", 4 },
        { "Buffer.create(8).length", 8 },
        { "Buffer.create(0).length", 0 },
        { "b[3]", 4.0 },
        { "b[1.9]", 2.0 },
        { "b == b", true },
        { "b == c", false },
        { "b != c", true },
        { "(b + 1) == b", true },
    };

    for (auto& [expression, expected] : cases)
    {
        Fixture f;
        ASSERT_TRUE (f.run ("").wasOk());
        juce::Result r = juce::Result::ok();
        auto v = f.engine.evaluate (expression, &r);
        ASSERT_TRUE (r.wasOk()) << expression << ": " << r.getErrorMessage();
        EXPECT_TRUE (v == expected && v.isDouble() == expected.isDouble()) << expression << " gave " << v.toString();
    }

    Fixture f;
    ASSERT_TRUE (f.run ("var sum = 0; var n = 0; for (s in b) { sum += s; n++; }").wasOk());
    EXPECT_EQ ((double) f.engine.evaluate ("sum"), 10.0);
    EXPECT_EQ ((int) f.engine.evaluate ("n"), 4);
}

// Bad indexes, size mismatches and operators a buffer does not have give errors, never a crash;
// the samples written before the error stay.
TEST (Buffers, Errors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "b + Buffer.create(8);", "Buffer size mismatch: 8 vs. 4" },
        { "Buffer.create(8) + b;", "Buffer size mismatch: 4 vs. 8" },
        { "b -= Buffer.create(2);", "Buffer size mismatch: 2 vs. 4" },
        { "b * Buffer.create(0);", "Buffer size mismatch: 0 vs. 4" },
        { "b << Buffer.create(2);", "second buffer too small: 4" },
        { "b >> Buffer.create(2);", "destination buffer too small: 4" },
        { "2 * b;", "'*' is not allowed on the Object type" },
        { "1 + b;", "'+' is not allowed on the Object type" },
        { "var x = [1] + b;", "'+' is not allowed on the Array type" },
        { "b / 2;", "'/' is not allowed on the Object type" },
        { "b % c;", "'%' is not allowed on the Object type" },
        { "b & 1;", "'&' is not allowed on the Object type" },
        { "b < 1;", "'<' is not allowed on the Object type" },
        { "1 < b;", "'<' is not allowed on the Object type" },
        { "b >>> 1;", "'>>>' is not allowed on the Object type" },
        { "var x = b[4];", "Buffer (size: 4), Max: 4.000, RMS: 2.739 Error: Invalid sample index: 4" },
        { "b[-1] = 0.5;", "Error: Invalid sample index: -1" },
        { "b[100] = 0.5;", "Error: Invalid sample index: 100" },
        { "var x = Buffer.create(0)[0];", "Buffer (size: 0) Error: Invalid sample index: 0" },
        { "reg r = b[5];", "Line 3, column 7: Buffer (size: 4), Max: 4.000, RMS: 2.739 Error: Invalid sample index: 5" },
        { "function f() { return b[9]; }\nf();", "Line 4, column 2: Buffer (size: 4), Max: 4.000, RMS: 2.739 Error: Invalid sample index: 9" },
    };

    for (auto& [code, expected] : cases)
    {
        Fixture f;
        auto r = f.run (code);
        ASSERT_TRUE (r.failed()) << code;
        EXPECT_TRUE (r.getErrorMessage().contains (expected)) << code << " gave: " << r.getErrorMessage();
        EXPECT_EQ (f.samplesOf ("b"), (Samples { 1, 2, 3, 4 })) << code;
    }
}

// A script's pitch of its own buffer agrees with the detector run on the same samples.
TEST (Buffers, DetectPitchFromAScript)
{
    Fixture f;
    ASSERT_TRUE (f.run ("var s = Buffer.create(2048);\n"
                        "for (i = 0; i < 2048; i++) s[i] = Math.sin(2.0 * Math.PI * 441.0 * i / 44100.0);\n"
                        "var atRate = s.detectPitch(44100.0);\n"
                        "var declared = s.detectPitch(22050.0, 0, 2048);\n"
                        "var silence = Buffer.create(2048).detectPitch(44100.0);")
                     .wasOk());

    auto samples = f.samplesOf ("s");
    ASSERT_EQ (samples.size(), 2048u);
    float* channels[1] = { samples.data() };
    const juce::AudioBuffer<float> direct (channels, 1, 2048);

    EXPECT_NEAR ((double) f.engine.evaluate ("atRate"), 441.0, 0.5);
    EXPECT_EQ ((double) f.engine.evaluate ("atRate"), norvo::PitchDetection::estimatePitch (direct, 0, 2048, 44100.0));
    EXPECT_NEAR ((double) f.engine.evaluate ("declared"), 220.5, 0.25);
    EXPECT_EQ ((double) f.engine.evaluate ("silence"), 0.0);

    auto r = f.run ("s.detectPitch();");
    ASSERT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("samplerate expected as first argument")) << r.getErrorMessage();
}

TEST (Buffers, DebuggerTypeName)
{
    EXPECT_EQ (norvo::DebugInformation::getVarTypeName (new norvo::VariantBuffer (2)), "Buffer");
    EXPECT_EQ (norvo::DebugInformation::getVarTypeName (new juce::DynamicObject()), "Object");
}

// A script reads a display's read buffer, which it holds without a copy, on its own thread while
// the display ticks on this one, rewriting the same picture: every way of reading it sees that
// picture, sample for sample.
TEST (Buffers, AScriptReadingADisplaysSamplesWhileTheDisplayTicksSeesThem)
{
    struct Case
    {
        const char* name;
        const char* read; // sets lo and hi to the lowest and highest sample it read
    };

    const Case cases[] = {
        { "subscript", "for (i = 0; i < view.length; i++) { lo = Math.min(lo, view[i]); hi = Math.max(hi, view[i]); }" },
        { "for in", "for (s in view) { lo = Math.min(lo, s); hi = Math.max(hi, s); }" },
        { "a view of it", "var part = Buffer.referTo(view, 100, 300); for (i = 0; i < part.length; i++) { lo = Math.min(lo, part[i]); hi = Math.max(hi, part[i]); }" },
        { "its peak range", "var r = view.getPeakRange(); lo = r[0]; hi = r[1];" },
        { "its levels", "var m = view.getMagnitude(); var q = view.getRMSLevel(); lo = Math.min(m, q); hi = Math.max(m, q);" },
        { "copies of it", "own << view; view >> other; sum << 0; sum += view; lo = Math.min(own[7], Math.min(other[9], sum[11])); hi = Math.max(own[7], Math.max(other[9], sum[11]));" },
        { "a trimmed copy", "var t = view.trim(3, 4); var r = t.getPeakRange(); lo = r[0]; hi = r[1];" },
    };

    constexpr int numSamples = 512, numReads = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        norvo::SimpleRingBuffer::Ptr ring = new norvo::SimpleRingBuffer();
        ring->setRingBufferSize (1, numSamples);
        std::vector<float> picture ((size_t) numSamples, 0.75f);
        const float* channels[] = { picture.data() };
        ring->write (channels, 1, numSamples);

        auto tick = [&ring] { ring->onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, {}); };
        tick();

        Fixture f;
        f.engine.registerNativeObject ("view", ring->getReadChannelBuffers().getFirst());
        ASSERT_TRUE (f.run ("var own = Buffer.create(512); var other = Buffer.create(512); var sum = Buffer.create(512);").wasOk());

        const auto seen = readWhile (f, c.read, numReads, tick);
        EXPECT_EQ (seen.error, juce::String());
        EXPECT_EQ (seen.lowest, 0.75f);
        EXPECT_EQ (seen.highest, 0.75f);
    }
}

// A script reads a slider pack's values through the pack's buffer on its own thread while this
// thread sets them, each to the value it holds: every way of reading them sees that value.
TEST (Buffers, AScriptReadingAPacksValuesWhileAnotherThreadSetsThemSeesThem)
{
    const std::pair<const char*, const char*> cases[] = {
        { "subscript", "for (i = 0; i < values.length; i++) { lo = Math.min(lo, values[i]); hi = Math.max(hi, values[i]); }" },
        { "its peak range", "var r = values.getPeakRange(); lo = r[0]; hi = r[1];" },
        { "its levels", "var m = values.getMagnitude(); var q = values.getRMSLevel(); lo = Math.min(m, q); hi = Math.max(m, q);" },
        { "a copy of it", "own << values; var r = own.getPeakRange(); lo = r[0]; hi = r[1];" },
    };

    constexpr int numSliders = 64, numReads = 200;

    for (const auto& [name, read] : cases)
    {
        SCOPED_TRACE (name);
        norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
        pack->setNumSliders (numSliders);
        pack->setAllValuesTo (0.25f, juce::dontSendNotification);

        Fixture f;
        f.engine.registerNativeObject ("values", juce::var (pack->getDataBuffer().get()));
        ASSERT_TRUE (f.run ("var own = Buffer.create(64);").wasOk());

        int next = 0;
        const auto seen = readWhile (f, read, numReads, [&] {
            pack->setValue (next, 0.25f, juce::dontSendNotification);
            next = (next + 1) % numSliders;
        });

        EXPECT_EQ (seen.error, juce::String());
        EXPECT_EQ (seen.lowest, 0.25f);
        EXPECT_EQ (seen.highest, 0.25f);
    }
}

// A script writes the whole of a slider pack's buffer on its own thread while this thread reads
// the values as the audio thread does: every read finds a value the script's writes leave there.
TEST (Buffers, AScriptWritingAPacksWholeBufferWhileAnotherThreadReadsTheValuesWritesThem)
{
    struct Case
    {
        const char* name;
        const char* write;
        float highest; // the most a write in two steps passes on its way back to 0.5
    };

    const Case cases[] = {
        { "a fill", "values << 0.5;", 0.5f },
        { "a fill from the right", "0.5 >> values;", 0.5f },
        { "an added number", "values += 0;", 0.5f },
        { "a subtracted number", "values -= 0;", 0.5f },
        { "a gain", "values *= 2; values *= 0.5;", 1.0f },
        { "an added buffer", "values += zeros;", 0.5f },
        { "a subtracted buffer", "values -= zeros;", 0.5f },
        { "a multiplied buffer", "values *= ones;", 0.5f },
        { "a copy from a buffer", "values << halves;", 0.5f },
        { "a copy into it", "halves >> values;", 0.5f },
        { "a normalisation", "values.normalise(); values *= 0.5;", 1.0f },
        { "a text of its length", "values.fromBase64(text);", 0.5f },
    };

    constexpr int numSliders = 64, numWrites = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
        pack->setNumSliders (numSliders);
        pack->setAllValuesTo (0.5f, juce::dontSendNotification);

        Fixture f;
        f.engine.registerNativeObject ("values", juce::var (pack->getDataBuffer().get()));
        ASSERT_TRUE (f.run ("var zeros = Buffer.create(64); var ones = Buffer.create(64); ones << 1;"
                            "var halves = Buffer.create(64); halves << 0.5; var text = halves.toBase64();")
                         .wasOk());

        float lowest = 1.0f, highest = 0.0f;
        const auto written = readWhile (f, c.write, numWrites, [&] {
            for (int i = 0; i < numSliders; ++i)
            {
                const float v = pack->getValue (i);
                lowest = std::min (lowest, v);
                highest = std::max (highest, v);
            }
        });

        EXPECT_EQ (written.error, juce::String());
        EXPECT_EQ (lowest, 0.5f);
        EXPECT_LE (highest, c.highest);
        EXPECT_EQ (pack->getValue (numSliders - 1), 0.5f);
    }
}

// A view a script let go of, taken again for another pack's buffer, writes that pack whole: this
// thread, reading the second pack's values as one set meanwhile, finds each set all of one value.
TEST (Buffers, AViewTakenAgainForAnotherPackWritesThatPackWhole)
{
    struct Case
    {
        const char* name;
        const char* write;
    };

    const Case cases[] = {
        { "a fill", "w << 0.75; w << 0.25;" },
        { "a copy from a buffer", "w << threes; w << quarters;" },
    };

    constexpr int numSliders = norvo::SliderPackData::maxNumSliders, numWrites = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        norvo::SliderPackData::Ptr first = new norvo::SliderPackData(), second = new norvo::SliderPackData();

        for (auto* pack : { first.get(), second.get() })
        {
            pack->setNumSliders (numSliders);
            pack->setAllValuesTo (0.25f, juce::dontSendNotification);
        }

        Fixture f;
        f.engine.registerNativeObject ("first", juce::var (first->getDataBuffer().get()));
        f.engine.registerNativeObject ("second", juce::var (second->getDataBuffer().get()));
        ASSERT_TRUE (f.run (juce::String ("var threes = Buffer.create(") + juce::String (numSliders) + "); threes << 0.75;"
                            + "var quarters = Buffer.create(" + juce::String (numSliders) + "); quarters << 0.25;"
                            + "var v = Buffer.referTo(first); v << 0.25; v = 0;")
                         .wasOk());

        const auto write = juce::String ("var w = Buffer.referTo(second); for (var k = 0; k < 20; k++) { ") + c.write + " } w = 0;";
        std::vector<float> set ((size_t) numSliders);
        float mixedLowest = 0.0f, mixedHighest = 0.0f;

        const auto written = readWhile (f, write.toRawUTF8(), numWrites, [&] {
            int n = 0;

            if (! second->copyWholeValues (set.data(), numSliders, n) || n != numSliders)
                return;

            const auto [lo, hi] = std::minmax_element (set.begin(), set.end());

            if (*lo != *hi)
            {
                mixedLowest = *lo;
                mixedHighest = *hi;
            }
        });

        EXPECT_EQ (written.error, juce::String());
        EXPECT_EQ (mixedLowest, 0.0f) << "a set read held " << mixedLowest << " beside " << mixedHighest;
        EXPECT_EQ (mixedHighest, 0.0f);
        EXPECT_EQ (second->getValue (numSliders - 1), 0.25f);
    }
}

// A text of another length for a slider pack's buffer, which the pack's readers read meanwhile,
// is the script's error: the pack keeps its values and their count.
TEST (Buffers, AScriptsTextOfAnotherLengthForAPacksBufferIsAnErrorAndThePackKeepsItsValues)
{
    constexpr int numSliders = 64, numWrites = 50;
    norvo::SliderPackData::Ptr pack = new norvo::SliderPackData();
    pack->setNumSliders (numSliders);
    pack->setAllValuesTo (0.5f, juce::dontSendNotification);

    Fixture f;
    f.engine.registerNativeObject ("values", juce::var (pack->getDataBuffer().get()));
    ASSERT_TRUE (f.run ("var shorter = Buffer.create(32); shorter << 0.25; var text = shorter.toBase64();").wasOk());

    float lowest = 1.0f, highest = 0.0f;
    const auto written = readWhile (f, "values.fromBase64(text);", numWrites, [&] {
        for (int i = 0; i < numSliders; ++i)
        {
            const float v = pack->getValue (i);
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
        }
    });

    EXPECT_TRUE (written.error.contains ("length")) << written.error;
    EXPECT_EQ (lowest, 0.5f);
    EXPECT_EQ (highest, 0.5f);
    EXPECT_EQ (pack->getNumSliders(), numSliders);
    EXPECT_EQ (pack->getValue (numSliders - 1), 0.5f);
}

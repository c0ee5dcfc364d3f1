#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/StaticDspFactory.h"
#include "norvoscript/tests/modules/TestDspModules.h"

#include "engine/data/SliderPackData.h"
#include "engine/data/VariantBuffer.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Samples = std::vector<float>;

struct TestFactory : public norvo::StaticDspFactory
{
    TestFactory() { registerModules(); }

    juce::Identifier getId() const override { return "test"; }

    void registerModules() override
    {
        registerModule<norvo::test::GainModule> ("gain");
        registerModule<norvo::test::ManyConstantsModule> ("many");
        registerModule<norvo::test::EmptyModule> ("empty");
    }
};

// "dsp" is a gain module prepared for blocks of 8; l and r hold 1 in every sample.
const char* const setup = "const dsp = factory.createModule('gain');\n"
                          "dsp.prepareToPlay(44100, 8);\n"
                          "var l = Buffer.create(8); l << 1;\n"
                          "var r = Buffer.create(8); r << 1;\n";

struct Fixture
{
    Fixture()
    {
        engine.registerNativeObject ("Buffer", new norvo::VariantBuffer::Factory());
        engine.registerNativeObject ("factory", factory.get());
    }

    juce::Result run (const juce::String& code) { return engine.execute (juce::String (setup) + code); }

    Samples samplesOf (const char* expression)
    {
        auto* buffer = norvo::VariantBuffer::getBuffer (engine.evaluate (expression));

        if (buffer == nullptr || buffer->getSize() == 0)
            return {};

        return Samples (buffer->getReadPointer(), buffer->getReadPointer() + buffer->getSize());
    }

    norvo::DspInstance* instance() { return dynamic_cast<norvo::DspInstance*> (engine.evaluate ("dsp").getObject()); }

    juce::ReferenceCountedObjectPtr<TestFactory> factory { new TestFactory() };
    norvo::NorvoJavascriptEngine engine;
};

Samples filled (float value) { return Samples (8, value); }

void expectNear (const Samples& actual, const Samples& expected, const char* what)
{
    ASSERT_EQ (actual.size(), expected.size()) << what;

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << what << " sample " << i;
}

// The crossfade of one block of 8: dry 1, processed `gain`; the dry ramp rises when bypassing.
Samples crossfaded (float gain, bool toBypass)
{
    Samples result;

    for (int j = 0; j < 8; ++j)
    {
        const auto ramp = (float) j / 8.0f;
        result.push_back (toBypass ? ramp + gain * (1.0f - ramp) : (1.0f - ramp) + gain * ramp);
    }

    return result;
}
} // namespace

// The module's constants land in the table in order: a nameless one takes no entry and one that
// answers no kind is skipped; the buffer constant shows the module's memory.
TEST (DspInstance, ReadsTheModuleConstants)
{
    Fixture f;
    ASSERT_TRUE (f.run ("").wasOk());
    auto* dsp = f.instance();
    ASSERT_NE (dsp, nullptr);

    EXPECT_EQ (dsp->getObjectName().toString(), "DspModule");
    EXPECT_EQ (dsp->getDebugName(), "DSP object");
    EXPECT_EQ (dsp->getDataTypeText(), "DSP object");
    EXPECT_EQ (dsp->getDebugValue(), "gain");
    EXPECT_EQ (dsp->getDebugId().toString(), "gain");

    const std::pair<const char*, juce::var> cases[] = {
        { "dsp.getNumConstants()", 6 },
        { "dsp.getConstantId(0)", "Gain" },
        { "dsp.getConstant(0)", 0 },
        { "dsp.getConstantId(1)", "MaxGain" },
        { "dsp.getConstant(1)", 4.0 },
        { "dsp.getConstantId(2)", "Unit" },
        { "dsp.getConstant(2)", "dB" },
        { "dsp.getConstantId(3)", "Input" },
        { "dsp.getConstant(3).length", 8 },
        { "dsp.getConstantId(4)", "" },
        { "dsp.getConstantId(-1)", "" },
        { "dsp.MaxGain", 4.0 },
        { "dsp.Unit", "dB" },
        { "dsp.getNumParameters()", 1 },
    };

    for (auto& [expression, expected] : cases)
        EXPECT_EQ (f.engine.evaluate (expression), expected) << expression;

    EXPECT_EQ (f.engine.evaluate ("factory.getModuleList()"), juce::var (juce::Array<juce::var> { "gain", "many", "empty" }));
    EXPECT_EQ (f.engine.evaluate ("factory.getErrorCode()"), juce::var (0));

    ASSERT_TRUE (f.engine.execute ("var m = factory.createModule('many');").wasOk());
    EXPECT_EQ (f.engine.evaluate ("m.getNumConstants()"), juce::var (65));
    EXPECT_EQ (f.engine.evaluate ("m.getConstantId(63)"), juce::var ("C63"));
    EXPECT_EQ (f.engine.evaluate ("m.getConstantId(64)"), juce::var (""));
    EXPECT_EQ (f.engine.evaluate ("m.C63"), juce::var (63));
}

TEST (DspInstance, DebugIdNeedsPlainCharacters)
{
    auto factory = juce::ReferenceCountedObjectPtr<TestFactory> (new TestFactory());
    const std::pair<const char*, const char*> cases[] = { { "gain", "gain" }, { "a-b_c:#@$%9", "a-b_c:#@$%9" }, { "has space", "" }, { "", "" } };

    for (auto& [name, expected] : cases)
        EXPECT_EQ (norvo::DspInstance (*factory, name).getDebugId().toString(), expected) << name;
}

// An unknown name makes no instance and says so at the call.
TEST (DspInstance, UnknownModule)
{
    Fixture f;
    auto r = f.engine.execute ("var x = 1;\nvar d = factory.createModule('nope');");
    ASSERT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("Line 2, column 29: The module nope wasn't found in the Library.")) << r.getErrorMessage();
    EXPECT_TRUE (f.engine.evaluate ("d").isVoid() || f.engine.evaluate ("d").isUndefined());
}

// A prepared module processes one buffer or an array of buffers in place, through the method
// and through the shift operators; the operators give back the module itself.
TEST (DspInstance, ProcessesBuffersInPlace)
{
    const std::pair<const char*, std::pair<float, float>> cases[] = {
        { "dsp.processBlock(l);", { 0.5f, 1.0f } },
        { "dsp.processBlock([l, r]);", { 0.5f, 0.5f } },
        { "dsp << l;", { 0.5f, 1.0f } },
        { "dsp << [l, r];", { 0.5f, 0.5f } },
        { "dsp >> r;", { 1.0f, 0.5f } },
        { "dsp >> [l, r];", { 0.5f, 0.5f } },
        { "var d = dsp; d <<= l; d >>= [l, r];", { 0.25f, 0.5f } },
        { "dsp << 5; dsp << 'x'; dsp >> {};", { 1.0f, 1.0f } },
        { "dsp[0] = 0.25; dsp << l;", { 0.25f, 1.0f } },
    };

    for (auto& [code, expected] : cases)
    {
        Fixture f;
        auto r = f.run (juce::String ("dsp.setParameter(0, 0.5);\n") + code);
        ASSERT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        EXPECT_EQ (f.samplesOf ("l"), filled (expected.first)) << code;
        EXPECT_EQ (f.samplesOf ("r"), filled (expected.second)) << code;
    }

    Fixture f;
    ASSERT_TRUE (f.run ("var same = (dsp << l) == dsp; var d = dsp; d <<= l;").wasOk());
    EXPECT_TRUE ((bool) f.engine.evaluate ("same"));
    EXPECT_EQ (f.engine.evaluate ("d").getObject(), f.instance());
}

// Each misuse gives its text at the place of the call or the operator, and leaves the buffers.
TEST (DspInstance, ProcessBlockErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        { "const m = factory.createModule('gain');\nm.processBlock(l);", "Line 7, column 15: gain: prepareToPlay must be called before processing buffers." },
        { "const m = factory.createModule('gain');\nm.prepareToPlay(0, 512);\nm << l;", "Line 8, column 7: gain: prepareToPlay must be called before processing buffers." },
        { "const m = factory.createModule('gain');\nm.prepareToPlay(44100, 0);\nm >> [l];", "gain: prepareToPlay must be called before processing buffers." },
        { "dsp.processBlock([l, 1]);", "Line 6, column 17: processBlock must be called on array of buffers" },
        { "dsp << [l, Buffer.create(4)];", "Line 6, column 29: Buffer size mismatch" },
        { "dsp.processBlock(Buffer.create(256)); dsp.processBlock([Buffer.create(256), Buffer.create(512)]);", "Buffer size mismatch" },
        { "dsp.processBlock(5);", "Data Buffer is not valid" },
        { "dsp.processBlock('text');", "Data Buffer is not valid" },
        { "dsp.setBypassed(true);\ndsp.processBlock([l]);", "Line 7, column 17: Array wasn't initialized correctly" },
        { "dsp.processBlock([l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l]);", "processBlock takes at most 16 buffers" },
    };

    for (auto& [code, expected] : cases)
    {
        Fixture f;
        auto r = f.run (juce::String ("dsp.setParameter(0, 0.5);\n") + code);
        ASSERT_TRUE (r.failed()) << code;
        EXPECT_TRUE (r.getErrorMessage().contains (expected)) << code << " gave: " << r.getErrorMessage();
        EXPECT_EQ (f.samplesOf ("l"), filled (1.0f)) << code;
    }

    // the pending switch survives the refused call and fades the next good one
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5); dsp.setBypassed(true);").wasOk());
    EXPECT_TRUE (f.engine.execute ("dsp.processBlock([l]);").failed());
    ASSERT_TRUE (f.engine.execute ("dsp.processBlock([l, r]);").wasOk());
    expectNear (f.samplesOf ("l"), crossfaded (0.5f, true), "after the refused call");
}

// Bypassing fades from the processed to the dry signal over one block, after which the module
// no longer runs; switching back, even to the state it already has, fades the other way.
TEST (DspInstance, BypassCrossfadesOneBlock)
{
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5); var x = Buffer.create(8); x << 1;\n"
                        "dsp.setBypassed(true); dsp << [l, r, x];")
                     .wasOk());
    expectNear (f.samplesOf ("l"), crossfaded (0.5f, true), "to bypass, left");
    expectNear (f.samplesOf ("r"), crossfaded (0.5f, true), "to bypass, right");
    EXPECT_EQ (f.samplesOf ("x"), filled (0.5f)) << "a third buffer keeps the processed signal";
    EXPECT_TRUE ((bool) f.engine.evaluate ("dsp.isBypassed()"));

    ASSERT_TRUE (f.engine.execute ("l << 1; r << 1; dsp << [l, r]; dsp << l;").wasOk());
    EXPECT_EQ (f.samplesOf ("l"), filled (1.0f));
    EXPECT_EQ (f.samplesOf ("r"), filled (1.0f));

    ASSERT_TRUE (f.engine.execute ("dsp.setBypassed(false); dsp << [l, r];").wasOk());
    expectNear (f.samplesOf ("l"), crossfaded (0.5f, false), "back to active");

    ASSERT_TRUE (f.engine.execute ("l << 1; r << 1; dsp.setBypassed(false); dsp << [l, r];").wasOk());
    expectNear (f.samplesOf ("r"), crossfaded (0.5f, false), "active again");

    ASSERT_TRUE (f.engine.execute ("l << 1; dsp << [l, r];").wasOk());
    EXPECT_EQ (f.samplesOf ("l"), filled (0.5f));
}

// Blocks, including the ones that crossfade a bypass switch, run on the audio thread.
TEST (DspInstance, ProcessingAllocatesNothing)
{
    Fixture f;
    ASSERT_TRUE (f.run ("var both = [l, r];").wasOk());
    auto* dsp = f.instance();
    ASSERT_NE (dsp, nullptr);
    const auto both = f.engine.evaluate ("both");
    const auto mono = f.engine.evaluate ("l");

    const int allocations = norvo::test::countAllocations ([&] {
        for (int i = 0; i < 16; ++i)
        {
            dsp->setBypassed ((i % 4) < 2);
            dsp->processBlock (both);
            dsp->processBlock (mono);
        }
    });

    EXPECT_EQ (allocations, 0);
}

// A mono script switches too: its buffer fades alone.
TEST (DspInstance, MonoBufferTakesPartInTheSwitch)
{
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5); dsp.setBypassed(true); dsp << l;").wasOk());
    expectNear (f.samplesOf ("l"), crossfaded (0.5f, true), "mono fade");

    ASSERT_TRUE (f.engine.execute ("l << 1; dsp << l;").wasOk());
    EXPECT_EQ (f.samplesOf ("l"), filled (1.0f));
}

// Blocks longer than the prepared size leave no room for the dry copy: the switch happens at
// once, and a bypassed block stays dry.
TEST (DspInstance, LongBlockSwitchesAtOnce)
{
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5); var a = Buffer.create(16); a << 1; var b = Buffer.create(16); b << 1;\n"
                        "dsp.setBypassed(true); dsp << [a, b];")
                     .wasOk());
    EXPECT_EQ (f.samplesOf ("a"), Samples (16, 1.0f));

    ASSERT_TRUE (f.engine.execute ("dsp.setBypassed(false); dsp << [a, b];").wasOk());
    EXPECT_EQ (f.samplesOf ("a"), Samples (16, 0.5f));
}

// NaN, infinities and denormals reach the module as 0 and leave it as 0.
TEST (DspInstance, SanitizesAroundTheModule)
{
    Fixture f;
    ASSERT_TRUE (f.run ("").wasOk());
    auto* l = norvo::VariantBuffer::getBuffer (f.engine.evaluate ("l"));
    ASSERT_NE (l, nullptr);

    (*l)[1] = std::numeric_limits<float>::quiet_NaN();
    (*l)[2] = std::numeric_limits<float>::infinity();
    (*l)[3] = 1.0e-40f;
    (*l)[4] = -std::numeric_limits<float>::infinity();

    ASSERT_TRUE (f.engine.execute ("dsp << l;").wasOk());
    const Samples expected { 1, 0, 0, 0, 0, 1, 1, 1 };
    EXPECT_EQ (f.samplesOf ("l"), expected);
    EXPECT_EQ (f.samplesOf ("dsp.Input"), expected);

    // a gain that makes every sample infinite leaves zeros
    ASSERT_TRUE (f.engine.execute ("dsp.setParameter(0, 1e38); l << 1e38; dsp << l;").wasOk());
    EXPECT_EQ (f.samplesOf ("l"), filled (0.0f));
}

// Parameter indexes outside the module's range are ignored; index access is parameter access.
TEST (DspInstance, Parameters)
{
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5); dsp.setParameter(-1, 3); dsp.setParameter(1, 3); dsp[7] = 2;").wasOk());

    const std::pair<const char*, juce::var> cases[] = {
        { "dsp.getParameter(0)", 0.5 },
        { "dsp[0]", 0.5 },
        { "dsp.getParameter(1)", juce::var::undefined() },
        { "dsp[-1]", juce::var::undefined() },
    };

    for (auto& [expression, expected] : cases)
    {
        const auto v = f.engine.evaluate (expression);
        EXPECT_TRUE (v == expected && v.isUndefined() == expected.isUndefined()) << expression << " gave " << v.toString();
    }

    auto* dsp = f.instance();
    EXPECT_EQ (dsp->getCachedIndex (0), 0) << "constant 0 (Gain) holds the parameter's number";

    dsp->assign (0, 0.75);
    EXPECT_EQ ((double) dsp->getAssignedValue (0), 0.75);

    // the text goes over as its UTF-8 bytes, so it comes back whole
    ASSERT_TRUE (f.engine.execute (juce::String::fromUTF8 ("dsp.setStringParameter(0, 'Grüße ✓');")).wasOk());
    EXPECT_EQ (f.engine.evaluate ("dsp.getStringParameter(0)").toString(), juce::String::fromUTF8 ("Grüße ✓"));
}

// A script's number past float's range reaches the module as the nearest float, not as an
// undefined conversion; NaN goes over as it is.
TEST (DspInstance, AParameterPastTheFloatRangeArrivesAsTheNearestFloat)
{
    const auto largest = (double) std::numeric_limits<float>::max();

    const std::pair<const char*, double> cases[] = {
        { "dsp.setParameter(0, 0.25);", 0.25 },
        { "dsp.setParameter(0, 1e308);", largest },
        { "dsp.setParameter(0, -1e39);", -largest },
        { "dsp[0] = 1e300;", largest },
        { "dsp[0] = -1e39;", -largest },
    };

    for (auto& [code, expected] : cases)
    {
        Fixture f;
        ASSERT_TRUE (f.run (code).wasOk()) << code;
        EXPECT_EQ ((double) f.engine.evaluate ("dsp.getParameter(0)"), expected) << code;
    }

    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, Math.sqrt(-1));").wasOk());
    EXPECT_TRUE (std::isnan ((double) f.engine.evaluate ("dsp.getParameter(0)")));
}

TEST (DspInstance, InfoText)
{
    Fixture f;
    ASSERT_TRUE (f.run ("dsp.setParameter(0, 0.5);").wasOk());
    EXPECT_EQ (f.engine.evaluate ("dsp.getInfo()").toString(),
               "Name: gain\n"
               "Parameters: 1\n"
               "Parameter #0: current value: 0.5\n"
               "\n"
               "Constants: 6\n"
               "Constant #0: Gain = 0\n"
               "Constant #1: MaxGain = 4.0\n"
               "Constant #2: Unit = dB\n"
               "Constant #3: Input = Buffer (size: 8), Max: 0.000, RMS: 0.000\n"
               "Constant #4:  = \n"
               "Constant #5:  = \n");
}

// Without a module every query gives its neutral answer and processing changes nothing.
TEST (DspInstance, WithoutModule)
{
    auto factory = juce::ReferenceCountedObjectPtr<TestFactory> (new TestFactory());
    norvo::DspInstance::Ptr dsp (new norvo::DspInstance (*factory, "gain"));
    dsp->setUp();
    dsp->prepareToPlay (44100.0, 4);
    dsp->releaseModule();

    EXPECT_FALSE (dsp->hasModule());
    EXPECT_EQ (dsp->getInfo(), "No module loaded");
    EXPECT_EQ (dsp->getNumParameters(), 0);
    EXPECT_EQ (dsp->getNumModuleConstants(), 0);
    EXPECT_EQ (dsp->getConstantAt (0), juce::var (0));
    EXPECT_EQ (dsp->getConstantIdAt (0), "");
    EXPECT_TRUE (dsp->getParameter (0).isUndefined());
    EXPECT_EQ (dsp->getStringParameter (0), "");
    EXPECT_EQ (dsp->getConstantValue (3).getObject() != nullptr ? norvo::VariantBuffer::getBuffer (dsp->getConstantValue (3))->getSize() : -1, 0)
        << "the buffer constant no longer shows the module's memory";

    norvo::VariantBuffer::Ptr b (new norvo::VariantBuffer (4));
    (*b)[0] = 1.0f;
    dsp->processBlock (juce::var (b.get()));
    EXPECT_EQ ((*b)[0], 1.0f);
}

// A new prepare re-points the buffer constants, and a script that keeps one after the instance
// is gone holds an empty buffer.
TEST (DspInstance, BufferConstantsFollowTheModule)
{
    Fixture f;
    ASSERT_TRUE (f.run ("var input = dsp.Input; dsp << l;").wasOk());
    EXPECT_EQ (f.samplesOf ("input"), filled (1.0f));

    ASSERT_TRUE (f.engine.execute ("dsp.prepareToPlay(48000, 16); var a = Buffer.create(16); a << 0.5; dsp << a;").wasOk());
    EXPECT_EQ (f.samplesOf ("input"), Samples (16, 0.5f));

    ASSERT_TRUE (f.engine.execute ("var m = factory.createModule('gain'); m.prepareToPlay(44100, 4); var kept = m.Input; m = 0;").wasOk());
    EXPECT_EQ (f.engine.evaluate ("kept.length"), juce::var (0));
}

// The audio thread processes while another thread changes parameters, bypass and preparation:
// the lock keeps the module and the dry buffer consistent (run under the thread sanitizer too).
TEST (DspInstance, ProcessingWhileAnotherThreadChangesTheModule)
{
    auto factory = juce::ReferenceCountedObjectPtr<TestFactory> (new TestFactory());
    auto module = factory->createModule ("gain");
    auto* dsp = dynamic_cast<norvo::DspInstance*> (module.getObject());
    dsp->prepareToPlay (44100.0, 8);

    norvo::VariantBuffer::Ptr l (new norvo::VariantBuffer (8)), r (new norvo::VariantBuffer (8));
    const juce::var channels (juce::Array<juce::var> { l.get(), r.get() });
    std::atomic<bool> done { false };
    std::atomic<int> numBlocks { 0 };

    std::thread audio ([&] {
        while (! done.load())
        {
            juce::FloatVectorOperations::fill (l->getWritePointer(), 1.0f, 8);
            juce::FloatVectorOperations::fill (r->getWritePointer(), 1.0f, 8);
            dsp->processBlock (channels);
            ++numBlocks;
        }
    });

    // both threads at work for the whole loop
    while (numBlocks.load() < 10)
        std::this_thread::yield();

    for (int i = 0; i < 2000; ++i)
    {
        dsp->setParameter (0, (float) (i % 3));
        dsp->setBypassed (i % 2 == 0);

        if (i % 100 == 0)
            dsp->prepareToPlay (44100.0, 8 + i % 16);
    }

    for (const auto target = numBlocks.load() + 10; numBlocks.load() < target;)
        std::this_thread::yield();

    done = true;
    audio.join();

    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (std::isfinite ((*l)[i]) && (*l)[i] >= 0.0f && (*l)[i] <= 2.0f) << i;
}

// A script's module processes a slider pack's buffer in place on the script's thread while this
// thread reads the values as the audio thread does: every read finds the value the module leaves.
TEST (DspInstance, ProcessingAPacksBufferWhileAnotherThreadReadsTheValuesWritesThem)
{
    struct Case
    {
        const char* name;
        const char* process;
    };

    const Case cases[] = {
        { "the buffer alone", "dsp.processBlock(values);" },
        { "an array with a buffer of its own", "dsp.processBlock([values, own]);" },
        { "a bypass switch", "dsp.setBypassed(true); dsp.processBlock([values, own]); dsp.setBypassed(false); dsp.processBlock([values, own]);" },
        { "a longer pack in pieces", "dsp.processBlock([long, ownLong]);" },
    };

    constexpr int numSliders = 64, numBlocks = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        norvo::SliderPackData::Ptr pack = new norvo::SliderPackData(), longPack = new norvo::SliderPackData();
        pack->setNumSliders (numSliders);
        pack->setAllValuesTo (0.5f, juce::dontSendNotification);
        longPack->setNumSliders (1000);
        longPack->setAllValuesTo (0.5f, juce::dontSendNotification);

        Fixture f;
        f.engine.registerNativeObject ("values", juce::var (pack->getDataBuffer().get()));
        f.engine.registerNativeObject ("long", juce::var (longPack->getDataBuffer().get()));
        ASSERT_TRUE (f.run ("dsp.prepareToPlay(44100, 64); var own = Buffer.create(64); own << 0.5; var ownLong = Buffer.create(1000);").wasOk());

        std::atomic<bool> done { false }, reading { false };
        juce::String error;

        // The blocks begin once this thread reads, so the reads meet them however the threads are scheduled.
        std::thread script ([&] {
            while (! reading.load())
                std::this_thread::yield();

            for (int i = 0; i < numBlocks && error.isEmpty(); ++i)
                if (auto r = f.engine.execute (c.process); r.failed())
                    error = r.getErrorMessage();

            done = true;
        });

        float lowest = 1.0f, highest = 0.0f;
        reading = true;

        do
        {
            for (auto* p : { pack.get(), longPack.get() })
            {
                for (int i = 0; i < p->getNumSliders(); i += 7)
                {
                    const float v = p->getValue (i);
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                }
            }
        } while (! done.load());

        script.join();
        EXPECT_EQ (error, juce::String());
        EXPECT_NEAR (lowest, 0.5f, 1.0e-6f);
        EXPECT_NEAR (highest, 0.5f, 1.0e-6f);

        // and the module reaches every value of both packs
        ASSERT_TRUE (f.engine.execute ("dsp.setParameter(0, 0.5); dsp.processBlock([values, own]); dsp.processBlock([long, ownLong]);").wasOk());

        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (longPack->getValue (i), 0.25f) << i;

        for (int i = 0; i < numSliders; ++i)
            ASSERT_EQ (pack->getValue (i), 0.25f) << i;
    }
}

// The audio thread processes blocks, and in the later cases prepares the module again before
// each (at the same block size, or at a larger one each time but the last), while a script's
// thread reads the module's buffer constant by element and as a span: each read finds a length
// the module gave and a value a block gave (or the memory a preparation clears), and the last
// block's input arrives once the audio stops.
TEST (DspInstance, ABufferConstantReadWhileTheAudioThreadProcessesShowsWhatABlockGave)
{
    constexpr int numBlocks = 3000;

    struct Case
    {
        const char* name;
        int (*blockSizeBefore) (int block); // 0: no preparation
        const char* elementRead;
    };

    for (const auto& c : { Case { "prepared once", [] (int) { return 0; }, "input.length == 8 ? input[3] : -1" },
                           Case { "prepared again before each block", [] (int) { return 8; }, "input.length == 8 ? input[3] : -1" },
                           Case { "prepared at a larger block size before each block",
                                  [] (int block) { return block == numBlocks - 1 ? 8 : 8 + block; }, "input.length >= 8 ? input[3] : -1" } })
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        ASSERT_TRUE (f.run ("var input = dsp.Input;").wasOk());
        auto* dsp = f.instance();
        ASSERT_NE (dsp, nullptr);

        norvo::VariantBuffer::Ptr l (new norvo::VariantBuffer (8));
        const juce::var channels (l.get());
        const auto valueOf = [] (int block) { return 0.25f * (float) (block % 4 + 1); };
        std::atomic<bool> done { false }, reading { false };

        std::thread audio ([&] {
            while (! reading.load())
                std::this_thread::yield();

            for (int block = 0; block < numBlocks; ++block)
            {
                if (const int blockSize = c.blockSizeBefore (block); blockSize > 0)
                    dsp->prepareToPlay (44100.0, blockSize);

                juce::FloatVectorOperations::fill (l->getWritePointer(), valueOf (block), 8);
                dsp->processBlock (channels);
            }

            done = true;
        });

        juce::String unknown;

        while (! done.load() && unknown.isEmpty())
        {
            reading = true;

            for (const auto* read : { c.elementRead, "input.getPeakRange()[1]" })
                if (const auto v = (float) (double) f.engine.evaluate (read); ! (v == 0.0f || v == 0.25f || v == 0.5f || v == 0.75f || v == 1.0f))
                    unknown << read << " gave " << v;
        }

        audio.join();
        EXPECT_TRUE (unknown.isEmpty()) << "a read of a value no block gave: " << unknown;
        EXPECT_EQ (f.samplesOf ("input"), filled (valueOf (numBlocks - 1)));
    }
}

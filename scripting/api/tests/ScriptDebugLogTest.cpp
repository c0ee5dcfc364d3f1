/*
 * Checks what the debug logger writes while scripts and DSP modules run. The fixture keeps logging
 * on for the whole life of a test, so the tests only have to provoke an event, read the log file
 * back as text and count the entries in it. One test provokes a slow note callback, the other a
 * NaN in a module's output.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/data/VariantBuffer.h"
#include "norvoscript/dsp/DspInstance.h"
#include "norvoscript/dsp/StaticDspFactory.h"
#include "norvoscript/tests/modules/TestDspModules.h"
#include "tests/support/ScratchHome.h"

#include <limits>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using T = NorvoEvent::Type;

struct GainFactory : public StaticDspFactory
{
    // The module has to be registered before a DspInstance asks this factory for "gain" by name.
    GainFactory() { registerModules(); }

    juce::Identifier getId() const override { return "test"; }
    void registerModules() override { registerModule<GainModule> ("gain"); }
};

class ScriptDebugLogTest : public ScriptChainTest
{
protected:
    ScriptDebugLogTest()
    {
        mc.prepareToPlay (44100.0, blockSize);
        logger.startLogging();
    }

    ~ScriptDebugLogTest() override { logger.stopLogging(); }

    juce::String log()
    {
        // Flushed first, so that entries still pending are in the file when it is read.
        logger.flush();
        return logger.getLogFile().loadFileAsString();
    }

    static int count (const juce::String& text, const juce::String& part)
    {
        int n = 0;

        // The search resumes one character past the last match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
            ++n;

        return n;
    }

    brindle::test::ScratchHome home;
    DebugLogger& logger = mc.getDebugLogger();
};

TEST_F (ScriptDebugLogTest, ASlowSynchronousNoteCallbackGivesOnePerformanceWarning)
{
    auto& p = addScript ({ { CB::onNoteOn, onNoteOn ("var x = 0;\nfor (i = 0; i < 400000; i++) x += i;") } });
    process ({ makeEvent (T::NoteOn, 60, 100) });

    const auto text = log();
    EXPECT_EQ (count (text, "### PerformanceWarning"), 1) << text;
    EXPECT_TRUE (text.contains (p.getId() + "::ScriptMidiEventCallback")) << text;
}

TEST_F (ScriptDebugLogTest, ADspModuleWritingNanIsRecordedAfterItRan)
{
    auto& p = addScript ({});
    juce::ReferenceCountedObjectPtr<GainFactory> factory (new GainFactory());
    factory->setProcessor (&p);

    DspInstance::Ptr dsp (new DspInstance (*factory, "gain"));
    dsp->setUp();
    dsp->prepareToPlay (44100.0, 8);
    // The NaN enters through the gain, as the input samples themselves are finite.
    dsp->setParameter (0, std::numeric_limits<float>::quiet_NaN());

    const juce::var samples (new VariantBuffer (8));
    VariantBuffer::getBuffer (samples)->getWritePointer()[0] = 1.0f;
    dsp->processBlock (samples);

    const auto text = log();
    EXPECT_EQ (count (text, "DspInstanceRenderingPost"), 1) << text;
    EXPECT_TRUE (text.contains ("gain::DspInstanceRenderingPost")) << text;
    EXPECT_EQ (VariantBuffer::getBuffer (samples)->getReadPointer()[0], 0.0f) << "the output is still sanitised";
}
} // namespace
} // namespace norvo::test

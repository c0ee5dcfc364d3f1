#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/render/AudioRendererBase.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "tests/support/DeadlockWatchdog.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
// A script effect whose every sample is what its script reads from its interface or its own
// values, rendered offline while the script is compiled again on another thread: a compilation
// clears the interface and replaces the engine the effect's callback runs in.
class CompiledWhileExportingTest : public ContentTest
{
protected:
    static constexpr float level = 0.25f;
    static constexpr int renderedLength = 20 * 44100;
    static constexpr int numCompilations = 40;

    CompiledWhileExportingTest() { fx = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx"); }

    // The effect's onInit and the expression its processBlock writes into every sample.
    void compileReading (const juce::String& onInit, const juce::String& read)
    {
        fx->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent (onInit);
        fx->getSnippet (JavascriptMasterEffect::processBlockCallback)
            ->replaceAllContent ("function processBlock(channels)\n{\n\tfor (c in channels) { c *= 0.0; c += " + read + "; }\n}\n");
        const auto r = compile (*fx);
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    // An offline render of the given length as the export makes one, with the given work done
    // on another thread while it runs; answers the rendered channels.
    juce::AudioSampleBuffer renderWhile (const std::function<void (const std::atomic<bool>& finished)>& meanwhile)
    {
        return renderOfflineWhile (mc, renderedLength, meanwhile);
    }

    // The script compiled again and again on another thread until the render finished.
    void compileAgainUntil (const std::atomic<bool>& finished)
    {
        for (int i = 0; i < numCompilations && ! finished; ++i)
            fx->compileScript();
    }

    static void expectEverySampleIs (const juce::AudioSampleBuffer& b, float expected, const char* render)
    {
        SCOPED_TRACE (render);
        ASSERT_EQ (b.getNumSamples(), renderedLength);
        ASSERT_EQ (b.getNumChannels(), 2);

        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (c, i), expected) << "channel " << c << ", sample " << i;
    }

    JavascriptMasterEffect* fx = nullptr;
};

TEST_F (CompiledWhileExportingTest, TheRenderHearsWhatTheScriptHoldsWhileItIsCompiledAgainAndAgain)
{
    struct Case
    {
        const char* what;
        const char* onInit;
        const char* read;
    };

    const Case cases[] = {
        { "a knob's value", "const k = Content.addKnob(\"k\", 0, 0);\nk.set(\"saveInPreset\", false);\nk.setValue(0.25);\n", "k.getValue()" },
        { "a slider pack's value", "const sp = Content.addSliderPack(\"sp\", 0, 0);\nsp.set(\"saveInPreset\", false);\nsp.setAllValues(0.25);\n", "sp.getSliderValueAt(1)" },
        { "a panel's data", "const p = Content.addPanel(\"p\", 0, 0);\np.data.level = 0.25;\n", "p.data.level" },
        { "a value of the engine", "reg level = 0.25;\nconst levels = [level];\n", "levels[0]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        compileReading (c.onInit, c.read);

        const auto reference = renderWhile ([] (const std::atomic<bool>&) {});
        expectEverySampleIs (reference, level, "the render alone");

        const brindle::test::DeadlockWatchdog watchdog ("a render beside compilations", std::chrono::seconds (120));
        const auto rendered = renderWhile ([this] (const std::atomic<bool>& finished) { compileAgainUntil (finished); });
        expectEverySampleIs (rendered, level, "the render beside the compilations");
    }
}

// The render a script starts reports to it on the scripting thread, under the script lock, while
// the render holds the audio lock; a compilation holds the script lock and takes the audio lock
// when the effect sets itself up again. Neither may wait for the other for good.
TEST_F (CompiledWhileExportingTest, AScriptsRenderReportsAndFinishesWhileAnEffectIsCompiledAgain)
{
    compileReading ("const k = Content.addKnob(\"k\", 0, 0);\nk.set(\"saveInPreset\", false);\nk.setValue(0.25);\n", "k.getValue()");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (new SlowEffect (&mc, 1), nullptr));
    auto& starter = addCompiledInterface (midiChain(), "");

    const brindle::test::DeadlockWatchdog watchdog ("a script's render beside compilations", std::chrono::seconds (120));

    const juce::String startRender ("(function() { var m = Engine.createMessageHolder(); m.setType(1); m.setNoteNumber(60); "
                                    "m.setVelocity(100); m.setTimestamp(5 * 44100); "
                                    "Engine.renderAudio([m], function(r) { if (!r.finished && r.progress > 0) { Globals.midway = true; } "
                                    "if (r.finished) { Globals.rendered = r.channels[1][1000]; Globals.finished = true; } }); })()");
    eval (starter, startRender);

    std::thread compiler ([this] {
        for (int i = 0; i < numCompilations && ! (bool) global ("finished"); ++i)
            fx->compileScript();
    });

    compiler.join();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) global ("finished"); }, 60000));
    EXPECT_TRUE ((bool) global ("midway")) << "no report came while the render held the audio lock";
    EXPECT_EQ ((double) global ("rendered"), (double) level);

    // The render's own script compiled again lets go of the render, which its hold keeps between
    // two blocks: the render stops there without a final report.
    eval (starter, "Globals.finished = false;");
    eval (starter, startRender);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isExporting(); }, 10000));
    ASSERT_TRUE (compile (starter).r.wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! mc.getKillStateHandler().isExporting(); }, 10000));
    EXPECT_FALSE ((bool) global ("finished"));
}
} // namespace
} // namespace norvo::test

#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptFFT.h"

#include <cmath>

namespace norvo::test
{
namespace
{
class ScriptFFTTest : public ScriptChainTest
{
protected:
    juce::Result run (const juce::String& code)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent (code);
        return compile (*script).r;
    }

    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};
} // namespace

TEST_F (ScriptFFTTest, FramesAdvanceByTheHopAndMagnitudesMatchADirectTransform)
{
    // A sine of amplitude 0.5 on bin 8 of 1024; the direct DFT of the first full frame's bin 8.
    double re = 0.0, im = 0.0;

    for (int i = 0; i < 1024; ++i)
    {
        const auto x = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
        re += x * std::cos (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
        im -= x * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
    }

    const auto direct = 2.0 / 1024.0 * std::hypot (re, im);

    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.setWindowType(fft.Rectangle);\n"
                      "fft.setOverlap(0.5);\n"
                      "fft.prepare(1024, 1);\n"
                      "Globals.offsets = [];\n"
                      "fft.setMagnitudeFunction(function(m, offset) { Globals.offsets.push(offset); if (offset == 0) Globals.bin8 = m[8]; }, false);\n"
                      "const b = Buffer.create(4096);\n"
                      "for (i = 0; i < 4096; i++) b[i] = 0.5 * Math.sin(2.0 * Math.PI * 8.0 * i / 1024.0);\n"
                      "fft.process(b);\n"
                      "fft.setOverlap(1.0);\n"
                      "Globals.overlap = fft.getSpectrum2DParameters().Oversampling;")
                     .wasOk());

    EXPECT_EQ (juce::JSON::toString (global ("offsets"), true), "[0, 512, 1024, 1536, 2048, 2560, 3072, 3584]");
    EXPECT_NEAR ((double) global ("bin8"), direct, 1e-4);
    EXPECT_NEAR ((double) global ("bin8"), 0.5, 1e-4);
    EXPECT_EQ ((int) global ("overlap"), 128);
}

TEST_F (ScriptFFTTest, RefusesSizesAndHopsThatCannotWork)
{
    ScriptingObjects::ScriptFFT fft (nullptr);

    // A refused size leaves the object unprepared: process does nothing and answers undefined.
    for (int size : { 0, -8, 1000, 1 << 20 })
    {
        fft.prepare (size, 1);
        EXPECT_TRUE (fft.process (juce::var (new VariantBuffer (64))).isUndefined()) << size;
    }

    fft.setOverlap (1.0);
    EXPECT_DOUBLE_EQ (fft.getOverlap(), 0.99);

    // 32 at 0.99 overlap would round the hop to 0: it still advances, one sample at a time.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.prepare(32, 1);\n"
                      "fft.setOverlap(0.99);\n"
                      "Globals.frames = 0;\n"
                      "fft.setPhaseFunction(function(p, offset) { Globals.frames++; });\n"
                      "fft.process(Buffer.create(40));")
                     .wasOk());
    EXPECT_EQ ((int) global ("frames"), 40);

    // Nothing is reported: a wrong size, no function, more channels than prepared and input that
    // is no buffer all answer undefined.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.prepare(0, 1);\n"
                      "Globals.unprepared = fft.process(Buffer.create(64));\n"
                      "fft.prepare(32, 1);\n"
                      "Globals.noFunction = fft.process(Buffer.create(64));\n"
                      "fft.setMagnitudeFunction(function(m, offset) { Globals.called = true; }, false);\n"
                      "Globals.tooMany = fft.process([Buffer.create(64), Buffer.create(64)]);\n"
                      "Globals.noBuffer = fft.process(5);\n"
                      "Globals.results = [typeof Globals.unprepared, typeof Globals.noFunction, typeof Globals.tooMany, typeof Globals.noBuffer, Globals.called == true];")
                     .wasOk());
    EXPECT_EQ (juce::JSON::toString (global ("results"), true), R"(["undefined", "undefined", "undefined", "undefined", false])");
}
} // namespace norvo::test

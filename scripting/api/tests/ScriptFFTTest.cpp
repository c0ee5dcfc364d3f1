/*
 * Checks the script FFT from both sides: small onInit scripts configure it and call process, and
 * C++ then reads what they left in Globals, the values they logged to the console, or the FFT
 * object itself. A script has to prepare the FFT with a usable size and set a magnitude or phase
 * function before process does any work. The functions it sets run once per frame, with the
 * frame's buffer and its offset in the input. Misuse is expected to show as a console message
 * while the script still compiles and runs on, so tests look at the compile result and the console
 * separately. Two tests add a second thread, to check that frames and outputs stay whole under
 * concurrent use.
 */
#include "scripting/api/tests/ScriptTestSupport.h"

#include "base/SaturatingCast.h"
#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "scripting/api/ScriptFFT.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OutsideNumbers.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{
class ScriptFFTTest : public ScriptChainTest
{
protected:
    // Replaces the whole onInit text and compiles, so a test that calls this in a loop gets a new
    // FFT each time instead of code piling up behind the previous case. Results come back through
    // Globals, read with global().
    juce::Result run (const juce::String& code)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent (code);
        return compile (*script).r;
    }

    // The outside numbers, -1, the first index past a list and a last one in it.
    static std::vector<brindle::test::OutsideNumber> indexesAround (brindle::test::OutsideNumber past, brindle::test::OutsideNumber inside)
    {
        // The list is taken by value, so the three entries added here affect this call's result
        // alone.
        auto result = brindle::test::outsideNumbers();
        result.insert (result.end(), { past, { "-1", -1 }, inside });
        return result;
    }

    // Initialised after the base fixture is constructed, which is why mc and its effect chain can
    // be used here.
    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};
} // namespace

TEST_F (ScriptFFTTest, FramesAdvanceByTheHopAndMagnitudesMatchADirectTransform)
{
    // A sine of amplitude 0.5 on bin 8 of 1024; the direct DFT of the first full frame's bin 8.
    double re = 0.0, im = 0.0;

    // The sine completes exactly 8 cycles in 1024 samples, so no energy leaks into other bins. The
    // real part sums to about 0 and the imaginary part to -0.5 * 512 = -256.
    for (int i = 0; i < 1024; ++i)
    {
        const auto x = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
        re += x * std::cos (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
        im -= x * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * i / 1024.0);
    }

    // A real sine splits its energy between a bin and its mirror, hence the factor 2 over the
    // frame length: 2 / 1024 * 256 = 0.5, the sine's own amplitude.
    const auto direct = 2.0 / 1024.0 * std::hypot (re, im);

    // An overlap of 0.5 makes the hop 512. The rectangular window leaves the samples unweighted,
    // which is what makes bin 8 comparable with the plain sum above. Only the frame at offset 0 is
    // stored, because it covers the same 1024 samples as that sum.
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

    // 4096 / 512 gives 8 frames. The last one starts at 3584 with only 512 input samples left, so
    // a frame is also made where the input ends inside it.
    EXPECT_EQ (juce::JSON::toString (global ("offsets"), true), "[0, 512, 1024, 1536, 2048, 2560, 3072, 3584]");
    EXPECT_NEAR ((double) global ("bin8"), direct, 1e-4);
    // Checked against the known amplitude as well, so a scaling mistake in the sum above could not
    // hide one in the FFT.
    EXPECT_NEAR ((double) global ("bin8"), 0.5, 1e-4);
    // A full overlap would mean a hop of 0 and a division by zero in 1 / (1 - overlap). Held at
    // 0.99 the ratio is about 100, and 128 is the next power of two above that.
    EXPECT_EQ ((int) global ("overlap"), 128);
}

// A process call makes its outputs and runs the script's functions: an audio callback's is refused
// before it touches the frames, and the script thread's then runs as before.
TEST_F (ScriptFFTTest, ProcessIsRefusedOnTheAudioThreadAndRunsOnTheScriptThread)
{
    // The inverse transform is enabled so that a successful process has an output to return, and
    // the frame counter shows whether the script's function ran at all.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.prepare(32, 1);\n"
                      "fft.setEnableInverseFFT(true);\n"
                      "Globals.frames = 0;\n"
                      "fft.setMagnitudeFunction(function(m, offset) { Globals.frames++; }, false);\n"
                      "Globals.fft = fft;")
                     .wasOk());

    auto* fft = dynamic_cast<ScriptingObjects::ScriptFFT*> (global ("fft").getObject());
    ASSERT_NE (fft, nullptr);
    // The var holds a reference to the buffer, so the same input stays alive for both the refused
    // call and the accepted one.
    const juce::var input (new VariantBuffer (64));

    juce::String refusal;
    juce::var answer;

    audio.run ([&] {
        // Has to come before process: the refusal depends on the kill state handler knowing the
        // calling thread as an audio thread.
        mc.getKillStateHandler().registerAudioThread();

        try
        {
            // Called straight from C++, with no script engine around it to turn the error into a
            // result. The error arrives as a thrown juce::String and has to be caught inside this
            // lambda.
            answer = fft->process (input);
        }
        catch (const juce::String& s)
        {
            refusal = s;
        }
    });

    EXPECT_EQ (refusal, "FFT.process can't be called from the audio thread!");
    EXPECT_TRUE (answer.isVoid());
    EXPECT_EQ ((int) global ("frames"), 0);

    // The same object and input on the test's own thread: the refused call must not have left the
    // FFT marked as busy or unprepared.
    const auto output = fft->process (input);
    ASSERT_NE (VariantBuffer::getBuffer (output), nullptr);
    // The output is as long as the input, 64 samples, and not as long as one frame of 32.
    EXPECT_EQ (VariantBuffer::getBuffer (output)->getSize(), 64);
    EXPECT_GT ((int) global ("frames"), 0);
}

TEST_F (ScriptFFTTest, RefusesSizesAndHopsThatCannotWork)
{
    ScriptingObjects::ScriptFFT fft (nullptr);

    // 0 and -8 are not positive and 1000 is not a power of two. 1 << 20 is a power of two, so it
    // can only be refused for being too large.
    for (int size : { 0, -8, 1000, 1 << 20 })
    {
        fft.prepare (size, 1);
        // A void answer is the visible sign that prepare did not take the size.
        EXPECT_TRUE (fft.process (juce::var (new VariantBuffer (64))).isVoid()) << size << ": still not prepared";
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
    // The hop would be 32 * 0.01 = 0.32, which rounds to 0. Raised to one sample, it gives one
    // frame for each of the 40 input samples.
    EXPECT_EQ ((int) global ("frames"), 40);
}

// A window type the FFT has no window for (after the saturating conversion) is refused with the
// script's error, by the FFT and by its spectrogram's parameters, and the window stays: a
// window of zeros would silence every frame and every spectrogram.
TEST_F (ScriptFFTTest, AWindowTypeThatNamesNoWindowIsRefusedAndTheWindowStays)
{
    for (const auto& t : indexesAround ({ "7", 7 }, { "fft.Kaiser", 5 }))
    {
        // The script's number goes through the same saturating conversion, so values far outside
        // the int range are expected to be treated, and reported, as the nearest int limit.
        const auto asInt = saturatingInt (t.value);
        // Types 0 to 6 name a window; 7 and -1 are the nearest values on either side that do not.
        const bool isWindow = juce::isPositiveAndBelow (asInt, 7);
        // Without this, a message left by an earlier case could satisfy the console check of this
        // one.
        mc.getConsoleHandler().clearHistory();

        // Hann is set first so that there is a known window to keep when the tested type is
        // refused. The tested value then goes in twice, through setWindowType before processing
        // and through the parameter object after it. The frame at offset 1024 is fully covered by
        // the 2048 samples.
        const auto r = run (juce::String ("const fft = Engine.createFFT();\nfft.setWindowType(fft.Hann);\nfft.prepare(1024, 1);\n"
                                          "fft.setMagnitudeFunction(function(m, offset) { if (offset == 1024) Globals.bin8 = m[8]; }, false);\n"
                                          "const b = Buffer.create(2048);\n"
                                          "for (i = 0; i < 2048; i++) b[i] = 0.5 * Math.sin(2.0 * Math.PI * 8.0 * i / 1024.0);\n"
                                          "fft.setWindowType(")
                            + t.script + ");\nfft.process(b);\nGlobals.type = fft.getSpectrum2DParameters().WindowType;\n"
                                         "fft.setSpectrum2DParameters({ \"WindowType\": "
                            + t.script + " });\n"
                                         "Globals.shownType = fft.getSpectrum2DParameters().WindowType;");

        EXPECT_TRUE (r.wasOk()) << t.script << ": " << r.getErrorMessage();
        // 3 is what the Hann window set at the start of the script reads back as, so it is the
        // expected answer for every refused type.
        EXPECT_EQ ((int) global ("type"), isWindow ? asInt : 3) << t.script;
        EXPECT_EQ ((int) global ("shownType"), isWindow ? asInt : 3) << t.script;
        // The sine has amplitude 0.5 on bin 8, so a real window leaves far more than 0.05 there,
        // while a window of zeros would give 0.
        EXPECT_GT ((double) global ("bin8"), 0.05) << t.script;

        if (! isWindow)
        {
            for (const char* method : { "setWindowType", "setSpectrum2DParameters" })
                EXPECT_TRUE (consoleHas (mc, method + juce::String (": there is no window of type ") + juce::String (asInt))) << t.script;
        }
    }
}

// A colour scheme the spectrogram has no colours for is refused the same way: the scheme stays.
TEST_F (ScriptFFTTest, AColourSchemeThatNamesNoSchemeIsRefusedAndTheSchemeStays)
{
    for (const auto& c : indexesAround ({ "5", 5 }, { "4", 4 }))
    {
        const auto asInt = saturatingInt (c.value);
        // Schemes 0 to 4 exist, so 4 is the last accepted value and 5 the first refused one.
        const bool isScheme = juce::isPositiveAndBelow (asInt, 5);
        mc.getConsoleHandler().clearHistory();

        // Neither prepare nor process is needed here, since the parameters are only written and
        // read back.
        const auto r = run (juce::String ("const fft = Engine.createFFT();\nfft.setSpectrum2DParameters({ \"ColourScheme\": ") + c.script
                            + " });\nGlobals.scheme = fft.getSpectrum2DParameters().ColourScheme;");

        EXPECT_TRUE (r.wasOk()) << c.script << ": " << r.getErrorMessage();
        // Nothing sets a scheme before the tested one, so a refusal leaves the value a new FFT
        // starts with, which is 2.
        EXPECT_EQ ((int) global ("scheme"), isScheme ? asInt : 2) << c.script;

        if (! isScheme)
        {
            // The message carries the number after the saturating conversion, which can differ
            // from the one written in the script.
            EXPECT_TRUE (consoleHas (mc, "setSpectrum2DParameters: there is no colour scheme " + juce::String (asInt))) << c.script;
        }
    }
}

TEST_F (ScriptFFTTest, MisuseIsReportedAndEndsOnlyThatCall)
{
    struct Case
    {
        const char* code;
        const char* message;
    };

    // Each row runs on an FFT that is new and unprepared, so a row has to bring every step up to
    // the one it misuses. The last row calls prepare from inside a frame's function, while process
    // is still using the buffers that prepare would replace.
    const Case cases[] = {
        { "fft.prepare(1000, 1); Globals.r = fft.process(Buffer.create(64));", "powerOfTwoSize must be ... a power of two!" },
        { "Globals.r = fft.process(Buffer.create(64));", "You must call prepare before process" },
        { "fft.prepare(64, 1); Globals.r = fft.process(Buffer.create(64));", "the process function is not defined" },
        { "fft.prepare(64, 1); fft.setPhaseFunction(function(p, o) {}); Globals.r = fft.process([Buffer.create(64), 5]);", "Illegal nested arrays" },
        { "fft.prepare(64, 1); fft.setPhaseFunction(function(p, o) {}); Globals.r = fft.process([Buffer.create(64), Buffer.create(64)]);",
          "channel mismatch" },
        { "fft.prepare(64, 1); fft.setPhaseFunction(function(p, o) { fft.prepare(128, 1); }); Globals.r = fft.process(Buffer.create(64));",
          "The FFT can't be changed while it processes" },
    };

    for (const auto& c : cases)
    {
        // the statement after the misuse still runs
        const auto r = run (juce::String ("const fft = Engine.createFFT();\nGlobals.r = 1;\nGlobals.after = false;\n") + c.code + "\nGlobals.after = true;");
        EXPECT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_TRUE ((bool) global ("after")) << c.code;
        EXPECT_TRUE (consoleHas (mc, c.message)) << c.code;
    }

    // Every run sets r to 1 first, so an empty value shows that process returned nothing and the
    // assignment still took place. The value read here is the last case's.
    EXPECT_TRUE (global ("r").isVoid() || global ("r").isUndefined()) << "the first process calls give nothing";
}

// An overlap of 0 with frames of 64 cuts the 256 samples into four frames, at 0, 64, 128 and 192.
// The function misbehaves at offset 0 only, so three more frames follow in the same call.
TEST_F (ScriptFFTTest, ACallbackCannotResizeTheFramesItIsGivenNorProcessInsideThem)
{
    struct Case
    {
        const char* code;
        const char* message;
    };

    // Each callback keeps its frame and acts on the first of four; the frames after it would
    // write and read the full frame size through the buffers it changed. The frames are shared
    // with whatever the script hands them to, so the buffer itself refuses a change of length.
    const Case cases[] = {
        { "fft.setMagnitudeFunction(function(m, o) { Globals.frame = m; if (o == 0) m.fromBase64(Buffer.create(4).toBase64()); }, false);",
          "Buffer is shared: a text of another length (4) can't change its length of 64" },
        { "fft.setMagnitudeFunction(function(m, o) { Globals.frame = m; if (o == 0) m.fromBase64(Buffer.create(0).toBase64()); }, false);",
          "Buffer is shared: a text of another length (0) can't change its length of 64" },
        { "fft.setEnableInverseFFT(true); fft.setPhaseFunction(function(p, o) { Globals.frame = p; if (o == 0) p.fromBase64(Buffer.create(4).toBase64()); });",
          "Buffer is shared: a text of another length (4) can't change its length of 64" },
        { "fft.setEnableInverseFFT(true); fft.setPhaseFunction(function(p, o) { Globals.frame = p; if (o == 0) fft.process(Buffer.create(8)); });",
          "The FFT can't be changed while it processes" },
    };

    for (const auto& c : cases)
    {
        // Needed because two of the rows expect exactly the same message.
        mc.getConsoleHandler().clearHistory();
        // process runs twice so that a whole call also starts from whatever state the first one
        // left. Preparing again and summing the magnitudes then shows that the FFT still works.
        // Globals.frame is reset first, so a buffer kept by an earlier case can't be mistaken for
        // this one's.
        const auto r = run (juce::String ("const fft = Engine.createFFT();\nfft.setOverlap(0.0);\nfft.prepare(64, 1);\nGlobals.after = false;\nGlobals.frame = 0;\n") + c.code
                            + "\nconst b = Buffer.create(256);\nfor (i = 0; i < 256; i++) b[i] = Math.sin(0.3 * i);\n"
                              "fft.process(b);\nfft.process(b);\n"
                              "fft.prepare(64, 1);\n"
                              "Globals.sum = 0.0;\n"
                              "fft.setMagnitudeFunction(function(m, o) { for (k = 0; k < m.length; k++) Globals.sum += m[k]; }, false);\n"
                              "fft.process(b);\nGlobals.after = true;");

        EXPECT_TRUE (r.wasOk()) << c.code << ": " << r.getErrorMessage();
        EXPECT_TRUE (consoleHas (mc, c.message)) << c.code;
        EXPECT_TRUE ((bool) global ("after")) << c.code;

        // the frame the callback was given keeps its length, the FFT's frame size
        const auto* frame = VariantBuffer::getBuffer (global ("frame"));
        // Globals.frame starts as the number 0, so a null pointer here means the function was
        // never given a buffer.
        ASSERT_NE (frame, nullptr) << c.code;
        EXPECT_EQ (frame->getSize(), 64) << c.code;

        // prepared again, the FFT hands out whole frames again
        EXPECT_TRUE (std::isfinite ((double) global ("sum")) && (double) global ("sum") > 0.0) << c.code;
    }
}

// One thread processes frames, as a realtime callback does, while this one reads the spectrum
// buffer the magnitude function kept, as a script's timer does: every read is a magnitude of
// the sine, and the kept buffer ends on the last frame's.
TEST_F (ScriptFFTTest, ASpectrumKeptByTheScriptAndReadElsewhereWhileFramesAreProcessedIsWhole)
{
    // Input and frame are both 64 samples with no overlap, so each process call makes a single
    // frame. The sine fits exactly 8 cycles into it, which puts 0.5 on bin 8 and nothing on bin 3.
    // The process call at the end makes sure a kept buffer exists before the threads start.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.setWindowType(fft.Rectangle);\n"
                      "fft.setOverlap(0.0);\n"
                      "fft.prepare(64, 1);\n"
                      "fft.setMagnitudeFunction(function(m, offset) { Globals.kept = m; }, false);\n"
                      "const b = Buffer.create(64);\n"
                      "for (i = 0; i < 64; i++) b[i] = 0.5 * Math.sin(2.0 * Math.PI * 8.0 * i / 64.0);\n"
                      "Globals.fft = fft;\n"
                      "Globals.b = b;\n"
                      "fft.process(b);")
                     .wasOk());

    auto* fft = dynamic_cast<ScriptingObjects::ScriptFFT*> (global ("fft").getObject());
    auto* kept = VariantBuffer::getBuffer (global ("kept"));
    ASSERT_NE (fft, nullptr);
    ASSERT_NE (kept, nullptr);
    // Fetched before the thread starts, so the thread doesn't have to read Globals while the
    // script's function writes to it.
    const auto input = global ("b");

    std::atomic<bool> done { false };

    std::thread frames ([&] {
        for (int i = 0; i < 300; ++i)
            fft->process (input);

        // Ends the reading loop below, so reads go on for as long as frames are being made.
        done = true;
    });

    bool eachAMagnitude = true;

    while (! done.load())
    {
        // The two reads may come from different frames. That is fine, because every frame has the
        // same input and so the same two magnitudes.
        const float bin8 = kept->loadSample (8), bin3 = kept->loadSample (3);
        // Collected in one flag and checked after the join. An intermediate value of the
        // transform, or a cleared buffer, would miss the 1e-4 tolerance on one of the two bins.
        eachAMagnitude = eachAMagnitude && std::abs (bin8 - 0.5f) < 1e-4f && std::abs (bin3) < 1e-4f;
    }

    frames.join();
    EXPECT_TRUE (eachAMagnitude);
    // A new buffer per frame would leave the script's kept one on old values, so the object itself
    // is compared and not just its content.
    EXPECT_EQ (VariantBuffer::getBuffer (global ("kept")), kept) << "the same buffer every frame";
    EXPECT_NEAR (kept->loadSample (8), 0.5f, 1e-4f);
}
// A background task's function processes one input while the script's thread processes another
// with the same FFT (the task runs the engine without the script lock): each call answers its own
// input's output, as a lone call gives it, or is refused while the other thread processes.
TEST_F (ScriptFFTTest, AnFFTProcessedByABackgroundTaskAndTheScriptAtOnceAnswersEachItsOwnInput)
{
    // The outputs of two lone calls at sample 1000 serve as references. Both loops skip undefined
    // answers, which is how a refused call shows, and change their seen value only when an output
    // is off by more than 1e-5. Halving bin 3 in the function makes the output depend on the frame
    // each call hands to the script.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.setWindowType(fft.Hann);\n"
                      "fft.setOverlap(0.5);\n"
                      "fft.prepare(256, 1);\n"
                      "fft.setEnableInverseFFT(true);\n"
                      "fft.setMagnitudeFunction(function(m, offset) { m[3] = m[3] * 0.5; }, false);\n"
                      "const a = Buffer.create(2048);\n"
                      "const b = Buffer.create(2048);\n"
                      "for (i = 0; i < 2048; i++) { a[i] = Math.sin(0.05 * i); b[i] = 0.25 * Math.cos(0.11 * i); }\n"
                      "Globals.loneA = fft.process(a)[1000];\n"
                      "Globals.loneB = fft.process(b)[1000];\n"
                      "Globals.seenB = Globals.loneB;\n"
                      "Globals.taskDone = false;\n"
                      "const t = Engine.createBackgroundTask(\"fft\");\n"
                      "Globals.t = t;\n"
                      "Globals.fftProcess = function() {\n"
                      "  for (var k = 0; k < 200; k++) { var o = fft.process(b); if (isDefined(o) && Math.abs(o[1000] - Globals.loneB) > 1e-5) Globals.seenB = o[1000]; }\n"
                      "  Globals.taskDone = true;\n"
                      "};\n"
                      "Globals.fftScript = function() {\n"
                      "  var seen = Globals.loneA;\n"
                      "  for (var j = 0; j < 200; j++) { var o = fft.process(a); if (isDefined(o) && Math.abs(o[1000] - Globals.loneA) > 1e-5) seen = o[1000]; }\n"
                      "  return seen;\n"
                      "};")
                     .wasOk());

    // If both inputs gave the same sample, a swapped output could not be noticed.
    ASSERT_NE ((double) global ("loneA"), (double) global ("loneB"));
    // Starts the 200 calls on the task's thread; the line after it runs the other 200 on this one,
    // so that the two can overlap.
    eval (*script, "Globals.t.callOnBackgroundThread(function(task) { Globals.fftProcess(); })");
    const auto seenA = (double) eval (*script, "Globals.fftScript()");

    // The task's values are read once its thread ended: the task writes them without the lock.
    auto* task = dynamic_cast<ScriptingObjects::ScriptBackgroundTask*> (global ("t").getObject());
    ASSERT_NE (task, nullptr);
    // Waits up to 60 seconds while the message loop keeps running.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! task->isThreadRunning(); }, 60000));
    // Set after the task's last call, so it shows that the function ran to its end and did not
    // stop at an error.
    ASSERT_TRUE ((bool) global ("taskDone"));
    // An exact comparison works because the seen value is still the reference itself unless an
    // output was wrong.
    EXPECT_DOUBLE_EQ (seenA, (double) global ("loneA")) << "the script's thread got another input's output";
    EXPECT_DOUBLE_EQ ((double) global ("seenB"), (double) global ("loneB")) << "the task got another input's output";
    // Uses the FFT once more with no other thread on it, to show that the overlapping calls left
    // no lasting change in its state.
    EXPECT_DOUBLE_EQ ((double) eval (*script, "fft.process(a)[1000]"), (double) global ("loneA")) << "a lone call after both";
}

TEST_F (ScriptFFTTest, ASpectrumDumpedOntoAFolderOrAReadOnlyFileLeavesIt)
{
    // Only the unique path is used: a folder is created there in place of a file, to hold all the
    // targets.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory().wasOk());
    const auto empty = folder.getFile().getChildFile ("empty.png");
    const auto full = folder.getFile().getChildFile ("full.png");
    ASSERT_TRUE (empty.createDirectory().wasOk());
    // One folder stays empty and the other gets a file. An empty folder can be deleted like a
    // file, so code that clears its target before writing would remove the first even if it failed
    // on the second.
    ASSERT_TRUE (full.createDirectory().wasOk());
    ASSERT_TRUE (full.getChildFile ("kept.txt").replaceWithText ("kept"));
    const auto readOnly = folder.getFile().getChildFile ("read-only.png");
    ASSERT_TRUE (readOnly.replaceWithText ("kept"));
    ASSERT_TRUE (readOnly.setReadOnly (true));

    // The 2D spectrum is enabled before processing, so the process call has something to record
    // for the dumps. The fourth target doesn't exist yet and acts as the control: it shows that a
    // dump works when nothing is in the way.
    ASSERT_TRUE (run ("const fft = Engine.createFFT();\n"
                      "fft.setEnableSpectrum2D(true);\n"
                      "fft.prepare(256, 1);\n"
                      "fft.setMagnitudeFunction(function(m, offset) {}, false);\n"
                      "const b = Buffer.create(4096);\n"
                      "for (i = 0; i < 4096; i++) b[i] = Math.sin(i * 0.1);\n"
                      "fft.process(b);\n"
                      "const folder = FileSystem.fromAbsolutePath(\""
                      + folder.getFile().getFullPathName() + "\");\n"
                                                             "Globals.results = [fft.dumpSpectrum(folder.getChildFile(\"empty.png\"), false),\n"
                                                             "                   fft.dumpSpectrum(folder.getChildFile(\"full.png\"), false),\n"
                                                             "                   fft.dumpSpectrum(folder.getChildFile(\"read-only.png\"), false),\n"
                                                             "                   fft.dumpSpectrum(folder.getChildFile(\"new.png\"), false)];")
                     .wasOk());

    // The three occupied targets answer false and don't end the script, so the dump to the new
    // file still runs.
    EXPECT_EQ (juce::JSON::toString (global ("results"), true), "[false, false, false, true]");
    EXPECT_EQ (readOnly.loadFileAsString(), "kept");
    EXPECT_TRUE (empty.isDirectory());
    EXPECT_EQ (full.getChildFile ("kept.txt").loadFileAsString(), "kept");
    // Decoding the file shows that a real image was written, beyond the true that the call
    // returned.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getFile().getChildFile ("new.png")).isValid());
    // Write access comes back first because some platforms refuse to delete a read-only file. The
    // folder then has to be removed recursively, since it still has content.
    readOnly.setReadOnly (false);
    folder.getFile().deleteRecursively();
}
} // namespace norvo::test

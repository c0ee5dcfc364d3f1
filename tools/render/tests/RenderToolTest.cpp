#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/controller/SampleManager.h"
#include "tests/support/LyingAudioHeaders.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/ToolRun.h"
#include "tools/render/FileRenderer.h"
#include "tools/render/ResampledInput.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

// Runs the built brindle-render as a user would and checks what it leaves behind.
namespace
{
brindle::test::ToolRun runRender (const juce::StringArray& args)
{
    return brindle::test::runTool (BRINDLE_RENDER_EXE, args);
}

void writeWav (
    const juce::File& file, int channels, double rate, int samples,
    const std::function<float (int, int)>& signal = [] (int ch, int i) { return 0.5f * std::sin ((float) i * 0.01f * (float) (ch + 1)); },
    int bits = 24)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, signal (ch, i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, samples));
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// The audio of a WAV file written again in another format (16-bit stereo at 44.1 kHz) with the
// dependency's writer; gives the new file's bytes.
juce::MemoryBlock convertWav (const juce::File& wavFile, juce::AudioFormat& format, const juce::File& file)
{
    auto reader = openWav (wavFile);
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioReader (*reader, 0, -1);
    writer.reset();
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = openWav (file);
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Renders the bytes written as the input file: the tool fails with one line that starts as
// expected and leaves no output.
void expectRefusedInput (const juce::File& file, const juce::MemoryBlock& bytes, const juce::File& out,
                         const juce::String& expectedStart)
{
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runRender ({ file.getFullPathName(), out.getFullPathName() });
    EXPECT_NE (run.exitCode, 0) << file.getFileName();
    EXPECT_TRUE (run.output.startsWith (expectedStart)) << run.output;
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
    EXPECT_FALSE (out.exists()) << file.getFileName();
}

class RenderTool : public ::testing::Test
{
protected:
    // The tool writes the plug-in's settings and factory presets.
    const brindle::test::ScratchHome home;
    juce::File dir = juce::File::createTempFile ("brindle-render-test");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }
};
} // namespace

TEST_F (RenderTool, RendersStereoAndMonoFilesThroughTheProductWhateverTheBlockSize)
{
    for (int channels : { 1, 2 })
    {
        const auto in = dir.getChildFile ("in" + juce::String (channels) + ".wav");
        const auto out = dir.getChildFile ("out" + juce::String (channels) + ".wav");
        const auto out512 = dir.getChildFile ("out512-" + juce::String (channels) + ".wav");
        writeWav (in, channels, 44100.0, 3000);

        const auto run = runRender ({ in.getFullPathName(), out.getFullPathName(), "--block", "100" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        ASSERT_EQ (runRender ({ in.getFullPathName(), out512.getFullPathName() }).exitCode, 0);

        auto rendered = openWav (out);
        ASSERT_NE (rendered, nullptr);
        EXPECT_EQ (rendered->numChannels, (unsigned) channels);
        EXPECT_EQ (rendered->bitsPerSample, 24u);
        EXPECT_EQ (rendered->sampleRate, 44100.0);
        ASSERT_EQ (rendered->lengthInSamples, 3000);

        // The product changes the sound; the host's block size does not, once the first block
        // has faded in.
        const auto a = readAll (in), b = readAll (out), c = readAll (out512);
        float difference = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 3000; ++i)
            {
                ASSERT_TRUE (std::isfinite (b.getSample (ch, i)));
                difference = std::max (difference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

                if (i >= 512)
                {
                    ASSERT_NEAR (b.getSample (ch, i), c.getSample (ch, i), 1.0e-5f) << "ch " << ch << " sample " << i;
                }
            }

        EXPECT_GT (difference, 0.01f);
    }
}

// The plug-in's latency is taken off at every rate: an impulse comes out where it went in, to
// the sample.
TEST_F (RenderTool, TheOutputLinesUpWithTheInput)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto in = dir.getChildFile ("impulse.wav");
        const auto out = dir.getChildFile ("out.wav");
        writeWav (in, 2, rate, 4000, [] (int, int i) { return i == 1000 ? 0.5f : 0.0f; });
        ASSERT_EQ (runRender ({ in.getFullPathName(), out.getFullPathName() }).exitCode, 0);

        // The equaliser's first sample shrinks as the rate grows: at 192 kHz it is a few
        // millionths, still well above the last bits of silence before it.
        const auto b = readAll (out);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_LT (b.getMagnitude (ch, 0, 1000), 1.0e-6f) << "ch " << ch;
            EXPECT_GT (b.getMagnitude (ch, 1000, 2), 1.0e-6f) << "ch " << ch;
        }
    }
}

// A file rendered at another rate comes out as the same file resampled first would: the
// resampling adds no delay of its own to the plug-in's, which the previous test pins.
TEST_F (RenderTool, RenderingAtAnotherRateKeepsTheOutputInPlace)
{
    const auto in = dir.getChildFile ("impulse.wav");
    writeWav (in, 2, 44100.0, 4000, [] (int, int i) { return i == 1000 ? 0.5f : 0.0f; });

    for (const double rate : { 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto reader = openWav (in);
        norvo::render::ResampledInput input (*reader, rate);
        const auto length = (int) input.getOutputLength();
        juce::AudioBuffer<float> resampled (2, length);
        ASSERT_TRUE (input.read (resampled, length));

        const auto atRate = dir.getChildFile ("at-rate.wav");
        writeWav (atRate, 2, rate, length, [&] (int ch, int i) { return resampled.getSample (ch, i); });

        const auto direct = dir.getChildFile ("direct.wav"), converted = dir.getChildFile ("converted.wav");
        ASSERT_EQ (runRender ({ atRate.getFullPathName(), direct.getFullPathName() }).exitCode, 0);
        ASSERT_EQ (runRender ({ in.getFullPathName(), converted.getFullPathName(), "--rate", juce::String ((int) rate) }).exitCode, 0);

        const auto a = readAll (direct), b = readAll (converted);
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        float difference = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                difference = std::max (difference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        EXPECT_LT (difference, 1.0e-4f);
        EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 1.0e-3f);
    }
}

TEST_F (RenderTool, NonFiniteInputSamplesComeOutAsSilenceAndSpoilNothingAfterThem)
{
    const auto in = dir.getChildFile ("nan.wav");
    const auto out = dir.getChildFile ("out.wav");
    writeWav (
        in, 2, 44100.0, 20000, [] (int ch, int i) {
            if (i == 3000 + ch)
                return std::numeric_limits<float>::quiet_NaN();

            if (i == 3100 - ch)
                return ch == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();

            return 0.1f * std::sin ((float) i * 0.05f);
        },
        32);

    const auto run = runRender ({ in.getFullPathName(), out.getFullPathName(), "--bits", "32" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto b = readAll (out);
    ASSERT_EQ (b.getNumSamples(), 20000);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (ch, i))) << "ch " << ch << " sample " << i;

        EXPECT_GT (b.getMagnitude (ch, 15000, 5000), 0.01f) << "ch " << ch;
    }
}

// The resampler's own delay is taken off: an impulse comes out where it went in, and the file's
// last samples reach the output, whose length is the file's at the render rate.
TEST_F (RenderTool, ResampledInputKeepsImpulsesInPlaceAndReachesTheEndOfTheFile)
{
    const auto in = dir.getChildFile ("impulses.wav");
    const int impulses[] = { 1000, 3990 };
    writeWav (in, 2, 44100.0, 4000, [&] (int, int i) { return i == impulses[0] || i == impulses[1] ? 0.5f : 0.0f; });

    for (double rate : { 88200.0, 48000.0, 22050.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        auto reader = openWav (in);
        norvo::render::ResampledInput input (*reader, rate);
        const auto length = (int) input.getOutputLength();
        EXPECT_EQ (length, (int) std::ceil (4000.0 * rate / 44100.0));

        juce::AudioBuffer<float> out (2, length), block (2, 512);

        for (int done = 0; done < length; done += 512)
        {
            const int n = std::min (512, length - done);
            ASSERT_TRUE (input.read (block, n));
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, done, block, ch, 0, n);
        }

        for (int impulse : impulses)
        {
            const auto expected = (int) std::lround (impulse * rate / 44100.0);
            ASSERT_LT (expected, length);
            const auto* data = out.getReadPointer (0);
            const auto from = std::max (0, expected - 50), to = std::min (length, expected + 50);
            const auto peak = (int) (std::max_element (data + from, data + to, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - data);
            EXPECT_EQ (peak, expected) << "impulse at " << impulse;
            EXPECT_GT (std::abs (data[peak]), 0.25f) << "impulse at " << impulse;
        }
    }
}

// Samples that the instance loads on its sample thread hold the audio back: the render waits
// for them instead of rendering silent blocks.
TEST_F (RenderTool, WaitsForTheSamplesToLoadBeforeItRenders)
{
    const auto in = dir.getChildFile ("in.wav");
    writeWav (in, 2, 44100.0, 2048);

    norvo::FrontendProcessor processor;
    norvo::render::RenderOptions options;
    options.input = in;
    options.output = dir.getChildFile ("out.wav");

    juce::WaitableEvent blockRendered;
    std::atomic<bool> loaded { false };

    // A render that does not wait renders a block meanwhile and ends the load early; one that
    // waits lets the load run its course.
    processor.getSampleManager().addDeferredFunction (processor.getMainSynthChain(), [&] (norvo::Processor*) {
        blockRendered.wait (500);
        loaded = true;
        return norvo::SafeFunctionCall::Status::OK;
    });

    std::optional<bool> loadedAtFirstBlock;
    norvo::render::FileRenderer renderer (processor, options);
    renderer.setProgressCallback ([&] (double) {
        if (! loadedAtFirstBlock.has_value())
            loadedAtFirstBlock = loaded.load();

        blockRendered.signal();
    });

    ASSERT_TRUE (renderer.run().wasOk());
    ASSERT_TRUE (loadedAtFirstBlock.has_value());
    EXPECT_TRUE (*loadedAtFirstBlock);
}

TEST_F (RenderTool, ResamplesToTheRequestedRateAndWritesTheRequestedDepth)
{
    const auto in = dir.getChildFile ("in.wav");
    const auto out = dir.getChildFile ("out.wav");
    writeWav (in, 2, 44100.0, 44100);

    const auto run = runRender ({ in.getFullPathName(), out.getFullPathName(), "--rate", "48000", "--bits", "16" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    auto rendered = openWav (out);
    ASSERT_NE (rendered, nullptr);
    EXPECT_EQ (rendered->sampleRate, 48000.0);
    EXPECT_EQ (rendered->bitsPerSample, 16u);
    EXPECT_EQ (rendered->lengthInSamples, 48000);

    // The resampled sine comes through the product, under its limiter.
    juce::AudioBuffer<float> b (2, 48000);
    rendered->read (&b, 0, 48000, 0, true, true);
    EXPECT_GT (b.getMagnitude (0, 1000, 46000), 0.01f);
    EXPECT_LT (b.getMagnitude (0, 1000, 46000), 1.0f);
}

TEST_F (RenderTool, FailsWithOneClearLineAndLeavesNoOutput)
{
    const auto good = dir.getChildFile ("good.wav");
    writeWav (good, 2, 44100.0, 512);
    const auto text = dir.getChildFile ("notaudio.wav");
    text.replaceWithText ("this is not a wav file");
    const auto out = dir.getChildFile ("out.wav");
    const auto missingDirOut = dir.getChildFile ("nope/out.wav");

    struct Case
    {
        juce::StringArray args;
        juce::String expectedStart;
        juce::File mustNotExist;
    };

    const Case cases[] = {
        { { dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "brindle-render: cannot read '", out },
        { { text.getFullPathName(), out.getFullPathName() }, "brindle-render: cannot read '", out },
        { { good.getFullPathName(), missingDirOut.getFullPathName() }, "brindle-render: cannot write '", missingDirOut },
        { { good.getFullPathName(), out.getFullPathName(), "--block", "0" }, "brindle-render: bad block size '0'", out },
        { { good.getFullPathName(), out.getFullPathName(), "--block", "abc" }, "brindle-render: bad block size", out },
        { { good.getFullPathName(), out.getFullPathName(), "--rate", "-5" }, "brindle-render: bad sample rate", out },
        { { good.getFullPathName(), out.getFullPathName(), "--bits", "12" }, "brindle-render: bad bit depth", out },
        { { good.getFullPathName(), out.getFullPathName(), "--frobnicate", "1" }, "brindle-render: unknown option", out },
        { { good.getFullPathName(), out.getFullPathName(), "--block" }, "brindle-render: option '--block' needs a value", out },
        { { good.getFullPathName() }, "brindle-render: usage:", out },
        { { good.getFullPathName(), good.getFullPathName() }, "brindle-render: the output", out },
        { { good.getFullPathName(), out.getFullPathName(), "--state", dir.getChildFile ("nostate").getFullPathName() },
          "brindle-render: cannot read '",
          out },
    };

    for (const auto& c : cases)
    {
        const auto run = runRender (c.args);
        EXPECT_NE (run.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith (c.expectedStart)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_FALSE (c.mustNotExist.exists()) << c.args.joinIntoString (" ");
    }

    // Nothing but the fixtures is left in the folder: no temporary files either.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}

TEST_F (RenderTool, AppliesAStateFileAndKeepsAnExistingOutputOnFailure)
{
    const auto good = dir.getChildFile ("good.wav");
    writeWav (good, 2, 44100.0, 512);
    const auto out = dir.getChildFile ("out.wav");
    out.replaceWithText ("keep me");

    const auto garbage = dir.getChildFile ("garbage.state");
    garbage.replaceWithText ("not a state");
    auto run = runRender ({ good.getFullPathName(), out.getFullPathName(), "--state", garbage.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.startsWith ("brindle-render: the plug-in refuses the state in")) << run.output;
    EXPECT_EQ (out.loadFileAsString(), "keep me");

    out.replaceWithText ("keep me");
    run = runRender ({ dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (out.loadFileAsString(), "keep me");
}

TEST_F (RenderTool, RefusesFilesThatHoldLessThanTheirHeaderClaims)
{
    const auto good = dir.getChildFile ("good.wav");
    writeWav (good, 2, 44100.0, 20000);
    juce::MemoryBlock wavBytes;
    ASSERT_TRUE (good.loadFileAsData (wavBytes));

    // The same audio as AIFF and FLAC, written with the dependency's writers.
    auto convert = [&] (juce::AudioFormat& format, const juce::String& name) {
        return convertWav (good, format, dir.getChildFile (name));
    };

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto aiffBytes = convert (aiff, "good.aiff");
    const auto flacBytes = convert (flac, "good.flac");
    const auto oggBytes = convert (ogg, "good.ogg");

    // An Ogg stream cut inside a page, and one cut where a page begins: its reader plays both to
    // the last complete page as if that were the end.
    const auto oggPages = std::string_view (static_cast<const char*> (oggBytes.getData()), oggBytes.getSize());
    const auto lastPage = oggPages.rfind ("OggS");
    ASSERT_NE (lastPage, std::string_view::npos);
    ASSERT_GT (lastPage, 0u);

    // One byte flipped in the body of the last page: its reader passes over the page.
    auto damagedOgg = oggBytes;
    damagedOgg[oggBytes.getSize() - 20] = (char) ~damagedOgg[oggBytes.getSize() - 20];

    // A 1 KB WAV whose data chunk claims 200 MB, and one that claims 4 GB.
    auto claiming = [&] (juce::uint32 claimed) {
        juce::MemoryBlock bytes (wavBytes.getData(), 1024);
        const auto dataTag = std::string_view (static_cast<const char*> (bytes.getData()), 1024).find ("data");
        EXPECT_NE (dataTag, std::string_view::npos);
        auto* field = static_cast<juce::uint8*> (bytes.getData()) + dataTag + 4;
        for (int i = 0; i < 4; ++i)
            field[i] = (juce::uint8) (claimed >> (8 * i));
        return bytes;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        { "cut.wav", juce::MemoryBlock (wavBytes.getData(), wavBytes.getSize() / 2) },
        { "cut.aiff", juce::MemoryBlock (aiffBytes.getData(), aiffBytes.getSize() / 2) },
        { "cut.flac", juce::MemoryBlock (flacBytes.getData(), flacBytes.getSize() / 2) },
        { "cut.ogg", juce::MemoryBlock (oggBytes.getData(), oggBytes.getSize() - 10) },
        { "cutAtAPage.ogg", juce::MemoryBlock (oggBytes.getData(), lastPage) },
        { "damaged.ogg", damagedOgg },
        { "claims200MB.wav", claiming (200u * 1024u * 1024u) },
        { "claims4GB.wav", claiming (0xffffffffu) },
    };

    const auto out = dir.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile (c.name);
        expectRefusedInput (file, c.bytes, out, "brindle-render: '" + file.getFullPathName() + "' is truncated: ");
    }

    for (const auto* name : { "good.aiff", "good.flac", "good.ogg" })
        EXPECT_EQ (runRender ({ dir.getChildFile (name).getFullPathName(), out.getFullPathName() }).exitCode, 0) << name;
}

// Header values that the readers take as they are: a channel mask the mask reader cannot take, a
// frame count beyond 32 signed bits and sample rates the plug-in does not run at. Each is refused
// with one line before anything is rendered.
TEST_F (RenderTool, RefusesHeadersThatLie)
{
    using brindle::test::LyingAudioHeaders;
    const auto wavBytes = LyingAudioHeaders::writeMaskedWav();
    const auto good = dir.getChildFile ("good.wav");
    ASSERT_TRUE (good.replaceWithData (wavBytes.getData(), wavBytes.getSize()));

    const auto aiffFile = dir.getChildFile ("good.aiff");
    const auto aiffBytes = LyingAudioHeaders::convertToAiff (wavBytes);
    ASSERT_TRUE (aiffFile.replaceWithData (aiffBytes.getData(), aiffBytes.getSize()));
    const auto cases = LyingAudioHeaders::cases (wavBytes, aiffBytes);

    const auto out = dir.getChildFile ("out.wav");

    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile (c.name);
        expectRefusedInput (file, c.bytes, out, "brindle-render: cannot read '" + file.getFullPathName() + "': " + c.reason);
    }

    // The untouched files render, at the edges of the rates too.
    const auto edge = dir.getChildFile ("edge.wav");

    for (const auto rate : { 8000u, 768000u })
    {
        const auto bytes = LyingAudioHeaders::withRate (wavBytes, rate);
        ASSERT_TRUE (edge.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (runRender ({ edge.getFullPathName(), out.getFullPathName() }).exitCode, 0) << rate;
    }

    for (const auto& file : { good, aiffFile })
        EXPECT_EQ (runRender ({ file.getFullPathName(), out.getFullPathName() }).exitCode, 0) << file.getFileName();
}

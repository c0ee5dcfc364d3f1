/*
 * Plays sounds through streaming voices and compares the output frame by frame with audio computed
 * from the file. A StreamingSamplerSound holds the preloaded start of a sample, and a voice plays
 * from it while its loader fetches the rest on the thread of a SampleThreadPool. Tests that check
 * audio let the loader catch up after each block; tests of late refills park a GateJob on that
 * thread, so a refill comes too late every time. Loops are checked against loopReference, which
 * works out each frame from the file alone, with reversed loops checked on the mirrored audio. The
 * settings of a loop have to be complete before its buffers are built, and setLoop keeps that
 * order.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include "codec/vexa/NorvoLosslessAudioFormatWriter.h"

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace norvo::test
{
namespace
{
// Gives the file back only if sox ended with exit code 0. A failed start, a run past 60 seconds or
// an error code gives an empty File, which the callers catch with existsAsFile.
juce::File runSox (const juce::File& file, const juce::StringArray& args)
{
    juce::ChildProcess p;
    juce::StringArray command { "/usr/bin/sox" };
    command.addArray (args);

    if (! p.start (command, juce::ChildProcess::wantStdErr) || ! p.waitForProcessToFinish (60000) || p.getExitCode() != 0)
        return {};

    return file;
}

::testing::AssertionResult framesEqual (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected,
                                        int numFrames, float tolerance = 0.0f, int gotOffset = 0)
{
    // Checks two channels and stops at the first difference. The played buffer needs two channels
    // and at least numFrames + gotOffset frames.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numFrames; ++i)
        {
            // A mono reference is compared with both played channels.
            const auto e = expected.getSample (juce::jmin (c, expected.getNumChannels() - 1), i);
            const auto g = got.getSample (c, i + gotOffset);

            // With the default tolerance of 0, the smallest difference fails.
            if (std::abs (e - g) > tolerance)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": " << g << " instead of " << e;
        }

    return ::testing::AssertionSuccess();
}

// A preload of -1 loads the whole sample, so nothing is left to stream. Any other value is the
// number of frames held in memory.
StreamingSamplerSound::Ptr makeSound (const juce::File& f, StreamingSamplerSoundPool& pool, int preload = 2048)
{
    StreamingSamplerSound::Ptr s = new StreamingSamplerSound (f, &pool);
    s->checkFileReference();
    s->setPreloadSize (preload, true);
    return s;
}

// What a looping sound plays at a position: the file before the loop end, the crossfade in its
// area, and the folded loop after it.
float loopReference (const juce::AudioBuffer<float>& x, int c, int p, int lS, int lE, int xf)
{
    // For a loop from 1000 to 3000, position 5500 becomes 1000 + 4500 % 2000 = 1500. Positions
    // before the loop end stay as they are, which includes everything before the loop start.
    if (p >= lE)
        p = lS + (p - lS) % (lE - lS);

    // The last xf frames of the loop fade into the xf frames before its start. With 1000, 3000 and
    // 200, position 2900 gives j = 100 and t = 0.5, an equal mix of frames 900 and 2900. The fade
    // ends near frame 999, so the jump to frame 1000 goes on without a seam. The crossfade must
    // not be longer than lS, or the index turns negative.
    if (xf > 0 && p >= lE - xf)
    {
        const auto j = p - (lE - xf);
        const auto t = (float) j / (float) xf;
        return x.getSample (c, lS - xf + j) * t + x.getSample (c, lE - xf + j) * (1.0f - t);
    }

    return x.getSample (c, p);
}

// Sets a loop as a sample map does: every setting first, then one rebuild.
void setLoop (StreamingSamplerSound& s, int loopStart, int loopEnd, int crossfade, int preload, bool reversed = false)
{
    // While this is on, the setters only store their values, so no buffer is built from a loop
    // that is half set.
    s.setDelayPreloadInitialisation (true);
    s.setLoopEnabled (true);
    s.setLoopStart (loopStart);
    s.setLoopEnd (loopEnd);
    s.setLoopCrossfade (crossfade);
    s.setPreloadSize (preload);
    s.setDelayPreloadInitialisation (false);
    s.setReversed (reversed);
    // The loop buffers come before the last preload: the preload buffer holds a copy of the
    // crossfade and would otherwise keep an earlier one.
    s.rebuildLoopBuffers();
    s.setPreloadSize (preload, true);
}

// The audio played backwards.
juce::AudioBuffer<float> mirrorOf (const juce::AudioBuffer<float>& x)
{
    // Frame i is frame n - 1 - i of the input: of 30000 frames, the first output frame is number
    // 29999.
    juce::AudioBuffer<float> y (x.getNumChannels(), x.getNumSamples());

    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = 0; i < x.getNumSamples(); ++i)
            y.setSample (c, i, x.getSample (c, x.getNumSamples() - 1 - i));

    return y;
}

// One stereo sample as a monolith whose quiet quarters are stored raised; returns its info.
VexaMonolithInfo::Ptr writeFullDynamicsMonolith (SamplerFixture& f, const juce::AudioBuffer<float>& audio)
{
    // A JUCE file stream appends to a file that exists, so an earlier one has to go first.
    const auto file = f.sampleFolder().getChildFile ("Dynamics.ch1");
    file.deleteFile();

    {
        // The writer lives in its own block: it is destroyed, and the file with it finished and
        // closed, before the monolith is loaded below.
        vexa::NorvoLosslessAudioFormatWriter writer (new juce::FileOutputStream (file), 44100.0, audio.getNumChannels());
        vexa::StreamEncoder::Options options;
        options.normalisationMode = 2;
        writer.setOptions (options);
        writer.writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // The only sample starts at offset 0 and spans the whole file, so a frame number in the audio
    // is the same frame number in the monolith.
    const auto sample = sampleTree ("S0.wav", { { MonolithInfoKeys::MonolithOffset, 0 },
                                                { MonolithInfoKeys::MonolithLength, audio.getNumSamples() },
                                                { MonolithInfoKeys::SampleRate, 44100.0 } });
    const auto map = sampleMapTree ({ sample }, { { SampleMapKeys::ID, "Dynamics" }, { SampleMapKeys::SaveMode, SampleMap::monolithMode } });
    return f.soundPool().loadMonolithData (map, { file });
}

} // namespace

// Adds nothing to SamplerFixture, which brings the sample folder and the sound pool. TEST_F takes
// the suite's name from this class.
struct StreamingTest : public SamplerFixture
{
};

TEST_F (StreamingTest, SoxFilesPlayBackSampleForSampleAcrossBufferSwaps)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed";

    const auto wav = sampleFolder().getChildFile ("tone.wav");
    const auto flac = sampleFolder().getChildFile ("tone.flac");
    // 1.3 seconds at 44100 Hz are 57330 frames, above the 50000 asserted below and far beyond the
    // preload of 2048. Each channel gets its own sine, so swapped channels would show.
    ASSERT_TRUE (runSox (wav, { "-n", "-r", "44100", "-c", "2", "-b", "24", wav.getFullPathName(), "synth", "1.3",
                                "sine", "220:880", "sine", "330", "gain", "-3" })
                     .existsAsFile());
    ASSERT_TRUE (runSox (flac, { wav.getFullPathName(), flac.getFullPathName() }).existsAsFile());
    // The WAV serves as the reference for both files, since FLAC is lossless.
    const auto expected = readFile (wav);
    ASSERT_GT (expected.getNumSamples(), 50000);

    for (const auto& file : { wav, flac })
        for (const int block : { 64, 512 })
            for (const bool offline : { false, true })
            {
                SCOPED_TRACE (file.getFileName() + ", block " + juce::String (block) + (offline ? ", offline" : ", realtime"));
                auto sound = makeSound (file, soundPool());
                VoicePlayer player (block);
                player.voice.setNonRealtime (offline);
                player.start (*sound);
                // Four blocks more than the sample has, so that the voice runs past the end and
                // can be seen to stop.
                const auto out = player.play (expected.getNumSamples() + 4 * block);

                EXPECT_EQ (sound->getSampleLength(), expected.getNumSamples());
                EXPECT_TRUE (framesEqual (out, expected, expected.getNumSamples()));
                EXPECT_FALSE (player.voice.isActive());
                EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 0);

                // The release runs on the loading thread.
                for (int i = 0; i < 1000 && sound->getUsageCount() > 0; ++i)
                    juce::Thread::sleep (1);

                // The use count returns to 0 only once the release that the voice queued at its
                // end has run.
                EXPECT_EQ (sound->getUsageCount(), 0);
            }
}

TEST_F (StreamingTest, LoopsPlayWithTheirCrossfadeEveryCycle)
{
    struct Case
    {
        const char* name;
        int loopStart, loopEnd, crossfade;
        // A small loop buffer is expected for loops that are short and lie past the preload of
        // 4096 frames, such as 10000 to 12000. A loop from 1000 to 3000 is in the preload already,
        // and one of 14000 frames is read from disk.
        bool smallLoopBuffer, reversed = false;
    };

    // Reversed, the loop lies at 30000 - loop end .. 30000 - loop start.
    const Case cases[] = {
        { "inside the preload", 1000, 3000, 200, false },
        { "short, past the preload", 10000, 12000, 300, true },
        { "long, from disk", 6000, 20000, 500, false },
        { "a crossfade longer than the loop", 5000, 5100, 3000, true },
        { "reversed, inside the preload", 27000, 29000, 200, false, true },
        { "reversed, short, past the preload", 18000, 20000, 300, true, true },
        { "reversed, long, from disk", 6000, 20000, 500, false, true },
    };

    constexpr int length = 30000;
    const auto file = writeFile ("loop.wav", makeSignal (2, length));
    // The reference is read back from the file, so the rounding of its sample format is in both
    // sides of the comparison.
    const auto forward = readFile (file);
    const auto mirrored = mirrorOf (forward);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (file, &soundPool());
        s->checkFileReference();
        setLoop (*s, c.loopStart, c.loopEnd, c.crossfade, 4096, c.reversed);

        // Makes sure that each case takes the path its name promises. Otherwise two cases could
        // test the same one.
        EXPECT_EQ (s->getSmallLoopBuffer() != nullptr, c.smallLoopBuffer);

        // A reversed sound is an ordinary loop on mirrored audio: 27000 to 29000 in a file of
        // 30000 frames plays as 1000 to 3000.
        const auto& x = c.reversed ? mirrored : forward;
        const auto lS = c.reversed ? length - c.loopEnd : c.loopStart;
        const auto lE = c.reversed ? length - c.loopStart : c.loopEnd;

        // A crossfade is never longer than the loop: a longer one would change what plays before
        // the loop and break every cycle's seam.
        const auto crossfade = juce::jmin (c.crossfade, lE - lS);

        for (const int block : { 64, 512 })
        {
            VoicePlayer player (block);
            player.start (*s);
            // Twice the length of the file. The loop from 1000 to 3000 goes round more than 28
            // times in it, the long one of 14000 frames more than twice.
            const int numFrames = 60000;
            const auto out = player.play (numFrames);
            ASSERT_TRUE (player.voice.isActive());

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numFrames; ++i)
                    ASSERT_NEAR (out.getSample (ch, i), loopReference (x, ch, i, lS, lE, crossfade), 1.0e-5f)
                        << "block " << block << " channel " << ch << " frame " << i;
        }
    }
}

TEST_F (StreamingTest, AFullDynamicsMonolithUnrollsAndCrossfadesItsLoopAsItsFloatsDo)
{
    // Quarters of 1024 frames, quiet ones at two levels that the writer raises by other shifts,
    // two loud ones at 8192..10239 that it leaves.
    constexpr int length = 60000;
    juce::AudioBuffer<float> audio (2, length);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            // Quarter 8 starts at 8192 and quarter 9 ends at 10239. Around these loud ones, the
            // level alternates between 0.01 and 0.002 from quarter to quarter.
            const auto quarter = i / 1024;
            const auto level = quarter == 8 || quarter == 9 ? 0.5f : (quarter % 2 == 0 ? 0.01f : 0.002f);
            // The second channel has twice the frequency of the first, so a mix-up of the two
            // would show.
            audio.setSample (c, i, level * std::sin (0.05f * (float) i * (float) (c + 1)));
        }
    }

    auto info = writeFullDynamicsMonolith (*this, audio);
    ASSERT_NE (info, nullptr);
    juce::AudioBuffer<float> x (2, length);
    // The reference comes out of the monolith and not from the generated audio, so what the
    // encoding rounds off does not count as an error of the loop.
    info->createReaderForSample (0, 0)->read (&x, 0, length, 0, true, true);

    const auto mirrored = mirrorOf (x);

    // Reversed, the fade-in part lies after the loop end in the file, the fade-out part after the
    // loop start.
    const struct
    {
        const char* name;
        // With 8192, 9692 and 1024, the fade-in part is 7168 to 8191, in quiet quarter 7, and the
        // fade-out part 8668 to 9691, in the loud ones. Reversed with 8192 and 11000, the parts
        // are 11000 to 12023, quiet, and 8192 to 9215, loud. Each fade therefore mixes data stored
        // with different shifts.
        int loopStart, loopEnd, crossfade;
        bool reversed = false;
    } cases[] = {
        { "quiet loop, no crossfade", 10240, 11740, 0 },
        { "a quiet fade-in part and a loud fade-out part", 8192, 9692, 1024 },
        { "loud loop, no crossfade", 8192, 9692, 0 },
        { "reversed, a quiet fade-in part and a loud fade-out part", 8192, 11000, 1024, true },
        { "reversed, quiet loop, no crossfade", 10240, 11740, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (info.get(), 0, 0);
        // The preload is as long as the sample, so the buffer itself contains the unrolled loop
        // and can be checked without a voice.
        setLoop (*s, c.loopStart, c.loopEnd, c.crossfade, length, c.reversed);

        const auto& played = c.reversed ? mirrored : x;
        const auto lS = c.reversed ? length - c.loopEnd : c.loopStart;
        const auto lE = c.reversed ? length - c.loopStart : c.loopEnd;
        const auto& preload = s->getPreloadBuffer();
        // The data has to stay in its integer form here, or the shifts of the quarters would not
        // be put to the test.
        ASSERT_FALSE (preload.isFloatingPoint);
        ASSERT_EQ (preload.numSamples, length);
        juce::AudioBuffer<float> got (2, length);
        preload.convertToFloat (got.getArrayOfWritePointers(), 2, 0, length);

        // Keeps the largest error and its frame, so a broken case gives one message instead of
        // thousands.
        float worst = 0.0f;
        int worstFrame = -1;

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
            {
                const auto error = std::abs (got.getSample (ch, i) - loopReference (played, ch, i, lS, lE, c.crossfade));

                if (error > worst)
                {
                    worst = error;
                    worstFrame = i;
                }
            }
        }

        // Two steps of a 16-bit sample, about 0.00006. The quiet level of 0.002 is some 65 steps,
        // so a quarter played with the wrong shift goes far beyond this.
        EXPECT_LT (worst, 2.0f / 32767.0f) << "at frame " << worstFrame;
    }
}

TEST_F (StreamingTest, AShortStreamedLoopAcrossQuartersOfOtherShiftsRendersWithoutAllocating)
{
    // Quiet quarters of 1024 frames at two levels, stored raised by two different shifts.
    constexpr int length = 60000, block = 512;
    juce::AudioBuffer<float> audio (2, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, ((i / 1024) % 2 == 0 ? 0.01f : 0.002f) * std::sin (0.05f * (float) i * (float) (c + 1)));

    auto info = writeFullDynamicsMonolith (*this, audio);
    ASSERT_NE (info, nullptr);

    // Every pass of a loop across a boundary brings two ranges into the voice's buffers.
    const struct
    {
        const char* name;
        // Quarter 11 starts at 11 * 1024 = 11264. The first loop lies behind that boundary, the
        // second has 50 frames on each side, the third 5. The third goes round some 51 times in
        // one block of 512 frames.
        int loopStart, loopEnd;
    } cases[] = {
        { "a loop inside one quarter", 11300, 11400 },
        { "a loop across a quarter boundary", 11214, 11314 },
        { "a very short loop across a quarter boundary", 11259, 11269 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (info.get(), 0, 0);
        setLoop (*s, c.loopStart, c.loopEnd, 0, 2048);
        // Both conditions are needed for the path under test: a fully loaded sample would not
        // stream, and float data has no shifts.
        ASSERT_FALSE (s->isEntireSampleLoaded());
        ASSERT_FALSE (s->usesFloatData());

        VoicePlayer player (block);
        player.start (*s);
        // The first refill is finished before counting starts, so the first block already has its
        // data.
        player.waitForLoader();
        juce::AudioBuffer<float> b (2, block);
        int allocations = 0;

        for (int pos = 0; pos < 40000 && player.voice.isActive(); pos += block)
        {
            b.clear();
            // The frames of the file that the block will use up. The voice is told before every
            // render call.
            player.voice.setFramesThisBlock (block * player.voice.getUptimeDelta());
            // Counts only the rendering. Clearing the buffer and waiting for the loader stay
            // outside.
            allocations += countAllocations ([&] { player.voice.renderNextBlock (b, 0, block); });
            player.waitForLoader();
        }

        EXPECT_TRUE (player.voice.isActive());
        EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 0);
        EXPECT_EQ (allocations, 0);
    }
}

TEST_F (StreamingTest, AStreamedLoopHeldPastTheIntRangeOfFramesKeepsPlayingItsLoop)
{
    // Eight times faster than the file and a block of 8192 frames: 2^31 frames pass in 32,768
    // blocks, some thirteen hours of a held note at 44.1 kHz.
    constexpr int length = 40000, loopStart = 20000, loopEnd = 36000, block = 8192;
    const auto file = writeFile ("hours.wav", makeSignal (2, length));
    const auto x = readFile (file);

    const struct
    {
        const char* name;
        // The int range ends at 2,147,483,647, so 2.2e9 lies beyond it and takes about 33,570
        // blocks of 65,536 file frames. The short case shows that the same check holds early in
        // the note.
        double framesToPass;
    } cases[] = {
        { "a few loops", 1.0e6 },
        { "past the int range", 2.2e9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = makeSound (file, soundPool());
        setLoop (*s, loopStart, loopEnd, 0, 2048);
        ASSERT_FALSE (s->isEntireSampleLoaded());

        VoicePlayer player (block);
        // The loop below renders as fast as it can and never waits for the loading thread, so the
        // refills must not depend on it.
        player.voice.getLoader().setSynchronous (true);
        player.start (*s, 8.0);
        // The positions computed below count on exactly 8 file frames for each output frame.
        ASSERT_EQ (player.voice.getUptimeDelta(), 8.0);
        juce::AudioBuffer<float> b (2, block);

        // A voice that stops also ends this loop, so a failure is reported by the assertion after
        // it instead of running for ever.
        while (player.voice.isActive() && player.voice.getVoiceUptime() < c.framesToPass)
        {
            player.voice.setFramesThisBlock (block * 8.0);
            player.voice.renderNextBlock (b, 0, block);
        }

        ASSERT_TRUE (player.voice.isActive());
        EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 0);

        // The frames of the next block, every eighth frame of the folded loop.
        const auto start = (juce::int64) player.voice.getVoiceUptime();
        b.clear();
        player.voice.setFramesThisBlock (block * 8.0);
        player.voice.renderNextBlock (b, 0, block);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < block; ++i)
            {
                // The position needs 64 bits. Frame 2,200,000,000 folds to 20000 + 2,199,980,000 %
                // 16000 = 32000, and only after that does it fit the int that getSample takes.
                auto p = start + 8 * (juce::int64) i;
                p = p < loopEnd ? p : loopStart + (p - loopStart) % (loopEnd - loopStart);
                ASSERT_NEAR (b.getSample (ch, i), x.getSample (ch, (int) p), 1.0e-5f) << "channel " << ch << " frame " << i;
            }
        }
    }
}

TEST_F (StreamingTest, APositionNearTheEndOfTheIntRangeReadsTheFoldedLoopOrSilence)
{
    // A note held in a loop for hours reaches such positions.
    constexpr int highest = std::numeric_limits<int>::max();
    constexpr int loopStart = 1000, loopEnd = 3000, crossfade = 200, numFrames = 512;

    const struct
    {
        const char* name;
        bool looping;
        // The position counts from the sample start: 500 + highest - 600 is again highest - 100.
        // In both cases a block of 512 frames crosses the int limit after its first 101 frames.
        int sampleStart, position;
    } cases[] = {
        { "looping, early", true, 0, 5000 },
        { "looping, near the end", true, 0, highest - 100 },
        { "looping, from a later sample start, near the end", true, 500, highest - 600 },
        { "not looping, near the end", false, 0, highest - 100 },
        { "not looping, from a later sample start, near the end", false, 500, highest - 600 },
    };

    const auto file = writeFile ("held.wav", makeSignal (2, 30000));
    const auto x = readFile (file);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamingSamplerSound::Ptr s = new StreamingSamplerSound (file, &soundPool());
        s->checkFileReference();
        // The start of 500 stays before the loop start of 1000.
        s->setSampleStart (c.sampleStart);

        if (c.looping)
            setLoop (*s, loopStart, loopEnd, crossfade, -1);
        else
            s->setPreloadSize (-1, true);

        ASSERT_TRUE (s->isEntireSampleLoaded());
        StreamingSamplerSound::Buffer out;
        out.setSize (2, numFrames);
        // Filled with 0.5, so that silence has to be written by the call and cannot be left over
        // from an empty buffer.
        juce::FloatVectorOperations::fill (out.getFloatBuffer().getWritePointer (0), 0.5f, numFrames);
        juce::FloatVectorOperations::fill (out.getFloatBuffer().getWritePointer (1), 0.5f, numFrames);
        s->fillSampleBuffer (out, numFrames, c.position);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < numFrames; ++i)
            {
                // Folded in 64 bits: the loop repeats from its start, one loop length at a time.
                auto p = (juce::int64) c.sampleStart + c.position + i;

                // loopReference takes an int and could not be given the unfolded position.
                if (p >= loopEnd)
                    p = loopStart + (p - loopStart) % (loopEnd - loopStart);

                // Without a loop, such a position is far behind the end of the sample, where
                // silence is due.
                const auto expected = c.looping ? loopReference (x, ch, (int) p, loopStart, loopEnd, crossfade) : 0.0f;
                ASSERT_NEAR (out.getFloatBuffer().getSample (ch, i), expected, 1.0e-5f) << "channel " << ch << " frame " << i;
            }
        }
    }
}

TEST_F (StreamingTest, ReversedSoundPlaysTheRangeBackwards)
{
    const auto file = writeFile ("reverse.wav", makeSignal (2, 20000));
    const auto x = readFile (file);
    StreamingSamplerSound::Ptr s = new StreamingSamplerSound (file, &soundPool());
    s->checkFileReference();
    // Start and end are both stored before the preload is built, so it is made once for the final
    // range.
    s->setDelayPreloadInitialisation (true);
    s->setSampleStart (100);
    s->setSampleEnd (15000);
    s->setDelayPreloadInitialisation (false);
    s->setPreloadSize (2048, true);
    s->setReversed (true);

    VoicePlayer player (256);
    player.start (*s);
    const auto out = player.play (16000);

    ASSERT_EQ (s->getSampleLength(), 14900);

    // The range from 100 to 15000 is 14900 frames long. Output frame 0 is file frame 14999 and
    // output frame 14899 is file frame 100. The comparison is exact, as no interpolation takes
    // part at the file's own pitch.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 14900; ++i)
            ASSERT_EQ (out.getSample (c, i), x.getSample (c, 14999 - i)) << "frame " << i;

    EXPECT_FALSE (player.voice.isActive());
}

TEST_F (StreamingTest, MatchedReleaseGainNeverExceedsFourTimes)
{
    juce::AudioBuffer<float> x (2, 40000);

    // The level falls from 0.8 to 0.05 at frame 20000, where the release starts. Matching it fully
    // would take a gain of 16.
    for (int i = 0; i < x.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            x.setSample (c, i, (i < 20000 ? 0.8f : 0.05f) * std::sin (0.05f * (float) i));

    const auto file = writeFile ("release.wav", x);
    StreamingSamplerSound::Ptr s = new StreamingSamplerSound (file, &soundPool());
    s->checkFileReference();
    auto options = new StreamingHelpers::ReleaseStartOptions();
    options->gainMatchingMode = StreamingHelpers::ReleaseStartOptions::Volume;
    options->releaseFadeTime = 1024;
    // The options are set before the release start and the preload, so the release data checked
    // below is built with them.
    s->setReleaseStartOptions (options);
    s->setReleaseStart (20000);
    s->setPreloadSize (4096, true);
    ASSERT_NE (s->getReleaseStartData(), nullptr);

    VoicePlayer player (512);
    player.start (*s);
    // Plays only loud frames: 8192 lies well before 20000, so the gain is matched from the level
    // of 0.8.
    player.play (8192);
    player.voice.triggerReleaseStart();
    const auto out = player.play (8192);

    EXPECT_FLOAT_EQ (player.voice.getGainFactor(), 4.0f);
    // Neither the fade nor the audio after it may exceed the loud level. The factor 1.001 leaves
    // room for rounding.
    EXPECT_LE (out.getMagnitude (0, 0, out.getNumSamples()), 0.8f * 1.001f);
    // The fade of 1024 frames is long over at frame 4096, so only the release part is heard here,
    // at most 4 * 0.05 = 0.2.
    EXPECT_LE (out.getMagnitude (0, 4096, 4096), 4.0f * 0.05f * 1.001f);
}

TEST_F (StreamingTest, LoaderFaults)
{
    const auto file = writeFile ("faults.wav", makeSignal (2, 40000));
    const auto x = readFile (file);

    {
        SCOPED_TRACE ("a note that restarts a queued refill plays its own audio");
        auto s = makeSound (file, soundPool());
        VoicePlayer player (512);
        GateJob gate;
        player.pool.addJob (&gate);
        // Waits until the gate runs on the pool's thread. Without this, the refill could be done
        // before the gate gets there.
        ASSERT_TRUE (gate.started.wait (5000));

        // The first start queues a refill that cannot run yet. The second start meets it in the
        // queue, and stale data from it would show in the comparison below.
        player.start (*s);
        player.voice.resetVoice();
        player.start (*s);
        gate.release.signal();

        const auto out = player.play (x.getNumSamples());
        EXPECT_TRUE (framesEqual (out, x, x.getNumSamples()));
        EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 0);
    }

    {
        SCOPED_TRACE ("every release counts down once, so the handles close");
        auto s = makeSound (file, soundPool());
        VoicePlayer player (512);
        GateJob gate;
        player.pool.addJob (&gate);
        ASSERT_TRUE (gate.started.wait (5000));

        // Each start adds a use of the sound. The releases need the loading thread, which the gate
        // holds, so five uses are open after the loop.
        for (int i = 0; i < 5; ++i)
        {
            player.start (*s);
            player.voice.resetVoice();
        }

        EXPECT_EQ (s->getUsageCount(), 5);
        gate.release.signal();
        player.waitForLoader();

        for (int i = 0; i < 1000 && s->getUsageCount() > 0; ++i)
            juce::Thread::sleep (1);

        // Leaves time for a release too many, which would take the count below 0.
        juce::Thread::sleep (20);
        EXPECT_EQ (s->getUsageCount(), 0);
        EXPECT_FALSE (s->areFileHandlesOpen());
    }

    {
        SCOPED_TRACE ("a refill held back gives one counted failure and silence");
        auto s = makeSound (file, soundPool());
        VoicePlayer player (512);
        GateJob gate;
        player.pool.addJob (&gate);
        ASSERT_TRUE (gate.started.wait (5000));

        player.start (*s);
        // With false, play does not wait for the loader, so it runs into the end of the preload
        // while the gate still holds the refill.
        const auto out = player.play (8192, false);
        gate.release.signal();

        EXPECT_FALSE (player.voice.isActive());
        EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 1);
        // Three blocks of 512 have to be right. The fourth, up to the 2048 preloaded frames, is
        // left open, and after it there must be silence.
        EXPECT_TRUE (framesEqual (out, x, 1536));
        EXPECT_EQ (out.getMagnitude (2048, 8192 - 2048), 0.0f);
    }

    {
        SCOPED_TRACE ("an audio-thread read that meets a disk read gives silence and is counted");
        auto s = makeSound (file, soundPool(), -1);
        StreamingSamplerSound::Buffer dest;
        dest.setSize (2, 256);
        juce::WaitableEvent locked, done;

        // The lock has to be held by another thread: a JUCE critical section lets its own thread
        // enter again, so a lock taken here would hold nothing back.
        std::thread holder ([&] {
            const juce::ScopedLock sl (s->getSoundLock());
            locked.signal();
            done.wait (5000);
        });

        ASSERT_TRUE (locked.wait (5000));
        // The call comes back while the lock is still held elsewhere, since done is signalled only
        // after it.
        s->fillSampleBuffer (dest, 256, 0, 0, true);
        done.signal();
        holder.join();

        EXPECT_EQ (s->getNumMissedReads(), 1);
        EXPECT_EQ (dest.getFloatBuffer().getMagnitude (0, 256), 0.0f);
        // The same read with the lock free gives the audio, so the missed one leaves nothing
        // behind in the sound.
        s->fillSampleBuffer (dest, 256, 0, 0, true);
        EXPECT_EQ (dest.getFloatBuffer().getSample (0, 10), x.getSample (0, 10));
    }
}

TEST_F (StreamingTest, SixtyFourVoicesStreamFromDiskWithoutUnderrun)
{
    juce::ReferenceCountedArray<StreamingSamplerSound> sounds;

    for (int i = 0; i < 8; ++i)
        sounds.add (makeSound (writeFile ("voice" + juce::String (i) + ".wav", makeSignal (2, 44100)), soundPool(), 4096));

    const auto x = readFile (sounds[0]->getLoadedFile());

    // Declared before the voices, so that it outlives them: locals are destroyed in reverse order
    // and the voices hold a pointer to it.
    SampleThreadPool pool;
    pool.startThread();
    const int block = 512;
    // One work buffer serves all 64 voices, because they render one after another on this thread.
    StreamingSamplerSound::Buffer work;
    work.setSize (2, StreamingSamplerVoice::getVoiceBufferSize (block));
    juce::OwnedArray<StreamingSamplerVoice> voices;

    for (int i = 0; i < 64; ++i)
    {
        auto* v = voices.add (new StreamingSamplerVoice (&pool));
        v->setVoiceBuffer (&work);
        v->prepareToPlay (44100.0, block);
        v->setPitchFactor (1.0);
        // Each voice starts 37 frames after the one before, so they do not all read the same
        // positions. Voice 0 starts at frame 0 and can be compared with the file directly. The
        // last starts at 2331 and uses 15360 frames, far from the end at 44100.
        v->setSampleStartModValue (i * 37);
        v->startNote (60, 1.0f, sounds[i % 8].get(), 8192);
    }

    juce::AudioBuffer<float> out (2, block), first (2, 30 * block);
    const auto blockMs = 1000.0 * block / 44100.0;
    auto next = juce::Time::getMillisecondCounterHiRes();

    for (int b = 0; b < 30; ++b)
    {
        for (auto* v : voices)
        {
            // Cleared for every voice, so the buffer holds one voice alone when the first one is
            // copied out.
            out.clear();
            v->setFramesThisBlock (block);
            v->renderNextBlock (out, 0, block);

            if (v == voices.getFirst())
                for (int c = 0; c < 2; ++c)
                    first.copyFrom (c, b * block, out, c, 0, block);
        }

        // The time of the next block is counted on from the start and not from now, so rounded
        // sleeps and slow blocks do not add up. A late block is followed by no sleep at all.
        next += blockMs;
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();

        if (wait > 0)
            juce::Thread::sleep ((int) wait);

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        // Sanitized builds run far slower than real time: the refills get the time they need.
        for (auto* v : voices)
            for (int i = 0; i < 5000 && v->getLoader().isQueued(); ++i)
                juce::Thread::sleep (1);
#endif
    }

    int failures = 0;

    for (auto* v : voices)
    {
        failures += v->getLoader().getNumStreamingFailures();
        EXPECT_TRUE (v->isActive());
        v->resetVoice();
    }

    EXPECT_EQ (failures, 0);
    // 30 blocks are 15360 frames, well past the preload of 4096, so most of what is compared came
    // from disk.
    EXPECT_TRUE (framesEqual (first, x, 30 * block));
    pool.stopThread (2000);
}

TEST_F (StreamingTest, PoolCleanerRunsWhileVoicesStream)
{
    const auto file = writeFile ("shared.wav", makeSignal (2, 60000));
    TestSoundOwner owner (soundPool());
    owner.preloadSize = 2048;
    ModulatorSamplerSound::Ptr playing = owner.add (file);
    std::atomic<bool> stop { false };
    std::atomic<int> failures { 0 };

    std::thread audio ([&] {
        VoicePlayer player (256);

        while (! stop.load())
        {
            // Each round restarts the note and plays 20000 of the 60000 frames, so refills keep
            // going while sounds are added and removed.
            player.start (*playing->getSound (0));
            player.play (20000);
            failures += player.voice.getLoader().getNumStreamingFailures();
            player.voice.resetVoice();
        }
    });

    juce::Array<juce::File> others;

    for (int i = 0; i < 20; ++i)
        others.add (writeFile ("other" + juce::String (i) + ".wav", makeSignal (2, 3000, i)));

    // Sounds come and go on the message thread while the cleaner drops their dead entries.
    for (int round = 0; round < 20; ++round)
    {
        {
            // The pointer lives in its own block. Once it is gone and the owner has dropped the
            // sound, nothing here keeps the sound alive when the message loop runs.
            ModulatorSamplerSound::Ptr temporary = owner.add (others[round]);
            owner.sounds.removeObject (temporary.get());
        }

        brindle::test::runMessageLoopFor (20);
    }

    // Only the file that is still playing may remain. The audio thread is stopped after this
    // check, so the cleaning has to work beside a streaming voice.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return soundPool().getNumLoadedFiles() == 1; }, 3000));
    stop.store (true);
    // Joined before the failures are read and before the owner and its sound go out of scope.
    audio.join();
    EXPECT_EQ (failures.load(), 0);
}

TEST_F (StreamingTest, StreamingFailureIsLoggedWithTheSamplerId)
{
    brindle::test::ScratchHome home;
    TestController mc;
    auto& logger = mc.getDebugLogger();
    logger.startLogging();

    auto s = makeSound (writeFile ("logged.wav", makeSignal (2, 40000)), soundPool());
    VoicePlayer player (512);
    player.voice.setDebugLogger (&logger, "Sampler1");
    GateJob gate;
    player.pool.addJob (&gate);
    ASSERT_TRUE (gate.started.wait (5000));

    player.start (*s);
    // Runs past the 2048 preloaded frames while the gate holds the refill, which makes the failure
    // that has to be logged.
    player.play (8192, false);
    gate.release.signal();

    // What was logged has to be in the file before it is read.
    logger.flush();
    const auto log = logger.getLogFile().loadFileAsString();
    logger.stopLogging();

    EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 1);
    EXPECT_TRUE (log.contains ("### StreamingFailure")) << log;
    EXPECT_TRUE (log.contains ("Sampler1::")) << log;
}

TEST_F (StreamingTest, PitchIsCappedOnlyWhileStreamingAndRefusedJobsAreFailures)
{
    const auto file = writeFile ("pitch.wav", makeSignal (2, 40000));

    struct Case
    {
        int preload;
        double pitch, expected;
    };

    // While streaming, a pitch of 10 is held to 8. With the whole sample in memory it stays 10,
    // and a pitch of 2 is untouched either way.
    for (const auto& c : { Case { 4096, 10.0, 8.0 }, Case { -1, 10.0, 10.0 }, Case { 4096, 2.0, 2.0 } })
    {
        auto s = makeSound (file, soundPool(), c.preload);
        VoicePlayer player (512);
        player.start (*s, c.pitch);
        EXPECT_DOUBLE_EQ (player.voice.getUptimeDelta(), c.expected);
        player.voice.resetVoice();
    }

    // A pool whose queue is full refuses the refill: the voice counts a streaming failure.
    SampleThreadPool stalled;
    struct Nothing : public SampleThreadPool::Job
    {
        Nothing() : Job ("Nothing") {}
        JobStatus runJob() override { return jobHasFinished; }
    } nothing;

    // The pool's thread was never started, so nothing leaves the queue and the same job can be
    // added until addJob refuses it.
    while (stalled.addJob (&nothing))
    {
    }

    auto s = makeSound (file, soundPool());
    StreamingSamplerSound::Buffer work;
    work.setSize (2, StreamingSamplerVoice::getVoiceBufferSize (512));
    // Built by hand because a VoicePlayer brings a pool of its own, and this voice needs the full
    // one.
    StreamingSamplerVoice voice (&stalled);
    voice.setVoiceBuffer (&work);
    voice.prepareToPlay (44100.0, 512);
    // The first refill is asked for at the start of the note. Refused, it ends the voice at once
    // and must not leave the loader marked as queued.
    voice.startNote (60, 1.0f, s.get(), 8192);
    EXPECT_EQ (voice.getLoader().getNumStreamingFailures(), 1);
    EXPECT_FALSE (voice.isActive());
    EXPECT_FALSE (voice.getLoader().isQueued());
}

TEST_F (StreamingTest, StretchedVoiceWaitsForItsPrerollOnTheLoadingThread)
{
    const auto file = writeFile ("stretch.wav", makeSignal (2, 80000));
    auto s = makeSound (file, soundPool());
    VoicePlayer player (512);
    juce::AudioBuffer<float> stretchInput (2, 512 * 8 + 8);
    player.voice.setStretchBuffer (&stretchInput);
    player.voice.getStretcher().setEnabled (true);
    player.voice.setStretchRatio (0.5);
    player.voice.setStretchLatencyMode (3);

    std::vector<bool> calls;
    // The callback may come from the loading thread while this thread reads the list, so both
    // sides take this lock.
    std::mutex callLock;
    player.voice.setPrerollCallback ([&] (bool busy, int) {
        const std::lock_guard<std::mutex> sl (callLock);
        calls.push_back (busy);
    });

    player.start (*s);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    // Rendered before any wait for the loader: as long as the preroll is not ready, the voice
    // gives silence.
    player.voice.renderNextBlock (out, 0, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    player.waitForLoader();
    const auto later = player.play (512 * 40);

    {
        const std::lock_guard<std::mutex> sl (callLock);
        // One change to busy and one back. A repeated or missing call would change the list.
        EXPECT_EQ (calls, (std::vector<bool> { true, false }));
    }

    EXPECT_TRUE (player.voice.isActive());
    // Measures only the second half of the 40 blocks, so a quiet start of the stretched sound does
    // not count.
    EXPECT_GT (later.getMagnitude (0, 512 * 20, 512 * 20), 0.05f);
    EXPECT_EQ (player.voice.getLoader().getNumStreamingFailures(), 0);
}

TEST_F (StreamingTest, PerFrameIncrementsPlayLikeAConstantPitch)
{
    const auto file = writeFile ("glide.wav", makeSignal (2, 60000));
    auto s = makeSound (file, soundPool());
    VoicePlayer constant (256), perFrame (256);
    constant.start (*s, 1.5);
    // Starts at 1.0 on purpose: only the increments set in every block can bring it to the same
    // 1.5 as the other voice.
    perFrame.start (*s, 1.0);

    // One increment for each output frame of a block. The voice is given a pointer, so the vector
    // stays alive through all the blocks.
    std::vector<float> increments (256, 1.5f);
    juce::AudioBuffer<float> a (2, 256), b (2, 256);

    // 100 blocks use 100 * 384 = 38400 of the 60000 frames, so the sample does not end within the
    // comparison.
    for (int block = 0; block < 100 && constant.voice.isActive(); ++block)
    {
        a.clear();
        b.clear();
        constant.voice.setFramesThisBlock (256 * 1.5);
        constant.voice.renderNextBlock (a, 0, 256);
        perFrame.voice.setPitchData (increments.data());
        perFrame.voice.setFramesThisBlock (256 * 1.5);
        perFrame.voice.renderNextBlock (b, 0, 256);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_FLOAT_EQ (b.getSample (c, i), a.getSample (c, i)) << "block " << block << " frame " << i;

        constant.waitForLoader();
        perFrame.waitForLoader();
    }
}

// The loading thread sets a sound's range, loop and release start under the sound's lock, round
// after round, while this thread reads them without it, as voices and displays do: every read
// gives a value of one of the rounds (what shows the fault is ThreadSanitizer), and the last
// round's values stay.
TEST_F (StreamingTest, RangeAndLoopSetOnTheLoadingThreadAreReadWholeElsewhere)
{
    struct Setting
    {
        const char* name;
        // Round r sets first + r, so every value from first to first + 40 is a good one and
        // anything else is wrong.
        int first;
        std::function<void (StreamingSamplerSound&, int)> set;
        std::function<int (const StreamingSamplerSound&)> get;
    };

    const Setting settings[] = {
        // The loop first: a start at or behind the loop start is refused.
        { "loop start", 5000, [] (StreamingSamplerSound& s, int v) { s.setLoopStart (v); }, [] (const StreamingSamplerSound& s) { return s.getLoopStart(); } },
        { "loop end", 20000, [] (StreamingSamplerSound& s, int v) { s.setLoopEnd (v); }, [] (const StreamingSamplerSound& s) { return s.getLoopEnd(); } },
        { "crossfade area end", 20000, [] (StreamingSamplerSound&, int) {}, [] (const StreamingSamplerSound& s) { return s.getCrossfadeArea().getEnd(); } },
        { "loop crossfade", 100, [] (StreamingSamplerSound& s, int v) { s.setLoopCrossfade (v); }, [] (const StreamingSamplerSound& s) { return s.getLoopCrossfade(); } },
        { "sample start", 100, [] (StreamingSamplerSound& s, int v) { s.setSampleStart (v); }, [] (const StreamingSamplerSound& s) { return s.getSampleStart(); } },
        { "sample end", 30000, [] (StreamingSamplerSound& s, int v) { s.setSampleEnd (v); }, [] (const StreamingSamplerSound& s) { return s.getSampleEnd(); } },
        { "start modulation", 10, [] (StreamingSamplerSound& s, int v) { s.setSampleStartModulation (v); }, [] (const StreamingSamplerSound& s) { return s.getSampleStartModulation(); } },
        { "release start", 25000, [] (StreamingSamplerSound& s, int v) { s.setReleaseStart (v); }, [] (const StreamingSamplerSound& s) { return s.getReleaseStart(); } },
    };

    constexpr int rounds = 40;
    auto sound = makeSound (writeFile ("range.wav", makeSignal (2, 40000)), soundPool());
    sound->setLoopEnabled (true);

    // Applies the settings in the order of the table. The crossfade area has no setter of its own:
    // its end follows the loop end, so its entry only reads.
    const auto applyRound = [&] (int round) {
        for (const auto& s : settings)
            s.set (*sound, s.first + round);
    };

    // Round 0 is set before the thread starts, so the reader never meets a value from before the
    // rounds.
    applyRound (0);

    std::atomic<bool> done { false };
    std::thread loading ([&] {
        for (int round = 1; round <= rounds; ++round)
            applyRound (round);

        // Set after the last round. The flag is atomic, so the reading loop is sure to see it and
        // end.
        done = true;
    });

    std::vector<juce::String> wrong;

    // Each setting is checked by itself. Reads may fall between two settings of a round, so values
    // of different rounds side by side are no error.
    while (! done)
        for (const auto& s : settings)
            if (const auto v = s.get (*sound); v < s.first || v > s.first + rounds)
                wrong.push_back (juce::String (s.name) + " " + juce::String (v));

    loading.join();
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // vector.
    EXPECT_TRUE (wrong.empty()) << wrong.front();
    EXPECT_TRUE (sound->isLoopEnabled());

    for (const auto& s : settings)
        EXPECT_EQ (s.get (*sound), s.first + rounds) << s.name;
}
} // namespace norvo::test

namespace norvo::test
{
// A sample map's gamma is read from its file as text, and "nan" reads as a number that is none:
// the loop's crossfade fades as a linear one then, instead of filling it, and the preload buffer
// that holds a copy of it, with NaN.
TEST_F (StreamingTest, ACrossfadeGammaThatIsNoNumberFadesTheLoopAsALinearOne)
{
    const auto file = writeFile ("gamma.wav", makeSignal (2, 30000));
    const auto x = readFile (file);
    constexpr int loopStart = 1000, loopEnd = 3000, crossfade = 200;
    // Goes from text through a var to a number, the way a stored property does.
    const auto stored = (float) (double) juce::var (juce::String ("nan"));
    // Makes sure that the text really gives NaN. Otherwise the rest would only test an ordinary
    // gamma.
    ASSERT_TRUE (std::isnan (stored));

    StreamingSamplerSound::Ptr s = new StreamingSamplerSound (file, &soundPool());
    s->checkFileReference();
    s->setDelayPreloadInitialisation (true);
    s->setLoopEnabled (true);
    s->setLoopStart (loopStart);
    s->setLoopEnd (loopEnd);
    s->setLoopCrossfade (crossfade);
    // Set together with the loop, before any buffer is built. This is why the steps of setLoop are
    // written out here.
    s->setCrossfadeGamma (stored);
    s->setPreloadSize (4096);
    s->setDelayPreloadInitialisation (false);
    // The crossfade is built first, then the preload that copies it, so a NaN in the fade would
    // reach both.
    s->rebuildLoopBuffers();
    s->setPreloadSize (4096, true);
    EXPECT_EQ (s->getCrossfadeGamma(), 1.0f);

    // Set again once the buffers stand, as a changed map property sets it.
    s->setCrossfadeGamma (stored);
    EXPECT_EQ (s->getCrossfadeGamma(), 1.0f);

    VoicePlayer player (512);
    player.start (*s);
    // The loop is left at 3000 and goes round two and a half times more, so the fade is played
    // repeatedly, from the preload of 4096 frames.
    const int numFrames = 8000;
    const auto out = player.play (numFrames);

    // A NaN in the output fails ASSERT_NEAR, since no comparison with it is true.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numFrames; ++i)
            ASSERT_NEAR (out.getSample (ch, i), loopReference (x, ch, i, loopStart, loopEnd, crossfade), 1.0e-5f)
                << "channel " << ch << " frame " << i;
}
} // namespace norvo::test

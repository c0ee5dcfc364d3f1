/*
 * Builds small networks round the nodes that play audio files, renders them, and compares samples,
 * speeds, loop points and grain counts with figures worked out beforehand. A test writes a WAV or
 * SFZ file, puts its path into the audio-file slot of the node "p", and then sends events or
 * blocks through the node or its network. Playback state carries over from one rendered block to
 * the next, so the order of renders, notes and parameter changes within a test matters. The later
 * tests hold the file's lock, or change the file or parameters from a second thread, while this
 * thread goes on rendering.
 */
#include "engine/sampler/XYZSampleMapProvider.h"
#include "patchgraph/nodes/core/FilePlayer.h"
#include "patchgraph/nodes/core/ClockRamp.h"
#include "patchgraph/nodes/core/Granulator.h"
#include "patchgraph/nodes/core/StretchPlayer.h"
#include "patchgraph/nodes/envelope/VoiceManager.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace patchgraph::test
{
namespace
{
using Event = norvo::NorvoEvent;

/** WAV and SFZ files written here and loaded by path through the nodes' audio-file slots,
    with the instance's sample-map and SFZ providers. */
class SamplePlayerTest : public LibraryNetworkTest
{
protected:
    SamplePlayerTest()
    {
        norvo::XYZSampleMapProvider::registerWith (mc);
        // The folder field holds just a free name, as createTempFile makes nothing on disk, and a
        // FileOutputStream does not create missing parent folders. Without this call writeWav
        // would have nowhere to write.
        folder.createDirectory();
    }

    ~SamplePlayerTest() override { folder.deleteRecursively(); }

    /** A 32-bit float file, so every sample reads back as written. */
    juce::File writeWav (const juce::String& name, double rate, int numSamples, const std::function<float (int)>& sample, int channels = 1)
    {
        auto f = folder.getChildFile (name);
        juce::AudioBuffer<float> audio (channels, numSamples);

        // Channel 0 gets the sample function as it is and further channels get it negated, so a
        // test can tell left from right. Frame 10 of a stereo ramp is 10/16384 on the left and
        // -10/16384 on the right.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, sample (i) * (c == 0 ? 1.0f : -1.0f));

        juce::WavAudioFormat wav;
        // The writer takes over the stream and deletes it. A 32-bit WAV is written as floats, so
        // no rounding to integers takes place.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, (unsigned) channels, 32, {}, 0));
        // An ASSERT cannot stand here because it returns void from a function that returns a file,
        // so the failure is recorded and the test below keeps a null writer from being used.
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, numSamples);

        // The writer is destroyed on the way out, which completes the WAV header and closes the
        // file before the caller can load it.
        return f;
    }

    // The value names its frame: 2000/16384 = 0.1220703125 can come from frame 2000 alone.
    // Dividing by a power of two is exact in a float, which lets the tests compare with EXPECT_EQ.
    // The ramps stay below 1 as long as a file has no more than 16384 frames.
    static float rampSample (int i) { return (float) i / 16384.0f; }

    DspNetwork* player (const juce::String& path, bool polyphonic = false)
    {
        // The id "p" is a contract with loadInto and fileOf, which look the node up by it. The
        // polyphonic flag decides the type to ask for afterwards: file_player<256> when set,
        // file_player<1> when not.
        return load (makeChain ("root", { makeNode (path, "p") }), polyphonic);
    }

    static void loadInto (DspNetwork& n, const juce::String& reference)
    {
        // The path goes in through the node's tree, as a stored network would hold it. Callers
        // read the file or render right after this call, so they rely on the load being finished
        // when setProperty returns.
        auto slot = n.getNodeWithId ("p")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (Keys::AudioFiles).getChild (0);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with an empty slot.
        ASSERT_TRUE (slot.isValid());
        slot.setProperty (Keys::EmbeddedData, reference, nullptr);
    }

    template <typename T>
    static norvo::MultiChannelAudioBuffer& fileOf (DspNetwork& n)
    {
        // T has to be the exact type the network built, with its voice count, and the slot has to
        // hold an audio buffer, because the result of the cast is dereferenced at once.
        return *dynamic_cast<norvo::MultiChannelAudioBuffer*> (object<T> (n, "p").getSlot().getCurrentData());
    }

    static juce::AudioBuffer<float> render (DspNetwork& n, int numChannels, int numSamples, float input = 0.0f)
    {
        TestBlock b (numChannels, numSamples);

        // The input tells a played block from a passed one: where the node lets the signal
        // through, the result holds this value instead of the file's samples.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (b.buffer.getWritePointer (c), input, numSamples);

        auto d = b.data();
        // The whole network runs, not just the node, and it goes on from where the last block
        // ended. A second render of 16 frames after one of 700 starts at frame 700 of the
        // playback.
        n.process (d);
        return b.buffer;
    }

    /** A file player in "MIDI" mode over one region of the keys 48 to 84, rooted at 60. */
    DspNetwork* midiPlayerOfAWideRegion()
    {
        auto* n = player ("core.file_player");
        setParameter (*n, "p", "PlaybackMode", 2.0);
        // The WAV has to exist before the slot loads the SFZ, which names it relative to its own
        // folder.
        writeWav ("wide.wav", 44100.0, 3000, rampSample);
        auto sfz = folder.getChildFile ("wide.sfz");
        sfz.replaceWithText ("<region> sample=wide.wav lokey=48 hikey=84 pitch_keycenter=60\n");
        loadInto (*n, "{XYZ::SFZ}" + sfz.getFullPathName());
        return n;
    }

    /** Two velocity layers on the keys 60 to 71, rooted at 60, in one round-robin group. */
    juce::String velocityLayers()
    {
        // The layers differ in length, level and channel count, so one look at a slot tells which
        // was picked: 3000 mono frames of 0.25 for the soft one, 2000 stereo frames of 0.75 and
        // -0.75 for the hard one.
        writeWav ("soft.wav", 44100.0, 3000, [] (int) { return 0.25f; });
        writeWav (
            "hard.wav", 44100.0, 2000, [] (int) { return 0.75f; }, 2);
        auto sfz = folder.getChildFile ("layers.sfz");
        sfz.replaceWithText ("<group>\n<region> sample=soft.wav lokey=60 hikey=71 pitch_keycenter=60 lovel=0 hivel=63\n"
                             "<region> sample=hard.wav lokey=60 hikey=71 pitch_keycenter=60 lovel=64 hivel=127\n");
        return "{XYZ::SFZ}" + sfz.getFullPathName();
    }

    juce::File folder = juce::File::createTempFile ("sample-players");
};

//==============================================================================
TEST_F (SamplePlayerTest, APlainSlotLoopsInsideItsRangeAndTakesBothChannels)
{
    auto* n = player ("core.file_player");
    loadInto (*n, writeWav ("stereo.wav", 44100.0, 8000, rampSample, 2).getFullPathName());
    auto& file = fileOf<core::file_player<1>> (*n);

    // Loop points are expected relative to the start of the range, after the loop is cut to it.
    // For the range 200 to 3000 and the loop 1000 to 5000, the cut gives 1000 to 3000, and taking
    // off 200 gives 800 to 2800. A loop that is empty or lies wholly outside the range gives way
    // to the whole range, as in 0 to 7800.
    const struct
    {
        const char* name;
        juce::Range<int> range, loop;
        int loopStart, loopEnd;
    } cases[] = { { "loop inside a range from 200", { 200, 8000 }, { 1000, 5000 }, 800, 4800 },
                  { "loop past the range end", { 200, 3000 }, { 1000, 5000 }, 800, 2800 },
                  { "no loop: the whole range", { 200, 8000 }, { 0, 0 }, 0, 7800 },
                  { "loop after the range", { 0, 3000 }, { 4000, 5000 }, 0, 3000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one buffer, so both ranges are set anew for each of them.
        file.setRange (c.range);
        file.setLoopRange (c.loop);
        file.readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& content) {
            core::VoiceSampleSlot s;
            // Plain audio has no region to take a root from, and note 64 is the key expected to
            // leave it at a pitch factor of 1.
            ASSERT_TRUE (s.fill (&content, Event (Event::Type::NoteOn, 64, 1)));
            EXPECT_EQ (s.loopStart, c.loopStart);
            EXPECT_EQ (s.loopEnd, c.loopEnd);
            EXPECT_EQ (s.getPitchFactor(), 1.0);
            EXPECT_EQ (s.numSamples[0], c.range.getLength());
            // The slot's channels begin at the range, not at the file: with a range from 200,
            // frame 10 of the slot is frame 210 of the file.
            EXPECT_EQ (s.channels[0][10], rampSample (c.range.getStart() + 10));
            EXPECT_EQ (s.channels[1][10], -rampSample (c.range.getStart() + 10));
        });
    }
}

TEST_F (SamplePlayerTest, AMultiSampleSlotPicksTheItemOfVelocityKeyAndGroup)
{
    auto* n = player ("core.file_player");
    loadInto (*n, velocityLayers());
    auto& file = fileOf<core::file_player<1>> (*n);
    ASSERT_EQ (file.getXYZItems().size(), 2);

    // Velocities 63 and 64 sit on either side of the border between the layers, and keys 71 and 72
    // on either side of the top key. Transposition counts before the lookup: 72 with -12 looks for
    // key 60 and, at velocity 10, finds the soft layer. The last row matches in key and velocity
    // but asks for group 2, which has no items.
    const struct
    {
        int note, velocity, transpose, group;
        bool found;
        int samples;
    } cases[] = { { 60, 64, 0, 1, true, 2000 }, { 60, 63, 0, 1, true, 3000 }, { 71, 100, 0, 1, true, 2000 }, { 72, 100, 0, 1, false, 0 }, { 72, 10, -12, 1, true, 3000 }, { 60, 64, 0, 2, false, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.note) + " " + juce::String (c.velocity) + " group " + juce::String (c.group));
        Event e (Event::Type::NoteOn, (juce::uint8) c.note, (juce::uint8) c.velocity);
        e.setTransposeAmount (c.transpose);
        file.readPlayedContent ([&] (const norvo::MultiChannelAudioBuffer::PlayedContent& content) {
            core::VoiceSampleSlot s;
            // The group has to be set before fill, which chooses the item by it.
            s.roundRobinGroup = c.group;
            EXPECT_EQ (s.fill (&content, e), c.found);
            EXPECT_EQ (s.numSamples[0], c.samples);
            // A slot that found nothing reports a root of -1 and no samples, so a caller can tell
            // a miss from an item rooted at key 0.
            EXPECT_EQ (s.rootNote, c.found ? 60.0 : -1.0);

            if (c.samples == 2000)
            {
                EXPECT_EQ (s.channels[1][5], -0.75f) << "a stereo item's second channel";
            }
            else if (c.samples == 3000)
            {
                EXPECT_EQ (s.channels[1], s.channels[0]) << "a mono item repeats its channel";
            }
        });
    }
}

TEST_F (SamplePlayerTest, AStaticPlayerPlaysTheFileSampleExactAndAtTheRateRatio)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto* n = player ("core.file_player");
        loadInto (*n, writeWav ("ramp-" + juce::String ((int) rate) + ".wav", rate, 4000, rampSample).getFullPathName());
        const auto out = render (*n, 2, 512, 0.0f);
        // The network runs at 44100 Hz, so a 48000 Hz file advances 48000/44100 = 1.0884 file
        // frames per output frame. Output frame 77 then reads file position 83.81, between two
        // samples, and on a ramp linear interpolation gives 83.81/16384 = 0.005115.
        const auto ratio = rate / 44100.0;

        for (int i : { 0, 1, 77, 511 })
        {
            const auto expected = (float) (i * ratio / 16384.0);
            if (rate == 44100.0)
            {
                EXPECT_EQ (out.getSample (0, i), expected) << i;
            }
            else
            {
                // The tolerance is about a thirtieth of one ramp step (1/16384 = 6.1e-5), so
                // reading a neighbouring frame without interpolation still fails.
                EXPECT_NEAR (out.getSample (0, i), expected, 2.0e-6) << i;
            }

            EXPECT_EQ (out.getSample (1, i), out.getSample (0, i)) << "a mono file plays on both channels";
        }
    }

    // Round the end of a file without a loop: the whole range repeats.
    auto* n = player ("core.file_player");
    loadInto (*n, writeWav ("short.wav", 44100.0, 300, rampSample).getFullPathName());
    const auto out = render (*n, 1, 700);
    EXPECT_EQ (out.getSample (0, 299), rampSample (299));
    EXPECT_EQ (out.getSample (0, 300), rampSample (0));
    // 650 - 2 * 300 = 50, so this frame lies in the third pass and shows that the position does
    // not drift from one wrap to the next.
    EXPECT_EQ (out.getSample (0, 650), rampSample (50));

    // A closed gate passes the input; opening it starts again from the first sample.
    setParameter (*n, "p", "Gate", 0.0);
    EXPECT_EQ (render (*n, 1, 16, 0.5f).getSample (0, 3), 0.5f);
    setParameter (*n, "p", "Gate", 1.0);
    // The 700 frames rendered before left the position at 100 within the file, so a voice that
    // merely resumed would give frame 103 here.
    EXPECT_EQ (render (*n, 1, 16).getSample (0, 3), rampSample (3));

    // Three channels pass unchanged.
    TestBlock wide (3, 16);
    wide.buffer.setSample (0, 3, 0.5f);
    auto d = wide.data();
    // The block goes straight to the node's own process, past the network, whose renders above use
    // one or two channels.
    object<core::file_player<1>> (*n, "p").process (d);
    EXPECT_EQ (wide.buffer.getSample (0, 3), 0.5f);
}

TEST_F (SamplePlayerTest, SignalInReadsThePositionAndWithoutAFileIsSilent)
{
    auto* n = player ("core.file_player");
    setParameter (*n, "p", "PlaybackMode", 1.0);
    EXPECT_EQ (render (*n, 2, 8, 0.5f).getSample (1, 0), 0.0f) << "no file: silence";

    loadInto (*n, writeWav ("ramp.wav", 44100.0, 4000, rampSample).getFullPathName());

    // The input is a position from 0 to 1 over the file's length, held inside it: 0.5 * 4000 reads
    // frame 2000, while 1.0 and 3.0 both end on the last frame, 3999, and -1.0 reads frame 0.
    const struct
    {
        float input, expected;
    } cases[] = { { 0.5f, rampSample (2000) }, { 1.0f, rampSample (3999) }, { 3.0f, rampSample (3999) }, { -1.0f, rampSample (0) }, { 0.25f, rampSample (1000) } };

    for (const auto& c : cases)
    {
        const auto out = render (*n, 2, 4, c.input);
        EXPECT_EQ (out.getSample (0, 2), c.expected) << c.input;
        EXPECT_EQ (out.getSample (1, 2), c.expected) << c.input;
    }

    // Static and MIDI without a file pass the signal.
    auto* empty = player ("core.file_player");
    EXPECT_EQ (render (*empty, 2, 8, 0.5f).getSample (1, 0), 0.5f);
}

TEST_F (SamplePlayerTest, MidiNotesSetTheSpeedByTheItemsRootOrTheRootFrequency)
{
    auto* n = midiPlayerOfAWideRegion();
    auto& p = object<core::file_player<1>> (*n, "p");

    // Speeds count from the region's root 60: key 72 gives 2^(12/12) = 2, and key 84 transposed by
    // -12 gives the same. Key 85 lies above the region, so it counts from key 69 instead, which
    // gives 2^(16/12), about 2.52.
    const struct
    {
        int note, transpose;
        double speed;
    } notes[] = { { 72, 0, 2.0 }, { 84, -12, 2.0 }, { 67, 0, std::pow (2.0, 7.0 / 12.0) }, { 85, 0, std::pow (2.0, 16.0 / 12.0) } };

    for (const auto& c : notes)
    {
        Event e (Event::Type::NoteOn, (juce::uint8) c.note, 100);
        e.setTransposeAmount (c.transpose);
        p.handleEvent (e);
        EXPECT_DOUBLE_EQ (p.getVoice (0).speed, c.speed) << c.note << " (85 has no item: the note speed)";
    }

    // Plain audio: the note against "RootFrequency", which the store clamps to 20..8000 Hz.
    loadInto (*n, writeWav ("ramp.wav", 44100.0, 4000, rampSample).getFullPathName());
    // The speed is the note's frequency over the stored root: key 81 is 880 Hz and 880/440 = 2,
    // while key 69 is 440 Hz and 440/5000 = 0.088. A root of 10 is stored as 20, so the last row
    // gives 440/20 = 22.
    const struct
    {
        double root;
        int note;
        double stored, speed;
    } cases[] = { { 440.0, 81, 440.0, 2.0 }, { 220.0, 69, 220.0, 2.0 }, { 5000.0, 69, 5000.0, 0.088 }, { 10.0, 69, 20.0, 22.0 } };

    for (const auto& c : cases)
    {
        // The root is set before the note-on because the note fixes the voice's speed.
        p.setRootFrequency (c.root);
        EXPECT_EQ (p.getRootFrequency(), c.stored);
        Event on (Event::Type::NoteOn, (juce::uint8) c.note, 100);
        p.handleEvent (on);
        EXPECT_NEAR (p.getVoice (0).speed, c.speed, 1.0e-12) << c.root;
    }

    // A note-off changes nothing.
    Event off (Event::Type::NoteOff, 69, 0);
    p.handleEvent (off);
    EXPECT_NEAR (p.getVoice (0).speed, 22.0, 1.0e-12);
}

TEST_F (SamplePlayerTest, FreqRatioReachesEveryVoiceOutsideRenderingAndTheRenderedOneInside)
{
    auto* n = player ("core.file_player", true);
    auto& p = object<core::file_player<256>> (*n, "p");
    auto* handler = n->getPolyHandler();

    // An index of -1 means that no voice is being rendered, so the setter writes to all 256
    // voices. The loop below samples the first, one in the middle and the last.
    handler->setVoiceIndex (-1);
    p.setFreqRatio (0.5);

    for (int v : { 0, 3, 255 })
        EXPECT_EQ (p.getVoice (v).freqRatio.get(), 0.5) << v;

    handler->setVoiceIndex (3);
    p.setFreqRatio (2.0);
    EXPECT_EQ (p.getVoice (3).freqRatio.get(), 2.0);
    // The neighbour keeps 0.5, so the second call wrote to the voice being rendered and did not
    // spill over.
    EXPECT_EQ (p.getVoice (4).freqRatio.get(), 0.5);
    handler->setVoiceIndex (-1);
}

//==============================================================================
TEST (GranulatorTimingTest, GrainLengthDistanceAndCompensationFollowSizeDensityAndPitch)
{
    // Length is whole milliseconds times the rate: 80 ms at 44100 Hz is 3528 samples. At density 0
    // and pitch 1 the distance is half of that, and pitch 2 halves it again to 882. The
    // compensation figures equal the overlap, length over distance, to the power -0.3: 3528/1764 =
    // 2 gives 0.8122524, 3528/882 = 4 gives 0.6597540 and 3528/400 = 8.82 gives 0.5204265.
    const struct
    {
        const char* name;
        double density, pitch, grainSize;
        double length;
        int distance;
        float compensation;
    } cases[] = { { "defaults", 0.0, 1.0, 80.0, 3528.0, 1764, 0.8122524f }, { "density 0.99", 0.99, 1.0, 80.0, 3528.0, 400, 0.5204265f }, { "density 1 acts as 0.99", 1.0, 1.0, 80.0, 3528.0, 400, 0.5204265f }, { "pitch 2", 0.0, 2.0, 80.0, 3528.0, 882, 0.6597540f }, { "size truncated to 100 ms", 0.0, 1.0, 100.7, 4410.0, 2205, 0.8122524f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        core::granulator g;
        // The sample rate has to be known before a length in milliseconds can become a number of
        // samples. No network or file is needed for these figures.
        g.prepare ({ 44100.0, 512, 2, nullptr });
        g.setDensity (c.density);
        g.setPitch (c.pitch);
        g.setGrainSize (c.grainSize);
        EXPECT_DOUBLE_EQ (g.getGrainLength(), c.length);
        EXPECT_EQ (g.getGrainDistance(), c.distance);
        EXPECT_FLOAT_EQ (g.getGainCompensation(), c.compensation);
    }
}

TEST_F (SamplePlayerTest, GrainsStartOnTheFrameAfterTheirDistanceAndOnlySevenNotesCount)
{
    auto* n = player ("core.granulator");
    loadInto (*n, writeWav ("long.wav", 44100.0, 44100, [] (int i) { return 0.5f * std::sin ((float) i * 0.05f); }).getFullPathName());
    auto& g = object<core::granulator> (*n, "p");

    Event on (Event::Type::NoteOn, 64, 100);
    on.setEventId (1);
    g.handleEvent (on);

    // 1764 frames are exactly one grain distance at the default settings, so this block has to end
    // without a grain and in silence.
    TestBlock b (2, 1764);
    auto d = b.data();
    g.process (d);
    EXPECT_EQ (g.getNumPlayingGrains(), 0);
    EXPECT_EQ (b.buffer.getMagnitude (0, 1764), 0.0f);

    float frame[2] = { 0.0f, 0.0f };
    FrameData f (frame, 2);
    g.processFrame (f);
    ASSERT_EQ (g.getNumPlayingGrains(), 1) << "the first grain starts on frame 1765";
    EXPECT_EQ (g.getGrain (0).increment, 1.0) << "note 64 of plain audio, no detune";
    // Just the alignment to four samples is checked, not where in the file the grain begins.
    EXPECT_EQ (g.getGrain (0).start % 4, 0);
    EXPECT_EQ (g.getGrain (0).fadeLength, 882) << "a quarter of the 3528 samples of an 80 ms grain";
    EXPECT_EQ (g.getGrain (0).length, 3528);

    // Ids 2 to 8 join the note held under id 1, so eight note-ons with ids of their own meet the
    // limit of seven.
    for (int i = 2; i <= 8; ++i)
    {
        Event e (Event::Type::NoteOn, (juce::uint8) (60 + i), 100);
        e.setEventId ((juce::uint16) i);
        g.handleEvent (e);
    }

    EXPECT_EQ (g.getNumHeldNotes(), 7) << "the eighth note is not counted";

    // A mono block and a mono frame pass unchanged.
    TestBlock mono (1, 64);
    juce::FloatVectorOperations::fill (mono.buffer.getWritePointer (0), 0.5f, 64);
    auto md = mono.data();
    g.process (md);
    EXPECT_EQ (mono.buffer.getSample (0, 10), 0.5f);
}

TEST_F (SamplePlayerTest, TheSustainPedalHoldsNotesFromSixtyFiveAndANewFileSilencesTheGrains)
{
    auto* n = player ("core.granulator");
    loadInto (*n, writeWav ("a.wav", 44100.0, 20000, [] (int) { return 0.5f; }).getFullPathName());
    auto& g = object<core::granulator> (*n, "p");

    // Controller 64 is the sustain pedal, and the number after it is its value. The two note
    // events share id 5, which ties the note-off to its note-on.
    Event up (Event::Type::Controller, 64, 64), on (Event::Type::NoteOn, 60, 100), off (Event::Type::NoteOff, 60, 0);
    on.setEventId (5);
    off.setEventId (5);
    g.handleEvent (up);
    g.handleEvent (on);
    g.handleEvent (off);
    EXPECT_EQ (g.getNumHeldNotes(), 0) << "64 counts as up";

    Event pedal (Event::Type::Controller, 64, 65);
    // The pedal has to go down before the note-off arrives, as that is when the note is either
    // dropped or kept.
    g.handleEvent (pedal);
    g.handleEvent (on);
    g.handleEvent (off);
    EXPECT_EQ (g.getNumHeldNotes(), 1) << "65 counts as down";

    g.handleEvent (up);
    // Letting the pedal up releases the note whose key was already up.
    EXPECT_EQ (g.getNumHeldNotes(), 0);

    g.handleEvent (on);
    TestBlock b (2, 4096);
    auto d = b.data();
    g.process (d);
    ASSERT_GT (g.getNumPlayingGrains(), 0);

    loadInto (*n, writeWav ("b.wav", 44100.0, 20000, [] (int) { return 0.25f; }).getFullPathName());
    // The counts are read after one more block, as it is in rendering that the granulator meets
    // the new file. Held notes go along with the grains, so a new note-on is needed to hear it.
    g.process (d);
    EXPECT_EQ (g.getNumPlayingGrains(), 0);
    EXPECT_EQ (g.getNumHeldNotes(), 0);
}

TEST_F (SamplePlayerTest, GrainsOfAShortSourceReadOnlyItsSamples)
{
    auto* n = player ("core.granulator");
    loadInto (*n, writeWav ("short.wav", 44100.0, 1000, [] (int) { return 0.5f; }).getFullPathName());
    auto& g = object<core::granulator> (*n, "p");

    // The source is 1000 frames long and a default grain 3528, so grains have to be cut to fit at
    // the start, the middle and the very end of the file.
    for (const double position : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (position);
        g.setPosition (position);
        g.setSpread (1.0);
        g.setDensity (0.99);
        Event on (Event::Type::NoteOn, 40, 100);
        g.handleEvent (on);

        // 40 blocks of 512 make 20480 frames, almost six default grain lengths, enough for a run
        // of grains to start.
        for (int block = 0; block < 40; ++block)
        {
            TestBlock b (2, 512);
            auto d = b.data();
            g.process (d);

            for (int i = 0; i < core::granulator::numGrains; ++i)
            {
                const auto& grain = g.getGrain (i);

                // Grains in state 3 are left out, so the bounds are checked for the others:
                // wherever such a grain starts, its whole length has to lie within the 1000
                // frames.
                if (grain.state != 3)
                {
                    ASSERT_GE (grain.start, 0);
                    ASSERT_LE (grain.start + grain.length, 1000);
                }
            }

            ASSERT_TRUE (std::isfinite (b.buffer.getMagnitude (0, 512)));
            // A deliberately wide limit, 0.5 * 2 * 128 = 128: it catches runaway levels, not small
            // errors in gain.
            ASSERT_LE (b.buffer.getMagnitude (0, 512), 0.5f * 2.0f * 128.0f);
        }

        // Clears the grains of this position, so that the next one is judged on its own.
        g.reset();
    }
}
//==============================================================================
/** Holds the thread that tells it of new content until released. */
struct HeldListener : public norvo::ComplexDataUIUpdaterBase::EventListener
{
    // The test relies on this being called on the thread that changed the content, which is the
    // one to be held, not the rendering one.
    void onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var) override
    {
        if (t != norvo::ComplexDataUIUpdaterBase::EventType::ContentReplaced)
            return;

        entered.signal();
        // The time limit ends the wait even if the test never signals, so a failure cannot hang
        // the run for good.
        release.wait (30000);
    }

    juce::WaitableEvent entered, release;
};

// A load or a new range on another thread whose listeners take their time (a display redrawn, an
// impulse rebuilt) keeps the player playing: the blocks rendered meanwhile hold the new audio,
// never the signal passed through for want of the file.
TEST_F (SamplePlayerTest, APlayerKeepsPlayingWhileAnotherThreadsLoadTellsItsListeners)
{
    const auto low = writeWav ("low.wav", 44100.0, 4000, [] (int) { return 0.25f; }).getFullPathName();
    const auto high = writeWav ("high.wav", 44100.0, 4000, [] (int) { return 0.75f; }).getFullPathName();
    // Two levels in one file make the range visible: once it covers frames 2000 to 4000, 0.5 is
    // all that may be heard.
    const auto steps = writeWav ("steps.wav", 44100.0, 4000, [] (int i) { return i < 2000 ? 0.25f : 0.5f; }).getFullPathName();

    const struct
    {
        const char* name;
        juce::String first;
        std::function<void (norvo::MultiChannelAudioBuffer&)> change;
        float expected;
    } cases[] = {
        { "a new file", low, [high] (norvo::MultiChannelAudioBuffer& f) { f.restoreContentFromString (high); }, 0.75f },
        { "a new range", steps, [] (norvo::MultiChannelAudioBuffer& f) { f.setRange ({ 2000, 4000 }); }, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* n = player ("core.file_player");
        loadInto (*n, c.first);
        auto& file = fileOf<core::file_player<1>> (*n);
        render (*n, 1, 64);

        HeldListener held;
        // The listener joins after the first load, which ran on this thread and would otherwise
        // have been held in it.
        file.addEventListener (&held);
        std::thread writer ([&] { c.change (file); });
        // From here on the writer sits inside the listener, with the new content in place and its
        // call not yet returned.
        ASSERT_TRUE (held.entered.wait (30000));

        for (int block = 0; block < 4; ++block)
        {
            // Equal minimum and maximum mean that all 256 frames hold the expected value. The
            // input is 0, so a single frame passed through would pull the minimum down.
            const auto played = render (*n, 1, 256).findMinMax (0, 0, 256);
            EXPECT_EQ (played.getStart(), c.expected) << "block " << block;
            EXPECT_EQ (played.getEnd(), c.expected) << "block " << block;
        }

        // The release has to come before the join, which would otherwise last until the listener's
        // wait times out. The listener is taken off after that, before it goes out of scope while
        // the buffer lives on.
        held.release.signal();
        writer.join();
        file.removeEventListener (&held);
        EXPECT_EQ (render (*n, 1, 16).getSample (0, 7), c.expected);
    }
}

//==============================================================================
// Blocks that meet another thread's swap of a file's content play the file (the content from
// before the swap), allocating nothing, instead of passing the block through; once the other
// thread has loaded a new file, the next blocks play it.
TEST_F (SamplePlayerTest, BlocksMeetingASwapOfTheFileOnAnotherThreadPlayTheContentFromBefore)
{
    const auto first = writeWav ("first.wav", 44100.0, 8000, [] (int) { return 0.25f; }).getFullPathName();
    const auto second = writeWav ("second.wav", 44100.0, 8000, [] (int) { return 0.75f; }).getFullPathName();

    // In "signal in" mode an input of 0.5 differs from both files' levels, 0.25 and 0.75, so a
    // block passed through cannot be taken for a played one. In static mode the input of 0 does
    // the same.
    const struct
    {
        const char* name;
        double mode;
        float input;
    } cases[] = { { "static", 0.0, 0.0f }, { "signal in", 1.0, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* n = player ("core.file_player");
        setParameter (*n, "p", "PlaybackMode", c.mode);
        loadInto (*n, first);
        auto& file = fileOf<core::file_player<1>> (*n);
        render (*n, 1, 64, c.input);

        {
            // While this object lives the file's data lock is taken, which is what a block meets
            // during a swap. The inner braces end the hold before the loader thread makes its own
            // swap.
            const HeldDataLock held (file.getDataLock());

            for (int block = 0; block < 4; ++block)
            {
                TestBlock b (1, 256);
                juce::FloatVectorOperations::fill (b.buffer.getWritePointer (0), c.input, 256);
                // The block is set up outside the counted call, so its own allocations do not show
                // in the result.
                auto d = b.data();
                EXPECT_EQ (norvo::test::countAllocations ([&] { n->process (d); }), 0);
                EXPECT_EQ (b.buffer.findMinMax (0, 0, 256), juce::Range<float> (0.25f, 0.25f)) << "block " << block;
            }
        }

        std::atomic<bool> loaded { false };
        std::thread loader ([&] {
            file.restoreContentFromString (second);
            loaded = true;
        });

        // Each block plays one file whole: the one from before the load or the new one.
        int mixedOrPassed = 0;

        while (! loaded.load())
        {
            const auto played = render (*n, 1, 256, c.input).findMinMax (0, 0, 256);

            // A length of 0 means that all frames are alike. A block made of both files has a
            // length of 0.5, and one passed through in "signal in" mode is alike throughout but at
            // 0.5, which the second half catches.
            if (played.getLength() != 0.0f || (played.getStart() != 0.25f && played.getStart() != 0.75f))
                ++mixedOrPassed;
        }

        loader.join();
        EXPECT_EQ (mixedOrPassed, 0);
        EXPECT_EQ (render (*n, 1, 16, c.input).getSample (0, 7), 0.75f);
    }

    // A note-on that meets the swap still finds the item of a multi-sample source, and its root.
    auto* n = midiPlayerOfAWideRegion();
    auto& p = object<core::file_player<1>> (*n, "p");

    const HeldDataLock held (fileOf<core::file_player<1>> (*n).getDataLock());
    Event on (Event::Type::NoteOn, 72, 100);
    p.handleEvent (on);
    // Key 72 over the region's root 60 gives 2. Without the region the note would count from key
    // 69 and give 2^(3/12), about 1.19, so 2 shows that the item was found under the lock.
    EXPECT_DOUBLE_EQ (p.getVoice (0).speed, 2.0);
}

// The granulator's grains keep sounding through blocks that meet another thread's swap of the file.
TEST_F (SamplePlayerTest, GrainsMeetingASwapOfTheFileOnAnotherThreadKeepSounding)
{
    auto* n = player ("core.granulator");
    loadInto (*n, writeWav ("a.wav", 44100.0, 20000, [] (int) { return 0.5f; }).getFullPathName());
    auto& g = object<core::granulator> (*n, "p");
    Event on (Event::Type::NoteOn, 60, 100);
    g.handleEvent (on);

    TestBlock b (2, 4096);
    auto d = b.data();
    g.process (d);
    // Grains have to be sounding before the lock is taken, or the blocks below would say nothing
    // about keeping them.
    ASSERT_GT (g.getNumPlayingGrains(), 0);

    const HeldDataLock held (fileOf<core::granulator> (*n).getDataLock());
    float loudest = 0.0f;

    for (int block = 0; block < 4; ++block)
    {
        // The block is cleared first, so that audio left from the block before cannot count as
        // sound.
        b.buffer.clear();
        d = b.data();
        g.process (d);
        ASSERT_TRUE (std::isfinite (b.buffer.getMagnitude (0, 4096)));
        loudest = juce::jmax (loudest, b.buffer.getMagnitude (0, 4096));
    }

    EXPECT_GT (loudest, 0.0f);
}

//==============================================================================
// The players render while another thread keeps setting their parameters: nothing allocates, and
// each ends with the value set last. A missing or unreadable file leaves them passing the signal.
TEST_F (SamplePlayerTest, PlayersAllocateNothingWhileAnotherThreadSetsThemAndPassWithoutAFile)
{
    auto* n = load (makeChain ("root", { makeNode ("core.file_player", "p"), makeNode ("core.granulator", "g"), makeNode ("core.stretch_player", "s"),
                                         makeNode ("core.clock_ramp", "c"), makeNode ("core.table", "t"), makeNode ("envelope.silent_killer", "k") }),
                    false);
    const auto wav = writeWav (
                         "loop.wav", 44100.0, 44100, [] (int i) { return 0.25f * std::sin ((float) i * 0.02f); }, 2)
                         .getFullPathName();

    // Three nodes of this chain take the file, and loadInto serves just the id "p", so their slots
    // are set here by hand.
    for (const auto* id : { "p", "g", "s" })
    {
        auto slot = n->getNodeWithId (id)->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (Keys::AudioFiles).getChild (0);
        slot.setProperty (Keys::EmbeddedData, wav, nullptr);
    }

    Event on (Event::Type::NoteOn, 64, 100);
    object<core::granulator> (*n, "g").handleEvent (on);
    // The clock ramp follows the transport, so it is started, from position 0, before anything
    // renders.
    n->getTempoSyncer().onTransportChange (true, 0.0);

    using FilePlayer = core::file_player<1>;
    // The return type is written out because a lambda would otherwise return a copy of the voice,
    // not the one that plays.
    const auto voiceOf = [] (DspNetwork& net) -> const FilePlayer::Voice& { return object<FilePlayer> (net, "p").getVoice (0); };
    // A row gives the node, the parameter, the value for step i and a way to read the result back.
    // The last function, where present, turns the value sent into the one stored: a threshold of
    // -120 dB is kept as the gain 10^(-120/20) = 0.000001, rounded to a float as the node holds
    // it.
    const std::vector<ParameterChange> changes = {
        { "p", "FreqRatio", [] (int i) { return 0.5 + (i % 10) * 0.1; }, [voiceOf] (DspNetwork& net) { return voiceOf (net).freqRatio.get(); } },
        // The gate starts or stops the voice: its speed is 1 or 0.
        { "p", "Gate", [] (int i) { return (double) (i % 2); }, [voiceOf] (DspNetwork& net) { return voiceOf (net).speed; } },
        { "g", "Position", [] (int i) { return (i % 7) / 7.0; }, [] (DspNetwork& net) { return object<core::granulator> (net, "g").getPosition(); } },
        { "g", "Pitch", [] (int i) { return 0.5 + (i % 3) * 0.5; }, [] (DspNetwork& net) { return object<core::granulator> (net, "g").getPitch(); } },
        { "s", "Pitch", [] (int i) { return (double) (i % 5); }, [] (DspNetwork& net) { return object<core::stretch_player> (net, "s").getPitch(); } },
        { "s", "TimeRatio", [] (int i) { return 0.5 + (i % 4) * 0.5; },
          [] (DspNetwork& net) { return object<core::stretch_player> (net, "s").getTimeRatio(); } },
        { "c", "Tempo", [] (int i) { return (double) (i % 19); },
          [] (DspNetwork& net) { return object<core::clock_ramp<1>> (net, "c").getPeriodsPerQuarter(); },
          [] (double index) { return 1.0 / (double) norvo::TempoSyncer::getTempoFactor ((int) index); } },
        { "k", "Threshold", [] (int i) { return -120.0 + i % 61; },
          [] (DspNetwork& net) { return (double) object<envelope::silent_killer<1>> (net, "k").getThresholdGain(); },
          [] (double dB) { return (double) (float) std::pow (10.0, dB / 20.0); } },
    };

    EXPECT_EQ (allocationsWhileChanging (*n, changes), 0);

    // Files that do not load leave the players passing the signal.
    for (const auto& reference : { folder.getChildFile ("missing.wav").getFullPathName(), folder.getChildFile ("broken.wav").getFullPathName() })
    {
        // This file exists but has no audio behind its first four letters, while the other path
        // names nothing at all, so both a failed open and a failed read are covered.
        folder.getChildFile ("broken.wav").replaceWithText ("RIFF, but no audio in it");
        auto* single = player ("core.file_player");
        loadInto (*single, reference);
        EXPECT_EQ (render (*single, 2, 64, 0.5f).getSample (1, 10), 0.5f) << reference;
    }
}

// A region's tuning from a hand-written SFZ holds any int: one past the cents a sample is tuned by
// plays as the nearest end of them.
TEST_F (SamplePlayerTest, ARegionTunedPastItsRangePlaysAsTheNearestTuning)
{
    writeWav ("tuned.wav", 44100.0, 3000, rampSample);

    // Builds a new player and rewrites the SFZ for each tuning. The note is the region's root at
    // the file's own rate, so the tuning alone moves the speed.
    const auto speedWith = [this] (int tune) {
        auto* n = player ("core.file_player");
        setParameter (*n, "p", "PlaybackMode", 2.0);
        auto sfz = folder.getChildFile ("tuned.sfz");
        sfz.replaceWithText ("<region> sample=tuned.wav lokey=48 hikey=84 pitch_keycenter=60 tune=" + juce::String (tune) + "\n");
        loadInto (*n, "{XYZ::SFZ}" + sfz.getFullPathName());

        Event on (Event::Type::NoteOn, 60, 100);
        object<core::file_player<1>> (*n, "p").handleEvent (on);
        return object<core::file_player<1>> (*n, "p").getVoice (0).speed;
    };

    const std::pair<int, int> cases[] = { { 2000000000, 100 }, { -2000000000, -100 }, { 150, 100 } };

    for (const auto& [hostile, nearest] : cases)
    {
        // Rules out that both speeds are equal merely because no note started and both are 0.
        EXPECT_GT (speedWith (nearest), 0.0);
        EXPECT_EQ (speedWith (hostile), speedWith (nearest)) << hostile;
    }
}

// The nodes that play or read an audio file, with a file and a held note, sent every hostile
// value a script or a stored network could hold: the audio they give stays finite.
TEST_F (SamplePlayerTest, EveryAudioFileNodeWithAFileRendersFiniteAudioForEveryHostileParameterValue)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const auto wav = writeWav (
        "hostile.wav", 44100.0, 20000, [] (int i) { return 0.5f * std::sin ((float) i * 0.05f); }, 2);
    // Failures are gathered and reported together at the end, so one run names all the parameters
    // concerned instead of stopping at the first.
    juce::StringArray failures;

    for (const auto* path : { "core.file_player", "core.granulator", "core.stretch_player", "core.recorder", "filters.convolution",
                              "control.file_analyser" })
    {
        auto* n = player (path);
        ASSERT_NE (n, nullptr) << path;
        loadInto (*n, wav.getFullPathName());
        auto* node = n->getNodeWithId ("p");
        ASSERT_NE (node, nullptr) << path;

        Event on (Event::Type::NoteOn, 64, 100);
        on.setEventId (1);
        n->sendEventToVoice (-1, on);

        for (int i = 0; i < node->getNumParameters(); ++i)
        {
            auto* p = node->getParameterFromIndex (i);
            const auto sound = p->getValue();

            // 1e38 still fits a float, whose limit is about 3.4e38, but 1e308 is finite as a
            // double alone and becomes infinite as a float. 1e-310 is a subnormal double that
            // turns into 0 in a float.
            for (const auto v : { nan, inf, -inf, 1e38, -1e38, 1e308, -1e308, 1e-310 })
            {
                p->setValueAsync (v);
                p->setValueSync (v);

                bool finite = true;

                // Four blocks follow each value, so that trouble which needs time to build up in
                // the node's state can reach the output.
                for (int k = 0; k < 4; ++k)
                {
                    const auto b = render (*n, 2, 512, 0.25f);

                    // Samples are tested one by one because comparisons with NaN are false, so a
                    // minimum, maximum or magnitude can miss it.
                    for (int c = 0; c < 2; ++c)
                        for (int s = 0; s < b.getNumSamples(); ++s)
                            finite = finite && std::isfinite (b.getSample (c, s));
                }

                if (! finite)
                    failures.add (juce::String (path) + "." + p->getId() + "=" + juce::String (v));

                // The sound value goes back before the next one is tried, so one parameter at a
                // time is hostile. The network itself is kept, so state spoilt by one value can
                // show up in later entries too: the first entry listed for a node is the one to
                // look at.
                p->setValueSync (sound);
                p->setValueAsync (sound);
            }
        }
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}
} // namespace
} // namespace patchgraph::test

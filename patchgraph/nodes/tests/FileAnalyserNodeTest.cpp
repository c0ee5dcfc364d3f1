/*
 * Checks a node that measures audio files by writing short WAV files to a temporary folder,
 * pointing the node's audio-file slot at them and comparing what it sends with known values.
 * Setting the path in the slot's tree hands the audio over, and the measurement follows when the
 * pending update is flushed on the test's own thread. A network has to be built and attached to
 * the recorder before a file is loaded, since the results are read from that recorder.
 */
#include "patchgraph/nodes/control/FileAnalyser.h"
#include "patchgraph/nodes/tests/ControlTestSupport.h"

namespace patchgraph::test
{
namespace
{
/** WAV files written here and loaded by path through the analyser's audio-file slot. */
class FileAnalyserTest : public ControlNetworkTest
{
protected:
    ~FileAnalyserTest() override { folder.deleteRecursively(); }

    // Samples come from a function of the index, in one channel at 24 bits, whose rounding of
    // about 1.0e-7 is far below the tolerances used here. The writer finishes the file when it
    // goes out of scope, so the caller gets a complete WAV.
    juce::File writeWav (const juce::String& name, double rate, int numSamples, const std::function<float (int)>& sample)
    {
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        juce::AudioBuffer<float> audio (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            audio.setSample (0, i, sample (i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, numSamples);

        return f;
    }

    // The length is cut to whole samples: 0.1 s at 44100 Hz gives 4410. The amplitude is 0.5,
    // which the peak check relies on.
    juce::File sine (const juce::String& name, double rate, double seconds, double hz = 440.0)
    {
        return writeWav (name, rate, (int) (rate * seconds),
                         [rate, hz] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); });
    }

    DspNetwork* analyser (const juce::String& mode)
    {
        auto* n = build ({ withProperty (makeNode ("control.file_analyser", "a"), Keys::Mode, mode) }, false);
        attach (*n, "a");
        return n;
    }

    /** What the node sends once the file is loaded and the message thread has measured it. */
    std::vector<double> load (DspNetwork& n, const juce::File& f)
    {
        auto slot = n.getNodeWithId ("a")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (Keys::AudioFiles).getChild (0);
        EXPECT_TRUE (slot.isValid());
        slot.setProperty (Keys::EmbeddedData, f.getFullPathName(), nullptr);
        // Runs the pending measurement at once, so the recorder can be read on the next line
        // without a message loop.
        object<control::file_analyser> (n, "a").handleUpdateNowIfNeeded();
        return recorder.take();
    }

    juce::File folder = juce::File::createTempFile ("analysed");
};

TEST_F (FileAnalyserTest, LengthAndPeakOfAFileAndZeroForASilentOne)
{
    auto* n = analyser ("Length");
    // 48000 samples at 48000 Hz last 1000 ms.
    EXPECT_EQ (load (*n, sine ("second.wav", 48000.0, 1.0)), std::vector<double> { 1000.0 });

    n = analyser ("Peak");
    const auto peak = load (*n, sine ("loud.wav", 44100.0, 0.1));
    ASSERT_EQ (peak.size(), 1u);
    // With about 100 samples to a cycle, the sample nearest a crest is at most half a step off it,
    // which gives at least 0.5 * cos (0.0313) = 0.49975.
    EXPECT_NEAR (peak[0], 0.5, 1.0e-3);
    EXPECT_EQ (load (*n, writeWav ("silent.wav", 44100.0, 4410, [] (int) { return 0.0f; })), std::vector<double> { 0.0 });
}

TEST_F (FileAnalyserTest, PitchOfASineIsFoundAtEitherRateAndAShortFileSendsNothing)
{
    for (const double rate : { 44100.0, 88200.0 })
    {
        SCOPED_TRACE (rate);
        auto* n = analyser ("Pitch");
        const auto sent = load (*n, sine ("a440-" + juce::String ((int) rate) + ".wav", rate, 2.0));
        ASSERT_EQ (sent.size(), 1u);
        // The tolerance is 13.2 Hz either way, so a result an octave off, at 220 or 880 Hz, fails.
        EXPECT_NEAR (sent[0], 440.0, 440.0 * 0.03);

        EXPECT_TRUE (load (*n, sine ("short.wav", 44100.0, 4096.0 / 44100.0)).empty());
    }
}

TEST_F (FileAnalyserTest, AnUnreadableFileSendsNothingAndANewModeMeasuresTheLastFileAgain)
{
    auto* n = analyser ("Peak");
    ASSERT_EQ (load (*n, sine ("loud.wav", 44100.0, 0.1)).size(), 1u);

    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF, but no audio in it"));
    EXPECT_TRUE (load (*n, broken).empty());
    EXPECT_TRUE (load (*n, folder.getChildFile ("missing.wav")).empty());

    auto* node = n->getNodeWithId ("a");
    setMode (*node, "Length");
    object<control::file_analyser> (*n, "a").handleUpdateNowIfNeeded();
    // The 4410 samples of loud.wav last 100 ms, so neither failed load took the place of the last
    // good file.
    EXPECT_EQ (recorder.take(), std::vector<double> { 100.0 });

    // An unknown mode sends the last result again.
    setMode (*node, "length");
    object<control::file_analyser> (*n, "a").handleUpdateNowIfNeeded();
    EXPECT_EQ (recorder.take(), std::vector<double> { 100.0 });
}

TEST_F (FileAnalyserTest, TheFileStaysReadableWhileItsPitchIsSearched)
{
    auto* n = analyser ("Pitch");
    auto slot = n->getNodeWithId ("a")->getValueTree().getChildWithName (Keys::ComplexData).getChildWithName (Keys::AudioFiles).getChild (0);
    slot.setProperty (Keys::EmbeddedData, sine ("long.wav", 44100.0, 20.0).getFullPathName(), nullptr);

    // The hand-over under the file's lock only copied the audio.
    EXPECT_TRUE (recorder.values.empty());

    auto& node = object<control::file_analyser> (*n, "a");
    auto& lock = node.getSlot().getCurrentData()->getDataLock();
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, refused { 0 };

    // As the audio thread reads the file: never waiting, and never turned away.
    std::thread reader ([&] {
        while (! done.load())
        {
            // The try scope returns at once with or without access, so a refusal is counted
            // instead of waited out, and a single one fails the test.
            const norvo::SpinReadWriteLock::TryReadScope sl (lock);
            ++reads;

            if (! sl.hasReadAccess())
                ++refused;
        }
    });

    // The search starts once the reader read: a reader whose first turn came after it read nothing.
    while (reads.load() == 0)
        std::this_thread::yield();

    // The search over 882000 samples runs on this thread while the reader keeps trying the lock.
    node.handleUpdateNowIfNeeded();
    done = true;
    reader.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (refused.load(), 0);
    ASSERT_EQ (recorder.values.size(), 1u);
    EXPECT_NEAR (recorder.values[0], 440.0, 440.0 * 0.03);
}
} // namespace
} // namespace patchgraph::test

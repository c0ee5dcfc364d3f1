#include "scripting/api/tests/ScriptTestSupport.h"

#include "engine/data/VariantBuffer.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "tests/support/Mutator.h"

#include <cmath>

namespace norvo::test
{
namespace
{
using ScriptingObjects::ScriptFile;

juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess p;
    return p.start (command) ? p.readAllProcessOutput() : juce::String();
}

juce::String python (const juce::String& code)
{
    return runTool ({ "python3", "-c", code }).trim();
}

// The ticks of one kind of record ("Note_on_c", "End_track") as midicsv reads the file, in file
// order.
juce::Array<juce::int64> ticksOf (const juce::File& midiFile, const juce::String& kind)
{
    juce::StringArray lines;
    lines.addLines (runTool ({ "midicsv", midiFile.getFullPathName() }));
    juce::Array<juce::int64> ticks;

    for (auto& l : lines)
        if (l.contains (kind))
            ticks.add (l.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false).trim().getLargeIntValue());

    return ticks;
}

juce::var noteOnAt (int tick, int channel)
{
    auto* h = new ScriptingObjects::ScriptingMessageHolder (nullptr);
    NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100, (juce::uint8) channel);
    e.setTimeStamp (tick);
    h->setMessage (e);
    return juce::var (h);
}

class ScriptFileMediaTest : public ::testing::Test
{
protected:
    ScriptFile& file (const juce::String& relative)
    {
        files.add (juce::var (new ScriptFile (nullptr, folder.getFile().getChildFile (relative))));
        return *ScriptFile::fromVar (files.getLast());
    }

    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::TemporaryFile folder;
    juce::Array<juce::var> files;
};
} // namespace

TEST_F (ScriptFileMediaTest, AudioDataBecomesAFileThatAnIndependentReaderReads)
{
    VariantBuffer::Ptr second (new VariantBuffer (44100));

    for (int i = 0; i < 44100; ++i)
        second->getWritePointer()[i] = 0.5f;

    auto& wav = file ("x.wav");
    ASSERT_TRUE (wav.writeAudioFile (juce::var (second.get()), 44100.0, 16));
    EXPECT_EQ (python ("import wave; w = wave.open('" + wav.getFile().getFullPathName() + "'); "
                                                                                          "f = w.readframes(1); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), int.from_bytes(f, 'little', signed=True))"),
               "1 2 44100 44100 16384");

    auto& numbers = file ("n.WAV");
    ASSERT_TRUE (numbers.writeAudioFile (juce::Array<juce::var> { 1e-40, std::nan (""), 0.5 }, 44100.0, 32));
    const auto back = numbers.loadAsAudioFile();
    auto* b = VariantBuffer::getBuffer (back);
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (b->getSize(), 3);
    EXPECT_EQ (b->getReadPointer()[0], 0.0f);
    EXPECT_EQ (b->getReadPointer()[1], 0.0f);
    EXPECT_EQ (b->getReadPointer()[2], 0.5f);

    const auto meta = numbers.loadAudioMetadata();
    juce::StringArray names;

    for (auto& nv : meta.getDynamicObject()->getProperties())
        names.add (nv.name.toString());

    EXPECT_EQ (names.joinIntoString (","), "SampleRate,NumChannels,NumSamples,BitDepth,Format,File,Metadata");
}

TEST_F (ScriptFileMediaTest, ARateNoFileCanStoreIsAnErrorAndLeavesTheOldFile)
{
    const struct
    {
        double rate;
        int bitDepth;
        bool stored;
    } cases[] = {
        { 44100.0, 16, true },
        { 1.0, 16, true },
        { 1.0e9, 16, true },
        { 2.1e9, 16, false },
        { 1.1e9, 16, false },
        { 2147483648.0, 8, false },
        { 9007199254740993.0, 16, false },
        { 1e39, 16, false },
        { 1e308, 24, false },
        { 0.5, 16, false },
    };

    for (const auto& c : cases)
    {
        auto& wav = file ("rate.wav");
        ASSERT_TRUE (wav.writeString ("keep"));

        if (c.stored)
        {
            EXPECT_TRUE (wav.writeAudioFile (juce::Array<juce::var> { 0.5, 0.25 }, c.rate, c.bitDepth)) << c.rate;
            EXPECT_NE (wav.getFile().loadFileAsString(), "keep") << c.rate;
            continue;
        }

        try
        {
            wav.writeAudioFile (juce::Array<juce::var> { 0.5, 0.25 }, c.rate, c.bitDepth);
            ADD_FAILURE() << c.rate << " was written";
        }
        catch (const juce::String& error)
        {
            EXPECT_EQ (error, "writeAudioFile: a sample rate of " + juce::String (c.rate) + " Hz cannot be stored in an audio file");
        }

        EXPECT_EQ (wav.getFile().loadFileAsString(), "keep") << c.rate;
    }
}

TEST_F (ScriptFileMediaTest, RefusedAudioDataLeavesTheOldFile)
{
    auto& text = file ("x.txt");
    ASSERT_TRUE (text.writeString ("keep"));
    EXPECT_FALSE (text.writeAudioFile (juce::Array<juce::var> { 0.5 }, 44100.0, 16));

    auto& wav = file ("y.wav");
    ASSERT_TRUE (wav.writeString ("keep"));

    const juce::var refused[] = { juce::Array<juce::var> { juce::Array<juce::var> { 1, 2 }, juce::Array<juce::var> { 1 } }, juce::Array<juce::var>(), 5 };

    for (auto& data : refused)
        EXPECT_FALSE (wav.writeAudioFile (data, 44100.0, 16));

    // No writer for a bit depth WAV does not know: the file was not opened in its place.
    EXPECT_FALSE (wav.writeAudioFile (juce::Array<juce::var> { 0.5 }, 44100.0, 7));
    EXPECT_FALSE (wav.writeAudioFile (juce::Array<juce::var> { 0.5 }, std::nan (""), 16));

    for (auto* f : { &text, &wav })
        EXPECT_EQ (f->getFile().loadFileAsString(), "keep");

    try
    {
        file ("missing.wav").loadAsAudioFile();
        FAIL();
    }
    catch (const juce::String& error)
    {
        EXPECT_EQ (error, "File " + folder.getFile().getChildFile ("missing.wav").getFullPathName() + " does not exist");
    }

    try
    {
        text.loadAsAudioFile();
        FAIL();
    }
    catch (const juce::String& error)
    {
        EXPECT_EQ (error, "File x.txt can not be opened");
    }
}

// A MIDI file's delta times hold 28 bits: the last tick a file can name is 2^28 - 1, whatever a
// timestamp or a bar count says. A later event is refused; a longer bar count ends the track
// there.
TEST_F (ScriptFileMediaTest, MidiFilesHoldNoTickPastTheLastTheFormatNames)
{
    constexpr int lastTick = 0x0fffffff;

    struct Case
    {
        int eventTick;
        const char* signature;
        juce::int64 endOfTrack; // -1: refused
    };

    const Case cases[] = {
        { lastTick, nullptr, lastTick },
        { 1000, R"({"NumBars": 1e30})", lastTick },
        { 1000, R"({"NumBars": 600000})", lastTick },
        { lastTick + 1, nullptr, -1 },
        { 2147483647, nullptr, -1 },
    };

    for (auto& c : cases)
    {
        auto& mid = file ("limit.mid");
        mid.getFile().deleteFile();
        const juce::var signature = c.signature != nullptr ? juce::JSON::parse (c.signature) : juce::var();
        juce::String error;

        try
        {
            EXPECT_TRUE (mid.writeMidiFile (juce::Array<juce::var> { noteOnAt (0, 1), noteOnAt (c.eventTick, 1) }, signature)) << c.eventTick;
        }
        catch (const juce::String& e)
        {
            error = e;
        }

        if (c.endOfTrack < 0)
        {
            EXPECT_TRUE (error.contains ("268435455")) << c.eventTick << ": " << error << ", read back: "
                                                       << ticksOf (mid.getFile(), "Note_on_c").getLast() << " / "
                                                       << ticksOf (mid.getFile(), "End_track").getLast();
            EXPECT_FALSE (mid.getFile().exists()) << c.eventTick;
            continue;
        }

        EXPECT_TRUE (error.isEmpty()) << error;
        const auto notes = ticksOf (mid.getFile(), "Note_on_c");
        ASSERT_EQ (notes.size(), 2) << c.eventTick;
        EXPECT_EQ (notes[1], c.eventTick);
        const auto ends = ticksOf (mid.getFile(), "End_track");
        ASSERT_EQ (ends.size(), 1);
        EXPECT_EQ (ends[0], c.endOfTrack) << (c.signature != nullptr ? c.signature : "");
    }
}

TEST_F (ScriptFileMediaTest, MidiFilesEndAtTheBarsOfTheirEvents)
{
    struct Case
    {
        int lastTick;
        const char* signature;
        int endOfTrack;
    };

    const Case cases[] = {
        { 3360, nullptr, 3840 },
        { 100, R"({"NumBars": 2, "Nominator": 3})", 5760 },
    };

    for (auto& c : cases)
    {
        auto& mid = file ("t.mid");
        const juce::var signature = c.signature != nullptr ? juce::JSON::parse (c.signature) : juce::var();
        ASSERT_TRUE (mid.writeMidiFile (juce::Array<juce::var> { noteOnAt (0, 0), noteOnAt (c.lastTick, 2) }, signature));

        const auto csv = runTool ({ "midicsv", mid.getFile().getFullPathName() });
        juce::StringArray lines;
        lines.addLines (csv);
        juce::String endOfTrack, firstNote;

        for (auto& l : lines)
        {
            if (l.contains ("End_track"))
                endOfTrack = l;
            else if (firstNote.isEmpty() && l.contains ("Note_on_c"))
                firstNote = l;
        }

        // midicsv numbers channels from 0: channel 1 of the event record is its 0.
        EXPECT_EQ (endOfTrack.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false).trim().getIntValue(), c.endOfTrack);
        EXPECT_TRUE (firstNote.contains ("Note_on_c, 0, 60")) << firstNote;
    }

    EXPECT_FALSE (file ("u.mid").writeMidiFile (5, {}));

    auto& upper = file ("a.MID");
    ASSERT_TRUE (file ("t.mid").getFile().copyFileTo (upper.getFile()));
    EXPECT_TRUE (upper.loadAsMidiFile (0).isVoid());

    const auto loaded = file ("t.mid").loadAsMidiFile (99);
    EXPECT_TRUE (loaded["TimeSignature"].isObject());
    EXPECT_TRUE (loaded["Events"].isArray());
}
// The events and signature a MIDI file gives are the script's own: they are read after the file
// object and the sequence it read are gone, whatever the bytes were.
TEST_F (ScriptFileMediaTest, MutatedMidiFilesGiveEventsThatOutliveTheirFileObject)
{
    juce::Array<juce::var> events;

    for (int i = 0; i < 24; ++i)
        events.add (noteOnAt (i * 240, 1 + i % 3));

    ASSERT_TRUE (file ("source.mid").writeMidiFile (events, juce::JSON::parse (R"({"NumBars": 3, "Nominator": 5})")));
    juce::MemoryBlock original;
    ASSERT_TRUE (file ("source.mid").getFile().loadFileAsData (original));

    const auto target = folder.getFile().getChildFile ("m.mid");
    brindle::test::Mutator mutator (9191);
    int loaded = 0, refused = 0;

    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (original);
        ASSERT_TRUE (target.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::var result, metadata;

        {
            juce::var object (new ScriptFile (nullptr, target));
            auto* f = ScriptFile::fromVar (object);
            metadata = f->loadMidiMetadata();

            // A file that does not read gives the default signature and no events (an empty
            // one is no file at all).
            result = f->loadAsMidiFile (i % 3);
            ++(result["Events"].size() > 0 ? loaded : refused);
        }

        if (metadata.isObject())
        {
            EXPECT_TRUE (std::isfinite ((double) metadata["Tempo"]));
        }

        if (! result.isObject())
            continue;

        EXPECT_TRUE (std::isfinite ((double) result["TimeSignature"]["NumBars"]));

        if (auto* list = result["Events"].getArray())
        {
            for (const auto& e : *list)
            {
                auto* holder = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (e.getObject());
                ASSERT_NE (holder, nullptr);
                EXPECT_GE (holder->getMessageCopy().getTimeStamp(), 0);
                EXPECT_TRUE (holder->dump().isNotEmpty());
            }
        }
    }

    // Both kinds of outcome were reached, so the pass did not test only one path.
    EXPECT_GT (loaded, 0);
    EXPECT_GT (refused, 0);
}

TEST_F (ScriptFileMediaTest, MutatedArchivesAndEncipheredFilesAreReadOrRefusedInPlace)
{
    const auto zip = folder.getFile().getChildFile ("a.zip");
    juce::ChildProcess maker;
    ASSERT_TRUE (maker.start (juce::StringArray { "python3", "-c",
                                                  "import zipfile, sys\n"
                                                  "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                                  "for n in ['a.txt', 'b/c.txt', 'd/e/f.txt']: z.writestr(n, n * 20)\n"
                                                  "z.close()\n",
                                                  zip.getFullPathName() }));
    maker.waitForProcessToFinish (10000);
    juce::MemoryBlock archive;
    ASSERT_TRUE (zip.loadFileAsData (archive));

    auto& enciphered = file ("e.dat");
    ASSERT_TRUE (enciphered.writeEncryptedObject (juce::JSON::parse (R"({"a": [1, 2, {"b": "c"}]})"), "key"));
    const auto cipherText = enciphered.getFile().loadFileAsString();

    const auto target = folder.getFile().getChildFile ("inside/target");
    auto& mutated = file ("m.zip");
    brindle::test::Mutator mutator (6363);

    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        const auto bytes = mutator.mutate (archive);
        ASSERT_TRUE (mutated.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
        mutated.extractZipFile (target.getFullPathName(), true, {});

        const auto text = mutator.mutate (cipherText);
        ASSERT_TRUE (enciphered.getFile().replaceWithData (text.getData(), text.getSize()));
        const auto value = enciphered.loadEncryptedObject ("key");
        EXPECT_TRUE (value.isVoid() || value.isObject() || value.isArray());
    }

    // Whatever the names became, nothing landed beside the target's folder.
    juce::StringArray beside;

    for (auto& f : folder.getFile().getChildFile ("inside").findChildFiles (juce::File::findFilesAndDirectories, false))
        beside.add (f.getFileName());

    EXPECT_EQ (beside.joinIntoString (","), target.exists() ? "target" : "");
}
// Mutated audio files and XML trees read as what their bytes hold or are refused with the file's
// error: a header that claims more samples than the file can hold gets no buffer of that size.
TEST_F (ScriptFileMediaTest, MutatedAudioFilesAndTreesAreReadOrRefused)
{
    juce::MemoryBlock wav;

    {
        juce::AudioSampleBuffer b (2, 2000);

        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float) std::sin (0.01 * i * (c + 1)));

        auto* stream = new juce::MemoryOutputStream (wav, false);
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 2, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    juce::ValueTree tree ("Preset", { { "Name", "A & B <c>" }, { "Gain", -6.5 } });
    tree.appendChild (juce::ValueTree ("Module", { { "ID", "eq" }, { "Band", 3 } }), nullptr);
    const auto xml = tree.toXmlString();

    auto& audio = file ("m.wav");
    auto& trees = file ("m.xml");
    brindle::test::Mutator mutator (7741);

    for (int i = brindle::test::fuzzIterations (1000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (wav);
        ASSERT_TRUE (audio.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        // 16-bit frames are the densest these bytes can claim, whatever the header says.
        const auto most = (int) bytes.getSize();

        try
        {
            const auto loaded = audio.loadAsAudioFile();
            const auto lengthOf = [] (const juce::var& v) {
                auto* b = dynamic_cast<VariantBuffer*> (v.getObject());
                return b != nullptr ? b->getSize() : -1;
            };

            if (auto* channels = loaded.getArray())
                for (const auto& c : *channels)
                    EXPECT_LE (lengthOf (c), most);
            else
                EXPECT_LE (lengthOf (loaded), most);
        }
        catch (const juce::String& error)
        {
            EXPECT_TRUE (error.contains ("m.wav")) << error;
        }

        const auto metadata = audio.loadAudioMetadata();
        EXPECT_TRUE (metadata.isVoid() || metadata.isObject());

        const auto text = mutator.mutate (xml);
        ASSERT_TRUE (trees.getFile().replaceWithData (text.getData(), text.getSize()));
        const auto read = trees.loadFromXmlFile();
        EXPECT_TRUE (read.isVoid() || read.isObject());
    }
}
} // namespace norvo::test

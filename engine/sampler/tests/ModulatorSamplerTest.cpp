/*
 * Drives a ModulatorSampler inside a headless controller: builds sine files and sample maps on
 * disk or in memory, plays notes through rendered blocks and checks level, pitch by counted
 * cycles, voices, memory and stored state. Notes are queued first and take effect in the next
 * rendered block, which runs on a worker thread standing in for the audio thread. Changes to
 * sample data may be carried out later by the loading thread or the message thread, so a check
 * either renders until a condition holds or pumps the message loop first. The last tests run
 * loads, edits and module removal against a live render thread or a second thread, where ownership
 * and lifetime matter most.
 */
#include <atomic>
#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/tests/NoteRenderThread.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/data/Table.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/sampler/SamplerKeys.h"
#include "engine/sampler/SfzImporter.h"
#include "engine/sampler/SoundSelection.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;
namespace MK = SampleMapKeys;

// At this rate a 441 Hz sine takes exactly 100 frames a cycle, 882 Hz takes 50 and 1323 Hz takes
// 33.3, which keeps the expected cycle counts easy to derive from a number of blocks.
constexpr double rate = 44100.0;
// One block is about 11.6 ms. Many checks count in blocks: 4 blocks are 2048 frames, 16 are 8192,
// more than the 6000 frames of a default sine.
constexpr int blockSize = 512;

// Registered before the master chain builds its factory, as the plug-in does at start-up.
struct SamplerRegistration
{
    // Works by being constructed, so its place among the fixture's members decides when the
    // sampler type becomes known to the factory.
    SamplerRegistration() { ModulatorSampler::registerModuleCreator(); }
};

// Member order carries the set-up. The handler needs host and root, the registration has to run
// before the controller is built, and the worker thread comes last so that it is destroyed first,
// before the controller it renders. Every test gets its own instance and so its own folder,
// controller and thread.
struct ModulatorSamplerTest : public ::testing::Test
{
    // Runs once all members exist. The handler becomes the host's project and the controller's
    // source of project maps before anything is prepared, so a map reference made later from a
    // file below root can be resolved.
    ModulatorSamplerTest()
    {
        host.project = &handler;
        mc.setProjectSampleMapSource (&handler);
        mc.prepareToPlay (rate, blockSize);
    }

    // The body runs while all members are still alive: the controller lets go of the handler
    // first, and only after the body do the members go, the controller before the handler.
    ~ModulatorSamplerTest() override
    {
        mc.setProjectSampleMapSource (nullptr);
        root.deleteRecursively();
    }

    // Creates the sampler through the chain's factory rather than with new, so it gets the same
    // construction as one added by a user. The raw pointer is handed to the chain's handler and
    // nothing here deletes it; the returned reference is only good while the module stays in the
    // chain. Tests that need several samplers give each its own id.
    ModulatorSampler& addSampler (const juce::String& id = "Sampler")
    {
        auto* factory = mc.chain->getFactoryType();
        const auto index = factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler);
        EXPECT_GE (index, 0);
        auto* p = factory->createProcessor (index, id);
        EXPECT_TRUE (mc.chain->getHandler()->add (p, nullptr));
        return *dynamic_cast<ModulatorSampler*> (p);
    }

    // Loads a pool map of one sample, then writes it with a second one: only a reload shows it.
    juce::File loadMapThatGrowsOnDisk (ModulatorSampler& sampler, const juce::String& name)
    {
        // The first sample has root 60 and the added one root 72, both over keys 0 to 127. The
        // sampler still holds one sound on return, so a caller tells a reload from no reload by a
        // count of 2 against 1. The returned file lets the caller delete it as well.
        auto mapFile = root.getChildFile ("SampleMaps").getChildFile (name + ".xml");
        const auto wav = writeSine (name + ".wav", 441.0);
        auto map = sampleMapTree ({ sample (wav, 60, 0, 127) });
        EXPECT_TRUE (map.createXml()->writeTo (mapFile));
        sampler.loadSampleMap (PoolHelpers::Reference (host, mapFile.getFullPathName(), FileHandlerBase::SampleMaps));
        EXPECT_EQ (sampler.getNumSounds(), 1);

        // The tree that was written is extended and written again. The sampler loaded through the
        // file reference, so this edit reaches it only by way of the file.
        map.appendChild (sample (wav, 72, 0, 127), nullptr);
        EXPECT_TRUE (map.createXml()->writeTo (mapFile));
        return mapFile;
    }

    // A sine of the given frequency, short enough to live in the preload buffer.
    juce::File writeSine (const juce::String& name, double hz, float level = 0.5f, int frames = 6000)
    {
        // The default of 6000 frames lasts about 136 ms, or 11.7 blocks at the root key. Tests
        // that wait 16 blocks count on the sample being over by then. The Samples folder has to
        // exist already, since a file stream does not create its parent folder.
        auto f = root.getChildFile ("Samples").getChildFile (name);
        juce::AudioBuffer<float> b (1, frames);

        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

        juce::WavAudioFormat wav;
        // The writer takes over the raw stream. It is destroyed when the function returns, which
        // completes the WAV header and closes the file before the caller can open it.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    // Whether a module, retired on another thread, is gone; read where no job looks modules up.
    static std::function<bool()> goneOnceRetired (Processor* module)
    {
        // The weak reference does not keep the module alive, so the returned function may outlive
        // it. It has to be made while the pointer is still valid, that is before ownership moves
        // to the retiring thread.
        return [watched = juce::WeakReference<Processor> (module)] {
            bool gone = false;
            ModuleJobGate::whileNoJobLooksUp ([&] { gone = watched == nullptr; });
            return gone;
        };
    }

    // Every velocity of the keys lo to hi.
    static juce::ValueTree sample (const juce::File& f, int root, int lo, int hi, int group = 1)
    {
        // Keeps to one file, one key range and full velocity, so only the key and the group decide
        // whether a note starts it. The group defaults to 1 for maps that do not use round robin.
        return sampleTree (f.getFullPathName(), { { SK::Root, root },
                                                  { SK::LoKey, lo },
                                                  { SK::HiKey, hi },
                                                  { SK::LoVel, 0 },
                                                  { SK::HiVel, 127 },
                                                  { SK::RRGroup, group } });
    }

    // One sine per round-robin group on keys 0 to 96, group g at 441 Hz times g. Three octaves
    // up at most: a higher pitch ratio makes every edit load the whole sample on the loading
    // thread, which suspends the audio for a while.
    void loadGroupedMap (ModulatorSampler& sampler, int numGroups)
    {
        // With three groups the files sound at 441, 882 and 1323 Hz, so a group can be told by ear
        // or by count as well as by its number. Key 96 lies 36 semitones above the root 60, a
        // ratio of 8.
        std::vector<juce::ValueTree> samples;

        for (int g = 1; g <= numGroups; ++g)
            samples.push_back (sample (writeSine ("g" + juce::String (g) + ".wav", 441.0 * g), 60, 0, 96, g));

        // The group amount travels as a property of the map, so loading the map also sets the
        // sampler's amount. The map is loaded as an unsaved tree and has no pool reference.
        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree (samples, { { MK::RRGroupAmount, numGroups } }));
    }

    // One second at 441 Hz, then one second at 1323 Hz.
    juce::File writeTwoTones (const juce::String& name)
    {
        // The change of tone sits at frame 44100 of 88200. Because 441 and 1323 both complete
        // whole cycles in one second, the second tone starts at phase zero and the join makes no
        // click that could disturb a cycle count.
        const int half = (int) rate;
        juce::AudioBuffer<float> b (1, 2 * half);

        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (i < half ? 441.0 : 1323.0) * i / rate));

        auto f = root.getChildFile ("Samples").getChildFile (name);
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    }

    // Jobs that change sample data wait, while the audio runs, until the audio stopped for them:
    // renders blocks in real time until the condition holds and the audio runs again.
    bool renderUntil (const std::function<bool()>& condition)
    {
        // The loading thread changes sounds and voices under the audio lock, or while this thread's
        // blocks keep the audio suspended for it, so the condition reads them under the lock and
        // only once the audio runs again.
        auto done = [&] {
            // The lock is taken before the state is read, and the condition is evaluated only if
            // the state is Running. A condition may therefore read sounds, voices and memory
            // without a lock of its own, but it should stay short because it holds the audio lock.
            const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
            return mc.getKillStateHandler().getState() == MainController::KillStateHandler::State::Running && condition();
        };

        // Checks before it renders, so a condition that already holds costs no block and no queued
        // event is consumed. The limit of 20 seconds keeps a job that never arrives from hanging
        // the whole run.
        for (auto until = juce::Time::getMillisecondCounter() + 20000; ! done() && juce::Time::getMillisecondCounter() < until;)
        {
            renderBlocks (1);
            // Gives the loading thread time between blocks; without the pause this loop would
            // spend its turns rendering.
            juce::Thread::sleep (1);
        }

        // Evaluated once more, so the result tells the state at return also when the loop ended by
        // its time limit.
        return done();
    }

    // Every note has velocity 100 on channel 1. Nothing sounds until the next call of
    // renderBlocks, and a note-off queued without a render after it would meet the next test
    // step's block.
    void queue (NorvoEvent::Type type, int note)
    {
        mc.addEventToNextBlock (NorvoEvent (type, (juce::uint8) note, 100, 1));
    }

    // Returns the output of all blocks joined in one stereo buffer, so that cycle counts run
    // across block borders: block i lands at frame i times 512.
    juce::AudioSampleBuffer renderBlocks (int numBlocks)
    {
        juce::AudioSampleBuffer all (2, numBlocks * blockSize);

        for (int i = 0; i < numBlocks; ++i)
        {
            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            // The block is processed on the worker thread, yet its buffer is a local of this loop
            // and is copied right afterwards. This needs run to return only when the block is
            // done; it also means no block is being rendered while the test thread works between
            // two calls.
            audio.run ([&] { mc.processAudioBlock (b, midi); });

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, i * blockSize, b, c, 0, blockSize);
        }

        return all;
    }

    // createTempFile only picks an unused name in the temporary folder. It serves as a folder here
    // and is removed with all its content by the destructor.
    juce::File root { juce::File::createTempFile ("sampler-test") };
    brindle::test::TestResourceHost host;
    // Initialised from host and root, so it has to stay declared after both.
    brindle::test::TestFileHandler handler { host, root };
    SamplerRegistration registration;
    SynthTestController mc;
    // Declared after the controller, so its thread ends before the controller is torn down.
    WorkerThread audio;
};

// A map of two sines back to back in one monolith that the codec wrote, also as a pool file.
juce::ValueTree writeMonolithMap (const juce::File& root, double sampleRate)
{
    // The second tone is 1.5 times the first, close to the seven semitones between the roots 60
    // and 67. Each tone starts again at phase zero at its own offset: the first fills frames 0 to
    // 5999, the second 6000 to 11999.
    const double tones[] = { 441.0, 661.5 };
    constexpr int frames = 6000;
    juce::AudioBuffer<float> all (1, 2 * frames);

    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < frames; ++i)
            all.setSample (0, s * frames + i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * tones[s] * i / sampleRate));

    auto f = root.getChildFile ("Samples").getChildFile ("Tones.ch1");
    // The codec writes 16 bit here. The file is named after the map's ID, Tones, and both samples
    // point into this one file by offset and length instead of by file of their own.
    std::unique_ptr<juce::AudioFormatWriter> w (
        vexa::NorvoLosslessAudioFormat().createWriterFor (new juce::FileOutputStream (f), sampleRate, 1, 16, {}, 0));
    w->writeFromAudioSampleBuffer (all, 0, all.getNumSamples());
    // Completes and closes the monolith before a caller loads the map, which reads the file at
    // once.
    w.reset();

    std::vector<juce::ValueTree> samples;

    for (int s = 0; s < 2; ++s)
        samples.push_back (sampleTree ("tone" + juce::String (s) + ".wav", { { SK::Root, s == 0 ? 60 : 67 },
                                                                             { SK::LoKey, s == 0 ? 0 : 64 },
                                                                             { SK::HiKey, s == 0 ? 63 : 127 },
                                                                             { SK::LoVel, 0 },
                                                                             { SK::HiVel, 127 },
                                                                             { MonolithInfoKeys::MonolithOffset, s * frames },
                                                                             { MonolithInfoKeys::MonolithLength, frames },
                                                                             { MonolithInfoKeys::SampleRate, sampleRate } }));

    const auto map = sampleMapTree (samples, { { MK::ID, "Tones" }, { MK::SaveMode, SampleMap::monolithMode } });
    // The same tree goes to the pool folder and back to the caller, so a test can load it by
    // reference or as an embedded map and expect equal sound.
    map.createXml()->writeTo (root.getChildFile ("SampleMaps").getChildFile ("Tones.xml"));
    return map;
}
} // namespace

// The sampler's states follow those of its base classes, so they are addressed from the end. With
// 12 states in all, the nine listed here would have the indices 3 to 11.
TEST_F (ModulatorSamplerTest, ASamplerDescribesItselfAndAddsItsEditorStatesWithTheMapShown)
{
    auto& sampler = addSampler();
    EXPECT_EQ (sampler.getName(), "Sampler");
    EXPECT_EQ (sampler.getDescription(), "The main sampler class of NORVO.");

    const std::pair<const char*, bool> states[] = { { "SampleStartChainShown", false }, { "SettingsShown", false }, { "WaveformShown", false }, { "MapPanelShown", true }, { "TableShown", false }, { "MidiSelectActive", false }, { "CrossfadeTableShown", false }, { "BigSampleMap", true }, { "ChannelShown", false } };
    const auto numStates = sampler.getNumEditorStates();
    // Stops the test before the loop would compute a negative index from too few states.
    ASSERT_GE (numStates, (int) std::size (states));

    // The sampler's own come last, in this order.
    for (int i = 0; i < (int) std::size (states); ++i)
    {
        const auto index = numStates - (int) std::size (states) + i;
        EXPECT_EQ (sampler.getEditorStateId (index), juce::Identifier (states[i].first)) << i;
        EXPECT_EQ (sampler.getEditorState (index), states[i].second) << states[i].first;
    }
}

// The preload message is emptied between adding the sampler and restoring it. A message left over
// from the creation therefore cannot satisfy the check; it has to come from the restore.
TEST_F (ModulatorSamplerTest, RestoringAStateShowsTheSamplerLoading)
{
    auto& sampler = addSampler ("Keys");
    mc.getSampleManager().setCurrentPreloadMessage ({});
    sampler.restoreFromValueTree (sampler.exportAsValueTree());
    EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "Loading Keys");
}

// Four blocks are 2048 frames: at the root 441 Hz gives 20.5 cycles, and key 72, twelve semitones
// up, gives 41. The tolerance of two cycles leaves room for the note's start and still separates
// the octaves.
TEST_F (ModulatorSamplerTest, PlaysEachSampleAtItsRootAndAnOctaveUp)
{
    auto& sampler = addSampler();
    // Taken before any map is loaded, as the figure for voices alone. Purging later has to come
    // back to exactly this number, which shows that every preload buffer went and no voice buffer
    // did.
    const auto voicesOnly = sampler.getMemoryUsage();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("low.wav", 441.0), 60, 0, 127) }));
    ASSERT_EQ (sampler.getNumSounds(), 1);
    EXPECT_GT (voicesOnly, 0);
    EXPECT_GT (sampler.getMemoryUsage(), voicesOnly);

    struct Case
    {
        int note;
        double hz;
    };

    for (auto c : { Case { 60, 441.0 }, Case { 72, 882.0 } })
    {
        SCOPED_TRACE (c.note);
        queue (NorvoEvent::Type::NoteOn, c.note);
        auto out = renderBlocks (4);
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.3f);
        EXPECT_NEAR (countCycles (out), out.getNumSamples() * c.hz / rate, 2.0);
        queue (NorvoEvent::Type::NoteOff, c.note);
        renderBlocks (2);
        // No envelope was added, so a released voice is gone within the two blocks. The next case
        // relies on that, since a leftover voice would mix into its cycle count.
        EXPECT_EQ (sampler.getNumActiveVoices(), 0);
    }

    // Purged, the sampler renders nothing and ignores notes; its preload memory goes (the voices
    // keep their streaming buffers), and comes back when it is unpurged.
    const auto memory = sampler.getMemoryUsage();
    sampler.setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);
    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_EQ (renderBlocks (2).getMagnitude (0, 0, 2 * blockSize), 0.0f);
    EXPECT_EQ (sampler.getNumActiveVoices(), 0);
    // The purge is carried out by a job that waits until the audio has stopped for it, hence the
    // rendering. Silence and ignored notes were checked above without waiting, so they hold from
    // the next block on.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() == voicesOnly; }));

    sampler.setAttribute (ModulatorSampler::Purged, 0.0f, juce::dontSendNotification);
    // Unpurging has to give back the exact figure from before, not merely more than the voices
    // use.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() == memory; }));
    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_GT (renderBlocks (2).getMagnitude (0, 0, 2 * blockSize), 0.3f);
}

// The three ranges 0 to 59, 60 to 63 and 64 to 127 do not overlap at first, so each note starts a
// single sound. The sounds are then looked up through an index sorted by key, and an edit makes
// that index stale until the message thread rebuilds it.
TEST_F (ModulatorSamplerTest, ANoteStartsTheSoundsOfItsKeyAlsoRightAfterARangeChanged)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("a.wav", 441.0), 50, 0, 59),
                                                                  sample (writeSine ("b.wav", 441.0), 60, 60, 63),
                                                                  sample (writeSine ("c.wav", 441.0), 70, 64, 127) }));
    ASSERT_EQ (sampler.getNumSounds(), 3);

    // The sample files the note starts, in the order of the map.
    const auto played = [&] (int note) {
        // One block is enough to start the voices, and the names are read from those still active.
        // They are sorted because the order of the voices is not part of the expectation.
        queue (NorvoEvent::Type::NoteOn, note);
        renderBlocks (1);
        juce::StringArray names;

        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* v = sampler.getModulatorSynthVoice (i); v->isVoiceActive())
                names.add (juce::File (dynamic_cast<ModulatorSamplerSound*> (v->getCurrentSound())->getSampleProperty (SK::FileName).toString()).getFileName());

        names.sort (false);
        queue (NorvoEvent::Type::NoteOff, note);
        // Waits for all voices to end, otherwise the next call would count sounds that this note
        // started.
        renderUntil ([&] { return sampler.getNumActiveVoices() == 0; });
        return names.joinIntoString (" ");
    };

    // Sorting happens on the message thread, so the loop has to be pumped before the sorted lookup
    // can be exercised.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sampler.areSoundsSortedByKey(); }));
    EXPECT_EQ (played (50), "a.wav");
    EXPECT_EQ (played (61), "b.wav");
    EXPECT_EQ (played (100), "c.wav");

    // Until the message thread sorts them again, every sound is tested.
    auto map = sampler.getSampleMap().getValueTree();
    // A ValueTree is a shared handle, so this edits the sampler's own map. The middle sample now
    // reaches from 60 to 70 and overlaps the last one from 64 to 70, so key 66 belongs to both.
    map.getChild (1).setProperty (SK::HiKey, 70, nullptr);
    EXPECT_FALSE (sampler.areSoundsSortedByKey());
    // Played before the message loop runs, so this note meets the unsorted state. Taking the stale
    // index would find only c.wav here.
    EXPECT_EQ (played (66), "b.wav c.wav");

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return sampler.areSoundsSortedByKey(); }));
    EXPECT_EQ (played (66), "b.wav c.wav");
    EXPECT_EQ (played (71), "c.wav");

    map.removeChild (0, nullptr);
    // Removing a sound is a loading job as well, so the count is polled while blocks are rendered.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 2; }));
    EXPECT_EQ (played (50), "");
    EXPECT_EQ (played (62), "b.wav");
}

// The round-robin group advances before the note looks for its sounds: a fresh sampler stands at
// group 1, so the first note plays group 2, and after group 3 it wraps to 1.
TEST_F (ModulatorSamplerTest, RoundRobinCyclesThroughTheGroupsAndOneShotIgnoresNoteOffs)
{
    auto& sampler = addSampler();
    loadGroupedMap (sampler, 3);
    ASSERT_EQ (sampler.getNumSounds(), 3);
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSampler::RRGroupAmount), 3);

    // The fourth note shows that the cycle goes on after the wrap instead of staying at 1.
    for (int expected : { 2, 3, 1, 2 })
    {
        queue (NorvoEvent::Type::NoteOn, 60);
        renderBlocks (1);
        EXPECT_EQ (sampler.getCurrentRRGroup(), expected);
        // Read while the voice is still active. The current group only says what was chosen; the
        // sound shows that the choice reached the voice.
        auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler.getLastStartedVoice()->getCurrentSound());
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getRRGroup(), expected);
        queue (NorvoEvent::Type::NoteOff, 60);
        renderBlocks (1);
    }

    EXPECT_EQ (sampler.getNumActiveVoices(), 0);

    // A note generator picks the group once the sampler's own selection is off.
    RoundRobinGroupTarget& target = sampler;
    EXPECT_FALSE (target.setActiveRoundRobinGroup (3)) << "the own selection is on";
    target.setRoundRobinEnabled (false);
    // Groups count from 1 to the group amount of 3, so 4 and 0 are refused and the current group
    // stays as it was.
    EXPECT_FALSE (target.setActiveRoundRobinGroup (4));
    EXPECT_FALSE (target.setActiveRoundRobinGroup (0));
    ASSERT_TRUE (target.setActiveRoundRobinGroup (3));

    // Two notes, because a single one would not show that the sampler has stopped advancing the
    // group by itself.
    for (int i = 0; i < 2; ++i)
    {
        queue (NorvoEvent::Type::NoteOn, 60);
        renderBlocks (1);
        auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler.getLastStartedVoice()->getCurrentSound());
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getRRGroup(), 3);
        queue (NorvoEvent::Type::NoteOff, 60);
        renderBlocks (1);
    }

    target.setRoundRobinEnabled (true);

    // Crossfaded groups sound together, so the voices that may play grow with them.
    const std::tuple<int, bool, int, int> limits[] = { { 1, false, 2, 2 }, { 200, true, 200, 256 }, { 40, true, 40, 120 }, { 40, false, 40, 40 } };

    // The shown limit is what was set, raised to at least 2. The hard one is what the base class
    // works with: with crossfade it is the limit times three groups, so 40 becomes 120, and 200
    // would be 600 but is capped at 256.
    for (auto [limit, crossfade, shown, hard] : limits)
    {
        sampler.setAttribute (ModulatorSampler::CrossfadeGroups, crossfade ? 1.0f : 0.0f, juce::dontSendNotification);
        sampler.setAttribute (ModulatorSynth::VoiceLimit, (float) limit, juce::dontSendNotification);
        EXPECT_EQ ((int) sampler.getAttribute (ModulatorSynth::VoiceLimit), shown);
        // The qualified call goes past the sampler's override and reads the limit the base class
        // stores.
        EXPECT_EQ ((int) sampler.ModulatorSynth::getAttribute (ModulatorSynth::VoiceLimit), hard);
    }

    // Round robin is on again and the last row above left crossfade off, so this note starts a
    // single voice. Played at its root the sample lasts 11.7 blocks, longer than the two rendered
    // before the first check and shorter than the 18 rendered in all.
    sampler.setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);
    queue (NorvoEvent::Type::NoteOn, 60);
    renderBlocks (1);
    queue (NorvoEvent::Type::NoteOff, 60);
    renderBlocks (1);
    EXPECT_EQ (sampler.getNumActiveVoices(), 1) << "the note-off reaches no voice";
    renderBlocks (16);
    EXPECT_EQ (sampler.getNumActiveVoices(), 0) << "the sample played to its end";
}

// Three notes start one block apart on the same key and without note-offs. What is left afterwards
// depends on how each mode treats the voice that already plays the key: modes 0 and 1 leave one
// voice, mode 2 leaves all three, mode 3 leaves two.
TEST_F (ModulatorSamplerTest, RepeatModesOverThreeHits)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("hit.wav", 441.0), 60, 0, 127) }));

    for (auto [mode, voicesLeft] : { std::pair { 0, 1 }, { 1, 1 }, { 2, 3 }, { 3, 2 } })
    {
        SCOPED_TRACE (mode);
        sampler.setAttribute (ModulatorSampler::SamplerRepeatMode, (float) mode, juce::dontSendNotification);

        for (int hit = 0; hit < 3; ++hit)
        {
            queue (NorvoEvent::Type::NoteOn, 60);
            renderBlocks (1);
        }

        // After these blocks the first hit has had 6 blocks, or 3072 of its 6000 frames. A voice
        // that is gone by now was ended by the mode and not by the end of its sample.
        renderBlocks (3);
        EXPECT_EQ (sampler.getNumActiveVoices(), voicesLeft);
        // Lets every remaining voice run out, so that the next mode starts with none.
        renderBlocks (16);
        EXPECT_EQ (sampler.getNumActiveVoices(), 0);
    }
}

// Writes one odd number into a stored state for each case and restores it into a new sampler.
// Numbers that are not finite give the default, and finite ones are brought to the nearest end: a
// group amount of -3 becomes 1 and 1.0e9 becomes 65536. The repeat mode is taken as stored, so 9
// stays 9.
TEST_F (ModulatorSamplerTest, AFreshSamplerTakesStoredAttributesLimitedAndTheDefaultForNonFiniteOnes)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // A preload size of 0 (the default) keeps the size the sampler has.
    const struct
    {
        int index;
        double stored;
        float expected;
    } cases[] = {
        { ModulatorSampler::PitchTracking, nan, 1.0f },
        { ModulatorSampler::OneShot, 5.0, 1.0f },
        { ModulatorSampler::Purged, -inf, 0.0f },
        { ModulatorSampler::RRGroupAmount, -3.0, 1.0f },
        { ModulatorSampler::RRGroupAmount, 1.0e9, 65536.0f },
        { ModulatorSampler::VoiceAmount, -4.0, 1.0f },
        { ModulatorSampler::LowPassEnvelopeOrder, inf, 0.0f },
        { ModulatorSampler::PreloadSize, nan, (float) ModulatorSampler::defaultPreloadSize },
        { ModulatorSampler::SamplerRepeatMode, 9.0, 9.0f },
    };

    // Exported once as a base that is valid in every property. Each case then changes a single one
    // of them.
    const auto tree = addSampler ("Source").exportAsValueTree();

    for (const auto& c : cases)
    {
        auto& fresh = addSampler ("Fresh" + juce::String (c.index));
        // A deep copy is needed because trees are shared handles: without it the property set for
        // one case would still be there for the next.
        auto stored = tree.createCopy();
        stored.setProperty (fresh.getIdentifierForParameterIndex (c.index), c.stored, nullptr);
        fresh.restoreFromValueTree (stored);

        EXPECT_EQ (fresh.getAttribute (c.index), c.expected) << c.index << " from " << c.stored;
    }
}

// A microphone position's level is stored in decibels; a file may hold any number there, and the
// voices multiply every sample of the position by it.
TEST_F (ModulatorSamplerTest, AStoredMicrophoneLevelPastItsRangePlaysAsTheNearestEndAndANaNAsTheDefault)
{
    auto& sampler = addSampler();
    // The upper end in gain, derived from the sound's own largest volume so that the rows follow
    // when that constant changes.
    const auto loudest = juce::Decibels::decibelsToGain ((float) ModulatorSamplerSound::maxVolume);

    const struct
    {
        // A var, since a stored property may be a number or, as when read from XML, text. The rows
        // include 1e39, which is past the largest float, and a number written as a string.
        juce::var decibels;
        float gain;
    } rows[] = {
        { 0.0, 1.0f },                                    // control
        { -6.0, juce::Decibels::decibelsToGain (-6.0f) }, // control
        { -1000.0, 0.0f },
        { 1e39, loudest },
        { 400.0, loudest },
        { "1e3", loudest },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
    };

    int numRestored = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.decibels.toString());
        auto state = sampler.exportAsValueTree();
        state.setProperty (SamplerKeys::NumChannels, 2, nullptr);
        auto channels = state.getOrCreateChildWithName (SamplerKeys::channels, nullptr);
        // Removes the channel entries that the export wrote, so that the two appended below are
        // the only ones and take the slots 0 and 1.
        channels.removeAllChildren (nullptr);

        for (int i = 0; i < 2; ++i)
        {
            juce::ValueTree c (SamplerKeys::channelData);
            c.setProperty (SamplerKeys::enabled, true, nullptr);
            c.setProperty (SamplerKeys::level, row.decibels, nullptr);
            channels.appendChild (c, nullptr);
        }

        // Each row restores into a sampler of its own, so a level kept from the row before cannot
        // pass for the right one.
        auto& restored = addSampler ("Restored" + juce::String (numRestored++));
        restored.restoreFromValueTree (state);
        // Without two positions the read of slot 1 below would say nothing about the stored entry.
        ASSERT_EQ (restored.getNumMicPositions(), 2);
        EXPECT_NEAR (restored.getChannelData (1).level, row.gain, 1.0e-4f);
    }
}

// Follows one map through three forms of state: loaded from the pool it is stored as a reference,
// once edited it is stored as a whole tree, and with attributes taken out of the state it falls
// back to the defaults.
TEST_F (ModulatorSamplerTest, StateRoundTripsWithTheMapAndKeepsDefaultsForMissingAttributes)
{
    auto& sampler = addSampler();
    auto mapFile = root.getChildFile ("SampleMaps").getChildFile ("Keys.xml");
    const auto map = sampleMapTree ({ sample (writeSine ("a.wav", 441.0), 60, 0, 63), sample (writeSine ("b.wav", 661.5), 67, 64, 127) },
                                    { { MK::ID, "Keys" } });
    ASSERT_TRUE (map.createXml()->writeTo (mapFile));

    const PoolHelpers::Reference ref (host, mapFile.getFullPathName(), FileHandlerBase::SampleMaps);
    sampler.loadSampleMap (ref);
    ASSERT_EQ (sampler.getNumSounds(), 2);
    // Turned away from its default, so that the restored sampler shows the stored value and not
    // what it was built with.
    sampler.setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::dontSendNotification);

    auto state = sampler.exportAsValueTree();
    EXPECT_EQ (state[MK::SampleMapID].toString(), ref.reference);

    auto& restored = addSampler ("Restored");
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getNumSounds(), 2);
    EXPECT_FALSE (restored.isPitchTracking());

    // Any edit of the loaded map makes the reference alone insufficient; the next export therefore
    // carries the map itself as a child.
    sampler.getSampleMap().getValueTree().getChild (1).setProperty (SK::Root, 70, nullptr);
    auto edited = sampler.exportAsValueTree();
    ASSERT_TRUE (edited.getChildWithName (MK::samplemap).isValid());

    // An older state without the attributes keeps what a new sampler has.
    edited.removeProperty ("PitchTracking", nullptr);
    // The sampler restored into already has pitch tracking off from the first state. Its coming
    // back on shows that an absent attribute is reset to the default rather than left as it was.
    edited.removeProperty ("SamplerRepeatMode", nullptr);
    restored.restoreFromValueTree (edited);
    EXPECT_TRUE (restored.isPitchTracking());
    EXPECT_EQ ((int) restored.getAttribute (ModulatorSampler::SamplerRepeatMode), 3);
    ASSERT_EQ (restored.getNumSounds(), 2);
    // The root of 70 comes from the embedded tree; the file in the pool still says 67.
    EXPECT_EQ (restored.getSoundForTree (restored.getSampleMap().getValueTree().getChild (1))->getRootNote(), 70);
}

// The region covers c4 to c5 with its root at c4, which are the keys 60 to 72. The sample's file
// name contains a space, so the parser has to read the value up to the next opcode and not up to
// the first blank.
TEST_F (ModulatorSamplerTest, AnImportedSfzSetPlaysAndABrokenOneKeepsTheMap)
{
    auto& sampler = addSampler();
    writeSine ("sfz tone.wav", 441.0);
    auto sfz = root.getChildFile ("Samples").getChildFile ("set.sfz");
    sfz.replaceWithText ("<group> lovel=0\n<region> sample=sfz tone.wav pitch_keycenter=c4 lokey=c4 hikey=c5\n");

    SfzImporter (sfz, &sampler).importSfzFile();
    ASSERT_EQ (sampler.getNumSounds(), 1);

    // Key 72 is the upper end of the range and twelve semitones above the root, so the 441 Hz file
    // is heard at 882 Hz. This checks the imported range and the root with one note.
    mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 72, 100, 1));
    auto out = renderBlocks (4);
    EXPECT_NEAR (countCycles (out), out.getNumSamples() * 882.0 / rate, 2.0);

    // The second line has a value with no opcode name in front of it. The import has to throw
    // before it replaces the map, which is why the sampler still has its one sound.
    sfz.replaceWithText ("<region> sample=a.wav\n=3\n");
    EXPECT_THROW (SfzImporter (sfz, &sampler).importSfzFile(), SfzImporter::SfzParsingError);
    EXPECT_EQ (sampler.getNumSounds(), 1);
}

// The audio file is never written: only the name that the importer puts into the map is looked at.
// With a sampler the importer can ask for a pool reference, with a null sampler it has nothing to
// resolve the path against.
TEST_F (ModulatorSamplerTest, AnSfzSetImportedIntoASamplerNamesItsFilesByPoolReference)
{
    auto& sampler = addSampler();
    const auto expansions = root.getChildFile ("Expansions");
    const auto samples = expansions.getChildFile ("Strings").getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory());
    // The expansion has to be enabled and listed with the host before the import, as the reference
    // is formed while the set is being read.
    host.expansionsEnabled = true;
    host.expansionFolder = expansions;
    host.listedExpansions.push_back ({ expansions.getChildFile ("Strings"), "Strings" });

    auto sfz = samples.getChildFile ("set.sfz");
    sfz.replaceWithText ("<region> sample=tone.wav\n");

    // As a saved map names it: inside an expansion, by the expansion's reference, not by a path
    // of this machine. Without a sampler the full path stays.
    const auto inSampler = SfzImporter (sfz, &sampler).importSfzFile();
    EXPECT_EQ (inSampler.getChild (0)[SK::FileName].toString(), "{EXP::Strings}tone.wav");
    EXPECT_EQ (SfzImporter (sfz, nullptr).importSfzFile().getChild (0)[SK::FileName].toString(),
               samples.getChildFile ("tone.wav").getFullPathName());
}

// The requested count is limited to 1 to 8 before anything is sized by it: 0 gives one position
// and 12 gives eight. Every position is a stereo pair, so the matrix has twice as many source
// channels, 16 at most.
TEST_F (ModulatorSamplerTest, MicrophoneCountsAreClampedBeforeTheSlotsAndTheMatrixFollowIt)
{
    auto& sampler = addSampler();

    // requested count, positions, source channels
    for (auto [requested, positions] : { std::pair { 2, 2 }, { 0, 1 }, { 12, 8 }, { 3, 3 } })
    {
        SCOPED_TRACE (requested);
        sampler.setNumChannels (requested);
        EXPECT_EQ (sampler.getNumMicPositions(), positions);
        EXPECT_EQ (sampler.getMatrix().getNumSourceChannels(), 2 * positions);

        // Walks all slots and not just those in use. A slot past the count has to be off with a
        // gain of 0, also when a larger count had switched it on, as in the step from 12 down to
        // 3.
        for (int i = 0; i < ModulatorSampler::maxMicPositions; ++i)
        {
            EXPECT_EQ (sampler.getChannelData (i).enabled, i < positions) << "slot " << i;
            EXPECT_EQ (sampler.getChannelData (i).level, i < positions ? 1.0f : 0.0f) << "slot " << i;
        }
    }

    // The last row left three positions. Each slot gets a different change, so a restore that
    // mixed up the order of the slots would show.
    sampler.getChannelData (1).enabled = false;
    sampler.getChannelData (2).level = 0.5f;
    sampler.getChannelData (0).suffix = "Close";
    auto state = sampler.exportAsValueTree();
    EXPECT_EQ ((int) state[SamplerKeys::NumChannels], 3);

    auto& restored = addSampler ("Restored");
    restored.restoreFromValueTree (state);
    ASSERT_EQ (restored.getNumMicPositions(), 3);
    EXPECT_FALSE (restored.getChannelData (1).enabled);
    // The level passes through decibels in the stored state, so 0.5 comes back only within
    // rounding.
    EXPECT_NEAR (restored.getChannelData (2).level, 0.5f, 1.0e-5f);
    EXPECT_EQ (restored.getChannelData (0).suffix, "Close");

    // A slot the stored channels leave out takes the fallbacks.
    auto channels = state.getChildWithName (SamplerKeys::channels);
    // Removes the entry from the state itself, as the child is a shared handle. The stored count
    // still says 3, so the third slot exists but has no entry to read.
    channels.removeChild (2, nullptr);
    restored.restoreFromValueTree (state);
    EXPECT_FALSE (restored.getChannelData (2).enabled);
    EXPECT_EQ (restored.getChannelData (2).level, 1.0f);
    EXPECT_TRUE (restored.getChannelData (2).suffix.isEmpty());

    // A static matrix keeps its size when a map brings other positions.
    sampler.setAttribute (ModulatorSampler::UseStaticMatrix, 1.0f, juce::dontSendNotification);
    // The static option is set first, while the matrix still has its 6 channels for three
    // positions. Then only the number of positions drops to 1.
    sampler.setNumChannels (1);
    EXPECT_EQ (sampler.getNumMicPositions(), 1);
    EXPECT_EQ (sampler.getMatrix().getNumSourceChannels(), 6);
}

// A script sets the options while the loading thread builds the voices again for a new voice
// amount; the voices read the options as they are built.
TEST_F (ModulatorSamplerTest, TimestretchOptionsSetWhileTheVoicesAreBuiltAgainArriveWhole)
{
    auto& sampler = addSampler();
    TimestretchOptions options[2];
    options[0].mode = (int) TimestretchOptions::TimestretchMode::TimeVariant;
    options[0].preferredEngine = juce::Identifier ("signalsmith");
    options[1].mode = (int) TimestretchOptions::TimestretchMode::VoiceStart;
    // An engine name of 81 characters, much unlike the short name in the first set, so a name that
    // did not arrive whole would not compare equal.
    options[1].preferredEngine = juce::Identifier ("a" + juce::String::repeatedString ("long", 20));
    options[1].tonality = 0.5;
    constexpr int numRounds = 200;

    std::thread script ([&] {
        for (int i = 0; i < numRounds; ++i)
            sampler.setTimestretchOptions (options[i % 2]);
    });

    std::thread loading ([&] {
        // Alternates between 4 and 5 voices, because setting the same amount again would be no
        // change. There are 20 rebuilds against 200 option changes.
        for (int i = 0; i < numRounds / 10; ++i)
            sampler.setAttribute (ModulatorSampler::VoiceAmount, (float) (4 + i % 2), juce::dontSendNotification);
    });

    // Both threads use locals of this function by reference, so they have to be joined before
    // anything is read and before the function returns.
    script.join();
    loading.join();

    const auto last = sampler.getTimestretchOptions();
    // The last round has the index 199, and 199 % 2 is 1, so the second set is the one that stays.
    EXPECT_EQ (last.preferredEngine, options[1].preferredEngine);
    EXPECT_EQ (last.mode, options[1].mode);

    auto& restored = addSampler ("Restored");
    restored.restoreFromValueTree (sampler.exportAsValueTree());
    // The options are stored at once but reach the voices by a job, so the active mode is polled
    // while the options can be read directly.
    ASSERT_TRUE (renderUntil ([&] { return restored.getActiveStretchMode() == TimestretchOptions::TimestretchMode::VoiceStart; }));
    EXPECT_EQ (restored.getTimestretchOptions().preferredEngine, options[1].preferredEngine);
    EXPECT_DOUBLE_EQ (restored.getTimestretchOptions().tonality, 0.5);
}

// The sample lasts 4 seconds, so a number of quarters q gives it a source tempo of 15 times q: 8
// quarters make 120 and 16 make 240. The stretch ratio is the host's tempo over that source tempo,
// and in the rows it does not go above 2.
TEST_F (ModulatorSamplerTest, TempoSyncedStartsTakeTheirRatioFromTheHostTempo)
{
    auto& sampler = addSampler();

    // Held whole in memory and pre-rolled at once, so a render faster than real time never waits
    // for the loading thread.
    sampler.setAttribute (ModulatorSampler::PreloadSize, -1.0f, juce::dontSendNotification);
    sampler.getSampleMap().loadUnsavedValueTree (
        sampleMapTree ({ sample (writeSine ("bar.wav", 441.0, 0.5f, (int) (4 * rate)), 60, 0, 96) }));
    ASSERT_EQ (sampler.getNumSounds(), 1);
    // A handle to the sample's own tree, so a later change of the number of quarters reaches the
    // sound without a reload. The references to the sound and its stream hold only as long as the
    // map is not loaded again.
    auto sampleTree = sampler.getSampleMap().getValueTree().getChild (0);
    auto& sound = *sampler.getSoundForTree (sampleTree);
    auto& stream = *sound.getSound (0);

    // Options reach the voices in a loading-thread job.
    TimestretchOptions options;
    options.mode = (int) TimestretchOptions::TimestretchMode::TempoSynced;
    options.skipLatency = true;
    sampler.setTimestretchOptions (options);
    // The ratio for a voice start depends on the mode, so the cases below have to wait until the
    // voices run in tempo-synced mode.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getActiveStretchMode() == TimestretchOptions::TimestretchMode::TempoSynced; }));
    EXPECT_EQ (sampler.exportAsValueTree().getChildWithName ("TimestretchOptions")["Mode"].toString(), "TempoSynced");

    struct Case
    {
        // With 0 as the number of quarters the count is derived from the host's tempo. At 300 the
        // sampler takes 16 quarters, a source tempo of 240, and 300 / 240 gives 1.25. With a fixed
        // count of 4 the source tempo is 60; 300 / 60 would be 5, and the expected ratio is 2.
        double hostTempo, numQuarters, quarters, sourceTempo, ratio;
    };

    // A host without a clock (tempo 0) counts as 120 instead of dividing by zero.
    constexpr int voice = 3;

    for (auto c : { Case { 120.0, 0.0, 8.0, 120.0, 1.0 }, Case { 300.0, 0.0, 16.0, 240.0, 1.25 },
                    Case { 300.0, 4.0, 4.0, 60.0, 2.0 }, Case { 0.0, 0.0, 8.0, 120.0, 1.0 } })
    {
        SCOPED_TRACE (c.hostTempo);
        // Set before the tempo and the voice start, because the entry is computed when the voice
        // start asks for its ratio.
        sampleTree.setProperty (SK::NumQuarters, c.numQuarters, nullptr);
        sampler.getTempoSyncer().tempoChanged (c.hostTempo);

        EXPECT_NEAR (sampler.getStretchRatioForVoiceStart (voice, sound, stream), c.ratio, 1.0e-9);
        const auto& entry = sampler.getTempoSyncer().getEntry (voice);
        EXPECT_DOUBLE_EQ (entry.quarters, c.quarters);
        EXPECT_NEAR (entry.sourceTempo, c.sourceTempo, 1.0e-9);
        // The ratio is kept per voice: asking for it later by the voice alone gives what the start
        // computed.
        EXPECT_NEAR (sampler.getStretchRatio (voice), c.ratio, 1.0e-9);
        // The neighbouring entry has never had a start, so its length is still 0.
        EXPECT_EQ (sampler.getTempoSyncer().getEntry (voice + 1).length, 0.0) << "only the starting voice's entry";
    }

    // Transport positions wrap within the sample's quarters; entries without a sample stay put.
    sampler.getTempoSyncer().onTransportChange (true, 10.0);
    // The last row left 8 quarters. Transport position 10 wraps to 2, a quarter of the way through
    // the 4 seconds, which is frame 44100.
    EXPECT_NEAR (sampler.getTempoSyncer().getEntry (voice).position, 2.0 / 8.0 * 4.0 * rate, 1.0);
    EXPECT_EQ (sampler.getTempoSyncer().getEntry (0).position, 0.0f);

    // A playing voice at twice the speed keeps its pitch and ends after half the sample.
    sampleTree.setProperty (SK::NumQuarters, 4.0, nullptr);
    // Four quarters in 4 seconds are a tempo of 60, so the host at 240 asks for four times the
    // speed, and the ratio ends at its upper end of 2.
    sampler.getTempoSyncer().tempoChanged (240.0);
    queue (NorvoEvent::Type::NoteOn, 60);
    // 300 blocks are about 3.5 seconds, long enough for a sample of 4 seconds at double speed to
    // end inside the buffer.
    auto out = renderBlocks (300);
    const auto heard = out.getMagnitude (0, 0, out.getNumSamples());
    EXPECT_GT (heard, 0.1f);
    int lastFrame = out.getNumSamples();

    // Steps back from the end over what is practically silence; what remains is the time the voice
    // was heard.
    while (lastFrame > 0 && std::abs (out.getSample (0, lastFrame - 1)) < 1.0e-4f)
        --lastFrame;

    EXPECT_NEAR (lastFrame / rate, 2.0, 0.25);
    // Cycles per second of the heard part. A voice that was merely resampled at double speed would
    // read about 882 here.
    EXPECT_NEAR (countCycles (out) / (lastFrame / rate), 441.0, 25.0);
    EXPECT_EQ (sampler.getNumActiveVoices(), 0);

    // Without tempo sync the ratio is the one scripts set.
    sampler.setCurrentStretchRatio (0.5);
    // Default options mean that stretching is disabled. The script's ratio was set beforehand, and
    // it counts only now that no tempo decides.
    sampler.setTimestretchOptions ({});
    ASSERT_TRUE (renderUntil ([&] { return sampler.getActiveStretchMode() == TimestretchOptions::TimestretchMode::Disabled; }));
    EXPECT_EQ (sampler.getStretchRatioForVoiceStart (voice, sound, stream), 0.5);
    EXPECT_FALSE (sampler.exportAsValueTree().getChildWithName ("TimestretchOptions").isValid());
}

// Runs the patterns one after another on a single selection, so each row starts from what the row
// before left. A plain pattern replaces the selection, add: joins its matches to it and sub: takes
// them out.
TEST_F (ModulatorSamplerTest, FileNamePatternsSelectAddAndRemoveSoundsAndABadOneChangesNothing)
{
    auto& sampler = addSampler();
    const juce::StringArray names { "piano_C3", "piano_C4", "violin_sus", "violin_stac" };
    std::vector<juce::ValueTree> samples;

    for (auto& n : names)
        samples.push_back (sample (writeSine (n + ".wav", 441.0), 60, 0, 127));

    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree (samples));
    ASSERT_EQ (sampler.getNumSounds(), 4);

    auto selectedNames = [] (const SampleSelection& s) {
        juce::StringArray result;

        // Reduced to bare file names and sorted, so that a row does not depend on the order in
        // which sounds were selected.
        for (auto& sound : s)
            result.add (juce::File (sound->getPropertyAsText (SK::FileName)).getFileNameWithoutExtension());

        result.sort (false);
        return result.joinIntoString (",");
    };

    SampleSelection selection;

    // pattern, whether it compiles, the selection afterwards
    const std::tuple<const char*, bool, const char*> cases[] = {
        { "piano", true, "piano_C3,piano_C4" },
        { "add:violin&sus", true, "piano_C3,piano_C4,violin_sus" },
        { "sub:_C3", true, "piano_C4,violin_sus" },
        { "(unclosed", false, "piano_C4,violin_sus" },
        { "add:ok&[", false, "piano_C4,violin_sus" },
        { "sub:violin&sus", true, "piano_C4" },
        { "", true, "piano_C3,piano_C4,violin_stac,violin_sus" },
        { "C[34]$", true, "" },
        { "_C[34]\\.wav$", true, "piano_C3,piano_C4" },
    };

    for (auto [pattern, compiles, expected] : cases)
    {
        SCOPED_TRACE (pattern);
        // Parts joined by & all have to match: violin&sus takes violin_sus but not violin_stac.
        // One part that does not compile fails the whole pattern, so in add:ok&[ the good part is
        // not applied either. C[34]$ finds nothing because the text searched ends in .wav.
        const auto r = selectSoundsByFileName (pattern, sampler, selection);
        EXPECT_EQ (r.wasOk(), compiles);

        if (! compiles)
        {
            EXPECT_TRUE (r.getErrorMessage().startsWith ("Invalid file name pattern"));
        }

        EXPECT_EQ (selectedNames (selection), expected);
    }
}

// The name of the second file is a run of 40 letters a, then an exclamation mark and a b. The
// nested repetition can split such a run in a huge number of ways and none of them leads to a
// match, so the search has to give up by itself.
TEST_F (ModulatorSamplerTest, AFileNamePatternThatGivesUpSaysWhyAndChangesNothing)
{
    auto& sampler = addSampler();
    const auto backtracking = juce::String::repeatedString ("a", 40) + "!b";
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("piano.wav", 441.0), 60, 0, 127),
                                                                  sample (writeSine (backtracking + ".wav", 441.0), 60, 0, 127) }));
    ASSERT_EQ (sampler.getNumSounds(), 2);

    SampleSelection selection;
    // Makes a known selection first, so that the check at the end can tell an untouched selection
    // from an emptied one.
    ASSERT_TRUE (selectSoundsByFileName ("piano", sampler, selection).wasOk());

    // The names are whole paths, and the temporary folder's random hex digits may hold "ab": the
    // pattern asks for the file's own ending so only the long run of a's can meet it.
    const auto r = brindle::test::callWithin (std::chrono::seconds (60), [&] { return selectSoundsByFileName ("(a+)+b\\.wav", sampler, selection); });
    EXPECT_EQ (r.getErrorMessage(), "Invalid file name pattern \"(a+)+b\\.wav\": the search gave up: the pattern tries too many ways to match this text");
    // Still the sound chosen before: the pattern compiles but fails during the search, and a
    // failure of that kind must not leave a half-made selection either.
    ASSERT_EQ (selection.getNumSelected(), 1);
    EXPECT_TRUE (selection.getSelectedItem (0)->getPropertyAsText (SampleKeys::FileName).contains ("piano"));
}

// Values written from this thread pass through a hand-over that the audio thread empties at the
// start of its work on a block. Between the write and that block the old state is in force, which
// is what the first pair of checks looks at.
TEST_F (ModulatorSamplerTest, AScriptsGroupSelectionReachesTheAudioThreadFromTheNextBlockOn)
{
    auto& sampler = addSampler();
    loadGroupedMap (sampler, 3);
    // Switched off so that the sampler does not advance its own group between the notes.
    sampler.setRoundRobinEnabled (false);

    // Collects each group once and in order, as several voices may belong to one group. The two
    // blocks after the note-off let the voices end before the next call.
    auto playedGroups = [&] {
        queue (NorvoEvent::Type::NoteOn, 60);
        renderBlocks (1);
        juce::Array<int> groups;

        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* v = sampler.getModulatorSynthVoice (i); v != nullptr && v->isVoiceActive())
                groups.addIfNotAlreadyThere (dynamic_cast<ModulatorSamplerSound*> (v->getCurrentSound())->getRRGroup());

        groups.sort();
        queue (NorvoEvent::Type::NoteOff, 60);
        renderBlocks (2);
        return groups;
    };

    std::array<int, ModulatorSampler::numSelectionValues> values;
    // The array starts out uninitialised; -1 marks an entry that selects nothing. The entries set
    // to 1 below choose the groups 1 and 3, and the count passed along is the number of groups
    // chosen.
    values.fill (-1);
    values[1] = values[3] = 1;

    // Written here, not on the audio thread: it waits in the hand-over until the next block.
    ASSERT_TRUE (sampler.setGroupSelection (values, 2, -1));
    // Accepted, but not yet seen: no block has been rendered since the write.
    EXPECT_FALSE (sampler.isUsingGroupSelection());
    EXPECT_EQ (playedGroups(), juce::Array<int> ({ 1, 3 }));
    EXPECT_TRUE (sampler.isUsingGroupSelection());

    values.fill (-1);
    ASSERT_TRUE (sampler.setGroupSelection (values, 0, -1));
    EXPECT_EQ (playedGroups().size(), 1) << "all -1 returns to the single current group";
    EXPECT_FALSE (sampler.isUsingGroupSelection());

    // A full hand-over refuses instead of overwriting what the audio thread has not read.
    int accepted = 0;

    // No block is rendered in this loop, so nothing empties the hand-over. The bound of 1000 ends
    // the loop should it never fill, and the check after it then fails.
    while (sampler.setGroupSelection (values, 0, -1) && accepted < 1000)
        ++accepted;

    EXPECT_LT (accepted, 1000);
    // One block is enough for the audio thread to read what is waiting and make room again.
    renderBlocks (1);
    EXPECT_TRUE (sampler.setGroupSelection (values, 0, -1));
}

// Setting a gain switches the group gains on, and changing the group amount switches them off
// while the table keeps its contents. The steps depend on each other, since each looks at what the
// earlier ones left in the table.
TEST_F (ModulatorSamplerTest, GroupGainsGrowWithTheAmountKeepTheirValuesAndStopWhenItIsSet)
{
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (sampler.getGroupGain (2), 1.0f) << "off: every group plays at unity";

    const struct
    {
        int group;
        float gain;
        bool stored;
        float expected;
    } cases[] = { { 1, 0.5f, true, 0.5f }, { 2, std::numeric_limits<float>::infinity(), true, 0.0f }, { 2, std::numeric_limits<float>::denorm_min(), true, 0.0f }, { 2, std::nanf (""), true, 0.0f }, { 3, 0.5f, false, 0.0f }, { 0, 0.5f, false, 0.0f } };

    // An infinite, a denormal and a not-a-number gain are accepted but stored as 0, so none of
    // them can reach the multiplication of the audio. Groups 3 and 0 lie outside the amount of 2:
    // the call refuses them, and reading them gives 0.
    for (const auto& c : cases)
    {
        EXPECT_EQ (sampler.setGroupGain (c.group, c.gain), c.stored) << c.group << " " << c.gain;
        EXPECT_EQ (sampler.getGroupGain (c.group), c.expected) << c.group << " " << c.gain;
    }

    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 4.0f, juce::dontSendNotification);
    EXPECT_EQ (sampler.getGroupGain (1), 1.0f) << "a new amount switches them off";

    // Setting group 4 turns the gains on again, and with them the 0.5 that group 1 was given
    // earlier. The amount grew from 2 to 4, so group 3 is a new entry at 1.
    sampler.setGroupGain (4, 0.25f);
    EXPECT_EQ (sampler.getGroupGain (1), 0.5f) << "the table keeps what it held";
    EXPECT_EQ (sampler.getGroupGain (3), 1.0f) << "new entries start at unity";
    EXPECT_EQ (sampler.getGroupGain (4), 0.25f);

    // With an amount of 1 the table still has four entries, which is why group 4 can be set and
    // read below.
    sampler.setAttribute (ModulatorSampler::RRGroupAmount, 1.0f, juce::dontSendNotification);
    sampler.setGroupGain (4, 0.75f);
    EXPECT_EQ (sampler.getGroupGain (4), 0.75f) << "a smaller amount does not shrink the table";
}

// Each source in a fresh instance, as a preset load meets it.
TEST_F (ModulatorSamplerTest, AMonolithMapPlaysEachSampleAtItsRootAndAnOctaveUp)
{
    // Each round builds a whole fixture of its own, with its own folder, controller and pool, so
    // the second way of loading cannot profit from what the first left in a pool.
    for (bool fromPool : { true, false })
    {
        SCOPED_TRACE (fromPool ? "pool" : "embedded");
        struct Instance : public ModulatorSamplerTest
        {
            // The base class leaves the test body abstract; an empty one makes the fixture usable
            // as a plain object. Its set-up is all in the constructor, so nothing else has to be
            // called.
            void TestBody() override {}
        } instance;
        auto map = writeMonolithMap (instance.root, rate);
        auto& sampler = instance.addSampler();

        if (fromPool)
            sampler.loadSampleMap (PoolHelpers::Reference (instance.host, instance.root.getChildFile ("SampleMaps/Tones.xml").getFullPathName(),
                                                           FileHandlerBase::SampleMaps));
        else
            sampler.getSampleMap().loadUnsavedValueTree (map);

        ASSERT_EQ (sampler.getNumSounds(), 2);
        // Shows that the sounds come out of the shared file and not from single files.
        ASSERT_NE (sampler.getSampleMap().getMonolith(), nullptr);

        // Key 72 lies in the second sample's range of 64 to 127, so it plays the 661.5 Hz tone
        // five semitones up: 661.5 times 1.335 is 883 Hz, which over 2048 frames differs from 882
        // by a twentieth of a cycle. Key 79 is the octave of that sample's root 67.
        for (auto [note, hz] : { std::pair { 60, 441.0 }, { 72, 882.0 }, { 67, 661.5 }, { 79, 1323.0 } })
        {
            SCOPED_TRACE (note);
            instance.queue (NorvoEvent::Type::NoteOn, note);
            auto out = instance.renderBlocks (4);
            EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.3f);
            EXPECT_NEAR (countCycles (out), out.getNumSamples() * hz / rate, 2.0);
            instance.queue (NorvoEvent::Type::NoteOff, note);
            instance.renderBlocks (2);
        }

        // The state stores what it loaded.
        auto state = sampler.exportAsValueTree();
        // The state holds either the reference or the map tree: a pool map needs only its name, an
        // embedded one has no name to be found by.
        EXPECT_EQ (state[MK::SampleMapID].toString().isNotEmpty(), fromPool);
        EXPECT_EQ (state.getChildWithName (MK::samplemap).isValid(), ! fromPool);

        // A file map after the monolith streams floats again.
        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (instance.writeSine ("after.wav", 441.0), 60, 0, 127) }));
        // Key 60 is played again, this time from a 24 bit WAV, so the streams have to change from
        // the codec's integer data to floats for the sound to be right.
        instance.queue (NorvoEvent::Type::NoteOn, 60);
        EXPECT_GT (instance.renderBlocks (4).getMagnitude (0, 0, 4 * blockSize), 0.3f);
    }
}

// With sorting by group switched on, a note picks its sounds from lists kept per group instead of
// testing every sound. The lists have to follow the map, and the collector exists only while the
// option is on, so the pointer must not be used after it is switched off.
TEST_F (ModulatorSamplerTest, TheGroupedCollectorPlaysTheCurrentGroupAndFollowsTheMap)
{
    auto& sampler = addSampler();
    loadGroupedMap (sampler, 3);
    sampler.setSortByRRGroup (true);
    auto* collector = sampler.getGroupedCollector();
    ASSERT_NE (collector, nullptr);

    for (int g = 1; g <= 3; ++g)
        EXPECT_EQ (collector->getNumSoundsInGroup (g), 1);

    // Gives 0 when the note started nothing. The last started voice is cleared at the end, so a
    // later note without a sound cannot be mistaken for the one before it.
    auto playedGroup = [&] (int note) {
        queue (NorvoEvent::Type::NoteOn, note);
        renderBlocks (1);
        auto* v = sampler.getLastStartedVoice();
        const auto group = v != nullptr && v->isVoiceActive()
                               ? dynamic_cast<ModulatorSamplerSound*> (v->getCurrentSound())->getRRGroup()
                               : 0;
        queue (NorvoEvent::Type::NoteOff, note);
        renderBlocks (1);
        sampler.clearLastStartedVoice();
        return group;
    };

    for (int expected : { 2, 3, 1 })
        EXPECT_EQ (playedGroup (60), expected);

    // Moving a sample to another group reaches the lists on the message thread.
    sampler.getSampleMap().getValueTree().getChild (2).setProperty (SK::RRGroup, 1, nullptr);
    // The third sample moves from group 3 to group 1, so list 1 then holds two sounds and list 3
    // none.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return collector->getNumSoundsInGroup (1) == 2; }));
    EXPECT_EQ (collector->getNumSoundsInGroup (3), 0);
    EXPECT_EQ (playedGroup (60), 2);
    // The round robin goes on by number whether or not a group has a sound, so the turn of group 3
    // passes in silence and the next note is in group 1.
    EXPECT_EQ (playedGroup (60), 0) << "group 3 lost its only sample";

    sampler.setSortByRRGroup (false);
    EXPECT_EQ (sampler.getGroupedCollector(), nullptr);
    EXPECT_EQ (playedGroup (60), 1) << "the sounds' own test again";
}

// The grouped lists follow the map on the message thread; a note that comes before they do must
// meet only sounds the sampler still has.
TEST_F (ModulatorSamplerTest, TheGroupedCollectorOffersNoRemovedSoundBeforeItsListsFollowTheMap)
{
    // Each row changes the map without pumping the message loop afterwards, so the notes that
    // follow meet group lists that still describe the old map.
    auto& sampler = addSampler();
    auto& map = sampler.getSampleMap();

    struct Row
    {
        const char* name;
        std::function<void()> change;
    };

    const Row rows[] = {
        { "the map cleared", [&] { map.clear(); } },
        { "one sample removed", [&] {
             // In this mode the removal takes effect at once. Without it the sound would go by a
             // later job, and the notes could come before there was anything stale to meet.
             map.setSyncEditMode (true);
             map.getValueTree().removeChild (1, nullptr);
             map.setSyncEditMode (false);
         } },
        { "another map loaded", [&] { loadGroupedMap (sampler, 2); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        loadGroupedMap (sampler, 3);
        sampler.setSortByRRGroup (true);
        auto* collector = sampler.getGroupedCollector();
        // The lists have to describe the three loaded sounds first; otherwise the change would
        // have no old entries to leave behind.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
            return collector->getNumSoundsInGroup (1) == 1 && collector->getNumSoundsInGroup (2) == 1 && collector->getNumSoundsInGroup (3) == 1;
        }));

        row.change();

        // Three notes, so that the round robin comes past each of the old map's groups.
        for (int i = 0; i < 3; ++i)
        {
            sampler.clearLastStartedVoice();
            queue (NorvoEvent::Type::NoteOn, 60);
            renderBlocks (1);

            // Starting nothing is a valid outcome, for example after the map was cleared. Only a
            // voice that did start is examined.
            if (auto* v = sampler.getLastStartedVoice(); v != nullptr && v->isVoiceActive())
            {
                auto* sound = dynamic_cast<ModulatorSamplerSound*> (v->getCurrentSound());
                ASSERT_NE (sound, nullptr);
                // Looks the sound up again by its own tree. A removed sound is no longer found
                // that way, so getting the same pointer back proves that the sampler still holds
                // it.
                EXPECT_EQ (sampler.getSoundForTree (sound->getData()), sound) << "a sound of the sampler";
            }

            queue (NorvoEvent::Type::NoteOff, 60);
            renderBlocks (1);
        }

        // Ends the collector before the next row loads its map, and the pumping that follows lets
        // pending updates of the lists run out.
        sampler.setSortByRRGroup (false);
        brindle::test::runMessageLoopFor (50);
    }
}

// The sample is in memory as a whole, so the jump to the release position does not wait for the
// disk. An envelope with a release of one second keeps the voice alive after the note-off; without
// it there would be nothing left to listen to.
TEST_F (ModulatorSamplerTest, ANoteOffFadesIntoTheReleaseStartAudio)
{
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSampler::PreloadSize, -1.0f, juce::dontSendNotification);
    sampler.addDefaultEnvelope();
    auto* envelope = sampler.getGainChain().getChildProcessor (0);
    ASSERT_NE (envelope, nullptr);
    envelope->setAttribute (SimpleEnvelope::Release, 1000.0f, juce::dontSendNotification);

    // One second at 441 Hz, then one at 1323 Hz where the release starts.
    constexpr int half = (int) rate;
    auto f = writeTwoTones ("release.wav");

    auto s = sample (f, 60, 0, 96);
    // Frame 44100 is where the second tone begins, so the cycle count alone tells whether the
    // voice has moved to the release part.
    s.setProperty (SK::ReleaseStart, half, nullptr);
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ s }));
    ASSERT_EQ (sampler.getNumSounds(), 1);

    queue (NorvoEvent::Type::NoteOn, 60);
    // 8 blocks are 4096 frames, or 41 cycles of 441 Hz, and end far before the change of tone at
    // frame 44100.
    auto held = renderBlocks (8);
    EXPECT_NEAR (countCycles (held), held.getNumSamples() * 441.0 / rate, 2.0);

    // After the crossfade into the release position the tone is the second one.
    queue (NorvoEvent::Type::NoteOff, 60);
    // These blocks cover the fade between the two positions, where both tones sound together, and
    // are not counted.
    renderBlocks (8);
    auto released = renderBlocks (8);
    // The envelope is falling meanwhile, so the level asked for is far below the 0.5 of the file.
    EXPECT_GT (released.getMagnitude (0, 0, released.getNumSamples()), 0.05f);
    EXPECT_NEAR (countCycles (released), released.getNumSamples() * 1323.0 / rate, 3.0);
}

// The file ends with the 1323 Hz tone, so a reversed voice begins with it: 123 cycles in 4096
// frames instead of 41. The third row goes back to forward, which shows that reversing can be
// taken back.
TEST_F (ModulatorSamplerTest, AReversedSamplerPlaysItsSamplesFromTheEnd)
{
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSampler::PreloadSize, -1.0f, juce::dontSendNotification);
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeTwoTones ("reverse.wav"), 60, 0, 96) }));

    // reversed, the tone the note starts with
    for (auto [reversed, hz] : { std::pair { false, 441.0 }, { true, 1323.0 }, { false, 441.0 } })
    {
        SCOPED_TRACE (reversed);
        sampler.setAttribute (ModulatorSampler::Reversed, reversed ? 1.0f : 0.0f, juce::dontSendNotification);
        ASSERT_TRUE (renderUntil ([&] { return sampler.isSamplerReversed() == reversed; }));

        queue (NorvoEvent::Type::NoteOn, 60);
        auto out = renderBlocks (8);
        EXPECT_NEAR (countCycles (out), out.getNumSamples() * hz / rate, 3.0);
        queue (NorvoEvent::Type::NoteOff, 60);
        renderBlocks (2);
    }
}

// The loading thread gets to the jobs after the audio stopped for them: what is asked last, before
// any of them ran, is what the sampler ends with.
TEST_F (ModulatorSamplerTest, TheReversedStateAskedLastWinsWhenTheJobsRunLater)
{
    // Asks for several states in a row while audio is running, so that none of the jobs has run
    // when the last request is made. A job that carried its own value, or toggled what it found,
    // would end wrong for some of these rows.
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeTwoTones ("turned.wav"), 60, 0, 96) }));
    auto* sound = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0));
    ASSERT_NE (sound, nullptr);

    // values asked one after another while the audio runs, each row from playing forwards
    const std::vector<float> rows[] = { { 1.0f }, { 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f }, { 0.0f }, { 1.0f, 1.0f, 0.0f } };

    // The rendered block makes the audio count as running; the requests then have to wait for it
    // to stop. The callback is queued behind them, so once it has run all of them have.
    const auto askAndWait = [&] (const std::vector<float>& asked) {
        renderBlocks (1);

        for (auto v : asked)
            sampler.setAttribute (ModulatorSampler::Reversed, v, juce::dontSendNotification);

        std::atomic<bool> done { false };
        sampler.callWhenLoadingIsDone ([&] { done = true; });
        return renderUntil ([&] { return done.load(); });
    };

    for (const auto& asked : rows)
    {
        SCOPED_TRACE (juce::String (asked.size()) + " values, the last " + juce::String (asked.back()));
        // Brings the sampler back to forward before each row, so no result depends on the order of
        // the rows.
        ASSERT_TRUE (askAndWait ({ 0.0f }));
        ASSERT_FALSE (sampler.isSamplerReversed());
        ASSERT_TRUE (askAndWait (asked));

        const bool expected = asked.back() > 0.5f;
        EXPECT_EQ (sampler.isSamplerReversed(), expected);
        // The state is kept on four levels: the sampler, its sound, the sound's stream and the
        // exported tree. All have to agree, since the voice reads the stream while a saved project
        // reads the tree.
        EXPECT_EQ (sound->isReversed(), expected);
        EXPECT_EQ (sound->getSound (0)->isReversed(), expected);
        EXPECT_EQ ((bool) sampler.exportAsValueTree()["Reversed"], expected);
    }
}

// A size of -1 means the whole sample. The sample has 88200 frames, so 4096 keeps only its
// beginning in memory.
TEST_F (ModulatorSamplerTest, ANewPreloadSizeReloadsEveryPreloadBuffer)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeTwoTones ("long.wav"), 60, 0, 96) }));
    // The stream stays the same object through a change of the preload size, as only its buffer is
    // loaded again.
    auto* stream = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0))->getSound (0);
    const auto before = sampler.getMemoryUsage();

    // size asked for, whether the whole sample then sits in memory; 0 changes nothing
    for (auto [size, whole] : { std::pair { -1, true }, { 0, true }, { 4096, false } })
    {
        SCOPED_TRACE (size);
        sampler.setAttribute (ModulatorSampler::PreloadSize, (float) size, juce::dontSendNotification);
        ASSERT_TRUE (renderUntil ([&] { return stream->isEntireSampleLoaded() == whole; }));
        // Asking for 0 leaves the size of the row before, so the attribute still reads -1.
        EXPECT_EQ ((int) sampler.getAttribute (ModulatorSampler::PreloadSize), size == 0 ? -1 : size);
        // The figure from before was taken at the default size. Whole samples take more than that,
        // and 4096 frames do not.
        EXPECT_EQ (sampler.getMemoryUsage() > before, whole);
    }

    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_GT (renderBlocks (4).getMagnitude (0, 0, 4 * blockSize), 0.3f);

    // A state without the property keeps the size.
    auto state = sampler.exportAsValueTree();
    // The size is taken out of the state so that the restore finds nothing to apply, and 4096 has
    // to survive.
    state.removeProperty ("PreloadSize", nullptr);
    sampler.restoreFromValueTree (state);
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSampler::PreloadSize), 4096);
}

// Two limits work together here: the number of voices that exist, rebuilt by a loading job, and
// the number that may sound, which is worked out from the limit and the groups that play at once.
TEST_F (ModulatorSamplerTest, TheVoiceAmountRebuildsTheVoicesAndTheLimitsFollowTheGroupsThatMaySound)
{
    auto& sampler = addSampler();
    // A multiplier of 1 makes the number of voices equal to the amount asked for.
    sampler.setVoiceAmountMultiplier (1);

    // From fewer voices, so that an amount above the largest, which is clamped to it, is a change.
    sampler.setAttribute (ModulatorSampler::VoiceAmount, 12.0f, juce::dontSendNotification);
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumVoices() == 12; }));
    sampler.setAttribute (ModulatorSynth::VoiceLimit, 300.0f, juce::dontSendNotification);
    sampler.setAttribute (ModulatorSampler::VoiceAmount, 300.0f, juce::dontSendNotification);
    // 300 is brought down to 256. The voice limit, set to 300 while only 12 voices existed, reads
    // 256 afterwards.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumVoices() == 256; }));
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSampler::VoiceAmount), 256);
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSynth::VoiceLimit), 256);

    sampler.setAttribute (ModulatorSampler::VoiceAmount, 12.0f, juce::dontSendNotification);
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumVoices() == 12; }));
    // The limit also follows downwards: it cannot stay at 256 when only 12 voices are left.
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSynth::VoiceLimit), 12);

    loadGroupedMap (sampler, 2);
    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_GT (renderBlocks (2).getMagnitude (0, 0, 2 * blockSize), 0.3f);

    std::array<int, ModulatorSampler::numSelectionValues> threeGroups;
    // Every entry starts as not selected. The map has two groups but the selection counts three,
    // which lets the expected numbers tell which of the two counts was used.
    threeGroups.fill (-1);
    threeGroups[0] = threeGroups[1] = threeGroups[2] = 1;

    struct Case
    {
        int limit;
        bool crossfade;
        int selectedGroups;
        int expected;
    };

    // The crossfaded groups all sound; otherwise the groups a script selected do.
    for (auto c : { Case { 1, false, 0, 2 }, Case { 200, true, 0, 256 }, Case { 3, true, 0, 6 }, Case { 3, false, 3, 9 },
                    Case { 3, true, 3, 6 } })
    {
        // The limit is multiplied by the groups that sound: 3 times two crossfaded groups is 6, 3
        // times three selected groups is 9, and with both the crossfade decides, so it is 6 again.
        // 200 times two is capped at 256, and a limit of 1 counts as 2.
        SCOPED_TRACE (c.limit);
        sampler.setAttribute (ModulatorSampler::CrossfadeGroups, c.crossfade ? 1.0f : 0.0f, juce::dontSendNotification);
        sampler.setAttribute (ModulatorSynth::VoiceLimit, (float) c.limit, juce::dontSendNotification);

        if (c.selectedGroups > 0)
            sampler.setGroupSelection (threeGroups, c.selectedGroups, -1);

        // The selection is picked up by the audio thread, so one block has to run before the limit
        // can reflect it.
        renderBlocks (1);
        EXPECT_EQ (sampler.getSoftVoiceLimit(), c.expected);
        // The attribute shows the limit as set, at least 2, without the factor for the groups.
        EXPECT_EQ ((int) sampler.getAttribute (ModulatorSynth::VoiceLimit), juce::jmax (2, c.limit));
    }
}

// No block has been rendered yet when the first callback is asked for, so nothing has to be waited
// for and it has run by the time the call returns. With audio running the same call only queues.
TEST_F (ModulatorSamplerTest, AJobWaitsForTheLoadingJobsQueuedBeforeIt)
{
    auto& sampler = addSampler();
    // The queued job runs on the loading thread while the test reads the count.
    std::atomic<int> runs { 0 };
    sampler.callWhenLoadingIsDone ([&] { ++runs; });
    EXPECT_EQ (runs.load(), 1);

    // While the audio runs, a new preload size waits for the voices to stop; the job queues
    // behind it.
    renderBlocks (1);
    sampler.setAttribute (ModulatorSampler::PreloadSize, 4096.0f, juce::dontSendNotification);
    // Adds 10 if the new size is already in force and 100 if it is not, so the sum itself tells
    // the order of the jobs: 1 + 10 = 11 is right, 101 would mean the callback overtook the
    // change.
    sampler.callWhenLoadingIsDone ([&] { runs += (int) sampler.getAttribute (ModulatorSampler::PreloadSize) == 4096 ? 10 : 100; });
    EXPECT_EQ (runs.load(), 1);
    ASSERT_TRUE (renderUntil ([&] { return runs > 1; }));
    EXPECT_EQ (runs.load(), 11);
}

// First shows that a reload does read the file again, as the count goes from 1 to 2. Only then
// does keeping 2 sounds after the file is deleted mean that the failed reload left the map alone.
TEST_F (ModulatorSamplerTest, ReloadingAMapWhoseFileWentAwayKeepsTheSounds)
{
    auto& sampler = addSampler();
    const auto mapFile = loadMapThatGrowsOnDisk (sampler, "Gone");

    // A pool entry edited on disk comes back with its new samples.
    sampler.reloadSampleMap();
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 2; }));

    mapFile.deleteFile();
    sampler.reloadSampleMap();
    // There is no event to wait for when nothing happens, so a few blocks are rendered to give a
    // wrong reload the chance to run.
    renderBlocks (4);
    EXPECT_EQ (sampler.getNumSounds(), 2);
}

// The map file has grown to two samples since it was loaded, so any reload shows as a second
// sound. The three steps are ordered so that the two that must not reload come first.
TEST_F (ModulatorSamplerTest, ChangingDuplicateSamplesReloadsTheMapsOfThatPoolOnly)
{
    auto& sampler = addSampler();
    loadMapThatGrowsOnDisk (sampler, "Shared");

    auto* pool = sampler.getSamplerSoundPool();
    ASSERT_NE (pool, nullptr);

    auto otherRoot = root.getChildFile ("Other");
    // A second handler with its own folder owns another pool of the same type. It uses the same
    // host, so only the identity of the pool keeps the two apart.
    brindle::test::TestFileHandler other { host, otherRoot };
    auto* otherPool = dynamic_cast<ModulatorSamplerSoundPool*> (other.getPoolCollection()->getPoolForType (FileHandlerBase::Samples));
    ASSERT_NE (otherPool, nullptr);

    struct Step
    {
        ModulatorSamplerSoundPool* pool;
        bool allow;
        int soundsAfter;
    };

    // The same value, and another pool's change, reload nothing; this pool's change reloads.
    for (auto step : { Step { pool, true, 1 }, Step { otherPool, false, 1 }, Step { pool, false, 2 } })
    {
        // The pool is named in the call because the flag belongs to it and not to a sampler; the
        // controller is needed to find the samplers whose maps have to be loaded again.
        ModulatorSampler::setAllowDuplicateSamples (mc, *step.pool, step.allow);

        if (step.soundsAfter == 2)
            ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 2; }));
        else
            renderBlocks (4);

        EXPECT_EQ (sampler.getNumSounds(), step.soundsAfter);
        EXPECT_EQ (step.pool->isAllowingDuplicateSamples(), step.allow);
    }
}

// One sample may hold a file for every microphone position; each gets a stream of its own and its
// own preload. A position that is switched off can therefore give back its memory without touching
// the others.
TEST_F (ModulatorSamplerTest, EveryMicrophonePositionStreamsAndADisabledOneIsPurged)
{
    auto& sampler = addSampler();

    // Close at 441 Hz, far at 1323 Hz, in one two-position sample.
    auto s = sample (writeSine ("close.wav", 441.0), 60, 0, 96);
    // The file name on the sample itself is removed, since with several positions the files are
    // named by child nodes, in the order of the positions.
    s.removeProperty (SK::FileName, nullptr);

    for (auto [name, hz] : { std::pair { "close.wav", 441.0 }, { "far.wav", 1323.0 } })
    {
        juce::ValueTree mic ("file");
        mic.setProperty (SK::FileName, writeSine (name, hz).getFullPathName(), nullptr);
        s.appendChild (mic, nullptr);
    }

    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ s }, { { MK::MicPositions, "Close;Far" } }));
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumMicPositions() == 2 && sampler.getNumSounds() == 1; }));
    EXPECT_EQ (sampler.getChannelData (1).suffix, "Far");
    auto* voice = dynamic_cast<ModulatorSamplerVoice*> (sampler.getModulatorSynthVoice (0));
    ASSERT_NE (voice, nullptr);
    // The number of positions also shapes the voices, which need one stream reader for each
    // position.
    EXPECT_EQ (voice->getNumMicPositions(), 2);

    queue (NorvoEvent::Type::NoteOn, 60);
    auto both = renderBlocks (4);
    queue (NorvoEvent::Type::NoteOff, 60);
    renderBlocks (4);
    // Both tones start at phase zero with an amplitude of 0.5. Their sum peaks at 0.77, which a
    // single tone of 0.5 cannot reach.
    EXPECT_GT (both.getMagnitude (0, 0, both.getNumSamples()), 0.7f);

    // Position 1 off: its stream alone loses its preload, and only the close tone plays.
    auto* sound = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0));
    const auto memory = sampler.getMemoryUsage();
    // Read before the purge, as the stream's own figure drops with it.
    const auto farShare = sound->getSound (1)->getMemoryUsage();
    sampler.getChannelData (1).enabled = false;
    // Clearing the flag alone changes only the slot. This call starts the purge, which goes by way
    // of the message thread and then the loading thread, so both are given time.
    sampler.purgeDisabledMicPositions();
    brindle::test::runMessageLoopFor (50);
    // The total has to fall by exactly the share of the far stream; any other difference would
    // mean that the close stream was touched too.
    ASSERT_TRUE (renderUntil ([&] { return sound->getSound (1)->isPurged() && sampler.getMemoryUsage() == memory - farShare; }));
    EXPECT_FALSE (sound->getSound (0)->isPurged());

    queue (NorvoEvent::Type::NoteOn, 60);
    auto close = renderBlocks (4);
    EXPECT_NEAR (countCycles (close), close.getNumSamples() * 441.0 / rate, 2.0);
    EXPECT_LT (close.getMagnitude (0, 0, close.getNumSamples()), 0.55f);

    // A map with one position builds plain one-stream voices again.
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (root.getChildFile ("Samples").getChildFile ("close.wav"), 60, 0, 96) }));
    // The voice is fetched again by its index in each check. The pointer taken earlier belongs to
    // the voices that this load replaces.
    ASSERT_TRUE (renderUntil ([&] {
        auto* v = dynamic_cast<ModulatorSamplerVoice*> (sampler.getModulatorSynthVoice (0));
        return v != nullptr && v->getNumMicPositions() == 1;
    }));
}

// The two sounds lie on separate keys, so that a note for one proves that the other is left alone.
// The value 2 of the purge attribute stands for loading on first use, between 0 for loaded and 1
// for purged.
TEST_F (ModulatorSamplerTest, LazyLoadingFillsAPreloadWhenItsSoundFirstPlays)
{
    auto& sampler = addSampler();
    const auto voicesOnly = sampler.getMemoryUsage();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({
        sample (writeSine ("lazy.wav", 441.0), 60, 0, 96),
        sample (writeSine ("idle.wav", 882.0), 60, 97, 127),
    }));
    const auto loaded = sampler.getMemoryUsage();
    // These streams stay the same objects throughout; only their preload buffers are emptied and
    // filled.
    auto* played = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0))->getSound (0);
    auto* idle = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (1))->getSound (0);

    sampler.setAttribute (ModulatorSampler::Purged, 2.0f, juce::dontSendNotification);
    EXPECT_EQ ((int) sampler.getAttribute (ModulatorSampler::Purged), 2);
    // As with a full purge the memory falls to that of the voices, but here the sampler still
    // takes notes.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() == voicesOnly; }));

    // The voice's purger job fills the buffer while the audio runs; the memory figure it stores
    // afterwards says the buffer is there.
    queue (NorvoEvent::Type::NoteOn, 60);
    ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() > voicesOnly; }));
    EXPECT_GT (played->getPreloadBuffer().numSamples, 0);
    auto out = renderBlocks (4);
    EXPECT_NEAR (countCycles (out), out.getNumSamples() * 441.0 / rate, 2.0);
    // Key 60 has not touched the sound on the keys 97 to 127, so its buffer is still empty.
    EXPECT_EQ (idle->getPreloadBuffer().numSamples, 0);
    EXPECT_GT (sampler.getMemoryUsage(), voicesOnly);

    // Leaving the lazy state loads every buffer again.
    sampler.setAttribute (ModulatorSampler::Purged, 0.0f, juce::dontSendNotification);
    ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() == loaded; }));
    EXPECT_GT (idle->getPreloadBuffer().numSamples, 0);
}

// The loading thread is held by a gate job while a note asks for a sound that is not loaded. The
// start then waits in the queue, and in the second case a clearing of the queue throws it away. In
// both cases the note has to end, and nothing may keep the sound marked as already loading.
TEST_F (ModulatorSamplerTest, ADelayedStartThatAQueueClearingDropsEndsItsNoteAndTheNextNoteStillLoads)
{
    struct Marker : public SampleThreadPool::Job
    {
        Marker() : Job ("Marker") {}
        // The job is a local of the test, so it takes itself out of the pool before its memory
        // goes.
        ~Marker() override { detachFromPool(); }
        JobStatus runJob() override { return jobHasFinished; }
    };

    const struct
    {
        const char* name;
        bool clearQueue;
    } cases[] = { { "the start waits behind other work", false }, { "a clearing drops the start", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A key of its own: the sampler of the first case stays.
        const int key = c.clearQueue ? 72 : 60;
        auto& sampler = addSampler (c.clearQueue ? "Cleared" : "Waiting");
        const auto voicesOnly = sampler.getMemoryUsage();
        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine (juce::String (key) + ".wav", 441.0), key, key, key) }));
        sampler.setAttribute (ModulatorSampler::Purged, 2.0f, juce::dontSendNotification);
        ASSERT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() == voicesOnly; }));

        auto& pool = mc.getSampleManager().getGlobalSampleThreadPool();
        GateJob gate;
        Marker clearing;
        pool.addJob (&gate);
        // Waits until the gate really occupies the loading thread. If the note came earlier, its
        // load could run ahead of the gate and nothing would be waiting.
        ASSERT_TRUE (gate.started.wait (5000));
        queue (NorvoEvent::Type::NoteOn, key);
        // Rendering makes the voice start and put its load behind the gate.
        renderBlocks (2);

        if (c.clearQueue)
        {
            // Clears while the gate still holds the thread, so the waiting load is dropped before
            // it has run. The marker takes its place and tells by leaving the queue that the
            // clearing is over.
            ASSERT_TRUE (pool.addJobAfterClearingQueue (&clearing));
        }

        gate.release.signal();
        // In the first case the marker was never queued, so this returns as soon as the audio
        // runs.
        renderUntil ([&] { return ! clearing.isQueued(); });

        queue (NorvoEvent::Type::NoteOff, key);
        EXPECT_TRUE (renderUntil ([&] { return sampler.getNumActiveVoices() == 0; })) << "the note ends";

        queue (NorvoEvent::Type::NoteOn, key);
        // Memory above that of the voices means the load was queued again and ran, even where the
        // earlier one had been dropped.
        EXPECT_TRUE (renderUntil ([&] { return sampler.getMemoryUsage() > voicesOnly; })) << "the next note loads its sound";
        EXPECT_GT (renderBlocks (4).getMagnitude (0, 0, 4 * blockSize), 0.3f);

        queue (NorvoEvent::Type::NoteOff, key);
        renderUntil ([&] { return sampler.getNumActiveVoices() == 0; });
    }
}

// In mode 1 every stream gets twice the size asked for, so 4096 becomes 8192. A size of -1 stands
// for the whole sample and is not doubled. The file of 88200 frames is longer than all these
// sizes.
TEST_F (ModulatorSamplerTest, DiskModeOneDoublesThePreloadOfEveryStream)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeTwoTones ("disk.wav"), 60, 0, 96) }));
    auto* stream = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0))->getSound (0);
    sampler.setAttribute (ModulatorSampler::PreloadSize, 4096.0f, juce::dontSendNotification);
    ASSERT_TRUE (renderUntil ([&] { return stream->getPreloadSize() == 4096; }));

    // disk mode, preload size asked for, preload size each stream gets
    for (auto [mode, size, expected] : { std::tuple { 1, 4096, 8192 }, { 2, 4096, 4096 }, { 1, -1, -1 }, { 0, 4096, 4096 } })
    {
        SCOPED_TRACE (mode);
        sampler.setAttribute (ModulatorSampler::PreloadSize, (float) size, juce::dontSendNotification);
        // The mode is set after the size, so the change of the mode by itself has to bring the
        // streams to the new size.
        mc.getSampleManager().setDiskMode (mode);
        ASSERT_TRUE (renderUntil ([&] { return stream->getPreloadSize() == expected; }));
    }

    // Held back while a preset is built, the preload runs once the manager releases it.
    mc.getSampleManager().setShouldSkipPreloading (true);
    // With preloading held back the change is only noted: the sampler reports it as pending and
    // the stream keeps the 4096 of the last row.
    sampler.setAttribute (ModulatorSampler::PreloadSize, 2048.0f, juce::dontSendNotification);
    renderUntil ([&] { return sampler.isPreloadPending(); });
    EXPECT_EQ (stream->getPreloadSize(), 4096);
    mc.getSampleManager().preloadEverything();
    // The last row also left the disk mode at 0, so 2048 arrives without being doubled.
    ASSERT_TRUE (renderUntil ([&] { return stream->getPreloadSize() == 2048; }));
    EXPECT_FALSE (sampler.isPreloadPending());
}

// Each group has a lookup table that turns the value of the crossfade chain into a gain. Tables
// are counted from 0, so table 1 belongs to the second group, and its state is stored as
// Group1Table.
TEST_F (ModulatorSamplerTest, GroupFadeTablesShapeTheCrossfadeAndKeepTheirShapeInTheState)
{
    auto& sampler = addSampler();
    ASSERT_EQ (sampler.getNumInternalChains(), 6);
    EXPECT_EQ (sampler.getChildProcessor (ModulatorSampler::SampleStartModulation)->getId(), "Sample Start");
    EXPECT_EQ (sampler.getChildProcessor (ModulatorSampler::CrossFadeModulation)->getId(), "Group Fade");

    // The second group fades to a quarter at the chain's resting value.
    auto* table = sampler.getLookupTable (1);
    // Moves the right-hand point from full level down to 0.25. The chain rests at 1, the right end
    // of the table, so that is the value read when nothing modulates.
    table->setTablePoint (1, 1.0f, 0.25f, 0.5f);
    table->fillLookUpTable();

    // group index (from 0), values returned, crossfade gain
    for (auto [group, gain] : { std::pair { 0, 1.0f }, { 1, 0.25f } })
    {
        SCOPED_TRACE (group);
        // A null result means the value is constant over the block; the gain is then read from
        // getCrossfadeGain.
        EXPECT_EQ (sampler.calculateCrossfadeValuesForVoice (0, 0, blockSize, group), nullptr);
        EXPECT_NEAR (sampler.getCrossfadeGain(), gain, 1.0e-3f);
    }

    // An edit between blocks reaches the next block.
    table->setTablePoint (1, 1.0f, 0.5f, 0.5f);
    sampler.calculateCrossfadeValuesForVoice (0, 0, blockSize, 1);
    EXPECT_NEAR (sampler.getCrossfadeGain(), 0.5f, 1.0e-3f);
    // Puts the quarter back, because the export below and the restored sampler are compared with
    // that shape.
    table->setTablePoint (1, 1.0f, 0.25f, 0.5f);

    // Beyond the eight tables there is nothing to fade by.
    EXPECT_EQ (sampler.calculateCrossfadeValuesForVoice (0, 0, blockSize, 8), nullptr);

    // Their values read as gains in decibels; no gain reads as -100 dB.
    for (auto [value, text] : { std::pair { 1.0f, "0.0 dB" }, { 0.5f, "-6.0 dB" }, { 0.0f, "-100.0 dB" } })
        EXPECT_EQ (sampler.getLookupTable (7)->getYTextConverter() (value), text);

    auto state = sampler.exportAsValueTree();
    EXPECT_EQ (state["Group1Table"].toString(), table->exportAsBase64());
    auto& restored = addSampler ("Restored");
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getLookupTable (1)->exportAsBase64(), table->exportAsBase64());
    // The gain is worked out in this call, so it has to be made on the restored sampler before its
    // crossfade gain is read.
    restored.calculateCrossfadeValuesForVoice (0, 0, blockSize, 1);
    EXPECT_NEAR (restored.getCrossfadeGain(), 0.25f, 1.0e-3f);
}

// A writer holds the sound list while the test renders and reads. The audio thread may not wait,
// so its note finds nothing and the block stays silent; a walk over the sounds on another thread
// has to wait and then see the complete list.
TEST_F (ModulatorSamplerTest, WhileTheSoundListIsWrittenNotesFindNoSoundsAndWalksWaitForTheWriter)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("locked.wav", 441.0), 60, 0, 127) }));
    const auto memory = sampler.getMemoryUsage();

    std::atomic<bool> written { false }, release { false }, summed { false };
    std::thread writer ([&] {
        const SpinReadWriteLock::WriteScope sl (sampler.getSoundLock());
        written = true;

        // Holds the write lock until it is told to let go, so that what happens in between does
        // not depend on timing.
        while (! release)
            std::this_thread::yield();
    });

    // The lock has to be held before the note is queued, otherwise the note could still find the
    // sound.
    while (! written)
        std::this_thread::yield();

    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_EQ (renderBlocks (2).getMagnitude (0, 0, 2 * blockSize), 0.0f);
    EXPECT_EQ (sampler.getNumActiveVoices(), 0);

    std::thread reader ([&] {
        sampler.refreshMemoryUsage();
        summed = true;
    });

    // Gives the reader time to finish if it did not wait. The flag still being false afterwards
    // shows that it is held at the lock.
    juce::Thread::sleep (50);
    EXPECT_FALSE (summed.load());
    // Has to come before both joins: the writer ends only on this flag, and the reader only after
    // the writer.
    release = true;
    writer.join();
    reader.join();
    EXPECT_TRUE (summed.load());
    // The figure is the full one, so the waiting walk did not store a sum over an empty list.
    EXPECT_EQ (sampler.getMemoryUsage(), memory);

    // A note was refused only while the list was locked, and the next one plays as usual.
    queue (NorvoEvent::Type::NoteOn, 60);
    EXPECT_GT (renderBlocks (2).getMagnitude (0, 0, 2 * blockSize), 0.3f);
}

// The sample of 40000 frames covers 78 blocks at the root, so the voice is still playing after 8
// blocks at normal speed and 8 at double speed, which together use 12288 frames.
TEST_F (ModulatorSamplerTest, APlayingVoiceFollowsThePitchModulation)
{
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (
        sampleMapTree ({ sample (writeSine ("pitched.wav", 441.0, 0.5f, 40000), 60, 0, 127) }));

    queue (NorvoEvent::Type::NoteOn, 60);
    auto before = renderBlocks (8);
    EXPECT_NEAR (countCycles (before), before.getNumSamples() * 441.0 / rate, 2.0);

    // A script's pitch factor joins the chain's: an octave up from the next block on.
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        sampler.getModulatorSynthVoice (i)->setScriptPitchValue (2.0);

    auto after = renderBlocks (8);
    EXPECT_NEAR (countCycles (after), after.getNumSamples() * 882.0 / rate, 3.0);
    queue (NorvoEvent::Type::NoteOff, 60);
    renderBlocks (4);

    // The factor stays with the voice, so it is set back before the next part starts a note.
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        sampler.getModulatorSynthVoice (i)->setScriptPitchValue (1.0);

    // The instance's pitch factor moves every note that starts, tracked or not.
    mc.setGlobalPitchFactor (2.0);
    // With tracking off key 72 plays at the root's 441 Hz, and the global factor of 2 makes it
    // 882. Were tracking still in force, the two octaves would add up to 1764 Hz.
    sampler.setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::dontSendNotification);
    queue (NorvoEvent::Type::NoteOn, 72);
    auto global = renderBlocks (8);
    EXPECT_NEAR (countCycles (global), global.getNumSamples() * 882.0 / rate, 3.0);
    mc.setGlobalPitchFactor (1.0);
}

// In a gain table 0.5 stands for unity and 0 for silence. The first sample fades from one to the
// other over its length, the second has its low-pass held at the lowest value all along.
TEST_F (ModulatorSamplerTest, TheSoundsVolumeAndLowPassEnvelopesShapeTheirVoices)
{
    auto& sampler = addSampler();
    // A cycle of 10 frames, high enough that a low-pass at its lowest setting removes nearly all
    // of it.
    const auto tone = writeSine ("bright.wav", 4410.0, 0.5f, 40000);

    // start and end of each table, in the table's 0 .. 1
    auto table = [] (float start, float end) {
        SampleLookupTable t;
        t.setTablePoint (0, 0.0f, start, 0.5f);
        t.setTablePoint (1, 1.0f, end, 0.5f);
        return t.exportAsBase64();
    };

    auto fading = sample (tone, 60, 0, 63);
    fading.setProperty (SK::GainTable, table (0.5f, 0.0f), nullptr);
    auto dark = sample (tone, 84, 64, 127);
    dark.setProperty (SK::LowPassTable, table (0.0f, 0.0f), nullptr);
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ fading, dark }));
    // The filters are set up by the loading side once a sound brings a low-pass table, so the
    // notes wait until they exist.
    ASSERT_TRUE (renderUntil ([&] { return sampler.getEnvelopeFilterBank() != nullptr; }));
    auto* env = sampler.getSoundForTree (sampler.getSampleMap().getValueTree().getChild (0))->getEnvelope (ModulatorSamplerSound::EnvelopeTable::GainTable);
    ASSERT_NE (env, nullptr);
    // The envelope is asked by the number of frames played: full gain at 0 and close to nothing at
    // 39000 of 40000.
    EXPECT_NEAR (env->getUptimeValue (0.0), 1.0f, 0.01f);
    EXPECT_NEAR (env->getUptimeValue (39000.0), 0.0f, 0.05f);

    // Unity at the start, silent at the end of the sample.
    queue (NorvoEvent::Type::NoteOn, 60);
    // 76 blocks are 38912 frames, just short of the sample's end. The second window starts at
    // frame 36864, so the low level there comes from the table and not from the sample being over.
    auto fade = renderBlocks (76);
    EXPECT_NEAR (fade.getMagnitude (0, 0, 2 * blockSize), 0.5f, 0.05f);
    EXPECT_LT (fade.getMagnitude (0, 72 * blockSize, 2 * blockSize), 0.05f);
    queue (NorvoEvent::Type::NoteOff, 60);
    renderBlocks (4);

    // The low-pass at its lowest leaves little of the tone.
    queue (NorvoEvent::Type::NoteOn, 84);
    auto filtered = renderBlocks (8);
    // Only the second half is measured, after the filter has settled from the start of the tone.
    EXPECT_LT (filtered.getMagnitude (0, 4 * blockSize, 4 * blockSize), 0.05f);
}

// Displays read the velocity of each held note and where the last started voice plays: from 0
// up, or from 1 down when reversed, and -1 once that voice has ended.
TEST_F (ModulatorSamplerTest, DisplaysReadTheHeldVelocityAndTheLastVoicesPosition)
{
    // The sample is 88200 frames long, so after two blocks the position is about 0.01 forwards and
    // about 0.99 reversed.
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSampler::PreloadSize, -1.0f, juce::dontSendNotification);
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeTwoTones ("display.wav"), 60, 0, 127) }));
    // Nothing has been played yet, and that reads the same as a voice that has ended.
    EXPECT_EQ (sampler.getDisplayPosition(), -1.0);

    for (bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed);
        sampler.setAttribute (ModulatorSampler::Reversed, reversed ? 1.0f : 0.0f, juce::dontSendNotification);
        ASSERT_TRUE (renderUntil ([&] { return sampler.isSamplerReversed() == reversed; }));

        queue (NorvoEvent::Type::NoteOn, 60);
        renderBlocks (2);
        // 100 is the velocity that queue gives to every note; key 61 was not played and reads 0.
        EXPECT_EQ (sampler.getHeldVelocity (60), 100);
        EXPECT_EQ (sampler.getHeldVelocity (61), 0);
        const auto early = sampler.getDisplayPosition();
        EXPECT_GT (early, 0.0);
        EXPECT_LT (early, 1.0);
        // Both directions are checked by one line: early lies in the lower half exactly when the
        // sampler plays forwards.
        EXPECT_EQ (early < 0.5, ! reversed);

        renderBlocks (2);
        EXPECT_EQ (sampler.getDisplayPosition() > early, ! reversed) << "the position moves the sound's way";

        queue (NorvoEvent::Type::NoteOff, 60);
        renderBlocks (1);
        EXPECT_EQ (sampler.getHeldVelocity (60), 0);
        EXPECT_TRUE (renderUntil ([&] { return sampler.getDisplayPosition() == -1.0; }));
    }
}

namespace
{
// Long enough to reach well past the preload buffer, so that most of a note has to be read from
// the file.
constexpr int streamedFrames = 30000;

// Plays the note for the blocks and lets it end; the loaders of a non-realtime sampler read on
// the rendering thread, so what streams arrives in every block.
juce::AudioSampleBuffer playNote (ModulatorSamplerTest& t, int note, int numBlocks)
{
    // The eight blocks after the note-off let the voice finish, so the sound counts as idle again
    // when the function returns.
    t.queue (NorvoEvent::Type::NoteOn, note);
    auto out = t.renderBlocks (numBlocks);
    t.queue (NorvoEvent::Type::NoteOff, note);
    t.renderBlocks (8);
    return out;
}

// Compares sample by sample without a tolerance, since the same frames read twice have to give the
// same bits. The length is taken from a, so b has to be at least as long.
bool sameAudio (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace

// The pool keeps the files of sounds that are not playing open, up to a limit, and counts how
// often it opens one. Equal counts before and after a round of notes mean that no file was opened
// again, and equal audio means that a kept file reads from the right place.
TEST_F (ModulatorSamplerTest, ASamplersSoundsKeepTheirFilesOpenBetweenNotesWithinTheLimitAndPlayTheSameAudio)
{
    auto& sampler = addSampler();
    // Makes every read happen on the rendering thread, so the audio is the same in each run and
    // can be compared exactly.
    sampler.setNonRealtimeMode (true);
    auto& pool = *sampler.getSamplerSoundPool();
    const int notes[] = { 48, 60, 72, 84 };
    std::vector<juce::ValueTree> samples;

    // One key for each sound at its own root, with 441, 882, 1323 and 1764 Hz, so a wrong file
    // behind a note shows in the cycle count.
    for (int i = 0; i < 4; ++i)
        samples.push_back (sample (writeSine ("k" + juce::String (i) + ".wav", 441.0 * (i + 1), 0.5f, streamedFrames), notes[i], notes[i], notes[i]));

    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree (samples));
    ASSERT_EQ (sampler.getNumSounds(), 4);
    EXPECT_EQ (pool.getNumOpenFileHandles(), 4);

    // Past the preload buffer the audio comes from the files.
    std::vector<juce::AudioSampleBuffer> first;

    for (int i = 0; i < 4; ++i)
    {
        first.push_back (playNote (*this, notes[i], 40));
        const auto streamed = first.back().getNumSamples() - 12000;
        // A view into the recorded buffer from frame 12000 on, without copying. 40 blocks are
        // 20480 frames, so 8480 remain, which for the first tone is 85 cycles.
        juce::AudioSampleBuffer tail (first.back().getArrayOfWritePointers(), 2, 12000, streamed);
        EXPECT_NEAR (countCycles (tail), streamed * 441.0 * (i + 1) / rate, 2.0) << notes[i];
    }

    // Taken after every sound has played once; the repeat below may not add to it.
    const auto openings = pool.getNumFileOpenings();

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (sameAudio (playNote (*this, notes[i], 40), first[(size_t) i])) << notes[i];

    EXPECT_EQ (pool.getNumFileOpenings(), openings);
    EXPECT_EQ (pool.getNumOpenFileHandles(), 4);

    // Two idle sounds at most: the least recently used close at once, and a note of a closed
    // sound opens its file again and plays the same audio.
    pool.setMaxIdleOpenSounds (2);
    // Lowering the limit closes files at once and does not wait for the next note.
    EXPECT_EQ (pool.getNumOpenFileHandles(), 2);

    // The sounds played last, the third and the fourth, are the ones still open. Going through
    // them in order closes each one just before its turn: the first pushes out the third, the
    // second the fourth, and so on.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (sameAudio (playNote (*this, notes[i], 40), first[(size_t) i])) << notes[i];
        EXPECT_LE (pool.getNumOpenFileHandles(), 2);
    }

    const auto afterLimit = pool.getNumFileOpenings();
    // Following that order, all four notes had to open their file again.
    EXPECT_EQ (afterLimit, openings + 4);
    // The last two played are the two that are open, so asking for them again, in either order,
    // opens nothing.
    playNote (*this, notes[3], 40);
    playNote (*this, notes[2], 40);
    EXPECT_EQ (pool.getNumFileOpenings(), afterLimit);

    // The map going closes every file.
    sampler.getSampleMap().clear();
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 0; }));
    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);
}

// A note begins with the preload held in memory and goes on from the file. When the file changes
// between two notes, the beginning stays as loaded and the rest has to come from what is on disk,
// although the pool may have kept the old file open.
TEST_F (ModulatorSamplerTest, ANoteStreamsTheFileAsItIsOnDiskAfterItChangedOrWentAwaySinceTheLastNote)
{
    const auto preload = (int) ModulatorSampler::defaultPreloadSize;
    juce::AudioBuffer<float> higher (1, streamedFrames);

    for (int i = 0; i < streamedFrames; ++i)
        higher.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 882.0 * i / rate));

    // Takes over the raw stream through the writer, so callers pass one they have created with new
    // or released.
    auto writeWav = [] (juce::OutputStream* out, const juce::AudioBuffer<float>& b, int frames) {
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (out, rate, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, frames);
    };

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> change;
        // The pitch expected behind the preload. For a deleted file it is 0, as silence has no
        // cycles.
        double hzAfterThePreload;
        int framesOnDisk;
    };

    const Case cases[] = {
        { "replaced by a new file",
          [&] (const juce::File& f) {
              // Writes a separate file and moves it over the old name, so the name then leads to
              // another file while a handle kept open would still lead to the old one. The time is
              // set 10 seconds ahead, so the change shows even where file times are coarse.
              auto next = f.getSiblingFile ("next.wav");
              writeWav (new juce::FileOutputStream (next), higher, streamedFrames);
              next.setLastModificationTime (f.getLastModificationTime() + juce::RelativeTime::seconds (10.0));
              ASSERT_TRUE (next.moveFileTo (f));
          },
          882.0, streamedFrames },
        { "rewritten in place and shorter",
          [&] (const juce::File& f) {
              // Keeps the same file and cuts it to nothing before writing. A file stream starts at
              // the end of an existing file, so without going back to 0 the new audio would be
              // appended.
              auto out = std::make_unique<juce::FileOutputStream> (f);
              ASSERT_TRUE (out->setPosition (0) && out->truncate().wasOk());
              writeWav (out.release(), higher, 20000);
          },
          882.0, 20000 },
        { "deleted", [] (const juce::File& f) { ASSERT_TRUE (f.deleteFile()); }, 0.0, 0 },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& sampler = addSampler ("Sampler" + juce::String (++index));
        sampler.setNonRealtimeMode (true);
        const auto note = 60 + index;
        const auto file = writeSine ("changing" + juce::String (index) + ".wav", 441.0, 0.5f, streamedFrames);
        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (file, note, note, note) }));
        ASSERT_EQ (sampler.getNumSounds(), 1);

        // Plays once before the change, so that the file is open and known to the pool when it
        // changes.
        playNote (*this, note, 40);
        c.change (file);
        // 62 blocks are 31744 frames, past the 30000 of the sample, so the recording holds
        // everything that the note can give.
        auto out = playNote (*this, note, 62);

        // The preload keeps what the map loaded; the rest is what the disk holds now.
        juce::AudioSampleBuffer loaded (out.getArrayOfWritePointers(), 2, 0, preload - 512);
        // The view ends 512 frames before the preload does. This margin, and the same one behind
        // it, keeps the crossing between the old and the new audio out of both counts.
        EXPECT_NEAR (countCycles (loaded), loaded.getNumSamples() * 441.0 / rate, 2.0);

        // Ends 512 frames before the file does, at 29488 for the full length and at 19488 for the
        // short one. For the deleted file there is no such end, so 1536 frames behind the preload
        // are looked at.
        const auto end = juce::jmax (preload + 2048, c.framesOnDisk - 512);
        juce::AudioSampleBuffer streamed (out.getArrayOfWritePointers(), 2, preload + 512, end - preload - 512);
        EXPECT_NEAR (countCycles (streamed), streamed.getNumSamples() * c.hzAfterThePreload / rate, 2.0);

        // What the disk no longer holds is silence.
        if (const auto silentFrom = juce::jmax (c.framesOnDisk, preload) + 512; silentFrom < streamedFrames - 512)
        {
            // For the file cut to 20000 frames the silence checked begins at 20512, and for the
            // deleted one 512 frames behind the preload. With all 30000 frames on disk the
            // condition skips this, as nothing is left to be silent.
            EXPECT_EQ (out.getMagnitude (silentFrom, streamedFrames - 512 - silentFrom), 0.0f);
        }
    }
}
// A sound's property edit with undo goes to the instance's undo manager and comes back with it;
// one without undo leaves no step.
TEST_F (ModulatorSamplerTest, SoundPropertyEditsWithUndoAreUndoneByTheInstance)
{
    // The third argument of setSampleProperty chooses between an edit with an undo step and one
    // without.
    auto& sampler = addSampler();
    sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("edit.wav", 441.0), 60, 0, 127) }));
    ASSERT_EQ (sampler.getNumSounds(), 1);
    auto* sound = dynamic_cast<ModulatorSamplerSound*> (sampler.getSound (0).get());
    ASSERT_NE (sound, nullptr);

    auto& undo = *mc.getUndoManager();
    // Loading the map may have left steps of its own, so the history is emptied before it is
    // looked at.
    undo.clearUndoHistory();
    sound->setSampleProperty (SK::SampleStart, 100, false);
    EXPECT_FALSE (undo.canUndo());

    // Starts one transaction for both edits that follow, so that a single undo takes back the two
    // of them.
    undo.beginNewTransaction();
    sound->setSampleProperty (SK::SampleStart, 1000, true);
    sound->setSampleProperty (SK::SampleEnd, 5000, true);
    ASSERT_TRUE (undo.canUndo());
    EXPECT_TRUE (undo.undo());
    // Back to 100 and not to 0: the edit without undo is part of the state that the undo returns
    // to.
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleStart), 100);
    // The end falls back to the length of the file, the 6000 frames that writeSine writes by
    // default.
    EXPECT_EQ (sound->getSamplePropertyAsInt (SK::SampleEnd), 6000);
}

// While notes render on their own audio thread, sample maps of one or two sounds are loaded in
// turn: every load arrives whole, with the audio suspended for it and back afterwards.
TEST_F (ModulatorSamplerTest, SampleMapsLoadedWhileNotesRenderArriveWhole)
{
    // Runs a load against a render thread that keeps playing notes, for 20 rounds. The maps hold
    // one and two sounds, so the count alone tells which of them has arrived.
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
    const auto low = writeSine ("low.wav", 441.0), high = writeSine ("high.wav", 882.0);
    const juce::ValueTree maps[] = { sampleMapTree ({ sample (low, 60, 0, 127) }),
                                     sampleMapTree ({ sample (low, 60, 0, 63), sample (high, 72, 64, 127) }) };

    // Takes the audio lock, because here the blocks are rendered by another thread and the list
    // could change during the read.
    const auto numSounds = [&] {
        const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
        return sampler.getNumSounds();
    };

    sampler.getSampleMap().loadUnsavedValueTree (maps[0]);
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 1; }));

    // Each entry pairs a change with its check, both given the round's number. Round 0 loads the
    // second map and expects 2 sounds, round 1 the first and expects 1.
    const std::vector<NoteRenderThread::Replacement> list = {
        { "a sample map loaded in place of the sampler's", [&] (int i) { sampler.getSampleMap().loadUnsavedValueTree (maps[(i + 1) % 2]); },
          [&] (int i) {
              EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return numSounds() == 1 + (i + 1) % 2; }, 10000))
                  << numSounds();
          } },
    };

    NoteRenderThread audioThread (mc, blockSize);
    audioThread.replaceInRounds (20, list);
    // The render thread is stopped before its counters are read, so that no block can still add to
    // them.
    audioThread.stop();
    // Loading may allocate on its own threads, but none of that may be done on the thread that
    // renders.
    EXPECT_EQ (audioThread.getNumAllocations(), 0);
    EXPECT_TRUE (audioThread.allBlocksWereFinite());
}

// While notes render, a job on the loading thread loads another map while this thread switches the
// normalisation of the current map's sound on and off: the edit that meets the load finds its sound
// gone or works on it whole, never freed under it (what shows the fault is AddressSanitizer), and
// the last switch of the map that stays reaches its sound. Both maps name one file, so the held sound
// shares its streaming sound with the one the load sets up, and this thread edits the tree the load
// lets go of (ThreadSanitizer reports either; a loaded machine crashed on them).
TEST_F (ModulatorSamplerTest, SoundPropertiesSetWhileTheLoadingThreadLoadsAnotherMapMeetTheirSoundWholeOrNotAtAll)
{
    // The loading thread replaces the map while this thread edits the tree of the old one. Trees
    // are shared handles, so the edit works on nodes that the sampler may be letting go of at that
    // moment.
    auto& sampler = addSampler();
    auto& map = sampler.getSampleMap();

    // Long enough for the peak search of a normalisation to outlast the start of the load.
    const auto wav = writeSine ("long.wav", 441.0, 0.5f, 10 * (int) rate);
    // Two separate trees for the same file, and each load gets a copy. An edit made on a loaded
    // map therefore never shows up in the map of a later round.
    const juce::ValueTree maps[] = { sampleMapTree ({ sample (wav, 60, 0, 127) }), sampleMapTree ({ sample (wav, 60, 0, 127) }) };
    map.loadUnsavedValueTree (maps[0].createCopy());
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 1; }));

    // The root is replaced by the load, so the handle has to be copied under the lock; afterwards
    // it can be used without it.
    const auto currentRoot = [&] {
        const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
        return map.getValueTree();
    };

    NoteRenderThread audioThread (mc, blockSize);

    for (int i = 0; i < 12; ++i)
    {
        // Held here, so the tree this thread edits stays while the load replaces it.
        const auto held = currentRoot();
        auto sampleTree = held.getChild (0);
        std::atomic<bool> loaded { false };

        // The job owns its copy of the next map, but holds the flag by reference. The round has to
        // wait for the flag before it ends, since the flag is a local of the loop.
        sampler.deferToLoadingThread ([&map, &loaded, next = maps[(i + 1) % 2].createCopy()] {
            map.loadUnsavedValueTree (next);
            loaded = true;
        });

        for (int k = 0; k < 40 && ! loaded; ++k)
        {
            // Takes out the stored peak, so that switching the normalisation on has to search the
            // whole file again and the edit lasts long enough to meet the load.
            sampleTree.removeProperty (SK::NormalizedPeak, nullptr);
            sampleTree.setProperty (SK::Normalized, 1, nullptr);
            sampleTree.setProperty (SK::Normalized, 0, nullptr);
        }

        // Waits for the load also when the 40 edits were done before it finished, and keeps the
        // message loop running, which the load may need.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return loaded.load(); }, 10000)) << i;
    }

    // Fetched again, since the handle held in the last round belongs to the map that was replaced.
    const auto last = currentRoot();
    last.getChild (0).setProperty (SK::Normalized, 1, nullptr);
    // The rendering ends before the result is examined; the lock taken next covers the loading
    // thread.
    audioThread.stop();

    const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
    ASSERT_EQ (sampler.getNumSounds(), 1);
    auto* sound = sampler.getSoundForTree (last.getChild (0));
    ASSERT_NE (sound, nullptr);
    EXPECT_TRUE (sound->isNormalized());
    // The file peaks at 0.5, so bringing it to full level takes a gain of 2.
    EXPECT_NEAR (sound->getNormalizedGain(), 2.0f, 0.01f);
}

// While notes render, this thread sets a sound's sample start and the map's crossfade gamma, which
// the loading thread applies later, and replaces the sound by a copy in sync edit mode, which
// removes it at once: a job still on its way to the removed sound leaves it alone, and the last
// start and gamma reach the copy.
TEST_F (ModulatorSamplerTest, StartsAppliedOnTheLoadingThreadWhileTheSoundIsReplacedReachTheLastCopy)
{
    // Works in sync edit mode, where removing a child from the tree removes the sound at once. The
    // start and the gamma are applied later by the loading thread, so most rounds leave a job
    // whose sound is already gone.
    auto& sampler = addSampler();
    sampler.setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);
    auto& map = sampler.getSampleMap();
    map.loadUnsavedValueTree (sampleMapTree ({ sample (writeSine ("low.wav", 441.0), 60, 0, 127) }));
    ASSERT_TRUE (renderUntil ([&] { return sampler.getNumSounds() == 1; }));
    map.setSyncEditMode (true);
    auto tree = map.getValueTree();

    // Gives -1 when there is no sound at the moment, a value that no start can have, so the
    // polling simply goes on.
    const auto startOfTheSound = [&] {
        const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
        auto* s = sampler.getSoundForTree (tree.getChild (0));
        return s != nullptr && s->getSound (0) != nullptr ? s->getSound (0)->getSampleStart() : -1;
    };

    const auto gammaOfTheSound = [&] {
        const ScopedModelLock sl (mc, ProcessorModelHost::LockType::AudioLock, true);
        auto* s = sampler.getSoundForTree (tree.getChild (0));
        return s != nullptr && s->getSound (0) != nullptr ? s->getSound (0)->getCrossfadeGamma() : -1.0f;
    };

    {
        NoteRenderThread audioThread (mc, blockSize);

        for (int i = 0; i < 200; ++i)
        {
            // The starts run from 10 to 209 and the gamma from 1.00 to 2.99. The final values of
            // 500 and 3.0 lie outside both ranges, so an old job that arrives late cannot pass for
            // the last one.
            tree.getChild (0).setProperty (SK::SampleStart, 10 + i, nullptr);
            tree.setProperty (MK::CrossfadeGamma, 1.0 + 0.01 * (double) i, nullptr);
            // One millisecond of message loop lets some of the jobs get under way before the sound
            // is replaced, and others not, so both orders occur.
            brindle::test::runMessageLoopFor (1);
            // The copy carries the properties just set but is a new node, so the sampler builds a
            // new sound for it instead of keeping the old one.
            const auto copy = tree.getChild (0).createCopy();
            tree.removeChild (0, nullptr);
            tree.addChild (copy, 0, nullptr);
        }

        tree.getChild (0).setProperty (SK::SampleStart, 500, nullptr);
        tree.setProperty (MK::CrossfadeGamma, 3.0, nullptr);
        // Polled through the message loop, as the blocks come from the render thread here and must
        // not be rendered by this one as well.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return startOfTheSound() == 500; }, 10000)) << startOfTheSound();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gammaOfTheSound() == 3.0f; }, 10000)) << gammaOfTheSound();
        audioThread.stop();
        // Replacing sounds may not cost the audio thread an allocation, even when it is the one
        // that drops a voice's last hold on a sound.
        EXPECT_EQ (audioThread.getNumAllocations(), 0);
        EXPECT_TRUE (audioThread.allBlocksWereFinite());
    }

    EXPECT_EQ (sampler.getNumSounds(), 1);
}

// The message thread tells a sample map's listeners what changed while the sampler goes on another
// thread, as a module removed there goes: it stays whole while the listener is told and goes once
// the telling is done. The map tells of a new map, of a light property change and, after the
// loading thread applied it, of a heavy one.
TEST_F (ModulatorSamplerTest, ASamplerRetiredElsewhereWhileItsMapTellsItsListenersGoesOnceTheyWereTold)
{
    enum class Told
    {
        map,
        property
    };

    struct Case
    {
        const char* name;
        Told told;
        std::function<void (SampleMap&)> change;
    };

    const auto wav = writeSine ("told.wav", 441.0);
    const Case cases[] = {
        { "a new map", Told::map, [&] (SampleMap& m) { m.loadUnsavedValueTree (sampleMapTree ({ sample (wav, 60, 0, 127) })); } },
        { "a light property", Told::property, [] (SampleMap& m) { m.getValueTree().getChild (0).setProperty (SK::Volume, -6, nullptr); } },
        { "a heavy property", Told::property, [] (SampleMap& m) { m.getValueTree().getChild (0).setProperty (SK::SampleStart, 100, nullptr); } },
    };

    // Runs its action only once, on the kind of change it waits for. The action pumps the message
    // loop and could be told again meanwhile, so the function is taken out of the member before it
    // is called.
    struct TellingListener : public SampleMap::Listener
    {
        void sampleMapWasChanged (PoolHelpers::Reference) override { told (Told::map); }
        void samplePropertyWasChanged (ModulatorSamplerSound*, const juce::Identifier&, const juce::var&) override { told (Told::property); }

        void told (Told t)
        {
            if (t == wanted && onTold)
                std::exchange (onTold, nullptr)();
        }

        Told wanted = Told::map;
        std::function<void()> onTold;
    };

    // The samplers are created by the factory but not added to the chain, so the test owns them
    // and can hand them to the other thread.
    auto* factory = mc.chain->getFactoryType();
    const auto index = factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler);

    for (const auto& c : cases)
    {
        std::unique_ptr<Processor> owned (factory->createProcessor (index, "Retired"));
        auto& sampler = dynamic_cast<ModulatorSampler&> (*owned);
        sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample (wav, 60, 0, 127) }));
        ASSERT_EQ (sampler.getNumSounds(), 1) << c.name;
        // Lets the notices about the first map go out before the listener is added; otherwise one
        // of them could set it off ahead of the change under test.
        brindle::test::runMessageLoopFor (50);

        const auto isGone = goneOnceRetired (owned.get());

        TellingListener listener;
        listener.wanted = c.told;
        // Three states: -1 while the listener has not been told, 0 if the sampler was still there
        // once the retire had returned, 1 if it was already gone.
        int goneWhileTold = -1;

        // The message loop goes on while the other thread retires it: a module that goes there
        // may wait on the message thread.
        listener.onTold = [&] {
            std::atomic<bool> retired { false };
            std::thread elsewhere ([&] {
                // Ownership leaves the test here. From now on the sampler may go at any moment
                // after the telling, so it is only watched through isGone and the reference is not
                // used again.
                ModuleJobGate::retire (std::move (owned));
                retired = true;
            });
            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&retired] { return retired.load(); }, 4000)) << c.name;
            elsewhere.join();
            // Still inside the callback, and after the other thread has finished: the retire is
            // complete, yet the sampler has to be alive because its map is in the middle of
            // telling.
            goneWhileTold = isGone() ? 1 : 0;
        };

        sampler.getSampleMap().addListener (&listener);
        c.change (sampler.getSampleMap());

        // A heavy change reaches the listeners after a job on the loading thread, which runs
        // between blocks.
        for (auto until = juce::Time::getMillisecondCounter() + 10000; goneWhileTold < 0 && juce::Time::getMillisecondCounter() < until;)
        {
            // Renders and pumps in turn, so that the job of a heavy change can run between blocks
            // and its notice can then be delivered by the message thread.
            renderBlocks (1);
            brindle::test::runMessageLoopFor (1);
        }

        ASSERT_GE (goneWhileTold, 0) << c.name << ": the listener was not told";
        EXPECT_EQ (goneWhileTold, 0) << c.name << ": the sampler was deleted under the listener";
        // Back outside the callback nothing holds the sampler any more, and it has to go by
        // itself.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil (isGone, 4000)) << c.name << ": the sampler goes once its listeners were told";
    }
}

// The sampler's own work on the message thread (its key index, its group lists, the purge of the
// microphones that are off, a sound's envelope rebuild) meets a retire of the sampler on another
// thread that starts right before it: the work finds the sampler and its sounds whole, and the
// sampler goes once it is done (what shows the fault is AddressSanitizer).
TEST_F (ModulatorSamplerTest, ASamplerRetiredElsewhereRightBeforeItsOwnUpdatesRunGoesOnceTheyAreDone)
{
    using Envelope = ModulatorSamplerSound::EnvelopeTable;

    // Every case names one piece of deferred work and how to place the retire just ahead of it in
    // the same queue.
    struct Case
    {
        const char* name;
        // The retire is queued before the work: from the message loop, or after the envelope's delay.
        bool afterTheEnvelopeDelay;
        // Switches the group lists on, without which the sampler has no such lists to rebuild. It
        // also decides that the retire is set off by the listener.
        bool sortedByGroup;
        std::function<void (ModulatorSampler&)> startWork;
    };

    const auto firstSample = [] (ModulatorSampler& s) { return s.getSampleMap().getValueTree().getChild (0); };
    const Case cases[] = {
        { "the key index", false, false, [&] (ModulatorSampler& s) { firstSample (s).setProperty (SK::LoKey, 10, nullptr); } },
        { "the group lists", false, true, [&] (ModulatorSampler& s) { firstSample (s).setProperty (SK::RRGroup, 2, nullptr); } },
        { "the microphone purge", false, false, [] (ModulatorSampler& s) { s.purgeDisabledMicPositions(); } },
        { "an envelope rebuild", true, false, [&] (ModulatorSampler& s) {
             s.getSoundForTree (firstSample (s))->getEnvelope (Envelope::GainTable)->getTable().setTablePoint (1, 1.0f, 0.25f, 0.5f);
         } },
    };

    // The envelope exists only for a sound with a gain table, so each sample gets one and the last
    // case has something to edit.
    SampleLookupTable gainTable;
    gainTable.setTablePoint (1, 1.0f, 0.5f, 0.5f);
    const auto gain = gainTable.exportAsBase64();

    // Many sounds of one long file, so that each piece of work takes a while.
    const auto wav = writeSine ("own.wav", 441.0, 0.5f, 10 * (int) rate);
    std::vector<juce::ValueTree> samples;

    for (int i = 0; i < 64; ++i)
    {
        // One key for each sound and alternating groups, 32 sounds in group 1 and 32 in group 2.
        auto t = sample (wav, 60, i, i, 1 + i % 2);
        t.setProperty (SK::GainTable, gain, nullptr);
        samples.push_back (t);
    }

    auto* factory = mc.chain->getFactoryType();
    const auto index = factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler);

    struct Told : public SampleMap::Listener
    {
        void sampleMapWasChanged (PoolHelpers::Reference) override {}
        void samplePropertyWasChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&) override
        {
            // Reacts to the change of the group only, and only once, as moving on from here queues
            // the retire.
            if (id == SK::RRGroup && onGroup)
                std::exchange (onGroup, nullptr)();
        }

        std::function<void()> onGroup;
    };

    for (const auto& c : cases)
    {
        // Several rounds, because the other thread meets the work at a slightly different moment
        // each time.
        for (int round = 0; round < 8; ++round)
        {
            std::unique_ptr<Processor> owned (factory->createProcessor (index, "Retired"));
            auto& sampler = dynamic_cast<ModulatorSampler&> (*owned);
            sampler.setAttribute (ModulatorSampler::RRGroupAmount, 2.0f, juce::dontSendNotification);
            // The copy gives each round a map of its own, so the edit that starts the work does
            // not reach the next round.
            sampler.getSampleMap().loadUnsavedValueTree (sampleMapTree (samples, { { MK::RRGroupAmount, 2 } }).createCopy());
            ASSERT_EQ (sampler.getNumSounds(), (int) samples.size()) << c.name;

            // Told before the group lists, so that the retire is queued right before their rebuild.
            Told told;
            // Added before the group sorting is switched on, so that this listener is told of a
            // change ahead of the sampler's own lists.
            sampler.getSampleMap().addListener (&told);
            sampler.setSortByRRGroup (c.sortedByGroup);
            // Lets the work caused by the load run out, so that only the work started below meets
            // the retire.
            brindle::test::runMessageLoopFor (20);

            const auto isGone = goneOnceRetired (owned.get());

            std::atomic<bool> retired { false };
            std::thread elsewhere;
            const auto retireElsewhere = [&] {
                // The thread is started from the message loop, directly before the work that is
                // queued behind it.
                elsewhere = std::thread ([&] {
                    ModuleJobGate::retire (std::move (owned));
                    retired = true;
                });
            };

            // Goes before what the retire writes: a retire still queued then runs nothing.
            brindle::test::PostedMarker retiring;

            // The retire is queued before startWork in each case. With the same delay as the
            // envelope's rebuild, or the same queue as the other updates, being first in means
            // being run first; for the groups the listener takes care of the order.
            if (c.sortedByGroup)
                told.onGroup = [&] { retiring.post (retireElsewhere); };
            else if (c.afterTheEnvelopeDelay)
                retiring.postAfterDelay (Envelope::rebuildDelayMs, retireElsewhere);
            else
                retiring.post (retireElsewhere);

            c.startWork (sampler);

            EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return retired.load(); }, 4000)) << c.name << " " << round;

            // The thread exists only if the retire was reached. Joining a thread that was never
            // started is an error, while destroying one that still runs would end the program.
            if (elsewhere.joinable())
                elsewhere.join();

            EXPECT_TRUE (brindle::test::runMessageLoopUntil (isGone, 4000)) << c.name << " " << round << ": the sampler goes once its work is done";

            // Only when the sampler has outlived the wait: its map would otherwise keep a pointer
            // to the listener, which goes at the end of this round.
            if (! isGone())
                sampler.getSampleMap().removeListener (&told);
        }
    }
}
namespace
{
// The map as stored, without what each load writes about the pool it met.
juce::ValueTree withoutDuplicateMarks (juce::ValueTree t)
{
    // The argument shares its nodes with the sampler's live map, so the marks are taken out of a
    // deep copy.
    t = t.createCopy();

    for (auto c : t)
        c.removeProperty (MK::Duplicate, nullptr);

    return t;
}
} // namespace

TEST_F (ModulatorSamplerTest, APoolMapKeepsItsReferenceAndItsTreeThroughReloadReversePurgeAndPreloadChanges)
{
    // Sends one pool map through every kind of reload and checks after each that it still counts
    // as unedited. If one of these steps wrote into the tree, the next export would embed the map
    // and drop the plain reference.
    auto& sampler = addSampler();
    auto mapFile = root.getChildFile ("SampleMaps").getChildFile ("Kept.xml");
    auto written = sampleMapTree ({ sample (writeTwoTones ("kept.wav"), 60, 0, 63), sample (writeSine ("kept2.wav", 661.5), 67, 64, 127) },
                                  { { MK::ID, "Kept" } });
    // The loop lies away from both ends of the sample, so a reverse that rewrote the positions in
    // the tree would show in the comparison.
    written.getChild (0).setProperty (SK::LoopEnabled, 1, nullptr);
    written.getChild (0).setProperty (SK::LoopStart, 1000, nullptr);
    written.getChild (0).setProperty (SK::LoopEnd, 30000, nullptr);
    ASSERT_TRUE (written.createXml()->writeTo (mapFile));
    // Set only after the file was written: the loaded tree carries a gamma of 1.0 that the file
    // does not name, and the expected tree has to match the loaded one.
    written.setProperty (MK::CrossfadeGamma, 1.0, nullptr);

    const PoolHelpers::Reference ref (host, mapFile.getFullPathName(), FileHandlerBase::SampleMaps);
    sampler.loadSampleMap (ref);
    ASSERT_EQ (sampler.getNumSounds(), 2);

    struct Step
    {
        const char* name;
        std::function<void()> apply;
    };

    const auto set = [&] (ModulatorSampler::Parameters p, float v) { sampler.setAttribute (p, v, juce::dontSendNotification); };
    const Step steps[] = {
        { "reload", [&] { sampler.reloadSampleMap(); } },
        { "reverse", [&] { set (ModulatorSampler::Reversed, 1.0f); } },
        { "forward", [&] { set (ModulatorSampler::Reversed, 0.0f); } },
        { "purge", [&] { set (ModulatorSampler::Purged, 1.0f); } },
        { "unpurge", [&] { set (ModulatorSampler::Purged, 0.0f); } },
        { "lazy load", [&] { set (ModulatorSampler::Purged, 2.0f); } },
        { "whole samples", [&] { set (ModulatorSampler::PreloadSize, -1.0f); } },
        { "small preload", [&] { set (ModulatorSampler::PreloadSize, 2048.0f); } },
        { "reload again", [&] { sampler.reloadSampleMap(); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // A block rendered before each step makes the audio count as running, so the step takes
        // the path through the queued jobs.
        renderBlocks (1);
        step.apply();
        std::atomic<bool> done { false };
        // Queued behind the jobs of the step, so the checks below see the sampler after all of
        // them.
        sampler.callWhenLoadingIsDone ([&] { done = true; });
        ASSERT_TRUE (renderUntil ([&] { return done.load(); }));
        ASSERT_EQ (sampler.getNumSounds(), 2);

        const auto state = sampler.exportAsValueTree();
        // The reference has to be the one loaded at the start, also after the step that replaced
        // nothing but the buffers.
        EXPECT_EQ (state[MK::SampleMapID].toString(), ref.reference);
        EXPECT_FALSE (state.getChildWithName (MK::samplemap).isValid()) << "nothing was edited";
        // Compares the whole tree by value, including the order of its children, so a single
        // property that was added, changed or removed by a step is enough to fail.
        EXPECT_TRUE (withoutDuplicateMarks (sampler.getSampleMap().getValueTree()).isEquivalentTo (written))
            << sampler.getSampleMap().getValueTree().toXmlString();
    }
}
} // namespace norvo::test

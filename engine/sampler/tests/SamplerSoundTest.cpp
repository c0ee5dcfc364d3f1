/*
 * Exercises sampler sounds from a sample tree through to rendered audio. Most tests write a WAV,
 * let the owner put a sample tree in its map and build a sound from it, then read back the tree,
 * the cached playback values, the shown text or the stream. A property can reach a sound in two
 * ways, in the tree at construction or through a later edit, and the two are tested apart because
 * they meet different range checks. Sounds are held both by the owner's array and by local
 * pointers, so tests about lifetime must drop both. The remaining tests cover the envelope filter
 * bank and the streaming loader on their own.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/sampler/EnvelopeFilterBank.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OutsideNumbers.h"

#include <thread>
#include <tuple>
#include <vector>

namespace norvo::test
{
namespace SK = SampleKeys;

struct SamplerSoundTest : public SamplerFixture
{
    // Its length of 20000 frames is the limit that the sample end cases below are clamped to.
    juce::File file = writeFile ("piano.wav", makeSignal (2, 20000));
    TestSoundOwner owner { soundPool() };

    // Sets a property as the sample map does: the tree first, then the cache.
    static void set (ModulatorSamplerSound& s, const juce::Identifier& id, const juce::var& v)
    {
        s.setSampleProperty (id, v, true);
        // Reads the value back from the tree instead of passing v on, so the cache receives what
        // was really stored: a high key of 200 arrives here as 127.
        s.updateInternalData (id, s.getData()[id]);
    }
};

TEST_F (SamplerSoundTest, PropertiesAreClampedStoredAndShownAsText)
{
    struct Case
    {
        juce::Identifier id;
        juce::var value;
        // What the tree holds after the edit. The text is expected to follow this number, not the
        // requested one, so a volume of 40 shows as 18.0 dB.
        int stored;
        juce::String text;
    };

    // Some limits depend on the surroundings instead of the property alone: the sample end stops
    // at the file's 20000 frames, and round robin group 9 becomes 4 because the owner reports four
    // groups.
    const Case cases[] = {
        { SK::Root, 60, 60, "C3" },
        { SK::Root, 0, 0, "C-2" },
        { SK::HiKey, 200, 127, "G8" },
        { SK::Volume, -100, -100, "-100.0 dB" },
        { SK::Volume, 40, 18, "18.0 dB" },
        { SK::Pan, 50, 50, "50 R" },
        { SK::Pan, -150, -100, "100 L" },
        { SK::Pitch, -30, -30, "-30 ct" },
        { SK::SampleEnd, 30000, 20000, "20000" },
        { SK::RRGroup, 9, 4, "4" },
        { SK::SampleState, 1, 1, "Purged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id.toString() + " " + c.value.toString());
        // A new sound for each case keeps one edit from narrowing the range allowed to the next.
        ModulatorSamplerSound::Ptr s = owner.add (file);
        set (*s, c.id, c.value);
        EXPECT_EQ ((int) s->getData()[c.id], c.stored);
        EXPECT_EQ (s->getPropertyAsText (c.id), c.text);
    }

    // These values come with the tree, so construction has to fill the cached gains without any
    // edit. 6 dB is 10^(6/20), about 1.995, and a pan of 100 leaves nothing on the left and
    // sqrt(2), about 1.414, on the right.
    ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::Volume, 6 }, { SK::Pan, 100 } });
    EXPECT_NEAR (s->getGain(), 1.995f, 0.001f);
    EXPECT_NEAR (s->getLeftPanGain(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (s->getRightPanGain(), std::sqrt (2.0f), 1.0e-6f);
    EXPECT_EQ (s->getPropertyAsText (SK::FileName), file.getFullPathName());
    // The tree sets no upper velocity, so this reads the default.
    EXPECT_EQ ((int) s->getSampleProperty (SK::HiVel), 127);
}

// A sample map read from a file holds whatever its properties say: a stored tuning, volume, pan
// or root note past its range plays as the nearest end of it.
TEST_F (SamplerSoundTest, AStoredTuningVolumeOrPanPastItsRangePlaysAsTheNearestEnd)
{
    // Two sizes of bad value matter. 2000000000 still fits an int, but 1.0e12 does not, so it has
    // to be limited before it is narrowed; converting it first would give no dependable number.
    const std::tuple<juce::Identifier, juce::var, int> cases[] = {
        { SK::Root, 2000000000, 127 },
        { SK::Root, -2000000000, 0 },
        { SK::Root, -1.0e12, 0 },
        { SK::Root, 300, 127 },
        { SK::Root, -5, 0 },
        { SK::Pitch, 2000000000, 100 },
        { SK::Pitch, -2000000000, -100 },
        { SK::Pitch, 1.0e12, 100 },
        { SK::Pitch, 150, 100 },
        { SK::Volume, 2000000000, 18 },
        { SK::Volume, 1.0e12, 18 },
        { SK::Pan, 2000000000, 100 },
        { SK::Pan, -1.0e12, -100 },
    };

    // Gathers the values that playback uses into one vector. Exact comparison is fine because both
    // sounds should reach the same clamped input and then run the same arithmetic.
    const auto played = [] (const ModulatorSamplerSound& s) {
        return std::vector<double> { s.getPitchFactor(), s.getGain(), s.getLeftPanGain(), s.getRightPanGain(), (double) s.getRootNote(),
                                     s.getMaxPitchRatio() };
    };

    for (const auto& [id, hostile, nearest] : cases)
    {
        // The value goes in with the tree and so skips the clamping that an edit through
        // setSampleProperty gets.
        ModulatorSamplerSound::Ptr stored = owner.add (file, { { id, hostile } });
        ModulatorSamplerSound::Ptr expected = owner.add (file, { { id, nearest } });
        EXPECT_EQ (played (*stored), played (*expected)) << id.toString() << " " << hostile.toString();
        owner.sounds.clear();
    }
}

TEST_F (SamplerSoundTest, AStoredTuningOrPanPastItsRangeIsShownAsItPlays)
{
    const std::tuple<juce::Identifier, juce::var, int> cases[] = {
        { SK::Pitch, 1.0e12, 100 },
        { SK::Pitch, -150, -100 },
        { SK::Pan, 2000000000, 100 },
        { SK::Pan, -1.0e12, -100 },
    };

    for (const auto& [id, hostile, nearest] : cases)
    {
        // As above, the value arrives with the tree. Comparing against a sound stored at the limit
        // checks the text without repeating its format here.
        ModulatorSamplerSound::Ptr stored = owner.add (file, { { id, hostile } });
        ModulatorSamplerSound::Ptr expected = owner.add (file, { { id, nearest } });
        EXPECT_EQ (stored->getPropertyAsText (id), expected->getPropertyAsText (id)) << id.toString() << " " << hostile.toString();
        owner.sounds.clear();
    }
}

TEST_F (SamplerSoundTest, NormalisationRaisesQuietSamplesAndSilenceGivesZero)
{
    juce::AudioBuffer<float> quiet (2, 4000), silent (2, 4000);
    // JUCE leaves a new buffer's samples uninitialised, so silence has to be written explicitly.
    silent.clear();

    // The sine runs through 40 radians, more than six cycles, so its peak comes very close to 0.25
    // and the expected gain is 1 / 0.25 = 4.
    for (int i = 0; i < 4000; ++i)
        for (int c = 0; c < 2; ++c)
            quiet.setSample (c, i, 0.25f * std::sin (0.01f * (float) i));

    ModulatorSamplerSound::Ptr q = owner.add (writeFile ("quiet.wav", quiet), { { SK::Normalized, true } });
    EXPECT_NEAR (q->getNormalizedGain(), 4.0f, 0.01f);
    // Despite its name, the property holds the gain factor and not the measured peak: 4.0 for a
    // peak of 0.25.
    EXPECT_NEAR ((double) q->getData()[SK::NormalizedPeak], 4.0, 0.01);

    ModulatorSamplerSound::Ptr z = owner.add (writeFile ("silent.wav", silent), { { SK::Normalized, true } });
    // Silence has no peak to divide by, so the result is defined as zero instead of an infinite
    // gain.
    EXPECT_EQ (z->getNormalizedGain(), 0.0f);
    EXPECT_EQ ((double) z->getData()[SK::NormalizedPeak], 0.0);
}

// A stored peak that is no finite float leaves the sound silent, as a silent file's does.
TEST_F (SamplerSoundTest, AStoredPeakPastAFloatsRangeLeavesTheSoundSilent)
{
    for (const auto& n : brindle::test::outsideNumbers())
    {
        ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::Normalized, true }, { SK::NormalizedPeak, n.value } });
        EXPECT_EQ (s->getNormalizedGain(), brindle::test::asCleanedSample (n.value)) << n.script;
    }
}

TEST_F (SamplerSoundTest, SampleStartBehindTheLoopStartMovesTheLoop)
{
    ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::SampleEnd, 10000 }, { SK::LoopStart, 1000 }, { SK::LoopEnd, 8000 }, { SK::LoopXFade, 500 }, { SK::LoopEnabled, true } });
    // The new start of 5000 lies past the loop start of 1000, so the loop start is pushed to 5000.
    // That leaves 5000 - 5000 = 0 frames ahead of the loop for a crossfade to use, and the stored
    // 500 drops to 0.
    set (*s, SK::SampleStart, 5000);

    EXPECT_EQ ((int) s->getData()[SK::LoopXFade], 0);
    EXPECT_EQ ((int) s->getData()[SK::LoopStart], 5000);
    EXPECT_EQ ((int) s->getData()[SK::SampleStart], 5000);
    EXPECT_FALSE (s->getData().hasProperty (SK::ReleaseStart));

    // The streaming sound keeps a sample start that would lie past its loop start.
    EXPECT_EQ (s->getSound (0)->getSampleStart(), 0);
    // The edit hands work to the loading thread. The owner runs such jobs at once unless queueJobs
    // is set, so the stream checked above has already been through them.
    EXPECT_GT (owner.numDeferred, 0);
}

TEST_F (SamplerSoundTest, ASampleStartFarBelowZeroMovesNothingAZeroStartWouldNot)
{
    const struct
    {
        const char* name;
        // The last case fits an int but leaves no headroom for a subtraction: the distance to the
        // sample end, 10000 + 2147480000 = 2147490000, would exceed the int maximum of 2147483647.
        // The start must therefore be limited to 0 before any distance is computed from it.
        juce::var start;
    } cases[] = { { "just below zero", -5 }, { "past the int range", -1.0e300 }, { "near the int range's end", -2147480000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::SampleEnd, 10000 }, { SK::SampleStartMod, 1000 }, { SK::LoopStart, 2000 }, { SK::LoopEnd, 8000 }, { SK::LoopXFade, 500 }, { SK::LoopEnabled, true } });
        set (*s, SK::SampleStart, c.start);

        EXPECT_EQ ((int) s->getData()[SK::SampleStart], 0);
        EXPECT_EQ ((int) s->getData()[SK::SampleStartMod], 1000);
        EXPECT_EQ ((int) s->getData()[SK::LoopStart], 2000);
        EXPECT_EQ ((int) s->getData()[SK::LoopXFade], 500);
    }

    // A stored start far below zero leaves the start modulation its room.
    ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::SampleStart, -1.0e300 }, { SK::SampleEnd, 10000 } });
    set (*s, SK::SampleStartMod, 500);
    EXPECT_EQ ((int) s->getData()[SK::SampleStartMod], 500);
}

TEST_F (SamplerSoundTest, KeyAndVelocityRangesAndTheVelocityFade)
{
    // With no key range in its tree the sound does not answer to the note, which is why tests that
    // need a playable sound set the low key to 0 and the high key to 127.
    ModulatorSamplerSound::Ptr empty = owner.add (file);
    EXPECT_FALSE (empty->appliesToNote (60));

    ModulatorSamplerSound::Ptr s = owner.add (file, { { SK::LoKey, 36 }, { SK::HiKey, 72 }, { SK::LoVel, 0 }, { SK::HiVel, 127 }, { SK::UpperVelocityXFade, 20 } });
    // Both ends of the key range are inclusive.
    EXPECT_TRUE (s->appliesToNote (36));
    EXPECT_TRUE (s->appliesToNote (72));
    set (*s, SK::HiKey, 60);
    EXPECT_TRUE (s->appliesToNote (60));
    EXPECT_FALSE (s->appliesToNote (61));
    // Goes straight to the cache without the tree's clamping. A low key of 80 above the high key
    // of 60 must not leave an inverted range, so the high end moves up and 80 alone remains out of
    // the keys tried.
    s->updateInternalData (SK::LoKey, 80);
    EXPECT_TRUE (s->appliesToNote (80));
    EXPECT_FALSE (s->appliesToNote (79));
    EXPECT_FALSE (s->appliesToNote (81));

    // The fade covers the top 20 velocities, 107 to 127. Gain is the remaining distance over the
    // width: (127 - 117) / 20 = 0.5.
    EXPECT_FLOAT_EQ (s->getVelocityCrossfadeGain (107), 1.0f);
    EXPECT_FLOAT_EQ (s->getVelocityCrossfadeGain (117), 0.5f);
    EXPECT_FLOAT_EQ (s->getVelocityCrossfadeGain (127), 0.0f);
}

TEST_F (SamplerSoundTest, SoundsOfOneFileShareAStreamUnlessDuplicatesAreOff)
{
    ModulatorSamplerSound::Ptr a = owner.add (file);
    ModulatorSamplerSound::Ptr b = owner.add (file);
    // Compares pointers: both sounds use the same stream object, and the one added second carries
    // the duplicate mark.
    EXPECT_EQ (a->getSound (0), b->getSound (0));
    EXPECT_FALSE ((bool) a->getData()[SampleMapKeys::Duplicate]);
    EXPECT_TRUE ((bool) b->getData()[SampleMapKeys::Duplicate]);

    soundPool().setAllowDuplicateSamples (false);
    ModulatorSamplerSound::Ptr c = owner.add (file);
    EXPECT_NE (c->getSound (0), a->getSound (0));
    EXPECT_FALSE ((bool) c->getData()[SampleMapKeys::Duplicate]);

    // The pool keeps no sound alive: the dead entries go with the next clean-up.
    const auto before = soundPool().getNumLoadedFiles();
    // The local pointers and the owner's array each hold references, so both have to let go before
    // the streams can die.
    a = nullptr;
    b = nullptr;
    c = nullptr;
    owner.sounds.clear();
    EXPECT_EQ (soundPool().getNumLoadedFiles(), before);
    soundPool().removeDeadEntries();
    EXPECT_EQ (soundPool().getNumLoadedFiles(), 0);
}

// The pool's cleaner wakes for a sound that went, from whichever thread let it go, and rests
// while none goes.
TEST_F (SamplerSoundTest, ThePoolsCleanerRunsOnlyWhileADeadEntryWaits)
{
    // Gives anything scheduled during set-up time to run out, so the check that follows sees the
    // cleaner at rest.
    brindle::test::runMessageLoopFor (400);
    EXPECT_FALSE (soundPool().isCleanupScheduled()) << "nothing to clean";

    ModulatorSamplerSound::Ptr sound = owner.add (writeFile ("kick.wav", makeSignal (2, 20000, 2)));
    ASSERT_EQ (soundPool().getNumLoadedFiles(), 1);
    // Drops the owner's reference and leaves the local pointer as the last one.
    owner.sounds.clear();

    // The last reference goes on a thread other than the message thread, so the sound is destroyed
    // there. Joining first makes sure the request for a clean-up has been made before it is
    // checked.
    std::thread ([&] { sound = nullptr; }).join();
    EXPECT_TRUE (soundPool().isCleanupScheduled());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return soundPool().getNumLoadedFiles() == 0; }, 3000));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! soundPool().isCleanupScheduled(); }, 3000));
}

TEST_F (SamplerSoundTest, MicrophonePositionsPitchRatioAndMissingFiles)
{
    auto second = writeFile ("piano_close.wav", makeSignal (2, 20000, 4));
    // The parent carries the shared properties and no file name; each child names the file of one
    // microphone position. The owner's add() builds single-file trees only, so this tree is put
    // together and added to the map by hand.
    juce::ValueTree s (SampleMapKeys::sample);
    s.setProperty (SK::Root, 36, nullptr);
    s.setProperty (SK::HiKey, 96, nullptr);
    s.appendChild (sampleTree (file.getFullPathName()), nullptr);
    s.appendChild (sampleTree (second.getFullPathName()), nullptr);
    owner.map.appendChild (s, nullptr);

    ModulatorSamplerSound::Ptr sound = new ModulatorSamplerSound (owner, s, nullptr);
    EXPECT_TRUE (sound->isMultiMic());
    EXPECT_EQ (sound->getNumMultiMicSamples(), 2);
    EXPECT_EQ (sound->getSampleProperty (SK::FileName).toString(), file.getFullPathName());
    // The highest key is 96 - 36 = 60 semitones above the root, which is five octaves, or 2^5 =
    // 32.
    EXPECT_DOUBLE_EQ (sound->getMaxPitchRatio(), 32.0);
    EXPECT_TRUE (sound->getSound (1)->isEntireSampleLoaded());

    // A file that does not exist still yields a sound, unlike an unreadable one, but it answers to
    // no note here even though its tree covers the whole keyboard.
    ModulatorSamplerSound::Ptr missing = owner.add (sampleFolder().getChildFile ("gone.wav"), { { SK::LoKey, 0 }, { SK::HiKey, 127 } });
    EXPECT_FALSE (missing->hasAllFiles());
    EXPECT_FALSE (missing->appliesToNote (60));
    EXPECT_EQ (missing->getPropertyAsText (SK::SampleState), "Missing");
}

TEST_F (SamplerSoundTest, AnUnreadableFileIsALoadingErrorAndLeavesNoSound)
{
    for (const auto& name : { juce::String ("empty.wav"), juce::String ("text.wav") })
    {
        SCOPED_TRACE (name);
        auto broken = sampleFolder().getChildFile (name);
        broken.replaceWithText (name == "empty.wav" ? juce::String() : juce::String ("not audio at all"));

        try
        {
            // The error has to leave the constructor. If it does not, FAIL records the failure and
            // returns from the test.
            owner.add (broken);
            FAIL() << "no error";
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            EXPECT_EQ (e.fileName, broken.getFullPathName());
            EXPECT_EQ (e.errorDescription, "not an audio file in a known format");
        }
    }

    // Neither failed construction may leave an entry in the sampler, and a good file must still
    // load afterwards.
    EXPECT_EQ (owner.sounds.size(), 0);
    ModulatorSamplerSound::Ptr fine = owner.add (file, { { SK::LoKey, 0 }, { SK::HiKey, 127 } });
    EXPECT_TRUE (fine->appliesToNote (60));
    EXPECT_EQ (owner.sounds.size(), 1);
}

TEST_F (SamplerSoundTest, EnvelopeTablesGiveTheirKindsValues)
{
    auto shortFile = writeFile ("short.wav", makeSignal (2, 3200));
    ModulatorSamplerSound::Ptr s = owner.add (shortFile);
    SampleLookupTable flat;
    flat.setTablePoint (0, 0.0f, 0.5f, 0.5f);
    flat.setTablePoint (1, 1.0f, 0.5f, 0.5f);

    set (*s, SK::GainTable, flat.exportAsBase64());
    auto* gainTable = s->getEnvelope (ModulatorSamplerSound::EnvelopeTable::GainTable);
    ASSERT_NE (gainTable, nullptr);
    // 101 values over 3200 frames fit one value for each 32 frames plus one for the end.
    EXPECT_EQ (gainTable->getNumValues(), 101);
    EXPECT_NEAR (gainTable->getUptimeValue (0.0), 1.0f, 1.0e-4f);
    // An uptime far past the end of the table must give its last value and not read beyond it.
    EXPECT_NEAR (gainTable->getUptimeValue (1.0e9), 1.0f, 1.0e-4f);
    EXPECT_EQ (ModulatorSamplerSound::EnvelopeTable::getValueText (ModulatorSamplerSound::EnvelopeTable::GainTable, 0.5f), "0.0dB");
    EXPECT_EQ (ModulatorSamplerSound::EnvelopeTable::getValueText (ModulatorSamplerSound::EnvelopeTable::PitchTable, 1.0f), "100 ct");
    EXPECT_EQ (ModulatorSamplerSound::EnvelopeTable::getValueText (ModulatorSamplerSound::EnvelopeTable::LowPassTable, 1.0f), "20.0 kHz");

    set (*s, SK::LowPassTable, flat.exportAsBase64());
    // The earlier gain table asked for no filters; a count of exactly one shows that only the
    // low-pass table did.
    EXPECT_EQ (owner.numFilterBanks, 1);
    auto* lowPass = s->getEnvelope (ModulatorSamplerSound::EnvelopeTable::LowPassTable);
    ASSERT_NE (lowPass, nullptr);

    // While a rebuild writes, readers get the neutral cutoff, never a closed filter.
    const auto curveValue = ModulatorSamplerSound::EnvelopeTable::convert (ModulatorSamplerSound::EnvelopeTable::LowPassTable, 0.5f);
    std::atomic<bool> done { false };
    // Rebuilds the same curve over and over while this thread reads, so just two results are
    // legitimate: the curve's value or the neutral 20000 Hz. Anything else is a half-written
    // table.
    std::thread rebuilder ([&] {
        for (int i = 0; i < 2000; ++i)
            lowPass->rebuildLookupValues();

        done.store (true);
    });

    int numOther = 0;

    while (! done.load())
    {
        const auto v = lowPass->getUptimeValue (100.0);

        // The curve's value is computed and gets a small tolerance; the neutral cutoff is a
        // constant and is compared exactly.
        if (std::abs (v - curveValue) > 0.01f && v != 20000.0f)
            ++numOther;
    }

    rebuilder.join();
    EXPECT_EQ (numOther, 0);

    set (*s, SK::GainTable, juce::String());
    EXPECT_EQ (s->getEnvelope (ModulatorSamplerSound::EnvelopeTable::GainTable), nullptr);
}

// A voice reads a table at the start and at the end of its block; the edit that removes the table
// may come from another thread in between. The table goes once the loading thread runs, which the
// sampler lets happen only while no voice plays.
TEST_F (SamplerSoundTest, AnEnvelopeTableRemovedWhileAVoiceReadsItStaysUntilTheVoicesStopped)
{
    using ET = ModulatorSamplerSound::EnvelopeTable;
    SampleLookupTable rising;
    rising.setTablePoint (0, 0.0f, 0.25f, 0.5f);
    rising.setTablePoint (1, 1.0f, 0.75f, 0.5f);

    for (auto [type, id] : { std::pair { ET::GainTable, SK::GainTable }, { ET::PitchTable, SK::PitchTable }, { ET::LowPassTable, SK::LowPassTable } })
    {
        SCOPED_TRACE (id.toString());
        ModulatorSamplerSound::Ptr s = owner.add (file);
        set (*s, id, rising.exportAsBase64());
        // Switched on only after the table is built, so the job from the removal below stays
        // queued while the table pointer is still in use.
        owner.queueJobs = true;

        auto* table = s->getEnvelope (type);
        ASSERT_NE (table, nullptr);
        const auto atStart = table->getUptimeValue (0.0);

        // Joining at once fixes the order: the removal falls between the two reads, yet it still
        // runs on a different thread from the reader.
        std::thread editor ([&] { set (*s, id, juce::String()); });
        editor.join();
        EXPECT_EQ (s->getEnvelope (type), nullptr) << "new blocks see no table";

        // the end of the block that began before the edit
        EXPECT_EQ (table->getUptimeValue (0.0), atStart);

        // An editor still showing the curve writes nothing back into the sample.
        table->getTable().setTablePoint (0, 0.0f, 0.9f, 0.5f);
        EXPECT_EQ (s->getData()[id].toString(), "");

        // Stands for the moment when no voice plays any more. The table pointer must not be used
        // after this.
        owner.runQueuedJobs();
        owner.queueJobs = false;
        owner.sounds.clear();
    }
}

TEST (EnvelopeFilterBankTest, StagesLowPassEachVoiceOnItsOwn)
{
    EnvelopeFilterBank bank (9);
    EXPECT_EQ (bank.getNumActiveStages(), 5);
    bank.prepare (44100.0, 2);

    // A 10 kHz sine through five stages at 200 Hz is far down; through one open stage it passes.
    auto sine = [] (juce::AudioBuffer<float>& b) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, std::sin (juce::MathConstants<float>::twoPi * 10000.0f * (float) i / 44100.0f));
    };

    // Left uncleared because the sine overwrites all samples of both channels.
    juce::AudioBuffer<float> closed (2, 8192), open (2, 8192);
    sine (closed);
    sine (open);

    // The two voices take turns in blocks of 512 frames, so filter state shared between them, or
    // lost from one block to the next, would show in the levels.
    for (int i = 0; i < 8192; i += 512)
    {
        bank.applyEnvelopeFilter (3, closed, i, 512, 200.0);
        bank.applyEnvelopeFilter (4, open, i, 512, 20000.0);
    }

    // Only the second half is measured, which gives the filters 4096 frames, about 93 ms, to
    // settle after the sine's abrupt start.
    EXPECT_LT (closed.getMagnitude (0, 4096, 4096), 0.01f);
    EXPECT_GT (open.getMagnitude (0, 4096, 4096), 0.5f);

    // Out of range voices and frames are left alone.
    bank.applyEnvelopeFilter (256, open, 0, 0, 200.0);
    // Frame 9000 lies past the buffer's 8192. Nothing is asserted afterwards; the call simply has
    // to return without touching memory outside.
    bank.applyEnvelopeFilter (0, open, 9000, 10, 200.0);
}

TEST_F (SamplerSoundTest, MalformedSampleTreesPlayWithoutReadingOutsideBuffers)
{
    // The fixed seed makes each run draw the same trees, so the pass number in the trace is enough
    // to repeat a failure.
    juce::Random random (41);
    const juce::Identifier ranged[] = { SK::SampleStart, SK::SampleEnd, SK::SampleStartMod, SK::LoopStart, SK::LoopEnd,
                                        SK::LoopXFade, SK::ReleaseStart };
    auto pick = [&random] {
        // Values gather around the edges: just below and above 0, either side of the file's 20000
        // frames, and 1 << 30, which overflows an int when doubled. The count passed to nextInt
        // has to match the length of this list.
        const int values[] = { -100000, -1, 0, 1, 100, 2047, 2048, 5000, 19999, 20000, 20001, 1 << 30 };
        return values[random.nextInt (12)];
    };

    for (int i = 0; i < 120; ++i)
    {
        juce::NamedValueSet props;

        // Each property is left out about half the time, so bad values also meet defaults.
        for (auto& id : ranged)
            if (random.nextBool())
                props.set (id, pick());

        props.set (SK::LoopEnabled, random.nextBool());
        props.set (SK::LoKey, 0);
        props.set (SK::HiKey, 127);
        SCOPED_TRACE (juce::String (i));

        ModulatorSamplerSound::Ptr s = owner.add (file, props);
        owner.reversed = random.nextBool();
        auto* stream = s->getSound (0);

        EXPECT_LE (stream->getSampleEnd(), 20000);
        EXPECT_GE (stream->getSampleLength(), 0);

        // Declared after the sound's pointer, so the player is destroyed first and its voice and
        // loading thread are gone before the sound can be.
        VoicePlayer player (256);
        player.voice.setNonRealtime (random.nextBool());
        // Pitch runs from 0.5 up to 3.5 and the start offset up to 2999 frames, which may lie
        // beyond a very short sample.
        player.start (*stream, 0.5 + random.nextDouble() * 3.0, random.nextInt (3000));

        if (random.nextBool())
            player.voice.triggerReleaseStart();

        const auto out = player.play (256 * 30);
        // The file's signal cannot exceed 0.45 + 0.3 = 0.75, so 4 leaves ample room for
        // interpolation and fades while stray memory read as audio would probably break it.
        EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 4.0f);
        player.voice.resetVoice();
        owner.sounds.clear();
    }
}

TEST_F (SamplerSoundTest, PoolCountsMemoryOfLoadedSoundsOnly)
{
    ModulatorSamplerSound::Ptr loaded = owner.add (file);
    const auto bytes = soundPool().getMemoryUsageForAllSamples();
    // Two channels at four bytes a sample: a preload of 4096 frames would count as 32768 bytes.
    EXPECT_EQ (bytes, (juce::int64) loaded->getSound (0)->getInternalPreloadSize() * 2 * 4);
    EXPECT_EQ (soundPool().getTextDataForId (0), juce::StringArray (soundPool().getReference (0).reference));
    EXPECT_TRUE (soundPool().getTextDataForId (5).isEmpty());

    // Purging frees the audio while the sound itself lives on, so the total falls to zero with the
    // sound still held here.
    loaded->setPurged (true);
    EXPECT_EQ (soundPool().getMemoryUsageForAllSamples(), 0);
}

TEST (SampleLoaderTest, StreamingBuffersOnlyGrow)
{
    SampleLoader loader (nullptr);
    EXPECT_EQ (loader.getBufferMemory(), 4 * SampleLoader::defaultBufferSize);
    loader.setBufferSize (8192);
    EXPECT_EQ (loader.getBufferMemory(), 4 * 8192);
    // A smaller request is ignored and the memory stays at 4 * 8192 = 32768; the larger minimum
    // that follows raises it to 65536.
    loader.setBufferSize (1024);
    EXPECT_EQ (loader.getBufferMemory(), 4 * 8192);
    loader.setMinimumBufferSize (16384);
    EXPECT_EQ (loader.getBufferMemory(), 4 * 16384);
    EXPECT_EQ (loader.getDiskUsage(), 0.0f);
}
} // namespace norvo::test

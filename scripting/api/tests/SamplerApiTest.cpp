/*
 * Checks the script-facing sampler and sound-handle objects against a real sampler that plays
 * generated files. The main fixture prepares an instance, loads a map of three sounds and keeps a
 * worker thread on which blocks are rendered. Tests reach the objects directly from C++, through
 * script text compiled into the sampler's own MIDI chain, or inside a note callback. Work that
 * finishes on another thread is awaited by rendering blocks or running the message loop until a
 * condition holds or a limit is reached. Several tests let a second thread change the sound list,
 * the map or a file while the script side reads.
 */
#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/Base64Text.h"
#include "engine/data/VariantBuffer.h"
#include "engine/modules/tests/NoteRenderThread.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/tests/SamplerTestSupport.h"
#include "scripting/api/ScriptMidiList.h"
#include "norvoscript/DebugInformation.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"
#include "scripting/api/sampler/ScriptingSamplerSound.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/IndexesPastTheIntRange.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/OutsideNumbers.h"

#include <limits>
#include <atomic>
#include <cmath>
#include <thread>

namespace norvo::test
{
namespace
{
namespace SK = SampleKeys;
namespace MK = SampleMapKeys;
using ScriptingApi::Sampler;
using ScriptingObjects::makeSharedLink;
using ScriptingObjects::ScriptingSamplerSound;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

struct SamplerRegistration
{
    SamplerRegistration() { ModulatorSampler::registerModuleCreator(); }
};

// A sampler in a prepared instance with a map of generated files: "low" (keys 0-59, group 1),
// "high" (keys 60-127, group 2) and "mid" (keys 40-80, velocities 0-63, group 3).
struct SamplerApiTest : public ::testing::Test
{
    // The controller gets its project source before the sampler exists, and the map is loaded
    // last, when the sampler sits in the chain. Gtest's fatal assertions can't be used in a
    // constructor, so the checks here are EXPECT and a failed one does not stop the test.
    SamplerApiTest()
    {
        host.project = &handler;
        mc.setProjectSampleMapSource (&handler);
        mc.prepareToPlay (rate, blockSize);

        auto* factory = mc.chain->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Sampler");
        EXPECT_TRUE (mc.chain->getHandler()->add (p, nullptr));
        // A plain pointer to the module handed to the chain; the fixture never deletes it. Tests
        // use it without a null check.
        sampler = dynamic_cast<ModulatorSampler*> (p);

        // The group amount of 3 matches the highest group among the samples. The order here is the
        // index order the tests rely on: 0 is "low", 1 is "high" and 2 is "mid".
        sampler->getSampleMap().loadUnsavedValueTree (
            sampleMapTree ({ sample ("low.wav", 0, 59, 0, 127, 1), sample ("high.wav", 60, 127, 0, 127, 2), sample ("mid.wav", 40, 80, 0, 63, 3) },
                           { { MK::RRGroupAmount, 3 } }));
        EXPECT_EQ (sampler->getNumSounds(), 3);
    }

    // The body runs before the members are destroyed, so the controller lets go of the handler
    // while both still exist. The folder goes last of the two because the sampler's files lie in
    // it.
    ~SamplerApiTest() override
    {
        mc.setProjectSampleMapSource (nullptr);
        root.deleteRecursively();
    }

    // Writes the mono audio file and returns the map entry that names it by its full path, so one
    // call gives both halves a map needs. The root key is 60 whatever the key range, which is why
    // tests that read Root from "low" expect 60.
    juce::ValueTree sample (const juce::String& name, int lo, int hi, int loVel, int hiVel, int group)
    {
        auto f = root.getChildFile ("Samples").getChildFile (name);
        juce::AudioBuffer<float> b (1, 4000);

        // A step of 0.05 per frame puts 0.25 * sin (5.0) at frame 100, the value the sound-handle
        // test looks for in the loaded buffer.
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.25f * (float) std::sin (0.05 * i));

        // The writer owns the stream. It completes the file as it is destroyed at the end of this
        // function, before the caller can load a map with the returned entry.
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), rate, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());

        return sampleTree (f.getFullPathName(), { { SK::Root, 60 },
                                                  { SK::LoKey, lo },
                                                  { SK::HiKey, hi },
                                                  { SK::LoVel, loVel },
                                                  { SK::HiVel, hiVel },
                                                  { SK::RRGroup, group } });
    }

    /** A 24-bit stereo file of 4000 frames in the samples folder. */
    juce::File writeStereoWav (const juce::String& name)
    {
        const auto file = root.getChildFile ("Samples").getChildFile (name);
        const auto signal = SamplerFixture::makeSignal (2, 4000, 1);
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        // ASSERT_NE returns without a value and so can't stand in a function that returns a file.
        // The check records the failure and the test below keeps a null writer from being used.
        EXPECT_NE (w, nullptr);

        if (w != nullptr)
            w->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());

        return file;
    }

    /** The channels of a signal as the buffers a script hands to `replaceAudioFile`. */
    static juce::var buffersOf (const juce::AudioBuffer<float>& signal)
    {
        juce::Array<juce::var> list;

        for (int c = 0; c < signal.getNumChannels(); ++c)
        {
            // The buffer is reference counted: the var added to the list takes hold of it, so the
            // list returned to the caller keeps its buffers alive.
            auto* b = new VariantBuffer (signal.getNumSamples());
            juce::FloatVectorOperations::copy (b->getWritePointer(), signal.getReadPointer (c), signal.getNumSamples());
            list.add (juce::var (b));
        }

        return juce::var (list);
    }

    void renderBlock()
    {
        // Uses the counting version with a counter that just renders, so plain and counted blocks
        // take the same path to the audio thread. The 0 it returns is dropped.
        renderBlockCounting ([] (const std::function<void()>& render) {
            render();
            return 0;
        });
    }

    // One block on the audio thread, rendered inside the counter (countAllocations, countLocks); its count.
    int renderBlockCounting (const std::function<int (const std::function<void()>&)>& counter)
    {
        // The buffers are made on the calling thread, outside the counter, so their own
        // allocations don't add to the count. The result starts at -1 and is written on the audio
        // thread while this frame waits for it, which is why the lambdas may capture by reference.
        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        juce::MidiBuffer midi;
        int counted = -1;
        audio.run ([&] { counted = counter ([&] { mc.processAudioBlock (b, midi); }); });
        return counted;
    }

    // A first note sets up what the audio thread keeps; the count of the block of a second one.
    int countInASecondNote (const std::function<int (const std::function<void()>&)>& counter)
    {
        // Three blocks in all: one with note 30, one without a new note, then the counted one with
        // note 31. A different key keeps the second note from being a repeat of the first.
        renderNote (30);
        renderBlock();
        mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 31, 100));
        return renderBlockCounting (counter);
    }

    // The script addSamplerScript put in the sampler's MIDI chain.
    JavascriptMidiProcessor* samplerScript() { return dynamic_cast<JavascriptMidiProcessor*> (sampler->getMidiProcessorChain().getHandler()->getProcessor (0)); }

    // The handler below is built from the host and this folder, so both must be declared before
    // it. Members are destroyed in reverse order, so the controller, declared further down, is
    // gone before the handler it was given.
    juce::File root { juce::File::createTempFile ("sampler-api-test") };
    brindle::test::TestResourceHost host;
    brindle::test::TestFileHandler handler { host, root };
    // A script processor in the sampler's own MIDI chain, where "Sampler" is this sampler.
    JavascriptMidiProcessor& addSamplerScript (const juce::String& onInit, const juce::String& onNoteOn = {})
    {
        // The snippets must hold their text before the compile call, which is what makes the
        // functions and variables available to later eval calls. The note callback is left as it
        // was when no body is given. A script that fails to compile is reported here, but its
        // processor is returned all the same.
        auto& chain = sampler->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Script"));
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        p->getSnippet (JavascriptMidiProcessor::onInit)->replaceAllContent (onInit);

        if (onNoteOn.isNotEmpty())
            p->getSnippet (JavascriptMidiProcessor::onNoteOn)->replaceAllContent (ScriptChainTest::onNoteOn (onNoteOn));

        const auto r = ScriptChainTest::compile (*p);
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        return *p;
    }

    void renderNote (int note)
    {
        // The event is queued for the next block, so note and render belong together: the note
        // callback of a script in the chain runs inside the block rendered here.
        mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, note, 100));
        renderBlock();
    }

    // The sampler's first output channel over one block.
    std::vector<float> renderBlockOutput()
    {
        // Returns a copy of channel 0, because the buffer itself ends with this call. The block
        // goes through the whole controller, so another module that sounds would be heard in it
        // too.
        juce::AudioSampleBuffer b (2, blockSize);
        b.clear();
        juce::MidiBuffer midi;
        audio.run ([&] { mc.processAudioBlock (b, midi); });
        return { b.getReadPointer (0), b.getReadPointer (0) + blockSize };
    }

    // The two registrations stand before the controller because members are built in declaration
    // order: the module types are known by the time the controller and its factories exist. The
    // worker thread comes after the controller and is therefore destroyed before it.
    SamplerRegistration registration;
    ScriptModuleTypesRegistered scriptTypes;
    SynthTestController mc;
    WorkerThread audio;
    ModulatorSampler* sampler = nullptr;
};

// Null stands for two cases: a value that is no sound handle, and a handle that holds no sound.
ModulatorSamplerSound* soundOf (const juce::var& handle)
{
    auto* o = dynamic_cast<ScriptingSamplerSound*> (handle.getObject());
    return o != nullptr ? o->getSound() : nullptr;
}

// Undoes the text form of a map: Base64 to bytes, then the compressed bytes to a tree. A failed
// step is recorded by EXPECT and leaves an invalid tree, which has no children and no properties.
juce::ValueTree expandMap (const juce::String& text)
{
    juce::MemoryBlock bytes;
    juce::ValueTree tree;
    EXPECT_TRUE (Base64Text::decode (text, bytes));
    EXPECT_TRUE (zstd::DefaultCompressor().expand (bytes, tree).wasOk());
    return tree;
}

// Names are read through property 1, the file name, and cut to their last part without extension.
// Handles without a sound are left out and a value that is no list gives an empty result, so tests
// that care about empty handles also compare the size of the list.
juce::StringArray fileNamesOf (const juce::var& sounds)
{
    juce::StringArray names;

    if (auto* list = sounds.getArray())
        for (const auto& s : *list)
            if (auto* o = dynamic_cast<ScriptingSamplerSound*> (s.getObject()); o != nullptr && o->getSound() != nullptr)
                names.add (juce::File (o->get (1).toString()).getFileNameWithoutExtension());

    return names;
}
} // namespace

TEST_F (SamplerApiTest, EachObjectsConstantsAddressItsOwnPropertyList)
{
    // The null first argument means no script processor stands behind the objects. Calls that need
    // no script function work like this, which lets many tests skip compiling a script.
    Sampler object (nullptr, sampler);
    ScriptingSamplerSound sound (nullptr, makeSharedLink (sampler), nullptr);

    struct Case
    {
        const ApiClass& api;
        const char* name;
        int expected;
    };

    // The sound's list has no "ReleaseStart": from "LowerVelocityXFade" on it is one lower.
    const Case cases[] = { { object, "FileName", 1 }, { object, "Volume", 8 }, { object, "ReleaseStart", 19 }, { object, "LowerVelocityXFade", 20 }, { object, "NumQuarters", 24 }, { sound, "FileName", 1 }, { sound, "LowerVelocityXFade", 19 }, { sound, "Reversed", 22 }, { object, "ID", -1 }, { sound, "NumQuarters", -1 } };

    for (const auto& c : cases)
    {
        const auto index = c.api.getConstantIndex (c.name);
        // A constant's index is its place among the constants and its value is the property number
        // a script passes on, so both look-ups are needed. A missing name has no value to ask for
        // and becomes -1.
        EXPECT_EQ (index >= 0 ? (int) c.api.getConstantValue (index) : -1, c.expected) << c.name;
    }

    // The cached index of a name is the property number in the sound's own list. Later tests hand
    // it to getAssignedValue and getChildElement.
    EXPECT_EQ (sound.getCachedIndex ("LoKey"), 4);
    EXPECT_EQ (sound.getCachedIndex ("NumQuarters"), -1);
}

TEST_F (SamplerApiTest, ActiveGroupRefusesNegativesAndGroupsAboveTheAmount)
{
    Sampler object (nullptr, sampler);
    object.enableRoundRobin (false);

    // The sampler's groups count from 1.
    const struct
    {
        int group;
        int expected;
    } cases[] = { { 2, 2 }, { 3, 3 }, { 4, 3 }, { -1, 3 }, { 0, 3 }, { 1, 1 } };

    // The rows build on each other: after 3 is set, the refused 4, -1 and 0 each leave 3 in place.
    // The last row sets 1, which is the value still expected below once round robin is on and 2 is
    // refused.
    for (const auto& c : cases)
    {
        object.setActiveGroup (c.group);
        EXPECT_EQ (object.getActiveRRGroup(), c.expected) << c.group;
    }

    object.enableRoundRobin (true);
    object.setActiveGroup (2);
    EXPECT_EQ (object.getActiveRRGroup(), 1) << "round robin on: nothing changes";
}

TEST_F (SamplerApiTest, MultiGroupSelectionCountsTheGroupsItSets)
{
    Sampler object (nullptr, sampler);
    object.enableRoundRobin (false);

    object.setMultiGroupIndex (juce::Array<juce::var> { 1, 2 }, true);
    // The sampler's own state follows the request at the next block, so a block has to be rendered
    // before isUsingGroupSelection is asked. getRequestedGroupBits, used in the next tests, shows
    // the request at once.
    renderBlock();
    EXPECT_TRUE (sampler->isUsingGroupSelection());

    // Enabling a group twice and one past the 64 counts nothing more; -1 and false empties.
    object.setMultiGroupIndex (2, true);
    object.setMultiGroupIndex (70, true);
    object.setMultiGroupIndex (-1, false);
    renderBlock();
    EXPECT_FALSE (sampler->isUsingGroupSelection());

    // A MidiList is accepted in place of an array. The var holds the list for the rest of the
    // test; with just the raw pointer nothing would own it.
    auto* list = new ScriptingObjects::MidiList (nullptr);
    const juce::var listValue (list);
    list->setValue (3, 1);
    object.setMultiGroupIndex (listValue, true);
    renderBlock();
    EXPECT_TRUE (sampler->isUsingGroupSelection());
}

// A group number past the int range, or no number, names no group, alone or in a list: never the
// group of its low 32 bits, and never all of them.
TEST_F (SamplerApiTest, AGroupNumberPastTheIntRangeSelectsNoGroup)
{
    auto numbers = brindle::test::outsideNumbers();
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1, a real group. 4294967295 has all 32 bits
    // set, which reads as -1, the value for all groups. A conversion that wrapped would therefore
    // select something in both cases.
    numbers.push_back ({ "4294967297", (juce::int64) 4294967297 });
    numbers.push_back ({ "4294967295", (juce::int64) 4294967295 });

    for (const auto& n : numbers)
    {
        // The same number goes in alone and as the one element of an array, since the two forms
        // are both accepted by the call.
        for (const auto& given : { n.value, juce::var (juce::Array<juce::var> { n.value }) })
        {
            Sampler object (nullptr, sampler);
            object.enableRoundRobin (false);
            // The choice belongs to the sampler and not to the script object, so what an earlier
            // round selected would still be there for the new object unless it is emptied first.
            object.setMultiGroupIndex (-1, false);
            object.setMultiGroupIndex (given, true);
            const auto d = (double) n.value;
            // Bit n stands for group n. A value that counts as 0 names group 0 and sets bit 0; the
            // other numbers must leave the mask empty.
            EXPECT_EQ (sampler->getRequestedGroupBits(), d == 0.0 ? (juce::uint64) 1 : (juce::uint64) 0) << n.script;
        }
    }
}

// Two script objects of one sampler add to the same choice, for all notes and for one event.
TEST_F (SamplerApiTest, ScriptObjectsOfOneSamplerShareItsGroupChoice)
{
    Sampler a (nullptr, sampler), b (nullptr, sampler);
    a.enableRoundRobin (false);

    a.setMultiGroupIndex (1, true);
    b.setMultiGroupIndex (2, true);
    // Bits 1 and 2 together are 0b110: the second object added its group to the first one's.
    // Emptying the choice through either object then empties it for both.
    EXPECT_EQ (sampler->getRequestedGroupBits(), (juce::uint64) 0b110);

    b.setMultiGroupIndex (-1, false);
    renderBlock();
    EXPECT_FALSE (sampler->isUsingGroupSelection());

    EXPECT_TRUE (a.setMultiGroupIndexForEventId (77, 1, true));
    EXPECT_TRUE (b.setMultiGroupIndexForEventId (77, 3, true));
    // Groups 1 and 3 of event 77 are bits 1 and 3, 0b1010. The mask is kept per event id, so
    // neither event 78 nor the choice for all notes takes part.
    EXPECT_EQ (sampler->getRequestedGroupBits (77), (juce::uint64) 0b1010);
    EXPECT_EQ (sampler->getRequestedGroupBits (78), (juce::uint64) 0) << "another event chose nothing";
}

TEST_F (SamplerApiTest, RoundRobinMapHoldsTheHighestGroupPerKeyAndVelocity)
{
    Sampler object (nullptr, sampler);
    object.enableRoundRobin (false);
    // The table behind this query is filled by refreshRRMap, not by loading a map. Until then a
    // valid note answers 0, which is no group of this sampler.
    EXPECT_EQ (object.getRRGroupsForMessage (50, 100), 0) << "before the first refresh";

    object.refreshRRMap();

    const struct
    {
        // At key 50 "low" (group 1) and "mid" (group 3) overlap, but "mid" ends at velocity 63:
        // velocity 30 gives 3 and velocity 100 gives 1. Key 70 gives 3 or 2 for the same reason,
        // and at key 90 just "high" is left. Notes outside 0 to 127 give -1.
        int note, velocity, expected;
    } cases[] = { { 10, 100, 1 }, { 50, 100, 1 }, { 50, 30, 3 }, { 70, 30, 3 }, { 70, 100, 2 }, { 90, 30, 2 }, { 128, 64, -1 }, { -1, 64, -1 } };

    for (const auto& c : cases)
        EXPECT_EQ (object.getRRGroupsForMessage (c.note, c.velocity), c.expected) << c.note << "/" << c.velocity;
}

TEST_F (SamplerApiTest, SelectionsFollowTheEnginesSelectionText)
{
    Sampler object (nullptr, sampler);

    const struct
    {
        const char* text;
        // Each step starts from the selection the one before it left, so the order matters. "add:"
        // and "sub:" change that selection and plain text replaces it. "i&h" asks for both
        // letters, which "high" has and "mid" has not. Text that matches no sound empties the
        // selection.
        juce::StringArray expected;
    } steps[] = { { "low", { "low" } }, { "add:high", { "low", "high" } }, { "sub:low", { "high" } }, { "i&h", { "high" } }, { "nothing", {} } };

    for (const auto& s : steps)
    {
        object.selectSounds (s.text);
        EXPECT_EQ (fileNamesOf (object.createListFromScriptSelection()), s.expected) << s.text;
        EXPECT_EQ (object.getNumSelectedSounds(), s.expected.size()) << s.text;
    }

    EXPECT_EQ (fileNamesOf (object.createSelection ("sub:low")), juce::StringArray());
    // A number alone is an index, with -1 for every sound. An index past the list still gives one
    // handle, but without a sound, so its size is 1 while no name is found. Text is no index, not
    // even "1", and gives an empty list.
    EXPECT_EQ (object.createSelectionFromIndexes (-1).size(), 3);
    EXPECT_EQ (fileNamesOf (object.createSelectionFromIndexes (1000)), juce::StringArray()) << "a handle without a sound";
    EXPECT_EQ (object.createSelectionFromIndexes (1000).size(), 1);
    EXPECT_EQ (object.createSelectionFromIndexes ("1").size(), 0);

    // Past the int range: an index past the sounds, not its low 32 bits (-1 is every sound).
    EXPECT_EQ (object.createSelectionFromIndexes ((juce::int64) 4294967295).size(), 1);
    EXPECT_EQ (fileNamesOf (object.createSelectionFromIndexes (juce::Array<juce::var> { (juce::int64) 4294967297, 2147483648.0, "1e39" })),
               juce::StringArray());
}

// A selection never reads the sound list while another thread changes it: it sees no sounds
// while the list is written, else the list as it is.
TEST_F (SamplerApiTest, SelectionsReadTheSoundListOnlyWhileNoOtherThreadWritesIt)
{
    Sampler object (nullptr, sampler);
    // The counted pointer keeps the sound alive in the moments when the sampler does not hold it.
    // Removing it would otherwise let go of the object the next line adds again.
    ModulatorSamplerSound::Ptr moved = static_cast<ModulatorSamplerSound*> (sampler->getSound (2).get());
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        while (! stop.load())
        {
            sampler->removeSound (moved.get());
            sampler->addSoundToSampler (moved.get());
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        object.selectSounds ("wav");
        const auto n = object.getNumSelectedSounds();
        // 0 is the answer during a write, 2 the list between removal and return, and 3 the full
        // list. Another number would mean the list was read while it changed.
        EXPECT_TRUE (n == 0 || n == 2 || n == 3) << n;
    }

    stop.store (true);
    writer.join();

    // The writer checks the flag just at the top of its loop, so its last round ends with the
    // sound added again. After the join the full count is certain.
    object.selectSounds ("wav");
    EXPECT_EQ (object.getNumSelectedSounds(), 3);
}

// Scripts ask these in MIDI callbacks: while another thread writes the sound list (a map that
// loads) they see no sounds at once instead of waiting for the writer.
TEST_F (SamplerApiTest, QueriesOfTheSoundListNeverWaitForAWriter)
{
    Sampler object (nullptr, sampler);
    auto& p = addSamplerScript ("function always() { return 1; }");

    const struct
    {
        const char* name;
        std::function<int()> ask;
        int whileWritten, afterwards;
    } queries[] = { { "isNoteNumberMapped", [&] { return object.isNoteNumberMapped (30) ? 1 : 0; }, 0, 1 },
                    { "createSelectionFromIndexes", [&] { return object.createSelectionFromIndexes (-1).size(); }, 0, 3 },
                    { "createSelectionWithFilter", [&] { return (int) ScriptChainTest::eval (p, "Sampler.createSelectionWithFilter(always).length"); }, 0, 3 } };

    for (const auto& q : queries)
    {
        std::atomic<bool> held { false }, answered { false };
        bool answeredWhileHeld = false;

        std::thread writer ([&] {
            // The lock is held until the query has answered or about five seconds have passed, so
            // the main thread asks its question while a writer is surely inside.
            const SpinReadWriteLock::WriteScope wl (sampler->getSoundLock());
            held = true;

            // Bounded, so that a query that waits fails here instead of hanging.
            for (int i = 0; i < 5000 && ! answered.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            // Read before the scope releases the lock. If the query had waited for the writer, the
            // flag could not be set yet and this would stay false.
            answeredWhileHeld = answered.load();
        });

        // The query must not start before the lock is taken: it would then see the full list and
        // the numbers expected during a write would be wrong.
        while (! held.load())
            std::this_thread::yield();

        const auto whileWritten = q.ask();
        answered = true;
        writer.join();

        EXPECT_TRUE (answeredWhileHeld) << q.name;
        EXPECT_EQ (whileWritten, q.whileWritten) << q.name;
        EXPECT_EQ (q.ask(), q.afterwards) << q.name;
    }
}

TEST_F (SamplerApiTest, PropertyJobsChangeTheSoundsSelectedAtCallTime)
{
    Sampler object (nullptr, sampler);
    // Property 8 is the volume. The selection moves to "high" right after the call, so a job that
    // looked at the selection as it ran, and not as it was asked for, would change sound 1 in
    // place of sounds 0 and 2.
    object.selectSounds ("low|mid");
    object.setSoundPropertyForSelection (8, -6);
    object.selectSounds ("high");

    auto volumeOf = [this] (int index) {
        return (int) static_cast<ModulatorSamplerSound*> (sampler->getSound (index).get())->getSampleProperty (SK::Volume);
    };

    EXPECT_EQ (volumeOf (0), -6);
    EXPECT_EQ (volumeOf (1), 0);
    EXPECT_EQ (volumeOf (2), -6);

    // An index outside the list names nothing and writes nothing into the map.
    const auto before = sampler->getSampleMap().getValueTree().toXmlString();
    // Both calls name property 99, past the end of the list. Comparing the whole map as text also
    // catches a property added under an empty or odd name, which reading single values would miss.
    object.setSoundProperty (0, 99, 5);
    object.setSoundPropertyForAllSamples (99, 5);
    EXPECT_EQ (sampler->getSampleMap().getValueTree().toXmlString(), before);
    EXPECT_TRUE (object.getSoundProperty (99, 0).isVoid());
}

TEST_F (SamplerApiTest, JsonListsGetTheMappingDefaults)
{
    juce::DynamicObject::Ptr onlyFile = new juce::DynamicObject();
    onlyFile->setProperty (SK::FileName, "a.wav");
    juce::DynamicObject::Ptr withRoot = new juce::DynamicObject();
    withRoot->setProperty (SK::Root, 60);

    // The list mixes an object with just a file name, an object with just a root key and a plain
    // number. The defaults fill the gaps but leave given values alone: the second child keeps its
    // root of 60 and the other two get 64.
    const auto map = Sampler::convertJSONListToSampleMap (juce::Array<juce::var> { juce::var (onlyFile.get()), juce::var (withRoot.get()), 5 });

    ASSERT_TRUE (map.hasType (MK::samplemap));
    EXPECT_EQ (map[MK::ID].toString(), "CustomJSON");
    EXPECT_EQ ((int) map[MK::SaveMode], 0);
    EXPECT_EQ ((int) map[MK::RRGroupAmount], 1);
    EXPECT_EQ (map[MK::MicPositions].toString(), ";");
    ASSERT_EQ (map.getNumChildren(), 3);

    const struct
    {
        int child;
        juce::Identifier id;
        juce::var expected;
    } cases[] = { { 0, SK::FileName, "a.wav" }, { 0, SK::LoVel, 0 }, { 0, SK::HiVel, 127 }, { 0, SK::LoKey, 0 }, { 0, SK::HiKey, 127 }, { 0, SK::Root, 64 }, { 0, SK::RRGroup, 1 }, { 1, SK::Root, 60 }, { 2, SK::Root, 64 }, { 2, SK::HiKey, 127 } };

    for (const auto& c : cases)
        EXPECT_EQ (map.getChild (c.child)[c.id], c.expected) << c.child << " " << c.id.toString();

    EXPECT_EQ (map.getChild (2).getNumProperties(), 6) << "a number holds only the defaults";
    // The outer value must be a list. A single object, though a usable entry inside one, gives an
    // invalid tree.
    EXPECT_FALSE (Sampler::convertJSONListToSampleMap (juce::var (onlyFile.get())).isValid());
}

TEST_F (SamplerApiTest, Base64MapRoundTripsAndCorruptTextKeepsTheMap)
{
    Sampler object (nullptr, sampler);
    const auto text = object.getSampleMapAsBase64().toString();
    ASSERT_TRUE (text.containsChar ('.'));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (Base64Text::decode (text, bytes));
    // The digits before the dot state the number of bytes that follow in encoded form, so a reader
    // can tell a text that was cut.
    EXPECT_EQ (text.upToFirstOccurrenceOf (".", false, false).getIntValue(), (int) bytes.getSize());

    const auto before = sampler->getSampleMap().getValueTree().createCopy();

    // Three kinds of damage: a text whose content doesn't fit the stated size, one that lost its
    // last four characters, and one without the size and dot. The call throws a juce::String, and
    // the count after it shows that the old map was not cleared before the text proved readable.
    for (const auto& corrupt : { juce::String ("12.ABC"), text.dropLastCharacters (4), juce::String ("no map") })
    {
        EXPECT_THROW (object.loadSampleMapFromBase64 (corrupt), juce::String) << corrupt;
        EXPECT_EQ (sampler->getNumSounds(), 3);
    }

    object.clearSampleMap();
    EXPECT_EQ (sampler->getNumSounds(), 0);

    object.loadSampleMapFromBase64 (text);
    ASSERT_EQ (sampler->getNumSounds(), 3);

    // The children are compared one by one and the root's own properties are not looked at, so
    // just the samples have to come back equal.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (sampler->getSampleMap().getValueTree().getChild (i).isEquivalentTo (before.getChild (i))) << i;
}

TEST_F (SamplerApiTest, SfzErrorsNameTheirLineAndKeepTheMap)
{
    Sampler object (nullptr, sampler);
    auto broken = root.getChildFile ("broken.sfz");
    juce::String text;

    for (int i = 1; i <= 11; ++i)
        text << "// line " << i << "\n";

    broken.replaceWithText (text + "<region> sample\n");

    // Only the readable file gets as far as the parser and a message with a line. A relative name,
    // a folder and a number all end in the general error, and the three sounds stay loaded.
    const struct
    {
        juce::var file;
        juce::String expected;
    } cases[] = { { broken.getFullPathName(), "Line 12: Invalid token!" },
                  { "broken.sfz", "Unknown error" },
                  { root.getFullPathName(), "Unknown error" },
                  { 5, "Unknown error" } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (object.loadSfzFile (c.file).toString(), c.expected) << c.file.toString();
        EXPECT_EQ (sampler->getNumSounds(), 3);
    }
}

TEST_F (SamplerApiTest, SavedMapLoadsBackEqualAndStaysInTheMapFolder)
{
    Sampler object (nullptr, sampler);
    const auto folder = root.getChildFile ("SampleMaps");

    EXPECT_TRUE (object.saveCurrentSampleMap ("Keys/Saved"));
    const auto saved = folder.getChildFile ("Keys").getChildFile ("Saved.xml");
    ASSERT_TRUE (saved.existsAsFile());

    const auto xml = juce::parseXML (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (sampler->getSampleMap().getValueTree()));
    EXPECT_FALSE (saved.loadFileAsString().contains ("\r")) << "line ends are \\n";

    // The name is joined to the map folder, so "../Outside" would end up next to it. The call has
    // to answer false and leave no file there.
    EXPECT_FALSE (object.saveCurrentSampleMap ("../Outside"));
    EXPECT_FALSE (root.getChildFile ("Outside.xml").exists());

    // A name starting with "~" is a map in the folder, as the sampler reads it back.
    EXPECT_TRUE (object.saveCurrentSampleMap ("~Soft"));
    // The path is joined as text because getChildFile takes a name that starts with "~" for an
    // absolute path on some platforms and would look outside the folder.
    EXPECT_TRUE (juce::File (folder.getFullPathName() + "/~Soft.xml").existsAsFile());

    object.clearSampleMap();
    ASSERT_EQ (sampler->getNumSounds(), 0);
    // A map without sounds is not worth a file: the call answers false and writes nothing.
    EXPECT_FALSE (object.saveCurrentSampleMap ("Empty"));
    EXPECT_FALSE (folder.getChildFile ("Empty.xml").exists());
}

TEST_F (SamplerApiTest, OptionsAreClampedAndNamed)
{
    Sampler object (nullptr, sampler);

    juce::DynamicObject::Ptr o = new juce::DynamicObject();
    // The mode given here is not kept, and the options read back an empty name for it. The
    // tonality of 1.5 comes back as 1.0, the top of its range.
    o->setProperty (TimestretchKeys::Mode, "tempoSynced");
    o->setProperty (TimestretchKeys::Tonality, 1.5);
    object.setTimestretchOptions (juce::var (o.get()));
    const auto options = object.getTimestretchOptions();
    EXPECT_EQ (options[TimestretchKeys::Mode].toString(), "");
    EXPECT_EQ ((double) options[TimestretchKeys::Tonality], 1.0);

    const auto release = object.getReleaseStartOptions();
    EXPECT_EQ ((int) release["ReleaseFadeTime"], 4096);
    EXPECT_EQ ((double) release["FadeGamma"], 1.0);
    EXPECT_FALSE ((bool) release["UseAscendingZeroCrossing"]);
    EXPECT_EQ (release["GainMatchingMode"].toString(), "None");
    // The value is held in single precision. 0.96f widened to double is not the double 0.96, so
    // the expected value takes the same way.
    EXPECT_EQ ((double) release["PeakSmoothing"], (double) 0.96f);
}

TEST_F (SamplerApiTest, ReleaseStartOptionsAreClampedAndKeepTheirDefaults)
{
    Sampler object (nullptr, sampler);

    // Makes an object with a single property. Whatever a row reads back under another name must
    // then come from a default, not from the object given.
    auto options = [] (const juce::Identifier& id, const juce::var& value) {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty (id, value);
        return juce::var (o.get());
    };

    // Fade times are held between 0 and 44100 before they become integers, so 1.0e300 ends at the
    // top and does not wrap, and NaN falls back to 4096. An unknown matching mode becomes "None".
    // Setting just FadeGamma turns UseAscendingZeroCrossing on, although the untouched options of
    // the test above report it off. No object at all gives the defaults.
    const struct
    {
        juce::var given;
        juce::Identifier id;
        juce::var expected;
    } cases[] = { { options ("ReleaseFadeTime", 100000), "ReleaseFadeTime", 44100 },
                  { options ("ReleaseFadeTime", -5), "ReleaseFadeTime", 0 },
                  { options ("ReleaseFadeTime", 1.0e300), "ReleaseFadeTime", 44100 },
                  { options ("ReleaseFadeTime", -1.0e300), "ReleaseFadeTime", 0 },
                  { options ("ReleaseFadeTime", 1.0e10), "ReleaseFadeTime", 44100 },
                  { options ("ReleaseFadeTime", std::numeric_limits<double>::quiet_NaN()), "ReleaseFadeTime", 4096 },
                  { options ("FadeGamma", 0), "FadeGamma", 0.125 },
                  { options ("FadeGamma", 3), "FadeGamma", 2.0 },
                  { options ("GainMatchingMode", "Volume"), "GainMatchingMode", "Volume" },
                  { options ("GainMatchingMode", "Loud"), "GainMatchingMode", "None" },
                  { options ("GainMatchingMode", "undefined"), "GainMatchingMode", "undefined" },
                  { options ("FadeGamma", 1), "UseAscendingZeroCrossing", true },
                  { options ("UseAscendingZeroCrossing", false), "UseAscendingZeroCrossing", false },
                  { juce::var(), "PeakSmoothing", (double) 0.96f } };

    for (const auto& c : cases)
    {
        object.setReleaseStartOptions (c.given);
        EXPECT_EQ (object.getReleaseStartOptions()[c.id], c.expected) << c.id.toString();
    }

    // Compares the records themselves and not their contents: the stream of a loaded sound has to
    // point at the very record the map holds after the last change.
    auto* stream = static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get())->getSound (0);
    EXPECT_EQ (stream->getReleaseStartOptions(), sampler->getSampleMap().getReleaseStartOptions()) << "the streams share the new record";
}

TEST_F (SamplerApiTest, SampleFilesStateTheirLoopsAndKeys)
{
    Sampler object (nullptr, sampler);
    const auto folder = root.getChildFile ("Samples");

    // The file has 50000 frames so that a loop end at 44100 lies inside it. The writer is
    // destroyed on return, which completes the file before it is parsed.
    auto write = [&] (juce::AudioFormat&& format, const juce::String& name, const juce::StringPairArray& metadata) {
        auto f = folder.getChildFile (name);
        juce::AudioBuffer<float> b (1, 50000);
        b.clear();
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (f), rate, 1, 16, metadata, 0));
        EXPECT_NE (w, nullptr) << name;
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return f;
    };

    auto loop = [] (const char* start, const char* end) {
        juce::StringPairArray m;
        m.set ("NumSampleLoops", "1");
        m.set ("Loop0Start", start);
        m.set ("Loop0End", end);
        return m;
    };

    // Joins names and values in the order the object holds them, so the comparisons below also fix
    // the order of the keys. A result that is no object becomes "void".
    auto keys = [] (const juce::var& o) {
        juce::StringArray names;

        if (o.getDynamicObject() == nullptr)
            return juce::String ("void");

        for (const auto& p : o.getDynamicObject()->getProperties())
            names.add (p.name.toString() + "=" + p.value.toString());

        return names.joinIntoString ("|");
    };

    const auto fromZero = write (juce::WavAudioFormat(), "zero.wav", loop ("0", "44100"));
    const auto later = write (juce::WavAudioFormat(), "later.wav", loop ("100", "44100"));
    const auto plain = write (juce::WavAudioFormat(), "plain.wav", {});
    const auto flac = write (juce::FlacAudioFormat(), "plain.flac", {});

    // A file outside any expansion is named by its full path.
    auto nameOf = [] (const juce::File& f) { return "FileName=" + f.getFullPathName(); };

    EXPECT_EQ (keys (object.parseSampleFile (later.getFullPathName())), "LoopEnabled=1|LoopStart=100|LoopEnd=44100|" + nameOf (later));
    // A loop start of 0 is a real position. Taking 0 for "no loop" would lose the loops that cover
    // a file from its beginning.
    EXPECT_EQ (keys (object.parseSampleFile (fromZero.getFullPathName())), "LoopEnabled=1|LoopStart=0|LoopEnd=44100|" + nameOf (fromZero))
        << "a loop from the first sample is on";
    EXPECT_EQ (keys (object.parseSampleFile (plain.getFullPathName())), nameOf (plain));
    EXPECT_EQ (keys (object.parseSampleFile (flac.getFullPathName())), nameOf (flac));
    EXPECT_TRUE (object.parseSampleFile ("plain.wav").isVoid()) << "a relative path";
}

TEST_F (SamplerApiTest, SoundHandlesReadAndWriteTheirSound)
{
    Sampler object (nullptr, sampler);
    const auto sounds = object.createSelectionFromIndexes (0);
    auto* handle = dynamic_cast<ScriptingSamplerSound*> (sounds[0].getObject());
    ASSERT_NE (handle, nullptr);

    // 61.7 comes back as 61 and not as 62, since the fraction is cut. Property 2 is the root key
    // and property 4 the low key; the cached index must lead to the same value as the plain
    // number.
    handle->set (2, 61.7);
    EXPECT_EQ (handle->get (2), juce::var (61)) << "integers, cut toward zero";
    EXPECT_EQ (handle->getAssignedValue (handle->getCachedIndex ("LoKey")), handle->get (4));

    const auto range = handle->getRange (2);
    ASSERT_TRUE (range.isArray());
    EXPECT_EQ (range.size(), 2);

    // The sound's list runs from 0 to 22, so -1 and 23 are the first numbers outside it on either
    // side.
    const auto before = sampler->getSampleMap().getValueTree().toXmlString();
    handle->set (-1, 3);
    handle->set (23, 3);
    EXPECT_EQ (sampler->getSampleMap().getValueTree().toXmlString(), before) << "no nameless property";

    // Handles without a sound, as an index past the list gives. The vars own them, which keeps the
    // raw pointer usable. Two empty handles count as the same sample, while an empty one never
    // equals one that has a sound.
    auto* empty = new ScriptingSamplerSound (nullptr, makeSharedLink (sampler), nullptr);
    const juce::var emptyValue (empty), otherEmpty (new ScriptingSamplerSound (nullptr, makeSharedLink (sampler), nullptr));
    EXPECT_TRUE (empty->get (2).isVoid());
    EXPECT_TRUE (empty->refersToSameSample (otherEmpty));
    EXPECT_FALSE (handle->refersToSameSample (emptyValue));
    EXPECT_FALSE (handle->refersToSameSample (5));

    const auto buffers = handle->loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 1) << "one mono position";
    auto* b = dynamic_cast<VariantBuffer*> (buffers[0].getObject());
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (b->getSize(), 4000);
    EXPECT_NEAR (b->getReadPointer()[100], 0.25 * std::sin (5.0), 1.0e-5);
    EXPECT_EQ (empty->loadIntoBufferArray().size(), 0);
    EXPECT_TRUE (empty->loadIntoBufferArray().isArray());

    // The custom properties belong to the handle and not to the sound: asking one handle twice
    // gives the same object, but a second handle of the same sound has an object of its own.
    const auto first = handle->getCustomProperties();
    EXPECT_EQ (first.getObject(), handle->getCustomProperties().getObject());
    EXPECT_NE (first.getObject(), dynamic_cast<ScriptingSamplerSound*> (object.createSelectionFromIndexes (0)[0].getObject())->getCustomProperties().getObject());

    handle->deleteSample();
    // The sound is not gone when deleteSample returns, so the message loop runs until the count
    // drops. The handle goes on holding the sound, and its file name can still be read to show
    // that the map entry is gone.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([this] { return sampler->getNumSounds() == 2; }, 5000));
    EXPECT_TRUE (handle->get (1).isString()) << "the handle keeps its sound";
    EXPECT_FALSE (sampler->getSampleMap().getValueTree().getChildWithProperty (SK::FileName, handle->get (1)).isValid());
}

// The debugger reads a sound's property entry and its value on the message thread while the
// script sets the property on its own thread.
TEST_F (SamplerApiTest, ASoundsEntriesReadWhatTheScriptSetsOnItsThreadWholeAndEndAtItsLastValue)
{
    auto& p = addSamplerScript ("const s = Sampler.createSelectionFromIndexes(0)[0];\n"
                                "function write(i) { s.set(s.Root, i % 100); }\n");
    const auto held = ScriptChainTest::eval (p, "s");
    auto* sound = dynamic_cast<ScriptingSamplerSound*> (held.getObject());
    ASSERT_NE (sound, nullptr);
    const auto entry = sound->getChildElement (sound->getCachedIndex ("Root"));
    ASSERT_NE (entry, nullptr);
    const auto fileName = sound->getDebugValue();
    EXPECT_TRUE (fileName.endsWith ("low.wav")) << fileName;
    EXPECT_EQ (entry->getValueText(), "60") << "the map's root, read before the script runs";

    // Holding the var by value keeps the handle alive for as long as the reader is used, and with
    // it the raw pointer. One reading joins both texts, so a damaged value in either shows.
    const auto read = [held, sound, entry] { return entry->getValueText() + " " + sound->getDebugValue(); };
    // The last function gives the text that belongs to write number i. For 0 that is the map's
    // root of 60, otherwise i % 100, so write 1234 stands for "34" and the unchanged file name.
    expectReadsWholeWhileTheScriptWrites (mc, p, 1500, read, [fileName] (int i) { return juce::String (i == 0 ? 60 : i % 100) + " " + fileName; });
}

// An entry made while the script lock is free and first read while a script holds it shows what
// it read as it was made, not nothing: the property and the custom properties.
TEST_F (SamplerApiTest, ASoundsEntriesFirstReadWhileAScriptHoldsTheLockShowWhatTheyReadAsTheyWereMade)
{
    auto& p = addSamplerScript ("const s = Sampler.createSelectionFromIndexes(0)[0];\n"
                                "s.getCustomProperties().tag = 'kick';\n");
    const auto held = ScriptChainTest::eval (p, "s");
    auto* sound = dynamic_cast<ScriptingSamplerSound*> (held.getObject());
    ASSERT_NE (sound, nullptr);

    const auto rootEntry = sound->getChildElement (sound->getCachedIndex ("Root"));
    // The custom properties add one entry behind the sound's own ones, so the last index is
    // theirs. The script above set a tag, without which the entry would not be there.
    const auto custom = sound->getChildElement (sound->getNumChildElements() - 1);
    ASSERT_NE (rootEntry, nullptr);
    ASSERT_NE (custom, nullptr);

    // Another thread takes the script lock and keeps it until release is called. Both entries were
    // made before this point and are read for the first time after it.
    brindle::test::HeldElsewhere script ([this] (const auto& hold) {
        const juce::ScopedLock sl (mc.getScriptLock());
        hold();
    });

    const auto rootText = rootEntry->getValueText();
    auto* customValue = dynamic_cast<DebugInformation*> (custom.get());
    const auto customTag = customValue != nullptr ? customValue->getValue().getProperty ("tag", {}).toString() : juce::String();
    // The texts are read first and compared after the lock is free, so a failed check can't leave
    // the other thread holding it.
    script.release();

    EXPECT_EQ (rootText, "60");
    EXPECT_EQ (customTag, "kick");
}

TEST_F (SamplerApiTest, AMicPositionIsPurgedByItsExactNameOnlyWhereThePositionsHaveNames)
{
    Sampler object (nullptr, sampler);
    // Purging takes effect while blocks go by, so the condition is asked again after each one. The
    // limit of 200 blocks ends the wait, and the last answer is returned, which also makes it
    // usable for things that must not happen.
    const auto settle = [&] (const std::function<bool()>& done) {
        for (int i = 0; i < 200 && ! done(); ++i)
            renderBlock();

        return done();
    };

    // One position without the static matrix has no name to purge by.
    object.purgeMicPosition (sampler->getChannelData (0).suffix, true);
    EXPECT_FALSE (object.isMicPositionPurged (0));

    sampler->setMicPositions (2, { "Close", "Room" });
    ASSERT_TRUE (settle ([&] { return object.getMicPositionName (1) == "Room"; }));

    // The names differ from "Room" in case, by a space at the end, by being empty, or entirely.
    // None may be matched loosely.
    for (const auto* name : { "room", "Room ", "", "Far" })
        object.purgeMicPosition (name, true);

    // Here the full 200 blocks pass by design: the result must still be false after the time in
    // which a purge would have shown.
    EXPECT_FALSE (settle ([&] { return object.isMicPositionPurged (0) || object.isMicPositionPurged (1); }));

    object.purgeMicPosition ("Room", true);
    EXPECT_TRUE (settle ([&] { return object.isMicPositionPurged (1); }));
    EXPECT_FALSE (object.isMicPositionPurged (0));

    object.purgeMicPosition ("Room", false);
    EXPECT_TRUE (settle ([&] { return ! object.isMicPositionPurged (1); }));
}

TEST_F (SamplerApiTest, APurgedSelectionIsExactlyTheGivenSoundsAndTheOthersComeBack)
{
    Sampler object (nullptr, sampler);
    const auto purgedNames = [&] {
        juce::StringArray names;
        // The list is read on this thread while the purge may be at work on another, so the names
        // are gathered under the read lock.
        const SpinReadWriteLock::ReadScope sl (sampler->getSoundLock());

        for (int i = 0; i < sampler->getNumSounds(); ++i)
            if (auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()); sound->isPurged())
                names.add (juce::File (sound->getSampleProperty (SK::FileName).toString()).getFileNameWithoutExtension());

        return names.joinIntoString (" ");
    };
    // Returns the names as they stood at the end, so a failed comparison prints what was purged
    // and not just that the wait ran out.
    const auto settle = [&] (const juce::String& expected) {
        for (int i = 0; i < 200 && purgedNames() != expected; ++i)
            renderBlock();

        return purgedNames();
    };

    const auto low = object.createSelection ("low");
    const auto high = object.createSelection ("high");
    ASSERT_EQ (low.size(), 1);
    ASSERT_EQ (high.size(), 1);

    // The number and the text are no handles and are passed over; "low" is purged all the same.
    // The text "mid" does not select the sound of that name.
    object.purgeSampleSelection (juce::Array<juce::var> { low[0], 5, "mid" });
    EXPECT_EQ (settle ("low"), "low");

    object.purgeSampleSelection (juce::Array<juce::var> { high[0], low[0] });
    EXPECT_EQ (settle ("low high"), "low high");

    object.purgeSampleSelection (high);
    EXPECT_EQ (settle ("high"), "high") << "the sounds not in the list come back";

    // A value that is no list counts as a list without sounds, so nothing stays purged. The same
    // test file uses this as the way to bring sounds back.
    object.purgeSampleSelection ("not a list");
    EXPECT_EQ (settle (""), "");
}

// Two sounds of one file share its stream: purging one must not silence the other.
TEST_F (SamplerApiTest, APurgedSoundLeavesTheSoundSharingItsFileAudible)
{
    sampler->getSampleMap().loadUnsavedValueTree (
        sampleMapTree ({ sample ("shared.wav", 0, 59, 0, 127, 1), sample ("shared.wav", 60, 127, 0, 127, 1) }, { { MK::RRGroupAmount, 1 } }));
    ASSERT_EQ (sampler->getNumSounds(), 2);

    Sampler object (nullptr, sampler);
    const auto lower = object.createSelectionFromIndexes (0);
    // Plays one note and gives the sample furthest from zero in its first block. The voices are
    // killed and 40 more blocks rendered so that nothing of this note reaches the next call. The
    // sign is kept, which is why callers take the absolute value.
    const auto firstBlock = [&] (int note) {
        mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, note, 100));
        const auto block = renderBlockOutput();
        sampler->killAllVoices();

        for (int i = 0; i < 40; ++i)
            renderBlock();

        return *std::max_element (block.begin(), block.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    };

    ASSERT_GT (std::abs (firstBlock (80)), 0.01f) << "the upper sound plays before the purge";
    object.purgeSampleSelection (lower);

    // The purge and the preload it asks for run on the loading thread.
    // Read once no job is pending: the job's write is then seen.
    const auto settled = [&] { return ! mc.getSampleManager().hasPendingFunction (sampler) && soundOf (lower[0])->isPurged(); };

    // Blocks go on while the job is awaited. The loop ends after 5000 of them at the latest, and
    // the ASSERT after it tells a finished purge from one that ran out of time.
    for (int i = 0; i < 5000 && ! settled(); ++i)
        renderBlock();

    ASSERT_TRUE (soundOf (lower[0])->isPurged());
    EXPECT_EQ (firstBlock (30), 0.0f) << "the purged sound";
    EXPECT_GT (std::abs (firstBlock (80)), 0.01f) << "the sound sharing its file";

    // The same through the sound's own state, which the message thread hands to the loading thread.
    object.purgeSampleSelection (juce::var());
    // Blocks are rendered inside the condition because the message loop and the audio both have to
    // move on before the sound is back: running just one of them could wait in vain.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { renderBlock(); return ! mc.getSampleManager().hasPendingFunction (sampler) && ! soundOf (lower[0])->isPurged(); }, 5000));
    ASSERT_GT (std::abs (firstBlock (30)), 0.01f) << "the lower sound is back";

    // Number 21 in the sound's own list is the sample state, and 1 means purged. This takes
    // another way to the loading thread than purgeSampleSelection, so it needs a check of its own.
    dynamic_cast<ScriptingSamplerSound*> (lower[0].getObject())->set (21, 1);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { renderBlock(); return settled(); }, 5000));
    EXPECT_EQ (firstBlock (30), 0.0f) << "the sound purged by its state";
    EXPECT_GT (std::abs (firstBlock (80)), 0.01f) << "the sound sharing its file";

    // And a map that comes with the state set.
    auto purgedFirst = sample ("shared.wav", 0, 59, 0, 127, 1);
    // The same state as above, now stored in the map entry before the sound is made. The wait
    // after the load lets the preload finish, so silence comes from the state and not from audio
    // still missing.
    purgedFirst.setProperty (SK::SampleState, 1, nullptr);
    sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ purgedFirst, sample ("shared.wav", 60, 127, 0, 127, 1) }, { { MK::RRGroupAmount, 1 } }));
    ASSERT_EQ (sampler->getNumSounds(), 2);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { renderBlock(); return ! mc.getSampleManager().hasPendingFunction (sampler); }, 5000));
    EXPECT_EQ (firstBlock (30), 0.0f) << "the sound loaded purged";
    EXPECT_GT (std::abs (firstBlock (80)), 0.01f) << "the sound loaded sharing its file";
}

// Two samplers of one instance share the stream of a file they both map: purging it in one must
// not silence the other. Open: the purge knows only its own sampler's sounds.
TEST_F (SamplerApiTest, DISABLED_APurgedSoundLeavesAnotherSamplersSoundOfItsFileAudible)
{
    sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample ("shared.wav", 0, 59, 0, 127, 1) }, { { MK::RRGroupAmount, 1 } }));
    auto* factory = mc.chain->getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Other");
    ASSERT_TRUE (mc.chain->getHandler()->add (p, nullptr));
    auto* other = dynamic_cast<ModulatorSampler*> (p);
    other->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sample ("shared.wav", 60, 127, 0, 127, 1) }, { { MK::RRGroupAmount, 1 } }));

    Sampler object (nullptr, sampler);
    const auto firstBlock = [&] (int note) {
        mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, note, 100));
        const auto block = renderBlockOutput();
        sampler->killAllVoices();
        other->killAllVoices();

        for (int i = 0; i < 40; ++i)
            renderBlock();

        return *std::max_element (block.begin(), block.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    };

    ASSERT_GT (std::abs (firstBlock (80)), 0.01f) << "the other sampler plays before the purge";
    object.purgeSampleSelection (object.createSelectionFromIndexes (0));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { renderBlock(); return ! mc.getSampleManager().hasPendingFunction (sampler); }, 5000));
    EXPECT_EQ (firstBlock (30), 0.0f) << "the purged sound";
    EXPECT_GT (std::abs (firstBlock (80)), 0.01f) << "the other sampler's sound of the same file";
}

// A sound's file is named by text: a number written over it would leave a sample that loads nothing.
TEST_F (SamplerApiTest, ASoundsFileNameIsNotWrittenOverByAnyPropertySetter)
{
    auto& p = addSamplerScript ("const s = Sampler.createSelectionFromIndexes(0)[0];\nSampler.selectSounds(\"low\");");
    // These cover the ways a script can write a property: through the handle by call, by index and
    // by JSON, and through the sampler for one sound, for the selection and for all. The values
    // include text, numbers and NaN.
    const juce::String writes[] = { "s.set(s.FileName, \"other.wav\")", "s[\"FileName\"] = 5", "s.setFromJSON({FileName: \"other.wav\", Root: 62})",
                                    "Sampler.setSoundProperty(0, Sampler.FileName, \"other.wav\")", "Sampler.setSoundPropertyForSelection(Sampler.FileName, 3)",
                                    "Sampler.setSoundPropertyForAllSamples(Sampler.FileName, Math.sqrt(-1))" };

    int rootNote = 60;

    for (const auto& w : writes)
    {
        ScriptChainTest::eval (p, w);
        // Just the JSON write names Root, so from that row on 62 is expected. It shows that the
        // refused file name does not stop the other properties of the same object. The value then
        // stays for the later rows.
        rootNote = w.contains ("Root") ? 62 : rootNote;
        EXPECT_TRUE (ScriptChainTest::eval (p, "s.get(s.FileName)").toString().endsWith ("low.wav")) << w;
        EXPECT_EQ (ScriptChainTest::eval (p, "s.get(s.Root)"), juce::var (rootNote)) << w << " the other properties still land";
    }

    const auto map = sampler->getSampleMap().getValueTree();

    // The last write aimed at all sounds, so the other entries are checked too. A number or NaN
    // that got through would no longer be text here.
    for (int i = 0; i < map.getNumChildren(); ++i)
        EXPECT_TRUE (map.getChild (i)[SK::FileName].isString()) << i;
}

// A position is held to the int range: past it, or NaN, it names no sound and never wraps to -1.
TEST_F (SamplerApiTest, APositionPastTheIntRangeSelectsNoSound)
{
    Sampler object (nullptr, sampler);
    const juce::StringArray names { "low", "high", "mid" };

    for (const auto& [index, expected] : indexesPastTheIntRange())
    {
        const auto handles = object.createSelectionFromIndexes (juce::Array<juce::var> { index });
        ASSERT_EQ (handles.size(), 1) << index.toString();
        // In a list each position gives exactly one handle. Positions 0 to 2 lead to a sound;
        // others, -1 included, lead to a handle without one.
        EXPECT_EQ (fileNamesOf (handles), juce::isPositiveAndBelow (expected, 3) ? juce::StringArray (names[expected]) : juce::StringArray()) << index.toString();
    }

    // On its own, -1 means every sound and gives three handles. 0xFFFFFFFF would become -1 and
    // 0x100000001 would become 1 if the upper bits were dropped; both must give a single empty
    // handle instead.
    const struct
    {
        juce::var index;
        int numHandles, numSounds;
    } scalars[] = { { (juce::int64) -1, 3, 3 }, { (juce::int64) 0xFFFFFFFF, 1, 0 }, { (juce::int64) 0x100000001, 1, 0 }, { (juce::int64) 2, 1, 1 } };

    for (const auto& c : scalars)
    {
        const auto handles = object.createSelectionFromIndexes (c.index);
        EXPECT_EQ (handles.size(), c.numHandles) << c.index.toString();
        EXPECT_EQ (fileNamesOf (handles).size(), c.numSounds) << c.index.toString();
    }
}

// The map's id and its text form are read by the script while the loading thread replaces the
// map: every read is one of the maps whole, or the empty one of a map being cleared.
TEST_F (SamplerApiTest, TheMapReadWhileAnotherThreadReplacesItIsOneOfTheMapsWhole)
{
    auto& p = addSamplerScript ("");
    // Two long ids that differ from their first letter on, so a text mixed from both or cut short
    // equals neither. An empty id is allowed, since a map being cleared has none.
    const juce::String ids[] = { juce::String::repeatedString ("first map ", 8), juce::String::repeatedString ("second map ", 8) };
    const auto isOneOfThem = [&] (const juce::String& id) { return id.isEmpty() || id == ids[0] || id == ids[1]; };

    // The three calls reach the map in different ways, so each comes with a function that gets the
    // id out of its answer. The Base64 form must also expand without an error, which expandMap
    // checks.
    const struct
    {
        const char* read;
        std::function<juce::String (const juce::var&)> idOf;
    } reads[] = { { "Sampler.getCurrentSampleMapId()", [] (const juce::var& v) { return v.toString(); } },
                  { "Sampler.getSampleMapAsBase64()", [] (const juce::var& v) { return expandMap (v.toString())[MK::ID].toString(); } },
                  // each map names its second microphone position after itself
                  { "Sampler.getMicPositionName(1)", [] (const juce::var& v) { return v.toString(); } } };

    for (const auto& r : reads)
    {
        std::atomic<bool> done { false };

        std::thread loader ([&] {
            // The ids alternate with i. The last round is 2999, an odd number, which leaves the
            // second id loaded, and this is what the read after the join expects.
            for (int i = 0; i < 3000; ++i)
                sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({}, { { MK::ID, ids[i % 2] }, { MK::MicPositions, "Close;" + ids[i % 2] + ";" } }));

            done = true;
        });

        int numReads = 0, broken = 0;

        // Bad reads are counted rather than reported one by one, because the loop makes as many
        // reads as fit while the loader works and a failure could fill the log.
        for (; ! done.load(); ++numReads)
            broken += isOneOfThem (r.idOf (ScriptChainTest::eval (p, r.read))) ? 0 : 1;

        loader.join();
        EXPECT_EQ (broken, 0) << r.read << " in " << numReads << " reads";
        EXPECT_EQ (r.idOf (ScriptChainTest::eval (p, r.read)), ids[1]) << r.read;
    }
}

// The script gives the map a new release-start record while the loading thread makes the sounds
// of another map, which take the record: each sound gets a record whole.
TEST_F (SamplerApiTest, ReleaseStartOptionsSetWhileAnotherThreadLoadsAMapReachItsSoundsWhole)
{
    auto& p = addSamplerScript ("");
    const auto map = sampleMapTree ({ sample ("low.wav", 0, 127, 0, 127, 1) }, { { MK::RRGroupAmount, 1 } });
    std::atomic<bool> done { false };

    std::thread loader ([&] {
        // Copies of a ValueTree share one set of data. With createCopy each load gets a tree of
        // its own, so the loads don't work on the same nodes.
        for (int i = 0; i < 200; ++i)
            sampler->getSampleMap().loadUnsavedValueTree (map.createCopy());

        done = true;
    });

    // The value switches between 1000 and 1001 so that a new record is made all the time the
    // loader builds sounds.
    for (int i = 0; ! done.load(); ++i)
        ScriptChainTest::eval (p, "Sampler.setReleaseStartOptions({ ReleaseFadeTime: " + juce::String (1000 + i % 2) + " })");

    loader.join();
    // Set after the join, so no load can come in between. The value must then be found both in the
    // options and in the stream of the sound that the last load made.
    ScriptChainTest::eval (p, "Sampler.setReleaseStartOptions({ ReleaseFadeTime: 777 })");
    EXPECT_EQ (ScriptChainTest::eval (p, "Sampler.getReleaseStartOptions().ReleaseFadeTime"), juce::var (777));
    ASSERT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get())->getSound (0)->getReleaseStartOptions()->releaseFadeTime, 777);
}

TEST_F (SamplerApiTest, WithoutASamplerEveryMethodGivesItsDefault)
{
    // Neither a script nor a sampler. The answers are not uniform: counts give 0 or -1, questions
    // give false, and calls that return a value give void, so a script can't test them all in one
    // way.
    Sampler object (nullptr, nullptr);

    EXPECT_EQ (object.getActiveRRGroup(), 0);
    EXPECT_EQ (object.getNumSelectedSounds(), -1);
    EXPECT_TRUE (object.createSelection ("low").isVoid());
    EXPECT_TRUE (object.getSampleMapAsBase64().isVoid());
    EXPECT_FALSE (object.clearSampleMap());
    EXPECT_EQ (object.getNumMicPositions(), 0);
    EXPECT_FALSE (object.isNoteNumberMapped (60));
    EXPECT_TRUE (object.getTimestretchOptions().isVoid());
    EXPECT_EQ (object.getRRGroupsForMessage (60, 64), 0);
}

//==============================================================================
struct SamplerNamespaceTest : public ScriptChainTest
{
};

TEST_F (SamplerNamespaceTest, MidiProcessorsSeeTheSamplerNamespace)
{
    // This script does not sit in a sampler's chain. The namespace and its constants are still
    // there, while a call that needs a sampler gives the same -1 as an object without one. Asking
    // for an unknown sampler gives an object as well, not undefined.
    auto& p = addScript ({});

    const struct
    {
        const char* expression;
        juce::var expected;
    } cases[] = { { "Sampler.Volume", 8 },
                  { "Sampler.NumQuarters", 24 },
                  { "Sampler.getNumSelectedSounds()", -1 },
                  { "typeof Synth.getSampler (\"nothing\")", "object" } };

    for (const auto& c : cases)
        EXPECT_EQ (eval (p, c.expression), c.expected) << c.expression;
}

// The two editor calls answer as they always do, with or without a sampler: void for the
// import, undefined for the selection.
TEST_F (SamplerNamespaceTest, EditorCallsAnswerTheirOwnEmptyValues)
{
    auto& p = addScript ({});

    const struct
    {
        const char* expression;
        const char* type;
    } cases[] = { { "Sampler.importSamples ([\"a.wav\", \"b.wav\"], true)", "void" },
                  { "Sampler.importSamples (0, 0)", "void" },
                  { "Sampler.setGUISelection ([0, 1], true)", "undefined" },
                  { "Synth.getSampler (\"nothing\").setGUISelection (\"x\", false)", "undefined" } };

    // The two empty answers look alike when converted to text or a number, so the script's own
    // typeof tells them apart.
    for (const auto& c : cases)
        EXPECT_EQ (eval (p, juce::String ("typeof ") + c.expression).toString(), c.type) << c.expression;
}

// Group calls on a module that is no sampler answer their default and report nothing.
TEST_F (SamplerNamespaceTest, GroupCallsWithoutASamplerAnswerTheirDefaultSilently)
{
    auto& p = addScript ({});
    // Messages wait until the console handles them. Handling them first and clearing afterwards
    // removes what compiling the script may have written; doing it again before the last check
    // brings in what the calls themselves wrote.
    mc.getConsoleHandler().handleAsyncUpdate();
    mc.getConsoleHandler().clearHistory();

    for (const auto* call : { "Sampler.enableRoundRobin (false)", "Sampler.setActiveGroup (2)", "Synth.getSampler (\"nothing\").setSortByRRGroup (true)" })
        eval (p, call);

    EXPECT_EQ (eval (p, "Sampler.getActiveRRGroup()"), juce::var (0));
    mc.getConsoleHandler().handleAsyncUpdate();
    EXPECT_TRUE (mc.getConsoleHandler().getHistory().empty());
}

//==============================================================================
TEST_F (SamplerApiTest, GroupMethodsInAMidiCallbackAllocateNothingAndTheSixtyFourthRecordIsRefused)
{
    // The list and the registers are made when the script is compiled, so the callback has nothing
    // of its own to allocate. It asks for 64 records, for the ids 1000 to 1063. The count starts
    // at 0 again with each note, so the values read later belong to the second one.
    addSamplerScript ("Sampler.enableRoundRobin(false);\nconst var groups = [1, 2];\nreg n = 0;\nreg accepted = 0;\nreg firstGroup = 0;\nreg lastGroup = 0;",
                      "accepted = 0;\n"
                      "for (n = 0; n < 64; n++) accepted += Sampler.setActiveGroupForEventId(1000 + n, 3) ? 1 : 0;\n"
                      "firstGroup = Sampler.getActiveRRGroupForEventId(1000);\n"
                      "lastGroup = Sampler.getActiveRRGroupForEventId(1063);\n"
                      "Sampler.setActiveGroup(2);\n"
                      "Sampler.setMultiGroupIndex(groups, true);\n"
                      "Sampler.setMultiGroupIndex(-1, false);\n"
                      "Sampler.setRRGroupVolume(2, -100);");

    EXPECT_EQ (countInASecondNote (countAllocations), 0);

    auto* script = samplerScript();
    ASSERT_NE (script, nullptr);

    // 63 of the 64 records are taken, and id 1063 is the one left out. It answers with the current
    // group, which is 2 because the first note ended with setActiveGroup(2).
    const struct
    {
        const char* name;
        int expected;
    } cases[] = { { "accepted", 63 }, { "firstGroup", 3 }, { "lastGroup", 2 } };

    // The refused 64th record is invisible: its event id answers the current group (2 then).
    for (const auto& c : cases)
        EXPECT_EQ ((int) ScriptChainTest::eval (*script, c.name), c.expected) << c.name;

    // Set to -100 dB by the callback, which has to arrive as a gain of exactly zero.
    EXPECT_EQ (sampler->getGroupGain (2), 0.0f);
}

// A number past float's range is the largest float, which the sampler clamps to the attribute's
// range as any large number; a plain conversion gave an infinity, which it refuses.
TEST_F (SamplerApiTest, AnAttributePastFloatsRangeReachesTheEndOfItsRange)
{
    auto& p = addSamplerScript ("");
    const auto set = "Sampler.setAttribute(" + juce::String ((int) ModulatorSampler::RRGroupAmount) + ", ";

    // What the sampler makes of the largest float is the reference, so the test does not depend on
    // knowing the highest group amount.
    ScriptChainTest::eval (p, set + juce::String (std::numeric_limits<float>::max(), 17) + ")");
    const auto highest = sampler->getAttribute (ModulatorSampler::RRGroupAmount);

    for (const auto* number : { "1e39", "1e300" })
    {
        // Going back to 1 first makes a refused number visible: without it the highest value from
        // before would still be there and the check would pass with nothing written.
        ScriptChainTest::eval (p, set + "1)");
        ScriptChainTest::eval (p, set + number + ")");
        EXPECT_EQ (sampler->getAttribute (ModulatorSampler::RRGroupAmount), highest) << number;
    }
}

// The sampler's look-up of an attribute by its name in a MIDI callback compares the text with the
// names the sampler holds, without the shared name pool's lock.
TEST_F (SamplerApiTest, AnAttributeIndexLookedUpByNameInAMidiCallbackTakesNoLock)
{
    const int last = sampler->getNumParameters() - 1;
    // The name is fetched when the script is compiled, so the callback does the look-up alone. The
    // registers start at -2, which tells a callback that did not run from the -1 of an unknown
    // name.
    addSamplerScript ("const var name = Sampler.getAttributeId(" + juce::String (last) + ");\nreg index = -2;\nreg unknown = -2;",
                      "index = Sampler.getAttributeIndex(name);\nunknown = Sampler.getAttributeIndex(\"NoAttributeOfASampler\");");

    // A name the sampler does not know is told apart from its whole list, without the pool too.
    // A sanitizer counts the locks itself; the count is -1 there.
    if (const int locks = countInASecondNote (countLocks); locks != -1)
    {
        EXPECT_EQ (locks, 0);
    }

    auto* script = samplerScript();
    ASSERT_NE (script, nullptr);
    EXPECT_EQ ((int) ScriptChainTest::eval (*script, "index"), last);
    EXPECT_EQ ((int) ScriptChainTest::eval (*script, "unknown"), -1);
}

// Event ids are 16 bits wide: an id counted past them names the same event on both sides.
TEST_F (SamplerApiTest, EventIdsPastSixteenBitsWrapLikeTheEventsOwn)
{
    // 65536 is 2^16 and 131072 is twice that, so both sums have the low 16 bits of the plain id.
    // The first record is made with the wide id and read with the narrow one, then the other way
    // round.
    addSamplerScript ("Sampler.enableRoundRobin(false);\nreg wide = 0;\nreg narrow = 0;",
                      "Sampler.setActiveGroupForEventId(Message.getEventId() + 65536, 3);\n"
                      "narrow = Sampler.getActiveRRGroupForEventId(Message.getEventId());\n"
                      "Sampler.setActiveGroupForEventId(Message.getEventId(), 2);\n"
                      "wide = Sampler.getActiveRRGroupForEventId(Message.getEventId() + 131072);");
    renderNote (30);

    auto* script = dynamic_cast<JavascriptMidiProcessor*> (sampler->getMidiProcessorChain().getHandler()->getProcessor (0));
    ASSERT_NE (script, nullptr);

    // The block's first record for the event decides, whichever width named it.
    EXPECT_EQ ((int) ScriptChainTest::eval (*script, "narrow"), 3);
    EXPECT_EQ ((int) ScriptChainTest::eval (*script, "wide"), 3);
}

TEST_F (SamplerApiTest, GroupVolumesAreDecibelsAndTheVoicesOfTheGroupStartWithThem)
{
    Sampler object (nullptr, sampler);
    object.enableRoundRobin (false);

    // Expected gains: 10^(dB / 20) in single precision, computed independently; only below
    // -99 dB is a group silent.
    const struct
    {
        int group, decibels;
        float expected;
    } cases[] = { { 2, -100, 0.0f }, { 2, 0, 1.0f }, { 2, 6, 1.9952622652053833f }, { 1, -6, 0.5011872053146362f }, { 2, -99, 1.1220184205740225e-05f } };

    for (const auto& c : cases)
    {
        object.setRRGroupVolume (c.group, c.decibels);
        EXPECT_NEAR (sampler->getGroupGain (c.group), c.expected, c.expected * 1.0e-5f) << c.group << " " << c.decibels;
    }

    object.setActiveGroup (3);
    object.setRRGroupVolume (-1, -6);
    EXPECT_NEAR (sampler->getGroupGain (3), 0.5011872053146362f, 1.0e-6f) << "-1 is the current group";

    // Groups count from 1 to 3 here, so 0 and 4 name nothing. Group 1 still has the -6 dB that its
    // row in the table gave it.
    object.setRRGroupVolume (0, 6);
    object.setRRGroupVolume (4, 6);
    EXPECT_FLOAT_EQ (sampler->getGroupGain (1), 0.5011872053146362f) << "no entry changes";
    EXPECT_EQ (sampler->getGroupGain (4), 0.0f) << "outside the three groups";

    // The amount was 3 already. Setting it again is enough to reset the gains, so volumes have to
    // be set after the amount.
    sampler->setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);
    EXPECT_EQ (sampler->getGroupGain (1), 1.0f) << "a new amount switches group gains off";

    // "high" (group 2, keys from 60) plays alone at key 100: the same first block at 0 and 6 dB.
    object.setActiveGroup (2);
    // The gain is taken as the voice starts, so the volume is set before the note. The voices are
    // then killed and 40 blocks rendered, so the three recordings start from the same silence and
    // can be compared sample by sample.
    const auto firstBlock = [&] (int decibels) {
        object.setRRGroupVolume (2, decibels);
        mc.addEventToNextBlock (NorvoEvent (NorvoEvent::Type::NoteOn, 100, 100));
        const auto block = renderBlockOutput();
        sampler->killAllVoices();

        for (int i = 0; i < 40; ++i)
            renderBlock();

        return block;
    };

    const auto unity = firstBlock (0);
    const auto louder = firstBlock (6);
    const auto silent = firstBlock (-100);
    const auto peak = *std::max_element (unity.begin(), unity.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
    // Without this check a sampler that played nothing would pass, since zero scaled by the gain
    // is still zero.
    ASSERT_GT (std::abs (peak), 0.01f);

    for (int i = 0; i < blockSize; ++i)
    {
        EXPECT_NEAR (louder[(size_t) i], unity[(size_t) i] * 1.9952622652053833f, 1.0e-5f) << i;
        EXPECT_EQ (silent[(size_t) i], 0.0f) << i;
    }
}

TEST_F (SamplerApiTest, AFilterSelectsTheSoundsItsFunctionAccepts)
{
    // Inside the function, this is the sound being asked about, and "high" alone reaches key 127.
    // The results show what counts as yes: true does, while 0.9, the text "1" and NaN do not.
    auto& p = addSamplerScript ("function keysToTheTop() { return this.get(Sampler.HiKey) == 127; }\n"
                                "function almost() { return 0.9; }\n"
                                "function always() { return true; }\n"
                                "function text() { return \"1\"; }\n"
                                "function notANumber() { return Math.sqrt(-1); }");

    const struct
    {
        const char* function;
        juce::StringArray expected;
    } cases[] = { { "keysToTheTop", { "high" } }, { "almost", {} }, { "always", { "low", "high", "mid" } }, { "text", {} }, { "notANumber", {} } };

    for (const auto& c : cases)
        EXPECT_EQ (fileNamesOf (ScriptChainTest::eval (p, juce::String ("Sampler.createSelectionWithFilter(") + c.function + ")")), c.expected) << c.function;

    // With no script there is no function to call. The answer is still a list, an empty one, so
    // its length can be read.
    Sampler withoutScript (nullptr, sampler);
    EXPECT_EQ (withoutScript.createSelectionWithFilter ({}).size(), 0);
    EXPECT_TRUE (withoutScript.createSelectionWithFilter ({}).isArray());
}

TEST_F (SamplerApiTest, MapsLoadByReferenceAndTheListNamesThePooledOnes)
{
    Sampler object (nullptr, sampler);
    ASSERT_TRUE (object.saveCurrentSampleMap ("Keys/Saved"));
    const auto saved = root.getChildFile ("SampleMaps/Keys/Saved.xml").getFullPathName();
    object.clearSampleMap();
    ASSERT_EQ (sampler->getNumSounds(), 0);

    // An empty reference and a file that does not exist load nothing. The map was cleared before,
    // so a sound that appeared could come just from these calls.
    for (const auto& nothing : { juce::String(), root.getChildFile ("SampleMaps/Missing.xml").getFullPathName() })
    {
        object.loadSampleMap (nothing);
        EXPECT_EQ (sampler->getNumSounds(), 0) << nothing;
    }

    object.loadSampleMap (saved);
    ASSERT_EQ (sampler->getNumSounds(), 3);
    // Kept for its address alone. If the second call loaded the map again, the sampler would hold
    // a newly made sound in this place.
    const auto* first = sampler->getSound (0).get();
    object.loadSampleMap (saved);
    EXPECT_EQ (sampler->getSound (0).get(), first) << "the loaded map is not loaded again";

    const auto list = object.getSampleMapList();
    ASSERT_TRUE (list.isArray());
    EXPECT_TRUE (list.getArray()->contains (saved));

    // Less than, not equal: the list has to be sorted and must name no map twice.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LT (list[i - 1].toString().compare (list[i].toString()), 0) << "sorted";

    EXPECT_EQ (Sampler (nullptr, nullptr).getSampleMapList().size(), 0) << "no instance, no pool";
}

TEST_F (SamplerApiTest, AWaveformsContentBecomesAOneSoundMapCutToItsRange)
{
    Sampler object (nullptr, sampler);
    const auto low = root.getChildFile ("Samples/low.wav").getFullPathName();

    auto description = [] (const juce::var& data, int start, int end) {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty ("data", data);
        o->setProperty ("rangeStart", start);
        o->setProperty ("rangeEnd", end);
        return juce::var (o.get());
    };

    // The start of 0 is the file's own beginning and is left out of the entry, while the end of
    // 1000 is written. The root of 64 is the default for an entry that names none.
    const auto map = expandMap (object.getAudioWaveformContentAsBase64 (description (low, 0, 1000)).toString());
    ASSERT_EQ (map.getNumChildren(), 1);
    const auto sound = map.getChild (0);
    EXPECT_EQ ((int) sound[SK::SampleEnd], 1000);
    EXPECT_FALSE (sound.hasProperty (SK::SampleStart));
    EXPECT_EQ ((int) sound[SK::Root], 64);
    EXPECT_EQ (sound[SK::FileName].toString(), low);

    // An object without data, a relative path and a number still give a readable text: that of a
    // map without sounds.
    for (const auto& nothing : { juce::var (new juce::DynamicObject()), description ("low.wav", 5, 6), juce::var (3) })
        EXPECT_EQ (expandMap (object.getAudioWaveformContentAsBase64 (nothing).toString()).getNumChildren(), 0);

    // A range bound that is no number is no bound, as an absent one is.
    auto noNumbers = description (low, 0, 0);
    noNumbers.getDynamicObject()->setProperty ("rangeStart", std::sqrt (-1.0));
    noNumbers.getDynamicObject()->setProperty ("rangeEnd", std::sqrt (-1.0));
    const auto unbounded = expandMap (object.getAudioWaveformContentAsBase64 (noNumbers).toString());
    ASSERT_EQ (unbounded.getNumChildren(), 1);
    EXPECT_FALSE (unbounded.getChild (0).hasProperty (SK::SampleStart));
    EXPECT_FALSE (unbounded.getChild (0).hasProperty (SK::SampleEnd));

    // The text can go straight into loadSampleMapFromBase64, so a range picked in a waveform
    // becomes a playable sound that starts at frame 100.
    object.loadSampleMapFromBase64 (object.getAudioWaveformContentAsBase64 (description (low, 100, 2000)).toString());
    ASSERT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ ((int) static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get())->getSampleProperty (SK::SampleStart), 100);
}

// A range a script gives past the int range is cut at its nearest end, and one that is no number
// or zero is left out, as a zero is.
TEST_F (SamplerApiTest, AWaveformsRangePastTheIntRangeIsCutAtTheNearestEnd)
{
    Sampler object (nullptr, sampler);
    const auto low = root.getChildFile ("Samples/low.wav").getFullPathName();

    for (const auto& n : brindle::test::outsideNumbers())
    {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty ("data", low);
        o->setProperty ("rangeStart", n.value);
        o->setProperty ("rangeEnd", n.value);

        const auto map = expandMap (object.getAudioWaveformContentAsBase64 (juce::var (o.get())).toString());
        ASSERT_EQ (map.getNumChildren(), 1) << n.script;
        const auto sound = map.getChild (0);
        const auto d = (double) n.value;

        for (const auto& id : { SK::SampleStart, SK::SampleEnd })
        {
            EXPECT_EQ (sound.hasProperty (id), d != 0.0 && ! std::isnan (d)) << n.script;

            if (sound.hasProperty (id))
            {
                // The bound is the end of the int range and not the file's length, for start and
                // end alike: the call writes down the range without measuring the file.
                EXPECT_EQ ((int) sound[id], d > 0.0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min()) << n.script;
            }
        }
    }
}

TEST_F (SamplerApiTest, AnalysisLoadsTheSelectedSoundAndRefreshingTellsThePool)
{
    Sampler object (nullptr, sampler);
    object.selectSounds ("mid");
    const auto buffers = object.loadSampleForAnalysis (0);
    // The argument counts within the selection, not within the sampler. With just "mid" selected,
    // 0 is that sound and 1 is already past the end and gives void.
    ASSERT_EQ (buffers.size(), 1);
    EXPECT_EQ (VariantBuffer::getBuffer (buffers[0])->getSize(), 4000);
    EXPECT_TRUE (object.loadSampleForAnalysis (1).isVoid());

    struct Listener : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } listener;

    auto* pool = sampler->getSamplerSoundPool();
    ASSERT_NE (pool, nullptr);
    pool->addChangeListener (&listener);
    object.refreshInterface();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.calls > 0; }, 5000));
    // The listener is a local variable, so the pool must drop its pointer before the test returns.
    pool->removeChangeListener (&listener);
}

TEST_F (SamplerApiTest, AiffFilesStateTheirKeysAndTheirLoopThroughCuePoints)
{
    Sampler object (nullptr, sampler);
    juce::StringPairArray m;

    // An AIFF loop names its ends by cue identifiers and not by frames. The cues are numbered
    // differently from their identifiers, and the second cue belongs to neither end, so taking a
    // cue by its index or order gives wrong frames.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "MidiUnityNote", "40" }, { "LowNote", "36" }, { "HighNote", "48" }, { "LowVelocity", "10" }, { "HighVelocity", "100" }, { "Loop0Type", "1" }, { "Loop0StartIdentifier", "3" }, { "Loop0EndIdentifier", "1" }, { "NumCuePoints", "3" }, { "Cue0Identifier", "1" }, { "Cue0Offset", "44100" }, { "Cue1Identifier", "2" }, { "Cue1Offset", "500" }, { "Cue2Identifier", "3" }, { "Cue2Offset", "100" } })
        m.set (key, value);

    auto f = root.getChildFile ("Samples/keys.aif");
    juce::AudioBuffer<float> b (1, 50000);
    b.clear();
    std::unique_ptr<juce::AudioFormatWriter> w (juce::AiffAudioFormat().createWriterFor (new juce::FileOutputStream (f), rate, 1, 16, m, 0));
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    // Destroying the writer completes the file, which has to happen before it is parsed below.
    w.reset();

    juce::StringArray found;
    const auto parsed = object.parseSampleFile (f.getFullPathName());

    if (auto* o = parsed.getDynamicObject())
        for (const auto& p : o->getProperties())
            found.add (p.name.toString() + "=" + p.value.toString());

    // The loop starts at the cue with the start identifier (cue 2) and ends at the end one (cue 0).
    EXPECT_EQ (found.joinIntoString ("|"), "LoVel=10|HiVel=100|LoKey=36|HiKey=48|Root=40|LoopEnabled=1|LoopStart=100|LoopEnd=44100|FileName=" + f.getFullPathName());
}

//==============================================================================
TEST_F (SamplerApiTest, ADuplicateIsTheLastSoundWithTheSameProperties)
{
    Sampler object (nullptr, sampler);
    // The variable is a copy of the list's element, so the handle lives on when the temporary list
    // is gone.
    auto handle = object.createSelection ("mid")[0];
    auto* h = dynamic_cast<ScriptingSamplerSound*> (handle.getObject());
    ASSERT_NE (h, nullptr);

    // Once rendered, the audio runs: the copy waits for it to suspend, which no block does here,
    // and goes ahead after the bounded wait.
    renderBlock();
    const auto copy = h->duplicateSample();
    ASSERT_EQ (sampler->getNumSounds(), 4);
    // The new sound is at index 3, behind the three of the map, and the returned handle refers to
    // that very sound.
    ASSERT_EQ (soundOf (copy), sampler->getSound (3).get());

    // Every property but "ID", the position in the map.
    for (const auto& id : Sampler::getSamplePropertyIds())
    {
        if (id == SK::ID)
            continue;

        EXPECT_EQ (soundOf (copy)->getSampleProperty (id), soundOf (handle)->getSampleProperty (id)) << id.toString();
    }

    EXPECT_TRUE (ScriptingSamplerSound (nullptr, nullptr, soundOf (handle)).duplicateSample().isVoid()) << "no sampler";
    EXPECT_TRUE (ScriptingSamplerSound (nullptr, makeSharedLink (sampler), nullptr).duplicateSample().isVoid()) << "no sound";
}

// The copy waits for the audio to suspend: from a MIDI callback the audio thread would wait for
// itself, so the call is refused there and the map stays.
TEST_F (SamplerApiTest, ADuplicateAskedForOnTheAudioThreadIsRefusedAndTheMapStays)
{
    auto& p = addSamplerScript ("const s = Sampler.createSelection(\"mid\")[0];");
    renderBlock();

    for (const auto* statement : { "s.duplicateSample()", "Sampler.createSelection(\"low\")[0].duplicateSample()" })
    {
        auto r = juce::Result::ok();

        // Registering makes the controller treat the worker as its audio thread, on which the
        // refusal depends. The script is then evaluated there, and the error comes back in the
        // result. One statement uses a handle made earlier, the other a new one.
        audio.run ([&] {
            mc.getKillStateHandler().registerAudioThread();
            p.getScriptEngine()->evaluate (statement, &r);
        });

        EXPECT_TRUE (r.getErrorMessage().contains ("Sample.duplicateSample can't be called from the audio thread")) << statement << ": " << r.getErrorMessage();
        EXPECT_EQ (sampler->getNumSounds(), 3) << statement;
    }

    ScriptChainTest::eval (p, "s.duplicateSample()");
    EXPECT_EQ (sampler->getNumSounds(), 4) << "the same call on the script's own thread";
}

TEST_F (SamplerApiTest, AReplacedFileIsRewrittenInItsFormatAndPlayedFromThere)
{
    // The format follows from the file extension, so one function writes both the WAV file and the
    // AIFF files that the test rewrites.
    auto write = [this] (const juce::String& name, int numChannels) {
        auto f = root.getChildFile ("Samples").getChildFile (name);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const auto signal = SamplerFixture::makeSignal (numChannels, 4000, 1);
        std::unique_ptr<juce::AudioFormatWriter> w (formats.findFormatForFileExtension (f.getFileExtension())
                                                        ->createWriterFor (new juce::FileOutputStream (f), rate, (unsigned int) numChannels, 24, {}, 0));
        w->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
        return f;
    };

    const auto wav = write ("stereo.wav", 2);
    const auto aiff = write ("stereo.aif", 2);
    const auto mono = write ("mono.aif", 1);
    sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sampleTree (wav.getFullPathName()), sampleTree (aiff.getFullPathName()), sampleTree (mono.getFullPathName()) }));
    ASSERT_EQ (sampler->getNumSounds(), 3);

    // 3000 frames in place of the 4000 written before, so both the new length and the new content
    // have to reach the file.
    const auto replacement = SamplerFixture::makeSignal (2, 3000, 7);
    // Takes the first channels of the replacement in the length asked for. A length of 0 gives
    // buffers without samples, one of the cases that are refused. Inside this test it hides the
    // fixture's function of the same name.
    auto buffersOf = [&] (int numChannels, int length) {
        juce::Array<juce::var> list;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = new VariantBuffer (length);

            if (length > 0)
                juce::FloatVectorOperations::copy (b->getWritePointer(), replacement.getReadPointer (c), juce::jmin (length, 3000));

            list.add (juce::var (b));
        }

        return juce::var (list);
    };

    for (int i = 0; i < 3; ++i)
    {
        auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (i).get());
        const juce::File file (sound->getSound (0)->getFileName (true));
        SCOPED_TRACE (file.getFileName().toStdString());
        ScriptingSamplerSound handle (nullptr, makeSharedLink (sampler), sound);
        const auto channels = i < 2 ? 2 : 1;
        const auto bytesOf = [] (const juce::File& f) {
            juce::MemoryBlock m;
            f.loadFileAsData (m);
            return m;
        };
        const auto before = bytesOf (file);

        // Refusals write nothing: another channel count, uneven lengths, no array, no samples.
        juce::Array<juce::var> refusals { buffersOf (3 - channels, 3000), juce::var (5), buffersOf (channels, 0) };

        if (channels == 2)
        {
            auto uneven = buffersOf (2, 3000);
            uneven.getArray()->set (1, juce::var (new VariantBuffer (2999)));
            refusals.add (uneven);
        }

        for (const auto& refused : refusals)
        {
            EXPECT_FALSE (handle.replaceAudioFile (refused));
            // Comparing the raw bytes shows that the file was not opened for writing, even when
            // the call would have put back the same audio.
            EXPECT_EQ (bytesOf (file), before);
        }

        ASSERT_TRUE (handle.replaceAudioFile (buffersOf (channels, 3000)));

        const auto readBack = SamplerFixture::readFile (file);
        ASSERT_EQ (readBack.getNumChannels(), channels);
        ASSERT_EQ (readBack.getNumSamples(), 3000);

        // 24 bits keep the samples to within a step; the stream plays the new audio from its preload.
        const auto& preload = sound->getSound (0)->getPreloadBuffer().getFloatBuffer();
        // The new audio must fit into the preload as a whole, because the loop below reads it up
        // to its last frame.
        ASSERT_GE (preload.getNumSamples(), 3000);

        for (int c = 0; c < channels; ++c)
        {
            // Every seventh frame is enough to tell the two signals apart and keeps the number of
            // checks down.
            for (int f = 0; f < 3000; f += 7)
            {
                EXPECT_NEAR (readBack.getSample (c, f), replacement.getSample (c, f), 1.0e-6f) << c << " " << f;
                EXPECT_NEAR (preload.getSample (c, f), replacement.getSample (c, f), 1.0e-6f) << c << " " << f;
            }
        }
    }
}

// A file rewritten longer plays whole where its map set no end, and up to the end the map set
// where it did: the end a map leaves unset is the file's length, read again with the new file.
TEST_F (SamplerApiTest, AFileRewrittenLongerPlaysToItsNewEndUnlessTheMapSetOne)
{
    // -1: the map sets nothing. A loop end the map does not set is the end's.
    const struct
    {
        const char* name;
        int storedEnd, storedLoopEnd, endAfter, loopEndAfter;
    } cases[] = { { "no end in the map", -1, -1, 6000, 6000 },
                  { "an end in the map", 2500, -1, 2500, 2500 },
                  { "a loop end in the map", -1, 3000, 6000, 3000 },
                  { "both in the map", 3800, 3500, 3800, 3500 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both numbers are part of the name, so each case has a file of its own and can't meet the
        // stream of a file that an earlier case rewrote.
        const auto file = writeStereoWav (juce::String ("longer") + juce::String (c.storedEnd) + "-" + juce::String (c.storedLoopEnd) + ".wav");
        juce::NamedValueSet props { { SK::Root, 60 }, { SK::LoKey, 0 }, { SK::HiKey, 127 }, { SK::LoopEnabled, true }, { SK::LoopStart, 1000 } };

        if (c.storedEnd > 0)
            props.set (SK::SampleEnd, c.storedEnd);

        if (c.storedLoopEnd > 0)
            props.set (SK::LoopEnd, c.storedLoopEnd);

        sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree ({ sampleTree (file.getFullPathName(), props) }));
        ASSERT_EQ (sampler->getNumSounds(), 1);
        auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
        // Before the rewrite an unset end is the old length of 4000, so the 6000 seen later comes
        // from reading the file again.
        ASSERT_EQ ((int) sound->getSampleProperty (SK::SampleEnd), c.storedEnd > 0 ? c.storedEnd : 4000);

        ScriptingSamplerSound handle (nullptr, makeSharedLink (sampler), sound);
        ASSERT_TRUE (handle.replaceAudioFile (buffersOf (SamplerFixture::makeSignal (2, 6000, 3))));
        // The call returns before the reload is done. The stream and the properties may be
        // compared when the sampler has no job left.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! mc.getSampleManager().hasPendingFunction (sampler); }, 20000));

        auto* stream = sound->getSound (0);
        EXPECT_EQ (stream->getLengthInFile(), 6000);
        EXPECT_EQ ((int) sound->getSampleProperty (SK::SampleEnd), c.endAfter);
        EXPECT_EQ (stream->getSampleLength(), c.endAfter);
        EXPECT_EQ (sound->getPropertyRange (SK::SampleEnd).getEnd(), 6000) << "the end may go up to the new length";
        EXPECT_EQ (stream->getLoopEnd(), c.loopEndAfter);
        EXPECT_EQ ((int) sound->getSampleProperty (SK::LoopEnd), c.loopEndAfter);
    }
}

// The reload of a rewritten file runs on the loading thread with its own references to the file's
// streams, while the message thread lets go of the sound's handle and replaces or empties the map
// that held it, and blocks render. The streams the job holds stay whole until it is done, and the
// map loaded after the last rewrite plays the last audio written.
TEST_F (SamplerApiTest, AFileRewrittenWhileItsMapIsReplacedOnAnotherThreadReachesTheNextMapWhole)
{
    const auto file = writeStereoWav ("rewritten.wav");

    auto& map = sampler->getSampleMap();
    const auto oneSample = sampleMapTree ({ sampleTree (file.getFullPathName(), { { SK::Root, 60 }, { SK::LoKey, 0 }, { SK::HiKey, 127 } }) });
    map.loadUnsavedValueTree (oneSample);
    ASSERT_EQ (sampler->getNumSounds(), 1);

    constexpr int numRounds = 24;
    // The third argument is 100 + 24 - 1 = 123, the same as in the last round, where i is 23. This
    // is the audio that must be found at the end.
    const auto last = SamplerFixture::makeSignal (2, 3000, 100 + numRounds - 1);

    {
        NoteRenderThread audioThread (mc, blockSize);

        for (int i = 0; i < numRounds; ++i)
        {
            {
                auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
                ASSERT_NE (sound, nullptr) << "round " << i;
                // The handle ends with this inner scope, before the map is replaced, so the reload
                // may still be running when neither the script side nor the map holds the sound.
                ScriptingSamplerSound handle (nullptr, makeSharedLink (sampler), sound);
                ASSERT_TRUE (handle.replaceAudioFile (buffersOf (SamplerFixture::makeSignal (2, 3000, 100 + i)))) << "round " << i;
            }

            // Every third round empties the map before the next one comes.
            if (i % 3 == 2)
                map.clear (juce::sendNotificationSync);

            map.loadUnsavedValueTree (oneSample);
            brindle::test::runMessageLoopFor (1);
        }

        // The jobs are awaited with the audio still running, since the overlap of the two is what
        // is tested. The audio thread is stopped before it is asked about its blocks.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! mc.getSampleManager().hasPendingFunction (sampler); }, 20000));
        audioThread.stop();
        EXPECT_TRUE (audioThread.allBlocksWereFinite());
    }

    // The map's stream reads the file again, which holds the last audio written.
    map.loadUnsavedValueTree (oneSample);
    ASSERT_EQ (sampler->getNumSounds(), 1);
    auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
    const auto& preload = sound->getSound (0)->getPreloadBuffer().getFloatBuffer();
    ASSERT_GE (preload.getNumSamples(), 3000);

    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 3000; f += 7)
            ASSERT_NEAR (preload.getSample (c, f), last.getSample (c, f), 1.0e-6f) << c << " " << f;
}

// Two samplers play one pooled stream while one of them rewrites its file, blocks rendering: the
// other sampler's notes never meet the stream half rebuilt, and both play the last audio written.
TEST_F (SamplerApiTest, AFileRewrittenByOneOfTwoSamplersSharingItsStreamReachesBothWhole)
{
    const auto file = writeStereoWav ("shared.wav");

    auto* factory = mc.chain->getFactoryType();
    auto* other = dynamic_cast<ModulatorSampler*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Other"));
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (mc.chain->getHandler()->add (other, nullptr));

    const auto oneSample = sampleMapTree ({ sampleTree (file.getFullPathName(), { { SK::Root, 60 }, { SK::LoKey, 0 }, { SK::HiKey, 127 } }) });
    sampler->getSampleMap().loadUnsavedValueTree (oneSample);
    other->getSampleMap().loadUnsavedValueTree (oneSample);
    ASSERT_EQ (sampler->getNumSounds(), 1);
    ASSERT_EQ (other->getNumSounds(), 1);

    auto streamOf = [] (ModulatorSampler& s) { return static_cast<ModulatorSamplerSound*> (s.getSound (0).get())->getSound (0); };
    // The test rests on this: if each sampler had a stream of its own, rewriting through one would
    // say nothing about the other.
    ASSERT_EQ (streamOf (*sampler), streamOf (*other)) << "the pool shares the stream";

    constexpr int numRounds = 16;

    {
        NoteRenderThread audioThread (mc, blockSize);

        for (int i = 0; i < numRounds; ++i)
        {
            auto* sound = static_cast<ModulatorSamplerSound*> (sampler->getSound (0).get());
            // The handle knows the first sampler alone. The second one plays the same stream
            // without being told that its file is about to change.
            ScriptingSamplerSound handle (nullptr, makeSharedLink (sampler), sound);
            ASSERT_TRUE (handle.replaceAudioFile (buffersOf (SamplerFixture::makeSignal (2, 3000, 100 + i)))) << "round " << i;
            brindle::test::runMessageLoopFor (1);
        }

        EXPECT_TRUE (brindle::test::runMessageLoopUntil (
            [&] { return ! mc.getSampleManager().hasPendingFunction (sampler) && ! mc.getSampleManager().hasPendingFunction (other); }, 20000));
        audioThread.stop();
        EXPECT_TRUE (audioThread.allBlocksWereFinite());
    }

    const auto last = SamplerFixture::makeSignal (2, 3000, 100 + numRounds - 1);

    for (auto* s : { sampler, other })
    {
        SCOPED_TRACE (s->getId());
        const auto& preload = streamOf (*s)->getPreloadBuffer().getFloatBuffer();
        // The preload may be shorter than the signal, so the comparison stops at the shorter of
        // the two. At least 2000 frames are required to keep it meaningful.
        const int n = juce::jmin (preload.getNumSamples(), last.getNumSamples());
        ASSERT_GE (n, 2000);

        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < n; f += 7)
                ASSERT_NEAR (preload.getSample (c, f), last.getSample (c, f), 1.0e-6f) << c << " " << f;
    }
}

TEST_F (SamplerApiTest, SoundHandlesTellTheirRateAndShowTheirPropertiesToTheDebugger)
{
    Sampler object (nullptr, sampler);
    auto handle = object.createSelection ("low")[0];
    auto* h = dynamic_cast<ScriptingSamplerSound*> (handle.getObject());
    ASSERT_NE (h, nullptr);

    EXPECT_EQ ((double) h->getSampleRate(), rate);
    EXPECT_TRUE (ScriptingSamplerSound (nullptr, makeSharedLink (sampler), nullptr).getSampleRate().isVoid());

    // One entry for each property of the sound's list, 0 to 22. The entry for the custom
    // properties is not there until the handle has some, and then takes index 23.
    ASSERT_EQ (h->getNumChildElements(), 23);
    const auto valueOf = [h] (int index) {
        const auto entry = h->getChildElement (index);
        auto* lambda = dynamic_cast<LambdaValueInformation*> (entry.get());
        return lambda != nullptr ? lambda->getValue() : juce::var ("no entry");
    };

    EXPECT_EQ (h->getChildElement (2)->getNameText(), "%PARENT%.Root");
    // The same entry is kept across the change. It has to answer 61 although it was made when the
    // root was 60, so it reads the sound when asked and stores no copy for good.
    const auto rootEntry = h->getChildElement (2);
    h->set (2, 61);
    EXPECT_EQ ((int) dynamic_cast<LambdaValueInformation*> (rootEntry.get())->getValue(), 61) << "read anew";
    // Property 3 is the high key, and "low" ends at 59.
    EXPECT_EQ (valueOf (3), juce::var (59));

    h->getCustomProperties().getDynamicObject()->setProperty ("tag", 5);
    ASSERT_EQ (h->getNumChildElements(), 24);
    EXPECT_EQ (h->getChildElement (23)->getNameText(), "%PARENT%.CustomProperties");
    EXPECT_EQ ((int) valueOf (23)["tag"], 5);
}

TEST_F (SamplerApiTest, MonolithPositionsGiveTheirSectionsAsBuffers)
{
    constexpr int frames = 3000;
    // Two sections of 3000 frames lie one after the other in a single file. The samples name WAV
    // files that were not written, so their audio can come just from this file, whose name matches
    // the map's ID.
    const auto signal = SamplerFixture::makeSignal (1, 2 * frames, 3);
    auto f = root.getChildFile ("Samples").getChildFile ("Sections.ch1");
    std::unique_ptr<juce::AudioFormatWriter> w (vexa::NorvoLosslessAudioFormat().createWriterFor (new juce::FileOutputStream (f), rate, 1, 16, {}, 0));
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
    w.reset();

    std::vector<juce::ValueTree> samples;

    for (int s = 0; s < 2; ++s)
        samples.push_back (sampleTree ("section" + juce::String (s) + ".wav", { { SK::Root, 60 },
                                                                                { SK::LoKey, 0 },
                                                                                { SK::HiKey, 127 },
                                                                                { MonolithInfoKeys::MonolithOffset, s * frames },
                                                                                { MonolithInfoKeys::MonolithLength, frames },
                                                                                { MonolithInfoKeys::SampleRate, rate } }));

    sampler->getSampleMap().loadUnsavedValueTree (sampleMapTree (samples, { { MK::ID, "Sections" }, { MK::SaveMode, SampleMap::monolithMode } }));
    ASSERT_EQ (sampler->getNumSounds(), 2);

    ScriptingSamplerSound second (nullptr, makeSharedLink (sampler), static_cast<ModulatorSamplerSound*> (sampler->getSound (1).get()));
    const auto buffers = second.loadIntoBufferArray();
    ASSERT_EQ (buffers.size(), 1);
    auto* b = VariantBuffer::getBuffer (buffers[0]);
    ASSERT_EQ (b->getSize(), frames);

    // 16 bits: within a step of the signal's second half.
    for (int i = 0; i < frames; i += 11)
        EXPECT_NEAR (b->getReadPointer()[i], signal.getSample (0, frames + i), 1.0 / 32768.0) << i;

    EXPECT_FALSE (second.replaceAudioFile (juce::Array<juce::var> { buffers[0] })) << "a monolith is not rewritten";
}
} // namespace norvo::test

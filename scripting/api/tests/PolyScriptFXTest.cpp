/*
 * Drives a polyphonic effect by hand and checks which voice each reset, event and audio block
 * reaches. The fixture puts the effect in a child synth's chain; most tests then restore a probe
 * network into it, call the voice and event methods directly and read the probe's log. That log is
 * shared by all calls of a test, so it is cleared just before the call being measured. The list of
 * active voices also carries over from step to step, so the order of the steps matters. The last
 * test instead runs restores on a second thread against changes of the voice resetter.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/VoiceNetworkSupport.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/JavascriptPolyphonicEffect.h"

#include <algorithm>

namespace norvo::test
{
using Entry = VoiceProbe::Entry;

class PolyScriptFXTest : public ScriptChainTest
{
protected:
    PolyScriptFXTest()
    {
        VoiceProbeFactory::install();
        synth = addChildSynth ("synth");
        fx = addTo<JavascriptPolyphonicEffect> (synth->getEffectChain(), EffectTypeIds::PolyScriptFX, "poly");
    }

    // Builds a note-on of velocity 100. The event id is set separately because note-offs find
    // their voice by it, so notes sounding together need different ids.
    static NorvoEvent noteOn (int note, int channel, int eventId)
    {
        NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) note, 100, (juce::uint8) channel);
        e.setEventId ((juce::uint16) eventId);
        return e;
    }

    ModulatorSynth* synth = nullptr;
    JavascriptPolyphonicEffect* fx = nullptr;
    ScopedVoiceLog log;
};

TEST_F (PolyScriptFXTest, WithoutANetworkVoicesPassAndNothingIsListed)
{
    ASSERT_NE (fx, nullptr);
    EXPECT_TRUE (fx->isSuspendedOnSilence());
    EXPECT_FALSE (fx->hasTail());

    // Without a network the start leaves no record, so the count stays at 0.
    fx->startVoice (0, noteOn (60, 1, 1));
    EXPECT_EQ (fx->getNumActiveVoices(), 0);

    juce::AudioSampleBuffer b (2, 64);
    b.clear();
    // One non-zero sample in a silent buffer shows that rendering neither clears nor alters the
    // audio.
    b.setSample (0, 3, 0.25f);
    fx->renderVoice (0, b, 0, 64);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 0.25f);
}

TEST_F (PolyScriptFXTest, EventsReachTheVoicesTheyBelongTo)
{
    restoreWithNetwork (*fx, VoiceProbeFactory::network());
    ASSERT_NE (fx->getActiveNetwork(), nullptr);
    ASSERT_TRUE (fx->getActiveNetwork()->isPolyphonic());

    // A controller with no voice listed reaches the network once, for no voice.
    log.entries.clear();
    fx->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 64, 1));
    ASSERT_EQ (VoiceProbe::entries (Entry::Event).size(), 1u);
    // Voice -1 stands for no particular voice.
    EXPECT_EQ (VoiceProbe::entries (Entry::Event)[0].voice, -1);

    // A voice start resets that voice and hands it its note-on.
    log.entries.clear();
    fx->startVoice (3, noteOn (60, 1, 10));
    fx->startVoice (5, noteOn (64, 2, 11));
    // Two starts give four entries: reset and note-on of voice 3 at 0 and 1, then the same for
    // voice 5 at 2 and 3.
    ASSERT_EQ (log.entries.size(), 4u);
    EXPECT_EQ (log.entries[0].kind, Entry::Reset);
    EXPECT_EQ (log.entries[0].voice, 3);
    EXPECT_EQ (log.entries[1].type, NorvoEvent::Type::NoteOn);
    EXPECT_EQ (log.entries[1].voice, 3);
    EXPECT_EQ (log.entries[3].voice, 5);

    struct Case
    {
        const char* name;
        NorvoEvent event;
        std::vector<int> voices;
    };

    NorvoEvent offOfSecond (NorvoEvent::Type::NoteOff, 64, 0, 2);
    offOfSecond.setEventId (11);
    // Shares note 60 and channel 1 with voice 3 and differs only in its id, 99 against 10.
    // Matching by note and channel would wrongly reach voice 3.
    NorvoEvent offOfNobody (NorvoEvent::Type::NoteOff, 60, 0, 1);
    offOfNobody.setEventId (99);

    // The cases run in turn on the same two voices, 3 on channel 1 and 5 on channel 2, so none of
    // them may change the list.
    const Case cases[] = {
        { "a note-off by its event id", offOfSecond, { 5 } },
        { "a note-off of no listed note", offOfNobody, {} },
        { "a controller by channel", NorvoEvent (NorvoEvent::Type::Controller, 1, 64, 1), { 3 } },
        { "a pitch bend by channel", NorvoEvent (NorvoEvent::Type::PitchBend, 0, 64, 2), { 5 } },
        { "a note-on only through the voice start", noteOn (70, 1, 12), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log.entries.clear();
        fx->handleNorvoEvent (c.event);

        std::vector<int> reached;

        for (const auto& e : VoiceProbe::entries (Entry::Event))
            reached.push_back (e.voice);

        EXPECT_EQ (reached, c.voices);
    }

    // All notes off: one note-off of velocity 0 per listed voice, which stay listed.
    log.entries.clear();
    // Sent on channel 1, yet voice 5 on channel 2 gets its note-off too: the channel does not
    // narrow this event.
    fx->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0, 1));
    const auto offs = VoiceProbe::entries (Entry::Event);
    ASSERT_EQ (offs.size(), 2u);

    for (const auto& e : offs)
    {
        EXPECT_EQ (e.type, NorvoEvent::Type::NoteOff);
        EXPECT_EQ (e.velocity, 0);
    }

    // A note-off does not unlist a voice, as it may still ring; that takes a reset.
    EXPECT_EQ (fx->getNumActiveVoices(), 2);
    EXPECT_EQ (fx->getActiveNetwork()->getPolyHandler()->getVoiceIndex(), -1) << "no voice is named after the calls";
}

// The network's handling of one voice's event may end that voice, which takes it off the list
// being walked.
TEST_F (PolyScriptFXTest, VoicesTheNetworkEndsWhileAnEventReachesThemLeaveNoOtherVoiceWithoutIt)
{
    restoreWithNetwork (*fx, VoiceProbeFactory::network());
    ASSERT_NE (fx->getActiveNetwork(), nullptr);
    fx->prepareToPlay (44100.0, 512);
    // A node that ends a voice reports it to the handler's resetter, so the effect must be
    // registered there for its list to shrink during the walk.
    ASSERT_EQ (fx->getActiveNetwork()->getPolyHandler()->getVoiceResetter(), fx);

    // The control pass shows that all six voices are reached while the list stays unchanged. In
    // the other pass a plain walk by index could miss some: once entry 0 is removed, another voice
    // may move into its place and be stepped over.
    for (const bool ending : { false, true })
    {
        SCOPED_TRACE (ending ? "each voice ends at its note-off" : "the voices play on (control)");
        VoiceProbe::endsVoiceAtNoteOff = ending;

        for (int v = 0; v < 6; ++v)
            fx->startVoice (v, noteOn (60 + v, 1, 10 + v));

        log.entries.clear();
        fx->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0, 1));

        std::vector<int> reached;

        for (const auto& e : VoiceProbe::entries (Entry::Event))
            reached.push_back (e.voice);

        // Only the set of voices reached counts, not their order. A voice reached twice would
        // still fail the comparison.
        std::sort (reached.begin(), reached.end());
        EXPECT_EQ (reached, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        EXPECT_EQ (fx->getNumActiveVoices(), ending ? 0 : 6);
        // Empties the list for the next pass, as the control pass leaves its six voices listed.
        fx->onVoiceReset (true, -1);
    }
}

TEST_F (PolyScriptFXTest, EveryOneOf256VoicesIsTrackedUntilItIsReset)
{
    restoreWithNetwork (*fx, VoiceProbeFactory::network());

    for (int v = 0; v < 256; ++v)
        fx->startVoice (v, noteOn (v % 128, 1, v + 1));

    EXPECT_EQ (fx->getNumActiveVoices(), 256);
    fx->startVoice (0, noteOn (60, 1, 1));
    EXPECT_EQ (fx->getNumActiveVoices(), 256) << "a voice that starts again keeps one record";

    // The last voice started hears its note-off.
    log.entries.clear();
    // Note 255 % 128 = 127 is also the note of voice 127, whose id is 128. Id 256 belongs to voice
    // 255 alone.
    NorvoEvent off (NorvoEvent::Type::NoteOff, 255 % 128, 0, 1);
    off.setEventId (256);
    fx->handleNorvoEvent (off);
    ASSERT_EQ (VoiceProbe::entries (Entry::Event).size(), 1u);
    EXPECT_EQ (VoiceProbe::entries (Entry::Event)[0].voice, 255);

    // With false the index names a single voice; with true, as below, the whole list goes and the
    // index passed is -1.
    fx->onVoiceReset (false, 1000);
    EXPECT_EQ (fx->getNumActiveVoices(), 256) << "an unknown voice changes nothing";
    fx->resetVoice (255);
    EXPECT_EQ (fx->getNumActiveVoices(), 255);
    fx->onVoiceReset (true, -1);
    EXPECT_EQ (fx->getNumActiveVoices(), 0);

    // A request from another thread resets the list when the audio thread next touches it.
    fx->startVoice (3, noteOn (60, 1, 1));
    fx->requestResetOfAllVoices();
    EXPECT_EQ (fx->getNumActiveVoices(), 1) << "the list is the audio thread's";
    // Any event that reaches the effect will do here: handling it carries out the pending reset.
    fx->handleNorvoEvent (NorvoEvent (NorvoEvent::Type::Controller, 1, 64, 1));
    EXPECT_EQ (fx->getNumActiveVoices(), 0);
}

TEST_F (PolyScriptFXTest, AListedVoiceRendersThroughTheNetworkAndRingsUntilTheNetworkEndsIt)
{
    restoreWithNetwork (*fx, VoiceProbeFactory::network());
    auto* n = fx->getActiveNetwork();
    ASSERT_EQ (n->getPolyHandler()->getVoiceResetter(), fx) << "the preparation registers the effect";

    fx->startVoice (7, noteOn (60, 1, 1));
    log.entries.clear();

    juce::AudioSampleBuffer b (2, 64);
    b.clear();
    // Start 16 and length 32 cover samples 16 to 47, so 15 and 48 are the nearest ones that must
    // stay silent.
    fx->renderVoice (7, b, 16, 32);
    EXPECT_FLOAT_EQ (b.getSample (1, 16), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 15), 0.0f) << "only the range is processed";
    EXPECT_FLOAT_EQ (b.getSample (1, 48), 0.0f);
    ASSERT_EQ (VoiceProbe::entries (Entry::Block).size(), 1u);
    EXPECT_EQ (VoiceProbe::entries (Entry::Block)[0].voice, 7);
    EXPECT_TRUE (fx->isTailing());

    // A voice-ending node reports the voice through the registered resetter.
    n->getPolyHandler()->getVoiceResetter()->onVoiceReset (false, 7);
    // The voice is rendered once more after its end before the tail state is read.
    fx->renderVoice (7, b, 0, 64);
    EXPECT_FALSE (fx->isTailing());
}

TEST_F (PolyScriptFXTest, APreparationWithoutARateOnlyPreparesTheBase)
{
    restoreWithNetwork (*fx, VoiceProbeFactory::network());
    // Read before the call, so that the comparison shows the network kept its rate.
    const auto rate = fx->getActiveNetwork()->getPreparedSampleRate();

    fx->prepareToPlay (-1.0, 512);
    EXPECT_EQ (fx->getActiveNetwork()->getPreparedSampleRate(), rate);
}
TEST_F (PolyScriptFXTest, ResettersComingAndGoingBesideARestoreLeaveEveryNetworkNamingTheHoldersOrNone)
{
    // Does nothing when called; the test only compares its address.
    struct Resetter : public plexo::Types::VoiceResetter
    {
        void onVoiceReset (bool, int) override {}
        int getNumActiveVoices() const override { return 0; }
        bool needsTail() const override { return false; }
    };

    // Leaves as a voice killer does (the holder's walk) or as a module does (its detach).
    struct LeavingResetter : public Resetter
    {
        LeavingResetter (JavascriptPolyphonicEffect& h, bool asModule) : holder (h), leavesAsModule (asModule) {}

        // Withdraws the pointer before the object is gone. A network still naming it afterwards
        // would hold a dangling pointer, and that shows below as a resetter other than the
        // expected one.
        ~LeavingResetter() override
        {
            if (leavesAsModule)
                holder.detachVoiceResetter (this);
            else
                ScriptModuleBase::removeFromNetworks (holder, this);
        }

        JavascriptPolyphonicEffect& holder;
        bool leavesAsModule;
    };

    // Declared outside the loop so that it outlives every network check that may find it
    // registered.
    Resetter kept;
    const juce::Array<juce::ValueTree> trees { VoiceProbeFactory::network(), VoiceProbeFactory::network() };

    struct Case
    {
        const char* name;
        bool endsWithKept;
    };

    for (const auto& c : { Case { "a resetter set last", true }, Case { "the last resetter gone", false } })
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> done { false };
        std::atomic<int> restores { 0 };

        // The loading thread restores while the message thread's resetters come and go.
        std::thread loader ([&] {
            while (! done.load() || restores.load() == 0)
            {
                fx->restoreNetworks (trees);
                ++restores;
            }
        });

        // 200 at the least, and on until the loader restored 200 times meanwhile.
        const auto restoresBefore = restores.load();

        // The second condition makes the two threads truly overlap: if 3 restores were done at the
        // start, the loop runs on until the count reaches 203.
        for (int i = 0; i < 200 || restores.load() < restoresBefore + 200; ++i)
        {
            // Even passes leave by the holder's walk, odd ones by the detach. The object dies at
            // the end of each pass, right after it was set.
            LeavingResetter r (*fx, (i & 1) != 0);
            fx->setVoiceResetter (&r);
        }

        // The loader is still restoring here, so this last change has to reach networks that are
        // being replaced at the same time.
        if (c.endsWithKept)
            fx->setVoiceResetter (&kept);

        done = true;
        // Once the loader has joined, no restore can replace the networks while they are checked.
        loader.join();

        plexo::Types::VoiceResetter* expected = c.endsWithKept ? &kept : nullptr;
        EXPECT_EQ (fx->getVoiceResetter(), expected);
        ASSERT_EQ (fx->getNetworks().size(), trees.size());

        for (auto* n : fx->getNetworks())
        {
            ASSERT_TRUE (n->isPolyphonic());
            EXPECT_EQ (n->getPolyHandler()->getVoiceResetter(), expected);
        }

        // Takes the kept resetter out before the next case, and before it goes out of scope.
        fx->detachVoiceResetter (&kept);
    }
}
} // namespace norvo::test

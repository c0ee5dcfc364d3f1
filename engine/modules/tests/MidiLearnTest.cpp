#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/core/tests/RemovalRace.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/GainNamedWhileDeleted.h"
#include "engine/modules/tests/MidiLearnTestSupport.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/core/controller/LockHelpers.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace norvo;
using namespace norvo::test;

namespace
{
using Gain = norvo::GainEffect;
namespace k = ControlKeys;

juce::ValueTree table (std::initializer_list<juce::ValueTree> entries)
{
    juce::ValueTree t (UserPresetKeys::MidiAutomation);

    for (const auto& e : entries)
        t.appendChild (e, nullptr);

    return t;
}

NorvoEvent cc (int number, int value)
{
    return NorvoEvent (NorvoEvent::Type::Controller, (juce::uint8) number, (juce::uint8) value);
}

class MidiLearnTest : public ::testing::Test
{
protected:
    MidiLearnTest()
    {
        chain().getEffectChain().getHandler()->add (fx, nullptr);
        chain().getEffectChain().getHandler()->add (other, nullptr);
    }

    ModulatorSynthChain& chain() { return *mc.chain; }
    MidiControllerAutomationHandler& learn() { return mc.getAutomation(); }

    SynthTestController mc;
    Gain* fx = new Gain (&mc, "Gain1");
    Gain* other = new Gain (&mc, "Gain2");
};

struct LearnCase
{
    double start, end, skew, interval;
    bool inverted;
    int value;
    double expected;
};
} // namespace

TEST_F (MidiLearnTest, ControllerValuesMapThroughRangeSkewStepAndInversion)
{
    // The delay's own range ends at 1000 ms.
    const auto skewed64 = 20.0 + 980.0 * std::pow (64.0 / 127.0, 2.0);

    const LearnCase cases[] = {
        { 20.0, 1000.0, 0.5, 0.0, false, 0, 20.0 },
        { 20.0, 1000.0, 0.5, 0.0, false, 127, 1000.0 },
        { 20.0, 1000.0, 0.5, 0.0, false, 64, skewed64 },
        { 20.0, 1000.0, 0.5, 0.0, true, 0, 1000.0 },
        { 20.0, 1000.0, 0.5, 0.0, true, 127, 20.0 },
        { 0.0, 10.0, 1.0, 0.5, false, 13, 1.0 },
        { 10.0, 2.0, 1.0, 0.0, false, 100, 10.0 },
        { 10.0, 2.0, 1.0, 0.0, false, 0, 10.0 },
    };

    for (const auto& c : cases)
    {
        auto e = learnedController (7, "Gain1", "Delay", c.start, c.end);
        e.setProperty (k::Skew, c.skew, nullptr);
        e.setProperty (k::Interval, c.interval, nullptr);
        e.setProperty (k::Inverted, c.inverted, nullptr);
        learn().restoreFromValueTree (table ({ e }));
        fx->setInternalAttribute (Gain::Delay, -1.0f);

        EXPECT_TRUE (learn().applyControllerEvent (cc (7, c.value)));
        EXPECT_NEAR (fx->getAttribute (Gain::Delay), (float) c.expected, 0.01f) << c.start << ".." << c.end << " at " << c.value;
    }

    // A repeated value sets nothing: the target keeps what it was given in between.
    fx->setInternalAttribute (Gain::Delay, 3.0f);
    learn().applyControllerEvent (cc (7, 0));
    EXPECT_EQ (fx->getAttribute (Gain::Delay), 3.0f);
}

TEST_F (MidiLearnTest, DuplicatesKeepTheFirstAndOtherControllersKeepTheirOwn)
{
    learn().restoreFromValueTree (table ({ learnedController (1, "Gain1", "Delay", 0, 10), learnedController (1, "Gain1", "Delay", 0, 20),
                                           learnedController (2, "Gain1", "Delay", 0, 30), learnedController (1, "Gain1", "Width", 0, 40) }));

    ASSERT_EQ (learn().getNumEntries(), 3);
    EXPECT_EQ (learn().getDataFromIndex (0).parameterRange.end, 10.0);
    EXPECT_EQ (learn().getDataFromIndex (1).attribute, (int) Gain::Width);
    EXPECT_EQ (learn().getDataFromIndex (2).ccNumber, 2);
    EXPECT_EQ (learn().getDataFromIndex (9).ccNumber, -1);
}

TEST_F (MidiLearnTest, MacroTargetsGetTheRawValueAndAMissingSlotDrivesTheModule)
{
    auto toMacro = learnedController (3, "Gain1", "Delay", 0, 10);
    toMacro.setProperty (k::MacroIndex, 2, nullptr);
    auto outside = learnedController (4, "Gain1", "Width", 0, 10);
    outside.setProperty (k::MacroIndex, 12, nullptr);
    learn().restoreFromValueTree (table ({ toMacro, outside, learnedController (5, "Gain2", 1, 0, 10) }));

    fx->setInternalAttribute (Gain::Delay, 0.0f);
    EXPECT_TRUE (learn().applyControllerEvent (cc (3, 64)));
    EXPECT_EQ (chain().getMacroControlData (2)->getCurrentValue(), 64.0f);
    EXPECT_EQ (fx->getAttribute (Gain::Delay), 0.0f);

    // A slot outside 0 to 7 is stored as none: the entry drives its module like one without.
    EXPECT_EQ (learn().getDataFromIndex (1).macroIndex, -1);
    EXPECT_TRUE (learn().applyControllerEvent (cc (4, 127)));
    EXPECT_NEAR (fx->getAttribute (Gain::Width), 10.0f, 0.01f);

    EXPECT_TRUE (learn().applyControllerEvent (cc (5, 127)));
    EXPECT_NEAR (other->getAttribute (Gain::Delay), 10.0f, 0.01f);
}

TEST_F (MidiLearnTest, InertEntriesConsumeNothingAndBadChildrenAreSkipped)
{
    auto badCc = learnedController (1, "Gain1", "Delay", 0, 10);
    badCc.setProperty (k::Controller, "loud", nullptr);
    auto badSkew = learnedController (1, "Gain1", "Width", 0, 10);
    badSkew.setProperty (k::Skew, -1.0, nullptr);

    learn().restoreFromValueTree (table ({ learnedController (9, "Gain1", "NoSuchAttribute", 0, 10), learnedController (10, "Ghost", "Delay", 0, 10),
                                           learnedController (130, "Gain1", "Delay", 0, 10), badCc, badSkew,
                                           juce::ValueTree ("Other"), learnedController (11, "Gain1", "Delay", 0, 10) }));

    EXPECT_EQ (learn().getNumEntries(), 3);

    // The restore says what it skipped and what drives nothing.
    mc.getConsoleHandler().handleAsyncUpdate();
    juce::StringArray report;

    for (const auto& m : mc.getConsoleHandler().getHistory())
        report.add (m.text);

    EXPECT_EQ (report.size(), 6) << report.joinIntoString ("\n");
    EXPECT_TRUE (report.contains ("MIDI automation: controller 9 drives nothing: \"Gain1\" has no attribute \"NoSuchAttribute\""));
    EXPECT_TRUE (report.contains ("MIDI automation: controller 10 drives nothing: no module \"Ghost\""));
    EXPECT_TRUE (report.contains ("MIDI automation: skipped: controller 130 is outside 0 to 127"));

    EXPECT_FALSE (learn().applyControllerEvent (cc (9, 64)));
    EXPECT_FALSE (learn().applyControllerEvent (cc (10, 64)));
    EXPECT_FALSE (learn().applyControllerEvent (cc (12, 64)));
    EXPECT_TRUE (learn().applyControllerEvent (cc (11, 127)));

    // Entries without a module are kept but not written back.
    const auto stored = learn().exportAsValueTree();
    ASSERT_EQ (stored.getNumChildren(), 2);
    EXPECT_EQ (stored.getChild (0)[k::Controller], juce::var (9));

    // A tree of another type changes nothing.
    learn().restoreFromValueTree (juce::ValueTree ("Other"));
    EXPECT_EQ (learn().getNumEntries(), 3);

    learn().consumeAutomatedControllers = false;
    fx->setInternalAttribute (Gain::Delay, 0.0f);
    EXPECT_FALSE (learn().applyControllerEvent (cc (11, 64)));
    EXPECT_GT (fx->getAttribute (Gain::Delay), 0.0f);
}

TEST_F (MidiLearnTest, StoredTableRoundTripsAndAPendingTreeWinsTheExport)
{
    auto e = learnedController (20, "Gain1", "Delay", 20, 20000);
    e.setProperty (k::Skew, 0.3, nullptr);
    e.setProperty (k::Interval, 1.0, nullptr);
    e.setProperty (k::Inverted, true, nullptr);
    e.setProperty (k::Converter, ValueToTextConverter::createForMode ("Time").toString(), nullptr);
    e.setProperty (k::FullEnd, 30000.0, nullptr);
    learn().restoreFromValueTree (table ({ e, learnedController (21, "Gain2", "3", 0, 1) }));

    const auto stored = learn().exportAsValueTree();
    ASSERT_EQ (stored.getNumChildren(), 2);
    const auto first = stored.getChild (0);
    EXPECT_EQ (first[k::Attribute].toString(), "Delay");
    EXPECT_EQ (first[ProcessorKeys::Processor].toString(), "Gain1");
    EXPECT_EQ ((int) first[k::MacroIndex], -1);
    EXPECT_EQ ((double) first[k::Skew], 0.3);
    EXPECT_EQ ((double) first[k::FullStart], 20.0);
    EXPECT_EQ ((double) first[k::FullEnd], 30000.0);
    EXPECT_TRUE ((bool) first[k::Inverted]);
    EXPECT_EQ (ValueToTextConverter::fromString (first[k::Converter].toString()).getModeName(), "Time");
    EXPECT_EQ (stored.getChild (1)[k::Attribute].toString(), "Balance");

    SynthTestController fresh;
    fresh.chain->getEffectChain().getHandler()->add (new Gain (&fresh, "Gain1"), nullptr);
    fresh.chain->getEffectChain().getHandler()->add (new Gain (&fresh, "Gain2"), nullptr);
    fresh.getAutomation().restoreFromValueTree (stored);
    EXPECT_TRUE (fresh.getAutomation().exportAsValueTree().isEquivalentTo (stored));

    const auto pending = table ({ learnedController (99, "Elsewhere", "Gain", 0, 1) });
    learn().setPendingTree (pending);
    EXPECT_TRUE (learn().exportAsValueTree().isEquivalentTo (pending));
    learn().setPendingTree ({});
    EXPECT_TRUE (learn().exportAsValueTree().isEquivalentTo (stored));
}

// While a load builds its modules the chain's exports carry the load's learn table. Each export
// (a host's save, on its own thread) takes it into its own tree, so the table it carries is its
// own: the load's tree, which the loading thread (this one here) reads meanwhile, and an earlier
// export both keep theirs.
TEST_F (MidiLearnTest, ExportsWhileALoadHoldsItsTableLeaveTheLoadsTreeAndEachOtherWhole)
{
    juce::ValueTree load (ProcessorKeys::Processor);
    load.appendChild (table ({ learnedController (99, "Elsewhere", "Gain", 0, 1) }), nullptr);
    const auto loaded = load.getChildWithName (UserPresetKeys::MidiAutomation).createCopy();
    learn().setPendingTree (load.getChildWithName (UserPresetKeys::MidiAutomation));

    juce::ValueTree first, second;
    std::atomic<bool> exported { false };
    std::thread host ([&] {
        first = chain().exportAsValueTree();
        second = chain().exportAsValueTree();
        exported = true;
    });

    bool loadKeptItsTable = true;

    while (! exported.load())
        loadKeptItsTable = load.getChildWithName (UserPresetKeys::MidiAutomation).isValid() && loadKeptItsTable;

    host.join();
    learn().setPendingTree ({});
    EXPECT_TRUE (loadKeptItsTable);

    const std::pair<const char*, juce::ValueTree> trees[] = { { "the load's tree", load }, { "the first export", first }, { "the second export", second } };

    for (const auto& [name, tree] : trees)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (tree.getChildWithName (UserPresetKeys::MidiAutomation).isEquivalentTo (loaded));
    }
}

// The host-forwarding flag is cleared for the thread that clears it, until its outermost scope
// ends; another thread's changes still reach the host meanwhile.
TEST_F (MidiLearnTest, TheHostForwardingFlagIsClearedOnlyForItsThread)
{
    auto& learn = this->learn();
    EXPECT_TRUE (learn.isForwardingToHost());

    {
        const MidiControllerAutomationHandler::ScopedHostForwardingSuspender outer (learn);
        EXPECT_FALSE (learn.isForwardingToHost());

        {
            const MidiControllerAutomationHandler::ScopedHostForwardingSuspender inner (learn);
            EXPECT_FALSE (learn.isForwardingToHost());
        }

        EXPECT_FALSE (learn.isForwardingToHost()) << "the outer scope still stands";

        bool forwardedElsewhere = false, forwardedUnderOwnScope = false;
        std::thread elsewhere ([&] {
            forwardedElsewhere = learn.isForwardingToHost();
            const MidiControllerAutomationHandler::ScopedHostForwardingSuspender own (learn);
            forwardedUnderOwnScope = learn.isForwardingToHost();
        });
        elsewhere.join();
        EXPECT_TRUE (forwardedElsewhere);
        EXPECT_TRUE (forwardedUnderOwnScope) << "the flag is another thread's: this thread's changes still go on";
        EXPECT_FALSE (learn.isForwardingToHost());
    }

    EXPECT_TRUE (learn.isForwardingToHost());
}

// In learn mode the next controller is taken for the waiting target and moves it to its value;
// learning again moves the target to the new controller, and forgetting leaves no controller for it.
TEST_F (MidiLearnTest, LearnModeTakesTheNextControllerAndForgetLetsItGo)
{
    const auto range = RangeMapping::makeRange (0.0, 100.0);
    const auto waitForController = [&] (int expected) {
        return brindle::test::runMessageLoopUntil ([&] { return learn().getMidiControllerNumber (fx, Gain::Delay) == expected; });
    };

    learn().setUnlearnedData (fx, Gain::Delay, range, {});
    EXPECT_TRUE (learn().isLearning());
    fx->setInternalAttribute (Gain::Delay, 5.0f);
    EXPECT_TRUE (learn().applyControllerEvent (cc (21, 127))) << "the learned controller is consumed";
    EXPECT_FALSE (learn().isLearning());
    ASSERT_TRUE (waitForController (21));
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 100.0f, 1.0e-4f);

    EXPECT_TRUE (learn().applyControllerEvent (cc (21, 0)));
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 0.0f, 1.0e-4f);
    EXPECT_FALSE (learn().applyControllerEvent (cc (22, 0))) << "another controller drives nothing";

    learn().setUnlearnedData (fx, Gain::Delay, range, {});
    learn().applyControllerEvent (cc (30, 0));
    ASSERT_TRUE (waitForController (30));
    EXPECT_EQ (learn().getNumEntries(), 1) << "one controller per target";

    EXPECT_TRUE (learn().removeMidiControlledParameter (fx, Gain::Delay));
    EXPECT_EQ (learn().getMidiControllerNumber (fx, Gain::Delay), -1);
    EXPECT_FALSE (learn().removeMidiControlledParameter (fx, Gain::Delay));
    fx->setInternalAttribute (Gain::Delay, 5.0f);
    EXPECT_FALSE (learn().applyControllerEvent (cc (30, 127)));
    EXPECT_EQ (fx->getAttribute (Gain::Delay), 5.0f);

    // Leaving learn mode, or clearing the table, learns nothing from the next controller.
    learn().setUnlearnedData (fx, Gain::Delay, range, {});
    learn().deactivateMidiLearning();
    EXPECT_FALSE (learn().applyControllerEvent (cc (40, 64)));
    learn().setUnlearnedData (other, Gain::Delay, range, {});
    learn().clear();
    EXPECT_FALSE (learn().applyControllerEvent (cc (41, 64)));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (learn().getNumEntries(), 0);
}

// Two controllers for one target are two entries: each edit and each removal touches its own.
TEST_F (MidiLearnTest, EntryEditsAndRemovalTouchOnlyTheirOwnEntry)
{
    learn().restoreFromValueTree (table ({ learnedController (1, "Gain1", "Delay", 0.0, 100.0), learnedController (7, "Gain1", "Delay", 0.0, 200.0) }));
    ASSERT_EQ (learn().getNumEntries(), 2);

    EXPECT_TRUE (learn().setEntryRange (1, RangeMapping::makeRange (10.0, 50.0)));
    EXPECT_TRUE (learn().setEntryInverted (0, true));
    EXPECT_TRUE (learn().setEntryConverter (1, ValueToTextConverter::createForMode ("Time")));
    EXPECT_FALSE (learn().setEntryRange (2, RangeMapping::makeRange (0.0, 1.0)));
    EXPECT_FALSE (learn().setEntryInverted (-1, true));

    const auto first = learn().getDataFromIndex (0);
    const auto second = learn().getDataFromIndex (1);
    EXPECT_EQ (first.parameterRange.end, 100.0);
    EXPECT_TRUE (first.inverted);
    EXPECT_FALSE (first.textConverter.active);
    EXPECT_EQ (second.parameterRange.start, 10.0);
    EXPECT_EQ (second.parameterRange.end, 50.0);
    EXPECT_FALSE (second.inverted);
    EXPECT_EQ (second.textConverter.getModeName(), "Time");

    EXPECT_TRUE (learn().applyControllerEvent (cc (7, 127)));
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 50.0f, 1.0e-4f);
    EXPECT_TRUE (learn().applyControllerEvent (cc (1, 127)));
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 0.0f, 1.0e-4f) << "inverted";

    EXPECT_TRUE (learn().removeEntry (0));
    EXPECT_FALSE (learn().removeEntry (1));
    ASSERT_EQ (learn().getNumEntries(), 1);
    EXPECT_EQ (learn().getDataFromIndex (0).ccNumber, 7) << "the other controller of the target stays";
    EXPECT_TRUE (learn().isAnyActive());
    EXPECT_FALSE (learn().applyControllerEvent (cc (1, 127)));

    EXPECT_TRUE (learn().removeEntry (0));
    EXPECT_FALSE (learn().isAnyActive());
    brindle::test::runMessageLoopFor (50);
}

// Range edits made on the message thread while the audio thread renders blocks with a learned
// controller in each: every new end arrives at the target, and nothing is read half written.
TEST_F (MidiLearnTest, RangeEditsWhileTheAudioRunsArriveWhole)
{
    mc.prepareToPlay (44100.0, 256);
    learn().restoreFromValueTree (table ({ learnedController (7, "Gain1", "Delay", 0.0, 100.0) }));
    ASSERT_EQ (learn().getNumEntries(), 1);

    {
        ControllerAudioLoop audio (mc, 7, *fx, Gain::Delay);
        bool arrived = true;

        for (int i = 1; i <= 40 && arrived; ++i)
        {
            const auto end = 100.0 + 10.0 * i;
            EXPECT_TRUE (learn().setEntryRange (0, RangeMapping::makeRange (5.0, end)));
            EXPECT_TRUE (learn().setEntryInverted (0, false));
            arrived = audio.waitFor (end);
            EXPECT_TRUE (arrived) << "end " << end << ", the audio thread applied " << audio.getLastSeen();
        }
    }

    const auto stored = learn().getDataFromIndex (0);
    EXPECT_EQ (stored.parameterRange.start, 5.0);
    EXPECT_EQ (stored.parameterRange.end, 500.0);
}

// A preset restored on the loading thread while the message thread edits an entry: the edit
// never puts back the table it copied before the restore, so every restore stays, and an edit
// meant for an entry the restore replaced by another one changes nothing.
TEST_F (MidiLearnTest, EditsMadeWhileAnotherThreadRestoresNeverBringBackTheOldTable)
{
    constexpr int numRestores = 400;
    learn().restoreFromValueTree (table ({ learnedController (1, "Gain1", "Delay", 0.0, 1.0) }));
    std::atomic<bool> done { false };
    std::atomic<int> regressions { 0 };

    // Restore k leaves controller 1 sweeping up to k; the edits only ever flip the direction.
    std::thread loader ([&] {
        for (int k = 2; k <= numRestores; ++k)
        {
            learn().restoreFromValueTree (table ({ learnedController (1, "Gain1", "Delay", 0.0, (double) k) }));

            for (int look = 0; look < 20; ++look)
                if (learn().getDataFromIndex (0).parameterRange.end < (double) k)
                    ++regressions;
        }

        done = true;
    });

    while (! done)
    {
        const auto d = learn().getDataFromIndex (0);
        learn().setEntryInverted (0, ! d.inverted, &d);
    }

    loader.join();
    EXPECT_EQ (regressions.load(), 0) << "an edit swapped in the table it copied before a restore";
    EXPECT_EQ (learn().getDataFromIndex (0).parameterRange.end, (double) numRestores);

    // An edit for an entry that a restore replaced by another target is not applied to the new one.
    const auto old = learn().getDataFromIndex (0);
    learn().restoreFromValueTree (table ({ learnedController (1, "Gain2", "Gain", 0.0, 1.0) }));

    EXPECT_FALSE (learn().setEntryRange (0, RangeMapping::makeRange (0.2, 0.4), &old));
    EXPECT_FALSE (learn().setEntryInverted (0, true, &old));
    EXPECT_FALSE (learn().removeEntry (0, &old));

    const auto now = learn().getDataFromIndex (0);
    EXPECT_EQ (now.parameterRange.start, 0.0);
    EXPECT_FALSE (now.inverted);
    EXPECT_EQ (learn().getNumEntries(), 1);
    EXPECT_TRUE (learn().setEntryRange (0, RangeMapping::makeRange (0.2, 0.4), &now));
    brindle::test::runMessageLoopFor (50);
}

// Learned controllers arrive on the audio thread while a script's builder deletes a module they
// drive on its own thread: the audio thread never reaches the module going, the module's entry
// goes with it, and the controller of the module that stays drives it on.
TEST_F (MidiLearnTest, ControllersArrivingWhileAnotherThreadDeletesTheirModuleDriveOnlyWhatStays)
{
    mc.prepareToPlay (44100.0, 256);

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        auto* doomed = new Gain (&mc, "Doomed");
        ASSERT_TRUE (chain().getEffectChain().getHandler()->add (doomed, nullptr));
        learn().restoreFromValueTree (
            table ({ learnedController (7, "Doomed", "Delay", 0.0, 100.0), learnedController (9, "Gain1", "Delay", 0.0, 100.0) }));
        ASSERT_EQ (learn().getNumEntries(), 2);

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread audio ([&] {
            juce::AudioSampleBuffer block (2, 256);
            juce::MidiBuffer midi;

            for (int value = 0; running.load(); value = (value + 1) % 128)
            {
                block.clear();
                midi.clear();
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, value), 0);
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, value), 1);
                mc.processAudioBlock (block, midi);
                ++blocks;
            }
        });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return blocks.load() > 2; }));
        std::thread builder ([&] { chain().getEffectChain().getHandler()->remove (doomed, true); });
        builder.join();

        const int after = blocks.load();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return blocks.load() > after + 2; }));
        running = false;
        audio.join();

        EXPECT_EQ (learn().getNumEntries(), 1) << "the entry of the deleted module stayed in the table";
        EXPECT_EQ (learn().getDataFromIndex (0).processor.get(), fx);
    }

    // The kept controller still drives its module to the value it sends.
    juce::AudioSampleBuffer block (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, 127), 0);
    mc.processAudioBlock (block, midi);
    EXPECT_FLOAT_EQ (fx->getAttribute (Gain::Delay), 100.0f);
}

// A script's builder deletes a learned module on its thread while a job on it elsewhere keeps it:
// the table stored meanwhile names only the module that stays, and so does the one stored after.
TEST_F (MidiLearnTest, ATableStoredWhileAnotherThreadDeletesALearnedModuleNamesOnlyWhatStays)
{
    auto* doomed = new Gain (&mc, "Doomed");
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (doomed, nullptr));
    learn().restoreFromValueTree (table ({ learnedController (7, "Doomed", "Delay", 0.0, 100.0), learnedController (9, "Gain1", "Delay", 0.0, 100.0) }));
    ASSERT_EQ (learn().exportAsValueTree().getNumChildren(), 2);

    const auto storedModules = [this] {
        juce::StringArray ids;

        for (const auto& c : learn().exportAsValueTree())
            ids.add (c.getProperty (ProcessorKeys::Processor).toString());

        return ids.joinIntoString (",");
    };

    brindle::test::HeldElsewhere job ([module = juce::WeakReference<Processor> (doomed)] (const auto& hold) {
        const ModuleJobGate::ScopedJob held (module);
        hold();
    });

    std::thread builder ([&] { chain().getEffectChain().getHandler()->remove (doomed, true); });
    builder.join();
    EXPECT_EQ (storedModules(), "Gain1") << "the module being deleted was stored";

    job.release();
    EXPECT_EQ (storedModules(), "Gain1");
}

// An export's block holds the audio lock on another thread while the learn table is saved: the
// save waits for nothing of the audio thread, and the table it gives arrives whole in a fresh
// instance, where its controllers drive what they drove.
TEST_F (MidiLearnTest, ATableSavedWhileABlockHoldsTheAudioLockArrivesWholeInAFreshInstance)
{
    auto inverted = learnedController (9, "Gain2", "Delay", 100.0, 300.0);
    inverted.setProperty (k::Inverted, true, nullptr);
    learn().restoreFromValueTree (table ({ learnedController (7, "Gain1", "Delay", 0.0, 100.0), inverted }));
    ASSERT_EQ (learn().getNumEntries(), 2);

    juce::ValueTree saved;

    {
        brindle::test::HeldElsewhere block ([this] (const auto& hold) {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);
            hold();
        });

        brindle::test::DeadlockWatchdog watchdog ("the learn table's save beside a held audio lock", std::chrono::seconds (30));
        saved = learn().exportAsValueTree();
    }

    SynthTestController fresh;
    fresh.chain->getEffectChain().getHandler()->add (new Gain (&fresh, "Gain1"), nullptr);
    auto* freshOther = new Gain (&fresh, "Gain2");
    fresh.chain->getEffectChain().getHandler()->add (freshOther, nullptr);
    fresh.getAutomation().restoreFromValueTree (saved);

    EXPECT_TRUE (fresh.getAutomation().exportAsValueTree().isEquivalentTo (saved)) << saved.toXmlString();
    ASSERT_EQ (fresh.getAutomation().getNumEntries(), 2);
    EXPECT_TRUE (fresh.getAutomation().applyControllerEvent (cc (9, 127)));
    EXPECT_FLOAT_EQ (freshOther->getAttribute (Gain::Delay), 100.0f) << "the inverted entry arrived whole";
}

// A stored entry names its attribute by name, so the restore reads the module's attribute names:
// a builder deleting the module meanwhile leaves it whole for that, and the restored table drives
// only the module that stays.
TEST_F (MidiLearnTest, AModuleDeletedElsewhereWhileItsEntryIsRestoredIsReadWholeAndLeavesNoEntry)
{
    auto* doomed = new GainNamedWhileDeleted (&mc, "Doomed");
    ASSERT_TRUE (chain().getEffectChain().getHandler()->add (doomed, nullptr));
    const juce::WeakReference<Processor> read (doomed);

    bool called = false, wholeWhileRead = false;
    doomed->hook = [&] {
        called = true;
        wholeWhileRead = removedElsewhereLeftWhole ([&] { chain().getEffectChain().getHandler()->remove (doomed, true); }, read);
    };

    learn().restoreFromValueTree (table ({ learnedController (7, "Doomed", "Delay", 0.0, 100.0), learnedController (9, "Gain1", "Delay", 0.0, 100.0) }));
    doomed = nullptr;

    ASSERT_TRUE (called);
    EXPECT_TRUE (wholeWhileRead) << "the module was deleted while its attribute names were read";
    EXPECT_TRUE (isDeleted (read));
    ASSERT_EQ (learn().getNumEntries(), 1) << "the entry of the deleted module stayed in the table";
    EXPECT_EQ (learn().getDataFromIndex (0).processor.get(), fx);

    // The entry that stays drives its module.
    mc.prepareToPlay (44100.0, 256);
    juce::AudioSampleBuffer block (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 9, 127), 1);
    mc.processAudioBlock (block, midi);
    EXPECT_FLOAT_EQ (fx->getAttribute (Gain::Delay), 100.0f);
}

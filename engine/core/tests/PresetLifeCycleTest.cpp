/*
 * Drives preset loads and clears through a real controller whose root module records the calls
 * made on it. RootController owns the RecordingRoot and hands it out as main synth chain and main
 * audio chain, so what the controller does to its root lands in fields that the tests read
 * afterwards. The fixture adds a recording MIDI automation handler, and single tests register
 * short-lived listeners. With no audio running, a load is expected to be complete when the call
 * returns. Once a BlockFeeder has got the engine running, the work is deferred, and the tests pump
 * the message loop until its result shows.
 */
#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/PresetRoot.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>

namespace norvo::test
{
namespace
{
// A root that records what the preset life cycle asks of it, with the loading text each
// step saw.
class RecordingRoot : public PassThroughChain, public PresetRoot, public CompilableScriptModule
{
public:
    explicit RecordingRoot (MainController& mc) : PassThroughChain (mc), controller (mc) {}

    // The base version is not called, so nothing in the tree is applied to the chain. Both flags
    // have to be sampled here, because they are expected to be false again once the load is over.
    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        note();
        restoredFrom = v;
        buildingFlagSeen = controller.isBuildingModules();
        preloadHeldBackSeen = controller.getSampleManager().isSkippingPreloading();
    }

    // A call made while no loading text is shown leaves no entry, since note() drops empty texts.
    void prepareToPlay (double sampleRate, int blockSize) override
    {
        note();
        PassThroughChain::prepareToPlay (sampleRate, blockSize);
    }

    void resetForPresetClear() override
    {
        ++numResets;
        note();
    }
    void restoreMacrosFromPreset (const juce::ValueTree& t) override { macroTree = t; }
    void compileScript() override
    {
        note();
        compileSteps.add ("compile");
    }
    void setInterfaceUpdatesDelayed (bool delayed) override { compileSteps.add (delayed ? "delay" : "undelay"); }
    void rebuildInterfaceFromData() override { compileSteps.add ("rebuild"); }

    // The load job notes from the sample thread while the test reads on the message thread.
    void note()
    {
        // Read before the lock is taken, so textLock is not held during a call into the sample
        // manager.
        const auto m = controller.getSampleManager().getPreloadMessage();
        const juce::ScopedLock sl (textLock);

        // Steps that see the same text in a row make one entry: "Closing...", "Closing...",
        // "Building modules..." is stored as two. A text that comes back after a different one is
        // stored again.
        if (m.isNotEmpty() && (texts.isEmpty() || texts[texts.size() - 1] != m))
            texts.add (m);
    }

    // Returns a copy made under the lock, so a caller can index it while a load is still adding
    // texts.
    juce::StringArray getTexts() const
    {
        const juce::ScopedLock sl (textLock);
        return texts;
    }

    MainController& controller;
    juce::ValueTree restoredFrom, macroTree;
    juce::CriticalSection textLock;
    juce::StringArray texts;
    // Unlike texts this has no lock, so read it only when no load can be running on another
    // thread.
    juce::StringArray compileSteps;
    bool buildingFlagSeen = false;
    bool preloadHeldBackSeen = false;
    // Atomic because a deferred clear may count on another thread while a message loop condition
    // polls it.
    std::atomic<int> numResets { 0 };
};

class RootController : public MainController
{
public:
    // The MainController base is already constructed when this initialiser runs, so the root can
    // take a reference to it.
    RootController() : root (std::make_unique<RecordingRoot> (*this)) {}
    ~RootController() override
    {
        // The threads stop first, because a load job still running on one of them could be using
        // the root that the next line destroys.
        shutdownBackgroundThreads();
        root.reset();
    }

    Processor* getMainSynthChain() override { return root.get(); }
    const Processor* getMainSynthChain() const override { return root.get(); }
    AudioChain* getMainAudioChain() override { return root.get(); }
    const AudioChain* getMainAudioChain() const override { return root.get(); }

    std::unique_ptr<RecordingRoot> root;
};

struct AutomationRecorder : public MidiAutomationHandlerBase
{
    // One object serves both MPE interfaces, as the handler has to return a reference for each. It
    // is a member so that those references last as long as the handler.
    struct NoMpe : public MPEListenerList, public UserPresetStateManager
    {
        void reset() override {}
        juce::ValueTree exportAsValueTree() const override { return {}; }
        void restoreFromValueTree (const juce::ValueTree&) override {}
        juce::Identifier getUserPresetStateId() const override { return mpeDataId; }
        void resetUserPresetState() override {}
    };

    // Exports whatever setPendingTree stored last; a restored tree is only logged and does not
    // show up here.
    juce::ValueTree exportAsValueTree() const override { return pending; }
    void restoreFromValueTree (const juce::ValueTree& v) override { restored.push_back (v); }
    juce::Identifier getUserPresetStateId() const override { return midiAutomationId; }
    void resetUserPresetState() override {}
    void setPendingTree (const juce::ValueTree& v) override { pending = v; }
    juce::ValueTree getPendingTree() const override { return pending; }
    bool applyControllerEvent (const NorvoEvent&) override { return false; }
    MPEListenerList& getMPEData() override { return mpe; }
    UserPresetStateManager& getMPEState() override { return mpe; }
    bool isForwardingToHost() const noexcept override { return true; }

    NoMpe mpe;
    juce::ValueTree pending;
    std::vector<juce::ValueTree> restored;
};

// A bare module tree with no ID. Tests that need a name or a child add it to the returned tree,
// which is a new one at each call.
juce::ValueTree moduleTree()
{
    return juce::ValueTree ("Processor");
}

class PresetLifeCycleTest : public ::testing::Test
{
protected:
    PresetLifeCycleTest()
    {
        auto recorder = std::make_unique<AutomationRecorder>();
        // The raw pointer is taken before ownership moves to the controller. It stays usable only
        // as long as the controller keeps this handler.
        automation = recorder.get();
        mc.setMidiAutomationHandler (std::move (recorder));
    }

    RootController mc;
    AutomationRecorder* automation = nullptr;
};
} // namespace

TEST_F (PresetLifeCycleTest, LoadWithoutIdNamesTheChainAndShowsTheTextsInOrder)
{
    // The host has to have prepared the engine for the fourth text to appear;
    // LoadBeforeTheHostPreparedShowsNoAudioText covers the other case.
    mc.prepareToPlay (44100.0, 512);
    // A name that differs from the expected one, so the check below proves that the load set it.
    mc.root->setId ("Other");
    mc.loadPresetInternal (moduleTree());

    EXPECT_EQ (mc.root->getId(), "MainSynthChain");
    // Comparing the whole list also proves that no further text was seen and that none came back
    // later.
    EXPECT_EQ (mc.root->getTexts(), (juce::StringArray { "Closing...", "Building modules...", "Compiling scripts...", "Initialising audio..." }));
    EXPECT_TRUE (mc.root->buildingFlagSeen);
    EXPECT_FALSE (mc.isBuildingModules());

    // Preloading waits while the modules are built and goes on once they are.
    EXPECT_TRUE (mc.root->preloadHeldBackSeen);
    EXPECT_FALSE (mc.getSampleManager().isSkippingPreloading());
    EXPECT_EQ (mc.root->numResets, 1);
    EXPECT_FALSE (mc.getSampleManager().isPreloading());
    // The macros are restored from the module tree itself, not from one of its children.
    EXPECT_TRUE (mc.root->macroTree.hasType ("Processor"));
}

// Each script module is compiled with its interface's notices held back, after the interface
// was rebuilt from its stored tree.
TEST_F (PresetLifeCycleTest, ScriptsCompileWithTheirInterfaceRebuiltAndItsNoticesHeldBack)
{
    mc.loadPresetInternal (moduleTree());
    // Each word is one recorded call, so the exact string also shows that the script was compiled
    // only once.
    EXPECT_EQ (mc.root->compileSteps.joinIntoString (" "), "delay rebuild compile undelay");
}

TEST_F (PresetLifeCycleTest, LoadBeforeTheHostPreparedShowsNoAudioText)
{
    auto t = moduleTree();
    t.setProperty ("ID", "Chain", nullptr);
    mc.loadPresetInternal (t);

    EXPECT_EQ (mc.root->getId(), "Chain");
    EXPECT_FALSE (mc.root->getTexts().contains ("Initialising audio..."));
}

TEST_F (PresetLifeCycleTest, MidiAutomationIsRestoredInsideTheModuleTreeOrBesideIt)
{
    for (const bool beside : { false, true })
    {
        // Both rounds use the fixture's one controller, so the first round's entry has to go
        // before the second is counted.
        automation->restored.clear();

        juce::ValueTree preset ("Preset"), learn ("MidiAutomation");
        auto modules = moduleTree();
        // The marker carries the round's own value, which ties the restored tree to this round's
        // preset.
        learn.setProperty ("marker", beside, nullptr);
        (beside ? preset : modules).appendChild (learn, nullptr);
        // Gives Preset > Processor > MidiAutomation in the first round, and Preset with
        // MidiAutomation followed by Processor in the second.
        preset.appendChild (modules, nullptr);

        mc.loadPresetInternal (preset);

        // The root gets the Processor child, not the Preset tree around it.
        EXPECT_TRUE (mc.root->restoredFrom.hasType ("Processor"));
        ASSERT_EQ (automation->restored.size(), 1u) << beside;
        EXPECT_EQ ((bool) automation->restored[0].getProperty ("marker"), beside);
    }
}

// The host parameters read the default preset's values through the interface script of the tree
// that stands, so the load finds the new tree's interface once it is built.
TEST_F (PresetLifeCycleTest, LoadFindsTheDefaultPresetsInterfaceInTheNewTree)
{
    struct Source : public DefaultPresetSource
    {
        std::optional<double> getDefaultControlValue (const juce::String&) const override { return {}; }
        // Stores how many compile steps had been logged at the time of the call. Being equal to
        // the final count means that it came after the last one, "undelay".
        void findDefaultInterfaceAgain() override { compileStepsSeen = root->compileSteps.size(); }

        RecordingRoot* root = nullptr;
        // -1 tells "not called" apart from a call made before any compile step, which would store
        // 0.
        int compileStepsSeen = -1;
    } source;

    source.root = mc.root.get();
    mc.setDefaultPresetSource (&source);
    mc.loadPresetInternal (moduleTree());
    // The source is a local of this test and dies before the fixture's controller, so it has to be
    // taken out again.
    mc.setDefaultPresetSource (nullptr);

    EXPECT_EQ (source.compileStepsSeen, mc.root->compileSteps.size()) << "after the scripts were compiled";
}

// This product loads no expansion as a whole instrument, so no notification type tells the
// preset-load listeners of a load.
TEST_F (PresetLifeCycleTest, WithoutFullExpansionsThePresetLoadMessageTellsNoOne)
{
    struct Listener : public MainController::LockFreeDispatcher::PresetLoadListener
    {
        void newNorvoPresetLoaded() override { ++calls; }
        int calls = 0;
    } listener;

    mc.getLockFreeDispatcher().addPresetLoadListener (&listener);
    // Registering may itself call the listener, so later calls are measured against this count
    // rather than against zero.
    const auto registered = listener.calls;

    for (const auto n : { juce::dontSendNotification, juce::sendNotification, juce::sendNotificationSync, juce::sendNotificationAsync })
        mc.sendNorvoPresetLoadMessage (n);

    // An asynchronous message would arrive only while the loop runs. A call that must not come
    // cannot be waited for, hence a fixed time.
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (listener.calls, registered);
    mc.getLockFreeDispatcher().removePresetLoadListener (&listener);
}

TEST_F (PresetLifeCycleTest, ClearOnTheMessageThreadDeliversClearedAtOnceAndRebuiltLater)
{
    struct Recorder : public MainController::ProcessorChangeHandler::Listener
    {
        void processorTreeChanged (Processor*, MainController::ProcessorChangeHandler::EventType t) override { types.push_back ((int) t); }
        std::vector<int> types;
    } r;

    mc.getProcessorChangeHandler().addProcessorChangeListener (&r);
    mc.clearPreset (juce::dontSendNotification);

    // Checked before the message loop runs, so the first event must have been delivered inside
    // clearPreset.
    ASSERT_FALSE (r.types.empty());
    EXPECT_EQ (r.types.front(), 3);
    // The second event needs the loop. The condition asks for exactly two entries, so it also
    // fails if a third arrives along with the second.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return r.types.size() == 2; }));
    EXPECT_EQ (r.types.back(), 2);
}

TEST_F (PresetLifeCycleTest, ClearResetsWhatAPresetFilled)
{
    auto& kb = mc.getKeyboardState();
    // Keys 0 and 127 are the two ends of the MIDI note range, so a reset loop that stops one short
    // at either end is caught.
    kb.setColourForSingleKey (0, juce::Colours::red);
    kb.setColourForSingleKey (127, juce::Colours::red);
    mc.getGlobalVariableObject()->setProperty ("x", 1);
    mc.getMasterClock().setSyncMode (3);

    mc.clearPreset (juce::dontSendNotification);

    EXPECT_EQ (kb.getColourForSingleKey (0), juce::Colours::transparentBlack);
    EXPECT_EQ (kb.getColourForSingleKey (127), juce::Colours::transparentBlack);
    EXPECT_EQ (mc.getGlobalVariableObject()->getProperties().size(), 0);
    EXPECT_EQ (mc.getMasterClock().getSyncMode(), 0);
}

TEST_F (PresetLifeCycleTest, WhileBlocksRunTheLoadRunsLaterOnTheSampleThread)
{
    mc.prepareToPlay (44100.0, 64);
    BlockFeeder feeder (mc, 64);
    // The load is deferred only if the engine counts as running, so the test must not go on before
    // that.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }));

    mc.loadPresetInternal (moduleTree());
    // Four texts mean that the last step has begun, not that the job has ended, so the condition
    // also waits for preloading to finish.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.root->getTexts().size() == 4 && ! mc.getSampleManager().isPreloading(); }, 5000));

    const auto texts = mc.root->getTexts();
    EXPECT_EQ (texts[0], "Closing...");
    EXPECT_EQ (texts[3], "Initialising audio...");
    EXPECT_EQ (mc.root->getId(), "MainSynthChain");
}

TEST_F (PresetLifeCycleTest, DuringShutdownTheClearRunsBeforeItReturns)
{
    mc.prepareToPlay (44100.0, 64);

    {
        // As in a shutdown: the engine counts as running, but the host calls no more.
        BlockFeeder feeder (mc, 64);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }));
    }

    // The feeder is gone, yet the engine must still count as running, or the clear below would not
    // meet the case under test.
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());
    // Has to come before the clear: this is what tells the controller not to wait for audio
    // callbacks that will no longer come.
    mc.markAsBeingDeleted();
    mc.clearPreset (juce::dontSendNotification);
    // Read without running the message loop, so the reset must have happened inside clearPreset.
    EXPECT_EQ (mc.root->numResets, 1);
}
// A host may send a block shorter than it prepared (the end of a loop): the clear prepares the
// engine again at the prepared size, so later blocks are not cut into pieces of the short one.
TEST_F (PresetLifeCycleTest, AClearAfterAShortHostBlockKeepsThePreparedBlockSize)
{
    mc.prepareToPlay (44100.0, 512);

    {
        BlockFeeder feeder (mc, 100);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }));

        mc.clearPreset (juce::dontSendNotification);
        // The reset is only one step of the clear. Waiting until no ticket is open as well lets
        // the rest, including the new prepare, finish before the sizes are read.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.root->numResets == 1 && mc.getKillStateHandler().getNumOpenTickets() == 0; }, 5000));
    }

    // The current size follows the last block of 100, while the other two stay at 512. Had the
    // clear prepared with 100, a later block of 512 would be cut into six pieces, five of 100 and
    // one of 12.
    EXPECT_EQ (mc.getCurrentBlockSize(), 100);
    EXPECT_EQ (mc.getHostBlockSize(), 512);
    EXPECT_EQ (mc.getProcessingBlockSize(), 512);
}

} // namespace norvo::test

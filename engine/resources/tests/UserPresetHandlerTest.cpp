#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/SamplePreloadTarget.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/HeldListenerCall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

using namespace norvo;
using namespace norvo::test;

namespace
{
// A master effect that stands for the front interface script: its one value is its interface.
// Like a sampler whose map the interface sets, restoring it asks for a preload, which waits
// while preloading is held back.
class FrontInterfaceEffect : public GainEffect, public UserPresetInterfaceSource, public SamplePreloadTarget
{
public:
    // The id "Interface" is the one that presetWithValue() names as the processor of its content;
    // if they differ, a preset's values don't find this effect.
    explicit FrontInterfaceEffect (ProcessorModelHost* host) : GainEffect (host, 1.0f, "Interface") {}

    bool isFrontInterfaceSource() const override { return true; }
    juce::String getInterfaceSourceId() const override { return getId(); }

    // Writes the same shape that restoreInterfaceValues() reads: one control as the first child,
    // with its number under "value".
    juce::ValueTree exportInterfaceValues() const override
    {
        juce::ValueTree c ("Content");
        c.appendChild (juce::ValueTree ("Control", { { "id", "Knob" }, { "value", value } }), nullptr);
        return c;
    }

    void restoreInterfaceValues (const juce::ValueTree& v) override
    {
        // Thrown before value is touched, so the old value survives a failed restore. The text is
        // what getLastRestoreError() must return.
        if (throwOnRestore)
            throw juce::String ("Knob: bad value");

        value = (double) v.getChild (0)["value"];

        // Emptied before it is called: a hook that loads another preset restores this effect
        // again, and that second restore must not start the hook anew.
        if (auto f = std::exchange (onRestore, {}))
            f();

        // While preloading is held back the wish is merely noted. Otherwise the counter rises, and
        // the tests expect it to stay at 0, which proves that a load does hold preloading back.
        if (getMainController()->getSampleManager().isSkippingPreloading())
            pending = true;
        else
            ++preloadsDuringRestore;
    }

    bool isPreloadPending() const noexcept override { return pending.load(); }

    void refreshPreloadSizes() override
    {
        // Cleared before the count goes up, so a test that waited for the count also finds nothing
        // pending.
        pending = false;
        ++preloads;
    }

    void setPreloadMultiplier (int) override {}

    double value = 0.0;
    bool throwOnRestore = false;
    std::function<void()> onRestore;
    int preloadsDuringRestore = 0;
    std::atomic<bool> pending { false };
    std::atomic<int> preloads { 0 };
};

// Notes what each callback brought. With a valid replacement set, it also swaps the preset for
// that tree, which then goes on to the next listener and the load.
struct RecordingListener : public UserPresetHandler::Listener
{
    void presetLoaded (const juce::File& f) override { loaded.add (f); }
    void presetListUpdated() override { ++listUpdates; }

    juce::ValueTree preprocessPresetTree (const juce::ValueTree& v, const juce::File&) override
    {
        // Stores the tree as it came in, before any replacement. It gains one item for each load
        // that gets this far, so its size also serves as a count of loads.
        seen.add (v);
        return replacement.isValid() ? replacement : v;
    }

    juce::Array<juce::File> loaded;
    juce::Array<juce::ValueTree> seen;
    juce::ValueTree replacement;
    int listUpdates = 0;
};

// The smallest preset the handler accepts here: the Preset type, and one content child that names
// the processor and holds its single control.
juce::ValueTree presetWithValue (double v)
{
    juce::ValueTree p (UserPresetKeys::Preset);
    juce::ValueTree c ("Content", { { UserPresetFileKeys::Processor, "Interface" } });
    c.appendChild (juce::ValueTree ("Control", { { "id", "Knob" }, { "value", v } }), nullptr);
    p.appendChild (c, nullptr);
    return p;
}

class UserPresetHandlerTest : public ::testing::Test
{
protected:
    UserPresetHandlerTest()
    {
        // The effect is handed to the chain, and the fixture keeps the bare pointer just to set
        // and read its value. A test that removes the effect must not use the old pointer
        // afterwards.
        fx = new FrontInterfaceEffect (&mc);
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
        handler.addListener (&listener);
    }

    // Adds the preset extension and makes the parent folder, but not the file itself, so a test
    // can still check that a file doesn't exist.
    juce::File presetFile (const juce::String& name)
    {
        auto f = folder.getChildFile (name + UserPresetFileKeys::fileExtension);
        f.getParentDirectory().createDirectory();
        return f;
    }

    // Members are built in this order, and some depend on it: handler takes mc and its chain, and
    // folder is asked for after home is in place.
    brindle::test::ScratchHome home;
    SynthTestController mc;
    FrontInterfaceEffect* fx = nullptr;
    UserPresetHandler handler { mc, *mc.chain, "1.0.1" };
    RecordingListener listener;
    juce::File folder { getUserPresetDirectory() };
};

// A load holds preloading back while it restores, so the samplers it changes preload once at
// the end; a hold-back that was in place before (an instance waiting for its samples) stays.
TEST_F (UserPresetHandlerTest, ALoadPreloadsWhatItChangedOnceAtTheEnd)
{
    auto& samples = mc.getSampleManager();

    // The last argument says whether the load can be undone; the empty file means that no file
    // becomes current.
    handler.loadUserPresetFromValueTree (presetWithValue (0.5), {}, {}, false);
    EXPECT_EQ (fx->value, 0.5);
    EXPECT_EQ (fx->preloadsDuringRestore, 0);
    EXPECT_FALSE (samples.isSkippingPreloading());
    // Waits for both the count and the end of preloading, so the second half starts with no
    // preload still running.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return fx->preloads.load() == 1 && ! samples.isPreloading(); }, 5000));
    EXPECT_FALSE (fx->isPreloadPending());

    // This hold-back belongs to the caller. The load must leave it on, which is why the effect is
    // still pending afterwards.
    samples.setShouldSkipPreloading (true);
    handler.loadUserPresetFromValueTree (presetWithValue (0.25), {}, {}, false);
    EXPECT_EQ (fx->value, 0.25);
    EXPECT_TRUE (samples.isSkippingPreloading());
    EXPECT_TRUE (fx->isPreloadPending());

    // Releases the preload that waited. The count goes from 1 to 2, so the load under the
    // hold-back had not preloaded by itself.
    samples.preloadEverything();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return fx->preloads.load() == 2; }, 5000));
    EXPECT_EQ (fx->preloadsDuringRestore, 0);
}

// A refused name says why, naming the character that cannot be in it; a good name resolves.
TEST (PresetNameTest, ARefusedNameSaysWhyAndNamesTheCharacter)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brindle-preset-names");
    // One row for each kind of refusal. The name and its reason are put into the full message
    // below, so the fixed wording around them is checked as well.
    const struct
    {
        juce::String name, says;
    } cases[] = {
        { "Lead/Pad", "the character \"/\" is not allowed in a name" },
        { "What?", "the character \"?\" is not allowed in a name" },
        { "A:B", "the character \":\" is not allowed in a name" },
        { "Take #2", "the character \"#\" is not allowed in a name" },
        { "   ", "it is empty" },
        { ".hidden", "it starts with a dot, which would hide the file" },
        { "Tab\there", "it holds a control character" },
        { juce::String::repeatedString ("a", 200), "it is too long for a file name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // Starts empty and must still be empty after a refusal, so a caller that overlooks the
        // result has no path to write to.
        juce::File target;
        const auto r = resolveNewPresetName (folder, c.name, ".preset", target);
        EXPECT_EQ (r.getErrorMessage(), "The name \"" + c.name + "\" can't be used for a preset file or folder: " + c.says);
        EXPECT_EQ (target, juce::File());
    }

    // The control: a plain name resolves inside the folder.
    juce::File target;
    EXPECT_TRUE (resolveNewPresetName (folder, "Warm Room", ".preset", target).wasOk());
    // The extension is appended by the call: "Warm Room" becomes "Warm Room.preset".
    EXPECT_EQ (target, folder.getChildFile ("Warm Room.preset"));
}

TEST_F (UserPresetHandlerTest, SavedPresetIsWellFormedInOrderAndKeepsTagsAndNotes)
{
    // With macros enabled the saved file also has the macro_controls child, which the order check
    // below expects as the last one.
    mc.setFrontendMacrosEnabled (true);
    fx->value = 0.75;
    const auto f = presetFile ("Lead");
    ASSERT_TRUE (handler.saveUserPresetFile (f, true).wasOk());
    // Tags and notes are put into the file after the first save. The second save has to carry them
    // over from the old file, as the handler isn't given them.
    writePresetFileTags (f, { "Warm", "Pad" });
    writePresetFileNotes (f, "Late night");

    fx->value = 0.25;
    ASSERT_TRUE (handler.saveUserPresetFile (f, true).wasOk());

    // Needs the xmllint program on the machine; without it the test stops here.
    juce::ChildProcess lint;
    ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", f.getFullPathName() }));
    // Reading all output waits for the program to end, so the exit code asked for next is final.
    const auto lintOutput = lint.readAllProcessOutput();
    EXPECT_EQ (0u, lint.getExitCode()) << lintOutput;

    EXPECT_EQ (juce::StringArray ({ "Warm", "Pad" }), readPresetFileTags (f));
    EXPECT_EQ ("Late night", readPresetFileNotes (f));
    EXPECT_TRUE (f.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_FALSE (f.loadFileAsString().contains ("\r"));

    // Reads the children in file order, because the order itself is checked and not just their
    // presence.
    const auto tree = juce::ValueTree::fromXml (f.loadFileAsString());
    juce::StringArray order;

    for (const auto& c : tree)
        order.add (c.getType().toString());

    EXPECT_EQ (juce::StringArray ({ "Content", "MidiAutomation", "MPEData", "macro_controls" }), order);
    EXPECT_EQ ("1.0.1", tree[UserPresetFileKeys::Version].toString());
    // 0.25 is the value at the second save, so the file isn't the 0.75 of the first one with its
    // tags kept.
    EXPECT_EQ (0.25, (double) tree.getChild (0).getChild (0)["value"]);
    EXPECT_EQ (f, handler.getCurrentlyLoadedFile());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.listUpdates > 0; }));
}

TEST_F (UserPresetHandlerTest, FailedWriteKeepsTheOldFileByteForByte)
{
    const auto f = presetFile ("Keep");
    ASSERT_TRUE (handler.saveUserPresetFile (f, false).wasOk());
    const auto before = f.loadFileAsString();

    // A folder already stands at the path where the preset should go. The save must fail and leave
    // the folder in place.
    const auto asFolder = presetFile ("Folder");
    asFolder.createDirectory();
    EXPECT_TRUE (handler.saveUserPresetFile (asFolder, false).failed());
    EXPECT_TRUE (asFolder.isDirectory());

    // A new value, so a write that did get through would show in the comparison below. The folder
    // is then made read-only, which stops files from being created or replaced in it.
    fx->value = 0.5;
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

    // Root may write in spite of the folder's mode, so the failure can be expected from other
    // users only.
    if (::geteuid() != 0)
    {
        EXPECT_TRUE (handler.saveUserPresetFile (f, false).failed());
    }

    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    // The mode is back to writable by now, so the scratch folder can be emptied later whatever the
    // checks say.
    if (::geteuid() != 0)
    {
        EXPECT_EQ (before, f.loadFileAsString());
    }

    // A failed save must not leave its temporary file next to the presets.
    for (auto& e : folder.findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_FALSE (e.getFileName().contains (".temp")) << e.getFileName();
}

TEST_F (UserPresetHandlerTest, DeclinedOverwriteKeepsTheFileAndStillTellsTheListeners)
{
    // Answers the overwrite question at once, inside the call, with whatever answer holds, and
    // counts the questions through their titles.
    struct Declining : public ResourceHost
    {
        FileHandlerBase* getProjectFileHandler() override { return nullptr; }

        void showOkCancelWindow (const juce::String& title, const juce::String&, int, OkCancelCallback onAnswer) override
        {
            asked.add (title);
            onAnswer (answer);
        }

        juce::StringArray asked;
        bool answer = false;
    } host;

    struct Saves : public RecordingListener
    {
        void presetSaved (const juce::File&) override { ++numSaves; }
        int numSaves = 0;
    } saves;

    // A second handler on the same controller, as the fixture's has no host to ask. It is declared
    // after host and saves, so it is destroyed before both.
    UserPresetHandler asking (mc, *mc.chain, "1.0.1", &host);
    asking.addListener (&saves);
    const auto f = presetFile ("Asked");
    ASSERT_TRUE (asking.saveUserPresetFile (f, false).wasOk());
    EXPECT_TRUE (host.asked.isEmpty()) << "a new file needs no question";
    const auto before = f.loadFileAsString();

    fx->value = 0.9;
    EXPECT_TRUE (asking.saveUserPresetFile (f, false).failed());
    EXPECT_EQ (juce::StringArray ({ "Confirm overwrite" }), host.asked);
    EXPECT_EQ (before, f.loadFileAsString());
    // Two saves were asked for and one was written, yet both are reported.
    EXPECT_EQ (2, saves.numSaves);

    // From here the user agrees. The second question brings the number asked to 2, which must not
    // grow any further below.
    host.answer = true;
    EXPECT_TRUE (asking.saveUserPresetFile (f, false).wasOk());
    EXPECT_NE (before, f.loadFileAsString());

    // A script's save, under the script lock, was asked about by the script: no second question.
    const auto asked = f.loadFileAsString();
    // Set to decline, so a question that was asked after all would also make the save fail.
    host.answer = false;
    fx->value = 0.2;
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        EXPECT_TRUE (asking.saveUserPresetFile (f, false).wasOk());
    }
    EXPECT_EQ (2, host.asked.size());
    EXPECT_NE (asked, f.loadFileAsString());
}

TEST_F (UserPresetHandlerTest, AnOverwriteAnsweredLaterIsWrittenWhenTheUserAgrees)
{
    // Keeps the callback and returns without an answer, like a window that stays open while the
    // program goes on.
    struct Later : public ResourceHost
    {
        FileHandlerBase* getProjectFileHandler() override { return nullptr; }

        void showOkCancelWindow (const juce::String&, const juce::String&, int, OkCancelCallback onAnswer) override
        {
            pending = std::move (onAnswer);
        }

        OkCancelCallback pending;
    } host;

    UserPresetHandler asking (mc, *mc.chain, "1.0.1", &host);
    const auto f = presetFile ("Later");
    ASSERT_TRUE (asking.saveUserPresetFile (f, false).wasOk());
    const auto before = f.loadFileAsString();

    fx->value = 0.9;
    // The result can't wait for the answer, so an open question is reported as a failure although
    // the file may still be written later.
    EXPECT_TRUE (asking.saveUserPresetFile (f, false).failed()) << "not written while the question is open";
    EXPECT_EQ (before, f.loadFileAsString());
    ASSERT_TRUE (host.pending != nullptr);

    // The answer itself performs the write: the file has changed as soon as this call returns.
    host.pending (true);
    EXPECT_NE (before, f.loadFileAsString());
}

TEST_F (UserPresetHandlerTest, WithoutFrontInterfaceNothingIsWritten)
{
    // Takes away the module whose values a preset consists of, so there is nothing to save. The
    // file must not be created, not even empty.
    mc.chain->getEffectChain().getHandler()->remove (fx);
    const auto f = presetFile ("None");
    EXPECT_TRUE (handler.saveUserPresetFile (f, false).failed());
    EXPECT_FALSE (f.exists());
}

// A save over the current preset with none loaded says so, and the listeners still hear of it.
TEST_F (UserPresetHandlerTest, ASaveOverNoCurrentPresetSaysWhyAndWritesNothing)
{
    struct Saved : public RecordingListener
    {
        void presetSaved (const juce::File&) override { ++saves; }
        int saves = 0;
    } saved;

    handler.addListener (&saved);
    // The empty file stands for "the current preset", and at this point there is none.
    const auto r = handler.saveUserPresetFile (juce::File(), true);
    EXPECT_TRUE (r.getErrorMessage().contains ("no preset is loaded")) << r.getErrorMessage();
    EXPECT_EQ (saved.saves, 1);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), juce::File());
    // saved is a local that dies before the fixture's handler, so it has to be taken out first.
    handler.removeListener (&saved);
}

TEST_F (UserPresetHandlerTest, LoadRestoresInterfaceAndInvalidTreeChangesNothing)
{
    const auto f = presetFile ("A");
    // The third argument is the file that becomes current. It doesn't exist on disk here, as the
    // tree is passed in directly.
    handler.loadUserPresetFromValueTree (presetWithValue (0.6), {}, f, false);
    EXPECT_DOUBLE_EQ (0.6, fx->value);
    EXPECT_EQ (f, handler.getCurrentlyLoadedFile());
    // The value is in place when the load returns, but presetLoaded() arrives through the message
    // loop.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.loaded.size() == 1; }));

    // Two trees that must be refused: an invalid one, and a valid one of another type. Neither may
    // make "B" current.
    handler.loadUserPresetFromValueTree ({}, f, presetFile ("B"), false);
    handler.loadUserPresetFromValueTree (juce::ValueTree ("Processor"), f, presetFile ("B"), false);
    EXPECT_DOUBLE_EQ (0.6, fx->value);
    EXPECT_EQ (f, handler.getCurrentlyLoadedFile());

    // An error thrown by the interface is caught by the load and kept as text, so it doesn't reach
    // the caller as an exception.
    fx->throwOnRestore = true;
    handler.loadUserPresetFromValueTree (presetWithValue (0.1), {}, f, false);
    EXPECT_EQ ("Knob: bad value", handler.getLastRestoreError());
}

// A state of its own is restored while the load is under way and reset by a preset without it;
// with the custom data model the interface values are not read from the preset's content; an
// undoable load without undo enabled loads at once and leaves no undo step.
TEST_F (UserPresetHandlerTest, OwnStatesAndTheCustomModelFollowTheLoad)
{
    // A state with an id of its own. It notes whether the handler says it is loading at the moment
    // of the restore, and -1 marks a reset, which no preset here contains.
    struct ExtraState : public UserPresetStateManager
    {
        explicit ExtraState (UserPresetHandler& h) : handler (h) {}

        juce::ValueTree exportAsValueTree() const override { return juce::ValueTree ("Extra", { { "x", restored } }); }

        void restoreFromValueTree (const juce::ValueTree& v) override
        {
            restored = (int) v["x"];
            loadingDuringRestore = handler.isCurrentlyLoadingPreset();
        }

        juce::Identifier getUserPresetStateId() const override { return "Extra"; }
        void resetUserPresetState() override { restored = -1; }

        UserPresetHandler& handler;
        int restored = 0;
        bool loadingDuringRestore = false;
    } extra (handler);

    handler.addStateManager (&extra);
    ASSERT_FALSE (mc.getControlUndoManager()->canUndo());

    auto withExtra = presetWithValue (0.7);
    // The child's type, "Extra", is the state's id; that is how the handler matches the two.
    withExtra.appendChild (juce::ValueTree ("Extra", { { "x", 5 } }), nullptr);
    // Asked for as undoable, but undo for preset loads hasn't been turned on, so canUndo() stays
    // false.
    handler.loadUserPresetFromValueTree (withExtra, {}, presetFile ("A"), true);

    EXPECT_EQ (extra.restored, 5);
    EXPECT_TRUE (extra.loadingDuringRestore);
    EXPECT_FALSE (handler.isCurrentlyLoadingPreset());
    EXPECT_DOUBLE_EQ (fx->value, 0.7);
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());

    handler.enableCustomStateManager();
    // This preset holds 0.2 for the knob but no "Extra" child. The value stays at 0.7 because of
    // the custom model, and the extra state is reset to -1.
    handler.loadUserPresetFromValueTree (presetWithValue (0.2), {}, presetFile ("B"), false);
    EXPECT_DOUBLE_EQ (fx->value, 0.7) << "the custom model restores the interface from its own state";
    EXPECT_EQ (extra.restored, -1);
}

TEST_F (UserPresetHandlerTest, TwoUndoableLoadsUndoToTheStateBeforeTheFirst)
{
    // Both this switch and the load's own last argument must be true for an undo step to appear.
    handler.setUseUndoForPresetLoads (true);
    fx->value = 0.1;
    const auto a = presetFile ("A"), b = presetFile ("B");

    // The second argument is the file that was current before this load: none for the first load,
    // "A" for the second.
    handler.loadUserPresetFromValueTree (presetWithValue (0.4), {}, a, true);
    handler.loadUserPresetFromValueTree (presetWithValue (0.9), a, b, true);
    EXPECT_DOUBLE_EQ (0.9, fx->value);

    // The values went from 0.1 to 0.4 to 0.9. One undo returns to 0.1 and not to 0.4, so the two
    // loads in a row count as one step.
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_DOUBLE_EQ (0.1, fx->value);
    EXPECT_EQ (juce::File(), handler.getCurrentlyLoadedFile());
}

// The scripting thread names the module that keeps the custom data and chooses undoable loads
// while another thread restores and asks for the keeper; the last choices arrive whole. The
// race shows under ThreadSanitizer.
TEST_F (UserPresetHandlerTest, TheKeeperAndTheUndoChoiceAreSetWhileAnotherThreadLoads)
{
    // Kept to compare addresses: whatever the handler returns later must be this very manager or
    // nothing.
    auto& custom = handler.enableCustomStateManager();
    // reading lets the writer start once the reader is about to loop, and done ends the loop, so
    // the two really overlap.
    std::atomic<bool> reading { false }, done { false };

    std::thread scripting ([&] {
        // Waits at most about ten seconds, so the thread ends even if the reader doesn't arrive.
        for (int i = 0; i < 10000 && ! reading.load(); ++i)
            juce::Thread::sleep (1);

        // The last round is i = 199, which is odd: the keeper is fx and undo is on. The checks
        // after the join rely on exactly that.
        for (int i = 0; i < 200; ++i)
        {
            handler.setCustomDataKeeper (i % 2 == 0 ? nullptr : fx);
            handler.setUseUndoForPresetLoads (i % 2 != 0);
        }

        done.store (true);
    });

    bool onlyKeptOrNone = true;
    reading.store (true);

    // Tests at the end of the loop, so at least one lookup and one load happen even if the writer
    // has already finished.
    do
    {
        const auto* kept = handler.getCustomStateKeptBy (fx);
        // Gathered into one flag, so a failure is reported once and not for each round.
        onlyKeptOrNone = onlyKeptOrNone && (kept == nullptr || kept == &custom);
        handler.loadUserPresetFromValueTree (presetWithValue (0.3), {}, presetFile ("A"), true);
    } while (! done.load());

    scripting.join();
    EXPECT_TRUE (onlyKeptOrNone);
    EXPECT_EQ (handler.getCustomStateKeptBy (fx), &custom);

    // Loads during the race may have left undo steps. They are cleared, so canUndo() speaks of the
    // next load alone.
    mc.getControlUndoManager()->clearUndoHistory();
    handler.loadUserPresetFromValueTree (presetWithValue (0.6), {}, presetFile ("B"), true);
    EXPECT_TRUE (mc.getControlUndoManager()->canUndo()) << "the last choice was undoable loads";
}

TEST_F (UserPresetHandlerTest, PreprocessedTreeReachesTheNextListenerAndTheLoad)
{
    RecordingListener second;
    handler.addListener (&second);
    // The first listener turns 0.8 into 0.3. The second must be given the changed tree, and the
    // load must restore it too.
    listener.replacement = presetWithValue (0.3);

    handler.loadUserPresetFromValueTree (presetWithValue (0.8), {}, presetFile ("A"), false);

    ASSERT_EQ (1, second.seen.size());
    EXPECT_TRUE (second.seen[0].isEquivalentTo (listener.replacement));
    EXPECT_DOUBLE_EQ (0.3, fx->value);
    handler.removeListener (&second);
}

TEST_F (UserPresetHandlerTest, SteppingWrapsAndStepsFromOutsideTheListInFromItsEnds)
{
    // Written straight to disk, without the handler, so the fixture still has no current preset.
    for (auto name : { "a", "b", "c" })
        ASSERT_TRUE (writePresetDocument (presetWithValue (0.0), presetFile (name)).wasOk());

    const auto outside = home.folder.getChildFile ("elsewhere.preset");
    ASSERT_TRUE (writePresetDocument (presetWithValue (0.0), outside).wasOk());

    struct Case
    {
        juce::File from;
        bool next;
        juce::File expected;
    };

    // The list in order is a, b, c. From c the next is a, and from a the previous is c. From a
    // file outside the list, or from none, next gives the first and previous gives the last.
    const Case cases[] = {
        { presetFile ("c"), true, presetFile ("a") },
        { presetFile ("a"), false, presetFile ("c") },
        { presetFile ("a"), true, presetFile ("b") },
        { outside, false, presetFile ("c") },
        { outside, true, presetFile ("a") },
        { {}, true, presetFile ("a") },
    };

    for (const auto& c : cases)
    {
        // Loading makes c.from the current file, which is the position that the step starts from.
        handler.loadUserPresetFromValueTree (presetWithValue (0.0), {}, c.from, false);
        handler.stepPreset (c.next, false);
        EXPECT_EQ (c.expected, handler.getCurrentlyLoadedFile()) << c.from.getFileName() << " " << c.next;
    }

    presetFile ("b").deleteFile();
    presetFile ("c").deleteFile();
    handler.loadUserPresetFromValueTree (presetWithValue (0.0), {}, presetFile ("a"), false);
    // With one preset left, stepping from it would lead to itself. The number of trees seen must
    // not grow, so it isn't loaded a second time.
    const auto loadsBefore = listener.seen.size();
    handler.stepPreset (true, false);
    EXPECT_EQ (presetFile ("a"), handler.getCurrentlyLoadedFile());
    EXPECT_EQ (loadsBefore, listener.seen.size());

    // The one preset of the list is stepped to from a preset outside it, either way.
    for (const bool next : { true, false })
    {
        // From outside the list, the one remaining preset is a real change and gets loaded in both
        // directions.
        handler.loadUserPresetFromValueTree (presetWithValue (0.0), {}, outside, false);
        handler.stepPreset (next, false);
        EXPECT_EQ (presetFile ("a"), handler.getCurrentlyLoadedFile()) << next;
    }
}

// A link inside the preset folder back to the folder itself is walked once: stepping goes from
// the last preset round to the first, not into the same presets again below the link.
TEST_F (UserPresetHandlerTest, SteppingWalksALinkBackToThePresetFolderOnce)
{
    for (auto name : { "a", "b" })
        ASSERT_TRUE (writePresetDocument (presetWithValue (0.0), presetFile (name)).wasOk());

    const auto link = folder.getChildFile ("Loop");
    // Followed blindly, the link would add Loop/a, Loop/b, Loop/Loop/a and so on to the list.
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    handler.loadUserPresetFromValueTree (presetWithValue (0.0), {}, presetFile ("b"), false);
    handler.stepPreset (true, false);
    // Compared by full path: a preset reached through the link would have the same file name but
    // another path.
    EXPECT_EQ (presetFile ("a"), handler.getCurrentlyLoadedFile()) << handler.getCurrentlyLoadedFile().getFullPathName();

    // The way back wraps from the first preset to the last, which must again be the one directly
    // in the folder.
    handler.stepPreset (false, false);
    EXPECT_EQ (presetFile ("b"), handler.getCurrentlyLoadedFile()) << handler.getCurrentlyLoadedFile().getFullPathName();
}

TEST_F (UserPresetHandlerTest, EmbeddedPresetsAreExtractedIntoFolders)
{
    juce::ValueTree entries ("Entries");
    // The entry nests like the disk: the folder "Bank" holds the preset "Init", whose content is
    // the child tree. The extension isn't part of the stored name.
    juce::ValueTree dir ("Entry", { { UserPresetFileKeys::isDirectory, true }, { UserPresetFileKeys::FileName, "Bank" } });
    juce::ValueTree file ("Entry", { { UserPresetFileKeys::isDirectory, false }, { UserPresetFileKeys::FileName, "Init" } });
    file.appendChild (presetWithValue (0.5), nullptr);
    dir.appendChild (file, nullptr);
    entries.appendChild (dir, nullptr);
    // A folder entry with an empty name. It is skipped together with its contents: Init.preset
    // must not turn up in the top folder, and nothing counts as refused.
    juce::ValueTree unnamed ("Entry", { { UserPresetFileKeys::isDirectory, true }, { UserPresetFileKeys::FileName, "" } });
    unnamed.appendChild (file.createCopy(), nullptr);
    entries.appendChild (unnamed, nullptr);

    juce::StringArray refused;
    ASSERT_TRUE (extractUserPresets (entries, folder, refused).wasOk());
    EXPECT_TRUE (refused.isEmpty());
    const auto init = folder.getChildFile ("Bank/Init.preset");
    // Parsed and compared as a tree, so the layout of the text doesn't matter.
    EXPECT_TRUE (juce::ValueTree::fromXml (init.loadFileAsString()).isEquivalentTo (presetWithValue (0.5)));
    EXPECT_FALSE (folder.getChildFile ("Init.preset").exists());
}

// A folder whose name a file holds, or a preset whose name a folder with contents holds, cannot be
// written: the extraction names it instead of reporting success.
TEST_F (UserPresetHandlerTest, AnEmbeddedPresetThatCannotBeWrittenFailsTheExtraction)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Sets up both obstacles: a plain file where a folder is wanted, and a folder with something
    // in it where a preset file is wanted.
    folder.getChildFile ("Taken").replaceWithText ("a file");
    folder.getChildFile ("Occupied.preset/inside").create();

    struct Case
    {
        bool isFolder;
        const char* name;
        bool withPreset;
        const char* message;
    };

    // A folder fails in the same way whether or not it has contents. For a preset the message
    // depends on whether the entry has a preset tree to write.
    const Case cases[] = {
        { true, "Taken", false, "Can't create the folder " },
        { true, "Taken", true, "Can't create the folder " },
        { false, "Occupied", true, "Can't write " },
        { false, "Occupied", false, "Can't write the preset " },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree entries ("Entries");
        juce::ValueTree entry ("Entry", { { UserPresetFileKeys::isDirectory, c.isFolder }, { UserPresetFileKeys::FileName, c.name } });

        // A folder gets a nested entry as its child and a preset gets its content; without
        // withPreset the entry stays empty.
        if (c.withPreset)
            entry.appendChild (c.isFolder ? juce::ValueTree ("Entry", { { UserPresetFileKeys::FileName, "Init" } }) : presetWithValue (0.5), nullptr);

        entries.appendChild (entry, nullptr);
        juce::StringArray refused;
        const auto r = extractUserPresets (entries, folder, refused);
        EXPECT_TRUE (r.getErrorMessage().startsWith (c.message)) << c.name << ": " << r.getErrorMessage();
        // The failure is reported through the result; the list of refused names stays empty.
        EXPECT_TRUE (refused.isEmpty());
    }

    // What stood in the way must come through all four attempts untouched.
    EXPECT_EQ ("a file", folder.getChildFile ("Taken").loadFileAsString());
    EXPECT_TRUE (folder.getChildFile ("Occupied.preset/inside").existsAsFile());
}

TEST (PresetFileHelpersTest, BrokenFilesAreLeftAloneAndHiddenOrIncompletePresetsFiltered)
{
    const juce::TemporaryFile broken (".preset");
    // The tag is never closed, so this isn't valid XML. Writing notes must leave the bytes as they
    // are, while the tags can still be read.
    broken.getFile().replaceWithText ("<Preset Tags=\"a;;b\" ");
    writePresetFileNotes (broken.getFile(), "x");
    EXPECT_EQ ("<Preset Tags=\"a;;b\" ", broken.getFile().loadFileAsString());
    // The empty text between the two semicolons is kept as a tag of its own, which makes three.
    EXPECT_EQ (juce::StringArray ({ "a", "", "b" }), readPresetFileTags (broken.getFile()));
    EXPECT_EQ ("", readPresetFileNotes (broken.getFile()));

    // A written tag comes back as it was given, whatever attribute stands before it.
    const juce::TemporaryFile amp (".preset");
    // "OldTags" ends in the name of the wanted attribute, so a plain text search for it would hit
    // the wrong one.
    amp.getFile().replaceWithText ("<Preset OldTags=\"Old\"/>");
    writePresetFileTags (amp.getFile(), { "R&B", "Pad" });
    // On disk the ampersand has to be escaped to keep the XML valid; reading turns it back into
    // "R&B".
    EXPECT_TRUE (amp.getFile().loadFileAsString().contains ("R&amp;B"));
    EXPECT_EQ (juce::StringArray ({ "R&B", "Pad" }), readPresetFileTags (amp.getFile()));

    const juce::TemporaryFile needs (".preset");
    // The list ends in a semicolon, and the empty part after it must not count as a required
    // expansion.
    needs.getFile().replaceWithText ("<Preset RequiredExpansions=\"Strings;\"/>");
    // An empty list means that no expansion is there, so the preset is left out. The nullopt
    // further down means no filtering by expansions, so the same file passes.
    EXPECT_TRUE (filterPresetFileList ({ needs.getFile() }, juce::StringArray()).isEmpty());
    EXPECT_EQ (1, filterPresetFileList ({ needs.getFile() }, juce::StringArray ({ "Strings" })).size());
    EXPECT_EQ (1, filterPresetFileList ({ needs.getFile() }, std::nullopt).size());
}
} // namespace

// Preset files from outside: a mutated file loads or is refused with a reason, and a refused one
// leaves the interface value and the current file as they were.
TEST_F (UserPresetHandlerTest, MutatedPresetFilesLoadOrChangeNothing)
{
    mc.setFrontendMacrosEnabled (true);
    fx->value = 0.5;
    const auto good = presetFile ("Good");
    ASSERT_TRUE (handler.saveUserPresetFile (good, true).wasOk());

    juce::MemoryBlock original;
    ASSERT_TRUE (good.loadFileAsData (original));
    const auto mutatedFile = presetFile ("Mutated");
    brindle::test::Mutator mutator (3838);

    for (int i = 0; i < brindle::test::fuzzIterations (300); ++i)
    {
        // Each round mutates the original again, so damage doesn't pile up from one round to the
        // next.
        const auto bytes = mutator.mutate (original);
        ASSERT_TRUE (mutatedFile.replaceWithData (bytes.getData(), bytes.getSize()));

        // Taken anew in each round: a mutated file that does load may change the value and the
        // current file, and the next refusal is measured against that.
        const auto before = fx->value;
        const auto current = handler.getCurrentlyLoadedFile();

        if (mc.loadUserPresetFile (mutatedFile).failed())
        {
            EXPECT_EQ (before, fx->value);
            EXPECT_EQ (current, handler.getCurrentlyLoadedFile());
        }
    }

    // After all the rounds the untouched file must still load, so no earlier input has left the
    // handler stuck.
    EXPECT_TRUE (mc.loadUserPresetFile (good).wasOk());
    EXPECT_DOUBLE_EQ (0.5, fx->value);
}

namespace
{
// A project that names a default preset (or none).
struct DefaultPresetProject : public FileHandlerBase
{
    // The base class wants a host; this one knows no project.
    struct NoHost : public ResourceHost
    {
        FileHandlerBase* getProjectFileHandler() override { return nullptr; }
    };

    explicit DefaultPresetProject (juce::String reference) : FileHandlerBase (host), defaultReference (std::move (reference)) {}

    juce::File getRootFolder() const override { return {}; }
    juce::String getDefaultPresetReference() const override { return defaultReference; }

    NoHost host;
    juce::String defaultReference;
};
} // namespace

// The product's default preset is kept and loaded without making a file current; an invalid tree
// loads the kept one again; host parameters read its control values. A product without one keeps
// nothing.
TEST_F (UserPresetHandlerTest, DefaultPresetIsKeptLoadedAndAnswersControlValues)
{
    EXPECT_EQ (mc.getDefaultPresetSource(), &handler);

    DefaultPresetProject none ({});
    // This project names no default preset, so the tree with 0.9 must be neither kept nor loaded.
    handler.initDefaultPreset (none, presetWithValue (0.9));
    EXPECT_FALSE (handler.getDefaultPreset().isValid());
    EXPECT_FALSE (handler.getDefaultControlValue ("Knob").has_value());
    EXPECT_DOUBLE_EQ (0.0, fx->value);

    DefaultPresetProject product ("FACTORY/FACTORY");
    // Makes a file current first; otherwise the check that the default preset leaves none current
    // would prove nothing.
    handler.loadUserPresetFromValueTree (presetWithValue (0.1), {}, presetFile ("a"), false);
    handler.initDefaultPreset (product, presetWithValue (0.7));
    EXPECT_DOUBLE_EQ (0.7, fx->value);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), juce::File());
    // The fallback of -1.0 tells "no answer" from a real zero. An unknown control is answered with
    // 0.0 as long as a default preset is kept.
    EXPECT_DOUBLE_EQ (0.7, handler.getDefaultControlValue ("Knob").value_or (-1.0));
    EXPECT_DOUBLE_EQ (0.0, handler.getDefaultControlValue ("Missing").value_or (-1.0));

    fx->value = 0.2;
    // An invalid tree means "use the kept one": the value returns from 0.2 to 0.7.
    handler.initDefaultPreset (product, {});
    EXPECT_DOUBLE_EQ (0.7, fx->value);
}

// A new module tree brings a new interface script: the default preset's values are read through
// it once it is found again, and finding it loads nothing into it.
TEST_F (UserPresetHandlerTest, TheDefaultPresetsInterfaceIsFoundAgainInANewTree)
{
    DefaultPresetProject product ("FACTORY/FACTORY");
    handler.initDefaultPreset (product, presetWithValue (0.7));

    auto* effects = mc.chain->getEffectChain().getHandler();
    // The old effect goes away here, so fx is pointed at the new one before anything uses it
    // again.
    effects->remove (fx, true);
    fx = new FrontInterfaceEffect (&mc);
    // Differs from the default of 0.7, so a search that also loaded the default preset would be
    // noticed.
    fx->value = 0.2;
    effects->add (fx, nullptr);
    // The new effect has the same id as the old one, but the handler doesn't look for it until it
    // is told to.
    EXPECT_DOUBLE_EQ (0.0, handler.getDefaultControlValue ("Knob").value_or (-1.0)) << "the old interface is gone";

    handler.findDefaultInterfaceAgain();
    EXPECT_DOUBLE_EQ (0.7, handler.getDefaultControlValue ("Knob").value_or (-1.0));
    EXPECT_DOUBLE_EQ (0.2, fx->value);
}

// A delayed save under a new name, with no current preset, lands in the preset folder and makes
// that file current.
TEST_F (UserPresetHandlerTest, DelayedSaveWritesIntoThePresetFolder)
{
    // No presetFile() call makes the folder here, so the test creates it.
    folder.createDirectory();
    fx->value = 0.4;
    // Takes a name and not a file. The save is queued, and the message loop below carries it out.
    handler.savePreset ("Later");
    const auto target = folder.getChildFile ("Later.preset");
    EXPECT_FALSE (target.exists()) << "nothing is written at once";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target.existsAsFile(); }));
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), target);
    // The first child is the content and its first child is the control, as in
    // exportInterfaceValues().
    EXPECT_DOUBLE_EQ (0.4, (double) juce::ValueTree::fromXml (target.loadFileAsString()).getChild (0).getChild (0)["value"]);
}

// A delayed save under a name the browser refuses writes nothing, and the listeners still hear
// of it; a name with a leading dot would make a hidden file that no list shows again.
TEST_F (UserPresetHandlerTest, ADelayedSaveUnderARefusedNameWritesNothing)
{
    struct Saved : public RecordingListener
    {
        void presetSaved (const juce::File&) override { ++saves; }
        std::atomic<int> saves { 0 };
    } saved;

    handler.addListener (&saved);
    folder.createDirectory();

    // A leading dot, a dot alone, a forbidden character and a blank name are refused. "Plain" is
    // the control, showing that the same route does write.
    const struct
    {
        const char* name;
        bool written;
    } cases[] = { { ".Secret", false }, { ".", false }, { "a:b", false }, { " ", false }, { "Plain", true } };

    for (const auto& c : cases)
    {
        // presetSaved() is told for refused names as well, so a rising count marks the end of each
        // case, whether or not a file appears.
        const auto before = saved.saves.load();
        handler.savePreset (c.name);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return saved.saves.load() > before; })) << c.name;

        // Searches subfolders too and doesn't skip hidden files, so a file such as
        // ".Secret.preset" would be counted.
        const auto files = folder.findChildFiles (juce::File::findFiles, true, "*");
        EXPECT_EQ (files.size(), c.written ? 1 : 0) << c.name << " " << (files.isEmpty() ? juce::String() : files[0].getFileName());

        for (const auto& f : files)
            f.deleteFile();

        // The saved "Plain" has become current; clearing it lets each case start with no current
        // preset.
        handler.setCurrentlyLoadedFile ({});
    }

    handler.removeListener (&saved);
}

// The loading and the saving thread queue the first jobs for a new handler at the same moment:
// each job reaches the listeners on the message thread.
TEST_F (UserPresetHandlerTest, JobsQueuedFromTwoThreadsAtOnceBothReachTheListeners)
{
    const auto file = presetFile ("Current");
    handler.setCurrentlyLoadedFile (file);
    std::atomic<int> ready { 0 };

    const auto queue = [&] (bool loaded) {
        // A small starting gate: each thread reports in and then spins until both have, so the two
        // jobs are queued as close together as possible.
        ready.fetch_add (1);

        while (ready.load() < 2)
            std::this_thread::yield();

        if (loaded)
            handler.postPresetLoad();
        else
            handler.sendRebuildMessage();
    };

    std::thread loading (queue, true), saving (queue, false);
    loading.join();
    saving.join();

    // Waits for both messages together. Had one job displaced the other, one count would stay at 0
    // and the wait would fail.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return listener.loaded.size() == 1 && listener.listUpdates == 1; }));
    EXPECT_EQ (listener.loaded[0], file);
}

namespace
{
// Numbers the callbacks from 0, so a kind can serve as an index. numKinds must stay last, as it
// gives the size of the counter array.
enum class Heard
{
    preprocess,
    loaded,
    listUpdated,
    saved,
    customSave,
    customRestore,
    numKinds
};

// Counts each call it hears; `onCall` runs inside every call.
struct CountingListener : public UserPresetHandler::Listener
{
    void heard (Heard h)
    {
        // Counted before the hook runs, so the call is on record even when the hook removes this
        // listener or blocks inside it.
        ++counts[(size_t) h];

        if (onCall)
            onCall (h);
    }

    juce::ValueTree preprocessPresetTree (const juce::ValueTree& v, const juce::File&) override
    {
        heard (Heard::preprocess);
        return v;
    }

    void presetLoaded (const juce::File&) override { heard (Heard::loaded); }
    void presetListUpdated() override { heard (Heard::listUpdated); }
    void presetSaved (const juce::File&) override { heard (Heard::saved); }

    juce::var saveCustomPreset (const juce::String&) override
    {
        heard (Heard::customSave);
        return {};
    }

    void restoreCustomState (const juce::var&) override { heard (Heard::customRestore); }

    int count (Heard h) const { return counts[(size_t) h].load(); }

    // One counter for each kind. They are atomic because a walk can run on one thread while the
    // test looks on from another.
    std::array<std::atomic<int>, (size_t) Heard::numKinds> counts {};
    std::function<void (Heard)> onCall;
};

// Pairs a kind with the text shown when a check fails. A new kind needs a row in the table below
// and a case in walk().
struct ListenerWalk
{
    const char* name;
    Heard kind;
};

const ListenerWalk listenerWalks[] = {
    { "preprocessing a preset", Heard::preprocess },
    { "a preset loaded", Heard::loaded },
    { "the preset list changed", Heard::listUpdated },
    { "a preset saved", Heard::saved },
    { "the custom state saved", Heard::customSave },
    { "the custom state restored", Heard::customRestore },
};
} // namespace

class UserPresetListenerWalkTest : public UserPresetHandlerTest
{
protected:
    // Runs the walk that tells listeners of the kind, on this thread; a queued walk is waited for
    // until `first` heard it once more, as the walk then told the listeners after it too.
    void walk (Heard kind, const CountingListener& first)
    {
        const auto preset = presetFile ("Walked");
        // Read before the walk starts, so the wait at the end looks for a call that belongs to
        // this walk.
        const int before = first.count (kind);

        switch (kind)
        {
            case Heard::preprocess:
                handler.preprocessPresetTree (presetWithValue (0.5), preset);
                break;
            case Heard::loaded:
                handler.postPresetLoad();
                break;
            case Heard::listUpdated:
                handler.sendRebuildMessage();
                break;
            case Heard::saved:
                // The file exists from the second walk on. This handler was given no host, so the
                // save goes through without a question.
                handler.saveUserPresetFile (preset, false);
                break;
            case Heard::customSave:
                // Listeners are asked for custom data only in the custom model, so it is switched
                // on before the tree is built.
                handler.enableCustomStateManager();
                handler.createUserPresetTree();
                break;
            case Heard::customRestore:
            {
                handler.enableCustomStateManager();
                auto tree = presetWithValue (0.5);
                // The restore callback needs something to restore: a child stored under the custom
                // data's id.
                tree.appendChild (juce::ValueTree (UserPresetStateManager::customJsonId, { { "x", 1 } }), nullptr);
                handler.loadUserPresetFromValueTree (tree, {}, preset, false);
                break;
            }
            case Heard::numKinds:
                break;
        }

        // The other kinds have told their listeners by the time the call above returns; these two
        // wait for the message loop.
        if (kind == Heard::loaded || kind == Heard::listUpdated)
            brindle::test::runMessageLoopUntil ([&] { return first.count (kind) > before; }, 60000);
    }
};

// A listener that an earlier listener's call removes, or that removes itself, is not called
// again in that walk; the ones still listed are.
TEST_F (UserPresetListenerWalkTest, AListenerRemovedByAnEarlierCallOfTheWalkIsNotCalled)
{
    for (const auto& w : listenerWalks)
    {
        SCOPED_TRACE (w.name);
        // They are added in this order, so remover is called while the other two are still ahead
        // in the walk.
        CountingListener remover, removed, selfRemoving;
        handler.addListener (&remover);
        handler.addListener (&removed);
        handler.addListener (&selfRemoving);

        // One walk can tell several kinds; a load also preprocesses, for example. The hook acts
        // only on the kind under test, so the removal falls inside the right walk.
        remover.onCall = [&] (Heard h) {
            if (h == w.kind)
                handler.removeListener (&removed);
        };

        selfRemoving.onCall = [&] (Heard h) {
            if (h == w.kind)
                handler.removeListener (&selfRemoving);
        };

        walk (w.kind, remover);
        EXPECT_EQ (remover.count (w.kind), 1);
        EXPECT_EQ (removed.count (w.kind), 0) << "the removed listener was called after its removal";
        EXPECT_EQ (selfRemoving.count (w.kind), 1);

        // The second walk shows that the list itself is sound: remover is heard again, while the
        // one that removed itself stays at 1.
        walk (w.kind, remover);
        EXPECT_EQ (remover.count (w.kind), 2);
        EXPECT_EQ (selfRemoving.count (w.kind), 1) << "the listener that removed itself was called again";
        // The other two have already removed themselves or been removed, and remover must go
        // before this round's locals do.
        handler.removeListener (&remover);
    }
}

// A listener removed on one thread while another thread's walk is inside its call: the removal
// returns once the call left it, so the listener may go right after.
TEST_F (UserPresetListenerWalkTest, ARemovalOnAnotherThreadReturnsOnceTheCallInsideTheListenerLeft)
{
    // the queued walks run on the message thread, which is this test's thread
    for (const auto& w : listenerWalks)
    {
        if (w.kind == Heard::loaded || w.kind == Heard::listUpdated)
            continue;

        SCOPED_TRACE (w.name);
        CountingListener held;
        brindle::test::HeldListenerCall call;

        held.onCall = [&] (Heard h) {
            if (h == w.kind)
                call.holdHere();
        };

        handler.addListener (&held);
        // The walk is stopped inside held while the removal runs beside it. Had the removal
        // returned early, held could be destroyed with a call still in it.
        EXPECT_EQ (call.removeWhileAWalkIsInside ([&] { walk (w.kind, held); }, [&] { handler.removeListener (&held); }),
                   brindle::test::HeldListenerCall::Removal::waitedForTheCall);
        EXPECT_EQ (held.count (w.kind), 1);
    }
}

// A state that an earlier state's restore removes is not restored in that load; a removal on
// another thread returns once the load's call inside the state left it.
TEST_F (UserPresetHandlerTest, AStateIsRestoredOnlyWhileRegisteredAndItsRemovalWaitsForACallInside)
{
    // Counts its restores and runs a hook inside each one. Its id matches the "Counted" child that
    // the preset below contains.
    struct CountedState : public UserPresetStateManager
    {
        juce::ValueTree exportAsValueTree() const override { return {}; }

        void restoreFromValueTree (const juce::ValueTree&) override
        {
            ++restored;

            if (onRestore)
                onRestore();
        }

        juce::Identifier getUserPresetStateId() const override { return "Counted"; }
        void resetUserPresetState() override {}

        std::atomic<int> restored { 0 };
        std::function<void()> onRestore;
    };

    juce::ValueTree preset (UserPresetKeys::Preset);
    preset.appendChild (juce::ValueTree ("Counted"), nullptr);
    const auto load = [&] {
        // Calls the state walk directly, without a whole load; the false asks it to restore and
        // not to export.
        auto tree = preset;
        handler.processStateManagers (false, tree, UserPresetStateManager::additionalStatesId);
    };

    // Both states share one id, so the one child would be restored into each of them. The second
    // is missed out solely because the first one's hook removes it.
    CountedState remover, removed;
    handler.addStateManager (&remover);
    handler.addStateManager (&removed);
    remover.onRestore = [&] { handler.removeStateManager (&removed); };
    load();
    EXPECT_EQ (remover.restored.load(), 1);
    EXPECT_EQ (removed.restored.load(), 0) << "the removed state was restored after its removal";
    // Its hook would otherwise run again in the load below.
    handler.removeStateManager (&remover);

    CountedState held;
    brindle::test::HeldListenerCall call;
    held.onRestore = [&] { call.holdHere(); };
    handler.addStateManager (&held);
    // The load is stopped inside the state's restore while the other thread removes that state, as
    // in the listener tests.
    EXPECT_EQ (call.removeWhileAWalkIsInside (load, [&] { handler.removeStateManager (&held); }),
               brindle::test::HeldListenerCall::Removal::waitedForTheCall);
    EXPECT_EQ (held.restored.load(), 1);
}

// A load asked for while a load restores (a control's callback or a state that loads a preset)
// follows it whole: the preset named last is the one in place, every state of it.
TEST_F (UserPresetHandlerTest, ALoadAskedForInsideALoadFollowsItWhole)
{
    struct Extra : public UserPresetStateManager
    {
        juce::ValueTree exportAsValueTree() const override { return juce::ValueTree ("Extra", { { "x", x } }); }
        void restoreFromValueTree (const juce::ValueTree& v) override { x = (int) v["x"]; }
        juce::Identifier getUserPresetStateId() const override { return "Extra"; }
        void resetUserPresetState() override { x = -1; }
        int x = 0;
    } extra;

    handler.addStateManager (&extra);

    // Gives each preset a knob value and an extra state that belong together, so a mix of two
    // presets can be recognised.
    const auto withExtra = [] (double value, int x) {
        auto p = presetWithValue (value);
        p.appendChild (juce::ValueTree ("Extra", { { "x", x } }), nullptr);
        return p;
    };

    const auto a = presetFile ("A"), b = presetFile ("B");

    // The round without nesting is the control: preset A alone gives 0.1 and 1.
    for (const bool nested : { false, true })
    {
        // The hook runs inside A's interface restore, before A is complete. Were B loaded on the
        // spot, the rest of A could follow it and leave the extra state at 1 beside the knob's
        // 0.2.
        if (nested)
            fx->onRestore = [&] { handler.loadUserPresetFromValueTree (withExtra (0.2, 2), a, b, false); };

        handler.loadUserPresetFromValueTree (withExtra (0.1, 1), {}, a, false);

        // In the nested round all three belong to B: the file, the value 0.2 and the state 2.
        EXPECT_EQ (nested ? b : a, handler.getCurrentlyLoadedFile()) << nested;
        EXPECT_DOUBLE_EQ (nested ? 0.2 : 0.1, fx->value) << nested;
        EXPECT_EQ (nested ? 2 : 1, extra.x) << "the states follow the preset named last; nested " << nested;
        EXPECT_FALSE (handler.isCurrentlyLoadingPreset());
    }

    handler.removeStateManager (&extra);
}

// A macro value a preset file holds past float's range is the nearest end of 0 to 127 (it came
// back as an infinity, saved again as a text no preset reads); finite values arrive as stored.
TEST_F (UserPresetHandlerTest, AStoredMacroValuePastFloatsRangeArrivesAsTheNearestEnd)
{
    mc.setFrontendMacrosEnabled (true);

    const struct
    {
        // Float reaches to about 3.4e38. 1e300 and -1e39 lie past that and become 127 and 0, while
        // 500 fits in a float and isn't clamped although it is above 127.
        const char* stored;
        float arrives;
    } cases[] = { { "64.5", 64.5f }, { "1e300", 127.0f }, { "500", 500.0f }, { "-1e39", 0.0f } };

    for (const auto& c : cases)
    {
        auto preset = presetWithValue (0.5);
        // Adds the macro_controls child in the form the chain itself writes; the test then
        // overwrites just the first slot's value.
        mc.chain->saveMacrosToValueTree (preset);
        auto slots = preset.getChildWithName (SynthKeys::macro_controls);
        ASSERT_TRUE (slots.isValid());
        // Stored as text, so the number gets into the file exactly as it is spelled here.
        slots.getChild (0).setProperty (SynthKeys::value, juce::String (c.stored), nullptr);

        const auto file = presetFile ("Macro");
        ASSERT_TRUE (writePresetDocument (preset, file).wasOk());
        ASSERT_TRUE (handler.loadUserPresetFile (file).wasOk());
        EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), c.arrives) << c.stored;

        // Saved again and read back into the preset it came from, it arrives the same.
        ASSERT_TRUE (handler.saveUserPresetFile (file, false).wasOk());
        // Moves the macro to a value that no case expects, so the last check can pass only if the
        // saved file really brings the value back.
        mc.chain->getMacroControlData (0)->setValue (1.0f);
        ASSERT_TRUE (handler.loadUserPresetFile (file).wasOk());
        EXPECT_FLOAT_EQ (mc.chain->getMacroControlData (0)->getCurrentValue(), c.arrives) << c.stored << " saved again";
    }
}

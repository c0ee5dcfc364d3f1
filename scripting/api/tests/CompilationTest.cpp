/*
 * Checks what compiling a script module reports and what it changes around the module: the result,
 * the errors kept by included files, the audio's suspension and the selection of components. The
 * tests write callback texts into a module, compile it and read what ran through Globals, which
 * scripts write and the global helper reads back. Reports and runtime errors may arrive later
 * through the message loop, so tests that start such work run that loop until a condition holds or
 * a time limit ends the wait.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/CompilationWait.h"

#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class CompilationTest : public ScriptChainTest
{
};

TEST_F (CompilationTest, ResultNamesTheFailingCallbackAndLaterOnesDoNotRun)
{
    struct Case
    {
        const char* name;
        std::map<int, juce::String> callbacks;
        bool ok;
        // A compilation that succeeds reports 6 in these cases, a failed one the index of the
        // callback it stopped at, which is 2 for onNoteOff.
        int index;
        const char* messagePart;
        // Both flags are set by code outside the callback functions, so they tell which texts were
        // executed during the compilation, not which callbacks were called.
        bool onInitRan, laterRan;
    };

    // In the third case onInit runs and sets initRan, then "var x = ;" stops the compilation at
    // onNoteOff. The text of onController comes later and is valid, but laterRan stays unset
    // because it is not reached.
    const std::vector<Case> cases {
        { "untouched templates", {}, true, 6, "", false, false },
        { "blank onInit", { { CB::onInit, " \n\t " } }, true, 6, "", false, false },
        { "error in onNoteOff",
          { { CB::onInit, "Globals.initRan = 1;" },
            { CB::onNoteOff, "function onNoteOff()\n{\n  var x = ;\n}\n" },
            { CB::onController, "function onController()\n{\n}\nGlobals.laterRan = 1;\n" } },
          false,
          2,
          "Line",
          true,
          false },
        { "all callbacks fine",
          { { CB::onInit, "Globals.initRan = 1;" },
            { CB::onController, "function onController()\n{\n}\nGlobals.laterRan = 1;\n" } },
          true,
          6,
          "",
          true,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The globals belong to the controller and outlive a single module. Without this, a flag
        // set by an earlier case could satisfy a check of a later one.
        mc.getGlobalVariableObject()->clear();

        // A new module for each case, so no callback text of an earlier case carries over.
        auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
        setCallbacks (p, c.callbacks);
        const auto r = compile (p);

        EXPECT_EQ (r.r.wasOk(), c.ok) << r.r.getErrorMessage();
        EXPECT_EQ (r.index, c.index);
        EXPECT_TRUE (r.r.getErrorMessage().contains (c.messagePart)) << r.r.getErrorMessage();
        EXPECT_EQ (p.wasLastCompileOK(), c.ok);
        EXPECT_EQ (! global ("initRan").isVoid(), c.onInitRan);
        EXPECT_EQ (! global ("laterRan").isVoid(), c.laterRan);
    }
}

TEST_F (CompilationTest, IncludedFileErrorsLandOnTheWatchedFile)
{
    // createTempFile only picks an unused name and creates nothing, so a folder can be made under
    // it.
    const auto dir = juce::File::createTempFile ("scripts");
    dir.createDirectory();
    const auto good = dir.getChildFile ("good.js");
    const auto bad = dir.getChildFile ("bad.js");
    good.replaceWithText ("Globals.fromGood = 1;\n");
    bad.replaceWithText ("var y = ;\n");

    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);

    // The good file is included first, so it has already run when bad.js stops the compilation.
    setCallbacks (p, { { CB::onInit, "include(\"" + good.getFullPathName() + "\");\ninclude(\"" + bad.getFullPathName() + "\");" } });
    const auto failed = compile (p);
    ASSERT_TRUE (failed.r.failed());
    EXPECT_TRUE (failed.r.getErrorMessage().contains ("bad.js")) << failed.r.getErrorMessage();

    // Both start as the opposite of what is expected, so a file that the loop does not find fails
    // the checks below.
    juce::Result goodResult = juce::Result::fail ("missing"), badResult = juce::Result::ok();

    for (auto& f : p.getWatchedFiles())
        (f->getPath() == good.getFullPathName() ? goodResult : badResult) = f->getResult();

    EXPECT_TRUE (goodResult.wasOk());
    // The file keeps the same message that the compilation reported, not a text of its own.
    EXPECT_EQ (badResult.getErrorMessage(), failed.r.getErrorMessage());

    // An error in the module's own code touches no file.
    setCallbacks (p, { { CB::onInit, "include(\"" + good.getFullPathName() + "\");\nvar z = ;" } });
    const auto own = compile (p);
    ASSERT_TRUE (own.r.getErrorMessage().startsWith ("Line")) << own.r.getErrorMessage();

    // bad.js is no longer included here. If it were still listed with its old error, this loop
    // would fail.
    for (auto& f : p.getWatchedFiles())
        EXPECT_TRUE (f->getResult().wasOk()) << f->getPath();

    dir.deleteRecursively();
}

// A callback that fails in an included file's code hands the error to that file's listeners
// once, on the message thread, with the module and the file's line; a new compilation clears it.
TEST_F (CompilationTest, ARuntimeErrorInAnIncludedFileReachesItsListenersOnce)
{
    const auto dir = juce::File::createTempFile ("scripts");
    dir.createDirectory();
    const auto lib = dir.getChildFile ("lib.js");
    // The failing call stands on the file's third line, which is the line number expected below.
    lib.replaceWithText ("function failNow(x)\n{\n    var y = x.noSuchMethod();\n}\n");

    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    // failNow is only registered as a listener here, not called, so the compilation succeeds and
    // the error comes with the first message sent.
    const auto onInit = "include(\"" + lib.getFullPathName() + "\");\n"
                                                               "const var b = Engine.createBroadcaster({ \"id\": \"b\", \"args\": [\"x\"] });\n"
                                                               "b.addListener(\"\", \"fails\", failNow);\n";
    setCallbacks (p, { { CB::onInit, onInit } });
    ASSERT_TRUE (compile (p).r.wasOk());
    ASSERT_EQ (p.getWatchedFiles().size(), 1);

    // Stores the length of the error list at each call, which shows both how often the listener
    // was called and what it was given.
    struct Editor
    {
        std::vector<int> sizes;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Editor)
    } editor;

    // Held across the second compilation, so the checks at the end read the same file object.
    ExternalScriptFile::Ptr file = p.getWatchedFiles().getFirst();
    file->getRuntimeErrorBroadcaster().addListener (
        editor, [] (Editor& e, ExternalScriptFile::RuntimeErrorList* list) { e.sizes.push_back (list->size()); }, false);

    execute (p, "b.sendAsyncMessage(1);", "0");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! editor.sizes.empty(); }, 5000));
    // The wait above ends with the first report. This extra time lets a second one arrive and show
    // up in sizes.
    brindle::test::runMessageLoopFor (200);

    EXPECT_EQ (editor.sizes, (std::vector<int> { 1 }));
    ASSERT_EQ (file->getRuntimeErrors().size(), 1);
    EXPECT_EQ (file->getRuntimeErrors()[0].processorId, p.getId());
    EXPECT_EQ (file->getRuntimeErrors()[0].lineNumber, 3);
    EXPECT_TRUE (file->getRuntimeErrors()[0].errorMessage.contains ("lib.js")) << file->getRuntimeErrors()[0].errorMessage;

    ASSERT_TRUE (compile (p).r.wasOk());
    // The 0 is the call made with the emptied list when the new compilation clears the error.
    EXPECT_EQ (editor.sizes, (std::vector<int> { 1, 0 }));
    EXPECT_TRUE (file->getRuntimeErrors().isEmpty());

    dir.deleteRecursively();
}

// Embedded includes have no file on disk: each keeps one record under its name, however often it
// is included, and a runtime error in one reaches that one's listeners and the console, with its
// name and line.
TEST_F (CompilationTest, EachEmbeddedIncludeReportsItsOwnRuntimeErrors)
{
    // The source is set through a static function and so outlasts the test. Resetting it in a
    // destructor also covers the early return of a failed ASSERT.
    struct EmbeddedScripts
    {
        ~EmbeddedScripts() { JavascriptProcessor::setEmbeddedScriptSource ({}); }
    } restoreSource;

    JavascriptProcessor::setEmbeddedScriptSource ([] (const juce::String& ref) -> juce::String {
        if (ref == "a.js")
            return "Globals.aRuns = (Globals.aRuns == undefined) ? 1 : Globals.aRuns + 1;\nfunction fineA(x)\n{\n    return x;\n}\n";

        if (ref == "lib/b.js")
            return "function failB(x)\n{\n\n    var y = x.noSuchMethod();\n}\n";

        return {};
    });

    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    setCallbacks (p, { { CB::onInit, "include(\"a.js\");\ninclude(\"lib/b.js\");\ninclude(\"a.js\");\n"
                                     "const var b = Engine.createBroadcaster({ \"id\": \"b\", \"args\": [\"x\"] });\n"
                                     "b.addListener(\"\", \"fails\", failB);\n" } });
    ASSERT_TRUE (compile (p).r.wasOk());
    EXPECT_EQ (global ("aRuns"), juce::var (2)) << "an embedded script runs where it is included";

    juce::StringArray paths;

    for (auto& f : p.getWatchedFiles())
        paths.add (f->getPath());

    // The second include of a.js adds a run but no second entry, and the order is that of first
    // inclusion. The checks by index below depend on it.
    EXPECT_EQ (paths, juce::StringArray ({ "a.js", "lib/b.js" }));
    ASSERT_EQ (p.getWatchedFiles().size(), 2);

    auto& console = mc.getConsoleHandler();
    // Waiting output is handled before the history is cleared. The other way round, older text
    // could still land in it and be taken for the new error.
    console.handleAsyncUpdate();
    console.clearHistory();

    execute (p, "b.sendAsyncMessage(1);", "0");
    ExternalScriptFile::Ptr b = p.getWatchedFiles()[1];
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return b->getRuntimeErrors().size() == 1; }, 5000));
    EXPECT_EQ (b->getRuntimeErrors()[0].lineNumber, 4);
    EXPECT_TRUE (p.getWatchedFiles()[0]->getRuntimeErrors().isEmpty());
    EXPECT_TRUE (consoleHas (mc, "lib/b.js (4): Unknown function 'noSuchMethod'"));
}

TEST_F (CompilationTest, CompilingWhileAudioRunsSuspendsAndReportsOnTheMessageThread)
{
    auto& p = addScript ({ { CB::onInit, "Globals.count = (Globals.count == undefined) ? 1 : Globals.count + 1;" } });
    EXPECT_EQ ((int) global ("count"), 1);

    // The test plays the host: a rendered block makes the handler count the audio as running,
    // which is asserted before compiling.
    renderHostBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());

    const auto outcome = startCompiling (p);

    // The queued compilation holds a ticket: the audio goes silent until it has run.
    bool sawTicket = mc.getKillStateHandler().getNumOpenTickets() > 0 || outcome->done.load();

    // Blocks go on being rendered while waiting, and each turn looks for an open ticket. A
    // compilation already done at the first look counts as seen, as its ticket may be closed by
    // then.
    ASSERT_TRUE (waitForCompilation (*outcome, [&] {
        renderHostBlock();
        sawTicket = sawTicket || mc.getKillStateHandler().getNumOpenTickets() > 0;
    }));

    EXPECT_TRUE (sawTicket);
    EXPECT_EQ (outcome->reportThread, std::this_thread::get_id());
    // One run from addScript and one from the compilation started above.
    EXPECT_EQ ((int) global ("count"), 2);
    EXPECT_EQ (mc.getKillStateHandler().getNumOpenTickets(), 0);
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
// A script module added to a chain runs its script at once.
TEST_F (CompilationTest, ChainInsertionCompiles)
{
    auto* factory = midiChain().getFactoryType();
    auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Inserted"));
    ASSERT_NE (p, nullptr);
    // Set before the module joins the chain, so the run caused by the insertion finds this text.
    setCallbacks (*p, { { CB::onInit, "Globals.inserted = 1;" } });

    ASSERT_TRUE (midiChain().getHandler()->add (p, nullptr));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("inserted") == 1; }));
}
} // namespace norvo::test

namespace norvo::test
{
// The selected components are those of the interface a compilation replaces.
TEST_F (CompilationTest, ACompilationEmptiesTheSelectionOfComponents)
{
    auto& p = addScript ({ { CB::onInit, "Globals.compiled = 1;" } });
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> oldComponent (new juce::DynamicObject());
    // Added after addScript has compiled once, so only the compilation below can empty the
    // selection.
    mc.getScriptComponentSelection().add (oldComponent.get());

    // The temporary shared pointer lives until the end of the full expression, so the reference
    // passed to the wait stays valid throughout.
    ASSERT_TRUE (waitForCompilation (*startCompiling (p)));
    EXPECT_TRUE (mc.getScriptComponentSelection().getSelection().isEmpty());
}
} // namespace norvo::test

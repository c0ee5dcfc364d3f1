#include "engine/core/controller/LockHelpers.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "scripting/content/ScriptMultipageDialog.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/api/tests/NetworkEndUnderScriptLock.h"
#include "scripting/content/tests/TestDialogSystem.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/Mutator.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Dialog = ScriptingApi::Content::ScriptMultipageDialog;
using Backdrop = Dialog::Backdrop;
using MessageType = Dialog::MessageType;
namespace D = multipage::DialogKeys;

class MultipageDialogTest : public ContentTest
{
protected:
    // An interface with the dialog "D", reachable as "d", and the statements after it.
    JavascriptMidiProcessor& init (const juce::String& statements = {})
    {
        return addScript ({ { CB::onInit, "const d = Content.addMultipageDialog(\"D\", 0, 0);\n" + statements } });
    }

    static Dialog& dialog (JavascriptMidiProcessor& p) { return *dynamic_cast<Dialog*> (component (p, "D")); }

    // Runs script statements (eval takes one expression).
    static void run (JavascriptMidiProcessor& p, const juce::String& statements) { execute (p, statements, "0"); }

    static TestDialog* shown (const Backdrop& b) { return dynamic_cast<TestDialog*> (b.getDialog()); }

    static TestDialogState& state (JavascriptMidiProcessor& p) { return *dynamic_cast<TestDialogState*> (dialog (p).getOrCreateState().get()); }

    // A view's backdrop at a size, and the dialog it shows once the message arrived.
    static std::unique_ptr<Backdrop> view (JavascriptMidiProcessor& p)
    {
        auto b = dialog (p).createBackdrop();
        b->setSize (800, 600);
        return b;
    }

    static TestDialog* waitForDialog (const Backdrop& b, TestDialog* other = nullptr)
    {
        brindle::test::runMessageLoopUntil ([&] { return shown (b) != nullptr && shown (b) != other; });
        return shown (b);
    }

    // A dialog with a page whose bound "n" runs at once and adds its first argument to Globals.log.
    JavascriptMidiProcessor& initWithAtOnceLog()
    {
        return init ("Globals.log = \"\";\n"
                     "function f(a, b) { Globals.log += a; }\n"
                     "d.bindCallback(\"n\", f, SyncNotification);\n"
                     "d.addPage();\n");
    }

    // Shows the dialog and waits for the backdrop's.
    static TestDialog* showIn (JavascriptMidiProcessor& p, const Backdrop& b)
    {
        eval (p, "d.show(false)");
        return waitForDialog (b);
    }

    TestDialogSystem::Installed installed;
};

juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

// The description an export without a file holds (Base64 of a description chunk); empty when
// it holds none.
juce::String exportedDescription (const juce::String& base64)
{
    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (base64))
        return {};

    juce::MemoryInputStream in (bytes, false);
    juce::var description;
    return multipage::DescriptionChunk::read (in, description).wasOk() ? json (description) : juce::String();
}

int runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (! process.start (arguments, juce::ChildProcess::wantStdErr))
        return -1;

    process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return (int) process.getExitCode();
}

// A data file: the marker, the count, then the frame's bytes.
juce::MemoryBlock dataFile (int marker, juce::int64 count, const juce::MemoryBlock& frame)
{
    juce::MemoryOutputStream out;
    out.writeInt (marker);
    out.writeInt64 (count);
    out.write (frame.getData(), frame.getSize());
    return out.getMemoryBlock();
}

// A frame made by the zstd command-line tool from the text.
juce::MemoryBlock frameFromTool (const juce::File& folder, const juce::String& text)
{
    const auto source = folder.getChildFile ("description.json");
    const auto frame = folder.getChildFile ("description.json.zst");
    source.replaceWithText (text);
    EXPECT_EQ (runTool ({ "zstd", "-q", "-f", source.getFullPathName(), "-o", frame.getFullPathName() }), 0);

    juce::MemoryBlock bytes;
    frame.loadFileAsData (bytes);
    return bytes;
}

const char* const fileDescription = R"({"Properties": {"Header": "x"}, "LayoutData": {"StyleSheet": "None"}, "StyleData": {},
                                        "Children": [{"Type": "List", "Children": [{"Type": "SimpleText", "Text": "from the file"}]}]})";
} // namespace

// Pages and elements take the next index; a bad parent or a properties value that is no object
// gives -1 and adds nothing; an unknown type or id is reported and the element still added.
TEST_F (MultipageDialogTest, AddGivesTheNextElementIndexAndPutsTheElementIntoItsParent)
{
    auto& p = init ("const p0 = d.addPage();\nconst p1 = d.addPage();\n");
    EXPECT_EQ ((int) eval (p, "p0"), 0);
    EXPECT_EQ ((int) eval (p, "p1"), 1);

    const struct
    {
        const char* call;
        int index;
    } cases[] = {
        { "d.add(0, \"SimpleText\", {Text: \"a\"})", 2 },
        { "d.add(-1, \"SimpleText\", {})", -1 },
        { "d.add(9, \"SimpleText\", {})", -1 },
        { "d.add(0, \"SimpleText\", 3)", -1 },
        { "d.add(2, \"SimpleText\", {Text: \"inner\"})", 3 },
        { "d.add(1, \"Nope\", {Foo: 1})", 4 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) eval (p, c.call), c.index) << c.call;

    EXPECT_EQ (json (eval (p, "d.getElementProperty(0, \"Children\")")), R"([{"Text": "a", "Type": "SimpleText", "Children": [{"Text": "inner", "Type": "SimpleText"}]}])");
    EXPECT_EQ (eval (p, "d.getElementProperty(4, \"Type\")").toString(), "Nope");
    EXPECT_EQ (eval (p, "d.types.SimpleText").toString(), "SimpleText");
    EXPECT_EQ (eval (p, "d.ids.Text").toString(), "Text");
    EXPECT_EQ (eval (p, "d.getElementProperty(1, \"Children\")").size(), 1);
    EXPECT_TRUE (consoleShows ("Illegal type Nope"));
    EXPECT_TRUE (consoleShows ("unknown ID Foo"));
}

// Element properties and property values that hold themselves or nest deeper than a description
// may are refused with the error: nothing is added, the element keeps its value.
TEST_F (MultipageDialogTest, PropertiesThatHoldThemselvesOrNestTooDeepAreRefused)
{
    struct Case
    {
        const char* what;
        const char* statements;
        const char* error;
    };

    const Case cases[] = {
        { "an element holding itself", "var o = {Text: \"a\"};\no.me = o;\nGlobals.r = d.add(0, \"SimpleText\", o);",
          "D: the element refers to itself" },
        { "an element 20,000 levels deep", "var o = {};\nfor (var i = 0; i < 20000; i++) o = {x: [o]};\nGlobals.r = d.add(0, \"SimpleText\", {Text: o});",
          "D: the element nests deeper than 512 levels" },
        { "a value holding itself", "var v = [1];\nv.push(v);\nd.setElementProperty(t, \"Text\", v);\nGlobals.r = -1;", "D: the value refers to itself" },
        { "a page among its own children", "var c = [];\nvar o = {Type: \"List\", Children: c};\nc.push(o);\nd.setElementProperty(0, \"Children\", c);\nGlobals.r = -1;",
          "D: the value refers to itself" },
    };

    for (const auto& c : cases)
    {
        auto& p = init ("d.addPage();\nconst t = d.add(0, \"TextInput\", {ID: \"name\", Text: \"old\"});\n");
        run (p, c.statements);
        EXPECT_EQ ((int) global ("r"), -1) << c.what;
        EXPECT_TRUE (consoleShows (c.error)) << c.what;
        EXPECT_EQ (json (eval (p, "d.getElementProperty(0, \"Children\")")), R"([{"ID": "name", "Text": "old", "Type": "TextInput"}])") << c.what;
    }
}

// A callable "Callback" becomes the binding text in "Code"; the dialog's call of it runs the
// function as a task of the scripting thread.
TEST_F (MultipageDialogTest, ACallbackBecomesABindingThatRunsOnTheScriptingThread)
{
    auto& p = init ("function f(a, b) { Globals.onScripting = Threads.getCurrentThread() == Threads.Scripting; Globals.self = this.getId(); Globals.a = a; }\n"
                    "d.addPage();\n"
                    "const b = d.add(0, \"Button\", {ID: \"b\", Callback: f});\n");
    EXPECT_EQ (eval (p, "d.getElementProperty(b, \"Code\")").toString(), "{BIND::f}");
    EXPECT_TRUE (eval (p, "d.getElementProperty(b, \"Callback\")").isVoid());

    // While the audio runs, tasks of the message thread go to the scripting thread.
    renderHostBlock();
    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);

    EXPECT_EQ (json (shown (*b)->description[D::Children][0][D::Children][0][D::Code]), "\"{BIND::f}\"");
    ASSERT_TRUE (state (p).callBound ("f", { 5, 0 }));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("a") == 5; }));
    EXPECT_TRUE ((bool) global ("onScripting"));
    EXPECT_EQ (global ("self").toString(), "D") << "the dialog is the function's this";
}

// The notification picks how the dialog's call runs; a later binding of a name wins.
TEST_F (MultipageDialogTest, BindCallbackRunsAtOnceOrAsATaskAsTheNotificationSays)
{
    auto& p = init ("Globals.log = \"\";\n"
                    "function first(a, b) { Globals.log += \"first \"; }\n"
                    "function second(a, b) { Globals.log += Threads.getCurrentThread() == Threads.Scripting ? \"task \" : \"now \"; }\n");

    const struct
    {
        const char* notification;
        bool atOnce;
    } cases[] = { { "SyncNotification", true }, { "true", true }, { "AsyncNotification", false }, { "false", false }, { "AsyncHiPriorityNotification", false } };

    renderHostBlock();

    for (const auto& c : cases)
    {
        const juce::String name ("n"), call = "d.bindCallback(\"n\", first, " + juce::String (c.notification) + ")";
        EXPECT_EQ (eval (p, call).toString(), "{BIND::n}") << c.notification;
        eval (p, "d.bindCallback(\"n\", second, " + juce::String (c.notification) + ")");

        auto b = view (p);
        ASSERT_NE (showIn (p, *b), nullptr);

        mc.getGlobalVariableObject()->setProperty ("log", "");
        ASSERT_TRUE (state (p).callBound (name, { 1, 2 }));
        const juce::String expected (c.atOnce ? "now " : "task ");
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString() == expected; })) << c.notification;

        eval (p, "d.resetDialog()");
    }
}

// Calls at once from the message thread while a script's thread holds the lock and lets go of a
// network, whose end waits for the message thread: they run once the lock is free, and a call
// after them runs after them.
TEST_F (MultipageDialogTest, AtOnceCallsWhileAScriptsThreadEndsANetworkUnderTheLockRunInOrder)
{
    auto& p = initWithAtOnceLog();
    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);

    int numCalled = 0;
    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] {
        for (const int a : { 1, 2 })
            numCalled += state (p).callBound ("n", { a, 0 }) ? 1 : 0;
    }));

    EXPECT_EQ (numCalled, 2);
    EXPECT_TRUE (state (p).callBound ("n", { 3, 0 }));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").toString() == "123"; })) << global ("log").toString();
}

// The dialog's own visibility, delivered on the message thread while a script's thread holds the
// lock and lets go of a network, whose end waits for the message thread: it lands once the lock
// is free, behind an at-once call made before it.
TEST_F (MultipageDialogTest, AVisibilityDeliveredWhileAScriptsThreadEndsANetworkUnderTheLockLands)
{
    auto& p = initWithAtOnceLog();
    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (bool) dialog (p).getScriptObjectProperty (ContentKeys::visible); }));

    ASSERT_TRUE (endNetworkUnderScriptLockWhile (mc, [&] {
        state (p).callBound ("n", { 1, 0 });
        dialog (p).cancel();
        mc.getGlobalUIUpdater()->timerCallback();
    }));

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! (bool) dialog (p).getScriptObjectProperty (ContentKeys::visible); }));
    EXPECT_EQ (global ("log").toString(), "1");
}

// An at-once call kept while a script's thread holds the lock, then the dialog's last hold ends
// on the message thread or on the script's thread (as a recompile lets go of it) before the lock
// frees: the kept call is dropped, the script hears nothing, and its engine can go.
TEST_F (MultipageDialogTest, AnAtOnceCallKeptAsTheDialogGoesIsDropped)
{
    auto& p = init ("Globals.log = \"\";\n"
                    "function f(a, b) { Globals.log += a; }\n");
    const juce::WeakReference<NorvoJavascriptEngine> engine (p.getScriptEngine());

    for (const bool lastHoldOnScriptsThread : { false, true })
    {
        SCOPED_TRACE (lastHoldOnScriptsThread ? "the dialog goes on the script's thread" : "the dialog goes on the message thread");
        ScriptingApi::Content::ScriptComponent::Ptr owner (new Dialog (content (p), "E", 0, 0));
        auto& d = *dynamic_cast<Dialog*> (owner.get());
        const juce::WeakReference<ScriptingApi::Content::ScriptComponent> weakOwner (owner.get());
        evaluateWith (p, juce::var (owner.get()), "h.bindCallback(\"n\", f, SyncNotification)");
        evaluateWith (p, juce::var (owner.get()), "h.addPage()");
        evaluateWith (p, {}, "0");

        // Off the content's list nothing delivers its messages: the view is built here.
        auto b = d.createBackdrop();
        b->setSize (800, 600);
        b->rebuild();
        ASSERT_NE (waitForDialog (*b), nullptr);
        const multipage::StateBase::Ptr s (d.getOrCreateState());

        ASSERT_TRUE (whileAScriptsThreadHoldsTheLock (mc, { { false, [&] { EXPECT_TRUE (dynamic_cast<TestDialogState&> (*s).callBound ("n", { 1, 0 })); } },
                                                            { lastHoldOnScriptsThread, [&] {
                                                                 EXPECT_EQ (owner->getReferenceCount(), 1);
                                                                 owner = nullptr;
                                                             } } }));

        EXPECT_EQ (weakOwner.get(), nullptr);
        EXPECT_TRUE (earlierKeptCallsHadTheirTurn());
        EXPECT_EQ (global ("log").toString(), "");
    }

    midiChain().getHandler()->remove (&p);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return engine.get() == nullptr; }));
}

// Two messages before the timer delivers are one: the last. Nothing is built for a show that
// a cancel follows, and the component hides and stops the state.
TEST_F (MultipageDialogTest, ShowThenCancelDeliversOnlyClose)
{
    auto& p = init ("d.addPage();\n");
    auto b = view (p);
    const int stopsBefore = state (p).numStops;

    run (p, "d.show(false); d.cancel();");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! (bool) dialog (p).getScriptObjectProperty (ContentKeys::visible); }));
    brindle::test::runMessageLoopFor (100);

    EXPECT_EQ (installed.system->numDialogsCreated, 0);
    EXPECT_EQ (b->getDialog(), nullptr);
    EXPECT_GT (state (p).numStops, stopsBefore);
}

// The description takes the component's properties and copies of the pages; the dialog sits
// in the middle of the backdrop at its size, and a property that shapes it builds it anew.
TEST_F (MultipageDialogTest, ShowBuildsTheDescriptionFromThePropertiesAndCopiesOfThePages)
{
    auto& p = init ("d.set(\"text\", \"Setup\");\n"
                    "d.set(\"itemColour\", 0xFF112233);\n"
                    "d.addPage();\n"
                    "d.add(0, \"SimpleText\", {Text: \"hello\"});\n");
    auto early = view (p);
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (early->getDialog(), nullptr) << "nothing before show";

    eval (p, "d.set(\"DialogWidth\", 520)");
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (installed.system->numDialogsCreated, 0) << "a property before show builds nothing";

    auto* first = showIn (p, *early);
    ASSERT_NE (first, nullptr);

    const auto description = first->description;
    EXPECT_EQ (description[D::Properties][D::Header].toString(), "Setup");
    EXPECT_EQ (description[D::Properties][D::Company].toString(), "Brindle");
    EXPECT_FALSE ((bool) description[D::Properties][D::UseGlobalAppData]);
    EXPECT_EQ ((int) description[D::LayoutData]["DialogWidth"], 520);
    EXPECT_EQ ((int) description[D::LayoutData]["DialogHeight"], 400);
    EXPECT_EQ (description[D::LayoutData][D::StyleSheet].toString(), "Dark");
    EXPECT_EQ ((juce::int64) description[D::StyleData]["headlineColour"], (juce::int64) 0xFF112233);
    EXPECT_EQ ((double) description[D::StyleData]["FontSize"], 16.0);
    const auto scriptsChildren = eval (p, "d.getElementProperty(0, \"Children\")");
    EXPECT_EQ (json (description[D::Children][0][D::Children]), json (scriptsChildren));
    EXPECT_NE (description[D::Children][0][D::Children].getArray(), scriptsChildren.getArray()) << "a copy";
    EXPECT_FALSE (first->collection.getSheets().isEmpty()) << "the dark sheet";
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (140, 100, 520, 400));

    auto late = view (p);
    EXPECT_NE (late->getDialog(), nullptr) << "a view made while a dialog shows builds its own at once";

    eval (p, "d.set(\"DialogWidth\", 300)");
    auto* second = waitForDialog (*early, first);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (250, 100, 300, 400));
}

// A local scripted look with a sheet gives the dialog its "Style", parsed after the chosen sheet;
// a look without one, or none, gives no "Style".
TEST_F (MultipageDialogTest, TheSheetOfTheComponentsOwnScriptedLookBecomesTheDialogsStyle)
{
    struct Case
    {
        const char* statements;
        const char* style;
    };

    for (const auto& c : { Case { "const laf = Content.createLocalLookAndFeel();\n"
                                  "laf.setInlineStyleSheet(\".mine { color: red; }\");\n"
                                  "d.setLocalLookAndFeel(laf);\n",
                                  ".mine { color: red; }" },
                           Case { "const laf = Content.createLocalLookAndFeel();\nd.setLocalLookAndFeel(laf);\n", nullptr },
                           Case { "", nullptr } })
    {
        auto& p = init (juce::String (c.statements) + "d.set(\"StyleSheet\", \"None\");\nd.addPage();\n");
        auto b = view (p);
        auto* shownDialog = showIn (p, *b);
        ASSERT_NE (shownDialog, nullptr) << c.statements;

        const auto layout = shownDialog->description[D::LayoutData];

        if (c.style == nullptr)
        {
            EXPECT_FALSE (layout.hasProperty (D::Style)) << c.statements;
            continue;
        }

        EXPECT_EQ (layout[D::Style].toString(), c.style);
        EXPECT_EQ (shownDialog->getStyle(), c.style);

        const auto& sheets = shownDialog->collection.getSheets();
        ASSERT_FALSE (sheets.isEmpty());
        EXPECT_TRUE (sheets.getLast()->toString().startsWith (".mine")) << "the look's rules come last: " << sheets.getLast()->toString();
    }
}

// A data file whose frame the zstd tool made gives the description, the component's properties
// written over it.
TEST_F (MultipageDialogTest, ADataFileWithAFrameFromTheZstdToolLoads)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("dialog.dat");
    const auto bytes = frameFromTool (folder.getFile(), fileDescription);
    ASSERT_FALSE (bytes.isEmpty());
    file.replaceWithData (dataFile (9124, (juce::int64) bytes.getSize(), bytes).getData(), bytes.getSize() + 12);

    auto& p = init ("d.set(\"text\", \"Mine\");\nd.loadFromDataFile(FileSystem.fromAbsolutePath(\"" + file.getFullPathName() + "\"));\n");
    auto b = view (p);
    auto* shownDialog = showIn (p, *b);
    ASSERT_NE (shownDialog, nullptr);

    EXPECT_EQ (shownDialog->description[D::Children][0][D::Children][0][D::Text].toString(), "from the file");
    EXPECT_EQ (shownDialog->description[D::Properties][D::Header].toString(), "Mine");
    EXPECT_EQ (shownDialog->getStyleSheetName(), "Dark") << "the component's StyleSheet property";
    folder.getFile().deleteRecursively();
}

// A file that does not load is reported and leaves the dialog on screen. The count is checked
// before anything is allocated: a count of 2^62 bytes would not survive an allocation.
TEST_F (MultipageDialogTest, ADataFileThatDoesNotLoadIsReportedAndTheShownDialogStays)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto good = frameFromTool (folder.getFile(), fileDescription);
    const auto noStyleData = frameFromTool (folder.getFile(), R"({"Properties": {}, "LayoutData": {}, "Children": []})");
    const auto noJson = frameFromTool (folder.getFile(), "{ not json");

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String message;
    } cases[] = {
        { "count past the end", dataFile (9124, (juce::int64) 1 << 62, good), "Failed to read 4611686018427387904 bytes" },
        { "count one past the end", dataFile (9124, (juce::int64) good.getSize() + 1, good), "Failed to read " + juce::String (good.getSize() + 1) + " bytes" },
        { "wrong marker", dataFile (9125, (juce::int64) good.getSize(), good), "does not start with a dialog description" },
        { "no StyleData", dataFile (9124, (juce::int64) noStyleData.getSize(), noStyleData), "has no StyleData object" },
        { "no JSON", dataFile (9124, (juce::int64) noJson.getSize(), noJson), "is no JSON" },
    };

    auto& p = init ("d.addPage();\n");
    auto b = view (p);
    auto* before = showIn (p, *b);
    ASSERT_NE (before, nullptr);

    for (const auto& c : cases)
    {
        const auto file = folder.getFile().getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".dat");
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        run (p, "d.loadFromDataFile(FileSystem.fromAbsolutePath(\"" + file.getFullPathName() + "\")); d.set(\"DialogWidth\", 300)");

        EXPECT_TRUE (consoleShows (file.getFileName() + ": ")) << c.name;
        EXPECT_TRUE (consoleShows (c.message)) << c.name;
        EXPECT_EQ (shown (*b), before) << c.name;
    }

    folder.getFile().deleteRecursively();
}

// Mutated data files either read as a whole description or fail and leave the description alone.
TEST_F (MultipageDialogTest, MutatedDataFilesReadWholeOrChangeNothing)
{
    juce::var valid;
    ASSERT_TRUE (juce::JSON::parse (fileDescription, valid).wasOk());
    juce::MemoryOutputStream written;
    ASSERT_TRUE (multipage::DescriptionChunk::write (valid, written).wasOk());

    brindle::test::Mutator mutator (69);
    const juce::var untouched ("untouched");

    for (int i = 0; i < brindle::test::fuzzIterations (300); ++i)
    {
        const auto bytes = mutator.mutate (written.getMemoryBlock());
        juce::MemoryInputStream in (bytes, false);
        auto description = untouched;

        if (multipage::DescriptionChunk::read (in, description).wasOk())
        {
            for (const auto* key : { "Properties", "LayoutData", "StyleData" })
                EXPECT_TRUE (description[key].isObject()) << i << ": " << key;
        }
        else
        {
            EXPECT_EQ (description, untouched) << i;
        }
    }
}

// An export onto a folder of the file's name is reported, and the folder stays.
TEST_F (MultipageDialogTest, AnExportOntoAFolderIsReportedAndTheFolderStays)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto target = folder.getFile().getChildFile ("export.dat");
    ASSERT_TRUE (target.createDirectory());

    auto& p = init ("d.set(\"text\", \"Exported\");\nd.addPage();\n");
    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);

    eval (p, "d.exportAsMonolith(FileSystem.fromAbsolutePath(\"" + target.getFullPathName() + "\"))");
    EXPECT_TRUE (consoleShows ("exportAsMonolith: " + target.getFullPathName() + " is a folder"));
    EXPECT_TRUE (target.isDirectory());
    folder.getFile().deleteRecursively();
}

// The export replaces a longer file whole; its frame is one the zstd tool reads back. Without a
// file it is the byte count, a dot and Base64; without a dialog on screen it is empty.
TEST_F (MultipageDialogTest, ExportReplacesTheFileWholeWithAFrameTheZstdToolReads)
{
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto target = folder.getFile().getChildFile ("export.dat");
    target.replaceWithText (juce::String::repeatedString ("x", 100000));

    auto& p = init ("d.set(\"text\", \"Exported\");\nd.addPage();\n");
    EXPECT_EQ (eval (p, "d.exportAsMonolith(0)").toString(), "");
    EXPECT_TRUE (consoleShows ("no dialog is shown to export"));

    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);

    EXPECT_EQ (eval (p, "d.exportAsMonolith(FileSystem.fromAbsolutePath(\"" + target.getFullPathName() + "\"))").toString(), "");

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    juce::MemoryInputStream in (written, false);
    ASSERT_EQ (in.readInt(), 9124);
    const auto count = in.readInt64();
    EXPECT_EQ ((juce::int64) written.getSize(), count + 12) << "nothing of the old bytes is left";

    const auto frame = folder.getFile().getChildFile ("frame.zst");
    const auto text = folder.getFile().getChildFile ("frame.json");
    frame.replaceWithData (written.begin() + 12, (size_t) count);
    ASSERT_EQ (runTool ({ "zstd", "-q", "-d", "-f", frame.getFullPathName(), "-o", text.getFullPathName() }), 0);
    EXPECT_EQ (juce::JSON::parse (text.loadFileAsString())[D::Properties][D::Header].toString(), "Exported");

    const auto base64 = eval (p, "d.exportAsMonolith(0)").toString();
    EXPECT_EQ (base64.upToFirstOccurrenceOf (".", false, false), juce::String (written.getSize()));
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (base64));
    EXPECT_EQ (decoded, written);
    folder.getFile().deleteRecursively();
}

// An export on the scripting thread while the message thread changes, rebuilds and deletes the
// shown dialog reads none of it: every export is a description a dialog was built from.
TEST_F (MultipageDialogTest, AnExportOnTheScriptingThreadWhileTheDialogIsRebuiltWritesItsDescription)
{
    auto& p = init ("d.set(\"text\", \"Exported\");\nd.addPage();\nconst t = d.add(0, \"SimpleText\", {Text: \"one\"});\n");
    auto& d = dialog (p);
    const int element = (int) eval (p, "t");
    auto b = view (p);
    ASSERT_NE (showIn (p, *b), nullptr);

    juce::StringArray exports, built;
    std::atomic<bool> exporting { false }, finished { false };

    // Under the script lock, as the scripting thread runs a script.
    std::thread scripting ([&] {
        while (! finished.load())
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            exports.add (d.exportAsMonolith ({}));
            exporting = true;
        }
    });

    // The rebuilds start once an export ran: an exporter whose first turn came after them read nothing.
    while (! exporting.load())
        std::this_thread::yield();

    for (int i = 0; i < 20; ++i)
    {
        b->rebuild();
        built.addIfNotAlreadyThere (json (shown (*b)->description));

        // The script's change of the element reaches the dialog's copy in a job; the shown
        // element writes its own description, as the elements of a real dialog do.
        d.setElementProperty (element, D::Text, i % 2 == 0 ? "two" : "one");
        shown (*b)->description[D::Children][0][D::Children][0].getDynamicObject()->setProperty (D::Value, i);
        brindle::test::runMessageLoopFor (5);
        b->onMessage (MessageType::Close);
    }

    finished = true;
    scripting.join();
    ASSERT_EQ (built.size(), 2);
    ASSERT_FALSE (exports.isEmpty());

    int numWrong = 0;

    for (const auto& e : exports)
        if (! built.contains (exportedDescription (e)) && numWrong++ == 0)
            ADD_FAILURE() << "the first wrong export: \"" << e << "\"";

    EXPECT_EQ (numWrong, 0) << "of " << exports.size();
}

// A modal page shows on the first dialog; confirming it hands the finish function the index and
// the page's own state object on the scripting thread. A normal page is refused.
TEST_F (MultipageDialogTest, AModalPageShowsOnTheFirstDialogAndItsConfirmationReachesTheScript)
{
    auto& p = init ("d.addPage();\n"
                    "const m = d.addModalPage();\n"
                    "d.add(m, \"SimpleText\", {Text: \"modal\"});\n"
                    "const modalState = {a: 7};\n"
                    "function done(i, s) { Globals.index = i; Globals.a = s.a; Globals.onScripting = Threads.getCurrentThread() == Threads.Scripting; }\n");
    renderHostBlock();
    auto b = view (p);
    auto* first = showIn (p, *b);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->description[D::Children].size(), 1) << "modal pages are not part of the sequence";

    eval (p, "d.showModalPage(0, modalState, done)");
    EXPECT_TRUE (consoleShows ("0 is not a modal page"));

    eval (p, "d.showModalPage(m, modalState, done)");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return first->modalPages.size() == 1; }));
    EXPECT_EQ (first->modalPages[0].description[D::Children][0][D::Text].toString(), "modal");

    ASSERT_TRUE (first->modalPages[0].check (first->modalPages[0].stateObject).wasOk());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("index") == 1; }));
    EXPECT_EQ ((int) global ("a"), 7);
    EXPECT_TRUE ((bool) global ("onScripting"));
}

// The jobs of a component deleted before they run do nothing.
TEST_F (MultipageDialogTest, TheJobsOfADeletedComponentDoNothing)
{
    auto& p = init ("d.addPage();\n");
    auto b = view (p);
    auto* first = showIn (p, *b);
    ASSERT_NE (first, nullptr);

    juce::ReferenceCountedObjectPtr<Dialog> gone (new Dialog (content (p), "Gone", 0, 0));
    auto goneView = gone->createBackdrop();
    const int modal = gone->addPage (true);
    gone->add (modal, "SimpleText", juce::var (new juce::DynamicObject()));
    gone->show (false);
    auto* goneDialog = waitForDialog (*goneView);
    ASSERT_NE (goneDialog, nullptr);

    const int pagesShown = goneDialog->shownPages.size();

    gone->showModalPage (modal, juce::var (new juce::DynamicObject()), {});
    gone->navigate (0, true);
    gone->navigate (0, false);
    gone = nullptr;

    brindle::test::runMessageLoopFor (100);
    EXPECT_TRUE (goneDialog->modalPages.isEmpty());
    EXPECT_EQ (goneDialog->shownPages.size(), pagesShown);
    EXPECT_TRUE (first->modalPages.isEmpty());
}

// Components made and let go on the script's thread, each right after it posted its modal page
// and a page change: the message thread finds each whole or gone when their jobs run, and the
// jobs of a component that went reach no other dialog.
TEST_F (MultipageDialogTest, AComponentThatGoesOnTheScriptsThreadWhileItsJobsRunIsFoundWholeOrGone)
{
    auto& p = init ("d.addPage();\n");
    auto b = view (p);
    auto* first = showIn (p, *b);
    ASSERT_NE (first, nullptr);

    for (int i = 0; i < 100; ++i)
    {
        std::atomic<bool> done { false };
        std::thread scriptThread ([&] {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            juce::ReferenceCountedObjectPtr<Dialog> gone (new Dialog (content (p), "Gone", 0, 0));
            const int modal = gone->addPage (true);
            gone->showModalPage (modal, juce::var (new juce::DynamicObject()), {});
            gone->navigate (0, false);
            gone = nullptr;
            done = true;
        });

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 10000));
        scriptThread.join();
    }

    // Whatever was posted before this marker has run once it has.
    ASSERT_TRUE (brindle::test::deliverPostedMessages (10000));
    EXPECT_TRUE (first->modalPages.isEmpty());
    EXPECT_EQ (shown (*b), first);
}

// Without submit every dialog shows the page; with it the first dialog moves on from the page
// before, checking it, and the others are left as they are.
TEST_F (MultipageDialogTest, NavigateShowsThePageOnEveryDialogOrSubmitsTheFirst)
{
    auto& p = init ("d.addPage(); d.addPage(); d.addPage();\n");
    auto one = view (p);
    auto two = view (p);
    ASSERT_NE (showIn (p, *one), nullptr);
    ASSERT_NE (waitForDialog (*two), nullptr);

    EXPECT_TRUE ((bool) eval (p, "d.navigate(2, false)"));
    EXPECT_EQ (state (p).getCurrentPageIndex(), 2) << "at once";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shown (*one)->shownPages.getLast() == 2 && shown (*two)->shownPages.getLast() == 2; }));

    const int secondsPages = shown (*two)->shownPages.size();
    eval (p, "d.navigate(1, true)");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return shown (*one)->shownPages.getLast() == 1; }));
    EXPECT_EQ (shown (*two)->shownPages.size(), secondsPages);
}

// The finish function hears a finish and a cancel, the page-load function each page's index,
// both as scripting tasks.
TEST_F (MultipageDialogTest, FinishAndPageLoadFunctionsRunAsScriptingTasks)
{
    auto& p = init ("Globals.finished = 0;\nGlobals.pages = \"\";\n"
                    "d.addPage(); d.addPage();\n"
                    "d.setOnFinishCallback(function() { if (Threads.getCurrentThread() == Threads.Scripting) Globals.finished++; });\n"
                    "d.setOnPageLoadCallback(function(i) { Globals.pages += i; });\n");
    renderHostBlock();
    auto b = view (p);
    auto* first = showIn (p, *b);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("pages").toString() == "0"; }));

    first->navigate (true);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("pages").toString() == "01"; }));

    first->navigate (true);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("finished") == 1; }));
    EXPECT_FALSE ((bool) dialog (p).getScriptObjectProperty (ContentKeys::visible));
    EXPECT_EQ (b->getDialog(), nullptr);

    ASSERT_NE (showIn (p, *b), nullptr);
    eval (p, "d.cancel()");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("finished") == 2; }));
}

// A changed property and value reach the script's element at once and each dialog's own copy
// on the message thread.
TEST_F (MultipageDialogTest, ElementChangesReachTheScriptsElementAndEachDialogsCopy)
{
    auto& p = init ("d.addPage();\nconst t = d.add(0, \"TextInput\", {ID: \"name\", Text: \"old\"});\n");
    auto b = view (p);
    auto* first = showIn (p, *b);
    ASSERT_NE (first, nullptr);
    const auto copy = first->description[D::Children][0][D::Children][0];

    run (p, "d.setElementProperty(t, \"Text\", \"new\"); d.setElementValue(t, 5)");
    EXPECT_EQ (eval (p, "d.getElementProperty(t, \"Text\")").toString(), "new");
    EXPECT_EQ ((int) eval (p, "d.getState().name"), 5);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return first->changes.size() == 2; }));
    EXPECT_EQ (first->changes.joinIntoString (", "), "Text=new, value of name");
    EXPECT_EQ (copy[D::Text].toString(), "new");

    run (p, "d.setElementProperty(9, \"Text\", \"x\"); d.setElementValue(-1, 1)");
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (first->changes.size(), 2);

    eval (p, "d.show(false)");
    EXPECT_EQ ((int) eval (p, "d.getState().name"), 5) << "kept";
    eval (p, "d.show(true)");
    EXPECT_TRUE (eval (p, "d.getState().name").isVoid()) << "dropped";
}

// A repaint refreshes a shown dialog and takes the backdrop's colour; with none shown it does
// nothing. A reset forgets the pages and stops rebuilding until the next show.
TEST_F (MultipageDialogTest, RepaintRefreshesAShownDialogAndResetStopsRebuilding)
{
    auto& p = init ("d.addPage();\n");
    auto b = view (p);
    eval (p, "d.sendRepaintMessage()");
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (installed.system->numDialogsCreated, 0);

    run (p, "d.set(\"bgColour\", 0xFF445566); d.show(false)");
    auto* first = waitForDialog (*b);
    ASSERT_NE (first, nullptr);
    const int refreshes = first->shownPages.size();

    eval (p, "d.sendRepaintMessage()");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return first->shownPages.size() == refreshes + 1; }));
    EXPECT_EQ (b->getColour(), juce::Colour (0xFF445566));

    eval (p, "d.resetDialog()");
    EXPECT_TRUE (first->detached);
    EXPECT_EQ ((int) eval (p, "d.addPage()"), 0) << "the pages are gone";
    run (p, "d.set(\"DialogWidth\", 200); d.sendRepaintMessage()");
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (shown (*b), first);
    EXPECT_EQ (installed.system->numDialogsCreated, 1);
}

// Every repaint request of the component, a pseudo state's too, refreshes a shown dialog and
// leaves a dialog not shown alone.
TEST_F (MultipageDialogTest, APseudoStateChangeRefreshesOnlyAShownDialog)
{
    auto& p = init ("d.addPage();\n");
    using M = Dialog::Backdrop::MessageType;

    eval (p, "d.setStyleSheetPseudoState(\":hover\")");
    EXPECT_EQ (dialog (p).getLastMessage(), M::Close);

    eval (p, "d.show(false)");
    eval (p, "d.setStyleSheetPseudoState(\":focus\")");
    EXPECT_EQ (dialog (p).getLastMessage(), M::Refresh);
}

// A click on the veil closes the dialog unless the component asks for a confirmation.
TEST_F (MultipageDialogTest, AClickOnTheVeilClosesUnlessConfirmCloseIsSet)
{
    for (const bool confirm : { false, true })
    {
        auto& p = init ("d.set(\"ConfirmClose\", " + juce::String (confirm ? "true" : "false") + ");\nd.addPage();\n");
        auto b = view (p);
        ASSERT_NE (showIn (p, *b), nullptr);
        EXPECT_EQ (b->closesOnClick(), ! confirm);

        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      b.get(), b.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
        b->mouseDown (click);
        brindle::test::runMessageLoopFor (100);
        EXPECT_EQ (b->getDialog() == nullptr, ! confirm) << confirm;
    }
}

// Pages and elements added on another thread while the message thread rebuilds: every rebuild
// reads a whole copy, and the last one has every element.
TEST_F (MultipageDialogTest, ElementsAddedWhileViewsRebuildArriveWhole)
{
    auto& p = init ("d.addPage();\n");
    auto& d = dialog (p);
    auto b = view (p);
    d.show (false);
    ASSERT_NE (waitForDialog (*b), nullptr);

    std::thread adder ([&d] {
        for (int i = 0; i < 200; ++i)
            d.add (0, "SimpleText", juce::var (new juce::DynamicObject()));
    });

    for (int i = 0; i < 20; ++i)
        b->rebuild();

    adder.join();
    b->rebuild();
    EXPECT_EQ (shown (*b)->description[D::Children][0][D::Children].size(), 200);
}
// The product's state reads the files a dialog names within the script's project; an instance
// without a project gives it no folder.
class MultipageDialogProjectTest : public PooledContentTest
{
protected:
    TestDialogSystem::Installed installed;
};

TEST_F (MultipageDialogProjectTest, TheStateReadsItsFilesWithinTheProject)
{
    auto& p = addInterface ("const d = Content.addMultipageDialog(\"D\", 0, 0);");
    auto* d = dynamic_cast<Dialog*> (component (p, "D"));
    ASSERT_NE (d, nullptr);
    auto* s = dynamic_cast<TestDialogState*> (d->getOrCreateState().get());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->rootDirectory, mc.project.getRootFolder());
    EXPECT_NE (s->rootDirectory, juce::File());
}

TEST_F (MultipageDialogTest, WithoutAProjectTheStateGetsNoFolder)
{
    auto& p = init();
    EXPECT_EQ (state (p).rootDirectory, juce::File());
}

// A bound function gets what the test's dialog hands it as written at the call: a text beside a
// number arrives as the text.
TEST_F (MultipageDialogTest, ABoundFunctionGetsTheArgumentsAsWrittenAtTheCall)
{
    auto& p = init ("function f(a, b) { Globals.a = a; Globals.b = b; }\n"
                    "d.bindCallback(\"f\", f, SyncNotification);\n");
    auto shownIn = view (p);
    ASSERT_NE (showIn (p, *shownIn), nullptr);

    ASSERT_TRUE (state (p).callBound ("f", { "text", 2 }));
    EXPECT_EQ (json (global ("a")), "\"text\"");
    EXPECT_EQ (json (global ("b")), "2");

    ASSERT_TRUE (state (p).callBound ("f", { 1.5, "x" }));
    EXPECT_EQ (json (global ("a")), "1.5");
    EXPECT_EQ (json (global ("b")), "\"x\"");
}
} // namespace norvo::test

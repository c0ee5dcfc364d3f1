/*
 * Shows small dialogs built from JSON and checks what their file elements publish, report and
 * leave on disk. Each test first sets up a scratch home, so that it outlives the dialogs and files
 * made under it, then passes dialogOf()'s tree to ShownDialog and reads the outcome from the
 * dialog's state. The settings elements publish values when shown and write their file in check().
 * The file actions have already run once the dialog is shown and keep their outcome in lastResult,
 * while the copy tasks are jobs that either the dialog's queue or the test itself runs.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/ScratchWorkingFolder.h"
#include "ui/dialogs/elements/CopyTasks.h"
#include "ui/dialogs/elements/FileElements.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "ui/dialogs/tests/EscapingLinkFolder.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
using brindle::test::ScratchWorkingFolder;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// A one-page dialog with the elements, values and dialog properties given as JSON.
juce::var dialogOf (const juce::String& childrenJson, const juce::var& globalState, const juce::String& properties,
                    const juce::String& assets = "[]")
{
    // childrenJson becomes the inside of the list's array, so it may hold one element or several
    // with commas between them. It has to be valid JSON, because the parsed object is used below
    // without a check for null.
    auto d = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + childrenJson + "]}]}");
    // A var that holds an object is a reference to it, so the caller's own object goes in here,
    // not a copy. A test that reuses its values for several dialogs hands the same object to each.
    d.getDynamicObject()->setProperty (D::GlobalState, globalState);
    d.getDynamicObject()->setProperty (D::Properties, juce::JSON::parse (properties));
    d.getDynamicObject()->setProperty (D::Assets, juce::JSON::parse (assets));
    return d;
}

// Parses anew on each call, so two dialogs given valuesOf ("{}") start from separate empty
// objects.
juce::var valuesOf (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// The company has to match the folder name in settingsFolder(), or the tests look in the wrong
// place. The project name only becomes part of a settings path when the element sets UseProject.
const juce::String acme = R"({"Company": "Acme", "ProjectName": "Synth"})";

// Runs a program to its end and returns its exit code. The first argument is the program itself.
int runTool (const juce::StringArray& args)
{
    juce::ChildProcess p;

    // -1 differs from the 0 a caller expects, so a tool that can't be started fails the test
    // instead of passing unnoticed.
    if (! p.start (args))
        return -1;

    // Reading until the output closes keeps the program from stalling on a full pipe, and puts off
    // the question for the exit code until the output has ended.
    p.readAllProcessOutput();
    return (int) p.getExitCode();
}

// Worked out on each call rather than kept, so it follows the scratch home of the running test.
// Call it only while that home exists.
juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Acme");
}

// Finds a task the dialog's queue runs and keeps the message loop going until the task has ended.
// Returns null when no task has this ID, which the caller has to check. A timeout is recorded as a
// failed expectation, but the task is still returned and the test goes on.
F::BackgroundTask* waitForTask (ShownDialog& d, const juce::String& id)
{
    auto* task = d.find<F::BackgroundTask> (id);

    if (task != nullptr)
    {
        // Both endings count: a task that fails shows its retry button, and waiting for finished
        // alone would run into the time limit.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return task->finished || task->retryButton.isVisible(); }, 10000));
    }

    return task;
}
} // namespace

// Follows one setting through a whole round: "volume: 0.5" is published as the text "0.5", the
// test sets it to the number 0.75, check() writes it without quotation marks, and a second dialog
// reads it back as a double. The first dialog is gone before the second one is shown, so the value
// can only come from the file.
TEST (FileElementsTest, JsonSettingsArePublishedWithTheirDefaultsWrittenOnOneLineAndComeBackWithTheirTypes)
{
    brindle::test::ScratchHome home;
    const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "ParseJSON": true,
                              "Items": ["volume: 0.5", "folder: \"/samples/x\""]})";

    {
        ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
        auto values = d.state->getGlobalState();
        EXPECT_EQ (values["volume"], juce::var ("0.5"));
        EXPECT_EQ (values["folder"], juce::var ("/samples/x"));

        // The new value reaches the file through the argument of check(), which is the step that
        // writes.
        values.getDynamicObject()->setProperty ("volume", 0.75);
        auto* page = d.find ("prefs");
        ASSERT_NE (page, nullptr);
        EXPECT_TRUE (page->check (values).wasOk());
    }

    // ParseJSON decides the extension as well as the layout: the same file name without it gives
    // prefs.xml.
    const auto file = settingsFolder().getChildFile ("prefs.json");
    ASSERT_TRUE (file.existsAsFile());
    // Comparing the exact text also fixes the order of the settings, which is that of the items,
    // and the difference between the bare number and the quoted text.
    EXPECT_EQ (file.loadFileAsString(), R"({"volume": 0.75, "folder": "/samples/x"})");

    // A setting the file adds is published too.
    file.replaceWithText (R"({"volume": 0.75, "folder": "/samples/x", "extra": [1, 2]})");
    ShownDialog again (dialogOf (settings, valuesOf ("{}"), acme));
    const auto values = again.state->getGlobalState();
    // The type is asked for separately because a var holding the text "0.75" would convert to the
    // same double and pass the next line.
    EXPECT_TRUE (values["volume"].isDouble());
    EXPECT_DOUBLE_EQ ((double) values["volume"], 0.75);
    EXPECT_EQ (juce::JSON::toString (values["extra"], true), "[1, 2]");
}

// The file holds 1 << 20, or 1,048,576, opening brackets and no closing one. A reader that called
// itself for each bracket could use up the stack, so getting as far as the expectation is part of
// the test.
TEST (FileElementsTest, AJsonSettingsFileNestedPastTheReadersLimitLeavesTheDefaults)
{
    brindle::test::ScratchHome home;
    const auto file = settingsFolder().getChildFile ("prefs.json");
    // create() also makes the parent folders that are missing, so the settings folder needs no
    // step of its own.
    ASSERT_TRUE (file.create().wasOk());
    file.replaceWithText (juce::String::repeatedString ("[", 1 << 20));

    ShownDialog d (dialogOf (R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "ParseJSON": true, "Items": ["volume: 0.5"]})",
                             valuesOf ("{}"), acme));
    EXPECT_EQ (d.state->getGlobalState()["volume"], juce::var ("0.5"));
}

// Runs the same round for both XML layouts: write through check(), have an outside tool and JUCE
// read the file, then spoil the file and show a second dialog.
TEST (FileElementsTest, XmlSettingsAreWellFormedWithAttributesOrChildElementsAndGarbageFallsBackToDefaults)
{
    brindle::test::ScratchHome home;

    for (const bool childState : { false, true })
    {
        SCOPED_TRACE (childState ? "child elements" : "attributes");
        // The items are given here as one text with an entry per line, where other tests use an
        // array. Inside the raw string the \n is still two characters; the JSON parser turns it
        // into the line break.
        const juce::String settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "UseChildState": )"
                                      + juce::String (childState ? "true" : "false") + R"(, "Items": "volume: 0.5\nfolder: /samples"})";

        ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
        auto* page = d.find ("prefs");
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->check (d.state->getGlobalState()).wasOk());

        const auto file = settingsFolder().getChildFile ("prefs.xml");
        // xmllint has to be installed on the machine. With --noout it prints no document, and its
        // exit code is 0 only if the file parses.
        EXPECT_EQ (runTool ({ "xmllint", "--noout", file.getFullPathName() }), 0);

        auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "prefs");

        // With child elements each setting is an element of its own with a value attribute, as in
        // <folder value="/samples"/>. Otherwise the settings are attributes of the root, as in
        // <prefs volume="0.5">.
        if (childState)
        {
            ASSERT_NE (xml->getChildByName ("folder"), nullptr);
            EXPECT_EQ (xml->getChildByName ("folder")->getStringAttribute ("value"), "/samples");
        }
        else
        {
            EXPECT_EQ (xml->getStringAttribute ("volume"), "0.5");
        }

        // The broken text names another volume on purpose: 0.9 in the state would mean that part
        // of it had been used.
        file.replaceWithText ("volume = 0.9 {");
        ShownDialog garbage (dialogOf (settings, valuesOf ("{}"), acme));
        EXPECT_EQ (garbage.state->getGlobalState()["volume"].toString(), "0.5");
        // The second layout uses the same file name and should start without a file.
        file.deleteFile();
    }
}

// A default loses one quotation mark at each end, the ones around it; those inside it are its own.
TEST (FileElementsTest, ADefaultValueLosesOnlyTheQuotationMarksAroundIt)
{
    brindle::test::ScratchHome home;

    struct Case
    {
        const char* item;
        const char* value;
    };

    // The text after the colon is trimmed first, then loses one mark at each end. From "say "hi""
    // the first and the very last mark go, which leaves say "hi" with its inner pair whole, and ""
    // becomes an empty value. The second case has no marks and only loses its spaces.
    const Case cases[] = {
        { R"(folder: "/samples/x")", "/samples/x" },
        { R"(folder:   /samples/x  )", "/samples/x" },
        { R"(folder: "")", "" },
        { R"(folder: "say "hi"")", R"(say "hi")" },
        { R"(folder: ""quoted"")", R"("quoted")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        // Built as an object, not pasted into JSON text, because the items contain quotation marks
        // that JSON::toString has to escape. The var made from the pointer below takes over its
        // ownership.
        auto* o = new juce::DynamicObject();
        o->setProperty (D::Type, "PersistentSettings");
        o->setProperty (D::ID, "prefs");
        o->setProperty (D::Filename, "prefs");
        o->setProperty (D::Items, juce::Array<juce::var> { c.item });

        // check() isn't called here, so no case leaves a settings file behind that would hide the
        // next case's default.
        ShownDialog d (dialogOf (juce::JSON::toString (juce::var (o)), valuesOf ("{}"), acme));
        EXPECT_EQ (d.state->getGlobalState()["folder"].toString(), juce::String (c.value));
    }
}

// Writes the same three settings in each of the three layouts and looks at the stored bytes: how
// the file starts, and that no carriage return is in it.
TEST (FileElementsTest, ASettingsFileEndsItsLinesWithLineFeedsOnlyInEveryLayout)
{
    brindle::test::ScratchHome home;

    struct Case
    {
        const char* options;
        const char* fileName;
        const char* start;
    };

    // The volume is in quotation marks in the JSON start because an unchanged default is still
    // text. The XML starts also fix the empty line after the declaration and the indent of two
    // spaces.
    const Case cases[] = {
        { R"("ParseJSON": true)", "prefs.json", "{\"volume\": \"0.5\"" },
        { R"("UseChildState": false)", "prefs.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<prefs " },
        { R"("UseChildState": true)", "prefs.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<prefs>\n  <volume " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options);
        // The long values give the attribute layout a reason to break the line within a tag, so
        // that those line ends are covered too.
        const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", )" + juce::String (c.options)
                              + R"(, "Items": ["volume: 0.5", "folder: /samples/a/folder/with/a/long/name", "name: a long enough name to wrap"]})";

        ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
        auto* page = d.find ("prefs");
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->check (d.state->getGlobalState()).wasOk());

        const auto file = settingsFolder().getChildFile (c.fileName);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto text = bytes.toString();

        EXPECT_TRUE (text.startsWith (c.start)) << text;
        EXPECT_FALSE (text.containsChar ('\r')) << text;
        // The last two layouts share prefs.xml, and the third would otherwise read the second's
        // file.
        file.deleteFile();
    }
}

// A settings file is outside text: XML the parser would recurse on without end, or reads with an
// error, is not read.
TEST (FileElementsTest, AnXmlSettingsFileTheXmlCheckRefusesLeavesTheDefaults)
{
    brindle::test::ScratchHome home;
    const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "Items": "volume: 0.5"})";

    // In the two entity cases the volume itself is the entity, so reading it means expanding it.
    // The other two carry a plain 0.9, which would show up in the state if the file were used in
    // spite of its error or its depth.
    const struct
    {
        const char* what;
        juce::String xml;
    } cases[] = {
        { "an entity that expands itself", "<!DOCTYPE prefs [ <!ENTITY x \"&x;x;x;x;x;x;x;x;x;x;x;x;\"> ]><prefs volume=\"&x;\"/>" },
        { "an entity that expands itself, a place on", "<!DOCTYPE prefs [ <!ENTITY x \"&;x;x;x;x;x;x;x;x;x;x;x;\"> ]><prefs volume=\"&x;\"/>" },
        { "an escape the reader does not know", "<prefs volume=\"0.9\">&x;</prefs>" },
        { "nested 100,000 levels", "<prefs volume=\"0.9\">" + juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000) + "</prefs>" },
    };

    for (const auto& c : cases)
    {
        const auto file = settingsFolder().getChildFile ("prefs.xml");
        // From the second case on the file is already there. create() succeeds for an existing
        // file, and the text is replaced.
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (file.replaceWithText (c.xml));

        ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
        EXPECT_EQ (d.state->getGlobalState()["volume"].toString(), "0.5") << c.what;
    }
}

// Covers two ways to fail: no folder to write to, and a folder that is there but whose file can't
// be replaced.
TEST (FileElementsTest, SettingsThatCantBeWrittenFailWithTheReasonAndPublishNothingWithoutCompany)
{
    brindle::test::ScratchHome home;
    const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "ParseJSON": true, "Items": ["volume: 0.5"]})";

    {
        // A company of one space counts as no company. Without a settings folder the element
        // publishes nothing, not even its defaults, and the reason only comes out in check().
        ShownDialog d (dialogOf (settings, valuesOf ("{}"), R"({"Company": " ", "ProjectName": "Synth"})"));
        EXPECT_FALSE (d.state->getGlobalState().hasProperty ("volume"));
        const auto r = d.find ("prefs")->check (d.state->getGlobalState());
        EXPECT_TRUE (r.getErrorMessage().startsWith ("Can't write setting file")) << r.getErrorMessage();
    }

    // A folder where the file should be: the write fails and says so.
    ASSERT_TRUE (settingsFolder().getChildFile ("prefs.json").getChildFile ("inside").create().wasOk());
    // The line above makes prefs.json itself a folder with a file in it. The file matters: JUCE's
    // deleteFile() can remove an empty folder, which would clear the way for the write.
    ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
    const auto r = d.find ("prefs")->check (d.state->getGlobalState());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("prefs.json")) << r.getErrorMessage();
}

// Tries names that lead elsewhere and names that only look as if they did. A refused name
// publishes nothing and makes check() fail with the reason; an accepted one behaves as any other
// settings file.
TEST (FileElementsTest, ASettingsFileNameStaysInTheSettingsFolderOrIsRefused)
{
    brindle::test::ScratchHome home;

    // Read as a path of its own, "~x" is relative: it would land in the working folder.
    const ScratchWorkingFolder working (home.folder.getChildFile ("working"));
    // Joined as text because getChildFile() takes a name that starts with "~" as a path of its own
    // and would not stay below the settings folder.
    const auto inFolder = [] (const juce::String& name) { return juce::File (settingsFolder().getFullPathName() + "/" + name); };

    struct Case
    {
        // An empty error means that the name is accepted.
        juce::String name, error;
        // written is set only for accepted names. escaped is where the file would land if the name
        // were followed out of the folder, and has to stay free in each case.
        juce::File written, escaped;
    };

    const auto absolute = home.folder.getChildFile ("absolute").getFullPathName();
    // "../escaped" would end up beside the Acme folder as escaped.json. The empty name would turn
    // the folder's own path into Acme.json. "~/escaped" is accepted and makes a folder called "~"
    // inside Acme, whereas read as a home path it would give escaped.json in the home folder.
    const Case cases[] = { { "../escaped", "The path \"../escaped\" leaves its folder", {}, settingsFolder().getSiblingFile ("escaped.json") },
                           { absolute, "The path \"" + absolute + "\" is absolute", {}, juce::File (absolute + ".json") },
                           { "", "The path is empty", {}, settingsFolder().withFileExtension (".json") },
                           { "~x", {}, inFolder ("~x.json"), working.folder.getChildFile ("~x.json") },
                           { "~/escaped", {}, inFolder ("~/escaped.json"), home.folder.getChildFile ("escaped.json") } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // JSON::toString adds the quotation marks and escapes the name, so any path can be pasted
        // in.
        const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "ParseJSON": true, "Items": ["volume: 0.5"], "Filename": )"
                              + juce::JSON::toString (c.name) + "}";
        ShownDialog d (dialogOf (settings, valuesOf ("{}"), acme));
        const auto r = d.find ("prefs")->check (d.state->getGlobalState());

        // Checked for accepted names as well, since a file in the right place doesn't rule out a
        // second one in the wrong place.
        EXPECT_FALSE (c.escaped.exists());

        if (c.error.isNotEmpty())
        {
            EXPECT_EQ (r.getErrorMessage(), "Can't write setting file: " + c.error);
            // A refused name differs from an unreadable file here: the latter still publishes the
            // defaults.
            EXPECT_FALSE (d.state->getGlobalState().hasProperty ("volume"));
        }
        else
        {
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
            EXPECT_EQ (d.state->getGlobalState()["volume"], juce::var ("0.5"));
            EXPECT_EQ (c.written.loadFileAsString(), juce::String (R"({"volume": "0.5"})"));
        }
    }
}

// The product's names from the dialog's properties name folders inside the application-data
// folder: a name that climbs out of it or is a path of its own is refused, and nothing is written.
TEST (FileElementsTest, ProductNamesThatLeaveTheAppDataFolderAreRefusedAndWriteNothing)
{
    brindle::test::ScratchHome home;
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto absolute = home.folder.getChildFile ("absolute").getFullPathName();

    struct Case
    {
        juce::String company, project;
        bool refused;
        // For a refused name this is where the file would have gone, for an accepted one where it
        // must be.
        juce::File written;
    };

    // The refused paths assume that the application-data folder lies directly in the home folder.
    // One step up from it plus Synth gives Synth/prefs.json in the home; Acme followed by two
    // steps up gives escaped/prefs.json there. A company called "~" is an ordinary folder name,
    // and its path is joined as text for the same reason as in the test before.
    const Case cases[] = { { "..", "Synth", true, home.folder.getChildFile ("Synth/prefs.json") },
                           { "Acme", "../../escaped", true, home.folder.getChildFile ("escaped/prefs.json") },
                           { absolute, "Synth", true, juce::File (absolute).getChildFile ("Synth/prefs.json") },
                           { "~", "Synth", false, juce::File (appData.getFullPathName() + "/~/Synth/prefs.json") },
                           { "Acme", "Synth", false, appData.getChildFile ("Acme/Synth/prefs.json") } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.company + " / " + c.project);
        auto properties = juce::JSON::parse ("{}");
        properties.getDynamicObject()->setProperty (D::Company, c.company);
        properties.getDynamicObject()->setProperty (D::ProjectName, c.project);
        // UseProject puts the project's folder below the company's, so both names take part in the
        // path.
        const auto settings = R"({"Type": "PersistentSettings", "ID": "prefs", "Filename": "prefs", "UseProject": true, "ParseJSON": true, "Items": ["volume: 0.5"]})";
        ShownDialog d (dialogOf (settings, valuesOf ("{}"), juce::JSON::toString (properties)));
        const auto r = d.find ("prefs")->check (d.state->getGlobalState());

        EXPECT_EQ (r.failed(), c.refused) << r.getErrorMessage();
        // One line covers both outcomes: the file has to be there exactly when the names are
        // accepted.
        EXPECT_EQ (c.written.existsAsFile(), ! c.refused);
        // Looks for the folder, not the file, so a folder created before the refusal is caught
        // too.
        EXPECT_FALSE (home.folder.getChildFile ("Synth").exists());

        // The message is only looked at for refused names; for the others the first half is
        // already true.
        EXPECT_TRUE (! c.refused || r.getErrorMessage().startsWith ("Can't write setting file: ")) << r.getErrorMessage();
    }
}

// Ties the dialog's writer to the product's own reader: the writer has its folder from the
// dialog's properties, the reader from getAppDataDirectory(), and both have to arrive at the same
// link file.
TEST (FileElementsTest, TheLinkFileWriterWritesWhereTheSampleFolderReaderLooks)
{
    brindle::test::ScratchHome home;
    const auto samples = home.folder.getChildFile ("My Samples");
    ASSERT_TRUE (samples.createDirectory().wasOk());

    auto values = valuesOf ("{}");
    values.getDynamicObject()->setProperty ("root", home.folder.getFullPathName());
    // The writer has to resolve $root first: the reader is expected to return the full path of My
    // Samples.
    values.getDynamicObject()->setProperty ("sampleFolder", "$root/My Samples");
    const auto writer = R"({"Type": "AppDataFileWriter", "ID": "sampleFolder", "Target": "LinkFile"})";

    // The reader's folder is made of the product's own names; the dialog's are trimmed.
    const auto appData = getAppDataDirectory();
    // The last two parts of the reader's path serve as company and project, each with a space on
    // both sides. If the spaces were kept, the writer would use another folder and the reader
    // would not find the link.
    const auto productNames = R"({"Company": " )" + appData.getParentDirectory().getFileName() + R"( ", "ProjectName": ")" + appData.getFileName()
                              + R"( "})";

    ShownDialog d (dialogOf (writer, values, productNames));
    auto* action = d.find<F::AppDataFileWriter> ("sampleFolder");
    ASSERT_NE (action, nullptr);
    // Nothing has called perform() yet, so this is the result of the run that came with showing
    // the dialog.
    EXPECT_TRUE (action->lastResult.wasOk()) << action->lastResult.getErrorMessage();
    EXPECT_EQ (getSampleFolderFromLinkFile(), samples);
    EXPECT_EQ (d.state->getWrittenFiles().size(), 1);
    EXPECT_EQ (action->getDescription(), "writeAppDataFile(sampleFolder)");

    // Written again: still one entry.
    action->perform();
    EXPECT_EQ (d.state->getWrittenFiles().size(), 1);

    // In the first case the values have no entry called nothing, so there is no folder to link to.
    // In the second the ID is fine and only the target is unknown.
    const std::pair<const char*, const char*> failures[] = {
        { R"({"Type": "AppDataFileWriter", "ID": "nothing", "Target": "LinkFile"})", "No link file target" },
        { R"({"Type": "AppDataFileWriter", "ID": "sampleFolder", "Target": "Other"})", "Unknown app-data file" },
    };

    for (const auto& [json, error] : failures)
    {
        ShownDialog failing (dialogOf (json, values, productNames));
        // The ID is read back from the same JSON, so each row has to state it only once.
        auto* a = failing.find<F::AppDataFileWriter> (juce::JSON::parse (json)[D::ID].toString());
        ASSERT_NE (a, nullptr);
        EXPECT_TRUE (a->lastResult.getErrorMessage().startsWith (error)) << a->lastResult.getErrorMessage();
    }

    // With the application data shared by all users the write is expected to fail, and the link
    // file from the first dialog still has to give the same folder.
    ShownDialog global (dialogOf (writer, values, R"({"Company": "Acme", "ProjectName": "Synth", "UseGlobalAppData": true})"));
    EXPECT_TRUE (global.find<F::AppDataFileWriter> ("sampleFolder")->lastResult.failed());
    EXPECT_EQ (getSampleFolderFromLinkFile(), samples);
}

// Runs a table of actions in one work folder. Each case gets fresh values and a new dialog, but
// the files stay from case to case, so the order counts: the first rows need the folder sub, which
// the last one deletes.
TEST (FileElementsTest, FileActionsDoTheirOperationOrFailWithAClearTextAndNeverDeleteTheHomeFolder)
{
    brindle::test::ScratchHome home;
    const auto dir = home.folder.getChildFile ("work");
    ASSERT_TRUE (dir.getChildFile ("sub").createDirectory().wasOk());
    dir.getChildFile ("data.json").replaceWithText (R"({"a": [1, 2]})");
    dir.getChildFile ("bad.json").replaceWithText ("{ nope");
    dir.getChildFile ("src.txt").replaceWithText ("hello");
    dir.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 1 << 20));

    struct Case
    {
        // Members without the braces around them, since the loop puts them behind the type and the
        // ID.
        juce::String json;
        juce::String error; // empty: succeeds
        // May be left empty when the result says enough. It gets the state as it is after the
        // action has run.
        std::function<void (const juce::var& values)> check;
    };

    const auto w = dir.getFullPathName();
    // Action names are case-sensitive: checkIfExists does nothing and still succeeds. A simulated
    // check succeeds too but leaves its target unset, as a failed load does, and a copy with an
    // empty target counts as success. A text written as an object becomes JSON, so abc is stored
    // with quotation marks. A delete is refused if its path rests on a variable without a value,
    // with or without a slash behind it, or if it is the home folder.
    const Case cases[] = {
        { R"("ActionType": "CheckIfExists", "Source": "$dir/sub", "Target": "found")", {}, [] (const juce::var& v) { EXPECT_TRUE ((bool) v["found"]); } },
        { R"("ActionType": "CheckIfExists", "Source": "$dir/sub", "Target": "found", "SimulateFileAction": true)", {}, [] (const juce::var& v) { EXPECT_FALSE (v.hasProperty ("found")); } },
        { R"("ActionType": "checkIfExists", "Source": "$dir/sub", "Target": "found")", {}, [] (const juce::var& v) { EXPECT_FALSE (v.hasProperty ("found")); } },
        { R"("ActionType": "LoadAsObject", "Source": "$dir/data.json", "Target": "obj")", {}, [] (const juce::var& v) { EXPECT_EQ (juce::JSON::toString (v["obj"], true), R"({"a": [1, 2]})"); } },
        { R"("ActionType": "LoadAsObject", "Source": "$dir/bad.json", "Target": "obj")", "Can't parse", [] (const juce::var& v) { EXPECT_FALSE (v.hasProperty ("obj")); } },
        { R"("ActionType": "LoadAsObject", "Source": "$dir/deep.json", "Target": "obj")", "Can't parse " + w + "/deep.json as JSON: the text nests deeper than",
          [] (const juce::var& v) { EXPECT_FALSE (v.hasProperty ("obj")); } },
        { R"("ActionType": "LoadAsString", "Source": "$dir/none.txt", "Target": "text")", "Can't find source file",
          [] (const juce::var& v) { EXPECT_FALSE (v.hasProperty ("text")); } },
        { R"("ActionType": "CopyFile", "Source": "$dir/src.txt", "Target": "")", {}, {} },
        { R"("ActionType": "MoveFile", "Source": "$dir/none.txt", "Target": "$dir/moved.txt")", "Can't find source file", {} },
        { R"("ActionType": "CopyFile", "Source": "$dir/src.txt", "Target": "$dir/copy.txt")", {}, [dir] (const juce::var&) { EXPECT_EQ (dir.getChildFile ("copy.txt").loadFileAsString(), "hello"); } },
        { R"("ActionType": "WriteObject", "Source": "abc", "Target": "$dir/abc.json")", {}, [dir] (const juce::var&) { EXPECT_EQ (dir.getChildFile ("abc.json").loadFileAsString(), "\"abc\""); } },
        { R"("ActionType": "DeleteFile", "Target": "$nothing")", "Refusing to delete", {} },
        { R"("ActionType": "DeleteFile", "Target": "$home")", "Refusing to delete", [] (const juce::var&) {} },
        { R"("ActionType": "DeleteFile", "Target": "$nothing/")", "Refusing to delete", {} },
        { R"("ActionType": "DeleteFile", "Target": "$dir/sub")", {}, [dir] (const juce::var&) { EXPECT_FALSE (dir.getChildFile ("sub").exists()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        auto values = valuesOf ("{}");
        values.getDynamicObject()->setProperty ("dir", w);
        values.getDynamicObject()->setProperty ("home", home.folder.getFullPathName());
        ShownDialog d (dialogOf (R"({"Type": "FileAction", "ID": "act", )" + c.json + "}", values, acme));
        auto* action = d.find<F::FileAction> ("act");
        ASSERT_NE (action, nullptr);

        if (c.error.isEmpty())
            EXPECT_TRUE (action->lastResult.wasOk()) << action->lastResult.getErrorMessage();
        else
            EXPECT_TRUE (action->lastResult.getErrorMessage().startsWith (c.error)) << action->lastResult.getErrorMessage();

        // Calling an empty std::function throws, so rows without a check are skipped.
        if (c.check)
            c.check (d.state->getGlobalState());

        // Asked after each case, so a delete that reaches too far is reported with the row that
        // caused it.
        EXPECT_TRUE (home.folder.isDirectory());
    }
}

TEST (FileElementsTest, FileActionLogLinesNameTheOperationAndItsDetail)
{
    brindle::test::ScratchHome home;
    auto values = valuesOf ("{}");
    values.getDynamicObject()->setProperty ("dir", home.folder.getFullPathName());
    const auto check = R"({"Type": "FileAction", "ID": "act", "ActionType": "CheckIfExists", "Source": "$dir", "Target": "found", "SimulateFileAction": true})";
    ShownDialog d (dialogOf (check, values, acme));
    // The recorder is attached after the dialog has already run the action once, so the action is
    // performed again by hand to have its line recorded.
    LogRecorder log (*d.state);
    d.find<F::FileAction> ("act")->perform();

    // A simulated check still looks at the disk, hence "File exists" at the end, with the variable
    // in the source already resolved.
    EXPECT_TRUE (log.contains (multipage::ActionEvent,
                               "SIMULATE File Action: CheckIfExists, Source: " + home.folder.getFullPathName() + ", Target: found - File exists"));
}

// A single file goes straight into the target folder, while a folder goes in under its own name
// with everything below it. A target folder that doesn't exist is an error and is not created.
TEST (FileElementsTest, CopySiblingFileCopiesAFileOrAFolderTreeIntoAnExistingFolder)
{
    brindle::test::ScratchHome home;
    const auto source = home.folder.getChildFile ("Pack");
    ASSERT_TRUE (source.getChildFile ("Sub").createDirectory().wasOk());
    source.getChildFile ("one.txt").replaceWithText ("1");
    source.getChildFile ("Sub/two.txt").replaceWithText ("2");
    const auto target = home.folder.getChildFile ("Target");
    ASSERT_TRUE (target.createDirectory().wasOk());

    auto values = valuesOf ("{}");
    values.getDynamicObject()->setProperty ("home", home.folder.getFullPathName());
    // None of the tasks sets a trigger, so the dialog's queue runs them one after the other, in
    // this order, until one fails.
    ShownDialog d (dialogOf (R"({"Type": "CopySiblingFile", "ID": "file", "Source": "$home/Pack/one.txt", "Target": "$home/Target"},
                                {"Type": "CopySiblingFile", "ID": "tree", "Source": "$home/Pack", "Target": "$home/Target"},
                                {"Type": "CopySiblingFile", "ID": "nowhere", "Source": "$home/Pack", "Target": "$home/Missing"},
                                {"Type": "CopySiblingFile", "ID": "relative", "Source": "Pack", "Target": "$home/Target"})",
                             values, acme));

    // The failing third ends the queue's pass: the fourth is run by hand.
    for (const auto* id : { "file", "tree", "nowhere" })
        ASSERT_NE (waitForTask (d, id), nullptr) << id;

    auto* relative = d.find<F::BackgroundTask> ("relative");
    ASSERT_NE (relative, nullptr);
    // A relative source gives no file at all, so the message ends with the space where the path
    // would be.
    EXPECT_EQ (relative->getJob().run().getErrorMessage(), "Can't find source file ");

    // The queue has to be at rest before the files are compared, or a copy could still be under
    // way.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! d.state->isRunningJobs(); }, 10000));
    EXPECT_EQ (target.getChildFile ("one.txt").loadFileAsString(), "1");
    EXPECT_EQ (target.getChildFile ("Pack/one.txt").loadFileAsString(), "1");
    EXPECT_EQ (target.getChildFile ("Pack/Sub/two.txt").loadFileAsString(), "2");
    EXPECT_FALSE (home.folder.getChildFile ("Missing").exists());
    EXPECT_TRUE (d.find<F::BackgroundTask> ("nowhere")->getJob().failed);
}

// Runs assets whose file names lie inside and outside the target, and a source that isn't written
// as a reference. The target folder doesn't exist beforehand, so the first copy has to create it
// and docs inside it.
TEST (FileElementsTest, CopyAssetWritesTheAssetIntoANewFolderAndRefusesNamesOutsideItAndOtherSystems)
{
    brindle::test::ScratchHome home;
    const auto assets = R"([{"Type": 1, "ID": "readme", "Filename": "docs/readme.txt", "Data": "asset bytes"},
                            {"Type": 1, "ID": "evil", "Filename": "../evil.txt", "Data": "evil"},
                            {"Type": 1, "ID": "mac", "Filename": "mac.txt", "Data": "x"}])";

    auto values = valuesOf ("{}");
    values.getDynamicObject()->setProperty ("home", home.folder.getFullPathName());
    // The tasks are marked OnCall and the loop below runs their jobs directly, so a failure
    // doesn't keep the next one from running as it would in the queue. The last source is the bare
    // word readme without ${}, which names no asset.
    ShownDialog d (dialogOf (R"({"Type": "CopyAsset", "ID": "readme", "Source": "${readme}", "Target": "$home/Out", "EventTrigger": "OnCall"},
                                {"Type": "CopyAsset", "ID": "evil", "Source": "${evil}", "Target": "$home/Out", "EventTrigger": "OnCall"},
                                {"Type": "CopyAsset", "ID": "mac", "Source": "${mac}", "Target": "$home/Out", "EventTrigger": "OnCall"},
                                {"Type": "CopyAsset", "ID": "none", "Source": "readme", "Target": "$home/Out", "EventTrigger": "OnCall"})",
                             values, acme, assets));

    // An empty text means that the job has to succeed; the others are only the start of the
    // message.
    const std::pair<const char*, const char*> expected[] = {
        { "readme", "" }, { "evil", "Skipped asset file ../evil.txt" }, { "mac", "Trying to access an asset that isn't included" }, { "none", "Can't find asset" }
    };

    for (const auto& [id, error] : expected)
    {
        SCOPED_TRACE (id);
        auto* task = d.find<F::BackgroundTask> (id);
        ASSERT_NE (task, nullptr);
        // Runs on the test's own thread and returns when the job is done, so there is no message
        // loop to wait for.
        const auto r = task->getJob().run();

        if (juce::String (error).isEmpty())
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        else
            EXPECT_TRUE (r.getErrorMessage().startsWith (error)) << r.getErrorMessage();
    }

    const auto out = home.folder.getChildFile ("Out");
    EXPECT_EQ (out.getChildFile ("docs/readme.txt").loadFileAsString(), "asset bytes");
    // From Out, "../evil.txt" leads one step up, into the home folder.
    EXPECT_FALSE (home.folder.getChildFile ("evil.txt").exists());
    EXPECT_FALSE (out.getChildFile ("mac.txt").exists());
    // The list of written files holds the folder the task created as well as the file in it.
    EXPECT_TRUE (d.state->getWrittenFiles().contains (out));
    EXPECT_TRUE (d.state->getWrittenFiles().contains (out.getChildFile ("docs/readme.txt")));
}

// Checks that a path which looks fine as text is also refused when a link on the way leads out of
// the target, for single assets as well as for a copied folder.
TEST (FileElementsTest, CopyTasksWriteNothingThroughALinkInTheTargetThatLeadsOutOfIt)
{
    EscapingLinkFolder folders;
    // The source folder is itself called link, so copying it to Out arrives at Out/link, the same
    // place the two assets go through.
    const auto source = folders.home.folder.getChildFile ("Source/link");
    ASSERT_TRUE (source.getChildFile ("sub").createDirectory().wasOk());
    source.getChildFile ("x.txt").replaceWithText ("x");
    source.getChildFile ("sub/y.txt").replaceWithText ("y");

    // Both names stay inside Out as text, so only a look at the disk shows where they lead. The
    // second one would also need the folder sub made behind the link.
    const auto assets = R"([{"Type": 1, "ID": "x", "Filename": "link/x.txt", "Data": "x bytes"},
                            {"Type": 1, "ID": "y", "Filename": "link/sub/y.txt", "Data": "y bytes"}])";
    auto values = valuesOf ("{}");
    values.getDynamicObject()->setProperty ("home", folders.home.folder.getFullPathName());
    ShownDialog d (dialogOf (R"({"Type": "CopyAsset", "ID": "x", "Source": "${x}", "Target": "$home/Out", "EventTrigger": "OnCall"},
                                {"Type": "CopyAsset", "ID": "y", "Source": "${y}", "Target": "$home/Out", "EventTrigger": "OnCall"},
                                {"Type": "CopySiblingFile", "ID": "tree", "Source": "$home/Source/link", "Target": "$home/Out", "EventTrigger": "OnCall"})",
                             values, acme, assets));

    // Each text ends with a colon and a space because the reason follows it and isn't compared.
    const std::pair<const char*, const char*> expected[] = {
        { "x", "Skipped asset file link/x.txt: " },
        { "y", "Skipped asset file link/sub/y.txt: " },
        { "tree", "Can't copy to link: " },
    };

    for (const auto& [id, error] : expected)
    {
        SCOPED_TRACE (id);
        auto* task = d.find<F::BackgroundTask> (id);
        ASSERT_NE (task, nullptr);
        const auto r = task->getJob().run();
        EXPECT_TRUE (r.getErrorMessage().startsWith (error)) << r.getErrorMessage();
    }

    // The error messages alone don't prove that nothing was written first, so the far side of the
    // link is searched too. Joined into one text, a failure prints the names of what arrived
    // there.
    EXPECT_EQ (folders.landedElsewhere().joinIntoString (", "), "");
}
} // namespace norvo::test

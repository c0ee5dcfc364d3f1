/*
 * Follows log messages from the state to where they end up: a log file, the event console, and the
 * event logger element that puts such a console on a page. Messages are sent with logMessage() and
 * read back from the file or from the console's text. The file tests work in a scratch home
 * folder. The console receives messages as a listener of the state, so the tests also cover its
 * start, messages from another thread and the end of its page.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "ui/dialogs/elements/Loggers.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// The element text is pasted into the JSON, but home and name are set as properties, so a path
// with backslashes or quotes needs no escaping. They are the values behind $home and $name in the
// file names.
juce::var loggerDialog (const juce::String& elementsJson, const juce::String& home)
{
    auto d = juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [)" + elementsJson + "]}]}");
    auto* values = new juce::DynamicObject();
    values->setProperty ("home", home);
    values->setProperty ("name", "install");
    d.getDynamicObject()->setProperty (D::GlobalState, juce::var (values));
    return d;
}

// Leaves the verdict to Python's own ISO parser, which ends with a non-zero exit code when it
// rejects the text. The text travels as an argument and not inside the script. Where python3
// cannot be started the answer is false, so the test using it fails there.
bool isIsoTime (const juce::String& text)
{
    juce::ChildProcess python;

    if (! python.start (juce::StringArray { "python3", "-c", "import datetime, sys; datetime.datetime.fromisoformat(sys.argv[1])", text }))
        return false;

    // Reading the output up to its end keeps the child from blocking on a full pipe before the
    // wait begins.
    python.readAllProcessOutput();
    return python.waitForProcessToFinish (10000) && python.getExitCode() == 0;
}
} // namespace

TEST (LoggersTest, TheFirstFileLoggerWritesAnIsoHeaderAndEveryLaterMessageLineByLine)
{
    brindle::test::ScratchHome home;
    const auto file = home.folder.getChildFile ("logs/install.log");
    const auto second = home.folder.getChildFile ("second.log");
    file.getParentDirectory().createDirectory();
    // The old file begins with the header word, so it counts as a log and may be replaced.
    file.replaceWithText ("Logfile of an earlier run\n\nold line\n");

    ShownDialog d (loggerDialog (R"({"Type": "FileLogger", "Filename": "~/logs/$name.log"},
                                    {"Type": "FileLogger", "Filename": "$home/second.log"},
                                    {"Type": "FileLogger", "Filename": "relative.log"})",
                                 home.folder.getFullPathName()));

    // "~/logs/$name.log" becomes logs/install.log in the scratch home. The first logger sets the
    // state's log file, and the second one must neither change it nor create its own.
    EXPECT_EQ (d.state->getLogFile(), file);
    EXPECT_FALSE (second.exists());

    d.state->logMessage (multipage::ActionEvent, "a\nb\nc");
    d.state->logMessage (multipage::Network, "last");

    const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
    ASSERT_GE (lines.size(), 6) << file.loadFileAsString();
    ASSERT_TRUE (lines[0].startsWith ("Logfile "));
    EXPECT_TRUE (isIsoTime (lines[0].fromFirstOccurrenceOf ("Logfile ", false, false))) << lines[0];
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "Added file logger " + file.getFullPathName());
    EXPECT_FALSE (file.loadFileAsString().contains ("old line"));
    // The message with two line breaks takes three lines, and "last" follows directly. Only the
    // end is compared, as other messages may stand between the logger's own line and these.
    EXPECT_TRUE (file.loadFileAsString().endsWith ("\na\nb\nc\nlast\n")) << file.loadFileAsString();
}

TEST (LoggersTest, AFileLoggerReplacesOnlyItsOwnLogsAndReportsAFileItCannotWriteOnce)
{
    brindle::test::ScratchHome home;

    struct Case
    {
        const char* name;
        const char* content; // null: no file before
        bool takesIt;
    };

    // What counts is the content and not the name: old.log is taken because it begins with the log
    // header, while empty.log is refused although it holds nothing and is called a log. A file
    // that does not exist yet is simply created.
    const Case cases[] = {
        { "notes.txt", "my notes\n", false },
        { "empty.log", "", false },
        { "old.log", "Logfile 2020-01-01T00:00:00.000Z\n\nx\n", true },
        { "new.log", nullptr, true },
    };

    for (const auto& c : cases)
    {
        const auto file = home.folder.getChildFile (c.name);

        if (c.content != nullptr)
            file.replaceWithText (c.content);

        const auto before = file.loadFileAsString();

        multipage::State::Ptr s (new multipage::State());
        // Attached before the file is set, so that the message about a refusal is recorded.
        LogRecorder log (*s);
        const auto r = s->setLogFile (file);

        EXPECT_EQ (r.wasOk(), c.takesIt) << c.name;
        EXPECT_EQ (file.loadFileAsString().startsWith ("Logfile "), c.takesIt) << c.name;

        if (! c.takesIt)
        {
            EXPECT_EQ (file.loadFileAsString(), before) << c.name;
            EXPECT_EQ (log.count (multipage::ProgressMessage), 1) << c.name;
            EXPECT_EQ (s->getLogFile(), juce::File()) << c.name;
        }
    }

    // A folder where the file should be cannot take the log: said once, however much follows.
    const auto blocked = home.folder.getChildFile ("new.log/below.log");
    multipage::State::Ptr s (new multipage::State());
    LogRecorder log (*s);
    EXPECT_TRUE (s->setLogFile (blocked).failed());

    for (int i = 0; i < 3; ++i)
        s->logMessage (multipage::ActionEvent, "lost");

    // The one message stems from the failed setLogFile(); the three lost messages add none.
    EXPECT_EQ (log.count (multipage::ProgressMessage), 1);
    EXPECT_FALSE (blocked.exists());
}

TEST (LoggersTest, TheEventConsoleShowsEachMessageAsALineAndClears)
{
    multipage::State::Ptr s (new multipage::State());
    s->logMessage (multipage::ActionEvent, "before");

    {
        multipage::EventConsole console (s.get());
        EXPECT_EQ (console.getText(), "\nbefore") << "it starts with the last message";
        EXPECT_TRUE (console.editor.isReadOnly());
    }

    // A new console begins with the last message of the state. Without this step the next one
    // would start with "\nbefore", and every text in the table would be off.
    s->logMessage (multipage::Clear, {});
    multipage::EventConsole console (s.get());
    EXPECT_EQ (console.getText(), "");

    struct Case
    {
        multipage::MessageType type;
        const char* text;
        const char* shown;
    };

    // The rows build on each other, as shown is the whole text after the message. Each message
    // brings its line break in front, and Clear empties everything before "d".
    const Case cases[] = {
        { multipage::ActionEvent, "a", "\na" },
        { multipage::ValueChange, "b", "\na\nb" },
        { multipage::ScriptConsole, "c", "\na\nb\nc" },
        { multipage::Clear, "", "" },
        { multipage::Network, "d", "\nd" },
    };

    for (const auto& c : cases)
    {
        s->logMessage (c.type, c.text);
        EXPECT_EQ (console.getText(), juce::String (c.shown)) << c.text;
    }

    // Messages from another thread arrive in order on the message thread.
    std::thread sender ([&] {
        s->logMessage (multipage::ActionEvent, "e");
        s->logMessage (multipage::ActionEvent, "f");
    });
    // This thread runs the message loop and is blocked while it joins, so logMessage() must not
    // wait for it. The text changes only once the loop runs below.
    sender.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return console.getText() == "\nd\ne\nf"; }));

    console.editor.performPopupMenuAction (multipage::EventConsole::ConsoleEditor::clearConsoleId);
    EXPECT_EQ (console.getText(), "");

    juce::PopupMenu menu;
    console.editor.addPopupMenuItems (menu, nullptr);
    juce::PopupMenu::MenuItemIterator it (menu);
    // The clear item has to come first in the menu, ahead of the editor's own entries.
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().itemID, multipage::EventConsole::ConsoleEditor::clearConsoleId);
    EXPECT_EQ (it.getItem().text, "Clear console");

    // The text keeps its newest part within its bound.
    const auto line = juce::String::repeatedString ("x", 999);

    // Each message is 1000 characters and a line break, so 400 of them bring 400,400 characters.
    // The last digit shows which message is which: the final one, i = 399, ends in 9.
    for (int i = 0; i < 400; ++i)
        s->logMessage (multipage::ActionEvent, line + juce::String (i % 10));

    EXPECT_LE (console.getText().length(), multipage::EventConsole::maxCharacters);
    EXPECT_TRUE (console.getText().endsWith (line + "9"));
    // The oldest text has to go by whole lines, with or without the leading break. A cut inside a
    // line would leave fewer than 999 x before the digit.
    EXPECT_TRUE (console.getText().startsWith ("\n" + line) || console.getText().startsWith (line)) << console.getText().substring (0, 20);
}

TEST (LoggersTest, AnEventLoggerIsBuiltByTheFactoryAndStopsListeningWithItsPage)
{
    ShownDialog d (loggerDialog (R"({"Type": "EventLogger", "ID": "log"})", {}));
    auto* logger = d.find<F::EventLogger> ("log");
    ASSERT_NE (logger, nullptr);
    EXPECT_EQ (logger->getHeight(), 200);
    EXPECT_EQ (logger->console.getBounds(), logger->getLocalBounds());

    d.state->logMessage (multipage::ActionEvent, "shown");
    EXPECT_TRUE (logger->console.getText().endsWith ("\nshown"));

    // The refresh replaces the page and its logger. A console still registered with the state
    // would be called by the next message after its end, and the old pointer must not be used, so
    // the logger is looked up again.
    d.dialog->refreshCurrentPage();
    d.state->logMessage (multipage::ActionEvent, "after the page went");
    logger = d.find<F::EventLogger> ("log");
    ASSERT_NE (logger, nullptr);
    EXPECT_FALSE (logger->console.getText().contains ("\nshown"));
    EXPECT_TRUE (logger->console.getText().endsWith ("\nafter the page went"));
}
} // namespace norvo::test

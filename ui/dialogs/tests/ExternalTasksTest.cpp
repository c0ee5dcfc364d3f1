#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/MessageLoop.h"
#include "ui/dialogs/elements/ExternalTasks.h"
#include "ui/dialogs/elements/NavigationActions.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

juce::var dialogOf (const juce::String& pagesJson, const juce::var& values)
{
    auto d = juce::JSON::parse (R"({"Children": [)" + pagesJson + "]}");
    d.getDynamicObject()->setProperty (D::GlobalState, values);
    return d;
}

juce::var onePage (const juce::String& childrenJson, const juce::var& values)
{
    return dialogOf (R"({"Type": "List", "Children": [)" + childrenJson + "]}", values);
}

juce::var values (const juce::String& name, const juce::String& value)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (juce::Identifier (name), value);
    return juce::var (o);
}

juce::String helpText (F::BackgroundTask& t)
{
    return t.getModalHelp() != nullptr ? t.getModalHelp()->display.text.getText() : juce::String();
}

bool settled (F::BackgroundTask& t)
{
    return runMessageLoopUntil ([&] { return t.finished || t.retryButton.isVisible(); }, 10000);
}

struct RecordingLauncher : public multipage::Launcher
{
    void openURL (const juce::URL& url) override { calls.add ("url " + url.toString (false)); }
    void revealFolder (const juce::File& f) override { calls.add ("reveal " + f.getFullPathName()); }
    void openFile (const juce::File& f) override { calls.add ("open " + f.getFullPathName()); }

    bool startProgram (const juce::File& f, const juce::String& argument) override
    {
        calls.add ("start " + f.getFullPathName() + " [" + argument + "]");
        return true;
    }

    juce::StringArray calls;
};

// Commands get the time-out a test needs: long where a busy machine must not trip it.
struct CommandTimeout
{
    explicit CommandTimeout (int milliseconds) { F::CommandLineTask::timeoutMilliseconds = milliseconds; }
    ~CommandTimeout() { F::CommandLineTask::timeoutMilliseconds = previous; }

    const int previous = F::CommandLineTask::timeoutMilliseconds.load();
};
} // namespace

TEST (ExternalTasksTest, ADownloadWithoutTargetLandsInATemporaryFileAndAMissingFileFails)
{
    brindle::test::TestHttpServer server (false);
    const juce::MemoryBlock bytes ("sample pack", 11);
    server.addFile ("/pack.zip", bytes);

    juce::String dlPath;
    {
        ShownDialog d (onePage (R"({"Type": "DownloadTask", "ID": "dl", "Source": "$server/pack.zip", "Target": "relative/path"},
                                   {"Type": "DownloadTask", "ID": "gone", "Source": "$server/none.zip", "EventTrigger": "OnCall"})",
                                values ("server", server.url ({}))));
        auto* task = d.find<F::DownloadTask> ("dl");
        ASSERT_NE (task, nullptr);
        ASSERT_TRUE (settled (*task));
        EXPECT_TRUE (task->finished) << helpText (*task);

        dlPath = d.state->getGlobalState()["dl"].toString();
        const juce::File file (dlPath);
        EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
        juce::MemoryBlock got;
        EXPECT_TRUE (file.loadFileAsData (got));
        EXPECT_EQ (got, bytes);

        // A stored path must not switch the task's own retry off.
        EXPECT_FALSE (task->skipIfStateIsFalse());

        auto* gone = d.find<F::DownloadTask> ("gone");
        gone->perform();
        ASSERT_TRUE (settled (*gone));
        EXPECT_EQ (helpText (*gone), "Download failed");
        EXPECT_FALSE (d.state->getGlobalState().hasProperty ("gone"));
    }

    // The state kept the temporary file while it lived.
    EXPECT_FALSE (juce::File (dlPath).exists());
}

TEST (ExternalTasksTest, ATemporaryDownloadGetsANameOfItsOwnWhateverItsIdSays)
{
    brindle::test::ScratchHome home;
    brindle::test::TestHttpServer server (false);
    const juce::MemoryBlock bytes ("sample pack", 11);
    server.addFile ("/pack.zip", bytes);

    // Appended to a name in the temporary folder, the text climbs out of it to the file.
    const auto climbingTo = [] (const juce::File& file) {
        auto steps = juce::StringArray::fromTokens (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName(), "/", "");
        steps.removeEmptyStrings();
        return "/" + juce::String::repeatedString ("../", steps.size() + 1) + file.getFullPathName().substring (1);
    };

    const auto literal = home.folder.getChildFile ("literal.bin");
    const auto expanded = home.folder.getChildFile ("expanded.bin");
    auto v = values ("server", server.url ({}));
    v.getDynamicObject()->setProperty ("v", climbingTo (expanded));

    // The path is stored under the ID as expanded.
    struct Case
    {
        juce::String id;
        juce::File escaped;
        juce::String storedUnder;
    };

    const Case cases[] = { { climbingTo (literal), literal, climbingTo (literal) }, { "$v", expanded, climbingTo (expanded) } };
    juce::StringArray children;

    for (const auto& c : cases)
        children.add (R"({"Type": "DownloadTask", "ID": ")" + c.id + R"(", "Source": "$server/pack.zip", "EventTrigger": "OnCall"})");

    ShownDialog d (onePage (children.joinIntoString (","), v));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* task = d.find<F::DownloadTask> (c.id);
        ASSERT_NE (task, nullptr);
        task->perform();
        ASSERT_TRUE (settled (*task));
        EXPECT_TRUE (task->finished) << helpText (*task);

        EXPECT_FALSE (c.escaped.exists());
        const juce::File file (d.state->getGlobalState()[juce::Identifier (c.storedUnder)].toString());
        EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
        juce::MemoryBlock got;
        EXPECT_TRUE (file.loadFileAsData (got));
        EXPECT_EQ (got, bytes);
    }
}

TEST (ExternalTasksTest, StoppingAHeldDownloadEndsItWithinAPollAndLeavesTheTargetUntouched)
{
    brindle::test::ScratchHome home;
    brindle::test::TestHttpServer server (false);
    server.addFile ("/slow.zip", juce::MemoryBlock ("late", 4), true);
    const auto target = home.folder.getChildFile ("pack.zip");
    target.replaceWithText ("the old pack");

    auto v = values ("server", server.url ({}));
    v.getDynamicObject()->setProperty ("home", home.folder.getFullPathName());
    ShownDialog d (onePage (R"({"Type": "DownloadTask", "ID": "dl", "Source": "$server/slow.zip", "Target": "$home/pack.zip"})", v));
    LogRecorder log (*d.state);
    auto* task = d.find<F::DownloadTask> ("dl");
    ASSERT_NE (task, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.heldRequests.load() > 0; }, 5000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    task->stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return task->retryButton.isVisible(); }));

    // One poll is 100 ms; the state would give the thread up after a second.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    EXPECT_EQ (helpText (*task), F::BackgroundTask::cancelMessage);
    EXPECT_EQ (target.loadFileAsString(), "the old pack");
    server.releaseHeld.signal();
}

TEST (ExternalTasksTest, DownloadProgressTextsUseWholeMegabytesOrKilobytes)
{
    EXPECT_EQ (F::DownloadTask::formatProgress (3145728, 5242880), "3MB / 5MB");
    EXPECT_EQ (F::DownloadTask::formatProgress (524288, 1048575), "512kB / 1023kB");
    EXPECT_EQ (F::DownloadTask::formatProgress (2048, -1), "2kB / 0kB");
}

TEST (ExternalTasksTest, ACommandThatFailsGivesItsOutputAsTheErrorAndAStopKillsARunningOne)
{
    CommandTimeout longEnough (60000);
    ShownDialog d (onePage (R"({"Type": "CommandLineTask", "ID": "fails", "EventTrigger": "OnCall", "Code": "sh -c \"echo err; exit 1\""},
                               {"Type": "CommandLineTask", "ID": "ok", "EventTrigger": "OnCall", "Code": "true"},
                               {"Type": "CommandLineTask", "ID": "empty", "EventTrigger": "OnCall"},
                               {"Type": "CommandLineTask", "ID": "unknown", "EventTrigger": "OnCall", "Code": "/no/such/program"},
                               {"Type": "CommandLineTask", "ID": "long", "EventTrigger": "OnCall", "Code": "sleep 30"})",
                            values ("x", "y")));
    LogRecorder log (*d.state);

    const std::pair<const char*, const char*> cases[] = {
        { "fails", "err\n" }, { "ok", "" }, { "empty", "Command is empty" }, { "unknown", "command wasn't found" }
    };

    for (const auto& [id, error] : cases)
    {
        SCOPED_TRACE (id);
        auto* task = d.find<F::CommandLineTask> (id);
        ASSERT_NE (task, nullptr);
        task->perform();
        ASSERT_TRUE (settled (*task));
        EXPECT_EQ (task->finished, juce::String (error).isEmpty());
        EXPECT_EQ (helpText (*task), error);
    }

    EXPECT_TRUE (d.find ("empty")->infoObject.hasProperty (D::Code));

    auto* longTask = d.find<F::CommandLineTask> ("long");
    longTask->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->isRunningJobs() && longTask->stopButton.isVisible(); }));
    brindle::test::runMessageLoopFor (50);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    longTask->stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return longTask->retryButton.isVisible(); }));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    EXPECT_EQ (helpText (*longTask), F::BackgroundTask::cancelMessage);
}

TEST (ExternalTasksTest, ACommandStillRunningAtTheTimeOutIsKilledAndFails)
{
    brindle::test::ScratchHome home;
    const auto marker = home.folder.getChildFile ("finished");
    CommandTimeout shortOne (100);

    // The shell would create the marker after the time-out, unless it was killed.
    const auto children = R"({"Type": "CommandLineTask", "ID": "sleeps", "EventTrigger": "OnCall", "Code": "sleep 30"},
                             {"Type": "CommandLineTask", "ID": "late", "EventTrigger": "OnCall", "Code": "sh -c \"sleep 0.5; touch ')"
                          + marker.getFullPathName() + R"('\""})";
    ShownDialog d (onePage (children, values ("x", "y")));

    for (const auto* id : { "sleeps", "late" })
    {
        SCOPED_TRACE (id);
        auto* task = d.find<F::CommandLineTask> (id);
        ASSERT_NE (task, nullptr);
        task->perform();
        ASSERT_TRUE (settled (*task));
        EXPECT_FALSE (task->finished);
        EXPECT_TRUE (task->retryButton.isVisible());
        EXPECT_EQ (helpText (*task), F::CommandLineTask::timeoutMessage (100));
    }

    brindle::test::runMessageLoopFor (1000);
    EXPECT_FALSE (marker.exists());
}

TEST (ExternalTasksTest, LaunchOpensWebPagesRevealsFoldersStartsProgramsWithOneArgumentAndIgnoresRelativePaths)
{
    brindle::test::ScratchHome home;
    const auto program = home.folder.getChildFile ("tool");
    program.replaceWithText ("#!/bin/sh\n");

    auto v = values ("home", home.folder.getFullPathName());
    const juce::String children = R"({"Type": "Launch", "ID": "web", "EventTrigger": "OnCall", "Text": "https://example.com/help", "Args": "ignored"},
                                     {"Type": "Launch", "ID": "folder", "EventTrigger": "OnCall", "Text": "$home"},
                                     {"Type": "Launch", "ID": "program", "EventTrigger": "OnCall", "Text": "$home/tool", "Args": " two words "},
                                     {"Type": "Launch", "ID": "file", "EventTrigger": "OnCall", "Text": "$home/tool"},
                                     {"Type": "Launch", "ID": "relative", "EventTrigger": "OnCall", "Text": "Readme.txt"},
                                     {"Type": "Launch", "ID": "missing", "EventTrigger": "OnCall", "Text": "$home/none"})";
    ShownDialog d (onePage (children, v));
    auto launcher = std::make_shared<RecordingLauncher>();
    d.state->launcher = launcher;

    for (const auto* id : { "web", "folder", "program", "file", "relative", "missing" })
        d.find<F::Launch> (id)->perform();

    const auto h = home.folder.getFullPathName();

    EXPECT_EQ (launcher->calls, (juce::StringArray { "url https://example.com/help", "reveal " + h, "start " + h + "/tool [two words]", "open " + h + "/tool" }));
    EXPECT_TRUE (d.find<F::Launch> ("relative")->lastResult.wasOk());
    EXPECT_EQ (d.find<F::Launch> ("missing")->lastResult.getErrorMessage(), "The file does not exist");
    EXPECT_EQ (d.find<F::Launch> ("folder")->getDescription(), "launch(\"" + h + "\")");
}

TEST (ExternalTasksTest, SkipPassesItsPageInTheDirectionOfTheLastMoveAndACalledOneShowsItsTarget)
{
    const auto page = [] (const char* id, const juce::String& children = {}) {
        return R"({"Type": "List", "ID": ")" + juce::String (id) + R"(", "Children": [)" + children + "]}";
    };

    ShownDialog d (dialogOf (page ("one") + "," + page ("two", R"({"Type": "Skip", "ID": "skip"})") + "," + page ("three") + ","
                                 + page ("four", R"({"Type": "Skip", "ID": "jump", "EventTrigger": "OnCall", "Target": 1})"),
                             values ("x", "y")));

    d.dialog->navigate (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getCurrentPageIndex() == 2; }));

    d.dialog->navigate (false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getCurrentPageIndex() == 0; }));

    d.state->setCurrentPageIndex (3);
    d.dialog->refreshCurrentPage();
    d.find<F::Skip> ("jump")->perform();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getCurrentPageIndex() == 0 && d.find ("one") != nullptr; }));
}

// A skip moves the dialog away from its own page: once another page took that one's place, its
// posted move is void.
TEST (ExternalTasksTest, ASkipWhosePageWasLeftBeforeItsMoveRanMovesNothing)
{
    const auto page = [] (const char* id, const juce::String& children = {}) {
        return R"({"Type": "List", "ID": ")" + juce::String (id) + R"(", "Children": [)" + children + "]}";
    };

    for (const auto* trigger : { "OnPageLoad", "OnCall" })
    {
        SCOPED_TRACE (trigger);
        ShownDialog d (dialogOf (page ("one", R"({"Type": "Skip", "ID": "skip", "EventTrigger": ")" + juce::String (trigger) + R"(", "Target": 2})") + ","
                                     + page ("two") + "," + page ("three") + "," + page ("four"),
                                 values ("x", "y")));

        if (juce::String (trigger) == "OnCall")
            d.find<F::Skip> ("skip")->perform();

        // Before the skip's move runs, the dialog shows another page.
        d.state->setCurrentPageIndex (2);
        d.dialog->refreshCurrentPage();
        ASSERT_NE (d.find ("three"), nullptr);

        // The messages posted before this one have run once it has.
        ASSERT_TRUE (brindle::test::deliverPostedMessages());
        EXPECT_EQ (d.state->getCurrentPageIndex(), 2);
        EXPECT_NE (d.find ("three"), nullptr);
    }
}

TEST (ExternalTasksTest, TheRelativeFileLoaderStoresAPathOnlyWhereNoneIsAndKnowsItsLocations)
{
    brindle::test::ScratchHome home;
    auto v = values ("sub", "Samples");
    v.getDynamicObject()->setProperty ("kept", "/already/here");

    auto description = dialogOf (R"({"Type": "List", "Children": [
                                   {"Type": "RelativeFileLoader", "ID": "lib", "SpecialLocation": "projectAppDataDirectory", "RelativePath": "$sub"},
                                   {"Type": "RelativeFileLoader", "ID": "kept", "SpecialLocation": "userHomeDirectory"},
                                   {"Type": "RelativeFileLoader", "ID": "bad", "SpecialLocation": "UserHomeDirectory"},
                                   {"Type": "RelativeFileLoader", "ID": "req", "SpecialLocation": "userHomeDirectory", "RelativePath": "none", "Required": true},
                                   {"Type": "RelativeFileLoader", "ID": "opt", "SpecialLocation": "userHomeDirectory", "RelativePath": "none"}]})",
                                 v);
    description.getDynamicObject()->setProperty (D::Properties, juce::JSON::parse (R"({"Company": "Acme", "ProjectName": "Synth"})"));
    ShownDialog d (description);

    const auto state = d.state->getGlobalState();
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (state["lib"].toString(), appData.getChildFile ("Acme/Synth/Samples").getFullPathName());
    EXPECT_EQ (state["kept"].toString(), "/already/here");
    EXPECT_EQ (d.find<F::RelativeFileLoader> ("bad")->lastResult.getErrorMessage(), "Can't parse location type");
    EXPECT_EQ (d.find<F::RelativeFileLoader> ("req")->lastResult.getErrorMessage(), "Can't find " + home.folder.getChildFile ("none").getFullPathName());
    EXPECT_EQ (state["opt"].toString(), home.folder.getChildFile ("none").getFullPathName());
}
} // namespace norvo::test

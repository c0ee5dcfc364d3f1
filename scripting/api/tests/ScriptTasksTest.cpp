#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/CompilationWait.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/core/threading/WorkerReaper.h"
#include "engine/modules/effects/EffectKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptTimerObject.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include <signal.h>
#include <chrono>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
class ScriptTasksTest : public ScriptChainTest
{
protected:
    ScriptTasksTest() { folder.getFile().createDirectory(); }
    ~ScriptTasksTest() override { folder.getFile().deleteRecursively(); }

    juce::Result run (const juce::String& code)
    {
        script->getSnippet (JavascriptMasterEffect::onInit)->replaceAllContent ("Globals.log = [];\n" + code);
        return compile (*script).r;
    }

    // The log entries as one text, once there are n of them.
    juce::String logOnce (int n)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() >= n; }, 10000));
        return juce::JSON::toString (global ("log"), true);
    }

    // An archive in the test's folder that Python's own writer makes from the statements on z.
    juce::File makeZip (const char* name, const juce::String& entries)
    {
        const auto zip = folder.getFile().getChildFile (name);
        juce::ChildProcess maker;
        EXPECT_TRUE (maker.start (juce::StringArray { "python3", "-c",
                                                      "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" + entries + "z.close()\n",
                                                      zip.getFullPathName() }));
        maker.waitForProcessToFinish (10000);
        EXPECT_TRUE (zip.existsAsFile());
        return zip;
    }

    // Extracts the archive with the script's "report" function, from C++ outside a run, on a
    // thread that stands in for the loading thread: its lock checks ask the message manager
    // nothing, which would order it after every other thread that asks.
    std::thread extractOnALoadingThread (const juce::File& zip, const juce::File& target)
    {
        extracted = juce::var (new ScriptingObjects::ScriptFile (script, zip));
        reportFunction = eval (*script, "report");

        return std::thread ([this, target] {
            mc.getKillStateHandler().setSampleLoadingThread (std::this_thread::get_id());
            dynamic_cast<ScriptingObjects::ScriptFile*> (extracted.getObject())->extractZipFile (target.getFullPathName(), true, reportFunction);
            mc.getKillStateHandler().setSampleLoadingThread ({});
        });
    }

    juce::TemporaryFile folder;
    juce::var extracted, reportFunction;
    JavascriptMasterEffect* script = addTo<JavascriptMasterEffect> (mc.chain->getEffectChain(), EffectTypeIds::ScriptFX, "fx");
};
} // namespace

TEST_F (ScriptTasksTest, ProgramsReportTheirLinesAndTheirOwnExitCode)
{
    // The finish callback is set after the task is made: it still reaches the script, around
    // the program's lines, which arrive in order.
    ASSERT_TRUE (run ("const t = Engine.createBackgroundTask(\"t\");\n"
                      "t.setFinishCallback(function(finished, cancelled) { Globals.log.push([\"finish\", finished, cancelled]); });\n"
                      "t.runProcess(\"sh\", \"-c 'echo a; echo b; exit 3'\", function(task, finished, data) { Globals.log.push([finished, data]); });")
                     .wasOk());
    EXPECT_EQ (logOnce (5), R"([["finish", false, false], [false, "a"], [false, "b"], [true, 3], ["finish", true, false]])");

    ASSERT_TRUE (run ("const t = Engine.createBackgroundTask(\"t\");\n"
                      "t.runProcess(\"no-such-program-here\", [], function(task, finished, data) { Globals.log.push([finished, data]); });")
                     .wasOk());
    const auto unknown = logOnce (2);
    EXPECT_TRUE (unknown.startsWith (R"([[false, "Cannot start no-such-program-here)")) << unknown;
    EXPECT_TRUE (unknown.endsWith (R"([true, -1]])")) << unknown;
}

TEST_F (ScriptTasksTest, TaskValuesAndCommandLinesKeepTheirRules)
{
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");").wasOk());

    const std::pair<const char*, const char*> cases[] = {
        { "[Globals.t.setProgress(1.5), Globals.t.getProgress()][1]", "1.0" },
        { "[Globals.t.setProgress(-1), Globals.t.getProgress()][1]", "0.0" },
        { "typeof Globals.t.getProperty(\"never\")", "\"undefined\"" },
        { "[Globals.t.sendAbortSignal(false), Globals.t.getStatusMessage()][1]", "\"\"" },
        // the engine's time-out grows by the task's, which may be the largest int
        { "[Globals.t.setTimeOut(1e300), Globals.t.shouldAbort()][1]", "false" },
    };

    for (const auto& [expression, expected] : cases)
        EXPECT_EQ (juce::JSON::toString (eval (*script, expression), true), expected) << expression;

    using Task = ScriptingObjects::ScriptBackgroundTask;
    EXPECT_EQ (Task::splitArguments ("a  'b c'   \"d e\" f"), juce::StringArray ({ "a", "b c", "d e", "f" }));
    EXPECT_EQ (Task::splitArguments ("    "), juce::StringArray());
}

TEST_F (ScriptTasksTest, AnEmptyCommandRunsNothingAndALastLineWithoutAnEndStillArrives)
{
    ASSERT_TRUE (run ("const t = Engine.createBackgroundTask(\"t\");\n"
                      "t.setFinishCallback(function(finished, cancelled) { Globals.log.push([\"finish\", finished, cancelled]); });\n"
                      "t.runProcess(\"\", [], function(task, finished, data) { Globals.log.push([finished, data]); });")
                     .wasOk());
    EXPECT_EQ (logOnce (2), R"([["finish", false, false], ["finish", true, false]])");

    ASSERT_TRUE (run ("const t = Engine.createBackgroundTask(\"t\");\n"
                      "t.runProcess(\"printf\", \"'a\\nlast'\", function(task, finished, data) { Globals.log.push([finished, data]); });")
                     .wasOk());
    EXPECT_EQ (logOnce (3), R"([[false, "a"], [false, "last"], [true, 0]])");
}

TEST_F (ScriptTasksTest, AnAbortKillsTheProgramAndReportsTheSignal)
{
    const auto pidFile = folder.getFile().getChildFile ("pid");
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");\n"
                      "Globals.t.runProcess(\"sh\", [\"-c\", \"echo $$ > "
                      + pidFile.getFullPathName() + "; exec sleep 30\"], "
                                                    "function(task, finished, data) { Globals.log.push([finished, data]); });")
                     .wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }, 10000));

    evaluateWith (*script, {}, "Globals.t.sendAbortSignal(true)");

    const auto log = logOnce (2);
    EXPECT_EQ (log, R"([[false, "sh ended by signal 9"], [true, -1]])");
    EXPECT_NE (::kill (pidFile.loadFileAsString().trim().getIntValue(), 0), 0);
}

TEST_F (ScriptTasksTest, ABlockingAbortFromTheTasksOwnThreadIsAnErrorThatLetsTheFunctionGoOn)
{
    ASSERT_TRUE (run ("const t = Engine.createBackgroundTask(\"t\");\n"
                      "t.setFinishCallback(function(finished, cancelled) { if (finished) Globals.log.push([\"finish\", cancelled]); });\n"
                      "t.callOnBackgroundThread(function(task) { task.sendAbortSignal(true); Globals.log.push(task.shouldAbort()); });")
                     .wasOk());
    EXPECT_EQ (logOnce (2), R"([true, ["finish", true]])") << "the thread was asked to stop, and the next statement still ran";
    EXPECT_TRUE (consoleHas (mc, "Can't stop with blocking on the worker thread"));
}

TEST_F (ScriptTasksTest, AnErrorInAFunctionCalledForTheScriptReachesTheConsoleAndEndsOnlyThatFunction)
{
    for (auto* start : { "Globals.t.callOnBackgroundThread(function(task) ", "Globals.t.killVoicesAndCall(function() ", "Threads.killVoicesAndCall(function() ",
                         "Engine.createMacroHandler().setUpdateCallback(function(data) ", "Engine.createMidiAutomationHandler().setUpdateCallback(function(data) " })
    {
        mc.getConsoleHandler().clearHistory();
        ASSERT_TRUE (run (juce::String ("Globals.t = Engine.createBackgroundTask(\"t\");\n") + start
                          + "{ Globals.log.push(\"run\"); Globals.t.getProgress(1, 2); Globals.log.push(\"after\"); });")
                         .wasOk());
        EXPECT_EQ (logOnce (1), R"(["run"])") << start;
        EXPECT_TRUE (consoleHas (mc, "argument amount mismatch: 2, Expected: 0")) << start;
    }
}

TEST_F (ScriptTasksTest, AKillVoicesJobCallsTheFunctionItWasQueuedWith)
{
    // While the audio runs, the job waits on the loading thread for the voices to stop; the
    // script's thread meanwhile gives the task its next job.
    struct Row
    {
        const char* next;
        const char* expected;
    };

    const Row rows[] = {
        { "Globals.t.killVoicesAndCall(function() { Globals.t.setProperty(\"second\", 2); })", "[1, 2]" },
        { "Globals.t.callOnBackgroundThread(function(task) { task.setProperty(\"second\", 2); })", "[1, 2]" },
        { "Globals.t.runProcess(\"true\", [], function(task, finished, data) { if (finished) task.setProperty(\"second\", 2); })", "[1, 2]" },
    };

    // Blocks come from a thread of their own, as from a host: nothing the script's thread does
    // after queueing the job reaches the loading thread through them.
    BlockFeeder feeder (mc, blockSize);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return mc.getKillStateHandler().isAudioRunning(); }, 10000));

    for (const auto& row : rows)
    {
        ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");").wasOk());

        // One expression, so the script's thread writes nothing the jobs' functions read.
        EXPECT_FALSE ((bool) eval (*script, "[Globals.t.killVoicesAndCall(function() { Globals.t.setProperty(\"first\", 1); }), " + juce::String (row.next) + "][0]"));

        const auto both = [&] { return juce::JSON::toString (eval (*script, "[Globals.t.getProperty(\"first\"), Globals.t.getProperty(\"second\")]"), true); };
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return both() == row.expected; }, 10000)) << row.next << ": " << both();
    }
}

TEST_F (ScriptTasksTest, AnAbortEndsAProgramWhoseOutputOutlivesIt)
{
    // The program leaves a child that keeps the output open; neither an abort without waiting nor
    // the program's own end waits for that child.
    const auto pidFile = folder.getFile().getChildFile ("pid");
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");\n"
                      "Globals.t.setFinishCallback(function(finished, cancelled) { Globals.log.push([\"finish\", finished, cancelled]); });\n"
                      "Globals.t.runProcess(\"sh\", [\"-c\", \"sleep 30 & echo $! > "
                      + pidFile.getFullPathName() + "; exec sleep 30\"], function(task, finished, data) { if (finished) Globals.log.push(data); });")
                     .wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }, 10000));

    evaluateWith (*script, {}, "Globals.t.sendAbortSignal(false)");
    EXPECT_EQ (logOnce (3), R"([["finish", false, false], -1, ["finish", true, true]])");
    ::kill (pidFile.loadFileAsString().trim().getIntValue(), SIGKILL);

    pidFile.deleteFile();
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");\n"
                      "Globals.t.runProcess(\"sh\", [\"-c\", \"sleep 30 & echo $! > "
                      + pidFile.getFullPathName() + "; echo done; exit 4\"], function(task, finished, data) { Globals.log.push(data); });")
                     .wasOk());
    EXPECT_EQ (logOnce (2), R"(["done", 4])");
    ::kill (pidFile.loadFileAsString().trim().getIntValue(), SIGKILL);
}

TEST_F (ScriptTasksTest, ABlockingAbortFromTheTasksOwnThreadOnlyAsksItToStop)
{
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");\n"
                      "Globals.t.setFinishCallback(function(finished, cancelled) { Globals.log.push([\"finish\", finished, cancelled]); });\n"
                      "Globals.t.callOnBackgroundThread(function(task) { task.sendAbortSignal(true); task.setProperty(\"asked\", task.shouldAbort()); });")
                     .wasOk());
    EXPECT_EQ (logOnce (2), R"([["finish", false, false], ["finish", true, true]])");
    EXPECT_TRUE ((bool) evaluateWith (*script, {}, "Globals.t.getProperty(\"asked\")"));
}

TEST_F (ScriptTasksTest, AStopThatOutlastsTheTimeOutRefusesTheNextJob)
{
    // The function ignores the abort until it is released; the script waits the task's time-out,
    // not until the function ends, and the next job is refused while the old one still runs.
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");\n"
                      "Globals.t.setTimeOut(20);\n"
                      "Globals.t.callOnBackgroundThread(function(task) { task.setProperty(\"running\", 1); while (task.getProperty(\"release\") != 1) {} });")
                     .wasOk());
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) evaluateWith (*script, {}, "Globals.t.getProperty(\"running\")") == 1; }, 10000));

    const auto refused = errorOf (*script, "Globals.t.callOnBackgroundThread(function(task) {});");
    EXPECT_TRUE (refused.contains ("The task's previous job did not stop within 20 ms")) << refused;
    evaluateWith (*script, {}, "Globals.t.setProperty(\"release\", 1)");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return errorOf (*script, "Globals.t.callOnBackgroundThread(function(task) { task.setProperty(\"next\", 1); });").isEmpty(); }, 10000));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) evaluateWith (*script, {}, "Globals.t.getProperty(\"next\")") == 1; }, 10000));
}

TEST_F (ScriptTasksTest, ARecompileDoesNotWaitForAFunctionThatIgnoresTheStop)
{
    // The function ignores the stop that the engine's end sends, and no time-out ends it; the
    // recompile goes on without it, and the old engine stays whole until the function has ended.
    ASSERT_TRUE (run ("Globals.t = Engine.createBackgroundTask(\"t\");").wasOk());
    script->getScriptEngine()->maximumExecutionTime = juce::RelativeTime();
    evaluateWith (*script, {},
                  "Globals.t.callOnBackgroundThread(function(task) { task.setProperty(\"running\", 1); "
                  "while (task.getProperty(\"release\") != 1) {} task.setProperty(\"after\", [1, 2].length); })");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) evaluateWith (*script, {}, "Globals.t.getProperty(\"running\")") == 1; }, 10000));

    const juce::var held = global ("t");
    auto* task = dynamic_cast<ScriptingObjects::ScriptBackgroundTask*> (held.getObject());
    ASSERT_NE (task, nullptr);

    // Asked for from another thread, so that a recompile that hangs leaves the message thread
    // free to see it.
    const auto outcome = std::make_shared<CompilationOutcome>();
    std::thread asking ([&] { compileInto (*script, outcome); });
    const auto recompiled = waitForCompilation (*outcome);
    const auto stillRunning = task->isThreadRunning();

    task->setProperty ("release", 1);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return outcome->done.load() && ! task->isThreadRunning(); }, 20000));
    asking.join();

    // The old engine was kept for the function only, and goes once the function has ended.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([] { return WorkerReaper::getNumWaiting() == 0; }, 10000));

    EXPECT_TRUE (recompiled) << "the recompile waited for the function";
    EXPECT_TRUE (stillRunning);
    EXPECT_TRUE (consoleHas (mc, "did not stop"));
    EXPECT_EQ ((int) task->getProperty ("after"), 2);
}

TEST_F (ScriptTasksTest, TimersRefuseShortIntervalsAndStopWithoutACallback)
{
    const auto r = run ("const refused = Engine.createTimerObject();\nrefused.startTimer(10);");
    EXPECT_TRUE (r.getErrorMessage().contains ("Go easy on the timer")) << r.getErrorMessage();

    ASSERT_TRUE (run ("Globals.timer = Engine.createTimerObject();\nGlobals.timer.startTimer(11);\nGlobals.running = Globals.timer.isTimerRunning();").wasOk());
    EXPECT_TRUE ((bool) global ("running"));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! (bool) evaluateWith (*script, {}, "Globals.timer.isTimerRunning()"); }));

    ASSERT_TRUE (run ("Globals.timer = Engine.createTimerObject();\n"
                      "Globals.timer.setTimerCallback(function() { Globals.log.push(this.isTimerRunning()); if (Globals.log.length >= 2) this.stopTimer(); });\n"
                      "Globals.timer.startTimer(20);")
                     .wasOk());
    logOnce (2);

    auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (global ("timer").getObject());
    ASSERT_NE (timer, nullptr);
    ASSERT_EQ (timer->getNumChildElements(), 2);
    EXPECT_EQ (timer->getChildElement (0)->getNameText(), "%PARENT%.durationSinceReset");
    EXPECT_EQ (timer->getChildElement (1)->getNameText(), "%PARENT%.timerCallback");
    EXPECT_EQ (timer->getChildElement (2), nullptr);

    EXPECT_TRUE ((bool) global ("log")[0]);
    EXPECT_TRUE ((bool) global ("log")[1]);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! (bool) evaluateWith (*script, {}, "Globals.timer.isTimerRunning()"); }));
}

TEST_F (ScriptTasksTest, ZipsExtractWithReportsAndWriteNothingOutsideTheTarget)
{
    const auto zipObject = [this] (const char* name, const char* entries) { return juce::var (new ScriptingObjects::ScriptFile (script, makeZip (name, entries))); };

    const auto target = folder.getFile().getChildFile ("out");
    const auto extract = [&] (const juce::var& archive, const juce::String& to, int numReports) {
        EXPECT_TRUE (run ("").wasOk());
        evaluateWith (*script, archive, "h.extractZipFile(\"" + to + "\", true, function(r) { Globals.log.push(r); })");
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() >= numReports; }, 10000));
        return global ("log");
    };

    const auto three = zipObject ("three.zip", "for n in ['a.txt', 'b/c.txt', 'd.txt']: z.writestr(n, n)\n");
    const auto reports = extract (three, target.getFullPathName(), 5);
    ASSERT_EQ (reports.size(), 5);

    const double progress[] = { 0.0, 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 };
    const int status[] = { 0, 1, 1, 1, 2 };
    const char* current[] = { "", "a.txt", "b/c.txt", "d.txt", "" };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ ((int) reports[i]["Status"], status[i]) << i;
        EXPECT_NEAR ((double) reports[i]["Progress"], progress[i], 1e-12) << i;
        EXPECT_EQ (reports[i]["CurrentFile"].toString(), current[i]) << i;
        EXPECT_EQ (reports[i]["Error"].toString(), "") << i;
    }

    EXPECT_EQ (target.getChildFile ("b/c.txt").loadFileAsString(), "b/c.txt");

    // A "~" entry must land in the target, never in the home folder (a scratch one here, should it).
    const brindle::test::ScratchHome home;
    const auto elsewhere = folder.getFile().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.createSymbolicLink (target.getChildFile ("escape"), true));

    const auto hostile = zipObject ("hostile.zip", "z.writestr('../x', 'outside')\n"
                                                   "z.writestr('/tmp/abs-f63', 'outside')\n"
                                                   "link = zipfile.ZipInfo('link')\n"
                                                   "link.external_attr = 0o120777 << 16\n"
                                                   "z.writestr(link, '/etc/passwd')\n"
                                                   "z.writestr('escape/inner.txt', 'outside')\n"
                                                   "z.writestr('~/home.txt', 'home')\n"
                                                   "z.writestr('~/dir/inner.txt', 'inner')\n"
                                                   "z.writestr('ok.txt', 'ok')\n");
    const auto hostileReports = extract (hostile, target.getFullPathName(), 5);
    const auto& last = hostileReports[hostileReports.size() - 1];
    EXPECT_EQ ((int) last["Status"], 2);
    EXPECT_EQ (juce::JSON::toString (last["SkippedEntries"], true), R"(["../x", "/tmp/abs-f63", "link", "escape/inner.txt"])");
    EXPECT_FALSE (folder.getFile().getChildFile ("x").exists());
    EXPECT_FALSE (target.getChildFile ("link").exists());
    EXPECT_FALSE (elsewhere.getChildFile ("inner.txt").exists());
    EXPECT_EQ (target.getChildFile ("ok.txt").loadFileAsString(), "ok");
    EXPECT_EQ (juce::File (target.getFullPathName() + "/~/home.txt").loadFileAsString(), "home");
    EXPECT_EQ (juce::File (target.getFullPathName() + "/~/dir/inner.txt").loadFileAsString(), "inner");
    EXPECT_FALSE (home.folder.getChildFile ("home.txt").exists());
    EXPECT_FALSE (home.folder.getChildFile ("dir").exists());

    const juce::var missing (new ScriptingObjects::ScriptFile (script, folder.getFile().getChildFile ("none.zip")));
    EXPECT_EQ (extract (missing, target.getFullPathName(), 2)[1]["Error"].toString(),
               "Failed to open the zip file " + folder.getFile().getChildFile ("none.zip").getFullPathName());
    EXPECT_EQ (extract (three, "relative", 2)[1]["Error"].toString(), "No target folder to extract into");
}

TEST_F (ScriptTasksTest, AnEntryOverwritingAFolderOrAReadOnlyFileFailsAndLeavesIt)
{
    const auto target = folder.getFile().getChildFile ("out");
    const auto inTheWay = target.getChildFile ("a.txt");

    const std::pair<const char*, std::function<bool()>> cases[] = {
        { "an empty folder", [&] { return inTheWay.createDirectory().wasOk(); } },
        { "a folder", [&] { return inTheWay.getChildFile ("kept.txt").create().wasOk(); } },
        { "a read-only file", [&] { return inTheWay.create().wasOk() && inTheWay.replaceWithText ("kept") && inTheWay.setReadOnly (true); } },
    };

    for (const auto& [what, make] : cases)
    {
        ASSERT_TRUE (make()) << what;
        const auto wasFolder = inTheWay.isDirectory();
        const juce::var archive (new ScriptingObjects::ScriptFile (script, makeZip ("a.zip", "z.writestr('a.txt', 'new')\n")));
        ASSERT_TRUE (run ("").wasOk());
        evaluateWith (*script, archive, "h.extractZipFile(\"" + target.getFullPathName() + "\", true, function(r) { Globals.log.push(r); })");
        const auto last = [this] { return global ("log")[global ("log").size() - 1]; };
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) last()["Status"] == 2; }, 10000));

        EXPECT_EQ (last()["Error"].toString(), "Failed to write to target file: " + inTheWay.getFullPathName()) << what;
        EXPECT_TRUE (wasFolder ? inTheWay.isDirectory() : inTheWay.loadFileAsString() == "kept") << what;
        inTheWay.setReadOnly (false);
        target.deleteRecursively();
    }
}

TEST_F (ScriptTasksTest, ACancelSetOnAnEntrysReportStopsTheExtractionAfterThatEntry)
{
    const auto zip = makeZip ("three.zip", "for n in ['a.txt', 'b.txt', 'c.txt']: z.writestr(n, n)\n");
    ASSERT_TRUE (zip.existsAsFile());

    ASSERT_TRUE (run ("").wasOk());

    // Each report runs as soon as it is made, under the script lock as on the scripting thread,
    // so the script's answer is there before the entry ends; queued reports make that a race.
    juce::WaitableEvent finished;
    script->getScriptEngine()->callbackTaskHandler = [this, &finished] (std::function<juce::Result()> task, bool) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        task();

        if (global ("log").size() > 0 && (int) global ("log")[global ("log").size() - 1][0] == 2)
            finished.signal();
    };

    const auto target = folder.getFile().getChildFile ("out");
    evaluateWith (*script, juce::var (new ScriptingObjects::ScriptFile (script, zip)),
                  "h.extractZipFile(\"" + target.getFullPathName()
                      + "\", true, function(r) { if (r.CurrentFile == \"b.txt\") r.Cancel = true; Globals.log.push([r.Status, r.CurrentFile, r.Error]); })");
    ASSERT_TRUE (finished.wait (10000));

    const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
    const auto reports = global ("log");
    ASSERT_EQ (reports.size(), 5);

    // The script saw the entry's own report before the abort was written into it.
    EXPECT_EQ (juce::JSON::toString (reports, true),
               R"([[0, "", ""], [1, "a.txt", ""], [1, "b.txt", ""], [1, "b.txt", "User abort"], [2, "", "User abort"]])");

    EXPECT_EQ (target.getChildFile ("b.txt").loadFileAsString(), "b.txt");
    EXPECT_FALSE (target.getChildFile ("c.txt").exists());
}
// The extraction writes an entry's end into the report the script was handed for that entry,
// outside a run, while another thread runs the script and its ring passes walk what the script
// let go of, that report too: the write and the walks must not overlap, and the end arrives in
// the report.
TEST_F (ScriptTasksTest, AnEndWrittenIntoAReportTheScriptLetGoOfMeetsNoRingPassOfAnotherThread)
{
    const auto zip = makeZip ("three.zip", "for n in ['a.txt', 'b.txt', 'c.txt']: z.writestr(n, n)\n");
    const auto target = folder.getFile().getChildFile ("out");

    // the script cancels at b.txt's report, which it lets go of
    ASSERT_TRUE (run ("function ring() { var o = {}; o.self = o; }\n"
                      "function report(r) { var k = r; k = 0; if (r.CurrentFile == \"b.txt\") r.Cancel = true;\n"
                      "                     Globals.log.push([r.Status, r.CurrentFile, r.Error]); }")
                     .wasOk());

    auto* engine = script->getScriptEngine();

    // The other thread's runs have no order to the loading thread, so only the write's own scope
    // can order it after the passes.
    RunsOnAnotherThread rings (*engine, eval (*script, "ring"));

    // Each report runs on the extracting thread as it is made, under the script lock as on the
    // scripting thread. Once b.txt's own report ran, this thread takes the script lock, so the
    // extraction stops at its cancel check right before the write, and keeps it while the other
    // thread's passes come round a few times; the steps are told through relaxed counts, which
    // order nothing.
    std::atomic<int> stage { 0 };
    // not JUCE's millisecond counter: the engine's runs write its shared value, and reading it
    // would order this thread after them
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    const auto waitFor = [giveUp] (auto&& condition) {
        while (! condition() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };

    juce::WaitableEvent finished;
    engine->callbackTaskHandler = [this, &finished, &stage, &waitFor] (std::function<juce::Result()> task, bool) {
        juce::var last;

        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
            task();
            const auto log = global ("log");
            last = log[log.size() - 1];
        }

        if ((int) last[0] == 2)
            finished.signal();

        if (last[1].toString() == "b.txt" && last[2].toString().isEmpty())
        {
            stage.store (1, std::memory_order_relaxed);
            waitFor ([&] { return stage.load (std::memory_order_relaxed) == 2; });
        }
    };

    auto extraction = extractOnALoadingThread (zip, target);

    waitFor ([&] { return stage.load (std::memory_order_relaxed) == 1; });

    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        stage.store (2, std::memory_order_relaxed);
        rings.waitForRuns (400);
    }

    const auto done = finished.wait (20000);
    extraction.join();
    rings.stop();
    ASSERT_TRUE (done);

    EXPECT_EQ (juce::JSON::toString (global ("log"), true),
               R"([[0, "", ""], [1, "a.txt", ""], [1, "b.txt", ""], [1, "b.txt", "User abort"], [2, "", "User abort"]])");
    EXPECT_FALSE (target.getChildFile ("c.txt").exists());
}

// An entry that fails ends the extraction with its own report, which the script gets and writes
// into on the scripting thread while the extraction copies it into the last report.
TEST_F (ScriptTasksTest, TheLastReportIsCopiedWholeWhileTheScriptWritesTheFailedEntrysReport)
{
    const auto zip = makeZip ("three.zip", "for n in ['a.txt', 'b.txt', 'c.txt']: z.writestr(n, n)\n");
    const auto target = folder.getFile().getChildFile ("out");

    // a folder that is not empty where b.txt goes: its entry fails
    ASSERT_TRUE (target.getChildFile ("b.txt").getChildFile ("inner").createDirectory().wasOk());
    ASSERT_TRUE (run ("function report(r) { if (r.Status == 1 && r.Error != \"\") Sync.waitForTheLast();\n"
                      "                     r.Seen = true; Globals.log.push([r.Status, r.CurrentFile, r.Error]); }")
                     .wasOk());

    // The reports run as they are made, under the script lock as on the scripting thread; the
    // failed entry's on a thread of its own, which writes into it once the extraction has asked
    // for the last report. The steps are told through relaxed flags, which order nothing.
    std::atomic<bool> lastAsked { false }, failedDone { false };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    const auto waitFor = [giveUp] (const std::atomic<bool>& flag) {
        while (! flag.load (std::memory_order_relaxed) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };

    auto* sync = new juce::DynamicObject();
    sync->setMethod ("waitForTheLast", [&] (const juce::var::NativeFunctionArgs&) {
        waitFor (lastAsked);
        return juce::var();
    });
    script->getScriptEngine()->registerNativeObject ("Sync", sync);

    const auto runLocked = [this] (const std::function<juce::Result()>& task) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        task();
    };

    std::function<juce::Result()> failedReport;
    std::thread scripting;
    script->getScriptEngine()->callbackTaskHandler = [&] (std::function<juce::Result()> task, bool) {
        if (scripting.joinable())
        {
            lastAsked.store (true, std::memory_order_relaxed);
            waitFor (failedDone);
            runLocked (task);
        }
        else if (global ("log").size() == 3)
        {
            failedReport = std::move (task);
            scripting = std::thread ([&] {
                runLocked (failedReport);
                failedDone.store (true, std::memory_order_relaxed);
            });
        }
        else
        {
            runLocked (task);
        }
    };

    auto extraction = extractOnALoadingThread (zip, target);
    extraction.join();
    ASSERT_TRUE (scripting.joinable());
    scripting.join();

    const auto failure = "Failed to write to target file: " + target.getChildFile ("b.txt").getFullPathName();
    EXPECT_EQ (logOnce (5), "[[0, \"\", \"\"], [1, \"a.txt\", \"\"], [1, \"b.txt\", \"\"], [1, \"b.txt\", \"" + failure + "\"], [2, \"\", \"" + failure + "\"]]");
    EXPECT_FALSE (target.getChildFile ("c.txt").exists());
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Held in a task's properties: its end holds the task's end until the probe was called, or
// gives up after a generous cap.
struct HoldsTheTasksEnd : public juce::ReferenceCountedObject
{
    HoldsTheTasksEnd (std::atomic<bool>& e, std::atomic<bool>& c, std::atomic<bool>& l) : inEnd (e), called (c), left (l) {}

    ~HoldsTheTasksEnd() override
    {
        inEnd = true;
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (! called.load() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();

        left = true;
    }

    std::atomic<bool>& inEnd;
    std::atomic<bool>& called;
    std::atomic<bool>& left;
};

// A finish function of C++: notes what a finished run's call found as "this".
struct FinishProbe : public juce::ReferenceCountedObject,
                     public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        if (args.numArguments > 0 && (bool) args.arguments[0])
        {
            auto* task = dynamic_cast<ScriptingObjects::ScriptBackgroundTask*> (args.thisObject.getObject());
            seenMark = task != nullptr ? (int) task->getProperty ("mark") : -1;
            called = true;
        }

        return juce::Result::ok();
    }

    juce::ReferenceCountedObject* getCountedObject() override { return this; }

    std::atomic<int> seenMark { 0 };
    std::atomic<bool> called { false };
};
} // namespace

// A task's last count goes on the message thread, with the hold of its finished run, while
// its finish call waits for the script lock. The call sees the task whole.
TEST_F (ScriptTasksTest, AFinishCallOfATaskLetGoOfElsewhereSeesTheTaskWhole)
{
    std::atomic<bool> inEnd { false }, delivered { false }, locked { false }, endLeft { false };
    const juce::ReferenceCountedObjectPtr<FinishProbe> probe (new FinishProbe());
    ASSERT_TRUE (run ("function work() {}").wasOk());
    const auto work = eval (*script, "work");

    using Task = ScriptingObjects::ScriptBackgroundTask;
    juce::ReferenceCountedObjectPtr<Task> task (new Task (script, "t"));
    task->setProperty ("mark", 7);
    task->setProperty ("held", juce::var (new HoldsTheTasksEnd (inEnd, probe->called, endLeft)));
    task->setFinishCallback (juce::var (probe.get()));

    // Stands for the script's thread at work: the finish call waits for the lock until the
    // message thread let go of the run's hold.
    std::thread scriptsWork ([&] {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        locked = true;

        while (! inEnd.load() && ! delivered.load())
            std::this_thread::yield();
    });

    while (! locked.load())
        std::this_thread::yield();

    auto* t = task.get();
    t->callOnBackgroundThread (work);
    task = nullptr;

    for (int i = 0; i < 20000000 && t->isThreadRunning(); ++i)
        std::this_thread::yield();

    brindle::test::deliverPostedMessages (10000);
    delivered = true;
    scriptsWork.join();

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return probe->called.load(); }, 20000));
    EXPECT_EQ (probe->seenMark.load(), 7) << "the finish call found no task, or one in its end";

    // The task's end may come last on the thread of its finish call: its hold reads this test's
    // flags, so the test stays until it left.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return endLeft.load(); }, 20000));
}
} // namespace norvo::test

namespace norvo::test
{
namespace
{
// Each argument is taken a run at a time: one built a character at a time is copied again for
// every character, and four million of them would not end within the minute.
TEST (ScriptBackgroundTaskArguments, AFourMillionCharacterArgumentIsSplitOffWhole)
{
    using Task = ScriptingObjects::ScriptBackgroundTask;

    juce::String x ("x");

    for (int i = 0; i < 22; ++i)
        x += x;

    struct Case
    {
        juce::String text;
        juce::StringArray expected;
    };

    const std::vector<Case> cases {
        { x, { x } },
        { "a '" + x + "' b", { "a", x, "b" } },
        { "'a b'\"c d\"e f", { "a bc de", "f" } },
        { "\"open quote", { "open quote" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (brindle::test::callWithin (std::chrono::seconds (60), [&] { return Task::splitArguments (c.text); }), c.expected)
            << c.text.substring (0, 20);
}
} // namespace
} // namespace norvo::test

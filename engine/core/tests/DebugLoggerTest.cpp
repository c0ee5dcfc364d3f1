/*
 * Drives the debug logger through its calls and compares the text that reaches the log file, the
 * console or a listener. Checks and messages wait in queues until flush() writes them to the
 * current file, and the fixture's reader flushes and then cuts off the header, so that tests see
 * records only. startLogging() opens a new numbered file, and records still queued at a stop land
 * in the next file, so whether a test flushes before it stops decides where its text is found. The
 * tests flush by hand instead of waiting for a periodic write.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace
{
using namespace norvo;
using DL = DebugLogger;

class DebugLoggerTest : public ::testing::Test
{
protected:
    // The id becomes the first part of logged locations, as in `Chain::voice::SampleRendering`, so
    // the expected texts depend on it.
    DebugLoggerTest() { mc.chain->setId ("Chain"); }

    ~DebugLoggerTest() override
    {
        // A test may end with logging already off, because it stopped the logger or because the
        // error limit switched it off.
        if (logger.isLogging())
            logger.stopLogging();
    }

    // The records written since the header.
    juce::String writtenRecords()
    {
        // Without the flush, entries logged just before would still be queued and missing from the
        // text. The two cuts then find the last header line and step past its end; a file without
        // that line gives an empty string.
        logger.flush();
        return logger.getLogFile()
            .loadFileAsString()
            .fromFirstOccurrenceOf ("Sandboxed: **", false, false)
            .fromFirstOccurrenceOf ("**  \n\n", false, false);
    }

    // Declared before the controller so that the scratch folder is in place when the logger is
    // created and is still there while the controller shuts down.
    brindle::test::ScratchHome home;
    test::TestController mc;
    DL& logger = mc.getDebugLogger();
};

// Builds a quiet signal of 0.25 with chosen samples replaced: { { 3, 40.0f } } gives 64 samples of
// which only number 3 is 40. The indices are not checked, so they must lie below size.
std::vector<float> block (std::initializer_list<std::pair<int, float>> values, int size = 64)
{
    std::vector<float> b ((size_t) size, 0.25f);

    for (auto [index, v] : values)
        b[(size_t) index] = v;

    return b;
}

// Covers how the sample check picks its record: the number of samples over the limit selects click
// or burst, the flag selects the side, and the value shown is the one with the largest magnitude,
// sign kept.
TEST_F (DebugLoggerTest, SampleChecksWriteTheFailureThatFits)
{
    struct Case
    {
        std::vector<float> samples;
        bool left;
        const char* expected;
    };

    // Exactly 32 and -32 still pass, so the first case writes nothing. One sample of 40 is a
    // click, while 40 with 33 is a burst that shows 40.000. In the last case -50 outweighs 40 and
    // is shown as -50.000.
    const Case cases[] = {
        { block ({ { 0, 32.0f }, { 5, -32.0f } }), true, "" },
        { block ({ { 3, 40.0f } }), true,
          "### ClickLeft\n- Time: **T**   / CallbackIndex: **0**  \n- Location: `Chain::voice::SampleRendering`  \n"
          "- AdditionalInfo: **40.000**  \n\n\n" },
        { block ({ { 3, 40.0f }, { 9, 33.0f } }), false,
          "### BurstRight\n- Time: **T**   / CallbackIndex: **0**  \n- Location: `Chain::voice::SampleRendering`  \n"
          "- AdditionalInfo: **40.000**  \n\n\n" },
        { block ({ { 3, 40.0f }, { 9, -50.0f } }), true,
          "### BurstLeft\n- Time: **T**   / CallbackIndex: **0**  \n- Location: `Chain::voice::SampleRendering`  \n"
          "- AdditionalInfo: **-50.000**  \n\n\n" },
    };

    logger.startLogging();

    for (const auto& c : cases)
    {
        logger.checkSampleData (mc.chain.get(), DL::Location::SampleRendering, c.left, c.samples.data(),
                                (int) c.samples.size(), "voice");

        // The time varies; everything else is fixed.
        const auto text = writtenRecords();
        // For the case that logs nothing, this is empty and the replacement below finds no match,
        // so the empty text is compared unchanged.
        const auto t = text.fromFirstOccurrenceOf ("Time: **", false, false).upToFirstOccurrenceOf ("**", false, false);
        EXPECT_EQ (text.replace ("Time: **" + t + "**", "Time: **T**"), juce::String (c.expected));

        // Start each case in a fresh file so that only its records are read.
        logger.stopLogging();
        logger.startLogging();
    }

    // The loop has already stopped and restarted logging after the last case, so this also shows
    // that the last error type outlives a change of file.
    EXPECT_EQ (logger.getLastErrorType(), "BurstLeft");
}

TEST_F (DebugLoggerTest, AssertionsControlsAndSettingsHaveTheirTexts)
{
    logger.startLogging();

    // Only the second call may write a record. Its null processor leaves the location without a
    // chain prefix, and its value of 0.0 leaves out the AdditionalInfo line.
    logger.checkAssertion (nullptr, DL::Location::TimerCallback, true, 1.0);
    logger.checkAssertion (nullptr, DL::Location::TimerCallback, false, 0.0);

    // Changes of one control that come before a flush are merged: 0.3 is written and 0.1 is gone.
    // The change of the other control comes after it in the file.
    for (double v : { 0.1, 0.2, 0.3 })
        logger.logParameterChange ("Knob", v);

    logger.logParameterChange ("Other", "on");

    // Nobody else holds this lock, so the block duties report no inversion here, only the first
    // sample rate and block size, whose old values read -1. The callback index then goes from 0 to
    // 1, which is why the earlier parameter changes carry index 0.
    juce::CriticalSection lock;
    logger.performBlockDuties (44100.0, 512, lock);

    const auto text = writtenRecords();

    EXPECT_TRUE (text.contains ("### Assertion\n"));
    EXPECT_TRUE (text.contains ("- Location: `TimerCallback`  \n\n"));
    EXPECT_FALSE (text.contains ("AdditionalInfo"));
    // Equal first and last positions mean a single occurrence, since the text is already known to
    // be present.
    EXPECT_EQ (text.indexOf ("### Assertion"), text.lastIndexOf ("### Assertion")) << "a true condition logs nothing";

    EXPECT_TRUE (text.contains ("**Parameter Change** ID: `Knob` value: `0.3`  CI: `0`  \n"));
    EXPECT_FALSE (text.contains ("value: `0.1`"));
    EXPECT_LT (text.indexOf ("`Knob`"), text.indexOf ("`Other`"));

    EXPECT_TRUE (text.contains ("### SampleRateChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **-1**  \n- New: **44100**  \n\n"));
    EXPECT_TRUE (text.contains ("### BufferSizeChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **-1**  \n- New: **512**  \n\n"));
    EXPECT_EQ (logger.getCallbackIndex(), 1);
}

// Holds a lock on another thread while it lives.
class LockHolder
{
public:
    // The lock has to be held by a different thread, because a juce::CriticalSection can be
    // entered again by the thread that owns it and would show no contention.
    explicit LockHolder (juce::CriticalSection& lock)
        : thread ([this, &lock] {
              const juce::ScopedLock sl (lock);
              held = true;

              while (! release)
                  juce::Thread::sleep (1);
          })
    {
        // Returning before the thread owns the lock would let the test's block duties find it
        // free, and no inversion would be logged.
        while (! held)
            juce::Thread::sleep (1);
    }

    ~LockHolder()
    {
        // The flag must be set before the join, or the thread would keep sleeping with the lock
        // held and the join would never return.
        release = true;
        thread.join();
    }

private:
    // The flags come before the thread because members are initialised in order of declaration,
    // and the thread reads them as soon as it starts.
    std::atomic<bool> held { false }, release { false };
    std::thread thread;
};

// An inversion is logged when the block duties find the lock held elsewhere. The trace left by the
// last free take is printed with the next inversion and then used up.
TEST_F (DebugLoggerTest, PriorityInversionPrintsTheLastTraceOnce)
{
    // Taken before logging starts, so that only the take below leaves a trace.
    auto& lock = mc.getLock();
    logger.startLogging();

    {
        // No trace was taken yet: the record stands alone.
        const LockHolder holder (lock);
        logger.performBlockDuties (44100.0, 512, lock);
    }

    auto text = writtenRecords();
    EXPECT_TRUE (text.contains ("### PriorityInversion\n- Time: **"));
    EXPECT_TRUE (text.contains ("CallbackIndex: **0**"));
    EXPECT_FALSE (text.contains ("#### Stack back trace"));

    // A free take on the message thread leaves its trace for the next inversion.
    juce::ignoreUnused (mc.getLock());

    {
        const LockHolder holder (lock);
        // Two inversions follow one trace, so the second must be logged without it.
        logger.performBlockDuties (44100.0, 512, lock);
        logger.performBlockDuties (44100.0, 512, lock);
    }

    // These two records are still queued, so the restart puts them at the head of a new file. The
    // first inversion was flushed to the old file and does not disturb the counts below.
    logger.stopLogging();
    logger.startLogging();
    text = writtenRecords();
    EXPECT_NE (text.indexOf ("### PriorityInversion"), text.lastIndexOf ("### PriorityInversion"));
    EXPECT_TRUE (text.contains ("#### Stack back trace\n\n```\n"));
    EXPECT_EQ (text.indexOf ("#### Stack back trace"), text.lastIndexOf ("#### Stack back trace"));
}

// The limit is a share of the block's duration: 10 samples at 100 Hz last 100 ms, so 210 ms is the
// `210.0%` in the record. The sleep of 120 ms stays under it, though it would break the 70 ms of
// level 2.
TEST_F (DebugLoggerTest, PerformanceWarningsFollowTheLevel)
{
    // 100 ms blocks: at level 0 the main render callback may take 210 ms, at level 2 70 ms.
    mc.chain->prepareToPlay (100.0, 10);
    logger.startLogging();

    // The scope measures from its construction to the end of the lambda, so the sleep is the time
    // it sees.
    auto timedScope = [&] (DL::Location l, int ms) {
        const DL::ScopedPerformanceWarning w (mc.chain.get(), l);
        juce::Thread::sleep (ms);
    };

    logger.setPerformanceWarningLevel (0);
    timedScope (DL::Location::MainRenderCallback, 120);
    auto text = writtenRecords();
    EXPECT_TRUE (text.contains ("New Warning level selected: 0(CI: `0`)  \n"));
    EXPECT_FALSE (text.contains ("PerformanceWarning"));

    timedScope (DL::Location::MainRenderCallback, 300);
    // This is just as slow as the scope before it, but it is at another location, so the warning
    // already given holds it back.
    timedScope (DL::Location::SynthChainRendering, 300);
    text = writtenRecords();
    EXPECT_TRUE (text.contains ("### PerformanceWarning\n"));
    EXPECT_TRUE (text.contains ("- Location: `Chain::MainRenderCallback`  \n- Voice Amount: **0**  \n- Limit: `210.0%` Avg: `"));
    EXPECT_EQ (text.indexOf ("### PerformanceWarning"), text.lastIndexOf ("### PerformanceWarning"))
        << "after a warning others wait for the next scope at the warned location";
    // The text written for the new warning level does not count as an error; only the one warning
    // does.
    EXPECT_EQ (logger.getErrorCount(), 1);
}

// Checks both sides of the limit: with 199 entries a scope still starts its timing, with 200 it
// does not.
TEST_F (DebugLoggerTest, ATimingScopeStartsOnlyWhileTheLogTakesEntries)
{
    mc.chain->prepareToPlay (44100.0, 64);
    const auto startsTiming = [&] {
        const DL::ScopedPerformanceWarning w (mc.chain.get(), DL::Location::MainRenderCallback);
        return w.isMeasuring();
    };

    EXPECT_FALSE (startsTiming()) << "logging off";
    logger.startLogging();
    EXPECT_TRUE (startsTiming());

    const auto loud = block ({ { 0, 100.0f } });

    // Each call has one sample over the limit and so makes one click entry, which leaves the count
    // one short of the limit.
    for (int i = 0; i < DL::errorLimit - 1; ++i)
        logger.checkSampleData (nullptr, DL::Location::SampleRendering, true, loud.data(), (int) loud.size());

    logger.flush();
    ASSERT_EQ (logger.getErrorCount(), DL::errorLimit - 1);
    EXPECT_TRUE (startsTiming()) << "199 entries";

    logger.checkSampleData (nullptr, DL::Location::SampleRendering, true, loud.data(), (int) loud.size());
    logger.flush();
    ASSERT_EQ (logger.getErrorCount(), DL::errorLimit);
    EXPECT_FALSE (startsTiming()) << "200 entries";
}

TEST_F (DebugLoggerTest, AfterTheErrorLimitOnlyTextMessagesAreRecorded)
{
    logger.startLogging();
    const auto loud = block ({ { 0, 100.0f } });

    for (int i = 0; i < DL::errorLimit; ++i)
    {
        logger.checkSampleData (nullptr, DL::Location::SampleRendering, true, loud.data(), (int) loud.size());

        // Writes the entries in two batches, after the 100th and the 200th.
        if (i % 100 == 99)
            logger.flush();
    }

    logger.flush();
    EXPECT_EQ (logger.getErrorCount(), DL::errorLimit);
    // Nothing here called stopLogging(); reaching the limit is enough to end logging.
    EXPECT_FALSE (logger.isLogging());

    logger.checkSampleData (nullptr, DL::Location::SampleRendering, true, loud.data(), (int) loud.size());
    logger.checkAssertion (nullptr, DL::Location::Empty, false, 1.0);
    logger.logParameterChange ("Knob", 1);
    logger.logMessage ("still here");

    // Looks only at what follows the last click, where the four calls made after the limit would
    // have left their text.
    const auto text = writtenRecords().fromLastOccurrenceOf ("### ClickLeft", false, false);
    EXPECT_TRUE (text.contains ("still here(CI: `0`)  "));
    EXPECT_FALSE (text.contains ("Assertion"));
    EXPECT_FALSE (text.contains ("ClickLeft"));
    EXPECT_FALSE (text.contains ("Parameter Change"));
}

TEST_F (DebugLoggerTest, FullQueuesDropAndCountWhileLoggingIsOff)
{
    // Sends five messages more than the queue holds. The oldest are kept: with room for 392, m0 to
    // m391 survive and m392 to m396 are dropped and counted.
    for (size_t i = 0; i < DL::queueCapacity + 5; ++i)
        logger.logMessage ("m" + juce::String ((int) i));

    logger.startLogging();
    const auto text = writtenRecords();
    EXPECT_TRUE (text.contains ("m0(CI"));
    EXPECT_TRUE (text.contains ("m391(CI"));
    EXPECT_FALSE (text.contains ("m392(CI"));
    EXPECT_TRUE (text.contains ("**Dropped Records** Count: `5`"));
}

TEST_F (DebugLoggerTest, FilesAreNumberedAndPendingRecordsHeadTheNextOne)
{
    logger.startLogging();
    const auto first = logger.getLogFile();
    // Deliberately not flushed: the stop does not write it to the first file, so it must open the
    // records of the second.
    logger.logMessage ("before the stop");
    logger.stopLogging();

    logger.startLogging();
    const auto second = logger.getLogFile();

    EXPECT_EQ (first, DL::getLogFolder().getChildFile ("Debuglog.txt"));
    EXPECT_EQ (second, DL::getLogFolder().getChildFile ("Debuglog(2).txt"));
    EXPECT_EQ (DL::getLogFolder(), home.folder.getChildFile (".config/NORVO/Logs"));

    EXPECT_TRUE (writtenRecords().startsWith ("before the stop(CI: `0`)  \n"));
    EXPECT_FALSE (first.loadFileAsString().contains ("before the stop"));

    const auto header = second.loadFileAsString();
    EXPECT_TRUE (header.startsWith ("# Debug Log file\n\n\nProduct: **Brindle - Brindle**  \nVersion: **"));
    EXPECT_TRUE (header.contains ("**  \n\n## System details\n\nDevice: **"));
    EXPECT_TRUE (header.contains ("\nOS: **Linux "));
    EXPECT_TRUE (header.contains (" 64bit**  \n"));
    EXPECT_TRUE (header.contains ("\nSandboxed: ** No**  \n\n"));
    EXPECT_FALSE (header.contains ("\r"));
}

// A listener that takes itself or another off while it hears of a start: every listener still
// listed hears it once, one taken off before its turn does not.
TEST_F (DebugLoggerTest, ListenersTakenOffWhileAStartIsToldSkipNoOther)
{
    struct Listener : public DL::Listener
    {
        void loggingStarted() override
        {
            ++numHeard;

            // Only the first listener gets a callback; the other two just count.
            if (onStart)
                onStart();
        }

        int numHeard = 0;
        std::function<void()> onStart;
    };

    for (const auto takesOffTheNext : { false, true })
    {
        SCOPED_TRACE (takesOffTheNext ? "takes off the next" : "takes off itself");
        Listener first, second, third;

        first.onStart = [&] { logger.removeListener (takesOffTheNext ? &second : &first); };

        for (auto* l : { &first, &second, &third })
            logger.addListener (l);

        logger.startLogging();
        logger.stopLogging();

        // The listeners are local to this pass, so none may stay registered past its end. One of
        // them is already off the list, and removing it again has to be harmless.
        for (auto* l : { &first, &second, &third })
            logger.removeListener (l);

        EXPECT_EQ (first.numHeard, 1);
        EXPECT_EQ (second.numHeard, takesOffTheNext ? 0 : 1);
        EXPECT_EQ (third.numHeard, 1);
    }
}

TEST_F (DebugLoggerTest, TheLogIsMarkdownWithHardBreaks)
{
    logger.startLogging();
    const auto loud = block ({ { 0, 100.0f } });
    logger.checkSampleData (mc.chain.get(), DL::Location::SampleRendering, true, loud.data(), (int) loud.size());
    logger.logMessage ("text");
    logger.logMessage ("more");
    logger.flush();

    const auto html = home.folder.getChildFile ("log.html");
    // Needs the cmark tool on the path; without it the command returns a nonzero status and the
    // test ends at the assertion below.
    const auto cmd = "cmark '" + logger.getLogFile().getFullPathName() + "' > '" + html.getFullPathName() + "'";
    ASSERT_EQ (std::system (cmd.toRawUTF8()), 0);

    const auto out = html.loadFileAsString();
    EXPECT_TRUE (out.contains ("<h1>Debug Log file</h1>"));
    EXPECT_TRUE (out.contains ("<h2>System details</h2>"));
    EXPECT_TRUE (out.contains ("<h3>ClickLeft</h3>"));
    EXPECT_TRUE (out.contains ("Product: <strong>Brindle - Brindle</strong><br />"));
    EXPECT_TRUE (out.contains ("<li>Location: <code>Chain::SampleRendering</code></li>"));
    // The two spaces at the end of a message line are what turns into the <br />, keeping
    // consecutive messages in one paragraph but on separate lines.
    EXPECT_TRUE (out.contains ("<p>text(CI: <code>0</code>)<br />\nmore(CI: <code>0</code>)</p>"));
}

TEST_F (DebugLoggerTest, AnUnwritableFileKeepsTheRecordsAndReportsOnce)
{
    logger.startLogging();
    const auto file = logger.getLogFile();
    auto& console = mc.getConsoleHandler();
    // Delivers what the console already has waiting and clears it, so that only reports from the
    // failed writes are counted.
    console.handleAsyncUpdate();
    console.clearHistory();

    // A folder in the file's place cannot be opened, not even by root.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());

    logger.logMessage ("first");
    logger.flush();
    logger.logMessage ("second");
    logger.flush();
    console.handleAsyncUpdate();

    int reports = 0;

    for (const auto& m : console.getHistory())
        reports += m.text.contains ("cannot be written") ? 1 : 0;

    EXPECT_EQ (reports, 1);

    // With the folder gone the file can be created again, and the flush writes both kept messages
    // in order. The header went with the deleted file, so the text starts with the first message.
    ASSERT_TRUE (file.deleteRecursively());
    logger.flush();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("first(CI"));
    EXPECT_TRUE (text.contains ("second(CI"));
    EXPECT_TRUE (text.startsWith ("first(CI")) << "nothing before it was lost";
}

TEST_F (DebugLoggerTest, AudioThreadSideAllocatesNothingWhileThePeriodWrites)
{
    mc.chain->prepareToPlay (44100.0, 64);
    logger.startLogging();
    const auto loud = block ({ { 0, 100.0f }, { 1, -100.0f } });
    const auto quiet = block ({});
    const juce::String id ("voice");
    juce::CriticalSection lock;

    // The processor's weak-reference master exists once a first reference was made.
    logger.checkSampleData (mc.chain.get(), DL::Location::SampleRendering, true, loud.data(), 64, id);

    std::atomic<bool> done { false };
    // Starts at -1 so that a count that was never stored cannot pass for zero.
    int allocations = -1;

    std::thread audio ([&] {
        allocations = test::countAllocations ([&] {
            for (int i = 0; i < 2000; ++i)
            {
                const DL::ScopedPerformanceWarning w (mc.chain.get(), DL::Location::MainRenderCallback);
                // The block size alternates between 64 and 65, so the size change is met again and
                // again and not just in the first pass.
                logger.performBlockDuties (44100.0, 64 + (i % 2), lock);
                logger.checkSampleData (mc.chain.get(), DL::Location::SampleRendering, true, quiet.data(), 64, id);
                logger.checkSampleData (mc.chain.get(), DL::Location::SampleRendering, false, loud.data(), 64, id);
                logger.checkAssertion (mc.chain.get(), DL::Location::SampleRendering, false, 1.0);
            }
        });
        done = true;
    });

    // Keeps writing on this thread while the other one logs, so that both ends of the queues are
    // busy at once.
    while (! done)
        logger.flush();

    audio.join();
    EXPECT_EQ (allocations, 0);
}
} // namespace

#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/tests/ScriptApiFuzz.h"

#include "tests/support/ChildRun.h"
#include "tests/support/Mutator.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace norvo::test
{
namespace
{
using namespace apifuzz;

juce::String environment (const char* name)
{
    const auto* v = std::getenv (name);
    return v != nullptr ? juce::String (juce::CharPointer_UTF8 (v)) : juce::String();
}

juce::int64 fuzzSeed()
{
    const auto text = environment ("BRINDLE_FUZZ_SEED");
    return text.isNotEmpty() ? text.getLargeIntValue() : 20240917;
}

constexpr int callsPerBatch = 150;
constexpr int parallelChildren = 4;

// A child that logs nothing for this long is stuck where the engine's time-out does not reach.
constexpr juce::uint32 silentChildLimitMs = 60000;

struct Finding
{
    juce::String kind, target, script;
    bool alone = false;
};

struct ChildReport
{
    brindle::test::ChildRun::Outcome outcome;
    BatchLog log;
    juce::String output;
};

ChildReport runChild (const juce::StringPairArray& settings, const juce::File& folder, const juce::String& name)
{
    const auto log = folder.getChildFile (name + ".log"), output = folder.getChildFile (name + ".out");
    log.deleteFile();
    auto env = settings;
    env.set ("BRINDLE_FUZZ_LOG", log.getFullPathName());

    brindle::test::ChildRun child ({ "--gtest_filter=ScriptApiFuzzTest.HostileCallsOfEveryFunctionLeaveTheEngineSound" }, env, folder, output);
    juce::int64 lastSize = -1;
    auto lastChange = juce::Time::getMillisecondCounter();

    while (child.isRunning())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        if (const auto size = log.getSize(); size != lastSize)
        {
            lastSize = size;
            lastChange = juce::Time::getMillisecondCounter();
        }
        else if (juce::Time::getMillisecondCounter() - lastChange > silentChildLimitMs)
        {
            child.kill();
        }
    }

    return { child.getOutcome(), readBatchLog (log), output.loadFileAsString() };
}

// How a child that stopped without ending its log died.
juce::String deathOf (const ChildReport& r)
{
    if (r.outcome.killed)
        return "hang";

    if (r.output.contains ("terminate called") || r.output.contains ("uncaught exception"))
        return "exception";

    return "crash";
}

// The findings the instance's other owners are mending; they are shown, not failed.
bool isKnown (const Finding&)
{
    return false;
}

class ScriptApiFuzzTest : public PooledContentTest
{
protected:
    JavascriptMidiProcessor& makeInterface() { return addInterface ({}); }

    juce::StringArray moduleIds()
    {
        juce::StringArray ids;
        Processor::Iterator<Processor> it (mc.getMainSynthChain());

        while (auto* p = it.getNextProcessor())
            ids.addIfNotAlreadyThere (p->getId());

        return ids;
    }

    // The child's half: one batch of calls, or one script, into the log the parent reads.
    void runAsChild()
    {
        auto& p = makeInterface();
        const juce::File log (environment ("BRINDLE_FUZZ_LOG"));

        // One script a line, each in an onInit of its own, in turn.
        if (const auto scripts = environment ("BRINDLE_FUZZ_SCRIPT"); scripts.isNotEmpty())
        {
            juce::StringArray lines;
            lines.addLines (juce::File (scripts).loadFileAsString());
            lines.removeEmptyStrings();
            juce::FileOutputStream out (log);

            for (int i = 0; i < lines.size(); ++i)
            {
                out << "CALL " << i << " " << environment ("BRINDLE_FUZZ_TARGET") << "\t" << lines[i] << "\n";
                out.flush();
                juce::String error;

                if (const auto finding = runOne (p, lines[i], &error); finding.isNotEmpty())
                    out << "FINDING " << i << " " << finding << "\n";

                out << "DONE " << i << " " << error.upToFirstOccurrenceOf ("\n", false, false) << "\n";
                out.flush();
            }

            out << "END\n";
            return;
        }

        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (juce::File (environment ("BRINDLE_FUZZ_POOL")).loadFileAsString(), parsed).wasOk());
        runBatch (p, poolFromVar (parsed), environment ("BRINDLE_FUZZ_BATCH_SEED").getLargeIntValue(), environment ("BRINDLE_FUZZ_FIRST").getIntValue(),
                  environment ("BRINDLE_FUZZ_COUNT").getIntValue(), log);
    }

    // Every call of a batch, a fresh child taking over after the call that ended the last one.
    void runBatchInChildren (int batch, int count, const juce::File& poolFile)
    {
        for (int first = 0; first < count;)
        {
            juce::StringPairArray env;
            env.set ("BRINDLE_FUZZ_POOL", poolFile.getFullPathName());
            env.set ("BRINDLE_FUZZ_BATCH_SEED", juce::String (fuzzSeed() * 1000003 + batch));
            env.set ("BRINDLE_FUZZ_FIRST", juce::String (first));
            env.set ("BRINDLE_FUZZ_COUNT", juce::String (count));

            const auto r = runChild (env, folder, "batch-" + juce::String (batch) + "-" + juce::String (first));
            const std::lock_guard<std::mutex> lock (mutex);

            callsMade += r.log.callsDone;
            scriptErrors += r.log.scriptErrors;

            for (const auto& [type, n] : r.log.callsPerType)
                callsPerType[type] += n;

            for (const auto& [type, n] : r.log.errorsPerType)
                errorsPerType[type] += n;

            for (const auto& line : r.log.findings)
            {
                juce::StringArray parts;
                parts.addTokens (line, "\t", {});
                add ({ parts[0], parts[1], parts.joinIntoString ("\t", 2) });
            }

            if (r.log.ended && r.outcome.succeeded())
                return;

            const auto culprit = r.log.lastStarted;

            if (culprit < 0)
            {
                // It died outside a call: while starting, or while ending after the batch.
                const auto last = r.log.started.empty() ? Call() : r.log.started.rbegin()->second;
                add ({ deathOf (r), r.log.ended ? "(teardown after " + last.target + ")" : "(start)", last.script });
                return;
            }

            ++callsMade;
            add ({ deathOf (r), r.log.started.at (culprit).target, r.log.started.at (culprit).script });
            first = culprit + 1;
        }
    }

    void add (const Finding& f)
    {
        for (const auto& known : findings)
            if (known.kind == f.kind && known.target == f.target)
                return;

        findings.push_back (f);
    }

    // Whether the script shows the finding in a fresh instance of its own.
    bool reproducesAlone (const Finding& f)
    {
        const auto script = folder.getChildFile ("alone.js");
        script.replaceWithText (f.script);
        juce::StringPairArray env;
        env.set ("BRINDLE_FUZZ_SCRIPT", script.getFullPathName());
        env.set ("BRINDLE_FUZZ_TARGET", f.target);
        const auto r = runChild (env, folder, "alone");
        return ! r.log.findings.isEmpty() || ! r.log.ended || ! r.outcome.succeeded();
    }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("script-api-fuzz-" + juce::String ((int) getpid())) };
    std::mutex mutex;
    std::vector<Finding> findings;
    std::map<juce::String, int> callsPerType, errorsPerType;
    int callsMade = 0, scriptErrors = 0;
};
} // namespace

// Every function of every namespace and object type the script API hands out, called with
// hostile arguments (extreme numbers, huge and malformed texts, huge and cyclic values, other
// types' objects, callbacks that shrink or drop what the call works on, call it again or throw)
// in an onInit of its own. None crashes, hangs, throws past the engine or leaves it unsound.
TEST_F (ScriptApiFuzzTest, HostileCallsOfEveryFunctionLeaveTheEngineSound)
{
    if (environment ("BRINDLE_FUZZ_LOG").isNotEmpty())
    {
        runAsChild();
        return;
    }

    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto scratchFile = folder.getChildFile ("files").getChildFile ("fuzz.txt");
    scratchFile.create();

    const auto pool = discover (makeInterface(), moduleIds(), scratchFile);
    const auto poolFile = folder.getChildFile ("pool.json");
    poolFile.replaceWithText (juce::JSON::toString (toVar (pool)));

    size_t numFunctions = 0;

    for (const auto& t : pool)
        numFunctions += t.methods.size();

    // The walk reached the namespaces and the objects they hand out.
    EXPECT_GT (pool.size(), 40u);

    const auto total = brindle::test::fuzzIterations (1200);
    const auto numBatches = (total + callsPerBatch - 1) / callsPerBatch;
    std::atomic<int> nextBatch { 0 };
    std::vector<std::thread> workers;

    for (int w = 0; w < parallelChildren; ++w)
        workers.emplace_back ([&] {
            for (int b = nextBatch++; b < numBatches; b = nextBatch++)
                runBatchInChildren (b, juce::jmin (callsPerBatch, total - b * callsPerBatch), poolFile);
        });

    for (auto& w : workers)
        w.join();

    for (auto& f : findings)
        f.alone = reproducesAlone (f);

    std::map<juce::String, int> perClass;
    std::cout << "script API fuzz, seed " << fuzzSeed() << ": " << pool.size() << " types, " << numFunctions << " functions, " << callsMade
              << " calls, " << scriptErrors << " of them stopped by a script error\n";

    for (const auto& t : pool)
        std::cout << "  " << t.name << ": " << t.methods.size() << " functions, " << callsPerType[t.name] << " calls, " << errorsPerType[t.name] << " of them stopped by a script error\n";

    for (const auto& f : findings)
    {
        ++perClass[f.kind];
        const auto line = "[" + f.kind + "] " + f.target + (f.alone ? "" : " (after the batch's earlier calls)") + ": " + f.script;
        std::cout << line << "\n";

        if (! isKnown (f))
            ADD_FAILURE() << line;
    }

    for (const auto* kind : { "crash", "hang", "exception", "broken" })
        std::cout << "  findings " << kind << ": " << perClass[kind] << "\n";

    if (environment ("BRINDLE_FUZZ_KEEP").isEmpty())
        folder.deleteRecursively();
}

namespace
{
struct HoldsItself
{
    const char* name;
    const char* onInit;
};

// The findings of the fuzzer above whose value holds itself, or nests too deep to be written.
const HoldsItself valuesThatHoldThemselves[] = {
    { "a waveform's value kept over a compilation",
      "var c = {}; c.self = c; const w = Content.addAudioWaveform(\"W\"); w.setValue(c);" },
    { "a panel's value made to hold itself after it was set",
      "var c = {}; const p = Content.addPanel(\"P\"); p.setValue(c); c.self = c;" },
    { "a value nested deeper than a JSON text may",
      "var c = {}; var d = c; for (var i = 0; i < 2000; i++) { d.x = {}; d = d.x; } const p = Content.addPanel(\"P\"); p.setValue(c);" },
};
} // namespace

// A component's value that holds itself cannot be written when the interface keeps its values
// over a compilation; the value is left out with the reason on the console.
TEST_F (ScriptApiFuzzTest, AValueThatCannotBeWrittenIsLeftOutWhenTheValuesAreKept)
{
    auto& p = makeInterface();

    for (const auto& row : valuesThatHoldThemselves)
    {
        mc.getConsoleHandler().clearHistory();
        juce::String error;
        EXPECT_EQ (runOne (p, row.onInit, &error), juce::String()) << row.name;
        EXPECT_TRUE (error.isEmpty()) << row.name << ": " << error;
        EXPECT_EQ (runOne (p, "var x = 1;"), juce::String()) << row.name;
        EXPECT_TRUE (consoleShows ("is not kept")) << row.name;
    }
}
} // namespace norvo::test

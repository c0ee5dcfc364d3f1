#include "scripting/content/tests/ContentTestSupport.h"

#include "scripting/api/JavascriptThreadPool.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
class ContentEndTest : public ContentTest
{
protected:
    // Waits until the jobs queued for the scripting thread so far have run: the attach's first
    // send is one, which would run the target there beside the audio thread's.
    void drainScriptingThread (JavascriptProcessor& p)
    {
        std::atomic<bool> reached { false };
        JavascriptThreadPool::getOrCreate (mc).addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &p, [&reached] (JavascriptProcessor*) {
            reached = true;
            return juce::Result::ok();
        });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return reached.load(); }, 5000));
    }
};

// The script's offline-switch target counts the switches to offline into an array the interface
// and the globals hold, pushing the array's length, so a whole array reads 0, 1, 2... The attach's
// first send, of the realtime state, runs on the scripting thread and writes nothing.
const char* const countingScript = "const var shared = [];\n"
                                   "Globals.shared = shared;\n"
                                   "Content.kept = { s: shared };\n"
                                   "inline function count(v) { if (v) { shared.push(shared.length); if (shared.length > 40) shared.clear(); } }\n"
                                   "const var b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n"
                                   "b.addListener(0, \"count\", count);\n"
                                   "b.attachToNonRealtimeChange(\"src\");\n";

// What the script is compiled into again: the same source whose target writes nothing, as the
// new attach's first send, of the state at that moment, runs it on the scripting thread.
const char* const quietScript = "const var b = Engine.createBroadcaster({id: \"offline\", args: [\"isNonRealtime\"]});\n"
                                "inline function count(v) {}\n"
                                "b.addListener(0, \"count\", count);\n"
                                "b.attachToNonRealtimeChange(\"src\");\n";

bool countsFromZero (const juce::var& array)
{
    auto* a = array.getArray();

    if (a == nullptr)
        return false;

    for (int i = 0; i < a->size(); ++i)
        if ((int) a->getReference (i) != i)
            return false;

    return true;
}
} // namespace

// The module goes, or its script is compiled again, while the audio thread's offline switch runs
// the script's realtime target: the module's script and its interface go only once no run of
// their engine is inside, and the array the runs wrote is left whole where the globals keep it.
TEST_F (ContentEndTest, AScriptThatGoesWhileTheAudioThreadRunsItLeavesWhatTheRunsWrote)
{
    struct Case
    {
        const char* name;
        bool removed;
    };

    const Case cases[] = {
        { "the module deleted", true },
        { "the script compiled again", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int round = 0; round < 3; ++round)
        {
            auto& p = addCompiledInterface (midiChain(), countingScript);
            juce::WeakReference<ScriptingApi::Content> gone (&content (p));
            drainScriptingThread (p);

            std::atomic<bool> rendering { true };
            std::atomic<int> blocks { 0 };
            std::thread audioThread ([&] {
                for (int i = 0; rendering.load(); ++i)
                {
                    mc.requestNonRealtimeMode (i % 2 == 0);
                    mc.processBlockInChunks (hostAudio, hostMidi);
                    ++blocks;
                }
            });

            ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return blocks.load() > 4; }, 5000));

            if (c.removed)
                midiChain().getHandler()->remove (&p, true);
            else
            {
                p.getSnippet (JavascriptMidiProcessor::onInit)->replaceAllContent (quietScript);
                EXPECT_TRUE (compile (p).r.wasOk());
            }

            rendering = false;
            audioThread.join();

            const auto shared = global ("shared");
            EXPECT_TRUE (countsFromZero (shared)) << juce::JSON::toString (shared, true);

            if (c.removed)
                EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return gone.get() == nullptr; }, 5000));
            else
                midiChain().getHandler()->remove (&p, true);
        }
    }
}
} // namespace norvo::test

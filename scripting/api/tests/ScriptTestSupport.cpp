/*
 * Drives script processors in a test's engine and checks them while other threads call, read or
 * delete them. The fixture's helpers build on one another: a callback text is put into a snippet,
 * the module is compiled, then a note is rendered or an expression evaluated. Compiling waits for
 * its outcome and, with a started host, may render a block itself to get suspended audio going
 * again. That path finds the fixture through a file-level pointer which its constructor sets and
 * its destructor clears. Most failed checks are recorded and the helper carries on, but a failed
 * ASSERT leaves the function it stands in.
 */
#include "scripting/api/tests/ScriptTestSupport.h"
#include "scripting/api/tests/CompilationWait.h"

#include "tests/support/AllocationCounter.h"

#include "scripting/api/ScriptProcessorKeys.h"

#include "engine/core/controller/CodeHandler.h"

#include "engine/modules/synths/SynthKeys.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace norvo::test
{
// The thread begins calling at once, so the flag and the counter it uses must already be
// constructed when the thread member is. The function is captured by value, the engine by
// reference: the engine has to outlive the thread.
RunsOnAnotherThread::RunsOnAnotherThread (NorvoJavascriptEngine& engine, const juce::var& function)
    : thread ([this, &engine, function] {
          while (running.load())
          {
              juce::Result r = juce::Result::ok();
              engine.callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs ({}, nullptr, 0), &r);
              // A failed call is recorded but still counted, so waiting for runs goes on even if
              // the script reports errors.
              EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
              numRuns.fetch_add (1, std::memory_order_relaxed);
          }
      })
{
}

// Counts from the moment of the call: with 7 runs done and n = 3 it returns at 10. The first run
// counted may have begun before the call. After 20 seconds it returns without recording a failure.
void RunsOnAnotherThread::waitForRuns (int n) const
{
    const auto from = getNumRuns();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (getNumRuns() < from + n && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
}

// The loop looks at the flag only between calls, so the join waits for a call in progress to
// return. The joinable test makes a second stop do nothing.
void RunsOnAnotherThread::stop()
{
    running = false;

    if (thread.joinable())
        thread.join();
}

void expectReadsWholeWhileTheScriptWrites (MainController& mc, JavascriptProcessor& p, int numWrites, const std::function<juce::String()>& read,
                                           const std::function<juce::String (int)>& textAfter, ScriptWriter writer)
{
    // The empty text is accepted too, for a read that finds nothing yet.
    juce::StringArray written { juce::String() };

    // Starts at 0, the text before the first write: for numWrites = 2 the list holds the empty
    // text and the texts after 0, 1 and 2 writes. It is complete before the script thread starts,
    // so it needs no lock.
    for (int i = 0; i <= numWrites; ++i)
        written.add (textAfter (i));

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 1; i <= numWrites; ++i)
        {
            const auto write = "write(" + juce::String (i) + ")";

            // Only the other kind of writer holds the script lock during the write; this one
            // writes without it.
            if (writer == ScriptWriter::audioThread)
                ScriptChainTest::eval (p, write);
            else
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                ScriptChainTest::eval (p, write);
            }
        }

        done = true;
    });

    int unwritten = 0;
    juce::String firstUnwritten;

    while (! done.load())
    {
        const auto text = read();

        // The counter goes up only for a text not in the list, and its old value 0 picks out the
        // first, the one shown in the failure message.
        if (! written.contains (text) && unwritten++ == 0)
            firstUnwritten = text;
    }

    // The thread uses locals of this function by reference, so it must end before they do. After
    // the join the final text is settled and can be compared exactly.
    script.join();

    EXPECT_EQ (unwritten, 0) << "a text the script never left, first: " << firstUnwritten;
    EXPECT_EQ (read(), textAfter (numWrites));
}

namespace
{
// The test under way, whose host may have to give the block a suspended audio waits for.
ScriptChainTest* runningChainTest = nullptr;
} // namespace

ScriptChainTest::ScriptChainTest()
{
    runningChainTest = this;
}

ScriptChainTest::~ScriptChainTest()
{
    // Cleared first, so that a compilation's wait can no longer reach a fixture being destroyed.
    // The scripting thread is then stopped while the fixture's members still exist.
    runningChainTest = nullptr;

    if (auto* t = mc.getScriptingThread())
        t->stopAndFlush();
}

juce::var ScriptChainTest::eval (JavascriptProcessor& p, const juce::String& expression)
{
    juce::Result r = juce::Result::ok();
    auto v = p.getScriptEngine()->evaluate (expression, &r);
    EXPECT_TRUE (r.wasOk()) << expression << ": " << r.getErrorMessage();
    return v;
}

juce::var ScriptChainTest::execute (JavascriptProcessor& p, const juce::String& statements, const juce::String& expression)
{
    const auto r = p.getScriptEngine()->execute (statements);
    EXPECT_TRUE (r.wasOk()) << statements << ": " << r.getErrorMessage();
    return eval (p, expression);
}

// Gives an empty string when the statements run without error.
juce::String ScriptChainTest::errorOf (JavascriptProcessor& p, const juce::String& statements)
{
    return p.getScriptEngine()->execute (statements).getErrorMessage();
}

// The order is the test: the module is removed while the caller is still calling, and only then is
// the caller told to stop. The counts are read after the join, when it adds nothing more.
void ScriptChainTest::deleteWhileItsScriptIsCalled (Processor& module, const std::function<bool()>& calledForAWhile, std::atomic<bool>& calling,
                                                    std::thread& caller)
{
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (calledForAWhile, 5000));
    midiChain().getHandler()->remove (&module, true);
    calling = false;
    caller.join();
    expectTheCountsWhole();
}

void ScriptChainTest::expectTheCountsWhole()
{
    const auto shared = global ("shared");
    auto* a = shared.getArray();
    ASSERT_NE (a, nullptr);

    // Each element must equal its index: 0, 1, 2 passes, while 0, 2 fails at index 1 because a
    // count was lost. An empty array passes.
    for (int i = 0; i < a->size(); ++i)
        EXPECT_EQ ((int) a->getReference (i), i);
}

juce::var ScriptChainTest::evaluateWith (JavascriptProcessor& p, const juce::var& object, const juce::String& expression)
{
    auto* engine = p.getScriptEngine();
    // The expression reaches the object under the name h, which stays registered afterwards.
    engine->registerNativeObject ("h", object);
    juce::Result r = juce::Result::ok();
    auto v = engine->evaluate (expression, &r);
    EXPECT_TRUE (r.wasOk()) << expression << ": " << r.getErrorMessage();
    return v;
}

// Replaces only the callbacks in the map and does not compile; the caller does that.
void ScriptChainTest::setCallbacks (JavascriptMidiProcessor& p, const std::map<int, juce::String>& callbacks)
{
    for (const auto& [index, text] : callbacks)
        p.getSnippet (index)->replaceAllContent (text);
}

void ScriptChainTest::setNoteCallbackWriting (JavascriptMidiProcessor& p, const NoteCallbackWrite& w)
{
    // The write text goes in as it stands, so it brings its own semicolon, while the read is an
    // expression that gets one here. Both can use n, the note number.
    setCallbacks (p, { { JavascriptMidiProcessor::Callback::onNoteOn, juce::String ("function onNoteOn()\n{\n    local n = Message.getNoteNumber();\n    ")
                                                                          + w.write + "\n    Globals.seen = " + w.read + ";\n}\n" } });
    const auto r = compile (p);
    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
}

int ScriptChainTest::renderNoteCounting (int noteNumber, int (*counter) (const std::function<void()>&))
{
    mc.addEventToNextBlock (makeEvent (NorvoEvent::Type::NoteOn, noteNumber, 90, 1, 10));
    // Stays -1 if the counter never ran, so a check for 0 cannot pass by accident. The event is
    // queued outside the counted part, which covers only the processing of the block.
    int count = -1;
    audio.run ([&] { count = counter ([&] { mc.processBlockInChunks (hostAudio, hostMidi); }); });
    return count;
}

int ScriptChainTest::renderNoteCountingAllocations (int noteNumber) { return renderNoteCounting (noteNumber, countAllocations); }

int ScriptChainTest::renderNoteCountingLocks (int noteNumber) { return renderNoteCounting (noteNumber, countLocks); }

void ScriptChainTest::expectReportFromANoteCallback (const juce::String& onInit, const juce::String& call, const juce::String& report)
{
    auto& p = addScript ({ { JavascriptMidiProcessor::Callback::onInit, onInit }, { JavascriptMidiProcessor::Callback::onNoteOn, onNoteOn (call) } });
    mc.getConsoleHandler().clearHistory();

    // A first note sets up what the audio thread keeps from then on.
    renderNoteCountingAllocations (60);
    EXPECT_EQ (renderNoteCountingAllocations (62), 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return consoleHas (mc, report); }, 5000));

    mc.chain->getMidiProcessorChain().getHandler()->remove (&p);
}

ModulatorSynth* ScriptChainTest::addChildSynth (const juce::String& id)
{
    return addTo<ModulatorSynth> (*mc.chain, SynthTypeIds::WavetableSynth, id);
}

JavascriptMidiProcessor& ScriptChainTest::addScript (const std::map<int, juce::String>& callbacks)
{
    auto& p = addByType<JavascriptMidiProcessor> (MidiTypeIds::ScriptProcessor);
    setCallbacks (p, callbacks);
    const auto r = compile (p);
    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    return p;
}

JavascriptMidiProcessor& ScriptChainTest::addCompiledInterface (MidiProcessorChain& chain, const juce::String& onInit)
{
    auto* factory = chain.getFactoryType();
    auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Interface"));
    EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
    p->getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (onInit);
    const auto r = compile (*p);
    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    return *p;
}

void ScriptChainTest::expectObjectGoesWithItsScript (MidiProcessorChain& chain, const juce::String& onInit, bool compiledAgain)
{
    auto& p = addCompiledInterface (chain, onInit);

    // A weak reference sees the object go without keeping it alive. The inner scope matters: the
    // value holds a strong reference, and the waits below would time out if it still existed.
    juce::WeakReference<ConstScriptingObject> object;
    {
        auto value = eval (p, "o");
        object = dynamic_cast<ConstScriptingObject*> (value.getObject());
        ASSERT_NE (object.get(), nullptr);
    }

    if (compiledAgain)
    {
        EXPECT_TRUE (compile (p).r.wasOk());
        // The object must go while the module is still in the chain, so the module is removed only
        // afterwards. In the other branch the removal itself has to release it.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return object.get() == nullptr; }));
        chain.getHandler()->remove (&p);
    }
    else
    {
        chain.getHandler()->remove (&p);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return object.get() == nullptr; }));
    }
}

void ScriptChainTest::restoreWithNetwork (JavascriptProcessor& module, const juce::ValueTree& network)
{
    auto& p = *dynamic_cast<Processor*> (&module);
    auto v = p.exportAsValueTree();
    juce::ValueTree networks (ScriptProcessorKeys::Networks);
    // A tree node can have only one parent, so a copy is added and the caller's tree stays as it
    // was.
    networks.addChild (network.createCopy(), -1, nullptr);
    v.addChild (networks, -1, nullptr);
    p.restoreFromValueTree (v);

    const auto r = compile (module);
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
}

// Matches any part of a message and rescans the history on each poll, returning false if the text
// has not come within 2000 ms.
bool consoleHas (MainController& mc, const juce::String& text)
{
    return brindle::test::runMessageLoopUntil ([&] {
        for (const auto& m : mc.getConsoleHandler().getHistory())
            if (m.text.contains (text))
                return true;

        return false;
    },
                                               2000);
}

JavascriptProcessor::SnippetResult ScriptChainTest::compile (JavascriptProcessor& p)
{
    const auto outcome = startCompiling (p);

    // A started host goes on calling blocks. The fixture's calls them only in its tests, so a
    // block that left the audio suspended would keep it so, and the compilation's report waits
    // for the audio to run again: the host gives the one block a real host would.
    EXPECT_TRUE (waitForCompilation (*outcome, [] {
        auto* t = runningChainTest;

        if (t == nullptr || ! t->hostStarted)
            return;

        auto& ksh = t->mc.getKillStateHandler();

        // A block is rendered only if all three hold: audio is running, its state is suspended and
        // no ticket is open. While a ticket is open the wait just polls again.
        if (ksh.isAudioRunning() && ksh.getState() == MainController::KillStateHandler::State::Suspended && ksh.getNumOpenTickets() == 0)
            t->renderHostBlock();
    }));

    // The result is read only once done is set. Otherwise a failed result is returned, so callers
    // that check wasOk also notice a compilation that did not end.
    return outcome->done.load() ? outcome->result : JavascriptProcessor::SnippetResult { juce::Result::fail ("The compilation did not end"), 0 };
}
} // namespace norvo::test

#include "scripting/api/ScriptThreadSafeStorage.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
class ScriptObjectCyclesTest : public ScriptChainTest
{
};
} // namespace

// A script object that keeps a function or a value which leads back to the object itself goes
// with the module all the same: nothing outside the script holds the ring.
TEST_F (ScriptObjectCyclesTest, AnObjectWhoseCallbackLeadsBackToItGoesWithItsModule)
{
    struct Case
    {
        const char* name;
        const char* onInit;
    };

    const Case cases[] = {
        { "a timer whose callback captures it", "const var o = Engine.createTimerObject(); o.setTimerCallback(function [o]() { o.stopTimer(); });" },
        { "a timer whose callback reaches it through an object", "const var o = Engine.createTimerObject(); const var s = { t: o }; o.setTimerCallback(function [s]() { s.t.stopTimer(); });" },
        { "a broadcaster whose listener captures it", "const var o = Engine.createBroadcaster({ id: \"b\", args: [\"x\"] }); o.addListener(\"t\", \"cap\", function [o](x) { return o; });" },
        { "a background task whose function captures it", "const var o = Engine.createBackgroundTask(\"t\"); o.setFinishCallback(function [o](a, b) { return o; });" },
        { "a timer whose callback holds nothing of it", "const var o = Engine.createTimerObject(); o.setTimerCallback(function() {});" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = addCompiledInterface (midiChain(), c.onInit);

        juce::WeakReference<ConstScriptingObject> object;
        {
            auto value = eval (p, "o");
            object = dynamic_cast<ConstScriptingObject*> (value.getObject());
            ASSERT_NE (object.get(), nullptr);
        }

        midiChain().getHandler()->remove (&p);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return object.get() == nullptr; }));
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A native object that a ring of the script's values holds, or that holds itself through what it
// keeps, goes when its script is compiled again and when its module goes.
TEST_F (ScriptObjectCyclesTest, AnObjectInARingGoesWithItsScriptWhenItIsCompiledAgainOrItsModuleGoes)
{
    struct Case
    {
        const char* name;
        const char* onInit;
    };

    const Case cases[] = {
        { "a broadcaster that is its own listener's object", "var o = Engine.createBroadcaster({ id: \"b\", args: [\"x\"] }); o.addListener(o, \"self\", function(x) {});" },
        { "a broadcaster whose last message holds it", "var o = Engine.createBroadcaster({ id: \"b\", args: [\"x\"] }); o.sendSyncMessage([[o]]);" },
        { "a broadcaster's ring message replaced by the next",
          "var o = Engine.createBroadcaster({ id: \"b\", args: [\"x\"] }); o.addListener(\"t\", \"ring\", function(x) { if (isDefined(x.length)) x.push(x); }); "
          "o.sendSyncMessage([[o]]); o.sendSyncMessage([1]);" },
        { "a broadcaster's ring message made by the script, replaced by the next",
          "var o = Engine.createBroadcaster({ id: \"b\", args: [\"x\"] }); var c = { s: o }; c.self = c; o.sendSyncMessage([c]); c = 0; o.sendSyncMessage([1]);" },
        { "a storage that stores itself", "var o = Engine.createThreadSafeStorage(); o.store([o]);" },
        { "a ring of plain objects stored over", "var o = Engine.createThreadSafeStorage(); var c = { s: o }; c.self = c; c = 0;" },
        { "a ring of plain objects declared again", "var o = Engine.createThreadSafeStorage(); var c = { s: o }; c.list = [c]; var c = 0;" },
        { "a ring taken out of a list", "var o = Engine.createThreadSafeStorage(); var l = [{ s: o }]; l[0].self = l[0]; l.clear();" },
        { "a ring stored over in a storage", "var o = Engine.createThreadSafeStorage(); var c = { s: o }; c.self = c; o.store(c); c = 0; o.store(0);" },
        { "a background task whose property holds it", "var o = Engine.createBackgroundTask(\"t\"); o.setProperty(\"self\", [o]);" },
        { "a ring stored over in a task's property",
          "var o = Engine.createBackgroundTask(\"t\"); o.setProperty(\"p\", [o]); o.getProperty(\"p\").push(o.getProperty(\"p\")); o.setProperty(\"p\", 0);" },
        { "a ring stored over in a storage, made where it is stored",
          "var o = Engine.createThreadSafeStorage(); o.store([o]); o.load().push(o.load()); o.store(0);" },
    };

    for (const bool compiledAgain : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (compiledAgain ? ", compiled again" : ", module removed"));
            expectObjectGoesWithItsScript (midiChain(), c.onInit, compiledAgain);
        }
    }
}

// A storage that C++ code still holds when its script is compiled again keeps its value, even one
// that holds the storage itself.
TEST_F (ScriptObjectCyclesTest, AStorageHeldOutsideKeepsItsValueAcrossACompile)
{
    auto& p = addCompiledInterface (midiChain(), "var o = Engine.createThreadSafeStorage(); o.store([o, 5]);");
    auto held = eval (p, "o");
    auto* storage = dynamic_cast<ScriptingObjects::ScriptThreadSafeStorage*> (held.getObject());
    ASSERT_NE (storage, nullptr);

    EXPECT_TRUE (compile (p).r.wasOk());

    const auto value = storage->load();
    ASSERT_EQ (value.size(), 2);
    EXPECT_EQ (value[0].getObject(), storage);
    EXPECT_EQ ((int) value[1], 5);

    // the test made the ring outside the script, and takes it apart itself
    storage->clear();
}
} // namespace norvo::test

namespace norvo::test
{
// A timer whose callback builds rings in every run keeps only a bounded number of them alive
// while the script runs on, not every one until the script is compiled again; the rings the
// script keeps in a list stay whole. One ring of each run holds a storage the test watches.
TEST_F (ScriptObjectCyclesTest, RingsATimerBuildsRunAfterRunGoWhileTheScriptRuns)
{
    constexpr int numWatched = 60;
    constexpr int keptEvery = 10;

    auto& p = addCompiledInterface (midiChain(), juce::String ("reg i = 0;\nconst var pool = [];\nfor (i = 0; i < ") + juce::String (numWatched)
                                                     + "; i++) pool.push(Engine.createThreadSafeStorage());\n"
                                                       "const var kept = [];\n"
                                                       "const var t = Engine.createTimerObject();\n"
                                                       "t.setTimerCallback(function() {\n"
                                                       "  for (var j = 0; j < 20; j++) {\n"
                                                       "    var o = { n: -1 }; o.self = o;\n"
                                                       "    if (j == 0) { o.s = pool.pop(); o.n = pool.length; if (o.n % "
                                                     + juce::String (keptEvery) + " == 0) kept.push(o); }\n"
                                                                                  "  }\n"
                                                                                  "  if (pool.length == 0) t.stopTimer();\n"
                                                                                  "});");

    std::vector<juce::WeakReference<ConstScriptingObject>> storages;

    for (int i = 0; i < numWatched; ++i)
    {
        const auto value = eval (p, "pool[" + juce::String (i) + "]");
        storages.emplace_back (dynamic_cast<ConstScriptingObject*> (value.getObject()));
        ASSERT_NE (storages.back().get(), nullptr);
    }

    eval (p, "t.startTimer(20)");
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) eval (p, "pool.length") == 0; }));

    int alive = 0;

    for (int i = 0; i < numWatched; ++i)
    {
        const bool isKept = i % keptEvery == 0;
        EXPECT_EQ (storages[(size_t) i].get() != nullptr || ! isKept, true) << "kept ring " << i;
        alive += storages[(size_t) i].get() != nullptr && ! isKept ? 1 : 0;
    }

    // what the list may hold back between its passes, against every ring the timer built
    EXPECT_LT (alive, numWatched / 4);

    {
        const auto kept = eval (p, "kept");
        ASSERT_EQ (kept.size(), numWatched / keptEvery);

        for (int k = 0; k < kept.size(); ++k)
        {
            const auto& o = kept[k];
            EXPECT_EQ (o.getProperty ("self", {}).getDynamicObject(), o.getDynamicObject());
            EXPECT_EQ ((int) o.getProperty ("n", {}) % keptEvery, 0);
            EXPECT_NE (dynamic_cast<ScriptingObjects::ScriptThreadSafeStorage*> (o.getProperty ("s", {}).getObject()), nullptr);
        }
    }

    midiChain().getHandler()->remove (&p);
}
} // namespace norvo::test

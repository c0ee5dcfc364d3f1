#include "scripting/api/tests/ScriptTestSupport.h"

namespace norvo::test
{
namespace
{
class ReentrantScriptCallbacksTest : public ScriptChainTest
{
};

TEST_F (ReentrantScriptCallbacksTest, ACallbackThatChangesWhatItsCallerHoldsLeavesItWhole)
{
    struct Case
    {
        const char* statements;
        const char* result;
        juce::var expected;
        const char* consoleText;
    };

    const Case cases[] = {
        // an event stack cleared by its own compare function
        { "var s = Engine.createUnorderedStack(); var h = Engine.createMessageHolder();"
          "s.setIsEventStack(true, function(a, b) { s.clear(); return true; }); s.insert(h); s.remove(h); s.clear();",
          "s.size()", 0, "The stack can't be searched or changed from inside its compare function" },

        // a listener that removes itself hears only the first message
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var n = 0;"
          "b.addListener(\"\", \"self\", function(v) { n++; b.removeListener(\"self\"); });"
          "b.sendSyncMessage(1); b.sendSyncMessage(2);",
          "n", 1, nullptr },

        // a listener that replaces every listener: the new one hears the next message
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var log = [];"
          "b.addListener(\"\", \"first\", function(v) { log.push(\"first\" + v); b.removeAllListeners();"
          "  b.addListener(\"\", \"late\", function(v) { log.push(\"late\" + v); }); });"
          "b.sendSyncMessage(1); b.sendSyncMessage(2);",
          "log.join(\",\")", "first1,late1,late2", nullptr },

        // a listener that resets its broadcaster hears the default values once
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var log = [];"
          "b.addListener(\"\", \"r\", function(v) { log.push(v); if (v == 1) b.reset(); });"
          "b.sendSyncMessage(1);",
          "log.join(\",\")", "1", nullptr },

        // an update callback that replaces itself: the new one is called at once
        { "var m = Engine.createMacroHandler(); var calls = 0;"
          "m.setUpdateCallback(function(d) { calls++; if (calls == 1) m.setUpdateCallback(function(d) { calls += 10; }); });",
          "calls", 11, nullptr },

        // a synchronous cable callback that deregisters itself
        { "var c = Engine.getGlobalRoutingManager().getCable(\"x\");"
          "inline function f(v) { c.deregisterCallback(f); }"
          "c.registerCallback(f, SyncNotification); c.setValue(0.5);",
          "c.deregisterCallback(f)", true, "A cable's callbacks and connections can't change inside a synchronous cable callback" },

        // one that registers another
        { "var c = Engine.getGlobalRoutingManager().getCable(\"y\"); var heard = 0;"
          "inline function g(v) { heard++; }"
          "inline function f(v) { c.registerCallback(g, SyncNotification); }"
          "c.registerCallback(f, SyncNotification); c.setValue(0.5);",
          "heard", 0, "A cable's callbacks and connections can't change inside a synchronous cable callback" },

        // one that drops the script's last reference to its own handle while another handle sends
        { "var c = Engine.getGlobalRoutingManager().getCable(\"z\"); const other = Engine.getGlobalRoutingManager().getCable(\"z\");"
          "var heard = 0; inline function f(v) { heard++; if (v > 0.25) c = 0; }"
          "c.registerCallback(f, SyncNotification); other.setValue(0.5);",
          "heard", 2, nullptr },

        // a listener that drops the script's only reference to its broadcaster: the walk goes on
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var n = 0;"
          "b.addListener(\"\", \"a\", function(v) { n++; b = undefined; });"
          "b.addListener(\"\", \"c\", function(v) { n += 10; });"
          "b.sendSyncMessage(1);",
          "n", 11, nullptr },

        // a listener that sends again: each message reaches every listener, the inner ones first
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var log = [];"
          "b.addListener(\"\", \"a\", function(v) { log.push(v); if (v < 3) b.sendSyncMessage(v + 1); });"
          "b.addListener(\"\", \"c\", function(v) { log.push(\"c\" + v); });"
          "b.sendSyncMessage(1);",
          "log.join(\",\")", "1,2,3,c3,c2,c1", nullptr },

        // a listener that adds many listeners: they hear the message being sent
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var n = 0;"
          "b.addListener(\"\", \"a\", function(v) { for (i = 0; i < 40; i++) b.addListener(\"\", \"x\" + i, function(v) { n++; }); });"
          "b.sendSyncMessage(1);",
          "n", 40, nullptr },

        // a listener that removes every listener: the later ones hear nothing
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var n = 0;"
          "b.addListener(\"\", \"a\", function(v) { n++; b.removeAllListeners(); });"
          "b.addListener(\"\", \"c\", function(v) { n += 10; });"
          "b.sendSyncMessage(1);",
          "n", 1, nullptr },

        // two broadcasters whose listeners send to each other stop the ring
        { "var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); var c = Engine.createBroadcaster({ id: \"c\", args: [\"v\"] }); var n = 0;"
          "b.addListener(\"\", \"a\", function(v) { n++; c.sendSyncMessage(v); });"
          "c.addListener(\"\", \"a\", function(v) { n++; b.sendSyncMessage(v + 1); });"
          "b.sendSyncMessage(1);",
          "n", 256, "attached broadcasters pass it round a ring" },

        // a compare function that sorts the same array again and clears it there
        { "var a = [3, 1, 2, 5, 4]; var n = 0;"
          "Engine.sortWithFunction(a, function(x, y) { if (n++ < 3) Engine.sortWithFunction(a, function(p, q) { a.clear(); return p - q; }); return x - y; });",
          "a.length", 5, nullptr },

        // update callbacks that drop their handler or replace themselves while they run
        { "var m = Engine.createMacroHandler(); var calls = 0;"
          "m.setUpdateCallback(function(d) { calls++; m = undefined; });",
          "calls", 1, nullptr },
        { "var m = Engine.createMacroHandler(); var calls = 0;"
          "m.setUpdateCallback(function(d) { calls++; if (calls < 30) m.setUpdateCallback(function(d) { calls++; m.setUpdateCallback(undefined); }); });",
          "calls", 2, nullptr },
        { "var m = Engine.createMidiAutomationHandler(); var calls = 0;"
          "m.setUpdateCallback(function(d) { calls++; if (calls < 30) m.setUpdateCallback(function(d) { calls++; m = undefined; }); });",
          "calls", 2, nullptr },
        { "var th = Engine.createTransportHandler(); var calls = 0;"
          "th.setOnTempoChange(AsyncNotification, function(t) { calls++; if (calls < 30) th.setOnTempoChange(AsyncNotification, function(t) { calls++; th = undefined; }); });",
          "calls", 2, nullptr },
        { "var th = Engine.createTransportHandler(); var calls = 0;"
          "inline function g(t) { calls++; th = 0; }"
          "inline function f(t) { calls++; if (calls < 30) th.setOnTempoChange(SyncNotification, g); }"
          "th.setOnTempoChange(SyncNotification, f);",
          "calls", 2, nullptr },

        // compare functions that drop the script's only references to the factory and the array
        // or stack they search and sort
        { "var F = Engine.createFixObjectFactory({ x: 0 }); var A = F.createArray(4); var n = 0;"
          "A[0].x = 3; A[1].x = 1; A[2].x = 2; A[3].x = 4; var keep = A;"
          "F.setCompareFunction(function(a, b) { n++; F = undefined; A = undefined; return a.x - b.x; }); A.sort();",
          "[n > 0 ? 1 : 0, keep.size(), keep[0].x + keep[1].x + keep[2].x + keep[3].x].join(\",\")", "1,4,10", nullptr },
        { "var F = Engine.createFixObjectFactory({ x: 0 }); var S = F.createStack(4); var o = F.create(); var n = 0;"
          "o.x = 1; S.insert(o); o.x = 2;"
          "F.setCompareFunction(function(a, b) { n++; F = undefined; S = undefined; return a.x - b.x; }); S.insert(o);",
          "n", 1, nullptr },
        // a compare function that drops the script's only reference to its stack
        { "var s = Engine.createUnorderedStack(); var h = Engine.createMessageHolder(); var n = 0;"
          "s.setIsEventStack(true, function(a, b) { n++; s = undefined; return true; }); s.insert(h); s.remove(h);",
          "n", 1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.statements);
        mc.getConsoleHandler().clearHistory();
        auto& p = addScript ({});

        p.getScriptEngine()->execute (c.statements);
        EXPECT_EQ (eval (p, c.result), c.expected);

        if (c.consoleText != nullptr)
        {
            EXPECT_TRUE (consoleHas (mc, c.consoleText));
        }
    }
}
} // namespace

// A script that restores its own module's state while it runs would be compiled again under
// itself, the engine that runs it replaced; the compilation is refused and the script goes on.
TEST_F (ReentrantScriptCallbacksTest, AScriptThatRestoresItsOwnModuleIsNotCompiledUnderItself)
{
    struct Case
    {
        const char* name;
        const char* onInit;
    };

    const char* const restore = "var m = Synth.getMidiProcessor(\"Interface\"); m.restoreState(m.exportState()); ";

    const Case cases[] = {
        { "from its onInit", "$ var n = 2;" },
        { "from a compare function its onInit hands out", "var n = 0; Engine.sortWithFunction([3, 1, 2], function(a, b) { $ return a - b; }); n = 2;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mc.getConsoleHandler().clearHistory();
        auto& p = addCompiledInterface (midiChain(), juce::String (c.onInit).replace ("$", restore));

        EXPECT_EQ ((int) eval (p, "n"), 2);
        EXPECT_TRUE (consoleHas (mc, "can't be compiled while its own script runs"));
        midiChain().getHandler()->remove (&p);
    }
}
} // namespace norvo::test

/*
 * Tests how a script broadcaster works with interface components and modules: as targets it writes
 * to, as sources it listens to, and as the owner of context menus. A typical test runs a script
 * through addInterface, lets it leave objects and results in Globals, and then checks those from
 * C++ together with the components and the console. Later steps run more script, set a value as
 * the interface would, or use a second thread holding an engine lock. The concurrency tests fix
 * the order of the threads with joins or flags, except for one that repeats many rounds. The rules
 * for menu texts are tested without any script.
 */
#include "engine/core/controller/LockHelpers.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "scripting/api/ScriptBroadcaster_Items.h"
#include "scripting/api/tests/ScriptBroadcasterTestSupport.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadAsleep.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using ScriptingObjects::ScriptBroadcaster;

class BroadcasterComponentTest : public ContentTest
{
protected:
    // The log is emptied before the given code runs, so a test that calls this in a loop starts
    // each case with an empty Globals.log.
    JavascriptMidiProcessor& addInterface (const juce::String& init) { return addScript ({ { CB::onInit, "Globals.log = [];\n" + init } }); }

    // Gives the log as one line of JSON so that order and count are compared in a single string:
    // pushing 0, 1 and -1 reads as "[0, 1, -1]".
    juce::String log() { return juce::JSON::toString (global ("log"), true); }

    // Returns nullptr when the global is missing or something else. The pointer owns nothing: it
    // relies on Globals still holding the broadcaster.
    ScriptBroadcaster* broadcaster (const char* name = "b") { return dynamic_cast<ScriptBroadcaster*> (global (name).getObject()); }

    static juce::String lastError (ScriptBroadcaster& b) { return std::get<1> (b.errorBroadcaster.getLastValue()); }

    // The broadcaster "m" with a menu on the panel "K": "a" is greyed out, "b" ticked.
    static constexpr const char* attachMenu = "Globals.m.attachToContextMenu(Globals.k, function(state, index) { return state == \"text\" ? \"T\" + index : index == 1; },\n"
                                              "                              [\"**head\", \"a {DYNAMIC}\", \"__sep\", \"b\"], \"menu\", false);\n";
    // Worked through attachMenu: the header and the separator carry -1; "a {DYNAMIC}" is index 0,
    // so its text becomes "a T0" and, with index == 1 being false, it is wrapped in "~~"; "b" is
    // index 1, enabled and ticked, hence the "+".
    static constexpr const char* wholeMenu = "**head:-1|~~a T0~~:0|__sep:-1|b+:1";

    // Puts the panel and the broadcaster into Globals before attaching, because attachMenu refers
    // to them there. That also lets later code run attachMenu again by itself.
    JavascriptMidiProcessor& addMenuInterface()
    {
        return addInterface (juce::String ("Globals.k = Content.addPanel(\"K\", 0, 0);\nGlobals.m = Engine.createBroadcaster([\"component\", \"index\"]);\n") + attachMenu);
    }

    // The menu's lines as "text:index", "+" marking a tick.
    static juce::String menuText (const juce::Array<BroadcasterComponent::MouseListenerEntry::MenuItem>& lines)
    {
        juce::StringArray list;

        for (const auto& l : lines)
            list.add (l.text + (l.ticked ? "+" : "") + ":" + juce::String (l.index));

        return list.joinIntoString ("|");
    }
};

// A component's or a module's listener or source registered from a realtime callback would make
// its item there: each is refused with the script's error, and the broadcaster keeps what it had.
TEST_F (BroadcasterComponentTest, RegistrationsOnAnAudioThreadAreRefusedAndLeaveTheBroadcasterAsItWas)
{
    // The two module cases name a module "Gain", which has to exist so that their refusal comes
    // from the calling thread and not from a failed lookup.
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SimpleGain), "Gain"), nullptr));

    // One registration call: its name, the argument list its broadcaster is created with, and the
    // code that is tried on the audio thread.
    struct Case
    {
        const char* call;
        const char* args;
        const char* code;
    };

    const Case cases[] = {
        { "addComponentValueListener", "\"v\"", "b.addComponentValueListener(\"K\", \"late\", function(index, v) { return v; });" },
        { "addComponentPropertyListener", "\"component\", \"property\", \"value\"", "b.addComponentPropertyListener(\"L\", \"text\", \"late\", 0);" },
        { "addComponentRefreshListener", "\"v\"", "b.addComponentRefreshListener(\"K\", \"repaint\", \"late\");" },
        { "addModuleParameterSyncer", "\"v\"", "b.addModuleParameterSyncer(\"Gain\", \"Gain\", \"late\");" },
        { "attachToComponentValue", "\"component\", \"value\"", "b.attachToComponentValue(\"K\", \"late\");" },
        { "attachToComponentProperties", "\"component\", \"property\", \"value\"", "b.attachToComponentProperties(\"K\", [\"x\"], \"late\");" },
        { "attachToComponentVisibility", "\"id\", \"isVisible\"", "b.attachToComponentVisibility(\"K\", \"late\");" },
        { "attachToComponentMouseEvents", "\"component\", \"event\"", "b.attachToComponentMouseEvents(\"K\", \"Clicks Only\", \"late\");" },
        { "attachToModuleParameter", "\"processor\", \"parameter\", \"value\"", "b.attachToModuleParameter(\"Gain\", \"Gain\", \"late\");" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        // The broadcaster is a const named b as well as a global, because the code of the cases
        // says plain "b" while the C++ side finds it through Globals.
        auto& p = addInterface (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n"
                                              "const l = Content.addLabel(\"L\", 0, 0);\n"
                                              "const b = Engine.createBroadcaster({id: \"b\", args: [")
                                + c.args + "]});\nGlobals.b = b;");

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        expectRegistrationRefusedOnTheAudioThread (mc, audio, p, *b, c.call, c.code);
    }
}

// A realtime broadcaster sending on the audio thread does not write a component there: its value,
// property and refresh targets (a refresh that runs the component's callback) are passed over, the
// send allocates nothing, the component keeps what it had, its callback does not run and the
// console names the target.
TEST_F (BroadcasterComponentTest, ARealtimeSendOnTheAudioThreadPassesOverItsComponentTargets)
{
    // each broadcaster "b" with its target "t", and what is sent
    const std::pair<const char*, juce::var> cases[] = {
        { "const b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
          "b.addComponentValueListener(k, \"t\", 0);",
          0.5 },
        { "const b = Engine.createBroadcaster({id: \"b\", args: [\"component\", \"property\", \"value\"]});\n"
          "b.addComponentPropertyListener(l, \"text\", \"t\", 0);",
          juce::Array<juce::var> { 0, "text", "sent" } },
        { "const b = Engine.createBroadcaster({id: \"b\", args: [\"v\"]});\n"
          "k.setControlCallback(function(c, v) { Globals.log.push(v); });\n"
          "b.addComponentRefreshListener(k, \"changed\", \"t\");",
          1 },
    };

    for (const auto& [code, sent] : cases)
    {
        SCOPED_TRACE (code);
        auto& p = addInterface (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n"
                                              "const l = Content.addLabel(\"L\", 0, 0);\n")
                                + code + "\nb.setRealtimeMode(true);\nGlobals.b = b;");

        auto* b = broadcaster();
        ASSERT_NE (b, nullptr);
        // The state is taken after the setup, so whatever the setup already wrote or logged
        // belongs to the baseline. Knob value, label text and log length together cover all three
        // kinds of target.
        const auto before = juce::JSON::toString (eval (p, "[k.getValue(), l.get(\"text\"), Globals.log.length]"), true);
        // Starts at -1 so that a body that never ran cannot pass for a send with zero allocations.
        int allocations = -1;

        audio.run ([&] {
            // Registering the thread happens outside the counted part, so only the send itself is
            // measured.
            mc.getKillStateHandler().registerAudioThread();
            allocations = countAllocations ([&] { b->sendMessageInternal (sent, true); });
        });

        EXPECT_EQ (allocations, 0);
        // The console line may arrive later than the send, so the check is given a time limit of
        // its own.
        EXPECT_TRUE (consoleShows ("b: the target \"t\" is not realtime safe, so the audio thread does not call it", 5000));
        EXPECT_EQ (juce::JSON::toString (eval (p, "[k.getValue(), l.get(\"text\"), Globals.log.length]"), true), before);
    }
}

TEST_F (BroadcasterComponentTest, APropertyTargetWritesEveryComponentButTheSender)
{
    // The list mixes a name and a reference, and both must resolve. The message names a as its
    // sender, so "hello" goes to c only and A keeps the text it began with, which is its name.
    auto& p = addInterface ("const a = Content.addLabel(\"A\", 0, 0);\n"
                            "const c = Content.addLabel(\"C\", 0, 0);\n"
                            "Globals.b = Engine.createBroadcaster({id: \"texts\", args: [\"component\", \"property\", \"value\"]});\n"
                            "Globals.b.addComponentPropertyListener([\"A\", c], \"text\", \"t\", 0);\n"
                            "Globals.b.sendMessage([a, \"text\", \"hello\"], true);");

    EXPECT_EQ (component (p, "A")->getScriptObjectProperty ("text").toString(), "A");
    EXPECT_EQ (component (p, "C")->getScriptObjectProperty ("text").toString(), "hello");
}

TEST_F (BroadcasterComponentTest, PropertyAndValueFunctionsMustReturnAValue)
{
    // The value function returns a number for each knob, while the property function only logs and
    // returns nothing. One message thus exercises a target that succeeds and one that fails.
    auto& p = addInterface ("const a = Content.addLabel(\"A\", 0, 0);\n"
                            "const k1 = Content.addKnob(\"K1\", 0, 0);\n"
                            "const k2 = Content.addKnob(\"K2\", 0, 0);\n"
                            "Globals.b = Engine.createBroadcaster({id: \"f\", args: [\"v\"]});\n"
                            "Globals.b.addComponentValueListener([k1, k2], \"values\", function(index, v) { Globals.log.push(index); return v * 10 + index; });\n"
                            "Globals.b.addComponentPropertyListener(a, \"text\", \"props\", function(index, v) { Globals.log.push(index); });\n"
                            "Globals.b.sendMessage(0.5, true);\n"
                            "Globals.values = [k1.getValue(), k2.getValue()];");

    // the value target runs first (added first, same priority), over two components with
    // indexes 0 and 1; the property target over one component passes -1 and fails
    EXPECT_EQ (log(), "[0, 1, -1]");
    // With 0.5 sent, v * 10 + index gives 5 for index 0 and 6 for index 1.
    EXPECT_EQ (juce::JSON::toString (global ("values"), true), "[5.0, 6.0]");
    // Without a returned value nothing is written, so the label still shows its name.
    EXPECT_EQ (component (p, "A")->getScriptObjectProperty ("text").toString(), "A");
    // The error is also kept on the broadcaster itself, with the broadcaster's id "f" in front of
    // the message.
    EXPECT_EQ (lastError (*broadcaster()), "f: You need to return a value");
    EXPECT_TRUE (consoleShows ("You need to return a value"));
}

// The function's `this` is the target's own component list: one that empties or grows it walks
// the components the message started with, no further, and reads none the change let go.
TEST_F (BroadcasterComponentTest, AFunctionThatChangesItsOwnComponentListEndsTheWalkWhole)
{
    // The change is script code that is put into the target function; texts is what the two
    // components hold afterwards, joined by "|", and is numbers for the value cases and labels for
    // the others.
    struct Case
    {
        const char* name;
        bool isValue;
        const char* change;
        const char* log;
        const char* texts;
    };

    // The limit of 40 entries lets a walk that did follow the growing list come to an end, so such
    // a run fails on the log instead of looping on.
    const char* const grow = "if (Globals.log.length < 40) { this.push(a); this.push(c); }";

    // The message is 1 and a value function returns v + index, so two visited knobs end as 1 and
    // 2. When the list is cleared during the first call, the second component is not visited and
    // keeps its start: 0.0 for a knob, its name "C" for a label.
    const Case cases[] = {
        { "a value function leaving its list alone", true, "", "[0, 1]", "1|2" },
        { "a value function emptying its list", true, "this.clear();", "[0]", "1|0.0" },
        { "a value function growing its list", true, grow, "[0, 1]", "1|2" },
        { "a property function leaving its list alone", false, "", "[0, 1]", "x0|x1" },
        { "a property function emptying its list", false, "this.clear();", "[0]", "x0|C" },
        { "a property function growing its list", false, grow, "[0, 1]", "x0|x1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The "$" marks where the change goes: after the index is logged and before the value is
        // returned, so the list changes while the first component is still waiting for its value.
        const juce::String target = c.isValue ? "Globals.b.addComponentValueListener([a, c], \"t\", function(index, v) { Globals.log.push(index); $ return v + index; });\n"
                                              : "Globals.b.addComponentPropertyListener([a, c], \"text\", \"t\", function(index, v) { Globals.log.push(index); $ return \"x\" + index; });\n";

        addInterface (juce::String (c.isValue ? "const a = Content.addKnob(\"A\", 0, 0);\nconst c = Content.addKnob(\"C\", 0, 0);\n"
                                              : "const a = Content.addLabel(\"A\", 0, 0);\nconst c = Content.addLabel(\"C\", 0, 0);\n")
                      + "Globals.b = Engine.createBroadcaster({id: \"own\", args: [\"v\"]});\n" + target.replace ("$", c.change) + "Globals.b.sendMessage(1, true);\n"
                      + (c.isValue ? "Globals.out = a.getValue() + \"|\" + c.getValue();" : "Globals.out = a.get(\"text\") + \"|\" + c.get(\"text\");"));

        EXPECT_EQ (log(), juce::String (c.log));
        EXPECT_EQ (global ("out").toString(), juce::String (c.texts));
    }
}

TEST_F (BroadcasterComponentTest, AValueTargetWithAFunctionTakesAtMostFiveValues)
{
    // The broadcaster has six arguments, and a value function receives the index in addition to
    // them. The registration has to return false and leave no target behind, not even an unused
    // one.
    addInterface ("const k = Content.addKnob(\"K\", 0, 0);\n"
                  "Globals.b = Engine.createBroadcaster([\"a\", \"b\", \"c\", \"d\", \"e\", \"f\"]);\n"
                  "Globals.added = Globals.b.addComponentValueListener(k, \"values\", function(index, a, b, c, d, e) { return a; });");

    EXPECT_FALSE ((bool) global ("added"));
    EXPECT_EQ (broadcaster()->getTargets().size(), 0);
}

TEST_F (BroadcasterComponentTest, ASyncerWritesTheModuleAttributeSynchronously)
{
    // The module is created by hand and kept as a pointer so its attribute can be read directly,
    // without going through the script.
    auto* factory = mc.chain->getEffectChain().getFactoryType();
    auto* gain = factory->createProcessor (factory->getProcessorTypeIndex (EffectTypeIds::SimpleGain), "Gain");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (gain, nullptr));

    // The second syncer asks for a parameter index the module lacks. It is refused, and the first
    // one has to keep working under the same metadata "sync".
    auto& p = addInterface ("Globals.b = Engine.createBroadcaster(-6);\n"
                            "Globals.added = Globals.b.addModuleParameterSyncer(\"Gain\", \"Gain\", \"sync\");\n"
                            "Globals.missing = Globals.b.addModuleParameterSyncer(\"Gain\", 5, \"sync\");");

    // the initial call writes the current value
    EXPECT_TRUE ((bool) global ("added"));
    EXPECT_FALSE ((bool) global ("missing"));
    EXPECT_FLOAT_EQ (gain->getAttribute (norvo::GainEffect::Gain), -6.0f);
    EXPECT_TRUE (consoleShows ("Can't find parameter 5"));

    // A rendered block changes how asynchronous sends are treated; the checks after it run no
    // message loop and expect the attribute to be written already.
    renderHostBlock();

    // asynchronous sends are delivered at once from now on
    evaluateWith (p, {}, "Globals.b.sendAsyncMessage(-12)");
    EXPECT_FLOAT_EQ (gain->getAttribute (norvo::GainEffect::Gain), -12.0f);

    // 0 / 0 has no usable result. The attribute must end at 0.0, neither keeping the -12 from
    // before nor taking over something that is not a finite number.
    evaluateWith (p, {}, "Globals.b.sendAsyncMessage(0 / 0)");
    EXPECT_FLOAT_EQ (gain->getAttribute (norvo::GainEffect::Gain), 0.0f);
}

TEST_F (BroadcasterComponentTest, PropertySourcesSendEachComponentAndIdAndVisibilityFollowsTheParents)
{
    // Both buttons are children of the panel, so hiding the panel changes their visibility without
    // touching their own property. The log is emptied after the listeners are in place, which
    // drops the calls made while attaching. The panel is hidden twice to show that repeating the
    // same value sends nothing more.
    addInterface ("const p = Content.addPanel(\"P\", 0, 0);\n"
                  "const a = Content.addButton(\"A\", 0, 0);\n"
                  "const c = Content.addButton(\"C\", 0, 0);\n"
                  "a.set(\"parentComponent\", \"P\");\n"
                  "c.set(\"parentComponent\", \"P\");\n"
                  "Globals.b = Engine.createBroadcaster([\"component\", \"property\", \"value\"]);\n"
                  "Globals.props = [];\n"
                  "Globals.b.addListener(0, \"count\", function(component, id, v) { Globals.props.push(component.getName() + \".\" + id); });\n"
                  "Globals.b.attachToComponentProperties([a, c], [\"x\", \"y\", \"width\"], \"props\");\n"
                  "Globals.v = Engine.createBroadcaster([\"id\", \"visible\"]);\n"
                  "Globals.v.attachToComponentVisibility([\"A\", \"C\"], \"vis\");\n"
                  "Globals.v.addListener(0, \"seen\", function(id, visible) { Globals.log.push([id, visible]); });\n"
                  "Globals.log = [];\n"
                  "p.set(\"visible\", false);\n"
                  "p.set(\"visible\", false);");

    auto* props = broadcaster();
    ASSERT_EQ (props->getSources().size(), 1);
    // Two components times three watched properties make six initial states.
    EXPECT_EQ (dynamic_cast<ScriptBroadcaster::ListenerBase*> (props->getSources()[0].get())->getNumInitialStates(), 6);

    // The initial states come component by component, and within each one in the order the ids
    // were given.
    EXPECT_EQ (juce::JSON::toString (global ("props"), true), R"(["A.x", "A.y", "A.width", "C.x", "C.y", "C.width"])");
    // the tree tells its listeners in an order of its own
    const auto seen = log();
    EXPECT_TRUE (seen == R"([["A", false], ["C", false]])" || seen == R"([["C", false], ["A", false]])") << seen;
}

TEST_F (BroadcasterComponentTest, PropertySourcesDeliverEveryWatchedPropertyOnAttaching)
{
    // The log is emptied between adding the listener and attaching the source, so it holds only
    // what the attaching delivered. Of the three ids, "nonsense" is no property of a button.
    addInterface ("const a = Content.addButton(\"A\", 0, 0);\n"
                  "const c = Content.addButton(\"C\", 0, 0);\n"
                  "Globals.b = Engine.createBroadcaster([\"component\", \"property\", \"value\"]);\n"
                  "Globals.b.addListener(0, \"count\", function(component, id, v) { Globals.log.push(component.getName() + \".\" + id); });\n"
                  "Globals.log = [];\n"
                  "Globals.b.attachToComponentProperties([a, c], [\"x\", \"y\", \"nonsense\"], \"props\");");

    // the illegal id is watched too: its void value is passed over
    EXPECT_EQ (log(), R"(["A.x", "A.y", "C.x", "C.y"])");
    // The illegal id is reported but does not stop the attaching: x and y of both buttons were
    // still delivered above.
    EXPECT_EQ (lastError (*broadcaster()), "Illegal property id: nonsense");
}

TEST_F (BroadcasterComponentTest, OnlyTheLaterBroadcasterHearsAValueAndRemovingTheSourceLetsGo)
{
    // Both broadcasters attach to the same knob. A component has one value listener at a time, so
    // the second attachment takes the place of the first, and the two log prefixes show which of
    // them was told.
    auto& p = addInterface ("const k = Content.addKnob(\"K\", 0, 0);\n"
                            "Globals.first = Engine.createBroadcaster({id: \"first\", args: [\"c\", \"v\"]});\n"
                            "Globals.first.attachToComponentValue(k, \"kv\");\n"
                            "Globals.first.addListener(0, \"f\", function(c, v) { Globals.log.push(\"first\" + v); });\n"
                            "Globals.second = Engine.createBroadcaster({id: \"second\", args: [\"c\", \"v\"]});\n"
                            "Globals.second.attachToComponentValue(k, \"kv\");\n"
                            "Globals.second.addListener(0, \"s\", function(c, v) { Globals.log.push(\"second\" + v); });\n"
                            "Globals.log = [];");

    EXPECT_TRUE (consoleShows ("takes the value of K over from the broadcaster first"));

    // The value comes in as from the interface, and the broadcaster hears of it only once the
    // message loop runs, hence the wait before the log is read.
    content (p).setComponentValue (0, 0.25f, ValueSource::Interface);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() == 1; }, 5000));
    EXPECT_EQ (log(), R"(["second0.25"])");

    evaluateWith (p, {}, "Globals.second.removeSource(\"kv\")");
    // Removing the second source leaves the knob without a listener; the first broadcaster does
    // not get it back.
    EXPECT_EQ (component (p, "K")->getValueListener(), nullptr);
}

// A value the script sets without running the control callback reaches the attached
// broadcaster all the same: the broadcaster follows the value, not the callback.
TEST_F (BroadcasterComponentTest, AValueSetWithoutChangedReachesTheAttachedBroadcaster)
{
    auto& p = addInterface ("const k = Content.addKnob(\"K\", 0, 0);\n"
                            "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"c\", \"v\"]});\n"
                            "Globals.b.attachToComponentValue(k, \"kv\");\n"
                            "Globals.b.addListener(0, \"f\", function(c, v) { Globals.log.push(v); });\n"
                            "Globals.log = [];");

    // Only setValue is called, with no call of changed() after it, so the control callback plays
    // no part in what is logged.
    evaluateWith (p, {}, "k.setValue(0.75)");
    // Waits for one entry or more, and the exact comparison after it also catches a value that was
    // delivered twice by then.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("log").size() >= 1; }, 2000));
    EXPECT_EQ (log(), "[0.75]");
}

// A menu's state function may take the broadcaster's sources off, the menu it answers for with
// them, while a refresh asks it: the refresh asks that menu to its end, and no later refresh
// reaches it.
TEST_F (BroadcasterComponentTest, AStateFunctionThatTakesItsMenuOffEndsTheRefreshWhole)
{
    // The code inside is what the state function runs on each call once Globals.drop is true.
    struct Case
    {
        const char* name;
        const char* inside;
    };

    const Case cases[] = {
        { "all sources", "Globals.m.removeAllSources();" },
        { "its own menu", "Globals.m.removeSource(\"menu\");" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Globals.drop stays false while attaching, because attaching already asks the state
        // function and would take the menu off too early. Afterwards the log is emptied and the
        // refresh is called twice: the first removes the menu from inside, the second must not
        // find it.
        addInterface (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n"
                                    "Globals.m = Engine.createBroadcaster([\"component\", \"index\"]);\n"
                                    "Globals.drop = false;\n"
                                    "Globals.m.attachToContextMenu(k, function(state, index) {\n"
                                    "  if (Globals.drop) { $ }\n"
                                    "  var words = [state, index]; Globals.log.push(words.join(\"\")); return index == 1; },\n"
                                    "  [\"a\", \"b\"], \"menu\", false);\n"
                                    "Globals.log = [];\n"
                                    "Globals.drop = true;\n"
                                    "Globals.m.refreshContextMenuState();\n"
                                    "Globals.m.refreshContextMenuState();\n")
                          .replace ("$", c.inside));

        // Three states for each of two items give six entries from the first refresh, though the
        // source was removed during the very first call. A second refresh that still reached the
        // menu would add six more.
        EXPECT_EQ (log(), R"(["active0", "enabled0", "text0", "active1", "enabled1", "text1"])");
    }
}

TEST_F (BroadcasterComponentTest, MouseAndMenuEntriesFollowTheirSources)
{
    // The first mouse source is legal and the second misspells its level, so only one of them may
    // leave an entry. Both menus belong to the same broadcaster and panel, and the log is emptied
    // between them so that it shows only the questions of the second.
    auto& p = addInterface ("const k = Content.addPanel(\"K\", 0, 0);\n"
                            "Globals.b = Engine.createBroadcaster([\"component\", \"event\"]);\n"
                            "Globals.b.attachToComponentMouseEvents(k, \"Clicks & Hover\", \"mouse\");\n"
                            "Globals.b.attachToComponentMouseEvents(k, \"Clicks and Hover\", \"wrong\");\n"
                            "Globals.m = Engine.createBroadcaster([\"component\", \"index\"]);\n"
                            "Globals.m.attachToContextMenu(k, function(state, index) { Globals.log.push(state + index); return index == 1; },\n"
                            "                              \"first\", \"menu1\", false);\n"
                            "Globals.log = [];\n"
                            "Globals.m.attachToContextMenu(k, function(state, index) { Globals.log.push(state + index); return index == 1; },\n"
                            "                              [\"**head\", \"a\", \"__sep\", \"b\"], \"menu2\", true);");

    auto* k = component (p, "K");
    // One entry for the mouse source and one for the menu: neither the misspelled level nor the
    // replaced first menu adds another.
    ASSERT_EQ (k->getNumMouseListeners(), 2);
    EXPECT_EQ (k->getMouseListener (0).callbackLevel, 3);
    EXPECT_TRUE (consoleShows ("illegal callback level: Clicks and Hover"));
    EXPECT_TRUE (broadcaster()->isForceSend());

    // the later menu of the same broadcaster takes the earlier one's place, opens on the left
    // button and asks for the state of all four items
    const auto menu = k->getMouseListener (1);
    EXPECT_EQ (menu.callbackLevel, 1);
    // 16 is JUCE's modifier flag for the left mouse button.
    EXPECT_EQ (menu.modifiers, 16);
    EXPECT_EQ (menu.delay, 60);
    // The states are asked for as many indexes as there are items, the header and the separator
    // included, so four items give indexes 0 to 3 and twelve calls, although only 0 and 1 belong
    // to items that can be chosen.
    EXPECT_EQ (log(), R"(["active0", "enabled0", "text0", "active1", "enabled1", "text1", "active2", "enabled2", "text2", "active3", "enabled3", "text3"])");

    // headers and separators take no index: the second choosable item reports 1; the state
    // function says true for index 1 only, so "a" is disabled and "b" ticked
    struct Line
    {
        const char* text;
        int index;
        bool ticked;
    };

    const Line expected[] = { { "**head", -1, false }, { "~~a~~", 0, false }, { "__sep", -1, false }, { "b", 1, true } };
    const auto lines = menu.buildContextMenu();
    ASSERT_EQ (lines.size(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (lines[i].text, expected[i].text) << i;
        EXPECT_EQ (lines[i].index, expected[i].index) << i;
        EXPECT_EQ (lines[i].ticked, expected[i].ticked) << i;
    }

    // An index beyond the four items reads as disabled.
    EXPECT_FALSE ((bool) menu.enabledFunction (7));

    // Each broadcaster gives up its own entry, one source by name and the other with all sources,
    // and the panel must end with none.
    evaluateWith (p, {}, "Globals.b.removeSource(\"mouse\")");
    evaluateWith (p, {}, "Globals.m.removeAllSources()");
    EXPECT_EQ (k->getNumMouseListeners(), 0);
}

// Mouse sources and a menu of one broadcaster on one panel: each keeps its own entry, and a source
// taken off takes only its own.
TEST_F (BroadcasterComponentTest, SourcesOfOneBroadcasterOnOnePanelKeepAndTakeOnlyTheirOwnEntries)
{
    // Here levelsLeft lists the callback levels of the remaining entries in the order the sources
    // were attached.
    struct Case
    {
        const char* removed;
        const char* levelsLeft;
    };

    // "Clicks Only" is level 2, "All Callbacks" level 5 and the menu level 1. With nothing removed
    // that reads "2 5 1", and taking off "all" must leave "2 1" with the order of the others
    // unchanged.
    const Case cases[] = { { "", "2 5 1" }, { "clicks", "5 1" }, { "all", "2 1" }, { "menu", "2 5" } };

    for (const auto& c : cases)
    {
        // An empty name adds no removal call, which makes the first case the baseline for the
        // other three.
        auto& p = addInterface (juce::String ("const k = Content.addPanel(\"K\", 0, 0);\n"
                                              "Globals.b = Engine.createBroadcaster([\"component\", \"event\"]);\n"
                                              "Globals.b.attachToComponentMouseEvents(k, \"Clicks Only\", \"clicks\");\n"
                                              "Globals.b.attachToComponentMouseEvents([k], \"All Callbacks\", \"all\");\n"
                                              "Globals.b.attachToContextMenu(k, function(state, index) { return true; }, [\"a\"], \"menu\", false);\n")
                                + (juce::String (c.removed).isNotEmpty() ? "Globals.b.removeSource(\"" + juce::String (c.removed) + "\");" : juce::String()));

        auto* k = component (p, "K");
        juce::StringArray levels;

        for (int i = 0; i < k->getNumMouseListeners(); ++i)
            levels.add (juce::String (k->getMouseListener (i).callbackLevel));

        EXPECT_EQ (levels.joinIntoString (" "), c.levelsLeft) << "without " << c.removed;
    }
}

// A menu the message thread builds while the script's thread takes its source off or puts another
// in its place is the source's whole menu, items and states from one source; one built after the
// source went has no items.
TEST_F (BroadcasterComponentTest, AMenuBuiltWhileTheScriptReplacesItsSourceIsWholeOrEmpty)
{
    auto& p = addMenuInterface();
    auto* k = component (p, "K");

    // The script's thread runs these under the script lock.
    const auto onScriptThread = [&] (const juce::String& code) {
        std::thread script ([&] {
            const LockHelpers::SafeLock scriptLock (mc, LockHelpers::Type::ScriptLock);
            execute (p, code, "0");
        });
        script.join();
    };

    // The other menu has one more item and different names, so a menu that mixed the two sources
    // would differ from wholeMenu in its text.
    const juce::String otherMenu = juce::String (attachMenu).replace ("\"b\"", "\"c\", \"d\"");
    const std::pair<const char*, juce::String> cases[] = {
        { "nothing changes", "" },
        { "the source goes", "Globals.m.removeAllSources();" },
        { "another source takes its place", "Globals.m.removeAllSources();\n" + otherMenu },
    };

    for (const auto& [name, code] : cases)
    {
        SCOPED_TRACE (name);
        // Each case begins by removing what the one before left and attaching the usual menu, so
        // exactly one entry is there to copy.
        onScriptThread (juce::String ("Globals.m.removeAllSources();\n") + attachMenu);
        ASSERT_EQ (k->getNumMouseListeners(), 1);

        // The view's copy of the entry, as a widget keeps it; the script changes the source
        // after the items were read and before their states are.
        auto entry = k->getMouseListener (0);
        // The original function is kept apart, since the replacement below calls it; calling
        // entry.itemsFunction there would call the replacement itself.
        const auto items = entry.itemsFunction;

        // Places the change at a fixed point: the items have been read and their states have not
        // been asked for. The code is copied into the capture under a name of its own, because a
        // C++17 lambda cannot capture a structured binding directly.
        entry.itemsFunction = [&, c = code] {
            const auto list = items();

            if (c.isNotEmpty())
                onScriptThread (c);

            return list;
        };

        // Even with the source removed or replaced halfway, the menu begun before has to come out
        // complete, with the states of the source that gave its items.
        EXPECT_EQ (menuText (entry.buildContextMenu()), wholeMenu);

        // The same copy is built once more without the inserted change. It belongs to the old
        // source, so it is empty once that is gone, also when another menu has taken the place on
        // the panel.
        entry.itemsFunction = items;
        EXPECT_EQ (menuText (entry.buildContextMenu()), code.isEmpty() ? juce::String (wholeMenu) : juce::String()) << "built after the change";
    }
}

// The script's thread puts a new menu source in place again and again while the message thread
// builds the menus of the entries it copied: each is its source's whole menu, or empty once that
// source went.
TEST_F (BroadcasterComponentTest, MenusBuiltWhileTheScriptReplacesTheirSourcesAreWholeOrEmpty)
{
    auto& p = addMenuInterface();
    auto* k = component (p, "K");
    constexpr int rounds = 300;

    std::atomic<bool> done { false };
    // The lock is taken anew in every round and not around the whole loop, so that the message
    // thread can get in between. Removing and attaching happen under one lock.
    std::thread script ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            const LockHelpers::SafeLock scriptLock (mc, LockHelpers::Type::ScriptLock);
            execute (p, juce::String ("Globals.m.removeAllSources();\n") + attachMenu, "0");
        }

        done = true;
    });

    int whole = 0, empty = 0;
    juce::StringArray wrong;

    // The flag is atomic because it is the only thing that tells this loop the other thread has
    // finished its rounds.
    while (! done.load())
    {
        // The view's copy, as a widget built now keeps it.
        const auto entry = k->getMouseListener (0);

        // Between removing the old source and attaching the new one the panel may have no entry,
        // and the copy then has no items function to call.
        if (entry.itemsFunction == nullptr)
            continue;

        // Building from the same copy repeatedly lets its source disappear between two builds or
        // in the middle of one.
        for (int i = 0; i < 20; ++i)
        {
            const auto text = menuText (entry.buildContextMenu());

            if (text.isEmpty())
                ++empty;
            else if (text == wholeMenu)
                ++whole;
            else if (wrong.size() < 5)
                wrong.add (text);
        }
    }

    script.join();
    EXPECT_TRUE (wrong.isEmpty()) << wrong.joinIntoString ("\n");
    // Empty menus are allowed, so without this check a run that saw nothing but empty ones would
    // pass.
    EXPECT_GT (whole, 0) << "no whole menu came (" << empty << " empty)";
}

// Every item has "{DYNAMIC}" replaced, headers too; an item that already carries "~~" is not
// marked a second time.
TEST (BroadcasterMenuTest, MenuTextsFollowTheItemRules)
{
    // One menu line as the script would give it, what its enabled state answers, and the text and
    // index expected for it.
    struct Case
    {
        const char* item;
        bool enabled;
        const char* text;
        int index;
    };

    // The index counts only items that can be chosen, so the header and "__" get -1 and the rest
    // run from 0 to 3. The header's "#0" shows that it is asked with the counter's current value,
    // which it does not advance: "Load" after it gets 0 as well. In "Sub::Deep::Leaf" only the
    // last part is marked as disabled.
    const Case cases[] = {
        { "**Bank {DYNAMIC}**", true, "**Bank #0**", -1 },
        { "Load {DYNAMIC}", true, "Load #0", 0 },
        { "Off", false, "~~Off~~", 1 },
        { "Sub::Deep::Leaf", false, "Sub::Deep::~~Leaf~~", 2 },
        { "~~Grey~~", false, "~~Grey~~", 3 },
        { "__", true, "__", -1 },
    };

    // The entry works from its functions alone, so the text rules can be tested here with no
    // broadcaster, component or script.
    BroadcasterComponent::MouseListenerEntry entry;
    entry.itemsFunction = [&] {
        juce::StringArray items;

        for (const auto& c : cases)
            items.add (c.item);

        return items;
    };
    entry.textFunction = [] (int i) { return juce::var ("#" + juce::String (i)); };
    // Looks the state up by index and not by position in the table, since the function is asked
    // with the number of the choosable item. An index the table lacks counts as enabled.
    entry.enabledFunction = [&] (int i) {
        for (const auto& c : cases)
            if (c.index == i)
                return juce::var (c.enabled);

        return juce::var (true);
    };

    const auto lines = entry.buildContextMenu();
    // Headers and separators have lines of their own too, so there are as many lines as items, and
    // the loop below can compare them by position.
    ASSERT_EQ (lines.size(), (int) std::size (cases));

    for (int i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ (lines[i].text, juce::String (cases[i].text)) << cases[i].item;
        EXPECT_EQ (lines[i].index, cases[i].index) << cases[i].item;
    }
}

TEST_F (BroadcasterComponentTest, ARadioGroupSendsTheButtonThatIsOnAndSwitchesThemBack)
{
    // The second button is switched on before the group is attached, which makes 1 the index the
    // attaching has to find. Group 0 is tried first and must be refused without stopping what
    // follows.
    auto& p = addInterface ("const buttons = [Content.addButton(\"B0\", 0, 0), Content.addButton(\"B1\", 0, 0), Content.addButton(\"B2\", 0, 0)];\n"
                            "for (i = 0; i < 3; i++) buttons[i].set(\"radioGroup\", 4);\n"
                            "buttons[1].setValue(1);\n"
                            "Globals.b = Engine.createBroadcaster(0);\n"
                            "Globals.b.addListener(0, \"index\", function(i) { Globals.log.push(i); });\n"
                            "Globals.log = [];\n"
                            "Globals.b.attachToRadioGroup(0, \"none\");\n"
                            "Globals.b.attachToRadioGroup(4, \"group\");\n"
                            "Globals.b.sendMessage(2, true);\n"
                            "Globals.values = [buttons[0].getValue(), buttons[1].getValue(), buttons[2].getValue()];");

    EXPECT_TRUE (consoleShows ("illegal radio group index 0"));
    // Attaching sends 1 for the button that is on, and the message then sends 2. The refused group
    // adds no entry.
    EXPECT_EQ (log(), "[1, 2]");
    // It works in the other direction as well: sending 2 switches the third button on and the
    // second one off.
    EXPECT_EQ (juce::JSON::toString (global ("values"), true), "[false, false, true]");
    EXPECT_NE (component (p, "B2")->getValueListener(), nullptr);
}

// Two sources of one broadcaster that hear the same button: the one taken off leaves the button
// to the other, which still hears it; the last one taken off lets it go.
TEST_F (BroadcasterComponentTest, ASourceTakenOffLeavesASharedButtonToTheSourceThatStillHearsIt)
{
    // The two calls attach sources named "first" and "second", which both hear the button B0.
    struct Case
    {
        const char* first;
        const char* second;
    };

    // Covers each pairing of a radio group and a component value as the source that goes and the
    // one that stays, so neither kind may simply clear the button's listener when it is removed.
    const Case cases[] = { { "Globals.b.attachToRadioGroup(4, \"first\");", "Globals.b.attachToRadioGroup(4, \"second\");" },
                           { "Globals.b.attachToComponentValue(\"B0\", \"first\");", "Globals.b.attachToRadioGroup(4, \"second\");" },
                           { "Globals.b.attachToRadioGroup(4, \"first\");", "Globals.b.attachToComponentValue(\"B0\", \"second\");" },
                           { "Globals.b.attachToComponentValue(\"B0\", \"first\");", "Globals.b.attachToComponentValue(\"B0\", \"second\");" } };

    for (const auto& c : cases)
    {
        auto& p = addInterface (juce::String ("const buttons = [Content.addButton(\"B0\", 0, 0), Content.addButton(\"B1\", 0, 0)];\n"
                                              "for (i = 0; i < 2; i++) buttons[i].set(\"radioGroup\", 4);\n"
                                              "Globals.b = Engine.createBroadcaster([\"component\", \"value\"]);\n")
                                + c.first + "\n" + c.second + "\nGlobals.b.removeSource(\"first\");");

        // Only "first" has been removed at this point, so B0 must still report to the broadcaster.
        EXPECT_EQ (component (p, "B0")->getValueListener(), broadcaster()) << c.first << " then " << c.second;

        ASSERT_TRUE (broadcaster()->removeSource ("second"));
        EXPECT_EQ (component (p, "B0")->getValueListener(), nullptr) << c.first << " then " << c.second;
    }
}

// None is on: the broadcaster's default names the first.
TEST_F (BroadcasterComponentTest, ARadioGroupOfTenThousandButtonsSendsAndSwitchesTheLastOne)
{
    // The last index is sent in order to reach the far end of the group, and the first and last
    // button are compared afterwards.
    auto& p = addInterface ("Globals.buttons = [];\n"
                            "for (i = 0; i < 10000; i++) { Globals.buttons.push(Content.addButton(\"B\" + i, 0, 0)); Globals.buttons[i].set(\"radioGroup\", 7); }\n"
                            "Globals.b = Engine.createBroadcaster(0);\n"
                            "Globals.b.addListener(0, \"index\", function(i) { Globals.log.push(i); });\n"
                            "Globals.log = [];\n"
                            "Globals.b.attachToRadioGroup(7, \"group\");\n"
                            "Globals.b.sendMessage(9999, true);\n"
                            "Globals.values = [Globals.buttons[0].getValue(), Globals.buttons[9999].getValue()];");

    // The 0 comes from attaching, where no button is on and the broadcaster's own value 0 is used;
    // the 9999 comes from the message.
    EXPECT_EQ (log(), "[0, 9999]");
    EXPECT_EQ (juce::JSON::toString (global ("values"), true), "[false, true]");
    EXPECT_NE (component (p, "B9999")->getValueListener(), nullptr);
}

TEST_F (BroadcasterComponentTest, RefreshTargetsStampEachComponentAndRefuseUnknownModes)
{
    // The knob is set to 1 while its default is 0.5, so a reset is visible in the value. Adding
    // the listener already runs the refresh, with no message sent. The first mode differs from the
    // valid "repaint" only in its capital letter and is refused.
    addInterface ("const a = Content.addKnob(\"A\", 0, 0);\n"
                  "a.set(\"defaultValue\", 0.5);\n"
                  "a.setValue(1);\n"
                  "Globals.b = Engine.createBroadcaster(1);\n"
                  "Globals.wrong = Globals.b.addComponentRefreshListener(a, \"Repaint\", \"r\");\n"
                  "Globals.b.addComponentRefreshListener(a, \"resetValueToDefault\", \"reset\");\n"
                  "Globals.value = a.getValue();");

    EXPECT_FALSE ((bool) global ("wrong"));
    EXPECT_TRUE (consoleShows ("Unknown refresh mode: Repaint"));
    EXPECT_DOUBLE_EQ ((double) global ("value"), 0.5);

    // The refused target leaves nothing behind, so the reset target is the first in the list. It
    // gives one row for each component, with the time of the refresh at position 1 and the mode at
    // position 2.
    auto children = dynamic_cast<ScriptBroadcaster::TargetBase*> (broadcaster()->getTargets()[0].get())->createChildArray();
    ASSERT_EQ (children.size(), 1);
    auto* time = dynamic_cast<ScriptBroadcaster::ComponentRefreshItem::RefCountedTime*> (children[0][1].getObject());
    ASSERT_NE (time, nullptr);
    // A time other than zero shows that the refresh made while adding the listener was stamped on
    // this component.
    EXPECT_NE (time->lastRefreshTime.load(), 0u);
    EXPECT_EQ (children[0][2].toString(), "resetValueToDefault");
}
// A synchronous property target that waits for an engine lock meets a writer that holds that lock
// and waits to write a control's tree: the target runs once its write let go of the tree, so both
// go on, and the target still sees the value its write set.
TEST_F (BroadcasterComponentTest, ASynchronousPropertyTargetWaitingForALockLetsItsHolderWriteTheTree)
{
    // Synchronous execution makes the listener run on the thread that writes the property. Inside
    // it, setOnTempoChange is the call that needs the audio lock, and it comes after the log
    // entry, so the value is recorded before the wait. Only "text" is watched, so writing the
    // tooltip does not call the listener.
    auto& p = addInterface ("const k = Content.addKnob(\"K\", 0, 0);\n"
                            "const th = Engine.createTransportHandler();\n"
                            "Globals.b = Engine.createBroadcaster([\"component\", \"property\", \"value\"]);\n"
                            "Globals.b.setForceSynchronousExecution(true);\n"
                            "Globals.b.attachToComponentProperties([k], [\"text\"], \"props\");\n"
                            "Globals.b.addListener(0, \"locks\", function(c, id, v) { Globals.log.push(v); th.setOnTempoChange(false, function(t) {}); });\n"
                            "Globals.log = [];");
    // A counted reference, since two further threads use the component.
    const auto k = ScriptingApi::Content::ScriptComponent::Ptr (component (p, "K"));
    ASSERT_NE (k, nullptr);
    auto& audioLock = LockHelpers::getLockChecked (mc, LockHelpers::Type::AudioLock);

    // If the two threads do block each other, the joins below would never return, so the watchdog
    // sets a limit of 60 seconds for the whole meeting.
    const brindle::test::DeadlockWatchdog watchdog ("a synchronous property target beside a tree writer", std::chrono::seconds (60));
    std::mutex gate;
    std::condition_variable told;
    // Both flags are read and written under gate: audioHeld lets the writer start, and targetWaits
    // lets the lock's holder go on to the tree.
    bool audioHeld = false, targetWaits = false;

    // Keeps the audio lock for its whole body. Waiting on the condition gives up only gate, so the
    // audio lock is still held when the tooltip is written to the tree, which is the very
    // situation under test.
    std::thread holdingTheAudioLock ([&] {
        const LockHelpers::SafeLock held (mc, LockHelpers::Type::AudioLock);
        std::unique_lock<std::mutex> sl (gate);
        audioHeld = true;
        told.notify_all();
        told.wait_for (sl, std::chrono::seconds (30), [&] { return targetWaits; });
        sl.unlock();
        k->setScriptObjectProperty (ContentKeys::tooltip, "Tip");
    });

    {
        // The script's writer may start only once the audio lock is taken; otherwise its listener
        // could pass through without having to wait.
        std::unique_lock<std::mutex> sl (gate);
        told.wait_for (sl, std::chrono::seconds (30), [&] { return audioHeld; });
    }

    // Writes the watched text under the script lock. The write calls the listener on this same
    // thread, and there it stops at the audio lock.
    std::thread scriptWriter ([&] {
        const LockHelpers::SafeLock scriptLock (mc, LockHelpers::Type::ScriptLock);
        k->setScriptObjectProperty (ContentKeys::text, "Written");
    });

    // Returns once a thread is waiting at the audio lock, so the tooltip is not written before the
    // target is really stuck there.
    EXPECT_TRUE (brindle::test::waitUntilAThreadWaitsAt (&audioLock));

    {
        // The flag changes under the mutex so that the holder cannot miss it between testing its
        // condition and going to sleep.
        const std::lock_guard<std::mutex> sl (gate);
        targetWaits = true;
    }

    told.notify_all();
    holdingTheAudioLock.join();
    scriptWriter.join();

    // One entry, holding the new text: the listener ran once and saw the value its own write had
    // set, although it runs after the tree was let go.
    EXPECT_EQ (log(), R"(["Written"])");
    EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::tooltip).toString(), "Tip");
    EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::text).toString(), "Written");
    // Gives messages still queued a short time to run while the component and the other locals
    // exist.
    brindle::test::runMessageLoopFor (50);
}
} // namespace
} // namespace norvo::test

#include "scripting/content/tests/ContentTestSupport.h"

#include "norvoscript/NorvoJavascriptEngine.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SlowBuilds.h"

namespace norvo::test
{
namespace
{
// A chain of arrays or objects this deep, built by the script in the variable named "chain":
// freed one level at a time it costs nothing, by recursion it overflows the stack. Under
// ThreadSanitizer the loop outruns the execution time-out; a fifth of the depth overflows too.
#if defined(__SANITIZE_THREAD__)
constexpr int depth = 200000;
#else
constexpr int depth = 1000000;
#endif

juce::String buildChain (const char* shape)
{
    return juce::String ("var chain = []; for (var i = 0; i < ") + juce::String (depth) + "; i++) chain = " + shape + ";\n";
}

double stretchedRunLimitSeconds()
{
    return NorvoJavascriptEngine().maximumExecutionTime.inSeconds() * brindle::test::waitCeilingScale;
}

class DeepScriptValuesTest : public ContentTest
{
protected:
    // The time-out only stops a runaway script. These scripts end, but building and freeing their
    // chains on a busy machine under a sanitizer can outrun it: the compilations, which run on
    // this thread while no audio renders, get the ceiling of the suite's waits instead.
    const NorvoJavascriptEngine::ScopedRunLimit runLimit { juce::RelativeTime::seconds (stretchedRunLimitSeconds()) };
};
} // namespace

// A deep chain the script hands to something outside its engine (the instance's globals, a
// panel's data, a control's value or the values a control keeps beside its properties, a
// broadcaster) is let go of there without a crash, when the
// script replaces it, when it compiles again and when the instance goes; what the script does
// after it still runs.
TEST_F (DeepScriptValuesTest, ADeepChainHandedOutOfTheScriptIsFreedWithoutACrash)
{
    struct Case
    {
        const char* what;
        juce::String onInit;
    };

    const Case cases[] = {
        { "a global replaced", buildChain ("[chain]") + "Globals.deep = chain; chain = 0; Globals.deep = 0;" },
        { "a global of objects replaced", buildChain ("{ next: chain }") + "Globals.deep = chain; chain = 0; Globals.deep = 0;" },
        { "a global kept until the instance goes", buildChain ("[chain]") + "Globals.deep = chain; chain = 0;" },
        { "a panel's data replaced",
          buildChain ("[chain]") + "const var p = Content.addPanel(\"P\", 0, 0); p.data.deep = chain; chain = 0; p.data.deep = 0;" },
        { "a panel's data kept until the instance goes",
          buildChain ("{ next: chain }") + "const var p = Content.addPanel(\"P\", 0, 0); p.data.deep = chain; chain = 0;" },
        { "a panel's value replaced", buildChain ("[chain]") + "const var p = Content.addPanel(\"P\", 0, 0); p.setValue(chain); chain = 0; p.setValue(0);" },
        { "a panel's value kept until the instance goes", buildChain ("[chain]") + "const var p = Content.addPanel(\"P\", 0, 0); p.setValue(chain); chain = 0;" },
        { "a broadcaster's last value replaced",
          buildChain ("[chain]") + "const var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); b.sendSyncMessage([chain]); chain = 0; b.sendSyncMessage([0]);" },
        { "a knob's modifiers replaced", buildChain ("[chain]") + "const var k = Content.addKnob(\"K\", 0, 0); k.setModifiers(\"m\", chain); chain = 0; k.setModifiers(\"m\", 0);" },
        { "a knob's modifiers kept until the instance goes", buildChain ("[chain]") + "const var k = Content.addKnob(\"K\", 0, 0); k.setModifiers(\"m\", chain); chain = 0;" },
        { "a button's popup data replaced",
          buildChain ("[chain]") + "const var b = Content.addButton(\"B\", 0, 0); b.setPopupData(chain, [0, 0, 10, 10]); chain = 0; b.setPopupData(0, [0, 0, 10, 10]);" },
        { "a button's popup data kept until the instance goes", buildChain ("[chain]") + "const var b = Content.addButton(\"B\", 0, 0); b.setPopupData(chain, [0, 0, 10, 10]); chain = 0;" },
        { "a table's snap values replaced", buildChain ("[chain]") + "const var t = Content.addTable(\"T\", 0, 0); t.setSnapValues(chain); chain = 0; t.setSnapValues(0);" },
        { "a table's snap values kept until the instance goes", buildChain ("[chain]") + "const var t = Content.addTable(\"T\", 0, 0); t.setSnapValues(chain); chain = 0;" },
        { "a slider pack's widths replaced", buildChain ("[chain]") + "const var s = Content.addSliderPack(\"S\", 0, 0); s.setWidthArray([chain]); chain = 0; s.setWidthArray([0, 1]);" },
        { "a slider pack's widths kept until the instance goes", buildChain ("[chain]") + "const var s = Content.addSliderPack(\"S\", 0, 0); s.setWidthArray([chain]); chain = 0;" },
        { "a table view's rows replaced",
          buildChain ("[chain]") + "const var v = Content.addViewport(\"V\", 0, 0); v.setTableMode({}); v.setTableRowData([chain]); chain = 0; v.setTableRowData([]);" },
        { "a table view's rows kept until the instance goes",
          buildChain ("[chain]") + "const var v = Content.addViewport(\"V\", 0, 0); v.setTableMode({}); v.setTableRowData([chain]); chain = 0;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = std::make_unique<SynthTestController>();
        auto& p = addCompiledInterface (instance->chain->getMidiProcessorChain(), c.onInit + "\nGlobals.after = \"ran\";");
        EXPECT_EQ (instance->getGlobalVariableObject()->getProperty ("after").toString(), "ran");
        const auto again = compile (p).r;
        ASSERT_TRUE (again.wasOk()) << again.getErrorMessage();
        instance.reset();
    }
}

// A deep chain that takes the place of another deep chain in something outside the engine (a
// member of a component or of the interface, a panel's data, a broadcaster's value) is not
// compared with it level by level, and the new chain is what arrives there.
TEST_F (DeepScriptValuesTest, ADeepChainReplacesAnotherOutsideTheScript)
{
    struct Case
    {
        const char* what;
        const char* code;
    };

    // "first" and "second" are two chains of the same depth; the second has "second" beside its
    // top level, so Globals.arrived tells which one a place holds.
    const Case cases[] = {
        { "a member of a knob", "const var k = Content.addKnob(\"K\", 0, 0); k.extra = first; k.extra = second; Globals.arrived = k.extra[1];" },
        { "a member of a panel", "const var p = Content.addPanel(\"P\", 0, 0); p.extra = first; p.extra = second; Globals.arrived = p.extra[1];" },
        { "a member of the interface", "Content.extra = first; Content.extra = second; Globals.arrived = Content.extra[1];" },
        { "a panel's value", "const var p = Content.addPanel(\"P\", 0, 0); p.setValue(first); p.setValue(second); Globals.arrived = p.getValue()[1];" },
        { "a panel's data", "const var p = Content.addPanel(\"P\", 0, 0); p.data.deep = first; p.data.deep = second; Globals.arrived = p.data.deep[1];" },
        { "a global", "Globals.deep = first; Globals.deep = second; Globals.arrived = Globals.deep[1];" },
        { "a broadcaster's value sent",
          "const var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); b.sendSyncMessage([first]); b.sendSyncMessage([second]); Globals.arrived = b.v[1];" },
        { "a broadcaster's value assigned",
          "const var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); b.v = first; b.v = second; Globals.arrived = b.v[1];" },
        { "a broadcaster's listener",
          "const var b = Engine.createBroadcaster({ id: \"b\", args: [\"v\"] }); b.addListener(\"\", \"keeps\", function(v) { Globals.heard = v; });\n"
          "b.sendSyncMessage([first]); b.sendSyncMessage([second]); Globals.arrived = Globals.heard[1];" },
    };

    const auto chains = juce::String ("var first = []; var second = []; for (var i = 0; i < ") + juce::String (depth)
                        + "; i++) { first = [first]; second = [second]; }\nsecond = [second, \"second\"];\n";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = std::make_unique<SynthTestController>();
        auto& p = addCompiledInterface (instance->chain->getMidiProcessorChain(), chains + c.code + "\nfirst = 0; second = 0;");
        EXPECT_EQ (instance->getGlobalVariableObject()->getProperty ("arrived").toString(), "second");
        const auto again = compile (p).r;
        ASSERT_TRUE (again.wasOk()) << again.getErrorMessage();
        instance.reset();
    }
}

// A component's properties are stored and compared whole: a value nested past what a stored
// text may hold is refused with its reason, by set and by setPropertiesFromJSON, and the
// property keeps its value; one that reaches the bound is taken.
TEST_F (DeepScriptValuesTest, APropertyNestedPastTheStoredDepthIsRefused)
{
    struct Case
    {
        const char* call;
        const char* reason;
        // The levels of what the call is handed, its outer object counted.
        int levels;
        // The levels the call adds to the chain it passes on.
        int wrapping;
        bool refused;
    };

    const char* const set = "k.set(\"tooltip\", chain);";
    const char* const fromJSON = "Content.setPropertiesFromJSON(\"K\", { tooltip: chain });";
    const Case cases[] = {
        { set, "set(): the value of tooltip", 512, 0, false },
        { set, "set(): the value of tooltip", 513, 0, true },
        { set, "set(): the value of tooltip", 1001, 0, true },
        { fromJSON, "setPropertiesFromJSON(): the properties", 512, 1, false },
        { fromJSON, "setPropertiesFromJSON(): the properties", 513, 1, true },
        { fromJSON, "setPropertiesFromJSON(): the properties", 1002, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.call) + " " + juce::String (c.levels));
        auto instance = std::make_unique<SynthTestController>();
        // The innermost array is a level of its own.
        const auto onInit = "var chain = []; for (var i = 1; i < " + juce::String (c.levels - c.wrapping) + "; i++) chain = [chain];\n"
                            + "const var k = Content.addKnob(\"K\", 0, 0); k.set(\"tooltip\", \"kept\");\n"
                            + "Globals.k = k;\n" + juce::String (c.call) + "\nGlobals.after = \"ran\";";
        auto& chain = instance->chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Interface"));
        ASSERT_NE (p, nullptr);
        ASSERT_TRUE (chain.getHandler()->add (p, nullptr));
        p->getSnippet (JavascriptMidiProcessor::Callback::onInit)->replaceAllContent (onInit);
        const auto result = compile (*p).r;
        auto* k = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (instance->getGlobalVariableObject()->getProperty ("k").getObject());
        ASSERT_NE (k, nullptr);

        if (! c.refused)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (instance->getGlobalVariableObject()->getProperty ("after").toString(), "ran");
            EXPECT_TRUE (k->getScriptObjectProperty (ContentKeys::tooltip).isArray());
            continue;
        }

        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains ("512")) << result.getErrorMessage();
        EXPECT_FALSE (instance->getGlobalVariableObject()->hasProperty ("after"));
        EXPECT_EQ (k->getScriptObjectProperty (ContentKeys::tooltip).toString(), "kept");
    }
}
} // namespace norvo::test

#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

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

class DeepScriptValuesTest : public ContentTest
{
};
} // namespace

// A deep chain the script hands to something outside its engine (the instance's globals, a
// panel's data, a control's value, a broadcaster) is let go of there without a crash, when the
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
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto instance = std::make_unique<SynthTestController>();
        auto& p = addCompiledInterface (instance->chain->getMidiProcessorChain(), c.onInit + "\nGlobals.after = \"ran\";");
        EXPECT_EQ (instance->getGlobalVariableObject()->getProperty ("after").toString(), "ran");
        ASSERT_TRUE (compile (p).r.wasOk());
        instance.reset();
    }
}
} // namespace norvo::test

/*
 * Compiles short scripts whose objects refer back to themselves and checks that those objects are
 * freed once their script goes. Both tests run a table of scripts through one loop body, and each
 * script names the object under watch `o`. The first test does the steps inline: compile, take a
 * weak reference, remove the module, wait for the reference to clear. The second hands them to a
 * shared helper and also covers compiling again.
 */
#include "scripting/content/tests/ContentTestSupport.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
class ComponentCyclesTest : public ContentTest
{
};
} // namespace

// A component whose data, value or callbacks lead back to it goes with its module all the same:
// nothing outside the script holds the ring.
TEST_F (ComponentCyclesTest, AComponentWhoseValuesLeadBackToItGoesWithItsModule)
{
    struct Case
    {
        const char* name;
        const char* onInit;
    };

    // The last row has no ring and acts as a control: if it fails too, the ring is not the cause.
    const Case cases[] = {
        { "a panel whose data holds it", "const var o = Content.addPanel(\"P\", 0, 0); o.data.self = o;" },
        { "a panel whose paint routine captures it", "const var o = Content.addPanel(\"P\", 0, 0); o.setPaintRoutine(function [o](g) { g.fillAll(0); });" },
        { "a panel whose timer captures it", "const var o = Content.addPanel(\"P\", 0, 0); o.setTimerCallback(function [o]() {});" },
        { "a panel whose mouse callback captures it", "const var o = Content.addPanel(\"P\", 0, 0); o.setMouseCallback(function [o](e) {});" },
        { "a knob whose control callback captures it", "const var o = Content.addKnob(\"K\", 0, 0); o.setControlCallback(function [o](c, v) {});" },
        { "a panel whose popup data holds it", "const var o = Content.addPanel(\"P\", 0, 0); o.set(\"popupData\", { p: [o] });" },
        { "a panel that holds nothing of itself", "const var o = Content.addPanel(\"P\", 0, 0); o.data.x = 1;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& p = addCompiledInterface (midiChain(), c.onInit);

        // Has to be weak, since an owning pointer here would itself keep the component alive and
        // the wait below could not succeed.
        juce::WeakReference<ScriptingApi::Content::ScriptComponent> object;
        {
            // The inner scope matters: the value counts as an owner of the component, so it must
            // be destroyed before the module is removed.
            auto value = eval (p, "o");
            object = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (value.getObject());
        }

        // Without this check, a script that failed to yield a component would leave the reference
        // null and the final wait would pass at once.
        EXPECT_NE (object.get(), nullptr);

        midiChain().getHandler()->remove (&p);
        // Polls while messages run, so a release that happens later on the message loop still
        // counts. Don't use `p` after the removal.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return object.get() == nullptr; }));
    }
}
} // namespace norvo::test

namespace norvo::test
{
// A local look and feel whose drawing functions lead back to it goes when its script is compiled
// again and when its module goes: only the script's own values hold the ring.
TEST_F (ComponentCyclesTest, ALocalLookAndFeelWhoseFunctionLeadsBackToItGoesWithItsScript)
{
    struct Case
    {
        const char* name;
        const char* onInit;
    };

    // The rings differ in length: the second runs from `o` to its function to `s` and back, the
    // third from `k` to `o` to the function and back to `k`.
    const Case cases[] = {
        { "a function that captures it",
          "const var o = Content.createLocalLookAndFeel(); o.registerFunction(\"drawRotarySlider\", function [o](g, obj) { g.fillAll(0); });" },
        { "a function that reaches it through an object",
          "const var o = Content.createLocalLookAndFeel(); const var s = { l: o }; o.registerFunction(\"drawRotarySlider\", function [s](g, obj) {});" },
        { "a function that captures the knob it is given to",
          "const var k = Content.addKnob(\"K\", 0, 0); const var o = Content.createLocalLookAndFeel(); "
          "o.registerFunction(\"drawRotarySlider\", function [k](g, obj) {}); k.setLocalLookAndFeel(o);" },
        { "a function that holds nothing of it", "const var o = Content.createLocalLookAndFeel(); o.registerFunction(\"drawRotarySlider\", function(g, obj) {});" },
    };

    // Four scripts under two endings give eight runs, so the trace names both the script and the
    // ending.
    for (const bool compiledAgain : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (compiledAgain ? ", compiled again" : ", module removed"));
            expectObjectGoesWithItsScript (midiChain(), c.onInit, compiledAgain);
        }
    }
}
} // namespace norvo::test

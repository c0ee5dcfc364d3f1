#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;

class CallbackTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& addLogged (const juce::String& init)
    {
        return addScript ({ { CB::onInit, "Globals.log = \"\";\n" + init },
                            { CB::onControl, "function onControl(c, v) { Globals.log += c.getName() + \"=\" + v + \" \"; }" } });
    }

    juce::String log() { return global ("log").toString().trim(); }
    void clearLog() { mc.getGlobalVariableObject()->setProperty ("log", ""); }
};

struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// On the message thread `changed` returns before the callback runs; two calls before the
// dispatcher ticks give one callback with the newest value, and the views hear of the values.
TEST_F (CallbackTest, ChangedDefersAndCoalesces)
{
    auto& p = addLogged ("const k = Content.addKnob(\"K\");\nk.changed();\nGlobals.inInit = Globals.log;");
    EXPECT_EQ (global ("inInit").toString(), "") << "onInit runs no control callback";

    auto* k = component (p, "K");
    ChangeCounter views;
    k->getChangeBroadcaster().addChangeListener (&views);
    brindle::test::runMessageLoopFor (50);
    clearLog();
    views.count = 0;

    k->setValue (0.25);
    k->changed();
    k->setValue (0.5);
    k->changed();
    EXPECT_EQ (log(), "") << "the callback waits for the dispatcher";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return log().isNotEmpty(); }));
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (log(), "K=0.5");
    EXPECT_EQ (views.count, 1) << "one value message per dispatcher period";
    k->getChangeBroadcaster().removeChangeListener (&views);
}
} // namespace norvo::test

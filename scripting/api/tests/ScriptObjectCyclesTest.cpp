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

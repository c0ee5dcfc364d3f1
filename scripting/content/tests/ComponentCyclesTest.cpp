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

        juce::WeakReference<ScriptingApi::Content::ScriptComponent> object;
        {
            auto value = eval (p, "o");
            object = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (value.getObject());
        }

        EXPECT_NE (object.get(), nullptr);

        midiChain().getHandler()->remove (&p);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return object.get() == nullptr; }));
    }
}
} // namespace norvo::test

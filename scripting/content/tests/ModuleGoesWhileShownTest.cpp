#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using ModuleGoesWhileShownTest = ContentTest;

// The message thread repaints a panel or sends a control's value, as a view does, while a builder
// deletes the panel's script module on its own thread: each call finds the module and its content
// whole or gone, what a call asks of the script while the module is there arrives, and a call
// once it is gone finds no content.
TEST_F (ModuleGoesWhileShownTest, ARepaintOrAValueSentWhileTheModuleGoesElsewhereFindsItsContentWholeOrGone)
{
    struct Case
    {
        const char* name;
        const char* onInit;
        const char* component;
        std::function<void (ScriptingApi::Content::ScriptComponent&)> send;
    };

    const Case cases[] = {
        { "a panel's repaint", "const p = Content.addPanel(\"P\", 0, 0);\np.setPaintRoutine(function(g) { Globals.arrived = 1; });", "P",
          [] (ScriptingApi::Content::ScriptComponent& c) { dynamic_cast<ScriptingApi::Content::ScriptPanel&> (c).repaint(); } },
        { "a control's value", "const k = Content.addKnob(\"K\", 0, 0);\nk.setControlCallback(function(c, v) { Globals.arrived = v; });", "K",
          [] (ScriptingApi::Content::ScriptComponent& c) {
              c.setValue (1.0);
              c.changed();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mc.getGlobalVariableObject()->setProperty ("arrived", 0);
        auto& script = addScript ({ { JavascriptMidiProcessor::Callback::onInit, c.onInit } });
        const ScriptingApi::Content::ScriptComponent::Ptr shown (component (script, c.component));
        ASSERT_NE (shown, nullptr);
        const juce::WeakReference<Processor> weak (&script);

        c.send (*shown);
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (int) global ("arrived") == 1; }, 20000))
            << "the module is there: what the call asks for arrives";

        readWhileABuilderRemoves ([&] { midiChain().getHandler()->remove (&script, true); },
                                  [&] {
                                      c.send (*shown);
                                      juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                                  });

        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return isDeleted (weak); }, 20000));
        c.send (*shown);
        ASSERT_TRUE (brindle::test::deliverPostedMessages());
        EXPECT_EQ (shown->getContent(), nullptr) << "the module is gone, and its content with it";
    }
}
} // namespace
} // namespace norvo::test

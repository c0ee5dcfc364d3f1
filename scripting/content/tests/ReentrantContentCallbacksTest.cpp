#include "scripting/content/tests/ViewTestSupport.h"

#include "scripting/content/ScriptPanel.h"
#include "scripting/content/views/AdditionalMouseCallback.h"
#include "scripting/content/views/PanelWrapper.h"
#include "tests/support/BoundedCall.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using Panel = ScriptingApi::Content::ScriptPanel;

constexpr int numCalls = 400;

// A panel and a knob with every callback counting into Globals.n, and functions that count the
// same, for the script to set again and again.
constexpr const char* countingInterface = "Content.makeFrontInterface(200, 100);\n"
                                          "Globals.n = 0;\n"
                                          "function count(e) { Globals.n++; }\n"
                                          "function countControl(c, v) { Globals.n++; }\n"
                                          "const P = Content.addPanel(\"P\", 0, 0);\n"
                                          "P.set(\"allowCallbacks\", \"All Callbacks\");\n"
                                          "P.setMouseCallback(count);\n"
                                          "P.setTimerCallback(count);\n"
                                          "P.setFileDropCallback(\"All Callbacks\", \"*\", count);\n"
                                          "const K = Content.addKnob(\"K\", 100, 0);\n"
                                          "K.setConsumedKeyPresses(\"all\");\n"
                                          "K.setKeyPressCallback(count);\n"
                                          "Content.setSuspendTimerCallback(count);\n"
                                          "Content.setKeyPressCallback(\"ctrl + A\", count);\n";

class ReentrantContentCallbacksTest : public ContentViewTest
{
protected:
    Panel& panel() { return *dynamic_cast<Panel*> (shownContent().getComponentWithName ("P")); }

    ScriptCreatedComponentWrappers::PanelWrapper& panelWrapper() { return *dynamic_cast<ScriptCreatedComponentWrappers::PanelWrapper*> (wrapper ("P")); }

    int counted()
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        return (int) eval (module(), "Globals.n");
    }

    // The script sets its callback anew on a thread of its own, under the script lock as a
    // script runs, while this (the message) thread calls the callback as many times.
    void replaceWhileCalling (const juce::String& replacement, const std::function<void()>& call)
    {
        std::thread script ([this, replacement] {
            for (int i = 0; i < numCalls; ++i)
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (module(), replacement);
            }
        });

        for (int i = 0; i < numCalls; ++i)
            call();

        script.join();
    }
};

// A panel that nothing but the interface holds, with a synchronous broadcaster on its value that
// only Globals.b holds: once armed, its listener lets both go when it hears the value {n: 0}.
constexpr const char* interfaceLetGoByItsListener = "Content.makeFrontInterface(200, 100);\n"
                                                    "Globals.r = [];\n"
                                                    "Globals.armed = false;\n"
                                                    "Content.addPanel(\"U\", 0, 0).setValue({n: 0});\n"
                                                    "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"c\", \"v\"]});\n"
                                                    "Globals.b.setForceSynchronousExecution(true);\n"
                                                    "Globals.b.attachToComponentValue(\"U\", \"uv\");\n"
                                                    "Globals.b.addListener(0, \"l\", function(c, v) {\n"
                                                    "  if (Globals.armed && (typeof v == \"object\" ? v.n == 0 : v == 0.5)) { Content.clear(); Globals.b = undefined; Globals.r.push(\"let go\"); }\n"
                                                    "});\n";

struct LetGoCase
{
    const char* what;
    std::function<void (ScriptingApi::Content::ScriptComponent&)> setValue;
};

struct ReplacedCallbackCase
{
    const char* what;
    const char* replacement;
    std::function<void()> call;
};
} // namespace

// Every call the message thread makes reaches the script, whichever of the callback's versions
// it finds: the replaced one goes only once no thread calls through it.
TEST_F (ReentrantContentCallbacksTest, ACallbackTheScriptReplacesWhileTheMessageThreadCallsItIsCalledEveryTime)
{
    const ReplacedCallbackCase cases[] = {
        { "mouse", "P.setMouseCallback(count)", [this] { panelWrapper().mouseCallback (juce::var (new juce::DynamicObject())); } },
        { "file drop", "P.setFileDropCallback(\"All Callbacks\", \"*\", count)",
          [this] { panelWrapper().fileDropCallback (juce::var (new juce::DynamicObject())); } },
        { "timer", "P.setTimerCallback(count)", [this] { panel().timerCallback(); } },
        { "component key", "K.setKeyPressCallback(count)",
          [this] { shownContent().getComponentWithName ("K")->handleKeyPress (juce::KeyPress ('a')); } },
        { "interface key", "Content.setKeyPressCallback(\"ctrl + A\", count)",
          [this] { shownContent().handleKeyPress (juce::KeyPress::createFromDescription ("ctrl + A")); } },
        { "suspension", "Content.setSuspendTimerCallback(count)", [this] { shownContent().suspendStateChanged (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showInterface (countingInterface);
        deliverUpdates();

        replaceWhileCalling (c.replacement, c.call);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return counted() >= numCalls; }, 10000));
        EXPECT_EQ (counted(), numCalls);
    }
}

// The code that set the value still reads the component and calls the broadcaster after the
// listener let them go: each holds its own reference until it is done.
TEST_F (ReentrantContentCallbacksTest, AValueListenerThatLetsTheInterfaceGoLeavesTheCallerWhole)
{
    const LetGoCase cases[] = {
        { "undo", [this] (ScriptingApi::Content::ScriptComponent& u) {
             auto* undo = mc.getControlUndoManager();
             juce::DynamicObject::Ptr before = new juce::DynamicObject(), after = new juce::DynamicObject();
             before->setProperty ("n", 0);
             after->setProperty ("n", 1);
             undo->beginNewTransaction();
             dynamic_cast<Panel&> (u).setPanelValueWithUndo (juce::var (before.get()), juce::var (after.get()));
             undo->undo();
         } },
        { "interface change", [this] (ScriptingApi::Content::ScriptComponent& u) {
             shownContent().setComponentValue (shownContent().getComponentIndex (&u), 0.5f, ValueSource::Interface);
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        showInterface (interfaceLetGoByItsListener);
        deliverUpdates();

        ScriptingApi::Content::ScriptComponent::Ptr u (shownContent().getComponentWithName ("U"));
        ASSERT_NE (u, nullptr);
        auto* target = u.get();
        u = nullptr;

        // On a worker that a script would run on, under the script lock: a listener that waits
        // for itself fails the row instead of hanging the suite.
        std::atomic<bool> done { false };
        std::thread worker ([this, &c, &done, target] {
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                eval (module(), "Globals.armed = true");
                c.setValue (*target);
            }

            done = true;
        });

        if (! brindle::test::runMessageLoopUntil ([&] { return done.load(); }, 10000))
        {
            worker.detach();
            FAIL() << "setting the value did not return";
        }

        worker.join();
        const juce::ScopedLock sl (mc.getScriptLock());
        EXPECT_EQ (juce::JSON::toString (eval (module(), "Globals.r"), true), juce::String ("[\"let go\"]"));
        EXPECT_EQ (shownContent().getNumComponents(), 0);
    }
}
// A knob that follows another tells its listener, which sets the knob it follows: the value
// goes round once more instead of the setter waiting for itself.
TEST_F (ReentrantContentCallbacksTest, AListenerOfALinkedControlMaySetTheControlItFollows)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "const A = Content.addKnob(\"A\", 0, 0);\n"
                   "const B = Content.addKnob(\"B\", 0, 50);\n"
                   "B.set(\"linkedTo\", \"A\");\n"
                   "Globals.b = Engine.createBroadcaster({id: \"b\", args: [\"c\", \"v\"]});\n"
                   "Globals.b.setForceSynchronousExecution(true);\n"
                   "Globals.b.attachToComponentValue(\"B\", \"bv\");\n"
                   "Globals.b.addListener(0, \"l\", function(c, v) { if (v == 0.5) A.setValue(0.25); });\n");
    deliverUpdates();

    brindle::test::callWithin (std::chrono::seconds (10), [this] {
        const juce::ScopedLock sl (mc.getScriptLock());
        eval (module(), "A.setValue(0.5)");
        return true;
    });

    const auto values = [this] {
        const juce::ScopedLock sl (mc.getScriptLock());
        return juce::JSON::toString (eval (module(), "[A.getValue(), B.getValue()]"), true);
    };

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return values() == "[0.25, 0.25]"; }, 10000)) << values();
}
// A mouse broadcaster whose listener lets the broadcaster go on a click: the click's delivery
// holds the broadcaster until the listener returns.
TEST_F (ReentrantContentCallbacksTest, AMouseListenerThatLetsItselfGoLeavesTheDeliveryWhole)
{
    showInterface ("Content.makeFrontInterface(200, 100);\n"
                   "Globals.r = [];\n"
                   "Content.addPanel(\"M\", 0, 0);\n"
                   "Globals.m = Engine.createBroadcaster({id: \"m\", args: [\"component\", \"event\"]});\n"
                   "Globals.m.setForceSynchronousExecution(true);\n"
                   "Globals.m.attachToComponentMouseEvents(\"M\", \"Clicks Only\", \"mouse\");\n"
                   "Globals.m.addListener(0, \"l\", function(c, e) {\n"
                   "  if (e.clicked) { Globals.m.removeAllSources(); Globals.m = undefined; Globals.r.push(\"let go\"); }\n"
                   "});\n");
    deliverUpdates();

    ScriptingApi::Content::ScriptComponent::Ptr m (shownContent().getComponentWithName ("M"));
    ASSERT_NE (m, nullptr);
    ASSERT_EQ (m->getNumMouseListeners(), 1);
    auto* on = widget ("M");
    ASSERT_NE (on, nullptr);

    ScriptCreatedComponentWrapper::AdditionalMouseCallback callback (m.get(), *on, m->getMouseListener (0));
    m = nullptr;

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, on, on, now, { 5.0f, 5.0f }, now, 1, false);
    callback.mouseDown (down);

    const juce::ScopedLock sl (mc.getScriptLock());
    EXPECT_EQ (juce::JSON::toString (eval (module(), "Globals.r"), true), juce::String ("[\"let go\"]"));
    EXPECT_EQ (shownContent().getComponentWithName ("M")->getNumMouseListeners(), 0);
}
} // namespace norvo::test

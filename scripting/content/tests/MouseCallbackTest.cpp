#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/tests/WrapperTestSupport.h"
#include "scripting/content/views/AdditionalMouseCallback.h"

#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using AMC = ScriptCreatedComponentWrapper::AdditionalMouseCallback;
using Level = MouseCallbackComponent::CallbackLevel;

// Stands for a script broadcaster: keeps the second argument of every call.
struct RecordingTarget : public WeakCallbackHolder::CallableObject
{
    juce::Result callWithArguments (NorvoJavascriptEngine&, const juce::var::NativeFunctionArgs& args, juce::var*) override
    {
        received.add (args.numArguments > 1 ? args.arguments[1] : juce::var());
        return juce::Result::ok();
    }

    juce::ReferenceCountedObject* getCountedObject() override { return nullptr; }

    // The action each event object stands for, in order.
    juce::StringArray actions() const
    {
        juce::StringArray list;

        for (const auto& e : received)
        {
            if (! e.isObject())
                list.add (e.toString());
            else if ((bool) e["clicked"])
                list.add ("Clicked");
            else if ((bool) e["doubleClick"])
                list.add ("DoubleClicked");
            else if ((bool) e["mouseUp"])
                list.add ("MouseUp");
            else if ((bool) e["drag"])
                list.add ("Dragged");
            else
                list.add ("Moved");
        }

        return list;
    }

    juce::Array<juce::var> received;
};

class MouseCallbackTest : public ContentTest
{
protected:
    MouseCallbackTest()
    {
        useTestComponents();
        auto& p = addScript ({ { CB::onInit, "const k = Content.addKnob(\"K\", 0, 0);\n" } });
        sc = component (p, "K");
        window.setBounds (0, 0, 200, 200);
        widget.setBounds (10, 10, 100, 100);
        window.addAndMakeVisible (widget);
    }

    ~MouseCallbackTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    std::unique_ptr<AMC> makeCallback (int level, int modifiers = 32, int delay = 0)
    {
        AMC::Registration r;
        r.listener = &target;
        r.callbackLevel = level;
        r.modifiers = modifiers;
        r.delay = delay;
        r.itemsFunction = [] { return juce::StringArray { "**Head", "One", "___", "Two", "Three" }; };
        return std::make_unique<AMC> (sc, widget, r);
    }

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            juce::Point<float> downPosition = {}, int clicks = 1, juce::Component* on = nullptr)
    {
        const auto now = juce::Time::getCurrentTime();
        auto* c = on != nullptr ? on : &widget;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 c, c, now, downPosition, now, clicks, false);
    }

    ScriptingApi::Content::ScriptComponent* sc = nullptr;
    juce::Component window, widget;
    RecordingTarget target;
};
} // namespace

// Each level lets through its events: clicks only sends clicks, ups and double clicks, no moves
// or hover; hover adds the enter and exit moves; all callbacks adds plain moves.
TEST_F (MouseCallbackTest, EachLevelSendsItsEvents)
{
    struct Case
    {
        int level;
        const char* expected;
    };

    const Case cases[] = {
        { Level::NoCallbacks, "" },
        { Level::ClicksOnly, "Clicked,MouseUp,DoubleClicked" },
        { Level::ClicksAndEnter, "Moved,Clicked,MouseUp,DoubleClicked,Moved" },
        { Level::AllCallbacks, "Moved,Moved,Clicked,MouseUp,DoubleClicked,Moved" },
    };

    for (const auto& c : cases)
    {
        target.received.clear();
        auto callback = makeCallback (c.level);
        const auto e = event ({ 5.0f, 5.0f });

        callback->mouseEnter (e);
        callback->mouseMove (e);
        callback->mouseDown (e);
        callback->mouseUp (e);
        callback->mouseDoubleClick (event ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, {}, 2));
        callback->mouseExit (e);

        EXPECT_EQ (target.actions().joinIntoString (","), c.expected) << c.level;
    }
}

// A drag goes out once it has moved more than 3 pixels from the mouse-down, with its offset.
TEST_F (MouseCallbackTest, DragsPastThreePixelsAreSent)
{
    auto callback = makeCallback (Level::Drag);
    const juce::Point<float> down (20.0f, 20.0f);

    callback->mouseDrag (event ({ 23.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, down));
    EXPECT_TRUE (target.received.isEmpty());

    callback->mouseDrag (event ({ 24.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, down));
    ASSERT_EQ (target.received.size(), 1);

    const auto e = target.received[0];
    EXPECT_TRUE ((bool) e["drag"]);
    EXPECT_EQ ((int) e["dragX"], 4);
    EXPECT_EQ ((int) e["dragY"], 0);
    EXPECT_EQ ((int) e["insideDrag"], 1);
    EXPECT_TRUE ((bool) e["hover"]);
}

// The context-menu level opens its menu on exactly the trigger: right click opens it, with
// shift it opens nothing and sends nothing; a choice sends the item's index, a dismissal nothing.
TEST_F (MouseCallbackTest, PopupMenuOpensOnTheExactTriggerAndSendsTheChoice)
{
    window.addToDesktop (0);
    window.setVisible (true);
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    auto callback = makeCallback (Level::PopupMenuOnly, 32);

    callback->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier));
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);

    callback->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return desktop.getNumComponents() > windowsBefore; }));
    juce::PopupMenu::dismissAllActiveMenus();
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (target.received.isEmpty());

    // Header and separator take no id: the third choosable item has id 3 and index 2.
    callback->menuItemChosen (3);
    callback->menuItemChosen (0);
    EXPECT_EQ (target.actions().joinIntoString (","), "2");
}

// A menu stays open while the script takes its source off or puts another in its place: a choice
// made in it then names an item of a menu that is gone, and is not sent.
TEST_F (MouseCallbackTest, AChoiceFromAMenuWhoseSourceWentIsNotSent)
{
    auto& p = addScript ({ { CB::onInit, "Globals.k = Content.addPanel(\"P\", 0, 0);\n"
                                         "Globals.m = Engine.createBroadcaster([\"component\", \"index\"]);\n"
                                         "Globals.m.attachToContextMenu(Globals.k, function(state, index) { return true; }, [\"a\", \"b\", \"c\"], \"menu\", false);\n" } });
    auto* panel = component (p, "P");
    ASSERT_EQ (panel->getNumMouseListeners(), 1);

    const std::pair<const char*, const char*> cases[] = {
        { "", "2" },
        { "Globals.m.removeAllSources();", "" },
        { "Globals.m.removeAllSources();\nGlobals.m.attachToContextMenu(Globals.k, function(state, index) { return true; }, [\"x\"], \"menu\", false);", "" },
    };

    for (const auto& [change, sent] : cases)
    {
        SCOPED_TRACE (change);
        execute (p, "Globals.m.removeAllSources();\nGlobals.m.attachToContextMenu(Globals.k, function(state, index) { return true; }, [\"a\", \"b\", \"c\"], \"menu\", false);", "0");

        // The widget's copy of the registration, its choices going to the recording target.
        auto registration = panel->getMouseListener (0);
        registration.listener = &target;
        target.received.clear();
        AMC callback (sc, widget, registration);

        execute (p, change, "0");
        callback.menuItemChosen (3);
        EXPECT_EQ (target.actions().joinIntoString (","), juce::String (sent));
    }
}

// A component inside the widget that knows more about its events adds it to the object, for an event on
// itself or on one of its children, sent at once or after a delay; an event beside it gets nothing added.
TEST_F (MouseCallbackTest, TheNearestComponentWithItsOwnPropertiesAddsThem)
{
    struct Holder : public juce::Component,
                    public ComponentWithAdditionalMouseProperties
    {
        void addMouseEventProperties (const juce::MouseEvent& e, juce::var& eventObject) override
        {
            if (auto* obj = eventObject.getDynamicObject())
                obj->setProperty ("target", e.eventComponent->getName());
        }
    };

    Holder holder;
    juce::Component item ("item"), beside ("beside");
    holder.setName ("holder");
    widget.addAndMakeVisible (holder);
    widget.addAndMakeVisible (beside);
    holder.addAndMakeVisible (item);

    auto callback = makeCallback (Level::ClicksOnly);
    callback->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, {}, 1, &item));
    callback->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, {}, 1, &holder));
    callback->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, {}, 1, &beside));

    auto delayed = makeCallback (Level::ClicksOnly, 32, 20);
    delayed->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, {}, 1, &item));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target.received.size() == 4; }));

    EXPECT_EQ (target.received[0]["target"].toString(), "item");
    EXPECT_EQ (target.received[1]["target"].toString(), "holder");
    EXPECT_TRUE (target.received[2].isObject());
    EXPECT_FALSE (target.received[2].hasProperty ("target"));
    EXPECT_EQ (target.received[3]["target"].toString(), "item");
}

// A context-menu registration opens its menu after its delay, not at once.
TEST_F (MouseCallbackTest, DelayedRegistrationsActLater)
{
    // Counts menu windows as they are made: a menu closes itself at once when another process on
    // the shared display holds the focus, so the desktop's window count may never show it.
    struct CountingLookAndFeel : public juce::LookAndFeel_V4
    {
        void preparePopupMenuWindow (juce::Component&) override { ++menusOpened; }
        int menusOpened = 0;
    } lookAndFeel;

    widget.setLookAndFeel (&lookAndFeel);
    window.addToDesktop (0);
    window.setVisible (true);
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    auto menu = makeCallback (Level::PopupMenuOnly, 32, 60);
    menu->mouseDown (event ({ 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (lookAndFeel.menusOpened, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return lookAndFeel.menusOpened > 0; }));
    juce::PopupMenu::dismissAllActiveMenus();
    brindle::test::runMessageLoopUntil ([&] { return desktop.getNumComponents() == windowsBefore; });
    widget.setLookAndFeel (nullptr);

    auto clicks = makeCallback (Level::ClicksOnly, 32, 40);
    clicks->mouseDown (event ({ 5.0f, 5.0f }));
    EXPECT_TRUE (target.received.isEmpty());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target.received.size() == 1; }));

    // A callback gone before its delay passes sends nothing.
    clicks->mouseUp (event ({ 5.0f, 5.0f }));
    clicks.reset();
    brindle::test::runMessageLoopFor (100);
    EXPECT_EQ (target.received.size(), 1);
}

// While a compilation holds the pool's lock, or another thread the script lock, messages wait
// in order instead of being lost: moves collapse into the last one, downs and ups all arrive.
TEST_F (MouseCallbackTest, MessagesWaitWhileTheScriptIsBusyAndArriveInOrder)
{
    auto& pool = JavascriptThreadPool::getOrCreate (mc);

    for (const bool holdPool : { true, false })
    {
        target.received.clear();
        auto callback = makeCallback (Level::AllCallbacks);
        brindle::test::HeldElsewhere busy ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
            if (holdPool)
            {
                const SpinReadWriteLock::WriteScope ws (pool.getLookAndFeelRenderLock());
                hold();
            }
            else
            {
                const juce::ScopedLock sl (mc.getScriptLock());
                hold();
            }
        });

        callback->mouseDown (event ({ 5.0f, 5.0f }));
        callback->mouseMove (event ({ 6.0f, 5.0f }));
        callback->mouseMove (event ({ 7.0f, 5.0f }));
        callback->mouseUp (event ({ 7.0f, 5.0f }));

        EXPECT_TRUE (target.received.isEmpty());
        EXPECT_EQ (callback->getNumWaitingMessages(), 3);

        busy.release();
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return target.received.size() == 3; }));
        EXPECT_EQ (target.actions().joinIntoString (","), "Clicked,Moved,MouseUp") << holdPool;
        EXPECT_EQ ((int) target.received[1]["x"], 7);
        EXPECT_EQ (callback->getNumWaitingMessages(), 0);

        callback->mouseMove (event ({ 8.0f, 5.0f }));
        EXPECT_EQ (target.received.size(), 4);
    }
}
} // namespace norvo::test

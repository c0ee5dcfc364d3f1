#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/tests/WrapperTestSupport.h"

#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using SC = ScriptingApi::Content::ScriptComponent;

// A data widget that keeps the object it was given to edit.
struct RecordingEditor : public juce::Component,
                         public ComplexDataUIBase::EditorBase
{
    void setEditedObject (ComplexDataUIBase* object) override { edited = object; }
    ComplexDataUIBase* edited = nullptr;
};

struct EditorWrapper : public ScriptCreatedComponentWrapper
{
    explicit EditorWrapper (ScriptComponent* sc) : ScriptCreatedComponentWrapper (nullptr, sc)
    {
        component = std::make_unique<RecordingEditor>();
        initAllProperties();
    }

    using ScriptCreatedComponentWrapper::updateComponent;
    void updateComponent() override {}
    RecordingEditor& editor() const { return *dynamic_cast<RecordingEditor*> (getComponent()); }
};

class WrapperBaseTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& init (const juce::String& script)
    {
        useTestComponents();
        return addScript ({ { CB::onInit, script } });
    }

    // Runs the dispatcher until the wrapper got an update, then two more periods for stragglers.
    static void deliver (RecordingWrapper& w)
    {
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! w.updates.isEmpty(); }));
        brindle::test::runMessageLoopFor (70);
    }
};
} // namespace

// Each changed property arrives once per dispatcher period with the value it has then, in the
// order the properties first changed.
TEST_F (WrapperBaseTest, PropertyChangesArriveCoalescedInFirstChangedOrder)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n");
    auto* k = component (p, "K");
    ASSERT_NE (k, nullptr);

    struct Case
    {
        std::vector<std::pair<juce::Identifier, int>> sets;
        std::vector<std::pair<int, int>> expected;
    };

    const Case cases[] = {
        { { { ContentKeys::x, 10 }, { ContentKeys::x, 20 } }, { { SC::xIndex, 20 } } },
        { { { ContentKeys::width, 70 }, { ContentKeys::x, 4 } }, { { SC::widthIndex, 70 }, { SC::xIndex, 4 } } },
        { { { ContentKeys::y, 1 }, { ContentKeys::height, 9 }, { ContentKeys::y, 2 } }, { { SC::yIndex, 2 }, { SC::heightIndex, 9 } } },
    };

    RecordingWrapper w (nullptr, k);

    for (const auto& c : cases)
    {
        w.updates.clear();

        for (const auto& [id, value] : c.sets)
            k->setScriptObjectProperty (id, value, juce::sendNotification);

        deliver (w);
        ASSERT_EQ (w.updates.size(), (int) c.expected.size());

        for (int i = 0; i < w.updates.size(); ++i)
        {
            EXPECT_EQ (w.updates[i].index, c.expected[(size_t) i].first);
            EXPECT_EQ ((int) w.updates[i].value, c.expected[(size_t) i].second);
        }
    }

    EXPECT_EQ (w.getComponent()->getBounds(), juce::Rectangle<int> (4, 2, 70, 9));
}

// A change that finds the script lock busy arrives once it is free; a wrapper that goes with a
// retry still pending takes the retry along.
TEST_F (WrapperBaseTest, AChangeWhileTheScriptIsBusyArrivesAfterIt)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n");
    auto* k = component (p, "K");
    ASSERT_NE (k, nullptr);

    const auto holdScriptLock = [this] (const brindle::test::HeldElsewhere::Hold& hold) {
        const juce::ScopedLock sl (mc.getScriptLock());
        hold();
    };

    RecordingWrapper w (nullptr, k);

    {
        // Setting takes the lock itself; the delivery comes later, from the message loop.
        k->setScriptObjectProperty (ContentKeys::x, 30, juce::sendNotification);
        const brindle::test::HeldElsewhere busy (holdScriptLock);
        brindle::test::runMessageLoopFor (120);
        EXPECT_TRUE (w.updates.isEmpty());
    }

    deliver (w);
    ASSERT_EQ (w.updates.size(), 1);
    EXPECT_EQ (w.updates[0].index, SC::xIndex);
    EXPECT_EQ ((int) w.updates[0].value, 30);

    {
        auto gone = std::make_unique<RecordingWrapper> (nullptr, k);
        k->setScriptObjectProperty (ContentKeys::x, 40, juce::sendNotification);
        const brindle::test::HeldElsewhere busy (holdScriptLock);
        brindle::test::runMessageLoopFor (120);
        EXPECT_TRUE (gone->updates.isEmpty());
        gone.reset();
    }

    brindle::test::runMessageLoopFor (60);
    EXPECT_EQ (w.getComponent()->getX(), 40);
}

// The index of a property is its place in the shared list, the type's own following; an id the
// component does not have is -1.
TEST_F (WrapperBaseTest, PropertyIndicesFollowTheSharedListThenTheTypesOwn)
{
    auto& p = addScript ({ { CB::onInit, "const b = Content.addButton(\"B\", 0, 0);\n" } });
    auto* b = component (p, "B");
    ASSERT_NE (b, nullptr);

    EXPECT_EQ (b->getIndexFor (ContentKeys::text), SC::textIndex);
    EXPECT_EQ (b->getIndexFor (ContentKeys::parentComponent), SC::parentComponentIndex);
    EXPECT_EQ (b->getIndexFor (ContentKeys::parameterId), SC::parameterIdIndex);
    EXPECT_EQ (b->getIndexFor ("noSuchProperty"), -1);

    const int own = b->getIndexFor (ContentKeys::mouseCursor);
    EXPECT_GE (own, (int) SC::numBaseProperties);
    EXPECT_EQ (b->getIdFor (own), ContentKeys::mouseCursor);
    EXPECT_EQ (b->getIdFor (b->getNumIds()), juce::Identifier());
}

// "visible" false hides the widget and leaves its enablement; "enabled" false shows it disabled
// and not taking clicks; x in a viewport with an unchanged size keeps the viewport's place.
TEST_F (WrapperBaseTest, VisibilityEnablementAndPositionFollowTheComponent)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 5, 6);\n");
    auto* k = component (p, "K");
    RecordingWrapper w (nullptr, k);
    auto& widget = *w.getComponent();

    EXPECT_TRUE (widget.isVisible());
    EXPECT_EQ (widget.getBounds(), juce::Rectangle<int> (5, 6, 128, 48));

    k->setScriptObjectProperty (ContentKeys::visible, false, juce::sendNotification);
    deliver (w);
    EXPECT_FALSE (widget.isVisible());
    EXPECT_TRUE (widget.isEnabled());

    w.updates.clear();
    k->setScriptObjectProperty (ContentKeys::visible, true, juce::sendNotification);
    k->setScriptObjectProperty (ContentKeys::enabled, false, juce::sendNotification);
    deliver (w);
    EXPECT_TRUE (widget.isVisible());
    EXPECT_FALSE (widget.isEnabled());

    bool interceptsSelf = true, interceptsChildren = false;
    widget.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_TRUE (interceptsChildren);

    juce::Viewport viewport;
    viewport.setSize (100, 100);
    viewport.setViewedComponent (&widget, false);
    widget.setTopLeftPosition (0, 0);
    k->setScriptObjectProperty (ContentKeys::x, 40, juce::sendNotification);
    ScriptCreatedComponentWrapper::updatePosition (widget, *k);
    EXPECT_EQ (widget.getPosition(), juce::Point<int>());

    k->setScriptObjectProperty (ContentKeys::width, 60, juce::sendNotification);
    ScriptCreatedComponentWrapper::updatePosition (widget, *k);
    EXPECT_EQ (widget.getWidth(), 60);
    viewport.setViewedComponent (nullptr, false);
}

// "AlwaysOnTop" brings the widget up; "Default" after it clears the flag and keeps the order;
// "Back" moves it behind its siblings. A wrapper gone before the deferred change runs is left.
TEST_F (WrapperBaseTest, ZLevelsReorderTheWidgetLater)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n");
    auto* k = component (p, "K");

    juce::Component parent, before, after;
    auto w = std::make_unique<RecordingWrapper> (nullptr, k);
    auto* widget = w->getComponent();
    parent.addAndMakeVisible (before);
    parent.addAndMakeVisible (widget);
    parent.addAndMakeVisible (after);

    k->setZLevel ("AlwaysOnTop");
    EXPECT_EQ (parent.getIndexOfChildComponent (widget), 1);
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (widget->isAlwaysOnTop());
    EXPECT_EQ (parent.getIndexOfChildComponent (widget), 2);

    k->setZLevel ("Default");
    brindle::test::runMessageLoopFor (20);
    EXPECT_FALSE (widget->isAlwaysOnTop());
    EXPECT_EQ (parent.getIndexOfChildComponent (widget), 2);

    k->setZLevel ("Back");
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (parent.getIndexOfChildComponent (widget), 0);

    k->setZLevel ("Front");
    w.reset();
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (parent.getNumChildComponents(), 2);
}

// The key object: a printable key gives its character, an arrow key "" and "specialKey".
TEST_F (WrapperBaseTest, KeyObjectsTellCharacterAndSpecialKeys)
{
    const auto letter = SC::createKeyboardCallbackObject (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A'));
    EXPECT_EQ (letter[ContentKeys::character].toString(), "A");
    EXPECT_FALSE ((bool) letter[ContentKeys::specialKey]);
    EXPECT_TRUE ((bool) letter[ContentKeys::isLetter]);
    EXPECT_TRUE ((bool) letter[ContentKeys::shift]);
    EXPECT_FALSE ((bool) letter[ContentKeys::isFocusChange]);

    const auto arrow = SC::createKeyboardCallbackObject (juce::KeyPress (juce::KeyPress::leftKey));
    EXPECT_EQ (arrow[ContentKeys::character].toString(), "");
    EXPECT_TRUE ((bool) arrow[ContentKeys::specialKey]);
    EXPECT_EQ ((int) arrow[ContentKeys::keyCode], juce::KeyPress::leftKey);
    EXPECT_EQ (arrow[ContentKeys::description].toString(), juce::KeyPress (juce::KeyPress::leftKey).getTextDescription());

    const auto digit = SC::createKeyboardCallbackObject (juce::KeyPress ('7', {}, '7'));
    EXPECT_TRUE ((bool) digit[ContentKeys::isDigit]);
    EXPECT_FALSE ((bool) digit[ContentKeys::isWhitespace]);
}

// "all_nonexclusive" hands every key to the callback and reports it unconsumed; a list takes
// only its keys and consumes them; without a callback nothing is taken.
TEST_F (WrapperBaseTest, ConsumedKeysDecideWhatReachesTheCallback)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n"
                    "const l = Content.addKnob(\"L\", 0, 0);\n"
                    "const n = Content.addKnob(\"N\", 0, 0);\n"
                    "var keys = [];\n"
                    "k.setKeyPressCallback(function(e) { keys.push(\"K \" + e.keyCode + (e.specialKey ? \" special\" : \" plain\")); });\n"
                    "k.setConsumedKeyPresses(\"all_nonexclusive\");\n"
                    "l.setKeyPressCallback(function(e) { keys.push(\"L \" + e.character); });\n"
                    "l.setConsumedKeyPresses([\"x\"]);\n");

    RecordingWrapper k (nullptr, component (p, "K"));
    RecordingWrapper l (nullptr, component (p, "L"));
    RecordingWrapper n (nullptr, component (p, "N"));

    EXPECT_TRUE (k.getComponent()->getWantsKeyboardFocus());
    EXPECT_FALSE (n.getComponent()->getWantsKeyboardFocus());

    EXPECT_FALSE (k.keyPressed (juce::KeyPress (juce::KeyPress::leftKey), nullptr));
    EXPECT_TRUE (l.keyPressed (juce::KeyPress ('x', {}, 'x'), nullptr));
    EXPECT_FALSE (l.keyPressed (juce::KeyPress ('y', {}, 'y'), nullptr));
    EXPECT_FALSE (n.keyPressed (juce::KeyPress ('x', {}, 'x'), nullptr));

    const juce::String expected = "K " + juce::String (juce::KeyPress::leftKey) + " special,L x";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return eval (p, "keys.join(\",\")").toString() == expected; }))
        << eval (p, "keys.join(\",\")").toString();
}

// A focus change reaches the key callback at once with the object that says so; while the
// script lock is held elsewhere, the change is skipped rather than waited for.
TEST_F (WrapperBaseTest, FocusChangesReachTheCallbackUnlessTheScriptIsBusy)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n"
                    "var focus = [];\n"
                    "k.setKeyPressCallback(function(e) { if (e.isFocusChange) focus.push(e.hasFocus ? \"in\" : \"out\"); });\n");

    RecordingWrapper w (nullptr, component (p, "K"));
    auto* widget = w.getComponent();

    w.globalFocusChanged (widget);
    w.globalFocusChanged (widget);
    EXPECT_EQ (eval (p, "focus.join(\",\")").toString(), "in");

    {
        const brindle::test::HeldElsewhere busy ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
            const juce::ScopedLock sl (mc.getScriptLock());
            hold();
        });

        w.globalFocusChanged (nullptr);
    }

    EXPECT_EQ (eval (p, "focus.join(\",\")").toString(), "in");
    w.globalFocusChanged (widget);
    EXPECT_EQ (eval (p, "focus.join(\",\")").toString(), "in,in");
}

// A button that takes its parent's cursor gets the panel's standard cursor; its own cursor
// name, or no panel above, gives none.
TEST_F (WrapperBaseTest, MouseCursorComesFromThePanelAbove)
{
    auto& p = addScript ({ { CB::onInit, "const u = Content.addPanel(\"U\", 0, 0);\n"
                                         "const b = Content.addButton(\"B\", 0, 0);\n"
                                         "b.set(\"parentComponent\", \"U\");\n"
                                         "b.set(\"mouseCursor\", \"ParentCursor\");\n"
                                         "const c = Content.addButton(\"C\", 0, 0);\n"
                                         "c.set(\"mouseCursor\", \"ParentCursor\");\n"
                                         "u.setMouseCursor(\"CrosshairCursor\", 0, [0, 0]);\n"
                                         "const arrow = Content.createPath();\n"
                                         "arrow.addRectangle([0, 0, 1, 1]);\n" } });

    juce::MouseCursor cursor;
    EXPECT_TRUE (ScriptCreatedComponentWrapper::getMouseCursorFor (component (p, "B"), cursor));
    EXPECT_EQ (cursor, juce::MouseCursor (juce::MouseCursor::CrosshairCursor));

    EXPECT_FALSE (ScriptCreatedComponentWrapper::getMouseCursorFor (component (p, "C"), cursor));

    eval (p, "u.setMouseCursor(arrow, 0xFFFF0000, [0.5, 0.5])");
    EXPECT_TRUE (ScriptCreatedComponentWrapper::getMouseCursorFor (component (p, "B"), cursor)) << "the panel's path cursor";
    EXPECT_NE (cursor, juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
    EXPECT_NE (cursor, juce::MouseCursor (juce::MouseCursor::NormalCursor));

    eval (p, "b.set(\"mouseCursor\", \"NormalCursor\")");
    EXPECT_FALSE (ScriptCreatedComponentWrapper::getMouseCursorFor (component (p, "B"), cursor));
    EXPECT_FALSE (ScriptCreatedComponentWrapper::getMouseCursorFor (nullptr, cursor));
}

// A fade out over 0 ms hides at once; a fade in of a fully visible widget changes nothing.
TEST_F (WrapperBaseTest, FadesShowAndHideTheWidget)
{
    auto& p = init ("const k = Content.addKnob(\"K\", 0, 0);\n");
    auto* k = component (p, "K");
    RecordingWrapper w (nullptr, k);
    auto* widget = w.getComponent();

    k->fadeBroadcaster.sendMessage (juce::sendNotificationSync, true, 100);
    EXPECT_TRUE (widget->isVisible());
    EXPECT_EQ (widget->getAlpha(), 1.0f);

    k->fadeBroadcaster.sendMessage (juce::sendNotificationSync, false, 0);
    EXPECT_FALSE (widget->isVisible());
}
// A data widget's connection is made again on the message thread while a builder deletes, on its
// thread, the module whose table the component shows: the widget is handed none of the module
// going, as its table goes with it.
TEST_F (WrapperBaseTest, ADataWidgetIsNeverHandedTheTableOfAModuleGoingElsewhere)
{
    auto* slow = new TableHolderGoingSlowly (&mc);
    ASSERT_TRUE (midiChain().getHandler()->add (slow, nullptr));
    auto& p = addScript ({ { CB::onInit, "const t = Content.addTable(\"T\", 0, 0);\n" } });
    auto* table = dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (component (p, "T"));
    ASSERT_NE (table, nullptr);
    table->referToData (juce::var (new ScriptingObjects::ScriptTableData (&p, 0, slow)));

    EditorWrapper w (table);
    w.updateComplexDataConnection();
    ASSERT_EQ (w.editor().edited, slow->getDataObject (ComplexDataType::Table, 0));

    ASSERT_TRUE (TableHolderGoingSlowly::whileDeletedElsewhere (
        slow, [&] { midiChain().getHandler()->remove (slow, true); }, [&] { w.updateComplexDataConnection(); }));
    EXPECT_EQ (w.editor().edited, nullptr) << "the widget was handed the table of a module going elsewhere";
}

// A new data source reaches the data widget later on the message thread, and not at all once
// the wrapper is gone.
TEST_F (WrapperBaseTest, DataSourceChangesReachTheEditorLater)
{
    auto& p = addScript ({ { CB::onInit, "const t = Content.addTable(\"T\", 0, 0);\n" } });
    auto* table = dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (component (p, "T"));
    ASSERT_NE (table, nullptr);
    ASSERT_NE (table->getShownData(), nullptr);

    EditorWrapper w (table);
    w.sourceHasChanged (nullptr, table->getShownData());
    EXPECT_EQ (w.editor().edited, nullptr) << "always deferred";
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w.editor().edited == table->getShownData(); }));

    auto gone = std::make_unique<EditorWrapper> (table);
    gone->sourceHasChanged (nullptr, table->getShownData());
    gone.reset();
    brindle::test::runMessageLoopFor (20);
}
} // namespace norvo::test

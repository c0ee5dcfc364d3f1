/*
 * Checks which events a MouseCallbackComponent sends at each callback level and with which keys,
 * and how its menus, popups, touch holds, file drops and dragging behave. The fixture puts a panel
 * into a window and registers a listener that records what arrives. Tests call the panel's
 * handlers directly with made-up events, whose reports arrive before the handler returns. Menu
 * results and held touches come later, so those tests run the message loop until the listener or
 * panel shows them. Loops over cases reuse the panel and listener, so records are cleared before
 * each case that counts them.
 */
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/widgets/MouseCallbackComponent.h"

namespace norvo::test
{
namespace
{
using MCC = MouseCallbackComponent;

// Stores the events as they come. Copying a juce::var that holds an object shares the object, so a
// panel that changed an event after sending it would also change the record here.
struct RecordingListener : public MCC::Listener
{
    void mouseCallback (const juce::var& e) override { events.add (e); }
    void fileDropCallback (const juce::var& e) override
    {
        files.add (e);

        // An empty std::function throws when called, and most tests set none. The event is stored
        // first, so a call in which onFile removes the listener still counts.
        if (onFile)
            onFile();
    }

    juce::Array<juce::var> events, files;
    std::function<void()> onFile;
};

// Lists the property names in the order they were set. Comparing two StringArrays looks at order
// too, so the tests fix the order of the keys as well as their names. The event must hold an
// object, as the pointer is used unchecked.
juce::StringArray keysOf (const juce::var& event)
{
    juce::StringArray keys;

    for (const auto& p : event.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    return keys;
}

// Without keyboard focus on the display a menu closes itself at its first tick, so whether a hold
// opened one is looked at in the hold's own call, not by a later poll.
struct HoldWatchingPanel : public MCC
{
    using MCC::MCC;

    void touchAndHold (juce::Point<int> position) override
    {
        // The base call comes first, since it is what may open the menu. The panel must outlive
        // that call, because the result is then written to its own member.
        MCC::touchAndHold (position);
        holdOpenedMenu = findMenuWindow() != nullptr;
    }

    // Overwritten by each hold, so it tells about the latest one only.
    bool holdOpenedMenu = false;
};

class MouseCallbackComponentTest : public WidgetTest
{
protected:
    MouseCallbackComponentTest()
    {
        window.addAndMakeVisible (panel);
        // Tests rely on these numbers: the 100 x 80 size decides which drags count as inside, and
        // the position (50, 50) is added to a popup's offset in the expected window bounds.
        panel.setBounds (50, 50, 100, 80);
        panel.addMouseCallbackListener (&listener);
    }

    HoldWatchingPanel panel { "Panel" };
    RecordingListener listener;
};

// In the order the panel sets them. Keys of higher levels are appended behind these, never mixed
// in.
const juce::StringArray clickKeys { "clicked", "doubleClick", "rightClick", "mouseUp", "mouseDownX", "mouseDownY",
                                    "x", "y", "shiftDown", "cmdDown", "altDown", "ctrlDown" };
} // namespace

TEST_F (MouseCallbackComponentTest, EachLevelReportsItsEventsWithTheKeysItAllows)
{
    struct Case
    {
        int level;
        const char* actions; // the events that arrive, in order: e(nter) d(own) g (drag) u(p) m(ove) x (exit) 2 (double click)
        // Zero skips the key checks for levels that send nothing; for the others the expected list
        // is built from the level below.
        int numKeys;
    };

    // Keys: 12 from clicks on, "hover" from hover on, five drag keys from dragging on.
    const Case cases[] = { { 0, "", 0 }, { 1, "", 0 }, { 2, "du2", 12 }, { 3, "edux2", 13 }, { 4, "edgux2", 18 }, { 5, "edgumx2", 18 } };

    for (const auto& c : cases)
    {
        panel.callbackLevel = c.level;
        // Needed for each level, because positions in the arrived string are used as positions in
        // this list further down.
        listener.events.clear();
        juce::String arrived;

        // The fractions test the rounding of the press position: 10.4 becomes 10, and 20.5 becomes
        // 20 rather than 21.
        const juce::Point<float> down (10.4f, 20.5f), to (30.0f, 21.0f);
        // Sends one event and notes its letter if the listener's list grew during the call. An
        // event that came only later would be missed, and a call that sent two would still add a
        // single letter.
        const auto record = [&] (char code, auto&& send) {
            const auto before = listener.events.size();
            send();
            if (listener.events.size() > before)
                arrived << code;
        };

        record ('e', [&] { panel.mouseEnter (click (panel, down, {})); });
        record ('d', [&] { panel.mouseDown (click (panel, down)); });
        record ('g', [&] { panel.mouseDrag (mouseEvent (panel, to, juce::ModifierKeys::leftButtonModifier, down)); });
        record ('u', [&] { panel.mouseUp (mouseEvent (panel, to, {}, down)); });
        record ('m', [&] { panel.mouseMove (click (panel, to, {})); });
        record ('x', [&] { panel.mouseExit (click (panel, to, {})); });
        record ('2', [&] { panel.mouseDoubleClick (mouseEvent (panel, down, juce::ModifierKeys::leftButtonModifier, down, 2)); });

        EXPECT_EQ (arrived, c.actions) << "level " << c.level;

        if (c.numKeys == 0)
            continue;

        auto expectedKeys = clickKeys;

        if (c.level >= 3)
            expectedKeys.add ("hover");

        // The level decides the keys, not the kind of event: at level 4 even an enter or a double
        // click carries the five drag keys.
        if (c.level >= 4)
            expectedKeys.addArray ({ "insideDrag", "drag", "isDragOnly", "dragX", "dragY" });

        for (const auto& e : listener.events)
            EXPECT_EQ (keysOf (e), expectedKeys) << "level " << c.level;

        // Each letter stands for one recorded event, so the letter's position finds the release:
        // in "du2" it is event 1, in "edgux2" event 3.
        const auto up = listener.events[arrived.indexOfChar ('u')];
        EXPECT_TRUE ((bool) up["mouseUp"]);
        EXPECT_FALSE ((bool) up["clicked"]);
        EXPECT_EQ ((int) up["mouseDownX"], 10);
        EXPECT_EQ ((int) up["mouseDownY"], 20) << "halves go to the even neighbour";
        EXPECT_EQ ((int) up["x"], 30);

        if (c.level >= 4)
        {
            // The drag runs from 10.4 to 30.0, which is 19.6 pixels, and arrives as 20. The
            // distance is thus not cut towards 0, unlike the position that decides insideDrag.
            EXPECT_EQ ((int) up["dragX"], 20);
            EXPECT_TRUE ((bool) up["isDragOnly"]);
            EXPECT_EQ ((int) up["insideDrag"], 1);
        }
    }
}

// The drag position counts whole pixels towards 0, so less than a pixel past the left or top
// edge is still inside the 100 x 80 panel.
TEST_F (MouseCallbackComponentTest, ADragIsInsideWhileItsWholePixelsLieOnThePanel)
{
    panel.callbackLevel = MCC::Drag;
    const juce::Point<float> down (10.0f, 10.0f);

    // With 100 x 80 pixels the inside runs from 0 to 99 and from 0 to 79. So -0.5 and -0.9 become
    // 0 and count as inside, -1.0 is outside, 99.9 becomes 99 and is inside, while 100.0 and 80.2,
    // which becomes 80, are outside.
    const std::pair<juce::Point<float>, int> cases[] = { { { 0.0f, 0.0f }, 1 }, { { -0.5f, 10.0f }, 1 }, { { 10.0f, -0.9f }, 1 }, { { -1.0f, 10.0f }, 0 }, { { 99.9f, 79.9f }, 1 }, { { 100.0f, 10.0f }, 0 }, { { 10.0f, 80.2f }, 0 } };

    for (const auto& [at, inside] : cases)
    {
        panel.mouseDrag (mouseEvent (panel, at, juce::ModifierKeys::leftButtonModifier, down));
        EXPECT_EQ ((int) listener.events.getLast()["insideDrag"], inside) << at.toString();
    }
}

TEST_F (MouseCallbackComponentTest, EveryEventIsAFreshObjectThatNoLaterEventChanges)
{
    panel.callbackLevel = MCC::AllCallbacks;
    panel.mouseDown (click (panel, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    panel.mouseDown (click (panel, { 7.0f, 7.0f }));

    ASSERT_EQ (listener.events.size(), 2);
    // Both events are still held by the listener, so two objects cannot have the same address by
    // chance and the comparison is meaningful.
    EXPECT_NE (listener.events[0].getDynamicObject(), listener.events[1].getDynamicObject());
    EXPECT_TRUE ((bool) listener.events[0]["rightClick"]);
    // Read after the second press at 7, so a 5 shows that the first event kept its own values.
    EXPECT_EQ ((int) listener.events[0]["x"], 5);

    // A lower level leaves out what it does not report instead of keeping old values.
    panel.callbackLevel = MCC::ClicksOnly;
    panel.mouseUp (click (panel, { 7.0f, 7.0f }, {}));
    EXPECT_FALSE (listener.events.getLast().getDynamicObject()->hasProperty ("hover"));
    EXPECT_FALSE (listener.events.getLast().getDynamicObject()->hasProperty ("drag"));
}

TEST_F (MouseCallbackComponentTest, ALeftClickMenuSendsNoClickAndItsChoiceArrivesThroughTheResult)
{
    panel.callbackLevel = MCC::ClicksOnly;
    panel.popupMenuItems = { "First", "Second", "Third" };
    // Makes the left button open the menu, which leaves right clicks to the ordinary click event
    // checked at the end.
    panel.popupOnRightClick = false;
    panel.selectedPopupIndex = 2;

    panel.mouseDown (click (panel, { 5.0f, 5.0f }));
    // This level does report clicks, so an empty list means that the menu took the press instead
    // of adding to it.
    EXPECT_TRUE (listener.events.isEmpty()) << "no clicked event";

    auto* menu = findMenuWindow();
    ASSERT_NE (menu, nullptr);
    EXPECT_NE (dynamic_cast<PopupLookAndFeel*> (&menu->getLookAndFeel()), nullptr)
        << "without a module the toolkit's popup look draws the menu";

    // Choices count from 1, so 2 is "Second"; 0 is left over for a menu that closes without a
    // choice.
    ASSERT_TRUE (pickMenuItem (2));
    // The choice reaches the listener through the message loop, not inside the pick.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.events.isEmpty(); }));
    const auto result = listener.events.getFirst();
    // A menu result has its own three keys and no "clicked", which is how a listener can tell it
    // from a mouse event.
    EXPECT_EQ (keysOf (result), juce::StringArray ({ "rightClick", "result", "itemText" }));
    EXPECT_EQ ((int) result["result"], 2);
    EXPECT_EQ (result["itemText"].toString(), "Second");
    // Tells which button opened the menu, not which one picked the item.
    EXPECT_FALSE ((bool) result["rightClick"]);

    // A right click goes past the left-click menu to the click event.
    panel.mouseDown (click (panel, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE ((bool) listener.events.getLast()["clicked"]);
    EXPECT_EQ (findMenuWindow(), nullptr);
}

TEST_F (MouseCallbackComponentTest, AMenuDismissedGivesNoChoiceAndABoundPanelUsesTheGlobalLook)
{
    mc.setGlobalLookAndFeel (std::make_unique<PopupLookAndFeel>());
    // Binding the panel is what makes its menu take the global look; the unbound panel in the test
    // above uses a look of its own.
    panel.setup (fx, -1, {});
    // No click events arrive at this level, so the first event recorded is the menu's result.
    panel.callbackLevel = MCC::PopupMenuOnly;
    panel.popupMenuItems = { "Only" };

    panel.mouseDown (click (panel, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    auto* menu = findMenuWindow();
    ASSERT_NE (menu, nullptr);
    // The global look here has the same class as the toolkit's own popup look, so only comparing
    // addresses can tell which of them draws the menu.
    EXPECT_EQ (&menu->getLookAndFeel(), mc.getGlobalLookAndFeel());

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.events.isEmpty(); }));
    EXPECT_EQ ((int) listener.events.getFirst()["result"], 0);
    EXPECT_EQ (listener.events.getFirst()["itemText"].toString(), "");
    EXPECT_TRUE ((bool) listener.events.getFirst()["rightClick"]);
}

TEST_F (MouseCallbackComponentTest, APopupOpensAtLevelOneAndClosesOnTheNextClick)
{
    panel.callbackLevel = MCC::PopupMenuOnly;
    panel.popupData = juce::JSON::parse (R"({"Type": "Keyboard"})");
    panel.popupPosition = { 5, 10 };
    panel.popupSize = { 0, 0, 60, 40 };

    panel.mouseDown (click (panel, { 1.0f, 1.0f }));
    EXPECT_TRUE (listener.events.isEmpty());
    // An assertion that stops the test, because front() below needs a popup in the list.
    ASSERT_EQ (window.opened, 1);
    // The popup's position counts from the panel's corner: 50 + 5 = 55 and 50 + 10 = 60. Width and
    // height come from popupSize.
    EXPECT_EQ (window.shown.front()->getBounds(), juce::Rectangle<int> (55, 60, 60, 40));

    panel.mouseDown (click (panel, { 1.0f, 1.0f }));
    EXPECT_EQ (window.closed, 1);
}

TEST_F (MouseCallbackComponentTest, ATouchHeldStillIsARightClickAtItsPosition)
{
    struct Case
    {
        const char* name;
        // Pixels the finger has moved while held. The hold survives 7 and is given up at 8.
        float dragged;
        // enabled and midiLearn set the panel up, released lifts the finger before the hold is
        // over, and clicks is the expected outcome.
        bool enabled, midiLearn, released, clicks;
    };

    const Case cases[] = {
        { "held still", 0.0f, true, false, false, true },
        { "moved 7 px", 7.0f, true, false, false, true },
        { "moved 8 px", 8.0f, true, false, false, false },
        { "released", 0.0f, true, false, true, false },
        { "hold is no right click", 0.0f, false, false, false, false },
        { "learning MIDI", 0.0f, true, true, false, false },
    };

    panel.callbackLevel = MCC::ClicksOnly;

    for (const auto& c : cases)
    {
        listener.events.clear();
        panel.setTouchEnabled (c.enabled);
        panel.enableMidiLearn = c.midiLearn;
        panel.startTouch (juce::Point<int> (12, 34));
        // Set while the hold is pending, as a finger's movement would come in.
        panel.setDragDistance (c.dragged);

        if (c.released)
            panel.mouseUp (click (panel, { 12.0f, 34.0f }));

        // The hold must stop pending in every case, whether it fired, was given up or never began,
        // so this wait also ends for cases that expect no click.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! panel.isHoldPending(); })) << c.name;
        // An empty list is not enough to ask for: the release in the "released" case sends its own
        // event at this level, with "clicked" false.
        const bool clicked = ! listener.events.isEmpty() && (bool) listener.events.getFirst()["clicked"];
        EXPECT_EQ (clicked, c.clicks) << c.name;

        if (clicked)
        {
            EXPECT_TRUE ((bool) listener.events.getFirst()["rightClick"]) << c.name;
            EXPECT_EQ ((int) listener.events.getFirst()["x"], 12) << c.name;
            EXPECT_EQ ((int) listener.events.getFirst()["y"], 34) << c.name;
        }
    }

    // A mouse press starts no hold; with right-click items a held touch opens the menu.
    panel.setTouchEnabled (true);
    // The last case left MIDI learning on, which would keep the next hold from acting.
    panel.enableMidiLearn = false;
    // Also leaves a click event at the end of the list, which the wait at the end of this test
    // depends on.
    panel.mouseDown (click (panel, { 5.0f, 5.0f }));
    EXPECT_FALSE (panel.isHoldPending());

    panel.popupMenuItems = { "One", "Two" };
    panel.startTouch (juce::Point<int> (5, 5));
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! panel.isHoldPending(); }));
    EXPECT_TRUE (panel.holdOpenedMenu);
    juce::PopupMenu::dismissAllActiveMenus();
    // The latest event is still the mouse click, which has "clicked", until the menu's result
    // without that key arrives. On an empty list this wait would end at once and prove nothing.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! listener.events.getLast().hasProperty ("clicked"); }));
    EXPECT_TRUE ((bool) listener.events.getLast()["rightClick"]);
}

TEST_F (MouseCallbackComponentTest, FileDropsNeedOneMatchingFileAndTheLevelOfTheirAction)
{
    // The pattern is in capitals and the files are not, so the first case also shows that letter
    // case is ignored.
    panel.fileDropPatterns = { "*.WAV", "*.aif" };

    struct Case
    {
        juce::StringArray files;
        int level;
        bool interested;
    };

    // Two files are refused although each one matches, and a matching file is refused at level 0.
    const Case cases[] = { { { "/tmp/kick.wav" }, 1, true }, { { "/tmp/a.wav", "/tmp/b.wav" }, 1, false }, { { "/tmp/kick.mp3" }, 1, false }, { { "/tmp/kick.wav" }, 0, false }, { {}, 1, false } };

    for (const auto& c : cases)
    {
        panel.fileCallbackLevel = c.level;
        EXPECT_EQ (panel.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (",");
    }

    // No patterns means that no file is wanted, not that every file is.
    panel.fileDropPatterns.clear();
    panel.fileCallbackLevel = 3;
    EXPECT_FALSE (panel.isInterestedInFileDrag ({ "/tmp/kick.wav" }));

    // Which of enter, move, exit and drop arrive at each level.
    const std::pair<int, const char*> levels[] = { { 1, "d" }, { 2, "exd" }, { 3, "emxd" } };
    const juce::StringArray file { "/tmp/kick.wav" };

    // The patterns are still empty here and the calls arrive all the same: these handlers look at
    // the level only, and the patterns count when interest is asked for.
    for (const auto& [level, expected] : levels)
    {
        panel.fileCallbackLevel = level;
        listener.files.clear();
        // Enter, move and drop use different positions, so the recorded x can tell them apart.
        panel.fileDragEnter (file, 1, 2);
        panel.fileDragMove (file, 3, 4);
        panel.fileDragExit (file);
        panel.filesDropped (file, 5, 6);

        juce::String arrived;

        // The order of the tests matters: a drop is recognised first by its own flag, then an exit
        // by its missing hover, and only the remaining two by position, where x is 1 for enter and
        // 3 for move.
        for (const auto& f : listener.files)
            arrived << ((bool) f["drop"] ? "d" : ! (bool) f["hover"] ? "x"
                                             : (int) f["x"] == 1     ? "e"
                                                                     : "m");

        EXPECT_EQ (arrived, expected) << level;
    }

    const auto drop = listener.files.getLast();
    EXPECT_EQ (keysOf (drop), juce::StringArray ({ "x", "y", "hover", "drop", "fileName" }));
    EXPECT_EQ (drop["fileName"].toString(), "/tmp/kick.wav");
    EXPECT_EQ ((int) drop["y"], 6);
}

TEST_F (MouseCallbackComponentTest, AListenerThatLeavesDuringADropLeavesTheOthersTheirCall)
{
    RecordingListener second;
    panel.addMouseCallbackListener (&second);
    // Removes the listener while the panel is still going through its listeners, which must
    // neither skip the second one nor call the first again.
    listener.onFile = [&] { panel.removeMouseCallbackListener (&listener); };
    panel.fileCallbackLevel = 1;

    panel.filesDropped ({ "/tmp/kick.wav" }, 0, 0);
    // The second drop shows that the removal lasts: the first listener stays at one file while the
    // other gets one for each drop.
    panel.filesDropped ({ "/tmp/kick.wav" }, 0, 0);
    EXPECT_EQ (listener.files.size(), 1);
    EXPECT_EQ (second.files.size(), 2);
}

// A script's callback may let go of the panel it was told of, as an interface rebuilt from the
// callback does: the panel then touches nothing of itself once the call returns.
TEST_F (MouseCallbackComponentTest, APanelDeletedByItsListenerInsideACallTouchesNothingOfItselfAfter)
{
    // Owns the panel it listens to and deletes it from inside the callback, while the panel's own
    // handler is still running further up the stack.
    struct DeletingListener : public MCC::Listener
    {
        void mouseCallback (const juce::var&) override { gone(); }
        void fileDropCallback (const juce::var&) override { gone(); }

        void gone()
        {
            ++calls;
            panel.reset();
        }

        std::unique_ptr<MCC> panel;
        int calls = 0;
    };

    const juce::Point<float> at (10.0f, 20.0f);
    // One entry for each way into the panel that ends in a listener call, since each handler has
    // its own code after that call.
    const std::pair<const char*, std::function<void (MCC&)>> actions[] = {
        { "down", [&] (MCC& p) { p.mouseDown (click (p, at)); } },
        { "drag", [&] (MCC& p) { p.mouseDrag (mouseEvent (p, at, juce::ModifierKeys::leftButtonModifier, at)); } },
        { "up", [&] (MCC& p) { p.mouseUp (mouseEvent (p, at, {}, at)); } },
        { "double click", [&] (MCC& p) { p.mouseDoubleClick (click (p, at)); } },
        { "enter", [&] (MCC& p) { p.mouseEnter (click (p, at, {})); } },
        { "move", [&] (MCC& p) { p.mouseMove (click (p, at, {})); } },
        { "hold", [] (MCC& p) { p.touchAndHold ({ 10, 20 }); } },
        { "drop", [] (MCC& p) { p.filesDropped ({ "/tmp/kick.wav" }, 0, 0); } },
    };

    for (const auto& [name, act] : actions)
    {
        SCOPED_TRACE (name);
        DeletingListener deleting;
        // A plain MCC and not HoldWatchingPanel, whose touchAndHold writes to a member after the
        // base call and so needs a panel that is still there.
        deleting.panel = std::make_unique<MCC> ("Panel");
        auto& p = *deleting.panel;
        window.addAndMakeVisible (p);
        p.setBounds (50, 50, 100, 80);
        // Enter and move are reported only at higher levels, so a lower one would leave those
        // actions without a call to delete the panel in.
        p.callbackLevel = MCC::AllCallbacks;
        p.fileCallbackLevel = 4;
        p.fileDropPatterns = { "*.wav" };
        p.addMouseCallbackListener (&deleting);
        // From here on p may refer to a deleted panel, so the checks below use the listener only.
        act (p);
        // Exactly one call: the handler reported its event, and nothing more was sent after the
        // panel was gone.
        EXPECT_EQ (deleting.calls, 1);
        EXPECT_EQ (deleting.panel, nullptr);
    }
}

TEST_F (MouseCallbackComponentTest, DraggingWiderThanTheAreaKeepsTheRightEdgeOnTheAreasRightEdge)
{
    panel.allowDragging = true;
    panel.setBounds (20, 20, 150, 30);
    panel.getConstrainer().draggingArea = { 0, 0, 100, 200 };

    // The drag asks for x = 20 + 35 = 55, which would put the right edge at 205. It is pulled back
    // to 100, so the left edge ends at -50, outside the area. Downwards, 20 + 295 = 315 is held at
    // 170, which puts the bottom at 200.
    const juce::Point<float> down (5.0f, 5.0f), to (40.0f, 300.0f);
    panel.mouseDown (click (panel, down));
    panel.mouseDrag (mouseEvent (panel, to, juce::ModifierKeys::leftButtonModifier, down));
    panel.mouseUp (mouseEvent (panel, to, {}, down));

    EXPECT_EQ (panel.getRight(), 100);
    EXPECT_EQ (panel.getBottom(), 200);
    EXPECT_FALSE (panel.isAlwaysOnTop());
}

// The second argument chooses between the mouse levels and the file levels. An unknown name gives
// 0 for the mouse but -1 for files, and a level or action without a name gives an empty string.
TEST (MouseCallbackLevelsTest, NamesAndUnknownLevels)
{
    EXPECT_EQ (MCC::getCallbackLevelFromName ("Clicks, Hover & Dragging", false), 4);
    EXPECT_EQ (MCC::getCallbackLevelFromName ("Everything", false), 0);
    EXPECT_EQ (MCC::getCallbackLevelFromName ("Drop & Hover", true), 2);
    EXPECT_EQ (MCC::getCallbackLevelFromName ("Everything", true), -1);
    EXPECT_EQ (MCC::getCallbackLevelName (3), "ClicksAndEnter");
    EXPECT_EQ (MCC::getCallbackLevelName (9), "");
    EXPECT_EQ (MCC::getActionName (MCC::Action::DoubleClicked), "DoubleClicked");
    EXPECT_EQ (MCC::getActionName (MCC::Action::FileDrop), "");
}
} // namespace norvo::test

/*
 * Drives a toggle button and combo boxes through mouse events, selections and attribute changes,
 * then reads the result from the effect, the macro slots, the popups or the label. The two
 * fixtures bind their control to one attribute of the effect inherited from WidgetTest. Values
 * travel both ways: a click or selection writes to the attribute or the connected macro slot, and
 * updateValue or a change message brings a value back to the control. Several updates arrive
 * through the message loop, so those tests run it before looking.
 */
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"
#include "ui/toolkit/widgets/NvComboBox.h"
#include "ui/toolkit/widgets/NvToggleButton.h"

#include <thread>

namespace norvo::test
{
namespace
{
using Gain = norvo::GainEffect;

// Places the button at (10, 10) in the window and binds it to Gain::Delay, so tests can compare
// its toggle state with the attribute.
class ToggleButtonTest : public WidgetTest
{
protected:
    ToggleButtonTest()
    {
        window.addAndMakeVisible (button);
        button.setBounds (10, 10, 60, 20);
        button.setup (fx, Gain::Delay, "Delay");
    }

    void press (juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        button.mouseDown (click (button, { 5.0f, 5.0f }, mods));
        // A left release carries no button flag, but a right release keeps it, so the button can
        // still tell on mouse up which button was used.
        button.mouseUp (click (button, { 5.0f, 5.0f }, mods.isRightButtonDown() ? mods : juce::ModifierKeys()));
    }

    NvToggleButton button { "Button" };
};

class ComboBoxTest : public WidgetTest
{
protected:
    ComboBoxTest()
    {
        window.addAndMakeVisible (box);
        box.setBounds (10, 10, 100, 20);
        // Ids start at 1, giving A, B and C the ids 1 to 3; JUCE keeps id 0 for no selection.
        box.addItemList ({ "A", "B", "C" }, 1);
        box.setup (fx, Gain::Balance, "Balance");
    }

    NvComboBox box { "Box" };
};
} // namespace

TEST_F (ToggleButtonTest, ShowsItsAttributeAsOnFromOneHalf)
{
    // 0.49 and 0.5 pin the threshold from both sides, with 0.5 itself counting as on.
    const std::pair<float, bool> cases[] = { { 0.49f, false }, { 0.5f, true }, { 0.0f, false }, { 1.0f, true } };

    for (const auto& [value, on] : cases)
    {
        fx->setInternalAttribute (Gain::Delay, value);
        button.updateValue (juce::dontSendNotification);
        EXPECT_EQ (button.getToggleState(), on) << value;
        EXPECT_EQ (attribute (Gain::Delay), value) << "showing the value writes nothing back";
    }

    EXPECT_EQ (button.getValueToTextConverter().itemList, juce::StringArray ({ "Off", "On" }));
}

TEST_F (ToggleButtonTest, AMomentaryButtonSendsOneThenZeroAndTheRightButtonNeverToggles)
{
    button.isMomentary = true;
    button.mouseDown (click (button, { 5.0f, 5.0f }));
    EXPECT_EQ (attribute (Gain::Delay), 1.0f);
    button.mouseUp (click (button, { 5.0f, 5.0f }, juce::ModifierKeys()));
    EXPECT_EQ (attribute (Gain::Delay), 0.0f);

    // The button is off and the attribute 0 when the loop starts, so a right click that toggled or
    // sent anything would be seen. The loop ends with isMomentary false, which the left press
    // after it needs in order to stay on.
    for (bool momentary : { true, false })
    {
        button.isMomentary = momentary;
        press (juce::ModifierKeys::rightButtonModifier);
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (attribute (Gain::Delay), 0.0f);
    }

    press();
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (attribute (Gain::Delay), 1.0f);
}

TEST_F (ToggleButtonTest, OnAMacroItDrivesTheSlotToItsEnds)
{
    connectWritable (2, Gain::Delay, 0.0, 1.0);
    EXPECT_FALSE (button.isEnabled()) << "a read-only connection locks the button";

    // The macro table made the connection writable.
    button.updateValue (juce::dontSendNotification);
    ASSERT_TRUE (button.isEnabled());
    // The first press turns the button on and sends the slot to the top of its 0 to 127 range, and
    // the second returns it to 0.
    press();
    EXPECT_EQ (slot (2).getCurrentValue(), 127.0f);
    press();
    EXPECT_EQ (slot (2).getCurrentValue(), 0.0f);
}

TEST_F (ToggleButtonTest, APopupButtonOpensThenClosesAndNoneOpensInsideAPopup)
{
    button.popupData = juce::JSON::parse (R"({"Type": "Keyboard"})");
    button.popupPosition = { 0, 20, 120, 80 };

    press();
    ASSERT_EQ (window.opened, 1);
    EXPECT_TRUE (button.isPopupOpen());
    // popupPosition is relative to the button: its offset (0, 20) plus the button's corner at (10,
    // 10) gives (10, 30).
    EXPECT_EQ (window.shown.front()->getBounds(), juce::Rectangle<int> (10, 30, 120, 80));
    EXPECT_EQ (window.shown.front()->getProperties()["data"].toString(), R"({"Type": "Keyboard"})");

    press();
    EXPECT_EQ (window.closed, 1);
    EXPECT_FALSE (button.isPopupOpen());

    NvToggleButton inner ("Inner");
    inner.popupData = button.popupData;
    // Opens the outer popup a second time, to have one that can hold the inner button. The count
    // is then already 2, so the inner press must leave it there.
    press();
    window.shown.front()->addAndMakeVisible (inner);
    inner.setBounds (0, 0, 20, 20);
    inner.mouseDown (click (inner, { 5.0f, 5.0f }));
    EXPECT_EQ (window.opened, 2) << "only the outer button opened one";

    NvToggleButton bad ("Bad");
    // Malformed JSON parses to a void value, which is not an object.
    bad.popupData = juce::JSON::parse ("{not json");
    window.addAndMakeVisible (bad);
    bad.mouseDown (click (bad, { 1.0f, 1.0f }));
    EXPECT_EQ (window.opened, 2) << "data that is no object opens nothing";
}

TEST_F (ComboBoxTest, ASelectionDrivesAMacroByItsPositionAndSelectingNothingSendsNothing)
{
    connectWritable (1, Gain::Balance, -100.0, 100.0);

    // The slot follows the position within the list, (id - 1) / (3 - 1) * 127, so id 2 gives 63.5,
    // while the attribute receives the id itself. The list ends with id 1, the value that the
    // empty selection afterwards must leave in place.
    const std::pair<int, float> cases[] = { { 3, 127.0f }, { 2, 63.5f }, { 1, 0.0f } };

    for (const auto& [id, macroValue] : cases)
    {
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (slot (1).getCurrentValue(), macroValue) << id;
        EXPECT_EQ (attribute (Gain::Balance), (float) id);
    }

    box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (attribute (Gain::Balance), 1.0f);

    // One item spans no range: the slot goes to its start instead of 0/0.
    box.clear (juce::dontSendNotification);
    box.addItem ("Only", 1);
    // The loop above left the slot at 0, so it is moved away first; otherwise the check would pass
    // even if the selection sent nothing.
    slot (1).setValue (50.0f);
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (slot (1).getCurrentValue(), 0.0f);
}

TEST_F (ComboBoxTest, FollowsItsAttributeAndNamesItsItems)
{
    fx->setInternalAttribute (Gain::Balance, 2.4f);
    fx->sendAttributeChangeMessage (Gain::Balance, dispatch::DispatchType::sendNotificationAsync);
    // The change message is sent asynchronously, so the box catches up only while the message loop
    // runs. An attribute of 2.4 has to select item 2.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box.getSelectedId() == 2; }));
    // The extra first entry stands for id 0, so an id can be used directly as an index into this
    // list.
    EXPECT_EQ (box.getValueToTextConverter().itemList, juce::StringArray ({ "Nothing", "A", "B", "C" }));

    box.mouseDown (click (box, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (findMenuWindow(), nullptr) << "a right click opens nothing";
}

TEST (SubmenuComboBoxTest, TicksTheSubMenuThatHoldsTheSelectionOnceTheMessageThreadRan)
{
    // Held by pointer so that the test can destroy the box while work from another thread may
    // still be waiting.
    auto box = std::make_unique<SubmenuComboBox> ("Box");
    box->useCustomPopup = true;
    // The text before "::" names the sub menu. Kick and Snare, ids 1 and 2, fall under Drums, and
    // Piano, id 3, under Keys.
    box->addItemList ({ "Drums::Kick", "Drums::Snare", "Keys::Piano" }, 1);
    box->rebuildPopupMenu();

    const auto tickedEntries = [&] {
        juce::StringArray ticked;

        // The iterator stays on the top level by default, so it sees the sub menu entries and not
        // the items inside them.
        for (juce::PopupMenu::MenuItemIterator it (*box->getRootMenu()); it.next();)
            if (it.getItem().subMenu != nullptr && it.getItem().isTicked)
                ticked.add (it.getItem().text);

        return ticked;
    };

    std::thread worker ([&] { box->setSelectedId (3, juce::sendNotificationSync); });
    // Joining first means the selection has been made before the messages are delivered, so the
    // result does not depend on thread timing.
    worker.join();
    deliverMessages();
    EXPECT_EQ (tickedEntries(), juce::StringArray ({ "Keys" }));

    box->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (tickedEntries(), juce::StringArray ({ "Drums" }));

    std::thread late ([&] { box->setSelectedId (3, juce::sendNotificationSync); });
    late.join();
    // The box goes away before the messages are delivered, so whatever the selection left in the
    // queue has to cope with a box that no longer exists. There is no value to compare; the test
    // has to get through the delivery.
    box.reset();
    deliverMessages();
}
} // namespace norvo::test

namespace norvo::test
{
// A box takes the text colour of the panel it sits in when it takes its look, so its first
// picture shows that colour; a paint leaves its label in place (whoever holds the label, its open
// editor, still holds it), and a colour the panel takes later reaches the label after a paint.
TEST (ComboBoxColourTest, TheTextColourOfThePanelIsShownFromTheFirstPaintAndAPaintKeepsTheLabel)
{
    PopupLookAndFeel look;
    juce::Component panel;
    panel.setLookAndFeel (&look);
    panel.setColour (widgetTextColourId, juce::Colour (0xFF20C040));
    panel.setBounds (0, 0, 120, 40);

    juce::ComboBox box ("Box");
    // The box's own colour differs from the panel's, so finding green on the label shows that the
    // panel's colour won.
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    panel.addAndMakeVisible (box);
    box.setBounds (0, 0, 100, 24);
    box.addItemList ({ "A", "B" }, 1);
    box.setSelectedId (1, juce::dontSendNotification);

    const auto labelColour = [&box] {
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        // With no label the result is transparent black, which matches neither expected colour and
        // so fails the checks.
        return label != nullptr ? label->findColour (juce::Label::textColourId) : juce::Colour();
    };
    const auto paint = [&box] {
        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g (image);
        box.paintEntireComponent (g, false);
    };

    EXPECT_EQ (labelColour(), juce::Colour (0xFF20C040)) << "before the first paint";

    const struct
    {
        const char* when;
        juce::Colour panelColour;
    } cases[] = {
        { "the colour it took", juce::Colour (0xFF20C040) },
        { "a colour the panel took later", juce::Colour (0xFFE0E0E0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        panel.setColour (widgetTextColourId, c.panelColour);
        // A SafePointer turns null when its component is deleted, so a replaced label is noticed
        // even if the new one is created at the same address.
        const juce::Component::SafePointer<juce::Component> label (box.getChildComponent (0));
        ASSERT_NE (label.getComponent(), nullptr);

        paint();
        EXPECT_EQ (box.getChildComponent (0), label.getComponent()) << "the paint replaced the label";

        // The new colour may reach the label after the paint has returned, so the loop runs until
        // it shows. In the first case it already matches.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return labelColour() == c.panelColour; }));
    }

    // The panel refers to the look without owning it, so it lets go before the look is destroyed.
    panel.setLookAndFeel (nullptr);
}
} // namespace norvo::test

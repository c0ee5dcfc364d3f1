/*
 * Drives scripted buttons and combo boxes through a live view and checks that script, control and
 * widget agree. A test shows an interface from an init script, then acts from one of two ends:
 * run() changes controls by script, or the test clicks or selects on the widget itself. Either way
 * deliverUpdates() must come before the checks, since changes are handed over by it rather than at
 * once. Results are read from the widget, from the control's value or the module's attribute, and
 * from a log that the control callback appends to in "Globals.heard".
 */
#include "scripting/content/tests/ViewTestSupport.h"
#include "scripting/content/views/ButtonWrapper.h"
#include "scripting/content/views/ComboBoxWrapper.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

namespace norvo::test
{
namespace
{
using ScriptCreatedComponentWrappers::ButtonWrapper;
using ScriptCreatedComponentWrappers::ComboBoxWrapper;

class ButtonComboWrapperTest : public ContentViewTest
{
protected:
    // Looks the wrapper up by control name and casts it, so an absent wrapper and one of another
    // kind both end in the throw below. A reference is returned, which leaves no null for callers
    // to check, and GoogleTest's fatal ASSERT macros can't be used in a function that returns a
    // value.
    template <typename WrapperType>
    WrapperType& typedWrapper (const char* name)
    {
        auto* w = dynamic_cast<WrapperType*> (wrapper (name));

        if (w == nullptr)
            throw std::runtime_error (std::string ("no wrapper of the type for ") + name);

        return *w;
    }

    NvToggleButton& button (const char* name) { return typedWrapper<ButtonWrapper> (name).getButton(); }
    NvComboBox& comboBox (const char* name) { return typedWrapper<ComboBoxWrapper> (name).getComboBox(); }

    // A left click as the mouse makes it: down and up over the widget.
    static void clickOn (juce::Component& widget)
    {
        widget.mouseDown (click (widget, { 5.0f, 5.0f }));
        // The release carries empty modifiers because no mouse button is held any more at that
        // point.
        widget.mouseUp (click (widget, { 5.0f, 5.0f }, juce::ModifierKeys()));
    }

    // Sets properties from the script and lets the views hear of them.
    void run (const juce::String& statements)
    {
        // The script must run first: deliverUpdates() can only pass on changes that have already
        // been made.
        ScriptChainTest::execute (module(), statements, "0");
        deliverUpdates();
    }

    // Read afresh from the script engine on each call. The log grows until a script empties it, so
    // a check sees everything since the last reset.
    juce::String heard() { return eval (module(), "Globals.heard").toString(); }

    // Every control of the interface tells "Globals.heard" its name and value.
    static juce::String withCallback (const juce::String& onInit)
    {
        // The log and the callback are declared ahead of onInit, so onInit can hand onAnyControl
        // to its controls. Each call appends name, rounded value and a space: B turned on adds
        // "B=1 ", and the trailing space is part of what exact comparisons expect.
        return "Globals.heard = \"\";\n"
               "inline function onAnyControl(component, value) { Globals.heard += component.getName() + \"=\" + Math.round(value) + \" \"; }\n"
               + onInit;
    }
};
} // namespace

// One click turns the clicked button on and the other two off: the widgets, the components and
// the callback all hear it.
TEST_F (ButtonComboWrapperTest, ARadioGroupOfThreeKeepsOnlyTheClickedButtonOn)
{
    showInterface (withCallback ("const a = Content.addButton(\"A\", 0, 0);\n"
                                 "const b = Content.addButton(\"B\", 0, 30);\n"
                                 "const c = Content.addButton(\"C\", 0, 60);\n"
                                 "a.set(\"radioGroup\", 7);\n"
                                 "b.set(\"radioGroup\", 7);\n"
                                 "c.set(\"radioGroup\", 7);\n"
                                 "a.setControlCallback(onAnyControl);\n"
                                 "b.setControlCallback(onAnyControl);\n"
                                 "c.setControlCallback(onAnyControl);\n"));
    // A starts on so that the click on B has a button to turn off. The log is emptied after the
    // value is set, in the same script.
    run ("a.setValue(1); Globals.heard = \"\";");

    EXPECT_TRUE (button ("A").getToggleState());
    // The script's group number is used as the JUCE radio group id on the widget, where 0 would
    // mean no group.
    EXPECT_EQ (button ("B").getRadioGroupId(), 7);

    clickOn (button ("B"));
    deliverUpdates();

    const std::pair<const char*, bool> expected[] = { { "A", false }, { "B", true }, { "C", false } };

    // Each button is checked twice, on the widget and through the script value, because the two
    // could disagree if a button turned off by its group did not report back.
    for (const auto& [name, on] : expected)
    {
        EXPECT_EQ (button (name).getToggleState(), on) << name;
        EXPECT_EQ ((bool) eval (module(), juce::String ("Content.getComponent(\"") + name + "\").getValue()"), on) << name;
    }

    // Only a part of the log is matched, so the order of the entries for A and B is left open.
    // "C=" without a number rules out an entry for C with any value.
    EXPECT_TRUE (heard().contains ("B=1")) << heard();
    EXPECT_FALSE (heard().contains ("C=")) << "a button that was off stays quiet: " << heard();

    // A second move within the group shows that B, turned on by a click and not by script, is
    // released in the same way.
    clickOn (button ("C"));
    deliverUpdates();
    EXPECT_FALSE (button ("B").getToggleState());
    EXPECT_TRUE (button ("C").getToggleState());
    EXPECT_EQ ((int) eval (module(), "Content.getComponent(\"B\").getValue()"), 0);
}

// A click writes the module's attribute at the component's index, which sets the value and runs
// the control callback.
TEST_F (ButtonComboWrapperTest, AClickSetsTheModuleAttributeAndRunsTheControlCallback)
{
    // The knob is added first and takes index 0, which puts the button at 1. A click that wrote to
    // a fixed index 0 would therefore show up as a failure.
    showInterface (withCallback ("const k = Content.addKnob(\"K\", 0, 0);\n"
                                 "const b = Content.addButton(\"B\", 0, 60);\n"
                                 "b.setControlCallback(onAnyControl);\n"));
    run ("Globals.heard = \"\";");

    auto& widget = button ("B");
    auto* owner = view().getModule();
    ASSERT_NE (owner, nullptr);
    EXPECT_EQ (widget.getParameterIndex(), 1);

    clickOn (widget);
    deliverUpdates();

    EXPECT_EQ (owner->getAttribute (1), 1.0f);
    EXPECT_EQ ((int) eval (module(), "b.getValue()"), 1);
    // Compared as a whole: one click must give exactly one callback, so a doubled "B=1 B=1 "
    // fails.
    EXPECT_EQ (heard(), "B=1 ");

    // The same click now turns the button off. The log is not emptied in between, so the expected
    // text holds both clicks in order.
    clickOn (widget);
    deliverUpdates();
    EXPECT_EQ (owner->getAttribute (1), 0.0f);
    EXPECT_EQ (heard(), "B=1 B=0 ");
}

// The two flags are apart: storing a button in presets or not says nothing about MIDI learn.
TEST_F (ButtonComboWrapperTest, MidiLearnFollowsEnableMidiLearnAloneAndOutlivesSaveInPresetFalse)
{
    showInterface ("const b = Content.addButton(\"B\", 0, 0);\n"
                   "b.set(\"saveInPreset\", false);\n"
                   "const c = Content.addButton(\"C\", 0, 30);\n"
                   "c.set(\"enableMidiLearn\", false);\n");

    EXPECT_TRUE (button ("B").midiLearnEnabled) << "made with saveInPreset false";
    EXPECT_FALSE (button ("C").midiLearnEnabled);

    // Each row gives the statements, then the MIDI learn state expected for B and for C. The rows
    // build on one another: the first two move saveInPreset there and back and must leave the
    // initial state alone, the third swaps enableMidiLearn and so swaps both results.
    const std::tuple<const char*, bool, bool> steps[] = {
        { "b.set(\"saveInPreset\", true); b.set(\"saveInPreset\", false);", true, false },
        { "c.set(\"saveInPreset\", false); c.set(\"saveInPreset\", true);", true, false },
        { "b.set(\"enableMidiLearn\", false); c.set(\"enableMidiLearn\", true);", false, true },
    };

    for (const auto& [statements, learnB, learnC] : steps)
    {
        run (statements);
        EXPECT_EQ (button ("B").midiLearnEnabled, learnB) << statements;
        EXPECT_EQ (button ("C").midiLearnEnabled, learnC) << statements;
    }
}

// What each button property sets on the widget.
TEST_F (ButtonComboWrapperTest, ButtonPropertiesReachTheWidget)
{
    showInterface ("const b = Content.addButton(\"B\", 0, 0);\n");
    // The reference is kept across every later run(), so the test relies on property changes
    // altering this widget in place.
    auto& widget = button ("B");

    run ("b.set(\"text\", \"Bypass\"); b.set(\"tooltip\", \"Tip\"); b.set(\"isMomentary\", 1);"
         "b.set(\"setValueOnClick\", true); b.set(\"useUndoManager\", true); b.set(\"textColour\", 0xFF102030);"
         "b.set(\"bgColour\", 0xFF405060);");

    EXPECT_EQ (widget.getButtonText(), "Bypass");
    EXPECT_EQ (widget.getTooltip(), "Tip");
    EXPECT_TRUE (widget.isMomentary);
    // setValueOnClick becomes JUCE's trigger on mouse down, so the button acts on the press
    // instead of the release.
    EXPECT_TRUE (widget.getTriggeredOnMouseDown());
    EXPECT_TRUE (widget.useUndoManager);
    EXPECT_EQ (widget.findColour (widgetTextColourId), juce::Colour (0xFF102030));
    // bgColour arrives under the outline colour id, while textColour goes to the text colour id.
    EXPECT_EQ (widget.findColour (widgetOutlineColourId), juce::Colour (0xFF405060));

    // The last row is a name that matches no cursor; the normal one is expected for it.
    const std::pair<const char*, juce::MouseCursor::StandardCursorType> cursors[] = {
        { "PointingHandCursor", juce::MouseCursor::PointingHandCursor },
        { "NormalCursor", juce::MouseCursor::NormalCursor },
        { "NoSuchCursor", juce::MouseCursor::NormalCursor },
    };

    for (const auto& [name, type] : cursors)
    {
        run (juce::String ("b.set(\"mouseCursor\", \"") + name + "\");");
        EXPECT_TRUE (widget.getMouseCursor() == juce::MouseCursor (type)) << name;
    }
}

// A button left at "ParentCursor" and a combo box show the cursor of the panel they sit in; a
// button that names its own keeps that one.
TEST_F (ButtonComboWrapperTest, WidgetsInAPanelShowThePanelsCursor)
{
    // B and C are given no cursor of their own, while Own names one that differs from the panel's,
    // so the two outcomes can't be confused.
    showInterface ("const p = Content.addPanel(\"P\", 0, 0);\n"
                   "p.setMouseCursor(\"WaitCursor\", 0, [0, 0]);\n"
                   "const b = Content.addButton(\"B\", 0, 0);\n"
                   "b.set(\"parentComponent\", \"P\");\n"
                   "const own = Content.addButton(\"Own\", 0, 30);\n"
                   "own.set(\"parentComponent\", \"P\");\n"
                   "own.set(\"mouseCursor\", \"IBeamCursor\");\n"
                   "const c = Content.addComboBox(\"C\", 0, 60);\n"
                   "c.set(\"parentComponent\", \"P\");\n");

    const juce::MouseCursor wait (juce::MouseCursor::WaitCursor);
    // The widget itself must return the panel's cursor; JUCE's ParentCursor left on it would not
    // compare equal.
    EXPECT_TRUE (button ("B").getMouseCursor() == wait);
    EXPECT_TRUE (comboBox ("C").getMouseCursor() == wait);
    EXPECT_TRUE (button ("Own").getMouseCursor() == juce::MouseCursor (juce::MouseCursor::IBeamCursor));
}

// Value 0 selects nothing and shows the text; new items keep the number, blank lines take none.
TEST_F (ButtonComboWrapperTest, TheComboBoxNumbersItsItemsAndKeepsTheNumberWhenTheyChange)
{
    showInterface ("const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.set(\"text\", \"Choose\");\n"
                   "c.set(\"items\", \"A\\n\\n  \\nB\\nC\");\n");
    run ("c.setValue(0);");

    auto& widget = comboBox ("C");
    // JUCE keeps id 0 for "nothing selected", which is why value 0 can stand for no choice and
    // item ids start at 1.
    EXPECT_EQ (widget.getSelectedId(), 0);
    EXPECT_EQ (widget.getText(), "");
    EXPECT_EQ (widget.getTextWhenNothingSelected(), "Choose");

    // The script passes five lines: "A", an empty one, one of two spaces, "B" and "C". Both blank
    // ones are dropped before numbering, so A, B and C get ids 1, 2 and 3 without gaps.
    ASSERT_EQ (widget.getNumItems(), 3) << "blank lines are no items";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (widget.getItemId (i), i + 1);

    // Positions count from 0 and ids from 1, so position 1 is the item with id 2, the one value 2
    // selects below.
    EXPECT_EQ (widget.getItemText (1), "B");

    run ("c.setValue(2);");
    EXPECT_EQ (widget.getText(), "B");

    // The selection is held by number and not by text: 2 stood for "B" and now shows "Y".
    run ("c.set(\"items\", \"X\\nY\\nZ\");");
    EXPECT_EQ (widget.getSelectedId(), 2);
    EXPECT_EQ (widget.getText(), "Y");
}

// A choice in a combo box reaches the control either way, and is an undo step only while the
// control asks for the undo manager: not at the start, nor once the flag is taken back.
TEST_F (ButtonComboWrapperTest, AChoiceIsAnUndoStepOnlyWhileTheControlAsksForIt)
{
    showInterface ("const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.set(\"items\", \"A\\nB\\nC\");\n");
    auto& undo = *mc.getControlUndoManager();

    // One row is a script to run, the id to choose and the undo steps expected after it. The
    // choices alternate between 2 and 3 because JUCE sends no change for an id that is already
    // selected. The empty script in the first row tests the flag's initial state.
    const struct
    {
        const char* statements;
        int choice;
        int steps;
    } cases[] = {
        { "", 2, 0 },
        { "c.set(\"useUndoManager\", false);", 3, 0 },
        { "c.set(\"useUndoManager\", true);", 2, 1 },
        { "c.set(\"useUndoManager\", false);", 3, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("after '") + c.statements + "'");
        run (c.statements);
        // Cleared after the script and before the choice, so that only the choice is counted and
        // no row inherits a step from the one before.
        undo.clearUndoHistory();
        // Synchronous notification lets the box's listeners run before this call returns, ahead of
        // the update delivery.
        comboBox ("C").setSelectedId (c.choice, juce::sendNotificationSync);
        deliverUpdates();
        EXPECT_EQ ((int) shownContent().getComponentWithName ("C")->getValue(), c.choice);
        EXPECT_EQ (undo.getUndoDescriptions().size(), c.steps);
    }
}

// The menu is built from plain items once per change: the flag set again to its value keeps the
// markup that a second build would flatten.
TEST_F (ButtonComboWrapperTest, TheCustomPopupFlagAtItsValueDoesNotRebuildTheMenu)
{
    showInterface ("const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.set(\"items\", \"**Group**\\nOne\\nTwo\");\n"
                   "c.set(\"useCustomPopup\", true);\n");

    auto& w = typedWrapper<ComboBoxWrapper> ("C");
    auto& widget = w.getComboBox();

    // Walks the current root menu, submenus included, on every call, so it reports the menu as it
    // is after each change.
    const auto countHeaders = [&widget] {
        int n = 0;

        for (juce::PopupMenu::MenuItemIterator it (*widget.getRootMenu(), true); it.next();)
            n += it.getItem().isSectionHeader ? 1 : 0;

        return n;
    };

    EXPECT_TRUE (widget.useCustomPopup);
    EXPECT_EQ (countHeaders(), 1);

    // Calls the wrapper directly with the value the flag already has. A rebuild here would turn
    // "**Group**" into an ordinary item and the header count would drop from 1 to 0.
    const int flagIndex = w.getScriptComponent()->getIndexFor (ContentKeys::useCustomPopup);
    w.updateComponent (flagIndex, true);
    EXPECT_EQ (countHeaders(), 1);

    // A real change of the flag does rebuild the menu. Without the markup "**Group**" is a line
    // like the others, which gives 0 headers and 3 items.
    run ("c.set(\"useCustomPopup\", false);");
    EXPECT_EQ (countHeaders(), 0);
    EXPECT_EQ (widget.getNumItems(), 3) << "the plain menu lists every line";
}

// The alignment is kept in the JUCE component's named properties under the script property's own
// name. It is checked once as set in the init script and once as changed while the view is
// showing.
TEST_F (ButtonComboWrapperTest, PopupAlignmentIsStoredOnTheWidget)
{
    showInterface ("const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.set(\"popupAlignment\", \"topRight\");\n");

    EXPECT_EQ (comboBox ("C").getProperties()["popupAlignment"].toString(), "topRight");

    run ("c.set(\"popupAlignment\", \"top\");");
    EXPECT_EQ (comboBox ("C").getProperties()["popupAlignment"].toString(), "top");
}

// Without a style sheet or scripted look the box draws with the wrapper's popup look, whose font
// the font properties set.
TEST_F (ButtonComboWrapperTest, TheFontPropertiesReachTheShownText)
{
    showInterface ("const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.set(\"items\", \"One\\nTwo\");\n"
                   "c.set(\"fontSize\", 21);\n"
                   "c.set(\"fontStyle\", \"Bold\");\n");

    // A JUCE combo box draws its text through a child label that it doesn't expose, so the label
    // is found by searching the children. The later checks read through this same pointer and
    // count on the label outliving font changes.
    juce::Label* label = nullptr;

    for (auto* child : comboBox ("C").getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    ASSERT_NE (label, nullptr);

    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 21.0f);
    EXPECT_TRUE (label->getFont().getTypefaceName().isNotEmpty());

    run ("c.set(\"fontSize\", 15);");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);

    // The rejected size leaves the last accepted one, 15, in force; it returns neither to the 21
    // of the init script nor to a default.
    run ("c.set(\"fontSize\", -3);");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f) << "a size no font has keeps the font";
}

// A scripted look keeps drawing: neither the combo box's popup look nor a new filmstrip replaces it.
TEST_F (ButtonComboWrapperTest, AScriptedLookKeepsDrawingTheWidgets)
{
    // The image stays transparent, since this test compares which look is installed and never
    // looks at pixels.
    juce::Image strip (juce::Image::ARGB, 20, 40, true);
    const auto file = writeImage ("strip.png", strip);

    // The text from writeImage is spliced in without added quotes, so it has to be a complete
    // script expression already. The look is assigned before the filmstrip, so the image arrives
    // at a button that already has a scripted look.
    showInterface ("const laf = Content.createLocalLookAndFeel();\n"
                   "const c = Content.addComboBox(\"C\", 0, 0);\n"
                   "c.setLocalLookAndFeel(laf);\n"
                   "const b = Content.addButton(\"B\", 0, 40);\n"
                   "b.setLocalLookAndFeel(laf);\n"
                   "b.set(\"filmstripImage\", "
                   + file + ");\n");

    auto& box = typedWrapper<ComboBoxWrapper> ("C");
    ASSERT_NE (box.getOwnedLookAndFeel(), nullptr);
    // Compares addresses: the box must use the very object its wrapper owns, not merely a look of
    // the same kind.
    EXPECT_EQ (&box.getComboBox().getLookAndFeel(), box.getOwnedLookAndFeel());

    run ("c.set(\"fontSize\", 30);");
    EXPECT_EQ (&box.getComboBox().getLookAndFeel(), box.getOwnedLookAndFeel());

    auto& button = typedWrapper<ButtonWrapper> ("B");
    ASSERT_NE (button.getOwnedLookAndFeel(), nullptr);
    EXPECT_EQ (&button.getButton().getLookAndFeel(), button.getOwnedLookAndFeel());

    run ("b.set(\"numStrips\", \"4\");");
    EXPECT_EQ (&button.getButton().getLookAndFeel(), button.getOwnedLookAndFeel());
    // The filmstrip look is still made, but it is not the one installed on the button.
    EXPECT_NE (button.getFilmstripLookAndFeel(), nullptr);
}

// A two-strip filmstrip draws its first strip off and its second on; the strip sizes follow
// numStrips and isVertical only when the filmstrip is made again.
TEST_F (ButtonComboWrapperTest, AFilmstripButtonDrawsTheStripOfItsState)
{
    juce::Image strip (juce::Image::ARGB, 20, 40, true);
    // Two 20 by 20 squares stacked in a 20 by 40 image, red for off above blue for on, so a single
    // pixel tells which strip was drawn.
    strip.clear ({ 0, 0, 20, 20 }, juce::Colours::red);
    strip.clear ({ 0, 20, 20, 20 }, juce::Colours::blue);
    const auto file = writeImage ("strip.png", strip);

    showInterface ("const b = Content.addButton(\"B\", 0, 0);\n"
                   "b.set(\"width\", 20);\n"
                   "b.set(\"height\", 20);\n"
                   "b.set(\"filmstripImage\", "
                   + file + ");\n");

    auto& w = typedWrapper<ButtonWrapper> ("B");
    auto* filmstrip = w.getFilmstripLookAndFeel();
    ASSERT_NE (filmstrip, nullptr);
    // With no scripted look on this button, the filmstrip look is the one installed.
    EXPECT_EQ (&w.getButton().getLookAndFeel(), filmstrip);

    // Paints the button anew on each call and returns its middle pixel: a 1 by 1 area at (10, 10)
    // of the 20 by 20 widget, at scale 1 so that no scaling blends colours.
    const auto centre = [&w] { return w.getButton().createComponentSnapshot ({ 10, 10, 1, 1 }, true, 1.0f).getPixelAt (0, 0); };
    EXPECT_EQ (centre(), juce::Colours::red);

    run ("b.setValue(1);");
    EXPECT_TRUE (w.getButton().getToggleState());
    EXPECT_EQ (centre(), juce::Colours::blue);

    run ("b.set(\"isVertical\", false);");
    // Still the stacked layout, 40 high over 2 strips, which makes 20. The look is fetched again
    // for each check because a remade filmstrip may be another object.
    EXPECT_EQ (w.getFilmstripLookAndFeel()->heightOfEachStrip, 20) << "isVertical alone makes no new filmstrip";

    // This change makes the filmstrip again and so also brings in the isVertical value set before.
    // The strips now lie side by side: each keeps the full height of 40 and is 20 / 4 = 5 wide, so
    // the count is taken as 4 from "4 strips".
    run ("b.set(\"numStrips\", \"4 strips\");");
    EXPECT_EQ (w.getFilmstripLookAndFeel()->heightOfEachStrip, 40);
    EXPECT_EQ (w.getFilmstripLookAndFeel()->widthOfEachStrip, 5);
}
} // namespace norvo::test

/*
 * Drives the dialog's input elements (buttons, choices, colour choosers, code editors,
 * placeholders and their labels) the way a user would and checks what ends up in the dialog's
 * state. A test describes elements as JSON, lets twoPages() wrap them into the first page of a
 * dialog, finds them in the shown dialog by id or by walking the page tree, and works on the JUCE
 * component inside. The result is read from the state's global state, which is keyed by the
 * element ids. Leaving the page is the probe for validation: after navigate (true) the page index
 * is 1 when the checks passed and still 0 when one failed.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/Selector.h"
#include "ui/dialogs/elements/Button.h"
#include "ui/dialogs/elements/Choice.h"
#include "ui/dialogs/elements/CodeEditor.h"
#include "ui/dialogs/elements/ColourChooser.h"
#include "ui/dialogs/elements/LabelledComponent.h"
#include "ui/dialogs/elements/Placeholder.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "tests/support/MalformedPathData.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace F = multipage::factory;

// Both strings are pasted into the JSON as they are. The elements must therefore be objects
// separated by commas, without brackets around them, and globalState a whole object. A slip in
// either makes the parse fail and yields a void var instead of a description. The second page
// stays empty, so nothing on it can hold up a test that only wants to leave the first.
juce::var twoPages (const juce::String& elements, const juce::String& globalState = "{}")
{
    return juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List", "Children": [)" + elements
                              + R"(]}, {"Type": "List", "Children": []}]})");
}

// The name goes in without the stylesheet's leading dot, as the selector type already says that it
// is a class.
bool hasClass (juce::Component& c, const juce::String& name)
{
    return simple_css::getComponentSelectors (&c).contains (simple_css::Selector (simple_css::SelectorType::Class, name));
}

// triggerClick() only posts the click, so the message loop has to run before its effect can be
// checked. The condition is never true, which makes the loop run for its whole limit of 50; its
// result says nothing and is dropped.
void click (juce::Button& b)
{
    b.triggerClick();
    runMessageLoopUntil ([] { return false; }, 50);
}

// The button elements on screen, in the order of the page.
juce::Array<F::Button*> buttonsOf (const ShownDialog& d)
{
    juce::Array<F::Button*> buttons;
    multipage::callRecursive (d.dialog.get(), [&] (multipage::Dialog::PageBase* p) {
        if (auto* b = dynamic_cast<F::Button*> (p))
            buttons.add (b);
        // False keeps the walk going, so that every button is collected and not just the first.
        return false;
    });
    return buttons;
}

// Takes the place of the state's launcher, so that a launch is recorded here instead of opening a
// browser. toString (false) leaves out the parameters of the URL, so an expected entry has to be
// written without them.
struct CountingLauncher : public multipage::Launcher
{
    void openURL (const juce::URL& url) override { opened.add (url.toString (false)); }
    juce::StringArray opened;
};
} // namespace

TEST (ButtonElementsTest, ClicksStoreTicksGroupIndicesOrRunTheTriggersActionOnce)
{
    // A group of three tick boxes: a click writes the member's index and unticks the others.
    {
        // The shared id "g" is what makes the three buttons a group, and the position in it is the
        // value: A is 0, B is 1, C is 2. Only C is required, which is why the checks below go
        // through buttons[2].
        ShownDialog d (twoPages (R"({"Type": "Button", "ID": "g", "Text": "A"}, {"Type": "Button", "ID": "g", "Text": "B"},
                                    {"Type": "Button", "ID": "g", "Text": "C", "Required": true})"));
        juce::Array<F::Button*> buttons;
        multipage::callRecursive (d.dialog.get(), [&] (multipage::Dialog::PageBase* p) {
            if (auto* b = dynamic_cast<F::Button*> (p))
                buttons.add (b);
            return false;
        });
        ASSERT_EQ (buttons.size(), 3);
        EXPECT_EQ (buttons[0]->group.size(), 3);

        // Nothing is stored under "g" yet, so the check fails. The same check passes after the
        // click on B, although C itself stays unticked: the requirement is met by the value of the
        // group and not by the member's own tick.
        EXPECT_EQ (buttons[2]->check (d.state->getGlobalState()).getErrorMessage(), "You need to select one option");

        int clicks = 0;
        d.state->bindFunction ("clicked", [&] (const juce::var::NativeFunctionArgs&) { ++clicks; return juce::var(); });
        // The code is set on the finished button, so the count below also proves that it is looked
        // up at the click and not when the page is built.
        buttons[1]->infoObject.getDynamicObject()->setProperty (multipage::DialogKeys::Code, "{BIND::clicked}");

        click (buttons[1]->getButton());
        EXPECT_EQ ((int) d.state->getGlobalState()["g"], 1);
        EXPECT_EQ (clicks, 1);
        EXPECT_FALSE (buttons[0]->getButton().getToggleState());
        EXPECT_TRUE (buttons[1]->getButton().getToggleState());
        EXPECT_FALSE (buttons[2]->getButton().getToggleState());
        EXPECT_TRUE (buttons[2]->check (d.state->getGlobalState()).wasOk());

        // Shown again with 2 stored: only the third is ticked.
        d.state->getGlobalState().getDynamicObject()->setProperty ("g", 2);
        // The refresh builds the page anew, so the pointers in buttons must not be used after it.
        // The ticks are read in a fresh walk instead.
        d.dialog->refreshCurrentPage();
        juce::Array<bool> ticks;
        multipage::callRecursive (d.dialog.get(), [&] (multipage::Dialog::PageBase* p) {
            if (auto* b = dynamic_cast<F::Button*> (p))
                ticks.add (b->getButton().getToggleState());
            return false;
        });
        EXPECT_EQ (ticks, (juce::Array<bool> { false, false, true }));
    }

    // One button, clicked the given number of times before the page is left. An empty checkError
    // means that the page lets go; otherwise the index has to stay at 0. The loop looks only at
    // whether the text is empty. The stored value is given as JSON text, with an empty string for
    // no property at all.
    struct Case
    {
        const char* element;
        int clicks;
        const char* checkError;
        const char* stored;
    };

    // A required button that was never ticked holds the page and stores nothing. An optional one
    // stores false on the way out even without a click. In the last row two clicks tick and untick
    // the button, so false is stored again.
    const Case cases[] = {
        { R"({"Type": "Button", "ID": "b", "Required": true})", 0, "You need to tick this button", "" },
        { R"({"Type": "Button", "ID": "b", "Required": true})", 1, "", "true" },
        { R"({"Type": "Button", "ID": "b"})", 0, "", "false" },
        { R"({"Type": "Button", "ID": "b", "ButtonType": "text"})", 2, "", "false" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (twoPages (c.element));
        auto* b = d.find<F::Button> ("b");
        ASSERT_NE (b, nullptr);
        // This holds for the last row as well: "text" in lower case is not the "Text" of the
        // trigger further down, and the button stays an ordinary toggle button.
        EXPECT_NE (dynamic_cast<juce::ToggleButton*> (&b->getButton()), nullptr);
        EXPECT_TRUE (hasClass (b->getButton(), "toggle-button"));

        for (int i = 0; i < c.clicks; ++i)
            click (b->getButton());

        d.dialog->navigate (true);
        EXPECT_EQ (d.state->getCurrentPageIndex(), juce::String (c.checkError).isEmpty() ? 1 : 0) << c.element;
        // Asking hasProperty() first tells a missing value apart from a stored false.
        EXPECT_EQ (d.state->getGlobalState().hasProperty ("b") ? juce::JSON::toString (d.state->getGlobalState()["b"]) : juce::String(), c.stored)
            << c.element;
    }

    // A trigger stays unticked, stores true and runs the action with its id once per click.
    ShownDialog d (twoPages (R"({"Type": "Button", "ID": "help", "Trigger": true, "ButtonType": "Text", "Text": "Help"},
                                {"Type": "Launch", "ID": "help", "EventTrigger": "OnCall", "Text": "https://example.com/help"})"));
    // The state and the test share the launcher, so the list of opened URLs can still be read here
    // after the click.
    auto launcher = std::make_shared<CountingLauncher>();
    d.state->launcher = launcher;
    auto* trigger = d.find<F::Button> ("help");
    ASSERT_NE (trigger, nullptr);
    EXPECT_EQ (trigger->getButton().getButtonText(), "Help");
    EXPECT_TRUE (hasClass (trigger->getButton(), "text-button"));
    // With the event trigger "OnCall", building and showing the page must not launch anything;
    // only then does the single entry after the click stand for that click.
    EXPECT_TRUE (launcher->opened.isEmpty());

    click (trigger->getButton());
    EXPECT_EQ (launcher->opened, juce::StringArray ("https://example.com/help"));
    EXPECT_TRUE ((bool) d.state->getGlobalState()["help"]);
    EXPECT_FALSE (trigger->getButton().getToggleState());

    // The value is put back by hand to show that a check accepts false for a trigger and does not
    // store true again, as a click does.
    d.state->getGlobalState().getDynamicObject()->setProperty ("help", false);
    EXPECT_TRUE (trigger->check (d.state->getGlobalState()).wasOk());
    EXPECT_FALSE ((bool) d.state->getGlobalState()["help"]);
}

// The first member sits in a list of its own, so that a script can take it away while the other
// two stay on the page.
TEST (ButtonElementsTest, AGroupMemberThatAScriptRemovedLeavesTheOthersClickingAndChecking)
{
    ShownDialog d (twoPages (R"({"Type": "List", "ID": "box", "Children": [{"Type": "Button", "ID": "g", "Text": "A"}]},
                                {"Type": "Button", "ID": "g", "Text": "B"},
                                {"Type": "Button", "ID": "g", "Text": "C", "Required": true})"));
    ASSERT_EQ (buttonsOf (d).size(), 3);

    // Emptying the list removes A's button. The buttons are therefore collected again afterwards,
    // and no pointer from before the script is kept.
    const auto r = d.state->getScriptEngine().execute ("document.getElementById('box').replaceChildren([]);");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    const auto buttons = buttonsOf (d);
    ASSERT_EQ (buttons.size(), 2);
    // The group keeps three entries although two buttons are left. Code that walks a group has to
    // cope with an entry whose button is gone.
    EXPECT_EQ (buttons[0]->group.size(), 3);

    click (buttons[0]->getButton());
    // B still stores 1, its place in the group of three, and not 0 as the first button left.
    // Values stored before the removal thus keep their meaning.
    EXPECT_EQ ((int) d.state->getGlobalState()["g"], 1);
    EXPECT_TRUE (buttons[0]->getButton().getToggleState());
    EXPECT_FALSE (buttons[1]->getButton().getToggleState());

    // Leaving the page checks both remaining members, C with its requirement included, and must
    // not overwrite the index stored by the click.
    d.dialog->navigate (true);
    EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
    EXPECT_EQ ((int) d.state->getGlobalState()["g"], 1);
}

TEST (ButtonElementsTest, AGroupReachesIntoTheListsOfThePageWhicheverMemberIsBuiltFirst)
{
    // The list around the second member builds it after the first member looked for its group.
    ShownDialog d (twoPages (R"({"Type": "Button", "ID": "g", "Text": "A"},
                                {"Type": "List", "Children": [{"Type": "Button", "ID": "g", "Text": "B"}]})"));
    const auto buttons = buttonsOf (d);
    ASSERT_EQ (buttons.size(), 2);

    // Clicking 0, 1 and 0 again makes each member take the tick from the other, so both have to
    // know the whole group. If only one of them did, one of these steps would leave two ticks.
    for (int clicked : { 0, 1, 0 })
    {
        click (buttons[clicked]->getButton());
        // Compared as JSON text because a missing value cast to int is 0 as well and would pass
        // for a click on the first member.
        EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["g"]), juce::String (clicked)) << clicked;
        EXPECT_TRUE (buttons[clicked]->getButton().getToggleState()) << clicked;
        EXPECT_FALSE (buttons[1 - clicked]->getButton().getToggleState()) << clicked;
    }
}

TEST (ButtonElementsTest, AnIconButtonDrawsItsIconInTheTextColourWhenOffAndTheHeadlineColourWhenOn)
{
    ShownDialog d (twoPages (R"({"Type": "Button", "ID": "icon", "ButtonType": "Icon", "NoLabel": true})"));
    auto* b = d.find<F::Button> ("icon");
    ASSERT_NE (b, nullptr);
    auto* icon = dynamic_cast<NorvoShapeButton*> (&b->getButton());
    ASSERT_NE (icon, nullptr);
    // The expected colours come from the dialog's own style data, so the test holds whatever the
    // default style is.
    EXPECT_EQ (icon->offColour, d.dialog->styleData.textColour);
    EXPECT_EQ (icon->onColour, d.dialog->styleData.headlineColour);

    click (*icon);
    EXPECT_TRUE (icon->getToggleState());
    EXPECT_TRUE ((bool) d.state->getGlobalState()["icon"]);
    // Even with a null first argument, a void description and an empty name the factory has to
    // deliver a path that can be drawn.
    EXPECT_FALSE (F::Button::IconFactory (nullptr, juce::var()).createPath ({}).isEmpty());
}

// An icon from the description that is no sound stored path falls back to the built-in one.
TEST (ButtonElementsTest, AnIconOfMalformedPathDataIsTheBuiltInIcon)
{
    // Builds a description that holds nothing but the icon text and returns the path made from it.
    // The var takes over the new object by reference counting, so nothing has to be deleted here.
    const auto iconOf = [] (const juce::String& text) {
        auto* info = new juce::DynamicObject();
        info->setProperty ("Icon", text);
        return F::Button::IconFactory (nullptr, juce::var (info)).createPath ({});
    };

    // The sound path comes first as a control: its own bounds of 10 by 10 show that the text is
    // really read. The loop below alone would also pass with a factory that ignores "Icon"
    // altogether.
    EXPECT_EQ (iconOf (storedTriangle()).getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
    const auto builtIn = F::Button::IconFactory::createDefaultIcon().getBounds();

    for (const auto& c : malformedPathTexts())
        EXPECT_EQ (iconOf (c.text).getBounds(), builtIn) << c.what;
}

TEST (ChoiceTest, ThePickIsStoredAsTextIndexOrIdAndAStoredValueIsShown)
{
    // The mode and the items are pasted into the JSON unquoted, so they bring their own quotes or
    // brackets. The items may be one string with a line per item or an array. The pick is a
    // zero-based row of the combo box.
    struct Case
    {
        const char* mode;
        const char* items;
        int pick;
        juce::var stored;
    };

    // Picking row 1, "Green", stores 1 in "Index" mode but 2 in "ID" mode, as ids count from one.
    // "Text" stores the item itself. The mode name is case sensitive: with "index" the pick stores
    // nothing.
    const Case cases[] = {
        { R"("Index")", R"("Red\nGreen\nBlue")", 1, 1 },
        { R"("Index")", R"("Red\nGreen\nBlue")", 2, 2 },
        { R"("ID")", R"(["Red", "Green", "Blue"])", 1, 2 },
        { R"("Text")", R"(["Red", "Green", "Blue"])", 2, "Blue" },
        { R"("index")", R"(["Red", "Green", "Blue"])", 1, juce::var() },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (twoPages (R"({"Type": "Choice", "ID": "c", "ValueMode": )" + juce::String (c.mode) + R"(, "Items": )" + c.items + "}"));
        auto* choice = d.find<F::Choice> ("c");
        ASSERT_NE (choice, nullptr);
        ASSERT_EQ (choice->getComboBox().getNumItems(), 3);

        // The synchronous notification reaches the element before the call returns, so no message
        // loop is needed here, unlike with click().
        choice->getComboBox().setSelectedItemIndex (c.pick, juce::sendNotificationSync);
        EXPECT_TRUE (d.state->getGlobalState()["c"] == c.stored) << c.mode << " " << c.pick;
    }

    // A stored text that is no item shows itself and survives the check.
    for (const char* stored : { "Blue", "Black" })
    {
        ShownDialog d (twoPages (R"({"Type": "Choice", "ID": "c", "Items": ["Red", "Green", "Blue"]})", R"({"c": ")" + juce::String (stored) + R"("})"));
        auto* choice = d.find<F::Choice> ("c");
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->getComboBox().getText(), stored);
        // "Black" is shown as text while no row is selected, so the index is -1. An element that
        // wrote back the selected row on leaving would lose the stored text, which is what the
        // navigation below rules out.
        EXPECT_EQ (choice->getComboBox().getSelectedItemIndex(), juce::String (stored) == "Blue" ? 2 : -1);

        d.dialog->navigate (true);
        EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
        EXPECT_EQ (d.state->getGlobalState()["c"].toString(), stored);
    }

    // Index mode without a pick stores -1 on the way out.
    ShownDialog d (twoPages (R"({"Type": "Choice", "ID": "c", "ValueMode": "Index", "Items": ["Red"], "EmptyText": "Pick one"})"));
    EXPECT_EQ (d.find<F::Choice> ("c")->getComboBox().getTextWhenNothingSelected(), "Pick one");
    d.dialog->navigate (true);
    // A value that was never stored would be cast to 0, so -1 proves that something was written.
    EXPECT_EQ ((int) d.state->getGlobalState()["c"], -1);
}

TEST (ColourChooserTest, TheColourIsStoredAsItsUnsignedArgbValueAndAStoredOneIsShown)
{
    struct Case
    {
        const char* state;
        juce::uint32 shown;
    };

    // The stored number is the colour as 0xAARRGGBB. 4278190335 is 0xff0000ff, opaque blue, and is
    // accepted as a string too; 4294901760 is 0xffff0000, opaque red. Without a stored value the
    // chooser starts at 0, fully transparent black.
    const Case cases[] = { { "{}", 0x00000000 },
                           { R"({"col": "4278190335"})", 0xff0000ff },
                           { R"({"col": 4294901760})", 0xffff0000 },
                           // Past every whole number: read as the largest, whose low bits are all set.
                           { R"({"col": 1e30})", 0xffffffff } };

    for (const auto& c : cases)
    {
        ShownDialog d (twoPages (R"({"Type": "ColourChooser", "ID": "col", "Text": "Colour"})", c.state));
        auto* chooser = d.find<F::ColourChooser> ("col");
        ASSERT_NE (chooser, nullptr);
        EXPECT_EQ (chooser->getSelector().getCurrentColour().getARGB(), c.shown) << c.state;
    }

    ShownDialog d (twoPages (R"({"Type": "ColourChooser", "ID": "col"})"));
    auto* chooser = d.find<F::ColourChooser> ("col");
    // Alpha to full and the colour to red, through the selector's sliders as a drag sets them.
    juce::Array<juce::Slider*> sliders;

    for (auto* child : chooser->getSelector().getChildren())
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            sliders.add (s);

    // The steps below rely on red being slider 0 and alpha slider 3. An index out of range would
    // give a null pointer, so the test stops here if the count differs.
    ASSERT_EQ (sliders.size(), 4);

    for (auto [index, value] : { std::pair { 3, 255 }, std::pair { 0, 255 } })
        sliders[index]->setValue (value, juce::sendNotificationSync);

    // The selector announces a new colour by an asynchronous change message, so the value arrives
    // only while the message loop runs. Green and blue stay at 0 from the start colour, which
    // leaves 0xffff0000.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getGlobalState()["col"] == juce::var ((juce::int64) 4294901760); }));
    const auto stored = d.state->getGlobalState()["col"];
    // The value does not fit a signed 32-bit int, where the same bits would read as -65536. It has
    // to be stored as a 64-bit number to stay positive.
    EXPECT_TRUE (stored.isInt64());
    EXPECT_EQ ((juce::int64) stored, (juce::int64) 4294901760);
    EXPECT_GT (chooser->getSelector().getHeight(), 100);
}

TEST (CodeEditorTest, TheStoredCodeIsEditedAndWrittenBackWhenThePageIsLeft)
{
    struct Case
    {
        const char* state;
        const char* shown;
    };

    // The second row has nothing stored: the editor starts empty, and the typed character alone is
    // what gets written back.
    const Case cases[] = { { R"({"code": "x = 1"})", "x = 1" }, { "{}", "" } };

    for (const auto& c : cases)
    {
        ShownDialog d (twoPages (R"({"Type": "CodeEditor", "ID": "code", "Text": "Code", "Syntax": "js"})", c.state));
        auto* editor = d.find<F::CodeEditor> ("code");
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getEditor().document.getAllContent(), c.shown);
        EXPECT_EQ (editor->getEditor().syntax, "js");
        // The element and the editor inside it are equally high, so the label made from "Text"
        // takes nothing off the editor's height.
        EXPECT_EQ (editor->getHeight(), 360);
        EXPECT_EQ (editor->getEditor().editor.getHeight(), 360);

        // Sets the place of the insertion: with the caret at the top, "x = 1" becomes ";x = 1",
        // which is what the last check expects.
        editor->getEditor().editor.moveCaretToTop (false);
        editor->getEditor().editor.insertTextAtCaret (";");
        d.dialog->navigate (true);
        EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
        EXPECT_EQ (d.state->getGlobalState()["code"].toString(), ";" + juce::String (c.shown));
    }
}

namespace
{
// Content that never lets the page go, since its check always fails. It is a component as well as
// placeholder content, as the placeholder has to lay it out and also to start and check it.
struct FailingContent : public juce::Component, public multipage::PlaceholderContentBase
{
    void postInit() override { ++starts; }
    juce::Result checkGlobalState (const juce::var&) override { return juce::Result::fail ("Not yet"); }
    // Counts over all instances, because the dialog makes the object itself and a second one made
    // by mistake should show too. It has to be set to 0 before the page is built.
    static inline int starts = 0;
};
} // namespace

TEST (PlaceholderTest, WithoutCreatorAFrameNamesTheTypeAndWithOneTheContentFillsItAndChecks)
{
    for (const char* type : { "License", "" })
    {
        ShownDialog d (twoPages (R"({"Type": "Placeholder", "ID": "p", "ContentType": ")" + juce::String (type) + R"("})"));
        auto* p = d.find<F::Placeholder<F::DummyContent>> ("p");
        ASSERT_NE (p, nullptr);
        auto* dummy = dynamic_cast<F::DummyContent*> (p->content.get());
        ASSERT_NE (dummy, nullptr);
        EXPECT_EQ (dummy->contentType, type);
        EXPECT_GE (p->getHeight(), 32);
        EXPECT_EQ (p->getWidth(), p->getParentWidth());

        d.dialog->navigate (true);
        EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
    }

    // The creator has to be registered before refreshCurrentPage() builds the page, so the state
    // and the dialog are set up by hand here. The dialog refers to the state, which is declared
    // first and so outlives it.
    const auto description = twoPages (R"({"Type": "Placeholder", "ID": "p", "ContentType": "License"})");
    multipage::State::Ptr state (new multipage::State());
    state->reset (description);
    multipage::Dialog dialog (description, *state);
    dialog.addPlaceholderCreator ("License", [] (multipage::Dialog&, const juce::var&) -> multipage::PlaceholderContentBase* { return new FailingContent(); });
    FailingContent::starts = 0;
    dialog.setSize (600, 400);
    dialog.refreshCurrentPage();

    // The element keeps DummyContent as its template argument even when a creator exists; only the
    // object in content differs. The cast therefore names the same type as above.
    auto* p = dynamic_cast<F::Placeholder<F::DummyContent>*> (dialog.findPageBaseForID ("p"));
    ASSERT_NE (p, nullptr);
    EXPECT_NE (dynamic_cast<FailingContent*> (p->content.get()), nullptr);
    EXPECT_EQ (FailingContent::starts, 1);

    dialog.navigate (true);
    // The failing check of the content reaches the dialog through the placeholder and keeps the
    // first page open.
    EXPECT_EQ (state->getCurrentPageIndex(), 0);
    EXPECT_EQ (p->getContentComponent().getBounds(), p->getLocalBounds());
    state->reset ({});
}

TEST (LabelledInputTest, TheLabelTheInitialValueAndEnabledComeFromTheDescriptionAndExportTheirDefaults)
{
    // The last three rows belong together. With "UseInitValue" the 5 is stored, a value of 3 that
    // is already there wins over it, and without "UseInitValue" the 5 is ignored. An empty
    // storedValue stands for nothing stored.
    const struct
    {
        const char* element;
        const char* values;
        // No label and a hidden label are two things: "NoLabel" leaves getLabel() null, while an
        // empty "Text" keeps the label but does not show it.
        bool hasLabel, labelShown, enabled;
        const char* storedValue;
    } cases[] = {
        { R"({"Type": "Choice", "ID": "pick", "Class": "wide", "NoLabel": true, "Text": "Unseen", "Items": "a\nb"})", "{}", false, false, true, "" },
        { R"({"Type": "Choice", "ID": "pick", "Text": "", "Items": "a\nb"})", "{}", true, false, true, "" },
        { R"({"Type": "Choice", "ID": "pick", "Text": "Pick", "Enabled": false, "Items": "a\nb"})", "{}", true, true, false, "" },
        { R"({"Type": "Choice", "ID": "pick", "Text": "Pick", "UseInitValue": true, "InitValue": 5, "Items": "a\nb"})", "{}", true, true, true, "5" },
        { R"({"Type": "Choice", "ID": "pick", "Text": "Pick", "UseInitValue": true, "InitValue": 5, "Items": "a\nb"})", R"({"pick": 3})", true, true, true, "3" },
        { R"({"Type": "Choice", "ID": "pick", "Text": "Pick", "InitValue": 5, "Items": "a\nb"})", "{}", true, true, true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        ShownDialog d (twoPages (c.element, c.values));
        auto* page = d.find<F::LabelledComponent> ("pick");
        ASSERT_NE (page, nullptr);
        auto& wrapped = page->getWrappedComponent();

        // Stops the test on a mismatch, because the label is dereferenced below whenever the row
        // expects one.
        ASSERT_EQ (page->getLabel() != nullptr, c.hasLabel);
        EXPECT_EQ (hasClass (wrapped, "no-label"), ! c.hasLabel);

        if (! c.hasLabel)
        {
            // Without a label the control itself carries the id and the class from the
            // description.
            EXPECT_EQ (wrapped.getProperties()["id"].toString(), "pick");
            EXPECT_TRUE (hasClass (wrapped, "wide"));
        }
        else
        {
            EXPECT_EQ (page->getLabel()->isVisible(), c.labelShown);
        }

        EXPECT_EQ (wrapped.isEnabled(), c.enabled);
        // Nothing was picked and the page was not left, so an initial value has to be stored as
        // soon as the page is shown.
        EXPECT_EQ (d.state->getGlobalState()["pick"].toString(), c.storedValue);

        // What the element adds to its description goes out with the export.
        const auto exported = d.dialog->exportAsJSON();
        // The first index picks the list that forms page one, the second its only element.
        const auto& element = exported["Children"][0]["Children"][0];
        EXPECT_EQ (element["Enabled"], juce::var (c.enabled));
        // Asked separately, because a missing property would also read as an empty string in the
        // next line.
        EXPECT_TRUE (element.hasProperty ("Code"));
        EXPECT_EQ (element["Code"].toString(), "");
    }

    // A label that was empty shows once the description gives it a text.
    ShownDialog d (twoPages (R"({"Type": "Choice", "ID": "pick", "Text": "", "Items": "a\nb"})"));
    auto* page = d.find<F::LabelledComponent> ("pick");
    ASSERT_NE (page, nullptr);
    ASSERT_FALSE (page->getLabel()->isVisible());
    // The description is changed first, then applied to the element, and then the dialog is laid
    // out again. Setting the property alone is not what the test relies on.
    page->infoObject.getDynamicObject()->setProperty ("Text", "Now named");
    page->applyInfoObject (page->infoObject);
    d.dialog->resized();
    EXPECT_TRUE (page->getLabel()->isVisible());
    EXPECT_EQ (page->getLabel()->text, "Now named");
}
} // namespace norvo::test

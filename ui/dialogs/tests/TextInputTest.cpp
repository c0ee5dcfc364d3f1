/*
 * Shows real dialogs built from JSON, types and clicks in their text fields, and compares the
 * stored state, the suggestion list and the script callbacks with expected values. dialogWith
 * wraps one element in a one-page dialog, ShownDialog shows it, and the element is then looked up
 * by its ID. Edits, list changes and callbacks can arrive through messages, so a check either runs
 * the loop until a condition holds or runs it for a fixed time to show that nothing more comes.
 * ShownAutocomplete adds the desktop window and the typing step for the list tests, which must
 * give the field keyboard focus before they press keys.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/dialogs/core/HardcodedDialogWithStateBase.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "ui/dialogs/tests/InputTestHelpers.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"

#include "tests/support/SlowBuilds.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace F = multipage::factory;
namespace P = simple_css::ComponentPropertyIds;

// Both arguments are pasted in as raw JSON text, so they must be valid JSON themselves and any
// quotes inside must already be escaped. With the default state and an element E the result is
// {"GlobalState": {}, "Children": [{"Type": "List", "Children": [E]}]}.
juce::String dialogWith (const juce::String& element, const juce::String& globalState = "{}")
{
    // The last character is the brace of the outer object. The asset test cuts it off to append
    // another member, so nothing may follow it here.
    return R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List", "Children": [)" + element + "]}]}";
}
} // namespace

TEST (TextInputTest, TypedTextIsStoredAsTextOrAsTheTrimmedPartsBetweenCommas)
{
    struct Case
    {
        bool parseArray;
        const char* typed;
        // Compact JSON as juce::JSON::toString prints it, so plain text keeps its quotes and
        // cannot be mistaken for an array.
        const char* stored;
    };

    // The parts are trimmed but empty ones are kept: "a,,b," has three commas and so gives four
    // parts, the second and fourth empty. An empty text gives an array with no parts, not an array
    // holding one empty string.
    const Case cases[] = {
        { false, "a , b,c", R"("a , b,c")" },
        { true, "a , b,c", R"(["a", "b", "c"])" },
        { true, "a,,b,", R"(["a", "", "b", ""])" },
        { true, "", "[]" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "Text": "Name", "ParseArray": )"
                                                      + juce::String (c.parseArray ? "true" : "false") + "}")));
        auto* input = d.find<F::TextInput> ("t");
        ASSERT_NE (input, nullptr);

        // The field starts empty, and a JUCE editor sends no change when it is set to the text it
        // already has. Storing "x" first makes the last case, an empty text, a real change.
        input->getEditor().setText ("x", juce::sendNotification);
        runMessageLoopUntil ([&] { return d.state->getGlobalState().hasProperty ("t"); });
        input->getEditor().setText (c.typed, juce::sendNotification);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return juce::JSON::toString (d.state->getGlobalState()["t"], true) == c.stored; })) << c.typed;
        // Repeats the comparison after the wait, so a failure prints the stored value beside the
        // expected one.
        EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["t"], true), c.stored) << c.typed;
    }
}

TEST (TextInputTest, AStoredArrayIsShownJoinedAndAStoredAssetReferenceShowsTheAssetsText)
{
    const juce::String assets = R"(, "Assets": [{"Type": 3, "ID": "notes", "Data": "from the asset"}])";

    {
        // The parts are joined with a comma and a space, whatever spacing the user once typed.
        ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "ParseArray": true})", R"({"t": ["a", "b"]})")));
        EXPECT_EQ (d.find<F::TextInput> ("t")->getEditor().getText(), "a, b");
    }

    {
        // A stored string is shown as it is even with ParseArray on: "a,b" gains no space, unlike
        // the joined array above.
        ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "ParseArray": true})", R"({"t": "a,b"})")));
        EXPECT_EQ (d.find<F::TextInput> ("t")->getEditor().getText(), "a,b");
    }

    // Assets stands beside GlobalState at the top level, where dialogWith has no slot. The closing
    // brace is dropped, the member appended and the brace put back.
    auto description = juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t"})", R"({"t": "${notes}"})").dropLastCharacters (1) + assets + "}");
    ShownDialog d (description);
    auto* input = d.find<F::TextInput> ("t");
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->getEditor().getText(), "from the asset");
}

// The text is not trimmed before the test for emptiness, so a single space passes and is stored as
// a space.
TEST (TextInputTest, ARequiredFieldRefusesOnlyAnEmptyTextAndBlocksNext)
{
    struct Case
    {
        const char* text;
        bool passes;
    };

    const Case cases[] = { { "", false }, { " ", true }, { "Ann", true } };

    for (const auto& c : cases)
    {
        // The second, empty page gives navigate somewhere to go, so a refusal shows as index 0 and
        // a pass as index 1.
        ShownDialog d (juce::JSON::parse (R"({"Children": [
            {"Type": "List", "Children": [{"Type": "TextInput", "ID": "name", "Text": "Name", "Required": true}]},
            {"Type": "List", "Children": []}]})"));
        auto* input = d.find<F::TextInput> ("name");
        ASSERT_NE (input, nullptr);
        // No change message is sent, so the name found in the state further down must come from
        // check or navigate and not from the typing path.
        input->getEditor().setText (c.text, juce::dontSendNotification);

        // Called directly to get at the message; navigate below then shows that the same refusal
        // holds the dialog on its page.
        const auto r = input->check (d.state->getGlobalState());
        EXPECT_EQ (r.wasOk(), c.passes) << "'" << c.text << "'";

        d.dialog->navigate (true);
        EXPECT_EQ (d.state->getCurrentPageIndex(), c.passes ? 1 : 0) << "'" << c.text << "'";

        if (! c.passes)
        {
            EXPECT_EQ (r.getErrorMessage(), "Name must not be empty");
        }
        else
        {
            EXPECT_EQ (d.state->getGlobalState()["name"].toString(), c.text);
        }
    }
}

// A height of 40 stays in the editor's own style while the element's inline style is raised to 80.
// A height of 120 is above that minimum and appears unchanged in all three styles.
TEST (TextInputTest, AMultilineFieldTakesAtLeastEightyPixelsAndItsHeightGoesIntoItsStyles)
{
    struct Case
    {
        int height;
        bool noLabel;
        const char* editorStyle;
        const char* pageStyle;
        const char* editorInlineEnd;
    };

    // In the first case the editor fills its parent with height:100%; in the second, which has no
    // label, it carries its own 120 pixels.
    const Case cases[] = {
        { 40, false, "height:40px;", "height:80px;", "vertical-align:top;height:100%;" },
        { 120, true, "height:120px;", "height:120px;", "vertical-align:top;height:120px;" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "Multiline": true, "Height": )" + juce::String (c.height)
                                                      + R"(, "NoLabel": )" + (c.noLabel ? "true" : "false") + "}")));
        auto* input = d.find<F::TextInput> ("t");
        ASSERT_NE (input, nullptr);
        auto& editor = input->getEditor();

        EXPECT_TRUE (editor.isMultiLine());
        // Compared by its end because other declarations may stand before the height; in CSS a
        // later declaration of equal weight wins.
        EXPECT_TRUE (editor.getProperties()[P::style].toString().endsWith (c.editorStyle)) << editor.getProperties()[P::style].toString();
        EXPECT_EQ (input->getProperties()[P::inlineStyle].toString(), c.pageStyle);
        EXPECT_TRUE (editor.getProperties()[P::inlineStyle].toString().endsWith (c.editorInlineEnd)) << editor.getProperties()[P::inlineStyle].toString();
    }
}

// The text goes into the state without waiting for the pause, while the "change" listener waits
// until the typing has stopped.
TEST (TextInputTest, ThreeKeysTypedGiveOneChangeFourHundredMillisecondsAfterTheLastAndReturnSubmits)
{
    ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "CallOnTyping": true})")));
    // JUCE gives keyboard focus to a component only while it is showing, so the dialog needs a
    // desktop window before focus is asked for.
    putOnDesktop (d);
    auto* input = d.find<F::TextInput> ("t");
    ASSERT_NE (input, nullptr);
    ASSERT_TRUE (focus (*input));

    // The script variable does not exist until the listener first runs, so both the listener and
    // the reader below treat undefined as 0.
    input->eventListeners.add ({ "change", d.state->getScriptEngine().evaluate ("(function() { changes = (typeof changes == 'undefined' ? 0 : changes) + 1; })") });

    auto& engine = d.state->getScriptEngine();
    const auto changes = [&engine] { return (int) engine.evaluate ("typeof changes == 'undefined' ? 0 : changes"); };

    juce::uint32 lastKey = 0;

    for (auto c : juce::String ("abc"))
    {
        press (*input, juce::KeyPress ((int) c, 0, c));
        // Taken before the loop runs again, so the time measured below starts at the key and not
        // after the 100 milliseconds that follow it.
        lastKey = juce::Time::getMillisecondCounter();
        // Well inside the pause even where an instrumented build stretches the loop's messages.
        runMessageLoopFor (100 / brindle::test::slowBuildScale);
    }

    // Checked about 100 milliseconds after the last key, before the change is due, so the state
    // does not depend on the pause.
    EXPECT_EQ (d.state->getGlobalState()["t"].toString(), "abc");

    // JUCE's timer thread counts a stall before a restart against the new countdown, so where an
    // instrumented build stalls it a change can come early, between the keys: the pause and the
    // single change are measured in normal builds.
    const bool timed = brindle::test::slowBuildScale == 1;

    if (timed)
    {
        EXPECT_EQ (changes(), 0);
    }

    // Holds in slow builds too: whatever the timing, at least one change has to arrive.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return changes() >= 1; }));

    // The key before the last came about 100 milliseconds earlier, so a countdown from it would
    // end about 300 after the last key, and the right one at 400. The bound of 350 lies between
    // them. The unsigned difference stays right even if the counter wraps.
    if (timed)
    {
        // Later than a change counted from the key before the last could come.
        EXPECT_GE (juce::Time::getMillisecondCounter() - lastKey, 350u);
    }

    // Longer than the 400 millisecond pause, so a second change still waiting would be counted.
    runMessageLoopFor (600);

    if (timed)
    {
        EXPECT_EQ (changes(), 1);
    }

    // Added after the typing, so the Return key is what can set the variable. Storing this.id also
    // shows that the listener runs with the element as its "this".
    input->eventListeners.add ({ "submit", engine.evaluate ("(function() { submitted = this.id; })") });
    press (*input, returnKey);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return engine.evaluate ("typeof submitted == 'undefined' ? '' : submitted").toString() == "t"; }));
}

//==============================================================================
namespace
{
// Holds a dialog with one text field that has Items, already on the desktop. The input pointer
// belongs to the page: refreshing the page replaces the field, and it must then be looked up
// again.
struct ShownAutocomplete
{
    // Both arguments are raw JSON text. The first is the value of Items, an array or a quoted
    // string; the second must begin with a comma, as it is pasted straight after that value.
    explicit ShownAutocomplete (const juce::String& items, const juce::String& extra = {})
        : d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "Items": )" + items + extra + "}")))
    {
        putOnDesktop (d);
        input = d.find<F::TextInput> ("t");
    }

    // Types after the text already there: "a" and then "n" leaves "an". The result is null if no
    // list came in time, so callers assert on it before use.
    F::TextInput::Autocomplete* typeAndWait (const juce::String& text)
    {
        type (*input, text);
        // Ends at once if a list is already open, in which case the returned list may still show
        // the matches for the earlier text.
        runMessageLoopUntil ([this] { return input->popup != nullptr; });
        return input->popup.get();
    }

    ShownDialog d;
    F::TextInput* input = nullptr;
};
} // namespace

// Matching ignores case and looks anywhere in an item, so "app" finds Pineapple as well as Apple.
// Only the part after the last comma counts: "red, GRE" searches for "gre" and leaves Red out.
TEST (AutocompleteTest, TypingOpensAListOfTheItemsHoldingTheLastWordInTheirOrder)
{
    struct Case
    {
        const char* items;
        const char* typed;
        juce::StringArray shown;
    };

    // The last case gives the items as one string, split at line breaks: the blank line is
    // dropped, and the spaces and the single or double quotes around each item go too.
    const Case cases[] = {
        { R"(["Apple", "Pineapple", "Banana"])", "app", { "Apple", "Pineapple" } },
        { R"(["Green", "Grey", "Red"])", "red, GRE", { "Green", "Grey" } },
        { R"("'alpha' \n\n \"beta\"")", "a", { "alpha", "beta" } },
    };

    for (const auto& c : cases)
    {
        ShownAutocomplete a (c.items);
        ASSERT_NE (a.input, nullptr);
        ASSERT_TRUE (focus (*a.input));
        auto* popup = a.typeAndWait (c.typed);
        ASSERT_NE (popup, nullptr) << c.typed;

        EXPECT_EQ (popup->visibleItems, c.shown) << c.typed;
        // The first match is selected from the start, so one Down key leads to the second row.
        EXPECT_EQ (popup->selectedIndex, 0);
        EXPECT_EQ (popup->getParentComponent(), a.d.dialog.get());

        // It hangs below the field, 10 pixels further left.
        const auto editorArea = a.d.dialog->getLocalArea (&a.input->getEditor(), a.input->getEditor().getLocalBounds());
        EXPECT_EQ (popup->getPosition(), juce::Point<int> (editorArea.getX() - 10, editorArea.getBottom()));
        // The 10 pixels on the left are matched by 10 on the right, which makes 20 in all.
        EXPECT_EQ (popup->getWidth(), editorArea.getWidth() + 20);
    }
}

// Down moves from Green to Grey, and Return replaces just the last part: "red, GRE" becomes "red,
// Grey", with the text before the comma kept.
TEST (AutocompleteTest, DownAndReturnPutTheItemAfterTheLastCommaAndSubmit)
{
    ShownAutocomplete a (R"(["Green", "Grey", "Red"])");
    ASSERT_TRUE (focus (*a.input));
    ASSERT_NE (a.typeAndWait ("red, GRE"), nullptr);

    EXPECT_TRUE (press (*a.input, downKey));
    EXPECT_EQ (a.input->popup->selectedIndex, 1);
    EXPECT_TRUE (press (*a.input, returnKey));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.d.state->getGlobalState()["t"].toString() == "red, Grey"; }));
    EXPECT_EQ (a.input->getEditor().getText(), "red, Grey");
    // The list goes away through a later message, so it may still exist right after the key press.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup == nullptr; }));
}

TEST (AutocompleteTest, ReturnOnAnOpenListSubmitsTheTakenItemOnce)
{
    // CallOnTyping is not set, so the typed "app" is not reported and the bound function hears
    // just what Return submits.
    ShownAutocomplete a (R"(["Apple", "Pineapple", "Banana"])", R"(, "Code": "{BIND::submitted}")");
    juce::StringArray submitted;
    a.d.state->bindFunction ("submitted", [&] (const juce::var::NativeFunctionArgs& args) {
        // The element's value is the second argument.
        submitted.add (args.arguments[1].toString());
        return juce::var();
    });

    ASSERT_TRUE (focus (*a.input));
    ASSERT_NE (a.typeAndWait ("app"), nullptr);
    EXPECT_TRUE (press (*a.input, downKey));
    press (*a.input, returnKey);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! submitted.isEmpty(); }));
    // Gives a second report, from a typing pause or the closing list, time to arrive before the
    // calls are compared.
    runMessageLoopFor (600);
    EXPECT_EQ (submitted.joinIntoString ("|"), juce::String ("Pineapple"));
    EXPECT_EQ (a.d.state->getGlobalState()["t"].toString(), "Pineapple");
}

TEST (AutocompleteTest, AnItemTakenByDoubleClickIsStoredAndHeardAsOneChange)
{
    ShownAutocomplete a (R"(["Apple", "Pineapple", "Banana"])", R"(, "CallOnTyping": true, "Code": "{BIND::heard}")");
    juce::StringArray heard;
    a.d.state->bindFunction ("heard", [&] (const juce::var::NativeFunctionArgs& args) {
        heard.add (args.arguments[1].toString());
        return juce::var();
    });

    ASSERT_TRUE (focus (*a.input));
    auto* popup = a.typeAndWait ("app");
    ASSERT_NE (popup, nullptr);
    // By the time the list is open, the change for the typed text has already been heard, so
    // whatever is added later comes from the pick.
    ASSERT_EQ (heard.joinIntoString ("|"), juce::String ("app"));

    // The second row, as the list draws it.
    const juce::Point<float> secondRow (30.0f, 15.0f + 28.0f + 5.0f);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), secondRow, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, popup, popup, now,
                                  secondRow, now, 2, false);
    // The press selects the row under the mouse and the double click takes the selected row, the
    // order in which JUCE sends them.
    popup->mouseDown (event);
    popup->mouseDoubleClick (event);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup == nullptr; }));
    // Taking an item changes the editor's text, which could start a new typing pause. Waiting past
    // it shows that it neither reports again nor reopens the list.
    runMessageLoopFor (600);
    EXPECT_EQ (heard.joinIntoString ("|"), juce::String ("app|Pineapple"));
    EXPECT_EQ (a.d.state->getGlobalState()["t"].toString(), "Pineapple");
    EXPECT_EQ (a.input->popup, nullptr) << "the pick does not open the list again";
}

TEST (AutocompleteTest, FourDownsOverTenRowsScrollToRowsOneToFourAndTheEndsLetTheKeyGoOn)
{
    // All ten items contain "i", so row numbers and item numbers are the same.
    ShownAutocomplete a (R"(["i0", "i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9"])");
    ASSERT_TRUE (focus (*a.input));
    auto* popup = a.typeAndWait ("i");
    ASSERT_NE (popup, nullptr);
    ASSERT_EQ (popup->visibleItems.size(), 10);
    EXPECT_EQ (popup->getFirstVisibleRow(), 0);

    // The first row has no row above it: the key goes on to the field.
    EXPECT_FALSE (popup->moveSelection (-1));

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (press (*a.input, downKey));

    EXPECT_EQ (popup->selectedIndex, 4);
    // Four rows fit. Selecting row 4 scrolls just far enough to make it the last one shown,
    // leaving rows 1 to 4.
    EXPECT_EQ (popup->getFirstVisibleRow(), 1);

    for (int i = 0; i < 4; ++i)
        press (*a.input, upKey);

    EXPECT_EQ (popup->selectedIndex, 0);
    EXPECT_EQ (popup->getFirstVisibleRow(), 0);

    for (int i = 0; i < 9; ++i)
        press (*a.input, downKey);

    EXPECT_EQ (popup->selectedIndex, 9);
    // Nine Downs from row 0 end on row 9. The tenth has nowhere to go, so the list does not take
    // the key and the press counts as unhandled.
    EXPECT_FALSE (press (*a.input, downKey));

    // A click on the second shown row picks it; a double click takes it.
    popup->scrollbar.setCurrentRangeStart (6.0);
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 15.0f + 28.0f + 5.0f }, {}, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, popup, popup, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    popup->mouseDown (event);
    // With row 6 at the top, the second shown row is 6 + 1 = 7: the scroll position has to be
    // added to the row under the mouse.
    EXPECT_EQ (popup->selectedIndex, 7);
    popup->mouseDoubleClick (event);
    EXPECT_EQ (a.input->getEditor().getText(), "i7");
}

TEST (AutocompleteTest, NoMatchShowsNoItemsFoundClosesAndReturnKeepsTheText)
{
    ShownAutocomplete a (R"(["Apple", "Banana"])");
    ASSERT_TRUE (focus (*a.input));
    ASSERT_NE (a.typeAndWait ("ap"), nullptr);

    // Typed after "ap", this makes "apx, zz", whose last part "zz" is in neither item.
    type (*a.input, "x, zz");
    auto* popup = a.input->popup.get();
    ASSERT_NE (popup, nullptr);
    // Filters at once instead of waiting for the typing pause, so the empty list can be examined
    // while the popup still exists.
    popup->applyFilter (a.input->getEditor().getText());
    EXPECT_TRUE (popup->visibleItems.isEmpty());

    // "No items found" is drawn in the middle of the box.
    const auto image = popup->createComponentSnapshot (popup->getLocalBounds());
    // A point away from the middle stands for the background; pixels in the central box of 120 by
    // 12 that differ from it count as text.
    const auto background = image.getPixelAt (20, 20);
    int textPixels = 0;

    for (int y = popup->getHeight() / 2 - 6; y < popup->getHeight() / 2 + 6; ++y)
        for (int x = popup->getWidth() / 2 - 60; x < popup->getWidth() / 2 + 60; ++x)
            textPixels += image.getPixelAt (x, y) != background ? 1 : 0;

    // A low bound, so the test does not depend on how a platform's font is drawn.
    EXPECT_GT (textPixels, 10);

    // Return before the popup is gone takes nothing and keeps what was typed.
    press (*a.input, returnKey);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup == nullptr; }));
    runMessageLoopFor (50);
    EXPECT_EQ (a.input->getEditor().getText(), "apx, zz");
    EXPECT_EQ (a.d.state->getGlobalState()["t"].toString(), "apx, zz");
}

// With no host among the dialog's parents to ask, the placeholder leaves the item list empty and
// does not itself become an item. The typed text is still stored.
TEST (AutocompleteTest, DynamicItemsWithoutAHostThatSuppliesThemOfferNothing)
{
    ShownAutocomplete a (R"("{DYNAMIC}")");
    ASSERT_NE (a.input, nullptr);
    ASSERT_TRUE (focus (*a.input));
    EXPECT_TRUE (a.input->items.isEmpty());

    type (*a.input, "a");
    // Longer than the typing pause, after which a list would have opened.
    runMessageLoopFor (600);
    EXPECT_EQ (a.input->popup, nullptr);
    EXPECT_EQ (a.d.state->getGlobalState()["t"].toString(), "a");
}

// A host that shows the dialog from code supplies the list, asked by the element's id while the
// user types; its list of the moment is the one offered.
TEST (AutocompleteTest, DynamicItemsComeFromTheHostThatShowsTheDialog)
{
    struct Host : public juce::Component, public multipage::HardcodedDialogWithStateBase
    {
        // Notes the id it is asked with and returns the list as it stands now, so the test can
        // change the list between two requests.
        juce::StringArray getDynamicItems (const juce::Identifier& elementId) override
        {
            askedFor.add (elementId.toString());
            return items;
        }

        juce::StringArray items { "apple", "apricot", "banana" }, askedFor;
    };

    ShownAutocomplete a (R"("{DYNAMIC}")");
    ASSERT_NE (a.input, nullptr);
    // The constructor gave the root its own desktop window. It now becomes a child of the host,
    // whose window shows it, so the field can find the host among its parents.
    a.d.root.removeFromDesktop();
    Host host;
    host.setSize (a.d.root.getWidth(), a.d.root.getHeight());
    host.addAndMakeVisible (a.d.root);
    host.addToDesktop (0);
    host.setVisible (true);
    ASSERT_TRUE (focus (*a.input));

    auto* popup = a.typeAndWait ("ap");
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (host.askedFor[0], "t");
    EXPECT_EQ (a.input->items, host.items);

    host.items = { "cherry" };
    // Without this the wait below would be met by the old list. The text is cleared as well, since
    // typing "c" after "ap" would search for "apc".
    a.input->popup.reset();
    a.input->getEditor().setText ({}, false);
    type (*a.input, "c");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup != nullptr; }));
    EXPECT_EQ (a.input->items, juce::StringArray ("cherry"));

    a.input->popup.reset();
    // The host is declared after the dialog and so destroyed before it; the root is taken out
    // while both still exist.
    host.removeChildComponent (&a.d.root);
}

TEST (AutocompleteTest, TabBeforeTheTypingPauseEndsItWithTheChangeItOwesOnce)
{
    struct Case
    {
        const char* items;
        const char* typedFirst; // typed and waited for, the list open where there are items
        const char* typedThen;  // typed, then Tab at once
        const char* heard;
    };

    // In the first case nothing is heard before Tab, which then reports "abc". In the second the
    // pause after "app" has already reported it, so Tab owes one more change, "appl".
    const Case cases[] = {
        { "[]", "", "abc", "abc" },
        { R"(["Apple", "Pineapple"])", "app", "l", "app|appl" },
    };

    for (const auto& c : cases)
    {
        ShownAutocomplete a (c.items, R"(, "CallOnTyping": true, "Code": "{BIND::heard}")");
        juce::StringArray heard;
        a.d.state->bindFunction ("heard", [&] (const juce::var::NativeFunctionArgs& args) {
            heard.add (args.arguments[1].toString());
            return juce::var();
        });

        ASSERT_TRUE (focus (*a.input));

        if (juce::String (c.typedFirst).isNotEmpty())
        {
            ASSERT_NE (a.typeAndWait (c.typedFirst), nullptr) << c.items;
        }

        type (*a.input, c.typedThen);
        // Stays well inside the typing pause, so the change is still owed when Tab arrives; the
        // time shrinks in slow builds.
        runMessageLoopFor (50 / brindle::test::slowBuildScale);
        EXPECT_TRUE (press (*a.input, tabKey));
        // Checked without running the loop: Tab closes the list during the key press itself,
        // unlike Return and Escape, whose closing is waited for.
        EXPECT_EQ (a.input->popup, nullptr);

        // The pause that Tab cut short would have ended by now, so a countdown left running would
        // show as a repeated entry.
        runMessageLoopFor (600);
        EXPECT_EQ (heard.joinIntoString ("|"), juce::String (c.heard)) << c.items;
    }
}

TEST (AutocompleteTest, EscapeTogglesAListOfEveryItemAndTabClosesItAndMovesOn)
{
    ShownAutocomplete a (R"(["Apple", "Banana", "Cherry"])");
    ASSERT_TRUE (focus (*a.input));

    press (*a.input, escapeKey);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup != nullptr; }));
    // The field is empty, and an empty word matches all three items.
    EXPECT_EQ (a.input->popup->visibleItems.size(), 3);

    press (*a.input, escapeKey);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return a.input->popup == nullptr; }));

    press (*a.input, escapeKey);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup != nullptr; }));
    EXPECT_TRUE (press (*a.input, tabKey));
    EXPECT_EQ (a.input->popup, nullptr);
    // Tab leaves without taking the selected row, so the field stays empty.
    EXPECT_TRUE (a.input->getEditor().getText().isEmpty());
}

TEST (AutocompleteTest, MovingTheDialogClosesThePopupAndADeletedFieldIgnoresTheLateClose)
{
    ShownAutocomplete a (R"(["Apple", "Banana"])");
    ASSERT_TRUE (focus (*a.input));
    ASSERT_NE (a.typeAndWait ("a"), nullptr);

    a.d.dialog->setTopLeftPosition (120, 110);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.input->popup == nullptr; }));

    // The field now holds "an", which still matches Banana, so the list opens again.
    ASSERT_NE (a.typeAndWait ("n"), nullptr);
    // dismiss leaves the closing to a later message. The refresh deletes the field before that
    // message is handled, and the loop then delivers it with the field gone.
    a.input->popup->dismiss();
    a.d.dialog->refreshCurrentPage();
    runMessageLoopFor (50);

    auto* fresh = a.d.find<F::TextInput> ("t");
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->popup, nullptr);

    // The list is a child of the dialog and not of the field, so one left behind would still be
    // found here after the page was rebuilt.
    for (auto* c : a.d.dialog->getChildren())
        EXPECT_EQ (dynamic_cast<F::TextInput::Autocomplete*> (c), nullptr);
}

TEST (AutocompleteTest, InsideAPluginWindowTheListHangsInTheWindowBelowTheField)
{
    // The window adds nothing of its own; being a ModalBaseWindow is what makes the list choose it
    // as its parent instead of the dialog. It is declared before the dialog and so outlives it.
    struct Window : public juce::Component, public ModalBaseWindow
    {
    } window;

    ShownDialog d (juce::JSON::parse (dialogWith (R"({"Type": "TextInput", "ID": "t", "Items": ["Apple", "Pineapple", "Banana"]})")));
    window.setSize (d.root.getWidth() + 100, d.root.getHeight() + 100);
    window.addAndMakeVisible (d.root);
    // The offset makes window and dialog coordinates differ, so a list placed by the dialog's
    // coordinates would fail the position check.
    d.root.setTopLeftPosition (50, 40);
    window.addToDesktop (0);
    window.setVisible (true);

    auto* input = d.find<F::TextInput> ("t");
    ASSERT_NE (input, nullptr);
    ASSERT_TRUE (focus (*input));
    type (*input, "app");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input->popup != nullptr; }));

    // The window holds it, so it may reach past the dialog's edges.
    auto* popup = input->popup.get();
    EXPECT_EQ (popup->getParentComponent(), &window);
    const auto editorArea = window.getLocalArea (&input->getEditor(), input->getEditor().getLocalBounds());
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (editorArea.getX() - 10, editorArea.getBottom()));
    EXPECT_EQ (popup->visibleItems, juce::StringArray ({ "Apple", "Pineapple" }));

    EXPECT_TRUE (press (*input, downKey));
    EXPECT_TRUE (press (*input, returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getGlobalState()["t"].toString() == "Pineapple"; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return input->popup == nullptr; }));
    window.removeFromDesktop();
}
} // namespace norvo::test

namespace norvo::test
{
TEST (TextInputTest, TheElementsOwnStyleWinsOverTheLabelledRowsDefaultsAndAnEmptyLabelIsHidden)
{
    // The first field sets its own height against the row's default; the second has a label with
    // no text.
    ShownDialog d (juce::JSON::parse (R"({"Children": [{"Type": "List", "Children": [
        {"Type": "TextInput", "ID": "tall", "Text": "Tall", "Style": "height: 60px;"},
        {"Type": "TextInput", "ID": "bare", "Text": ""}]}]})"));
    auto* tall = d.find<multipage::factory::TextInput> ("tall");
    auto* bare = d.find<multipage::factory::TextInput> ("bare");
    ASSERT_NE (tall, nullptr);
    ASSERT_NE (bare, nullptr);

    EXPECT_EQ (tall->getHeight(), 60);
    ASSERT_NE (tall->getLabel(), nullptr);
    EXPECT_TRUE (tall->getLabel()->isVisible());
    EXPECT_LT (tall->getLabel()->getRight(), tall->getEditor().getX());

    // The label exists even when its text is empty; it is just left out of the layout, which lets
    // it come back below.
    ASSERT_NE (bare->getLabel(), nullptr);
    EXPECT_FALSE (bare->isLaidOut (bare->getLabel()));

    // The description is changed in place and applied again to the same element, so the label must
    // return without the page being rebuilt.
    bare->infoObject.getDynamicObject()->setProperty (multipage::DialogKeys::Text, "Now");
    bare->applyInfoObject (bare->infoObject);
    EXPECT_TRUE (bare->isLaidOut (bare->getLabel()));
    EXPECT_EQ (bare->getLabel()->text, "Now");
}
} // namespace norvo::test

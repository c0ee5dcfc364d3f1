/*
 * Checks what dialog pages do around their elements: storing first and changed values, reading
 * item lists, handing CSS ids and classes to the inner component, and refreshing when another page
 * is shown. The first two tests attach a PageRebuilder, which replaces the page while a value is
 * being logged, so the element at work disappears in the middle of its own call. They then look
 * for the stored value, for silence from the old element and for a new page inside the dialog. The
 * other tests build small pages directly or through a ShownDialog and read their properties back.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/Button.h"
#include "ui/dialogs/elements/Choice.h"
#include "ui/dialogs/elements/ColourChooser.h"
#include "ui/dialogs/elements/FileSelector.h"
#include "ui/dialogs/elements/Table.h"
#include "ui/dialogs/elements/TextInput.h"
#include "ui/dialogs/elements/TextPages.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using multipage::Dialog;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

/** A text page that counts the refreshes the dialog sends it. */
struct CountingText : public F::SimpleText
{
    using SimpleText::SimpleText;
    // Does not call the base class, so a refresh has no effect but the count.
    void refresh (bool) override { ++refreshes; }
    int refreshes = 0;
};
} // namespace

// A host that rebuilds the page when a value changes takes a page away while it starts and its
// "Value" is logged: every kind of page that starts so stops there, the value arrives, and the
// page built in its place is shown.
TEST (PageHelpersTest, APageTakenAwayByTheLogLineOfItsFirstValueLeavesTheValueAndTheNewPage)
{
    // All of them use the same ID and value, so one set of checks serves every kind of page.
    const char* pages[] = {
        R"({"Type": "SimpleText", "ID": "v", "Value": "a", "Text": "t"})",
        R"({"Type": "MarkdownText", "ID": "v", "Value": "a", "Text": "t"})",
        R"({"Type": "TextInput", "ID": "v", "Value": "a", "Text": "t"})",
        R"({"Type": "Button", "ID": "v", "Value": "a", "Text": "t"})",
        R"({"Type": "Table", "ID": "v", "Value": "a", "Columns": "name:Name;width:100"})",
        R"({"Type": "HtmlElement", "ID": "v", "Value": "a", "Code": "<p>t</p>"})",
        R"({"Type": "List", "ID": "v", "Value": "a", "Children": []})",
        R"({"Type": "Branch", "ID": "v", "Value": "a", "Children": []})",
        R"({"Type": "LambdaTask", "ID": "v", "Value": "a", "Function": "none"})",
        R"({"Type": "ClipboardLoader", "ID": "v", "Value": "a", "Target": ""})",
    };

    for (const auto* page : pages)
    {
        SCOPED_TRACE (page);
        ShownDialog d (juce::JSON::parse (R"({"GlobalState": {}, "Children": [)" + juce::String (page) + "]}"));
        ASSERT_NE (d.dialog->getCurrentPage(), nullptr);
        // Building the dialog has already stored the first value. Without its removal the refresh
        // below would find "v" set, and there would be no first value to log.
        d.state->getGlobalState().getDynamicObject()->removeProperty ("v");

        // Created after the dialog was built, so that it reacts to the refresh below and not to
        // the first build.
        PageRebuilder rebuilder (*d.state, *d.dialog);

        d.dialog->refreshCurrentPage();

        // Exactly one rebuild: the page put in place of the old one must not set off another.
        EXPECT_EQ (rebuilder.rebuilds, 1);
        EXPECT_EQ (d.state->getGlobalState()["v"].toString(), "a");
        ASSERT_NE (d.dialog->getCurrentPage(), nullptr);
        // The current page has to be a child of the dialog, not one that was taken out during the
        // rebuild.
        EXPECT_TRUE (d.dialog->isParentOf (d.dialog->getCurrentPage()));
    }
}

// A host that rebuilds the page when a value changes takes away the element the user just changed
// while its new value is logged: the value arrives, the gone element tells its handler nothing and
// touches nothing of itself, and the page built in its place is shown.
TEST (PageHelpersTest, AnElementTakenAwayByTheLogLineOfAValueTheUserGaveStopsThere)
{
    using Give = std::function<void (ShownDialog&)>;

    const struct
    {
        const char* elements;
        // Does what the user would do to the element. It returns void, as the ASSERT macros inside
        // some of these functions require; a failed one leaves only that function, not the test.
        Give give;
        // The JSON text expected under "v". Null marks the button group, whose value is under "w"
        // and is the index of the pressed button.
        const char* stored;
    } cases[] = {
        { R"({"Type": "Button", "ID": "v", "Text": "t", "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::Button> ("v")->getButton().triggerClick(); }, "true" },
        { R"({"Type": "Button", "ID": "v", "Text": "a"}, {"Type": "Button", "ID": "w", "Text": "b", "Code": "{BIND::heard}"},
             {"Type": "Button", "ID": "w", "Text": "c", "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) {
              // Both buttons of the group have the ID "w", so a search by ID cannot tell them
              // apart. They are collected in order, and the second one is pressed.
              juce::Array<F::Button*> group;
              multipage::callRecursive (d.dialog.get(), [&] (Dialog::PageBase* p) {
                  if (auto* b = dynamic_cast<F::Button*> (p); b != nullptr && b->id.toString() == "w")
                      group.add (b);
                  // Returning false lets the walk go on, so both buttons are found.
                  return false;
              });
              ASSERT_EQ (group.size(), 2);
              group[1]->getButton().triggerClick();
          },
          nullptr },
        { R"({"Type": "Button", "ID": "v", "Text": "t", "Trigger": true, "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::Button> ("v")->getButton().triggerClick(); }, "true" },
        { R"({"Type": "Choice", "ID": "v", "Items": "a\nb", "ValueMode": "Index", "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::Choice> ("v")->getComboBox().setSelectedItemIndex (1, juce::sendNotificationSync); }, "1" },
        { R"({"Type": "TextInput", "ID": "v", "Text": "t", "CallOnTyping": true, "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::TextInput> ("v")->getEditor().setText ("typed", juce::sendNotification); }, "\"typed\"" },
        { R"({"Type": "Table", "ID": "v", "Columns": "name:A", "Items": "a\nb", "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::Table> ("v")->returnKeyPressed (1); }, "1" },
        // A selection the list itself makes, by a click on a row or by its own keys, goes on with
        // the list after the value is written.
        { R"({"Type": "Table", "ID": "v", "Columns": "name:A", "Items": "a\nb", "SelectOnClick": true, "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) {
              auto* t = d.find<F::Table> ("v");
              ASSERT_NE (t, nullptr);
              // Brings the rows up to date with the items; the wait below then runs the message
              // loop until the cell has its component.
              t->table.updateContent();
              F::Table::CellComponent* cell = nullptr;
              ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] {
                  // The column id comes first and starts at 1, the row comes second and starts at
                  // 0. This is therefore the second row, and the stored value is 1.
                  cell = dynamic_cast<F::Table::CellComponent*> (t->table.getCellComponent (1, 1));
                  return cell != nullptr;
              }));
              const auto now = juce::Time::getCurrentTime();
              // A single left press at (2, 2) inside the cell, with the press position and time
              // equal to the current ones, so it is a click and not a drag.
              cell->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, cell, cell, now, { 2.0f, 2.0f }, now, 1, false });
          },
          "1" },
        { R"({"Type": "Table", "ID": "v", "Columns": "name:A", "Items": "a\nb", "SelectOnClick": true, "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::Table> ("v")->table.keyPressed (juce::KeyPress (juce::KeyPress::downKey)); }, "0" },
        { R"({"Type": "ColourChooser", "ID": "v", "Text": "t"})",
          [] (ShownDialog& d) { d.find<F::ColourChooser> ("v")->getSelector().setCurrentColour (juce::Colour (0xffff0000), juce::sendNotification); },
          "4294901760" },
        // A change made on its red slider, as a drag makes it.
        { R"({"Type": "ColourChooser", "ID": "v", "Text": "t"})",
          [] (ShownDialog& d) {
              auto& picker = d.find<F::ColourChooser> ("v")->getSelector();
              // Starts from opaque black without telling anyone, so this preparation does not
              // count as the user's change. Red moved to 255 then gives 0xFFFF0000, which is
              // 4294901760.
              picker.setCurrentColour (juce::Colour (0xff000000), juce::dontSendNotification);
              juce::Slider* red = nullptr;

              // The sliders are children of the picker, and the first one found is the red one, so
              // the search keeps the first and ignores the rest.
              for (auto* child : picker.getChildren())
                  if (auto* s = dynamic_cast<juce::Slider*> (child); s != nullptr && red == nullptr)
                      red = s;

              ASSERT_NE (red, nullptr);
              // Listeners are called before setValue returns, so the page is replaced while the
              // slider is still inside its own call.
              red->setValue (255.0, juce::sendNotificationSync);
          },
          "4294901760" },
        { R"({"Type": "FileSelector", "ID": "v", "Text": "t", "Code": "{BIND::heard}"})",
          [] (ShownDialog& d) { d.find<F::FileSelector> ("v")->getSelector().setCurrentFile (juce::File ("/nowhere/picked.txt"), juce::sendNotificationAsync); },
          "\"/nowhere/picked.txt\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.elements);
        // The elements are pasted into the children of a list, so a case can hold one element or
        // several separated by commas.
        ShownDialog d (juce::JSON::parse (R"({"GlobalState": {}, "Children": [{"Type": "List", "Children": [)" + juce::String (c.elements) + "]}]}"));
        ASSERT_NE (d.dialog->getCurrentPage(), nullptr);

        int heard = 0;
        // Bound under the name that "{BIND::heard}" in the elements refers to, and before the
        // change is made, so a call from the gone element would be counted.
        d.state->bindFunction ("heard", [&heard] (const juce::var::NativeFunctionArgs&) {
            ++heard;
            return juce::var();
        });

        // Attached only now, so that values stored while the dialog was built cause no rebuild.
        PageRebuilder rebuilder (*d.state, *d.dialog);
        c.give (d);
        // Some changes arrive through posted messages, like the file selector's, so the rebuild is
        // waited for and not expected at once.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return rebuilder.rebuilds == 1; }));

        // What the gone element would have posted to its handler runs before this.
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return delivered; }));

        const auto key = c.stored != nullptr ? "v" : "w";
        // JSON text keeps strings and numbers apart: the typed text is stored as "typed" with its
        // quotes, a selected index as a bare 1.
        EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()[key]), c.stored != nullptr ? c.stored : "1");
        // The value was stored, but the element that stored it is gone and must not call its
        // handler.
        EXPECT_EQ (heard, 0);
        ASSERT_NE (d.dialog->getCurrentPage(), nullptr);
        EXPECT_TRUE (d.dialog->isParentOf (d.dialog->getCurrentPage()));
    }
}

TEST (PageHelpersTest, ItemsComeFromAnArrayOrLinesUnquotedTrimmedAndWithoutEmptyOnes)
{
    struct Case
    {
        const char* items;
        juce::StringArray expected;
    };

    // These are raw strings, so \n and \r are JSON escapes and become real line breaks when
    // parsed. Quotes are taken off even when they do not match, as in 'mixed", and an item with
    // nothing left after that is dropped. A true in an array becomes "1".
    const Case cases[] = {
        { "null", {} },
        { R"(["a", "", "b"])", { "a", "b" } },
        { R"("a\n   \nb")", { "a", "b" } },
        { R"("\"word\"\n'mixed\"\r\nplain")", { "word", "mixed", "plain" } },
        { R"([12, 1.5, true])", { "12", "1.5", "1" } },
        // An array element is unquoted before it is trimmed, a line after.
        { R"([" \"quoted\""])", { "\"quoted\"" } },
        { R"(" \"quoted\"")", { "quoted" } },
        { R"(["'", "\"\""])", {} },
        { R"("one\rtwo")", { "one", "two" } },
    };

    ShownDialog d ("{}");

    for (const auto& c : cases)
    {
        auto info = juce::JSON::parse (juce::String (R"({"Type": "SimpleText", "Items": )") + c.items + "}");

        // "null" stands for a description with no items at all, so the property is removed instead
        // of being left there with an empty value.
        if (juce::String (c.items) == "null")
            info.getDynamicObject()->removeProperty (D::Items);

        // The page only needs its description here; it is not added to the dialog or laid out.
        F::SimpleText page (*d.dialog, 100, info);
        EXPECT_EQ (Dialog::PageBase::getItemsAsStringArray (page), c.expected) << c.items;
    }
}

TEST (PageHelpersTest, ATextElementTakesThePagesIdAndClassesAndThePageBecomesANeutralBox)
{
    // Three texts cover the cases: one with an id and classes, one whose help button is a second
    // child, and one with neither id nor class.
    ShownDialog d (R"({"Children": [{"Type": "List", "Children": [
        {"Type": "SimpleText", "ID": "greeting", "Class": "big loud", "Text": "Hi"},
        {"Type": "SimpleText", "ID": "helped", "Text": "With help", "Help": "Some help"},
        {"Type": "SimpleText", "Text": "Anonymous"}]}]})",
                   "#greeting { color: #ff0000; }");

    auto* page = d.find ("greeting");
    ASSERT_NE (page, nullptr);
    auto* text = page->getChildComponent (0);
    EXPECT_EQ (text->getProperties()["id"].toString(), "greeting");
    // The id moves and is not copied. If both components had it, a rule for #greeting would style
    // the box as well as the text.
    EXPECT_FALSE (page->getProperties().contains ("id"));
    EXPECT_EQ (simple_css::getCustomType (*page), "div");
    EXPECT_EQ (page->getProperties()["inline-style"].toString(), "display: flex; gap: 0px; width: auto; height: auto;");

    juce::StringArray classes;

    // The classes arrive as an array of separate names, so "big loud" has to come back as two
    // entries.
    if (auto* list = text->getProperties()["class"].getArray())
        for (const auto& c : *list)
            classes.add (c.toString());

    EXPECT_EQ (classes, juce::StringArray ("big", "loud"));
    // A property that is missing has size 0 as well, so this holds whether the class list was
    // emptied or removed.
    EXPECT_EQ (page->getProperties()["class"].size(), 0);

    // The id's rule styles the text, not the box around it.
    auto sheet = d.dialog->css.getForComponent (text);
    ASSERT_NE (sheet, nullptr);
    // The value is parsed to a colour first, so the check does not depend on how the sheet writes
    // it.
    EXPECT_EQ (juce::Colour::fromString (sheet->getPropertyValueString ({ "color", {} })), juce::Colour (0xFFFF0000));

    // A second hand-over changes nothing; with a help button the text still gets the id.
    page->handOverSelectors (*page);
    // The page's own id is gone by now, so a second run that did not notice this could have wiped
    // the id on the text.
    EXPECT_EQ (text->getProperties()["id"].toString(), "greeting");

    auto* helped = d.find ("helped");
    ASSERT_NE (helped, nullptr);
    EXPECT_EQ (firstTextIn (*helped), "With help");
    EXPECT_FALSE (helped->getHelpButton()->getProperties().contains ("id"));

    bool textHasId = false;

    // With a help button on the page the position of the text is not fixed, so it is found by its
    // type together with its id.
    for (auto* c : helped->getChildren())
        textHasId = textHasId || (dynamic_cast<simple_css::FlexboxComponent::SimpleTextDisplay*> (c) != nullptr && c->getProperties()["id"] == "helped");

    EXPECT_TRUE (textHasId);
}

TEST (PageHelpersTest, TheHandedOverIdLosesItsHashAndAPageWithoutIdOrClassesHandsOverNothing)
{
    // The smallest page that can hand something over: an empty description and one plain child.
    // The widget is a member, so it is already constructed when the constructor body adds it.
    struct Wrapper : public Dialog::PageBase
    {
        Wrapper (Dialog& dialog) : PageBase (dialog, 200, juce::var (new juce::DynamicObject())) { addFlexItem (widget); }
        juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }
        juce::Component widget;
    };

    // The second field is the id expected on the child. "#hashed" arrives as "hashed", "plain"
    // stays as it is, and null means that no id is set or expected.
    const struct
    {
        const char* id;
        const char* childId;
    } cases[] = { { "#hashed", "hashed" }, { "plain", "plain" }, { nullptr, nullptr } };

    ShownDialog d ("{}");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id != nullptr ? c.id : "(none)");
        Wrapper page (*d.dialog);

        // The description is empty, so the id is set directly on the page, where handOverSelectors
        // looks for it.
        if (c.id != nullptr)
            page.getProperties().set ("id", c.id);

        page.handOverSelectors (page.widget);

        EXPECT_EQ (page.widget.getProperties().contains ("id"), c.childId != nullptr);
        EXPECT_EQ (page.widget.getProperties()["id"].toString(), c.childId != nullptr ? c.childId : "");
        EXPECT_EQ (page.widget.getProperties()["class"].size(), 0);
        EXPECT_FALSE (page.getProperties().contains ("id"));
        // The page becomes a plain flex box in every case, even when there was no id or class to
        // pass on.
        EXPECT_EQ (simple_css::getCustomType (page), "div");
        EXPECT_EQ (page.getProperties()["inline-style"].toString(), "display: flex; gap: 0px; width: auto; height: auto;");
    }
}

TEST (PageHelpersTest, ShowingAPageRefreshesTheLivePagesOnly)
{
    // Two pages, so that there is one to go forward to and one to come back to.
    ShownDialog d (R"({"Children": [{"Type": "List"}, {"Type": "List"}]})");

    // The test owns this page, not the dialog, and can therefore delete it between the two
    // navigations.
    auto page = std::make_unique<CountingText> (*d.dialog, 100, juce::JSON::parse (R"({"Type": "SimpleText", "ID": "counted"})"));
    d.dialog->getContentComponent().addAndMakeVisible (*page);
    page->postInit();
    // Starting the page may already have refreshed it, so the count is compared with its value at
    // this point.
    const auto before = page->refreshes;

    d.dialog->navigate (true);
    EXPECT_EQ (page->refreshes, before + 1);

    // A page gone before the next page is shown is not called.
    page.reset();
    // Showing the first page again refreshes the live pages once more. A pointer kept to the
    // deleted page would be used here.
    d.dialog->navigate (false);
    // The way back has completed: the index went from 0 to 1 and returned to 0.
    EXPECT_EQ (d.state->getCurrentPageIndex(), 0);
}

} // namespace norvo::test

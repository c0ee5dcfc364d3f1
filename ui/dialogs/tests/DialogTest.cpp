/*
 * Drives the multipage dialog from outside through its public calls: paging, finishing, error
 * marks, help boxes, value writes, key handling, popups, style sheets, fonts and icons. Page
 * descriptions become a Dialog over a shared State, checked pages stand in for real ones, and the
 * results are read back from the state object, the event log and the undo manager. The state has
 * to outlive the dialogs built on it, so it is created first throughout. Most tests call
 * refreshCurrentPage before they navigate, because that call builds the page. Effects that are
 * posted or delayed are awaited by running the message loop.
 */
#include "engine/core/controller/fonts/EmbeddedFonts.h"
#include "ui/css/Parser.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/core/Factory.h"
#include "ui/dialogs/tests/DialogTestPages.h"
#include "tests/support/MalformedPathData.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using multipage::Dialog;
using multipage::State;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;

// Reads the "class" property that the style sheet code keeps on a component. A component without
// that property gives a void var, whose getArray() is null, so the result is an empty list and not
// an error.
juce::StringArray classesOf (const juce::Component& c)
{
    juce::StringArray names;

    if (auto* list = c.getProperties()["class"].getArray())
        for (const auto& n : *list)
            names.add (n.toString());

    return names;
}

// The result of parse() is not looked at here: a text with a syntax error still yields a
// collection of whatever was parsed.
simple_css::StyleSheet::Collection parse (const juce::String& code)
{
    simple_css::Parser p (code);
    p.parse();
    return p.createCollection();
}

/** A dialog with checked pages inside a window-sized parent. */
struct Fixture
{
    // useCheckedPages has to run before the first refreshCurrentPage, since that is when the
    // dialog creates its page. The constructor builds no page itself, so a test can still change
    // the state or the style sheet first.
    explicit Fixture (const juce::StringArray& pageErrors) : state (new State()), dialog (describePages (pageErrors), *state)
    {
        useCheckedPages (dialog);
        root.setSize (1000, 800);
        root.addAndMakeVisible (dialog);
        dialog.setBounds (100, 100, 800, 600);
    }

    // Null while no page is shown. Ask again after anything that may rebuild the page, because an
    // earlier pointer can then be dangling.
    CheckedPage* page() const { return dynamic_cast<CheckedPage*> (dialog.getCurrentPage()); }

    // The order of these members matters. The dialog is built from *state, so state comes first;
    // destruction runs backwards, so the dialog goes before the parent it sits in and before the
    // state it refers to.
    State::Ptr state;
    juce::Component root;
    Dialog dialog;
};
} // namespace

TEST (DialogTest, NavigationShowsTheStepMovesTheButtonsAndFinishesPastTheLastPage)
{
    Fixture f ({ "", "", "", "" });
    ASSERT_TRUE (f.dialog.refreshCurrentPage());
    EXPECT_EQ (f.dialog.getProgressText(), "Step 1 / 4");
    EXPECT_FALSE (f.dialog.prevButton.isEnabled());

    f.dialog.navigate (true);
    f.dialog.navigate (true);
    EXPECT_EQ (f.state->getCurrentPageIndex(), 2);
    EXPECT_EQ (f.dialog.getProgressText(), "Step 3 / 4");
    // The progress is the page index over the last index, not over the page count: index 2 of 4
    // pages gives 2 / 3, while the text counts from one and says step 3.
    EXPECT_NEAR (f.dialog.getPageProgress(), 2.0 / 3.0, 1.0e-9);
    EXPECT_TRUE (f.dialog.prevButton.isEnabled());
    EXPECT_EQ (f.dialog.nextButton.getButtonText(), "Next");

    f.dialog.navigate (true);
    EXPECT_EQ (f.dialog.nextButton.getButtonText(), "Finish");

    // Back from the first page stays there.
    for (int i = 0; i < 5; ++i)
        f.dialog.navigate (false);

    // Three steps back lead from index 3 to 0; the other two calls of the loop are made on the
    // first page and must leave the index alone.
    EXPECT_EQ (f.state->getCurrentPageIndex(), 0);
    EXPECT_FALSE (f.dialog.prevButton.isEnabled());
    EXPECT_TRUE (f.dialog.nextButton.isEnabled());
}

TEST (DialogTest, ASinglePageHidesPreviousAndFinishesWithTheValuesAndTheCallbackLater)
{
    // Before the dialog: the state calls its finish function again when it goes.
    juce::Array<juce::var> finishArgs;
    Fixture f ({ "" });
    // Set on the state object directly, past any page, so the value is there to be found in the
    // finish arguments.
    f.state->getGlobalState().getDynamicObject()->setProperty ("name", "Ada");

    // The function receives two arguments: a success flag and the object with the global values.
    // They are copied into finishArgs because the argument pointer is only good during the call.
    f.state->bindFunction ("onFinish", [&finishArgs] (const juce::var::NativeFunctionArgs& a) {
        for (int i = 0; i < a.numArguments; ++i)
            finishArgs.add (a.arguments[i]);

        return juce::var();
    });

    // Zero stands for "not called yet"; the callback replaces it with the time of its call.
    juce::uint32 finishedAt = 0;
    f.dialog.setFinishFunction ([&finishedAt] { finishedAt = juce::Time::getMillisecondCounter(); });

    ASSERT_TRUE (f.dialog.refreshCurrentPage());
    EXPECT_FALSE (f.dialog.footer.isLaidOut (&f.dialog.prevButton));
    EXPECT_EQ (f.dialog.nextButton.getButtonText(), "Finish");

    auto* shown = f.page();
    // Taken before navigate, so the measured wait cannot come out shorter than the real one
    // because of time spent inside that call.
    const auto start = juce::Time::getMillisecondCounter();
    f.dialog.navigate (true);

    // The state's function has already run when navigate returns, unlike the dialog's own finish
    // callback, which needs the message loop.
    ASSERT_EQ (finishArgs.size(), 2);
    EXPECT_TRUE ((bool) finishArgs[0]);
    EXPECT_EQ (finishArgs[1]["name"].toString(), "Ada");
    // Finishing neither rebuilds the page nor moves the index past the end.
    EXPECT_EQ (f.page(), shown);
    EXPECT_EQ (f.state->getCurrentPageIndex(), 0);

    EXPECT_EQ (finishedAt, 0u) << "the finish callback waits";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return finishedAt != 0; }, 3000));
    // JUCE's timer thread counts the time it slept before a timer was added against that timer,
    // so on a busy machine the 600 ms can come some way short.
    EXPECT_GE (finishedAt - start, 300u);
}

TEST (DialogTest, AFailingCheckKeepsThePageMarksItAndShowsTheErrorBelowIt)
{
    Fixture f ({ "The name is missing", "" });
    ASSERT_TRUE (f.dialog.refreshCurrentPage());
    auto* page = f.page();

    f.dialog.navigate (true);

    EXPECT_EQ (f.state->getCurrentPageIndex(), 0);
    EXPECT_EQ (f.dialog.getCurrentErrorPage(), page);
    EXPECT_TRUE (classesOf (*page).contains ("error"));
    ASSERT_TRUE (page->hasModalHelp());
    EXPECT_EQ (page->getModalHelp()->display.text.getText(), "The name is missing");

    // The next navigation clears the mark first, and the page passes now.
    page->infoObject.getDynamicObject()->removeProperty ("Error");
    // Resetting the error page by hand takes the "error" class off the component at once, which
    // the next line checks before the page is tried again.
    f.dialog.setCurrentErrorPage (nullptr);
    EXPECT_FALSE (classesOf (*page).contains ("error"));
    f.dialog.navigate (true);
    EXPECT_EQ (f.dialog.getCurrentErrorPage(), nullptr);
    EXPECT_EQ (f.state->getCurrentPageIndex(), 1);
}

TEST (DialogTest, TheHelpBoxIsAtLeastFiveHundredWideCentredUnderTheElementAndKeptInside)
{
    struct Case
    {
        // Only x and width of the expected rectangle are compared; its y and height are left at 0.
        int rootWidth, elementX, elementWidth;
        juce::Rectangle<int> expectedXAndWidth;
    };

    // An element at 300 with width 300 has its centre at 450, so a box of 500 starts at 200. At 0
    // the centre is 150 and the box would start at -100, so it is pushed to 0. In a root of 400
    // the box shrinks to 400 and fills it.
    for (const auto& c : { Case { 1000, 300, 300, { 200, 0, 500, 0 } }, Case { 1000, 0, 300, { 0, 0, 500, 0 } },
                           Case { 400, 50, 300, { 0, 0, 400, 0 } } })
    {
        State::Ptr s (new State());
        Dialog dialog (describePages ({ "" }), *s);
        juce::Component root;
        root.setSize (c.rootWidth, 800);
        root.addAndMakeVisible (dialog);
        dialog.setBounds (root.getLocalBounds());

        juce::var description (new juce::DynamicObject());
        // Declared after the dialog and therefore destroyed before it, which the page needs as it
        // works with that dialog.
        CheckedPage page (dialog, c.elementWidth, description);
        dialog.addAndMakeVisible (page);
        page.setBounds (c.elementX, 100, c.elementWidth, 40);

        page.setModalHelp ("Type your **name**");
        ASSERT_TRUE (page.hasModalHelp());
        const auto bounds = page.getModalHelp()->getBounds();
        EXPECT_EQ (bounds.getX(), c.expectedXAndWidth.getX()) << c.rootWidth << " " << c.elementX;
        EXPECT_EQ (bounds.getWidth(), c.expectedXAndWidth.getWidth());
        // The element ends at 100 + 40 = 140 and the box starts 6 pixels above that edge, so the
        // two overlap slightly.
        EXPECT_EQ (bounds.getY(), 140 - 6);
        // The box is a child of the outermost component, not of the dialog. The dialog fills the
        // root from its origin, so the expected coordinates hold in both.
        EXPECT_EQ (page.getModalHelp()->getParentComponent(), &root);

        // The help button toggles: the same call closes it.
        page.setModalHelp ("Type your **name**");
        EXPECT_FALSE (page.hasModalHelp());
    }
}

TEST (DialogTest, WrittenValuesAreLoggedUndoableAndTypedTextIsMasked)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    Dialog dialog (describePages ({ "" }), *s);

    auto description = juce::JSON::parse (R"({"ID": "name", "Value": "Ada"})");
    CheckedPage page (dialog, 300, description);
    // postInit is what carries the description's "Value" into the state; it goes through the same
    // logged and undoable write as a later change.
    page.postInit();

    EXPECT_EQ (s->getGlobalState()["name"].toString(), "Ada");
    EXPECT_TRUE (log.contains (multipage::ValueChange, "state.name = \"Ada\""));
    EXPECT_TRUE (dialog.undoManager.canUndo());

    // The same value again: no log line, no undo step.
    const auto numLines = log.messages.size();
    // Emptied so that canUndo answers for the next write alone and not for the one made by
    // postInit.
    dialog.undoManager.clearUndoHistory();
    page.writeState ("Ada");
    EXPECT_EQ (log.messages.size(), numLines);
    EXPECT_FALSE (dialog.undoManager.canUndo());

    // As a double this sum is 0.30000000000000004, with 17 decimals. The log line has to carry a
    // shortened form, hence the limit of 15 characters after the point.
    page.writeState (0.1 + 0.2);
    ASSERT_FALSE (log.messages.empty());
    const auto number = log.messages.back().second.fromFirstOccurrenceOf ("state.name = ", false, false);
    EXPECT_TRUE (number.startsWith ("0.3")) << number;
    EXPECT_LE (number.fromFirstOccurrenceOf (".", false, false).length(), 15) << number;

    // Writing a void value removes the property and does not store an empty one. The history now
    // holds two steps, the number and the removal, so the first undo restores the number and the
    // second one "Ada".
    page.writeState (juce::var());
    EXPECT_FALSE (s->getGlobalState().hasProperty ("name"));
    dialog.undoManager.undo();
    EXPECT_DOUBLE_EQ ((double) s->getGlobalState()["name"], 0.3);
    dialog.undoManager.undo();
    EXPECT_EQ (s->getGlobalState()["name"].toString(), "Ada");

    // Masking affects the log line alone, which then gives the length of the text, here 8, in
    // place of the text itself.
    page.masksLoggedValues = true;
    page.writeState ("hunter22");
    EXPECT_TRUE (log.contains (multipage::ValueChange, "state.name = <8 characters>"));

    for (const auto& [type, text] : log.messages)
        EXPECT_FALSE (text.contains ("hunter22"));

    // An object of the page's own: written and undoable, not logged.
    juce::var own (new juce::DynamicObject());
    // From here on writes go to this object under the page's ID, and the global state is no longer
    // the target.
    page.setStateObject (own);
    const auto before = log.messages.size();
    page.writeState (5);
    EXPECT_EQ ((int) own["name"], 5);
    EXPECT_EQ (log.messages.size(), before);
    dialog.undoManager.undo();
    EXPECT_FALSE (own.hasProperty ("name"));
}

// A host that rebuilds the page when a value changes takes the writing page away while its line
// is logged: the value still arrives and stays one undo step.
TEST (DialogTest, AValueWhoseLogLineTakesThePageAwayIsStillStoredAndUndoable)
{
    // The last case writes a void value, which removes the property, so afterwards its absence is
    // checked and not its content.
    const struct
    {
        juce::var written;
        bool removes;
    } cases[] = { { "Ada", false }, { 7, false }, { juce::var(), true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written.toString());
        Fixture f ({ "" });
        ASSERT_TRUE (f.dialog.refreshCurrentPage());
        // Stored directly, without a log line or an undo step. The rebuilder therefore has nothing
        // to react to yet, and the one undo below must lead back to exactly this value.
        f.state->getGlobalState().getDynamicObject()->setProperty ("page0", "before");

        PageRebuilder rebuilder (*f.state, f.dialog);

        // The page this is called on can be deleted before the call returns. The write may not
        // touch its own members after logging, and the test fetches the page anew below.
        f.page()->writeState (c.written);

        // One write gives one log line and so one rebuild; a second would mean that the rebuilt
        // page wrote or logged again.
        EXPECT_EQ (rebuilder.rebuilds, 1);
        ASSERT_NE (f.page(), nullptr);
        EXPECT_EQ (f.state->getGlobalState().hasProperty ("page0"), ! c.removes);

        if (! c.removes)
        {
            EXPECT_EQ (f.state->getGlobalState()["page0"], c.written);
        }

        ASSERT_TRUE (f.dialog.undoManager.canUndo());
        f.dialog.undoManager.undo();
        EXPECT_EQ (f.state->getGlobalState()["page0"].toString(), "before");
    }
}

// A bool is equal only to a bool: a choice's index 5 is not lost because a tick left true under the
// same id. A number and its text stay one value, as do the kinds of number.
TEST (DialogTest, ABoolIsOverwrittenByANumberOrTextAndOnlyAnEqualValueIsSkipped)
{
    // "skipped" means that the write is dropped as equal: the stored value keeps its type and no
    // undo step appears.
    const struct
    {
        juce::var stored, written;
        bool skipped;
    } cases[] = {
        { true, 5, false },
        { true, 1, false },
        { 0, false, false },
        { true, "2", false },
        { false, "", false },
        { "a", "a", true },
        { 5, 5, true },
        { true, true, true },
        { 2.5, 2.5, true },
        { 1, "1", true },
        { 0.5, "0.5", true },
        { 255, (juce::int64) 255, true },
        { "4278190335", (juce::int64) 4278190335LL, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString() + " -> " + c.written.toString());
        State::Ptr s (new State());
        Dialog dialog (describePages ({ "" }), *s);
        CheckedPage page (dialog, 300, juce::JSON::parse (R"({"ID": "x"})"));
        page.postInit();
        // Put in place behind the page's back, so the undo history is still empty when writeState
        // runs.
        s->getGlobalState().getDynamicObject()->setProperty ("x", c.stored);

        page.writeState (c.written);
        // The type shows which value won even where both read the same: storing 1 and writing "1"
        // must leave a number, whereas true followed by 1 must leave a number and no bool.
        EXPECT_TRUE (s->getGlobalState()["x"].hasSameTypeAs (c.skipped ? c.stored : c.written));
        EXPECT_EQ (dialog.undoManager.canUndo(), ! c.skipped);
    }
}

TEST (DialogTest, ABoundCodeCallsTheStateCallbackWithTheIdAndValue)
{
    State::Ptr s (new State());
    Dialog dialog (describePages ({ "" }), *s);
    auto description = juce::JSON::parse (R"({"ID": "volume", "Value": 3, "Code": "{BIND::changed}"})");
    CheckedPage page (dialog, 300, description);
    page.postInit();

    juce::StringArray heard;
    // Bound after the page was built and initialised, so the name in "Code" has to be looked up
    // when the change is reported. The callback gets the ID first and the value second.
    s->bindFunction ("changed", [&heard] (const juce::var::NativeFunctionArgs& a) {
        heard.add (a.arguments[0].toString() + "=" + a.arguments[1].toString());
        return juce::var();
    });

    page.callOnValueChange ("change");
    EXPECT_EQ (heard, juce::StringArray ("volume=3"));
}

TEST (DialogTest, SelectorsFromTextGoToClassAndIdAndPageClassesAreNormalised)
{
    juce::Component c;
    // Class selectors add up in their order and lose the dot. A component has a single id, so of
    // two id selectors the later one stays.
    simple_css::writeSelectorsToComponent (c, { ".help-text", "#modal-ok", ".modal-button", "#modal-cancel" });
    EXPECT_EQ (classesOf (c), juce::StringArray ("help-text", "modal-button"));
    EXPECT_EQ (c.getProperties()["id"].toString(), "modal-cancel");

    State::Ptr s (new State());
    Dialog dialog (describePages ({ "" }), *s);
    // The double space and the leading dot are deliberate: neither an empty class name nor a dot
    // may end up in the list.
    auto description = juce::JSON::parse (R"({"Class": "wide  .tall"})");
    CheckedPage page (dialog, 300, description);
    EXPECT_EQ (classesOf (page), juce::StringArray ("wide", "tall"));
    EXPECT_EQ (page.selector.name, "div");
}

TEST (DialogTest, ImportsAreReplacedInPlaceByAnAssetsRulesAndUnknownOnesAreLogged)
{
    State::Ptr s (new State());
    LogRecorder log (*s);
    s->reset (juce::JSON::parse (R"({"Assets": [{"Type": 4, "ID": "extra", "Filename": "extra.css",
                                                 "Data": ".a { color: red; } .b { color: blue; }"}]})"));

    Dialog dialog (describePages ({ "" }), *s);
    // The import stands between two rules and its asset has two of its own, so the expected order
    // is body, .a, .b, .c. Order counts in CSS, as a later rule wins over an equal earlier one.
    dialog.setStyleSheetCollection (parse ("body { color: white; } @import \"${extra}\"; .c { color: green; }"));

    juce::StringArray order;

    // Each sheet is cut down to the text before its first brace, which leaves the selector.
    for (const auto& sheet : dialog.css.getSheets())
        order.add (sheet->toString().upToFirstOccurrenceOf ("{", false, false).trim());

    // A fatal check, since the lines below index up to 3.
    ASSERT_GE (order.size(), 4);
    EXPECT_TRUE (order[1].contains (".a")) << order.joinIntoString ("|");
    EXPECT_TRUE (order[2].contains (".b"));
    EXPECT_TRUE (order[3].contains (".c"));

    // The source may also be written as a url, with or without quotes.
    for (const auto* written : { "url(\"${extra}\")", "url('${extra}')", "url(${extra})" })
    {
        SCOPED_TRACE (written);
        Dialog viaUrl (describePages ({ "" }), *s);
        viaUrl.setStyleSheetCollection (parse ("body { color: white; } @import " + juce::String (written) + "; .c { color: green; }"));
        const auto& sheets = viaUrl.css.getSheets();
        ASSERT_EQ (sheets.size(), 4);
        EXPECT_TRUE (sheets[1]->toString().contains (".a")) << sheets[1]->toString();
        EXPECT_TRUE (sheets[2]->toString().contains (".b"));
    }

    Dialog other (describePages ({ "" }), *s);
    other.setStyleSheetCollection (parse ("@import \"${missing}\"; body { color: white; }"));
    EXPECT_TRUE (log.contains (multipage::ActionEvent, "Error at importing ${missing}: no style sheet asset of this name"));

    // An asset whose text does not parse: its rules before the error count, and the log says why.
    s->reset (juce::JSON::parse (R"({"Assets": [{"Type": 4, "ID": "broken", "Filename": "broken.css",
                                                 "Data": ".ok { color: red; } .bad { color red; }"}]})"));
    // The failed import of ${missing} was logged under the same message type, so the recorder is
    // emptied before the next count.
    log.messages.clear();
    Dialog broken (describePages ({ "" }), *s);
    broken.setStyleSheetCollection (parse ("@import \"${broken}\"; body { color: white; }"));
    // The second rule lacks its colon. One broken asset gives one line, however many of its rules
    // were usable.
    ASSERT_EQ (log.count (multipage::ActionEvent), 1);

    for (const auto& [type, text] : log.messages)
    {
        if (type == multipage::ActionEvent)
        {
            EXPECT_TRUE (text.startsWith ("Error at importing ${broken}: ")) << text;
        }
    }

    log.messages.clear();
    Dialog silent (describePages ({ "" }), *s);
    // "None" as the source means no import at all, so it is passed over without a log line, unlike
    // an unknown name.
    silent.setStyleSheetCollection (parse ("@import \"None\"; body { color: white; }"));
    EXPECT_EQ (log.count (multipage::ActionEvent), 0);
}

// A host that restyles the dialog when the log tells of a failed import installs its collection
// while the first one is still being resolved: the later collection is the one that stays, whole.
TEST (DialogTest, ACollectionInstalledFromTheLogOfAFailedImportIsTheOneThatStays)
{
    // The listener is registered by weak reference, which is why this type needs the JUCE macro.
    // The counter also serves as the guard against restyling twice.
    struct Restyler
    {
        explicit Restyler (Dialog& d) : dialog (d) {}
        Dialog& dialog;
        int calls = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Restyler)
    };

    for (const auto* imported : { "${broken}", "${missing}" })
    {
        SCOPED_TRACE (imported);
        State::Ptr s (new State());
        s->reset (juce::JSON::parse (R"({"Assets": [{"Type": 4, "ID": "broken", "Filename": "broken.css",
                                                     "Data": ".ok { color: red; } .bad { color red; }"}]})"));
        Dialog dialog (describePages ({ "" }), *s);

        Restyler restyler (dialog);
        s->eventLogger.addListener (
            restyler,
            [] (Restyler& r, multipage::MessageType, const juce::String& text) {
                // The increment sits behind the text test, so just the import errors are counted,
                // and the collection is installed on the first of them. This call happens inside
                // the outer setStyleSheetCollection, which is still running.
                if (text.startsWith ("Error at importing") && r.calls++ == 0)
                    r.dialog.setStyleSheetCollection (parse ("body { color: white; } .x { color: red; }"));
            },
            false);

        // Two ways into the log are covered: an asset that does not parse and one that does not
        // exist. Once the listener has replaced the collection, this outer call must not put its
        // own body and .y rules back.
        dialog.setStyleSheetCollection (parse ("@import \"" + juce::String (imported) + "\"; body { color: black; } .y { color: blue; }"));

        EXPECT_EQ (restyler.calls, 1);
        juce::StringArray order;

        for (const auto& sheet : dialog.css.getSheets())
            order.add (sheet->toString().upToFirstOccurrenceOf ("{", false, false).trim());

        // Exactly two sheets: a third would mean that rules of both collections were mixed.
        ASSERT_EQ (order.size(), 2) << order.joinIntoString ("|");
        EXPECT_TRUE (order[0].contains ("body")) << order.joinIntoString ("|");
        EXPECT_TRUE (order[1].contains (".x")) << order.joinIntoString ("|");
    }
}

TEST (DialogTest, AFontFaceLoadsTheFontAssetOnce)
{
    State::Ptr s (new State());
    const juce::MemoryBlock fontBytes (EmbeddedFonts::latoBold, (size_t) EmbeddedFonts::latoBoldSize);
    // The raw pointers are handed to juce::var, which counts references and frees the objects, so
    // no delete is needed here.
    auto asset = new juce::DynamicObject();
    asset->setProperty (D::Type, 2);
    asset->setProperty (D::ID, "bold");
    asset->setProperty (D::Data, juce::var (fontBytes));
    auto description = new juce::DynamicObject();
    description->setProperty (D::Assets, juce::Array<juce::var> { juce::var (asset) });
    s->reset (juce::var (description));

    Dialog dialog (describePages ({ "" }), *s);
    dialog.setStyleSheetCollection (parse ("@font-face { font-family: Heading; src: url(\"${bold}\"); } "
                                           "@font-face { font-family: Heading; src: url(\"${bold}\"); } body { color: white; }"));

    // Both rules name the same family and the same asset, so the second must not add another
    // entry.
    ASSERT_EQ (dialog.css.customFonts.size(), 1);
    EXPECT_EQ (dialog.css.customFonts[0].name, "Heading");
    EXPECT_EQ (dialog.css.customFonts[0].font.getTypefaceName(), s->loadFont ("${bold}").getTypefaceName());
}

TEST (DialogTest, TheFactoryKnowsTheFortyOneTypesAndAnUnknownTypeMakesNoPage)
{
    const multipage::Factory factory;
    const auto names = factory.getIdList();
    // Checked before the entries are indexed. Adding or removing a page type changes this count,
    // and the fixed positions below tie the order as well.
    ASSERT_EQ (names.size(), 41);
    EXPECT_EQ (names[0], "Branch");
    EXPECT_EQ (names[8], "List");
    EXPECT_EQ (names[40], "CoallascatedTask");
    EXPECT_EQ (multipage::CoreDialogSystem().getPageTypes(), names);

    int containers = 0;

    for (const auto& item : factory.getItems())
        containers += item.isContainer ? 1 : 0;

    EXPECT_EQ (containers, 3);

    EXPECT_EQ (factory.create (juce::JSON::parse (R"({"Text": "no type"})")), nullptr);
    EXPECT_EQ (factory.create (juce::var (5)), nullptr);
    // Type names are case sensitive: "list" is not "List". An unknown name still gives an info
    // object, but one without a creator, so callers must test pageCreator and not just the
    // pointer. Null comes back for a missing type or a description that is no object.
    auto unknown = factory.create (juce::JSON::parse (R"({"Type": "list"})"));
    ASSERT_NE (unknown, nullptr);
    EXPECT_FALSE ((bool) unknown->pageCreator);

    State::Ptr s (new State());
    Dialog dialog (describePages ({ "" }, "NoSuchType"), *s);
    EXPECT_FALSE (dialog.refreshCurrentPage());
    EXPECT_EQ (dialog.getCurrentPage(), nullptr);
    // The step text depends on the described pages, not on a page having been created.
    EXPECT_EQ (dialog.getProgressText(), "Step 1 / 1");
}

TEST (DialogTest, MalformedDescriptionsGiveDefaultsNotCrashes)
{
    State::Ptr s (new State());

    // Without a "Children" array the dialog shows the one default list page.
    for (const auto* text : { "5", "[]", "\"text\"", R"({"Children": 3, "LayoutData": [], "StyleData": "x"})",
                              R"({"Children": [1, "a", null, {"Type": 7}, {"Type": ""}], "LayoutData": {"DialogWidth": -5}})" })
    {
        Dialog dialog (juce::JSON::parse (text), *s);
        // Of these texts just the last contains "null". It has a "Children" array, so there is no
        // default page, and its first entry makes no page: refreshing fails there and succeeds for
        // the others.
        EXPECT_EQ (dialog.refreshCurrentPage(), ! juce::String (text).contains ("null")) << text;
        dialog.navigate (true);
        dialog.navigate (false);
        // Covers the negative "DialogWidth" too, which must not reach the component's size.
        EXPECT_GT (dialog.getWidth(), 0);
    }
}

TEST (DialogTest, KeysGoThroughTheDialogsOwnHandling)
{
    Fixture f ({ "", "" });
    ASSERT_TRUE (f.dialog.refreshCurrentPage());

    // Return clicks Next, posted as a button click.
    EXPECT_TRUE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The index changes once the message loop has delivered the click, so checking it right after
    // keyPressed would be too early.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.state->getCurrentPageIndex() == 1; }));

    // With Next disabled, Return is reported as unhandled, which lets JUCE offer the key to a
    // parent component.
    f.dialog.nextButton.setEnabled (false);
    EXPECT_FALSE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.dialog.keyPressed (juce::KeyPress ('a')));

    struct SideTabHost : public juce::Component, public multipage::ComponentWithSideTab
    {
        State* getMainState() override { return nullptr; }
        void refreshDialog() override { ++numRefreshes; }
        int numRefreshes = 0;
    } host;

    // Moves the dialog out of the fixture's root and into the host, where F5 finds it as a parent.
    // The host is declared after the fixture, so it is destroyed first and lets go of the dialog.
    host.addAndMakeVisible (f.dialog);
    EXPECT_TRUE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_EQ (host.numRefreshes, 1);
}

TEST (DialogTest, APopupTakesReturnAndEscapeAndClearsTheErrorMarkWhenDismissed)
{
    Fixture f ({ "The first page is wrong", "" });
    ASSERT_TRUE (f.dialog.refreshCurrentPage());
    f.dialog.navigate (true);
    ASSERT_NE (f.dialog.getCurrentErrorPage(), nullptr);

    juce::var values (new juce::DynamicObject());
    int numConfirmed = 0;
    multipage::Dialog::ModalPage modal { juce::JSON::parse (R"({"Type": "Unregistered", "ID": "answer"})"), values,
                                         [&numConfirmed] (const juce::var&) {
                                             ++numConfirmed;
                                             return juce::Result::ok();
                                         } };

    // A page of a type without creator opens nothing.
    EXPECT_FALSE (f.dialog.showModalPage (modal));

    // Filled in by hand with a creator, which goes round the factory that refused the unregistered
    // type above. The counted pointer lets the same info open a second popup later.
    Dialog::PageInfo::Ptr info (new Dialog::PageInfo());
    info->data = modal.description;
    info->pageCreator = checkedPageCreator();
    ASSERT_TRUE (f.dialog.showModalPopup (info));
    auto* popup = f.dialog.getPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getBounds(), f.dialog.getLocalBounds());

    // Keys other than Return and Escape are reported as unhandled even while a popup is open.
    EXPECT_FALSE (f.dialog.keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (popup->isVisible());
    EXPECT_EQ (f.dialog.getCurrentErrorPage(), nullptr);
    EXPECT_EQ (f.dialog.getPopup(), popup) << "the dialog keeps it until the next page";

    ASSERT_TRUE (f.dialog.showModalPopup (info));
    int numClicks = 0;
    // The popup is fetched again, as the second showModalPopup may have replaced the first one.
    // Assigning onClick replaces any handler set there before.
    f.dialog.getPopup()->okButton.onClick = [&numClicks] { ++numClicks; };
    EXPECT_TRUE (f.dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (numClicks, 0) << "the click is posted";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return numClicks == 1; }));
    EXPECT_EQ (f.state->getCurrentPageIndex(), 0) << "Return went to the popup alone";

    // Building the page again is what finally removes the popup.
    f.dialog.refreshCurrentPage();
    EXPECT_EQ (f.dialog.getPopup(), nullptr);
}

TEST (DialogTest, TabMovesForwardThroughEnabledComponentsWithoutWrapping)
{
    Fixture f ({ "", "" });
    ASSERT_TRUE (f.dialog.refreshCurrentPage());
    // On the first page Previous is disabled and would be passed over, so the test moves to the
    // second page.
    f.dialog.navigate (true);

    for (auto* b : { &f.dialog.cancelButton, &f.dialog.prevButton, &f.dialog.nextButton })
        b->setWantsKeyboardFocus (true);

    auto traverser = f.dialog.createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getNextComponent (&f.dialog.cancelButton), &f.dialog.prevButton);
    EXPECT_EQ (traverser->getNextComponent (&f.dialog.prevButton), &f.dialog.nextButton);
    EXPECT_EQ (traverser->getNextComponent (&f.dialog.nextButton), nullptr);
    // Going backwards is not supported by this traverser: it gives null even though Previous lies
    // before Next.
    EXPECT_EQ (traverser->getPreviousComponent (&f.dialog.nextButton), nullptr);

    f.dialog.prevButton.setEnabled (false);
    EXPECT_EQ (traverser->getNextComponent (&f.dialog.cancelButton), &f.dialog.nextButton);

    // A disabled container does not take its children out.
    f.dialog.prevButton.setEnabled (true);
    f.dialog.footer.setEnabled (false);
    EXPECT_EQ (traverser->getNextComponent (&f.dialog.cancelButton), &f.dialog.prevButton);
}

TEST (DialogTest, ABodyRulePaintsTheDialogAndWithoutOneItIsRed)
{
    Fixture f ({ "" });
    // Resized so that the sampled point (5, 50) lies near the left edge at half the height, away
    // from the header and footer contents.
    f.dialog.setBounds (0, 0, 200, 100);

    auto pixelAt = [&f] {
        auto image = f.dialog.createComponentSnapshot (f.dialog.getLocalBounds(), false);
        return image.getPixelAt (5, 50);
    };

    f.dialog.setStyleSheetCollection (parse (".unrelated { color: white; }"));
    // Opaque red shows up when the collection has no body rule, so a missing style is hard to
    // overlook.
    EXPECT_EQ (pixelAt(), juce::Colour (0xFFFF0000));

    f.dialog.setStyleSheetCollection (parse ("body { background: #112233; }"));
    EXPECT_EQ (pixelAt(), juce::Colour (0xFF112233));
}

TEST (DialogTest, TheIconsAreOfferedOnceEach)
{
    Fixture f ({ "" });
    EXPECT_FALSE (f.dialog.createPath ("help").isEmpty());
    f.dialog.createPath ("help");
    // "help" was asked for twice and is listed once, and the list has its own fixed order, not the
    // order of the requests.
    EXPECT_EQ (f.dialog.getRegisteredIds(), juce::StringArray ("close", "help", "add", "edit"));

    Fixture g ({ "" });
    EXPECT_FALSE (g.dialog.createPath ("stop").isEmpty());
    // "stop" yields a path without filling the list of ids, so an icon can be available without
    // being offered. A fresh dialog is used because the list of the first one is already filled.
    EXPECT_TRUE (g.dialog.getRegisteredIds().isEmpty());
    EXPECT_TRUE (g.dialog.createPath ("unknown").isEmpty());
}

// A custom icon is stored path data from the dialog's description: malformed data draws nothing.
TEST (DialogTest, ACustomIconOfMalformedPathDataIsDrawnAsNothing)
{
    Fixture f ({ "" });
    // The var in customIcons takes ownership and shares the object, so entries set through this
    // pointer afterwards are seen by the dialog.
    auto* icons = new juce::DynamicObject();
    f.dialog.customIcons = juce::var (icons);
    icons->setProperty ("triangle", storedTriangle());
    // A well-formed entry comes first, to show that custom icons are looked up at all; otherwise
    // the empty paths below would prove nothing.
    EXPECT_EQ (f.dialog.createPath ("triangle").getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));

    for (const auto& c : malformedPathTexts())
    {
        icons->setProperty ("bad", c.text);
        EXPECT_TRUE (f.dialog.createPath ("bad").isEmpty()) << c.what;
    }
}
} // namespace norvo::test

/*
 * Builds multipage dialogs from JSON descriptions and checks what they export, show and report to
 * the host. Most tests use a ShownDialog, which gives access to the state, the dialog and a root
 * component, then bind a function on the state or set the finish function, cause a click, key or
 * page move, and run the message loop before reading results that arrive later. Several tests
 * destroy the dialog from inside a callback it raised, so the dialog's own code must notice that
 * it is gone. The ModalPopupKeysTest cases put the root on the desktop and send input through the
 * window system.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "ui/dialogs/core/CoreDialogSystem.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/Element.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

#include "tests/support/WindowInput.h"

namespace norvo::test
{
namespace
{
using multipage::Dialog;
using brindle::test::runMessageLoopFor;
using brindle::test::runMessageLoopUntil;
namespace D = multipage::DialogKeys;

/** Counts the state's "onFinish" calls and keeps their arguments. The state outlives it and may
    still finish while its dialog goes, so it unbinds itself first. */
struct FinishRecorder
{
    // The bound lambda captures this, so a recorder has to stay at its address until its
    // destructor has replaced the binding.
    explicit FinishRecorder (multipage::State& s) : state (s)
    {
        state.bindFunction ("onFinish", [this] (const juce::var::NativeFunctionArgs& a) {
            // The argument pointer is good only during the call, so the values are copied into an
            // array of their own.
            calls.add (juce::Array<juce::var> (a.arguments, a.numArguments));
            return juce::var();
        });
    }

    ~FinishRecorder()
    {
        // Binding a function that does nothing replaces the one holding this. A finish that comes
        // later still finds a callback, but no longer reaches the destroyed recorder.
        state.bindFunction ("onFinish", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    }

    multipage::State& state;
    // One entry per call, holding that call's arguments: in the cancel tests index 0 is a flag
    // that is false, and index 1 is the object of global values.
    juce::Array<juce::Array<juce::var>> calls;
};

// Relies on the title being the first child of the header. When that child is missing or of
// another type the cast gives null, and the placeholder text makes the comparison fail with a
// readable message instead of a crash.
juce::String titleOf (const Dialog& d)
{
    auto* title = dynamic_cast<simple_css::FlexboxComponent::SimpleTextDisplay*> (d.header.getChildComponent (0));
    return title != nullptr ? title->text : juce::String ("(no title)");
}

// Makes a single left click without a drag, at a position relative to the given component. That
// component is both the event's component and its originator, so a handler can tell from the event
// where the press happened, even when the event is handed to another component.
juce::MouseEvent pressOn (juce::Component& c, juce::Point<float> where)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             where,
             juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             now,
             where,
             now,
             1,
             false };
}
} // namespace

// Pins the defaults as text. JSON objects keep their properties in the order they were set, so the
// one-line strings below check names, values and order together: a new default or a changed order
// has to be entered here too.
TEST (DialogShellTest, AnEmptyDescriptionGivesTheDefaultDialogAndExportsThem)
{
    multipage::State::Ptr state (new multipage::State());
    Dialog dialog (juce::JSON::parse ("{}"), *state);
    EXPECT_EQ (dialog.getWidth(), 800);
    EXPECT_EQ (dialog.getHeight(), 600);
    EXPECT_EQ (titleOf (dialog), "Header");
    EXPECT_NE (dynamic_cast<simple_css::FlexboxViewport*> (dialog.content.get()), nullptr);

    // The export survives a trip through JSON text.
    const auto exported = juce::JSON::parse (juce::JSON::toString (dialog.exportAsJSON()));
    ASSERT_TRUE (exported.isObject());

    const auto layout = exported[D::LayoutData];
    EXPECT_EQ (juce::JSON::toString (layout, true),
               R"({"StyleSheet": "Dark", "Style": "", "UseViewport": true, "ConfirmClose": true, )"
               R"("CloseMessage": "Do you want to close this popup?", "DialogWidth": 800, "DialogHeight": 600})");
    EXPECT_EQ (juce::JSON::toString (exported[D::Properties], true),
               R"({"Header": "Header", "Subtitle": "Subtitle", "Image": "", "ProjectName": "MyProject", "Company": "MyCompany", )"
               R"("Version": "1.0.0", "BinaryName": "My Binary", "Icon": "", "UseGlobalAppData": false})");
    EXPECT_EQ (juce::JSON::toString (exported[D::GlobalState], true), "{}");
    EXPECT_EQ (juce::JSON::toString (exported[D::Children], true), R"([{"Type": "List"}])");
    EXPECT_EQ (juce::JSON::toString (exported[D::Assets], true), "[]");
    // Compared as 64-bit numbers because 0xFF333333 is 4281545523, above the largest signed 32-bit
    // value of 2147483647. Read as an int it would turn into -13421773.
    EXPECT_EQ ((juce::int64) exported[D::StyleData]["bgColour"], (juce::int64) 0xFF333333);

    // Shown, the default page is a list, which writes its empty "Children" for the export.
    ASSERT_TRUE (dialog.refreshCurrentPage());
    // The same export gave the child as {"Type": "List"} a few lines up. Showing the page writes
    // into the description object that the export reads, hence the extra empty array in the next
    // comparison.
    EXPECT_NE (dynamic_cast<multipage::factory::List*> (dialog.getCurrentPage()), nullptr);
    EXPECT_EQ (juce::JSON::toString (dialog.exportAsJSON()[D::Children], true), R"([{"Type": "List", "Children": []}])");
}

TEST (DialogShellTest, LayoutAndPropertiesComeFromTheDescriptionWithTextsConverted)
{
    struct Case
    {
        const char* json;
        int width, height;
        bool scrolls;
        const char* title;
    };

    // The first row gives the width as text, and "1000" must become 1000. In the second, a
    // "Properties" object without a "Header" gives an empty title, not the default "Header". In
    // the third, "LayoutData" is an array, which counts as no layout at all: the size falls back
    // to 800 by 600 and the content scrolls, while the title is still taken from "Properties".
    const Case cases[] = {
        { R"({"LayoutData": {"DialogWidth": "1000", "DialogHeight": 700}})", 1000, 700, true, "Header" },
        { R"({"LayoutData": {"UseViewport": false}, "Properties": {"Subtitle": "s"}})", 800, 600, false, "" },
        { R"({"LayoutData": [1, 2], "Properties": {"Header": "Install"}})", 800, 600, true, "Install" },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (c.json);
        EXPECT_EQ (d.dialog->getWidth(), c.width) << c.json;
        EXPECT_EQ (d.dialog->getHeight(), c.height) << c.json;
        EXPECT_EQ (dynamic_cast<simple_css::FlexboxViewport*> (d.dialog->content.get()) != nullptr, c.scrolls) << c.json;
        EXPECT_EQ (titleOf (*d.dialog), c.title) << c.json;
    }

    // A present "Properties" object is used as it is, shared with the description.
    const auto description = juce::JSON::parse (R"({"Properties": {"Subtitle": "s"}})");
    ShownDialog d (description);
    EXPECT_FALSE (d.dialog->exportAsJSON()[D::Properties].hasProperty (D::Header));
    // Compares the object pointers: the dialog holds the very object of the description, so a
    // change made through one is seen through the other.
    EXPECT_EQ (d.dialog->properties.getDynamicObject(), description[D::Properties].getDynamicObject());
}

// Puts "onValue" in four places: inside an array in the global values, in the properties, in a
// child and in that child's own child. The export must lose all four while its neighbour "keep"
// stays, and the live objects must still have theirs, so the stripping has to work on a copy.
TEST (DialogShellTest, TheExportDropsHandlersAtEveryDepthAndTheLiveObjectsKeepThem)
{
    const auto description = juce::JSON::parse (R"({
        "GlobalState": {"list": [{"onValue": 1, "keep": 2}]},
        "Properties": {"Header": "H", "onValue": "p"},
        "Children": [{"Type": "List", "onValue": "a", "Children": [{"Type": "SimpleText", "Text": "t", "onValue": "b"}]}]})");

    ShownDialog d (description);
    const auto exported = d.dialog->exportAsJSON();
    const auto text = juce::JSON::toString (exported);

    EXPECT_FALSE (text.contains ("onValue")) << text;
    EXPECT_TRUE (text.contains ("keep"));

    EXPECT_TRUE (description[D::Properties].hasProperty ("onValue"));
    EXPECT_TRUE (description[D::Children][0].hasProperty ("onValue"));
    EXPECT_TRUE (description[D::Children][0][D::Children][0].hasProperty ("onValue"));
    EXPECT_TRUE (d.state->getGlobalState()["list"][0].hasProperty ("onValue"));

    // The export is a copy: changing it leaves the dialog alone.
    exported[D::Children][0].getDynamicObject()->setProperty (D::Type, "Column");
    EXPECT_EQ (description[D::Children][0][D::Type].toString(), "List");
}

// Values that hold one object twice at each of 40 levels stand for 2^40 leaves: the copy is made
// of each object once, shared where the original shares it, and holds the leaf at every path.
TEST (DialogShellTest, ACopyOfValuesThatShareObjectsCopiesEachOnce)
{
    auto shared = juce::JSON::parse (R"({"leaf": 7})");

    // Copying a var that holds an array shares the array, so each pass adds one array with two
    // references to the previous one. After 40 passes there are 40 arrays and one leaf object, but
    // 2^40 paths, about 1.1 million million, which a copy that followed each path separately would
    // not finish in any useful time.
    for (int i = 0; i < 40; ++i)
        shared = juce::Array<juce::var> { shared, shared };

    const auto copy = multipage::copyVarTree (shared);

    // Two of the paths are enough to sample the copy: the one taking index 0 at each level and the
    // one taking index 1.
    for (const int side : { 0, 1 })
    {
        auto v = copy;

        for (int i = 0; i < 40; ++i)
            v = v[side];

        EXPECT_EQ ((int) v["leaf"], 7) << side;
    }

    EXPECT_NE (copy.getArray(), shared.getArray()) << "a copy, not the original";
}

// The key list is an object in which each name maps to itself. Both its size and its ends are
// pinned, so adding or removing a key means changing the count here, at index 87 and in the
// property ids of the core system below.
TEST (DialogShellTest, TheKeyListHoldsTheEightyEightPublishedKeysInOrder)
{
    const auto ids = multipage::createIdsObject();
    const auto& props = ids.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 88);
    EXPECT_EQ (props.getName (0).toString(), "ActionType");
    EXPECT_EQ (props.getName (87).toString(), "Wildcard");

    for (int i = 0; i < props.size(); ++i)
        EXPECT_EQ (props.getValueAt (i).toString(), props.getName (i).toString());

    // These names must stay out of the list, even though one of them, "DialogWidth", is a key that
    // descriptions use in their layout.
    for (const auto* constantOnly : { "Active", "Product", "Tables", "SliderPacks", "AudioFiles", "DialogWidth" })
        EXPECT_FALSE (ids.hasProperty (constantOnly)) << constantOnly;

    EXPECT_EQ (multipage::CoreDialogSystem().getPropertyIds().size(), 88);
}

// The state's "onFinish" call comes first and the finish function may follow it later through the
// message loop, which is why the two are waited for separately.
TEST (DialogShellTest, CancelWithoutConfirmationFinishesOnceAndPostsTheCallback)
{
    ShownDialog d (R"({"LayoutData": {"ConfirmClose": false}, "GlobalState": {"name": "x"}})");
    FinishRecorder finish (*d.state);
    int finished = 0;
    d.dialog->setFinishFunction ([&finished] { ++finished; });

    // triggerClick posts the click instead of running it, so nothing has happened yet when it
    // returns.
    d.dialog->cancelButton.triggerClick();
    runMessageLoopUntil ([&] { return finish.calls.size() > 0; });

    ASSERT_EQ (finish.calls.size(), 1);
    EXPECT_FALSE ((bool) finish.calls[0][0]);
    EXPECT_EQ (finish.calls[0][1]["name"].toString(), "x");
    EXPECT_EQ (d.dialog->getPopup(), nullptr);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return finished > 0; }));
    // Both calls have been seen once by now. The extra 50 ms give a second finish the time to show
    // up before the counts are checked.
    runMessageLoopFor (50);
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (finish.calls.size(), 1);
}

TEST (DialogShellTest, AFinishOrCancelWhoseDialogIsGoneBeforeTheCallbackIsDueCallsNoCallback)
{
    // Cancel posts the callback, the last page's Finish calls it 600 ms later.
    struct Case
    {
        const char* description;
        std::function<void (Dialog&)> end;
    };

    // Both rows end the dialog synchronously by calling onClick or navigate directly, so the
    // callback is already pending when the dialog is removed. The second description has a single
    // page, and moving on from the last page is the finish.
    const Case cases[] = {
        { R"({"LayoutData": {"ConfirmClose": false}})", [] (Dialog& d) { d.cancelButton.onClick(); } },
        { R"({"Children": [{"Type": "List", "Children": []}]})", [] (Dialog& d) { d.navigate (true); } },
    };

    for (const auto& c : cases)
    {
        // The run that keeps the dialog is the control: it shows that the callback does arrive in
        // the time allowed, so the zero in the other run means it was dropped and not merely late.
        for (const bool removed : { false, true })
        {
            ShownDialog d (c.description);
            // Shared with the callback, so the counter lives as long as anything that may still
            // add to it.
            auto finished = std::make_shared<int> (0);
            d.dialog->setFinishFunction ([finished] { ++*finished; });

            c.end (*d.dialog);

            if (removed)
                d.dialog.reset();

            // Due after the callback: when it runs, the callback has run if it ever will.
            auto later = std::make_shared<bool> (false);
            // 1200 ms is twice the 600 ms delay of the last page's Finish, which leaves a margin
            // on a slow machine. The loop may wait up to 20 seconds for this marker.
            DelayedFunctionCaller::call (1200, [later] { *later = true; });
            ASSERT_TRUE (runMessageLoopUntil ([&] { return *later; }, 20000));

            EXPECT_EQ (*finished, removed ? 0 : 1) << c.description << (removed ? " removed" : "");
        }
    }
}

TEST (DialogShellTest, AHostThatTakesTheDialogAwayInItsFinishOrPageLoadCallbackEndsTheDialogsWorkCleanly)
{
    struct Case
    {
        const char* description;
        const char* callback;
        std::function<void (Dialog&)> raise;
    };

    // Four ways into host code: a cancel without a question, a cancel whose question is answered
    // with OK, a finish from the only page, and a move to a second page. The first three reach
    // "onFinish", the last reaches "onPageLoad".
    const Case cases[] = {
        { R"({"LayoutData": {"ConfirmClose": false}})", "onFinish", [] (Dialog& d) { d.cancelButton.onClick(); } },
        { "{}", "onFinish",
          [] (Dialog& d) {
              d.cancelButton.onClick();
              // A failed ASSERT returns from this lambda only, so it protects the next line from a
              // null popup while the checks after the raise still run.
              ASSERT_NE (d.getPopup(), nullptr);
              d.getPopup()->okButton.onClick();
          } },
        { R"({"Children": [{"Type": "List", "Children": []}]})", "onFinish", [] (Dialog& d) { d.navigate (true); } },
        { R"({"Children": [{"Type": "List", "Children": []}, {"Type": "List", "Children": []}]})", "onPageLoad",
          [] (Dialog& d) { d.navigate (true); } },
    };

    for (const auto& c : cases)
    {
        ShownDialog d (c.description);
        auto finished = std::make_shared<int> (0);
        d.dialog->setFinishFunction ([finished] { ++*finished; });
        int calls = 0;
        // The dialog is destroyed while its own function that made this call is still on the
        // stack. After the return, that function may not use its members, and the host's finish
        // function, which went with the dialog, must not be called: hence one call here and zero
        // finishes below.
        d.state->bindFunction (c.callback, [&] (const juce::var::NativeFunctionArgs&) {
            ++calls;
            d.dialog.reset();
            return juce::var();
        });

        c.raise (*d.dialog);
        runMessageLoopFor (50);

        EXPECT_EQ (calls, 1) << c.description;
        EXPECT_EQ (d.dialog, nullptr) << c.description;
        EXPECT_EQ (*finished, 0) << c.description;
    }
}

// Each answer gets a new dialog, whose popup must show the message from the layout before anything
// has finished. Return is the one answer here that finishes; the others put the question away and
// leave the dialog as it was.
TEST (DialogShellTest, CancelAsksFirstReturnFinishesAndEscapeOrABackdropPressOnlyHide)
{
    enum class Answer
    {
        returnKey,
        escapeKey,
        backdrop,
        box,
        cancelButton
    };

    struct Case
    {
        Answer answer;
        bool finishes;
    };

    for (const auto& c : { Case { Answer::returnKey, true }, Case { Answer::escapeKey, false }, Case { Answer::backdrop, false },
                           Case { Answer::box, false }, Case { Answer::cancelButton, false } })
    {
        ShownDialog d (R"({"LayoutData": {"CloseMessage": "Really leave?"}})");
        FinishRecorder finish (*d.state);
        int finished = 0;
        d.dialog->setFinishFunction ([&finished] { ++finished; });

        d.dialog->cancelButton.triggerClick();
        runMessageLoopUntil ([&] { return d.dialog->getPopup() != nullptr; });

        // The raw pointer is still used after the answer. That works because answering hides the
        // popup and does not delete it.
        auto* popup = d.dialog->getPopup();
        ASSERT_NE (popup, nullptr);
        ASSERT_NE (popup->pageContent, nullptr);
        EXPECT_EQ (firstTextIn (*popup->pageContent), "Really leave?");
        EXPECT_TRUE (popup->isVisible());
        EXPECT_TRUE (finish.calls.isEmpty());

        switch (c.answer)
        {
            case Answer::returnKey: EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); break;
            case Answer::escapeKey: EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); break;
            // A point 2 pixels from the popup's corner lies outside the box in the middle, and the
            // event names the popup itself as the place of the press.
            case Answer::backdrop: popup->mouseDown (pressOn (*popup, { 2.0f, 2.0f })); break;
            case Answer::box:
            {
                // Walks up from the page content to the viewport that scrolls it, and takes the
                // viewport's parent as the box. The event is made on the box but given to the
                // popup's own mouseDown, and the expectation is the same as for the backdrop:
                // hidden, not finished.
                auto* box = popup->pageContent->findParentComponentOfClass<simple_css::FlexboxViewport>()->getParentComponent();
                popup->mouseDown (pressOn (*box, { 1.0f, 1.0f }));
                break;
            }
            case Answer::cancelButton: popup->cancelButton.triggerClick(); break;
        }

        // A key other than Return or Escape is passed on.
        EXPECT_FALSE (popup->keyPressed (juce::KeyPress ('a')));

        runMessageLoopUntil ([&] { return ! popup->isVisible(); });
        runMessageLoopFor (50);

        EXPECT_FALSE (popup->isVisible()) << (int) c.answer;
        EXPECT_EQ (finish.calls.size(), c.finishes ? 1 : 0) << (int) c.answer;
        EXPECT_EQ (finished, c.finishes ? 1 : 0) << (int) c.answer;

        if (c.finishes)
        {
            // Agreeing to leave is still a cancel, so the first argument is false here as it is
            // without a question.
            EXPECT_FALSE ((bool) finish.calls[0][0]);
        }
    }
}

// A click and keys through the window system, as a user answers the close question: the keys go
// to what holds the keyboard, which must be the question, not the Cancel button behind it.
TEST (ModalPopupKeysTest, TheCloseQuestionTakesTheKeysAndGivesTheKeyboardBackWhenItGoes)
{
    enum class Answer
    {
        okClick,
        returnKey,
        returnTwice,
        escapeKey
    };

    struct Case
    {
        Answer answer;
        bool finishes;
    };

    for (const auto& c : { Case { Answer::okClick, true }, Case { Answer::returnKey, true }, Case { Answer::returnTwice, true }, Case { Answer::escapeKey, false } })
    {
        SCOPED_TRACE ((int) c.answer);
        ShownDialog d (R"({"LayoutData": {"CloseMessage": "Really leave?"}})");
        // Keys sent through the window system need a native window, so the root gets one, and the
        // test goes on only when the window is showing.
        d.root.addToDesktop (0);
        d.root.setVisible (true);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return d.root.isShowing() && d.root.getPeer() != nullptr; }));

        int finished = 0;
        d.dialog->setFinishFunction ([&finished] { ++finished; });
        // The input helper takes points relative to the root, so the centre of a nested button is
        // converted into the root's coordinates first.
        const auto centreOf = [&d] (juce::Component& target) { return d.root.getLocalArea (&target, target.getLocalBounds()).getCentre(); };

        brindle::test::XHand hand (d.root);
        auto& cancel = d.dialog->cancelButton;
        ASSERT_TRUE (hand.click (centreOf (cancel)));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return d.dialog->getPopup() != nullptr; }));
        // Becomes null when the popup is deleted. A question asked again would replace this popup
        // by a new one, so a null pointer further down reveals exactly that.
        const juce::Component::SafePointer<Dialog::ModalPopup> popup (d.dialog->getPopup());

        if (c.answer == Answer::okClick)
            ASSERT_TRUE (hand.click (centreOf (popup->okButton)));
        else if (c.answer == Answer::returnTwice)
            ASSERT_TRUE (hand.key ("Return") && hand.key ("Return"));
        else
            ASSERT_TRUE (hand.key (c.answer == Answer::returnKey ? "Return" : "Escape"));

        runMessageLoopUntil ([&] { return popup == nullptr || ! popup->isVisible(); });
        runMessageLoopFor (100);

        ASSERT_NE (popup, nullptr) << "the key asked the question again";
        EXPECT_EQ (d.dialog->getPopup(), popup.getComponent());
        EXPECT_FALSE (popup->isVisible());
        EXPECT_EQ (finished, c.finishes ? 1 : 0);

        if (! c.finishes)
        {
            // Checked after Escape only, since that is the case where the dialog goes on. The
            // argument false asks for the button's own focus and leaves out its children.
            EXPECT_TRUE (cancel.hasKeyboardFocus (false)) << "the keyboard is not back where it was";
        }

        d.root.removeFromDesktop();
    }
}

// Return in the dialog moves on to the next page, also once a question was asked and put away.
TEST (ModalPopupKeysTest, AQuestionPutAwayAnswersNoKeyOfTheDialog)
{
    for (const bool askedFirst : { false, true })
    {
        SCOPED_TRACE (askedFirst ? "asked first" : "never asked");
        ShownDialog d (R"({"LayoutData": {"CloseMessage": "Really leave?"},
                           "Children": [{"Type": "List", "Children": []}, {"Type": "List", "Children": []}]})");
        d.root.addToDesktop (0);
        d.root.setVisible (true);
        // The comma expression asks for the focus in every round and then tests it, because a new
        // window may not be able to take the keyboard at the first attempt.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (d.dialog->grabKeyboardFocus(), d.dialog->hasKeyboardFocus (false)); }));

        int finished = 0;
        d.dialog->setFinishFunction ([&finished] { ++finished; });
        brindle::test::XHand hand (d.root);

        if (askedFirst)
        {
            d.dialog->cancelButton.triggerClick();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return d.dialog->getPopup() != nullptr; }));
            ASSERT_TRUE (hand.key ("Escape"));
            // Waits for the focus as well as for the hiding. Otherwise the Return below could be
            // sent before the dialog is the one that receives keys.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! d.dialog->getPopup()->isVisible() && d.dialog->hasKeyboardFocus (false); }));
        }

        ASSERT_TRUE (hand.key ("Return"));
        // Stops at either outcome, so a wrong finish is noticed at once instead of after the
        // timeout. The 100 ms that follow leave room for the other one to happen too.
        runMessageLoopUntil ([&] { return d.state->getCurrentPageIndex() == 1 || finished != 0; });
        runMessageLoopFor (100);

        EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
        EXPECT_EQ (finished, 0) << "the hidden question was answered";
        d.root.removeFromDesktop();
    }
}

TEST (DialogShellTest, ASecondPopupReplacesTheFirstAndAPopupInfoCarriesItsDefaults)
{
    ShownDialog d ("{}");
    auto info = Dialog::PageInfo::createInfo<multipage::factory::List>();
    EXPECT_EQ (juce::JSON::toString (info->data, true), R"({"Type": "List", "Text": "Title", "Foldable": false, "Folded": false})");

    // Turns null when its component is deleted, which is how the test sees that the second popup
    // destroys the first and does not just cover it.
    juce::Component::SafePointer<juce::Component> first;
    ASSERT_TRUE (d.dialog->showModalPopup (info));
    first = d.dialog->getPopup();
    ASSERT_TRUE (d.dialog->showModalPopup (Dialog::PageInfo::createInfo<multipage::factory::List>()));
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_NE (d.dialog->getPopup(), nullptr);

    // Keyed access adds a missing key; a description that is no object gives a shared void.
    auto& added = (*info)[D::Help];
    EXPECT_TRUE (added.isVoid());
    EXPECT_TRUE (info->data.hasProperty (D::Help));
    Dialog::PageInfo plain;
    EXPECT_TRUE (plain[D::Text].isVoid());
}

// Own values are an object: a modal page given an array or a number works on the global values.
TEST (DialogShellTest, AModalPageChecksAgainstItsOwnObjectAndAgainstTheGlobalValuesForAnythingElse)
{
    ShownDialog d ("{}");
    juce::var own (new juce::DynamicObject());
    own.getDynamicObject()->setProperty ("mark", "own");
    d.state->getGlobalState().getDynamicObject()->setProperty ("mark", "global");
    // An object, an array, a number and a void value. Only the first has a dynamic object, so only
    // its run reads "own"; in the other three the check receives the global values and reads
    // "global".
    const juce::var cases[] = { own, juce::Array<juce::var> { 1, 2 }, 3, {} };

    for (const auto& values : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (values));
        juce::var checked;
        const Dialog::ModalPage modal { juce::JSON::parse (R"({"Type": "List", "Children": []})"), values, [&checked] (const juce::var& v) {
                                           checked = v;
                                           return juce::Result::ok();
                                       } };

        ASSERT_TRUE (d.dialog->showModalPage (modal));
        // Confirms directly, without a click, so the check function has filled its variable before
        // the next line reads it.
        d.dialog->getPopup()->confirm();

        EXPECT_EQ (checked["mark"].toString(), juce::String (values.getDynamicObject() != nullptr ? "own" : "global"));
    }
}

// The host may take the dialog away from a script that the popup's page runs as it starts.
TEST (DialogShellTest, APopupWhosePageTakesTheDialogAwayAsItStartsShowsNothing)
{
    ShownDialog d ("{}");
    struct Closing : public CheckedPage
    {
        Closing (Dialog& dialog, int width, const juce::var& v, std::function<void()> f) : CheckedPage (dialog, width, v), onStart (std::move (f)) {}

        void postInit() override
        {
            // onStart may delete the dialog and this page with it. The safe pointer lives on the
            // stack, so it can be asked afterwards whether the base class may still be called.
            const juce::Component::SafePointer<Closing> self (this);
            onStart();

            if (self != nullptr)
                CheckedPage::postInit();
        }

        std::function<void()> onStart;
    };

    Dialog::PageInfo::Ptr info (new Dialog::PageInfo());
    info->data = juce::JSON::parse (R"({"Type": "Closing"})");
    // The popup brings values of its own, so the state must take the global ones back even when
    // the dialog goes before the page has started. The final check compares object pointers, so an
    // equal copy would not pass.
    info->stateObject = juce::var (new juce::DynamicObject());
    info->useGlobalState = false;
    info->pageCreator = [&d] (Dialog& dialog, int width, const juce::var& v) -> Dialog::PageBase* {
        return new Closing (dialog, width, v, [&d] { d.dialog.reset(); });
    };

    const auto globalValues = d.state->getGlobalState();
    // Kept as a raw pointer for the call, because the owning pointer is emptied while
    // showModalPopup is still running. The call has to return false without using the dialog any
    // more.
    auto* dialog = d.dialog.get();
    EXPECT_FALSE (dialog->showModalPopup (info));
    EXPECT_EQ (d.dialog, nullptr);
    EXPECT_EQ (d.state->getGlobalState().getDynamicObject(), globalValues.getDynamicObject()) << "the global values come back";
}

// The button row is styled by its class, and holds OK at its start and Cancel at its end.
TEST (DialogShellTest, APopupsButtonRowTakesItsClassStyleWithOkFirstAndCancelLast)
{
    // The two paddings differ on purpose of the check: OK must start at 37 and Cancel must end 41
    // before the right edge, so swapped sides or a style that was not applied give other numbers.
    ShownDialog d ("{}", ".modal-bottom { padding-left: 37px; padding-right: 41px; }");
    ASSERT_TRUE (d.dialog->showModalPopup (Dialog::PageInfo::createInfo<multipage::factory::List>()));
    auto* popup = d.dialog->getPopup();
    // Lays the popup out at once, so the positions can be read without running the message loop.
    popup->resized();

    auto* row = popup->okButton.getParentComponent();
    ASSERT_NE (row, nullptr);
    ASSERT_EQ (popup->cancelButton.getParentComponent(), row);
    EXPECT_EQ (popup->okButton.getX(), 37);
    EXPECT_EQ (row->getWidth() - popup->cancelButton.getRight(), 41);
}
} // namespace norvo::test

namespace norvo::test
{
// F5 checks the page, whose check may run work that takes the dialog away; the host that shows
// the dialog beside a side tab then has nothing to refresh.
TEST (DialogShellTest, AnF5WhoseCheckTakesTheDialogAwayRefreshesNothing)
{
    // Stands in for a component that shows the dialog beside a side tab and counts how often it is
    // asked to refresh.
    struct SideTabHost : public juce::Component, public multipage::ComponentWithSideTab
    {
        multipage::State* getMainState() override { return nullptr; }
        void refreshDialog() override { ++numRefreshes; }
        int numRefreshes = 0;
    };

    for (const bool takenAway : { false, true })
    {
        // The function on the page runs on submit and calls the bound "gone", so the check that F5
        // starts is what reaches the host code below.
        ShownDialog d (R"({"Children": [{"Type": "List", "Children": [
            {"Type": "JavascriptFunction", "ID": "check", "EventTrigger": "OnSubmit", "Code": "{BIND::gone}"}]}]})");
        SideTabHost host;
        // Makes the host the dialog's parent. Nothing else links the two, so the dialog can reach
        // it only through the component tree.
        host.addAndMakeVisible (*d.dialog);
        d.state->bindFunction ("gone", [&d, takenAway] (const juce::var::NativeFunctionArgs&) {
            if (takenAway)
                d.dialog.reset();

            return juce::var();
        });

        ASSERT_NE (d.dialog->findPageBaseForID ("check"), nullptr);
        EXPECT_TRUE (d.dialog->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
        EXPECT_EQ (d.dialog == nullptr, takenAway);
        EXPECT_EQ (host.numRefreshes, takenAway ? 0 : 1);
    }
}
} // namespace norvo::test

namespace norvo::test
{
// An action that runs as its page is built may reach the host, which takes the dialog away: the
// page shown by a move, by a refresh or again after a script changed its element, then touches
// nothing more of the dialog, and the values keep the page the dialog went on.
TEST (DialogShellTest, APageWhoseActionTakesTheDialogAwayAsItIsBuiltLeavesNothingToTouch)
{
    enum class Show
    {
        moveOn,
        refresh,
        elementChanged,
        elementValueChanged,
        updateElement,
        replaceChildren,
        appendChild
    };

    for (const auto show : { Show::moveOn, Show::refresh, Show::elementChanged, Show::elementValueChanged, Show::updateElement,
                             Show::replaceChildren, Show::appendChild })
    {
        SCOPED_TRACE ((int) show);
        ShownDialog d (R"({"Children": [{"Type": "List", "Children": []}, {"Type": "List", "ID": "box", "Children": [
            {"Type": "JavascriptFunction", "ID": "closes", "EventTrigger": "OnPageLoad", "Code": "{BIND::gone}"}]}]})");
        // A move or a refresh builds the second page for the first time, so the function must be
        // ready to remove the dialog at once. The other ways need the page standing first: they
        // build it while this is false and arm it afterwards, so that the rebuild is what removes
        // the dialog.
        bool armed = show == Show::moveOn || show == Show::refresh;
        bool called = false;
        d.state->bindFunction ("gone", [&] (const juce::var::NativeFunctionArgs&) {
            called = true;

            if (armed)
                d.dialog.reset();

            return juce::var();
        });

        if (show == Show::moveOn)
        {
            d.dialog->navigate (true);
        }
        else
        {
            // Changes the index in the state without building the page, so the refresh that
            // follows is the first to run the page's action.
            d.state->setCurrentPageIndex (1);

            if (show == Show::refresh)
            {
                d.dialog->refreshCurrentPage();
            }
            else
            {
                ASSERT_TRUE (d.dialog->refreshCurrentPage());
                auto* page = d.dialog->findPageBaseForID ("closes");
                ASSERT_NE (page, nullptr);
                // Holds its own reference to the description object, which therefore outlives the
                // page that is about to be deleted.
                const auto element = page->infoObject;
                armed = true;

                // The dialog's own script calls the element's methods.
                const juce::var box (new multipage::Element (*d.state, d.dialog->findPageBaseForID ("box")->infoObject));
                // An element that is on no page yet and carries the same page load action. Put
                // into the box by replaceChildren or appendChild, it reaches the host when it is
                // built.
                const juce::var added (new multipage::Element (*d.state, juce::JSON::parse (R"({"Type": "JavascriptFunction", "ID": "added",
                    "EventTrigger": "OnPageLoad", "Code": "{BIND::gone}"})")));
                const auto callOnBox = [&box] (const char* method, const juce::var& argument) {
                    const juce::var args[] = { argument };
                    // Calls the method by name with one argument, or with none when the argument
                    // is void, as for updateElement.
                    box.getDynamicObject()->invokeMethod (method, juce::var::NativeFunctionArgs (box, args, argument.isVoid() ? 0 : 1));
                };

                if (show == Show::elementChanged)
                    d.dialog->elementChanged (element, D::Code);
                else if (show == Show::elementValueChanged)
                    d.dialog->elementValueChanged (element);
                else if (show == Show::updateElement)
                    callOnBox ("updateElement", {});
                else if (show == Show::replaceChildren)
                    callOnBox ("replaceChildren", added);
                else
                    callOnBox ("appendChild", added);
            }
        }

        EXPECT_EQ (d.dialog, nullptr);
        EXPECT_TRUE (called);
        // Holds for the move as well: the index was already advanced to 1 when the page was built,
        // and losing the dialog must not set it back.
        EXPECT_EQ (d.state->getCurrentPageIndex(), 1);
    }
}
} // namespace norvo::test

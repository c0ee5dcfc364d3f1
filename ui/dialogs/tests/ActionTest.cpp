/*
 * Checks when a dialog action runs, when its switch value skips it, and what happens when it fails
 * or disappears in the middle of its work. The tests put a counting action in place of a page's
 * normal content, by swapping the page's data and creator and refreshing, and then compare its run
 * count and the recorded log lines. A rebuilt page gets a new action whose count starts at 0, so a
 * count belongs to one instance and not to the dialog.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/Action.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using multipage::Dialog;
namespace D = multipage::DialogKeys;
namespace F = multipage::factory;

// An immediate action that counts its runs and answers what "Error" says.
class CountingAction : public F::ImmediateAction
{
public:
    using ImmediateAction::ImmediateAction;

    // The log lines the tests look for end in this word, as in "Perform count".
    juce::String getDescription() const override { return "count"; }

    juce::Result onAction() override
    {
        // Counted before the error is looked at, so a failing run counts too.
        ++runs;
        const auto error = infoObject.getProperty ("Error", {}).toString();
        return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
    }

    int runs = 0;
};

// A dialog whose only page is a counting action made from the description and global state.
struct ActionDialog
{
    // The dialog starts with a plain list page, which is then replaced by the action. The recorder
    // is attached before the refresh, so it also catches what an action logs while its page loads.
    ActionDialog (const juce::String& actionJson, const juce::String& globalState = "{}")
        : description (juce::JSON::parse (actionJson)),
          shown (juce::JSON::parse (R"({"GlobalState": )" + globalState + R"(, "Children": [{"Type": "List"}]})"))
    {
        auto& info = *shown.dialog->pages[0];
        // The var shares its object with the page instead of copying it, so a test can read from
        // "description" what the action changed in it.
        info.data = description;
        info.pageCreator = [] (Dialog& d, int w, const juce::var& v) -> Dialog::PageBase* { return new CountingAction (d, w, v); };
        log = std::make_unique<LogRecorder> (*shown.state);
        shown.dialog->refreshCurrentPage();
    }

    // Looked up anew for each call, because a refresh replaces the page. The current page has to
    // be a CountingAction.
    CountingAction& action() const { return *dynamic_cast<CountingAction*> (shown.dialog->getCurrentPage()); }

    juce::var description;
    ShownDialog shown;
    std::unique_ptr<LogRecorder> log;
};
} // namespace

TEST (ActionTest, TheTriggerComesFromEventTriggerOrTheLegacyKeysAndDecidesWhenTheActionRuns)
{
    struct Case
    {
        const char* json;
        const char* storedTrigger;
        int runsOnLoad;
        // The total after the check, not the runs it adds: an "OnPageLoad" action stays at 1.
        int runsOnSubmit;
    };

    // "ManualAction" wins over "CallOnNext" when both are true. Trigger names are case-sensitive:
    // "onsubmit" stays stored as written but runs on page load, as if no trigger were given.
    const Case cases[] = {
        { R"({"Type": "X"})", "OnPageLoad", 1, 1 },
        { R"({"Type": "X", "CallOnNext": true, "ManualAction": false})", "OnSubmit", 0, 1 },
        { R"({"Type": "X", "CallOnNext": true, "ManualAction": true})", "OnCall", 0, 0 },
        { R"({"Type": "X", "CallOnNext": false})", "OnPageLoad", 1, 1 },
        { R"({"Type": "X", "EventTrigger": "onsubmit"})", "onsubmit", 1, 1 },
        { R"({"Type": "X", "EventTrigger": "OnSubmit"})", "OnSubmit", 0, 1 },
        { R"({"Type": "X", "EventTrigger": "OnCall"})", "OnCall", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        ActionDialog d (c.json);
        auto& a = d.action();

        EXPECT_EQ (d.description[D::EventTrigger].toString(), c.storedTrigger);
        EXPECT_FALSE (d.description.hasProperty ("CallOnNext"));
        EXPECT_FALSE (d.description.hasProperty ("ManualAction"));
        EXPECT_EQ (a.runs, c.runsOnLoad);

        // The check stands for the submit: an "OnSubmit" action goes from 0 to 1 here, an "OnCall"
        // action stays at 0.
        EXPECT_TRUE (a.check (d.shown.state->getGlobalState()).wasOk());
        EXPECT_EQ (a.runs, c.runsOnSubmit);
    }
}

TEST (ActionTest, AnAsyncActionRunsAfterThePageIsBuiltAndNotWhenItIsGoneFirst)
{
    {
        ActionDialog d (R"({"Type": "X", "EventTrigger": "OnPageLoadAsync"})");
        EXPECT_EQ (d.action().runs, 0);
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return d.action().runs == 1; }));
    }

    // The posted call finds the action gone and does nothing.
    ActionDialog d (R"({"Type": "X", "EventTrigger": "OnPageLoadAsync"})");
    d.shown.dialog->refreshCurrentPage();
    // Gives both the old action's posted call and the new one's time to arrive. The single run
    // counted below is the new action's own.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (d.action().runs, 1);
}

TEST (ActionTest, TheSwitchValueAgainstSkipIfTrueRunsOrSkipsTheActionAndSaysWhich)
{
    struct Case
    {
        const char* value; // the state's value under "go", empty: none
        bool skipIfTrue;
        bool runs;
    };

    // A missing value counts as true, and the action runs when the value differs from
    // "SkipIfTrue": no value with false runs, no value with true skips.
    const Case cases[] = {
        { "", false, true },
        { "", true, false },
        { "true", false, true },
        { "true", true, false },
        { "false", false, false },
        { "false", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + (c.skipIfTrue ? " skip if true" : ""));
        const juce::String state = juce::String (c.value).isEmpty() ? "{}" : R"({"go": )" + juce::String (c.value) + "}";
        ActionDialog d (R"({"Type": "X", "ID": "go", "SkipIfTrue": )" + juce::String (c.skipIfTrue ? "true" : "false") + "}", state);

        EXPECT_EQ (d.action().runs, c.runs ? 1 : 0);
        // Exactly one of the two lines may appear, so a skipped action must not announce a run
        // either.
        EXPECT_EQ (d.log->contains (multipage::ActionEvent, "Perform count"), c.runs);
        EXPECT_EQ (d.log->contains (multipage::ActionEvent, "Skip deactivated action: count"), ! c.runs);
    }
}

TEST (ActionTest, AnActionWithoutIdRunsAndAnOnCallActionRunsWhateverItsSwitchSays)
{
    ActionDialog plain (R"({"Type": "X"})");
    EXPECT_EQ (plain.action().runs, 1);

    // With another trigger the false under "go" would skip this action; an explicit perform
    // ignores it.
    ActionDialog called (R"({"Type": "X", "ID": "go", "EventTrigger": "OnCall"})", R"({"go": false})");
    EXPECT_EQ (called.action().runs, 0);
    called.action().perform();
    EXPECT_EQ (called.action().runs, 1);
    EXPECT_TRUE (called.log->contains (multipage::ActionEvent, "Perform count"));
}

// A host that rebuilds the page on an action's log line takes the action away while it is told
// what runs: the gone action's work is not run and the new one starts clean.
TEST (ActionTest, AnActionTakenAwayByItsOwnLogLineStopsThere)
{
    // None of these triggers runs the action on page load, so the awaited line first appears in
    // the perform call below, when the rebuilder is already listening.
    const struct
    {
        const char* json;
        const char* line;
    } cases[] = {
        { R"({"Type": "X", "ID": "go", "EventTrigger": "OnCall"})", "Perform count" },
        { R"({"Type": "X", "ID": "go", "EventTrigger": "OnSubmit"})", "Skip deactivated action: count" },
        { R"({"Type": "X", "ID": "go", "EventTrigger": "OnSubmit", "SkipIfTrue": true})", "Perform count" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        ActionDialog d (c.json, R"({"go": false})");
        auto* first = &d.action();

        PageRebuilder rebuilder (*d.shown.state, *d.shown.dialog, [&c] (multipage::MessageType, const juce::String& text) { return text == c.line; });

        // "first" is gone once this returns and must not be used again. The call still reports
        // success.
        EXPECT_TRUE (first->perform().wasOk());
        EXPECT_EQ (rebuilder.rebuilds, 1);
        ASSERT_NE (d.shown.dialog->getCurrentPage(), nullptr);
        // The page now holds the replacement, which nobody has triggered.
        EXPECT_EQ (d.action().runs, 0);
    }
}

TEST (ActionTest, AFailingSubmitActionKeepsTheDialogOnItsPageAndRunsAgainOnTheNextTry)
{
    // The second page gives the dialog somewhere to go, so staying at index 0 can be put down to
    // the error.
    auto* description = R"({"Children": [{"Type": "List"}, {"Type": "List"}]})";
    ShownDialog shown (description);
    auto info = juce::JSON::parse (R"({"Type": "X", "EventTrigger": "OnSubmit", "Error": "no disk"})");
    shown.dialog->pages[0]->data = info;
    shown.dialog->pages[0]->pageCreator = [] (Dialog& d, int w, const juce::var& v) -> Dialog::PageBase* {
        return new CountingAction (d, w, v);
    };
    shown.dialog->refreshCurrentPage();
    auto* action = dynamic_cast<CountingAction*> (shown.dialog->getCurrentPage());
    ASSERT_NE (action, nullptr);

    shown.dialog->navigate (true);
    EXPECT_EQ (shown.state->getCurrentPageIndex(), 0);
    EXPECT_EQ (action->runs, 1);

    // The second attempt calls the check directly, which shows that the error text arrives
    // unchanged and that a failed run does not block the next.
    const auto r = action->checkGlobalState (shown.state->getGlobalState());
    EXPECT_EQ (r.getErrorMessage(), "no disk");
    EXPECT_EQ (action->runs, 2);
}
} // namespace norvo::test

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/elements/TagList.h"
#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
using brindle::test::runMessageLoopUntil;
namespace F = multipage::factory;

juce::StringArray toggled (const F::TagList& list)
{
    juce::StringArray on;

    for (auto* b : list.tagButtons)
        if (b->getToggleState())
            on.add (b->getButtonText());

    return on;
}
} // namespace

TEST (TagListTest, ClickingATagStoresTheChosenTagsInOrderSendsClickAndARebuiltListShowsThem)
{
    ShownDialog d (juce::JSON::parse (R"({"GlobalState": {"tags": ["Bass"]}, "Children": [{"Type": "List", "Children": [
                                            {"Type": "TagList", "ID": "tags", "Items": ["Drums", "Bass", "Keys"]}]}]})"));
    LogRecorder log (*d.state);
    auto* list = d.find<F::TagList> ("tags");
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->tagButtons.size(), 3);
    EXPECT_EQ (toggled (*list), juce::StringArray ("Bass"));

    auto& engine = d.state->getScriptEngine();
    ASSERT_TRUE (engine.execute ("var clicks = 0;").wasOk());
    const auto onClick = engine.evaluate ("(function() { clicks = clicks + 1; })");
    list->eventListeners.add ({ "click", onClick });
    const auto clicks = [&engine] { return (int) engine.evaluate ("clicks"); };

    list->tagButtons[2]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clicks() == 1; }));
    EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["tags"], true), R"(["Bass", "Keys"])");
    EXPECT_TRUE (log.contains (multipage::ValueChange, R"(state.tags = ["Bass", "Keys"])"));

    d.dialog->refreshCurrentPage();
    list = d.find<F::TagList> ("tags");
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (toggled (*list), juce::StringArray ("Bass", "Keys"));

    // The only ones on, clicked off one by one, leave an empty selection.
    list->tagButtons[1]->triggerClick();
    list->tagButtons[2]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getGlobalState()["tags"].size() == 0; }));
    EXPECT_TRUE (d.state->getGlobalState()["tags"].isArray());
}

// A host that rebuilds the page when a value changes takes the list away while its write is logged,
// on a click and while it starts with its "Value": the selection arrives, the gone list's "click"
// listener is not run, and a list built after shows the selection.
TEST (TagListTest, AListTakenAwayWhileItsSelectionIsLoggedLeavesTheSelectionStoredAndShown)
{
    for (const bool onClick : { true, false })
    {
        SCOPED_TRACE (onClick ? "click" : "start");
        ShownDialog d (juce::JSON::parse (R"({"GlobalState": {}, "Children": [{"Type": "List", "Children": [
                                                {"Type": "TagList", "ID": "tags", "Items": ["Drums", "Bass", "Keys"], "Value": ["Keys"]}]}]})"));
        ASSERT_NE (d.find<F::TagList> ("tags"), nullptr);

        if (! onClick)
            d.state->getGlobalState().getDynamicObject()->removeProperty ("tags");

        PageRebuilder rebuilder (*d.state, *d.dialog);

        if (onClick)
        {
            auto* first = d.find<F::TagList> ("tags");
            first->eventListeners.add ({ "click", d.state->getScriptEngine().evaluate ("(function() { throw 'gone'; })") });
            first->tagButtons[0]->triggerClick();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return rebuilder.rebuilds > 0; }));
        }
        else
        {
            d.dialog->refreshCurrentPage();
        }

        EXPECT_EQ (rebuilder.rebuilds, 1);
        const auto expected = onClick ? R"(["Drums", "Keys"])" : R"(["Keys"])";
        EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["tags"], true), expected);

        EXPECT_EQ (d.dialog->getCurrentErrorPage(), nullptr);

        // The list rebuilt while the line was logged read the state before the write; the next one shows it.
        d.dialog->refreshCurrentPage();
        auto* list = d.find<F::TagList> ("tags");
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (juce::JSON::toString (juce::var (toggled (*list)), true), expected);
    }
}

TEST (TagListTest, AStoredValueThatIsNoArraySelectsNothingAndTheNextClickReplacesIt)
{
    ShownDialog d (juce::JSON::parse (R"({"GlobalState": {"tags": "Bass"}, "Children": [{"Type": "List", "Children": [
                                            {"Type": "TagList", "ID": "tags", "Items": "Drums\nBass\n  \n"}]}]})"));
    auto* list = d.find<F::TagList> ("tags");
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->tagButtons.size(), 2);
    EXPECT_TRUE (toggled (*list).isEmpty());

    list->tagButtons[0]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.state->getGlobalState()["tags"].isArray(); }));
    EXPECT_EQ (juce::JSON::toString (d.state->getGlobalState()["tags"], true), R"(["Drums"])");
}

// Twenty thousand tags, every third one chosen: each gets its button with its own state, and
// the list wraps them over rows, the last one below the first.
TEST (TagListTest, AListOfTwentyThousandTagsShowsEachWithItsState)
{
    constexpr int numTags = 20000;
    juce::Array<juce::var> items, chosen;

    for (int i = 0; i < numTags; ++i)
    {
        items.add ("tag" + juce::String (i));

        if (i % 3 == 0)
            chosen.add (items.getLast());
    }

    auto description = juce::JSON::parse (R"({"GlobalState": {}, "Children": [{"Type": "List", "Children": [{"Type": "TagList", "ID": "tags"}]}]})");
    description["GlobalState"].getDynamicObject()->setProperty ("tags", chosen);
    description["Children"][0]["Children"][0].getDynamicObject()->setProperty ("Items", items);

    ShownDialog d (description);
    auto* list = d.find<F::TagList> ("tags");
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->tagButtons.size(), numTags);

    for (int i = 0; i < numTags; ++i)
    {
        ASSERT_EQ (list->tagButtons[i]->getButtonText(), items[i].toString());
        ASSERT_EQ (list->tagButtons[i]->getToggleState(), i % 3 == 0) << i;
    }

    EXPECT_GT (list->tagButtons.getLast()->getY(), list->tagButtons.getFirst()->getY());
}
} // namespace norvo::test

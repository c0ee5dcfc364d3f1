/*
 * Checks how a root's collection finds, merges and caches style sheets, and how the animator and
 * state watcher carry a property from one state to another. The collection tests install rules on
 * a TestRoot, then compare sheet pointers and the number of cached entries to tell a reused sheet
 * from a new one. The animator tests stop the timer and either call tick() with a hand-moved clock
 * or set an item's progress directly, so real time plays no part. A sheet reads running items
 * through its animator pointer, and currentComponent and currentIndex must be set first because
 * they choose whose items count.
 */
#include "ui/css/tests/CssTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// A button in a panel in a root. The root is declared first and so destroyed last: button and
// panel leave their parents while the root still exists.
struct Tree
{
    Tree()
    {
        root.addAndMakeVisible (panel);
        panel.addAndMakeVisible (button);
        panel.getProperties().set ("class", "panel");
        button.getProperties().set ("id", "ok");
        button.getProperties().set ("class", "primary");
    }

    TestRoot root;
    juce::Component panel;
    juce::TextButton button;
};

// A clock the test moves by hand, so ticks are exact.
struct ManualClock
{
    // In milliseconds, whereas an item's duration and delay are given in seconds.
    double now = 1000.0;
    // The returned function keeps a pointer to this clock, so the clock must be declared before
    // the animator that uses it and must not be moved.
    Animator::Clock get()
    {
        return [this] { return now; };
    }
};
} // namespace

TEST (CollectionTest, CachesAHitButNotAMissAndMergesTwoRulesOfOneType)
{
    Tree t;
    // Both button rules set the color and the later one wins. Only the first sets the width, so
    // finding 1px as well proves a merge and not just a choice of the last rule.
    t.root.setStyleSheets ({ rule (".popup", { { "color", "0xFFFF0000" } }), rule ("button", { { "color", "0xFFFF0000" }, { "width", "1px" } }),
                             rule ("button", { { "color", "0xFF0000FF" } }) });

    auto first = t.root.css.getForSelector (nullptr, { SelectorType::Class, "popup" });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getPropertyValue ({ "color" }).value, "0xFFFF0000");
    EXPECT_EQ (t.root.css.getForSelector (nullptr, { SelectorType::Class, "popup" }), first);

    // Counted after the hit has been stored, so that a difference could only come from the miss
    // below.
    const auto entries = t.root.css.getNumCachedEntries();
    EXPECT_EQ (t.root.css.getForSelector (nullptr, { SelectorType::Class, "other" }), nullptr);
    EXPECT_EQ (t.root.css.getNumCachedEntries(), entries) << "a miss is not cached";

    auto buttons = t.root.css.getForSelector (nullptr, Selector (ElementType::Button));
    ASSERT_NE (buttons, nullptr);
    EXPECT_EQ (buttons->getPropertyValue ({ "color" }).value, "0xFF0000FF");
    EXPECT_EQ (buttons->getPropertyValue ({ "width" }).value, "1px");
}

TEST (CollectionTest, ASingleMatchWithNothingToMergeIsTheCollectionsOwnSheetAndIsNotCached)
{
    Tree t;
    auto panelRule = rule (".panel", { { "width", "1px" } });
    t.root.setStyleSheets ({ panelRule });

    const auto entries = t.root.css.getNumCachedEntries();
    // The answer is the very object passed in, not a copy. Changing the returned sheet would
    // therefore change the rule itself.
    EXPECT_EQ (t.root.css.getForComponent (&t.panel), panelRule);
    EXPECT_EQ (t.root.css.getNumCachedEntries(), entries);
}

TEST (CollectionTest, AUniversalRulePassesOnlyInheritedPropertiesAndADescendantRuleBeatsAnIdRule)
{
    Tree t;
    // The three height rules stand strongest first. If order alone decided, the last would win
    // with 1px; 3px shows that the rank of the selector decides, and that, unlike in a browser,
    // two parts outrank an id.
    t.root.setStyleSheets ({ rule ("*", { { "color", "0xFFFF0000" }, { "width", "10px" } }),
                             rule (".panel button", { { "height", "3px" } }), rule ("#ok", { { "height", "2px" } }),
                             rule ("button", { { "height", "1px" } }) });

    auto sheet = t.root.css.getForComponent (&t.button);
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->getPropertyValue ({ "color" }).value, "0xFFFF0000");
    // The color is inherited and reaches the button from "*", but the width is not inherited and
    // must stay out of the merged sheet.
    EXPECT_FALSE (sheet->hasProperty (PseudoElementType::None, "width"));
    EXPECT_EQ (sheet->getPropertyValue ({ "height" }).value, "3px");
    EXPECT_EQ (t.root.css.getForComponent (&t.button), sheet) << "a merged sheet is cached";

    const auto dump = t.root.css.getDebugText (&t.button);
    EXPECT_TRUE (dump.startsWith ("/* CSS for component hierarchy: */\n")) << dump;
    EXPECT_TRUE (dump.contains ("button #ok .primary")) << dump;
}

TEST (CollectionTest, ADeletedComponentsSheetNeverAnswersALookUpWithoutContext)
{
    TestRoot root;
    root.setStyleSheets ({ rule (".popup", { { "color", "0xFFFF0000" } }) });

    auto context = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*context);
    auto forContext = root.css.getForSelector (context.get(), { SelectorType::Class, "popup" });
    ASSERT_NE (forContext, nullptr);
    auto componentSheet = root.css.getForComponent (context.get());
    context.reset();

    // The same question as before the deletion, except that the component is now null. Getting
    // forContext back would mean that the dead component's entry had answered for "no component".
    auto withoutContext = root.css.getForSelector (nullptr, { SelectorType::Class, "popup" });
    ASSERT_NE (withoutContext, nullptr);
    EXPECT_NE (withoutContext, forContext);
    // The one entry left is that of the look-up without a context.
    EXPECT_EQ (root.css.getNumCachedEntries(), 1) << "the dead component's entries are pruned";
}

// The tags of a long tag list: a look-up costs the same however many components the caches
// hold, and components deleted in between neither answer nor stay. (Before, each look-up searched
// and pruned every entry: 20,000 siblings took 9.5 s.)
TEST (CollectionTest, TwentyThousandSiblingsFindTheirSheetsAndTheDeletedOnesLeaveTheCache)
{
    constexpr int numSiblings = 20000;
    TestRoot root;
    root.setStyleSheets ({ rule ("*", { { "color", "0xFFFF0000" } }), rule (".tag-list", { { "display", "flex" } }),
                           rule (".tag", { { "width", "10px" } }), rule (".on", { { "width", "20px" } }) });
    juce::Component list;
    list.getProperties().set ("class", "tag-list");
    root.addAndMakeVisible (list);
    juce::OwnedArray<juce::Component> tags;

    for (int i = 0; i < numSiblings; ++i)
    {
        auto* tag = tags.add (new juce::Component());
        tag->getProperties().set ("class", i % 2 == 0 ? "tag" : "on");
        list.addChildComponent (*tag);
    }

    for (auto* tag : tags)
        ASSERT_NE (root.css.getForComponent (tag), nullptr);

    // Runs backwards because remove() moves the later tags down. It deletes 5,000 components, all
    // of class "tag", and leaves 5,000 of class "tag" and 10,000 of class "on".
    for (int i = numSiblings; --i >= 0;)
        if (i % 4 == 0)
            tags.remove (i);

    for (int i = 0; i < tags.size(); ++i)
    {
        auto sheet = root.css.getForComponent (tags[i]);
        ASSERT_NE (sheet, nullptr);
        // The expected width comes from the component's own class, since after the removals an
        // index no longer tells which class a tag was given.
        ASSERT_EQ (sheet->getPropertyValueString ({ "width" }), tags[i]->getProperties()["class"] == "tag" ? "10px" : "20px") << i;
    }

    // 15,000 tags, the list and the root make 15,002 live components with two entries each, 30,004
    // in all. The list and the root count although the test never asks for their sheets.
    EXPECT_EQ (root.css.getNumCachedEntries(), 2 * (tags.size() + 2)) << "the sheet and the universal look-up of the live ones, the list and the root";
}

TEST (AnimatorTest, AdvancesByTheTickEndsAtOneWaitsForItsDelayAndDropsDeletedTargets)
{
    ManualClock clock;
    Animator animator (clock.get());
    animator.stopTimer();
    // Makes the first tick measure exactly 15 ms from here, not from whenever the animator was
    // built.
    animator.lastTime = clock.now;

    juce::Component c;
    StyleSheet::Ptr sheet = new StyleSheet();
    auto* plain = animator.items.add (new Animator::Item (&c, -1, sheet, { true, 0.2, 0.0, {} }, { "width" }, { "width", { 8 } }));
    auto* delayed = animator.items.add (new Animator::Item (&c, -1, sheet, { true, 0.2, 0.1, {} }, { "height" }, { "height", { 8 } }));
    // The delay is kept as a share of the duration: 0.1 s of 0.2 s is 0.5.
    EXPECT_DOUBLE_EQ (delayed->remainingDelay, 0.5);

    auto tick = [&] {
        clock.now += 15.0;
        animator.tick();
    };

    tick();
    // 15 ms of 200 ms is 0.075.
    EXPECT_NEAR (plain->progress, 0.075, 1e-9);

    for (int i = 2; i <= 6; ++i)
        tick();

    EXPECT_EQ (delayed->progress, 0.0) << "still waiting after 90 ms";
    // The seventh tick comes at 105 ms. The item then moves by a whole tick, 0.075, and not just
    // by the 5 ms beyond its delay, which would be 0.025.
    tick();
    EXPECT_NEAR (delayed->progress, 0.075, 1e-9) << "moves once the 100 ms have passed";

    for (int i = 8; i <= 13; ++i)
        tick();

    EXPECT_NEAR (plain->progress, 0.975, 1e-9);
    // 14 times 0.075 is 1.05, so the item leaves the list and plain is not read again. The delayed
    // item stays, now at 0.6.
    tick();
    ASSERT_EQ (animator.items.size(), 1) << "ended at 1 on the 14th tick";

    auto doomed = std::make_unique<juce::Component>();
    animator.items.add (new Animator::Item (doomed.get(), -1, sheet, { true, 1.0, 0.0, {} }, { "left" }, { "left", { 8 } }));
    doomed.reset();
    tick();
    EXPECT_EQ (animator.items.size(), 1) << "a deleted target's item goes on the next tick";

    auto* back = animator.items.add (new Animator::Item (&c, -1, sheet, { true, 1.0, 0.0, {} }, { "top" }, { "top", { 8 } }));
    back->reverse = true;
    // A tick is 0.015 of a 1 s duration, so the progress falls from 0.02 to 0.005 and then to
    // -0.01, which ends the item.
    back->progress = 0.02;
    tick();
    EXPECT_NEAR (back->progress, 0.005, 1e-9) << "a reversed item counts down";
    tick();
    // The item left is the delayed one, at 0.825. It would end on the third further tick, so ticks
    // added to this test can change the counts.
    EXPECT_EQ (animator.items.size(), 1) << "and ends once it passes below 0";
}

TEST (AnimatorTest, AnInterruptedTransitionContinuesFromItsSnapshot)
{
    ManualClock clock;
    Animator animator (clock.get());
    animator.stopTimer();

    juce::Component c;
    StyleSheet::Ptr sheet = new StyleSheet();
    sheet->setPropertyValue ({ "width", { 0 } }, "40px");
    sheet->setPropertyValue ({ "width", { 8 } }, "0px");
    sheet->animator = &animator;
    auto* item = animator.items.add (new Animator::Item (&c, -1, sheet, { true, 1.0, 0.0, {} }, { "width", { 8 } }, { "width", { 0 } }));
    // Start, end and progress of the change that was interrupted: halfway from 10 to 20, which is
    // 15.
    item->snapshot = "10~20~0.5";
    item->progress = 0.5;

    animator.currentComponent = &c;
    animator.currentIndex = -1;
    // The snapshot replaces the 0px of the start state: 15 + (40 - 15) * 0.5 = 27.5. Starting from
    // 0px would give 20.
    EXPECT_FLOAT_EQ (sheet->getPixelValue ({ 100.0f, 100.0f }, { "width" }, 0.0f), 27.5f);
    // Reading the value has a side effect: the snapshot is reduced to the number it stood for.
    EXPECT_EQ (item->snapshot, "15");

    animator.currentIndex = 3;
    EXPECT_FLOAT_EQ (sheet->getPixelValue ({ 100.0f, 100.0f }, { "width" }, 0.0f), 40.0f) << "another sub-item reads the plain value";
}

TEST (AnimatorTest, TheEasedProgressFollowsTheItemsRangeAndDirection)
{
    Animator animator;
    animator.stopTimer();

    juce::Component c, other;
    StyleSheet::Ptr sheet = new StyleSheet();
    sheet->setPropertyValue ({ "width", { 0 } }, "40px");
    sheet->setPropertyValue ({ "width", { 8 } }, "0px");
    sheet->setPropertyValue ({ "height", { 0 } }, "5px");
    sheet->setPropertyValue ({ "height", { 8 } }, "5px");
    sheet->animator = &animator;
    animator.currentComponent = &c;
    animator.currentIndex = -1;

    const auto square = [] (double x) { return x * x; };
    const auto linear = [] (double x) { return x; };

    struct Case
    {
        std::function<double (double)> timing;
        juce::Range<double> range;
        bool reverse;
        double progress, expected;
    };

    // Reversed, the square timing gives 1 - 0.25 = 0.75. With a range, linear timing leaves 0.4
    // alone but lifts 0.1 to the range's start, 0.2. Without a timing function the range is not
    // applied and 0.1 stays.
    const Case cases[] = {
        { square, { 0.0, 1.0 }, false, 0.5, 0.25 },
        { square, { 0.0, 1.0 }, true, 0.5, 0.75 },
        { linear, { 0.2, 0.6 }, false, 0.4, 0.4 },
        { linear, { 0.2, 0.6 }, false, 0.1, 0.2 },
        { {}, { 0.2, 0.6 }, false, 0.1, 0.1 },
    };

    for (const auto& k : cases)
    {
        // The item of the previous case would match the same component and property, so it has to
        // go first.
        animator.items.clear();
        auto* item = animator.items.add (new Animator::Item (&c, -1, sheet, { true, 1.0, 0.0, k.timing }, { "width", { 8 } }, { "width", { 0 } }));
        item->range = k.range;
        item->reverse = k.reverse;
        item->progress = k.progress;

        const auto tv = sheet->getTransitionValue ({ "width" });
        EXPECT_TRUE (tv.active);
        EXPECT_NEAR (tv.progress, k.expected, 1.0e-9) << k.progress << (k.reverse ? " reversed" : "");
    }

    // The first item belongs to the current component, but its height is 5px in both states, so
    // there is nothing to animate. The second does have two different widths, but for a component
    // that is not the current one.
    animator.items.clear();
    animator.items.add (new Animator::Item (&c, -1, sheet, { true, 1.0, 0.0, {} }, { "height", { 8 } }, { "height", { 0 } }));
    animator.items.add (new Animator::Item (&other, -1, sheet, { true, 1.0, 0.0, {} }, { "width", { 8 } }, { "width", { 0 } }));
    EXPECT_FALSE (sheet->getTransitionValue ({ "height" }).active) << "equal texts";
    EXPECT_FALSE (sheet->getTransitionValue ({ "width" }).active) << "another component";
}

TEST (StateWatcherTest, AStateChangeAfterTheFirstReportStartsTheSheetsTransition)
{
    Tree t;
    t.root.animator.stopTimer();
    auto sheet = rule ("button", { { "width", "10px" } });
    // Only the value of state 8 carries a transition; the plain width has none. Leaving state 8
    // must still animate, so the transition is also found on the side being left.
    sheet->setPropertyValue ({ "width", { 8 } }, "20px", { true, 0.3, 0.0, {} });

    // With no earlier state to start from, this report can only be remembered. It becomes the
    // start key of the next one.
    t.root.stateWatcher.checkChanges (&t.button, -1, sheet, 8);
    EXPECT_EQ (t.root.animator.items.size(), 0) << "the first report never animates";

    t.root.stateWatcher.checkChanges (&t.button, -1, sheet, 0);
    ASSERT_EQ (t.root.animator.items.size(), 1);
    EXPECT_EQ (t.root.animator.items[0]->startKey.state.stateFlag, 8);
    EXPECT_EQ (t.root.animator.items[0]->targetKey.state.stateFlag, 0);
    EXPECT_EQ (t.root.animator.items[0]->component.get(), &t.button);
}
} // namespace norvo::simple_css::test

/*
 * Drives StateWatcher by hand, passing each component's state as a flag value instead of waiting
 * for mouse or focus events. The transition tests use ClockedRoot, whose animator reads a time
 * that moves only through advance(), so progress values can be worked out exactly. The other tests
 * hand sheets to text editors, table headers and lists and read back the colours, borders and
 * sizes these have taken. The last one does so with sizes that do not fit an int or lie below
 * zero.
 */
#include "ui/css/FlexboxComponent.h"
#include "ui/css/StylePainter.h"
#include "ui/css/tests/CssTestSupport.h"

#include <gtest/gtest.h>

namespace norvo::simple_css::test
{
namespace
{
// A root whose animator runs on a clock the test moves by hand.
struct ClockedRoot : public TestRoot
{
    ClockedRoot()
    {
        // The lambda keeps a pointer to this root and reads the time afresh on each call, so the
        // root must stay where it was built.
        animator.setClock ([this] { return now; });
        addAndMakeVisible (button);
    }

    void advance (double ms)
    {
        // The clock has to move before the tick, or the animator would compute progress from the
        // old time.
        now += ms;
        animator.tick();
    }

    // In milliseconds, while transition durations in the sheets are in seconds: 0.3 there is 300
    // here.
    double now = 1000.0;
    juce::TextButton button;
};

// Builds the ::selection sheet from selector objects, without the parser. The pseudo element is
// entered as a class selector whose name includes both colons.
StyleSheet::Ptr selectionRule (std::initializer_list<std::pair<const char*, const char*>> values)
{
    auto* cs = new ComplexSelector();
    cs->targetEntries.push_back ({ Selector (SelectorType::Class, "::selection"), {} });
    juce::ReferenceCountedArray<ComplexSelector> selectors;
    // From here the reference-counted array holds the selector; until then the raw pointer has no
    // owner.
    selectors.add (cs);
    StyleSheet::Ptr s = new StyleSheet (selectors);

    for (const auto& [name, text] : values)
        s->setPropertyValue ({ name }, text);

    return s;
}
} // namespace

TEST (StateWatcherTest, LeavingHoverHalfWayRetargetsTheSameItemFromTheValueReached)
{
    ClockedRoot root;
    auto sheet = rule ("button", { { "width", "10px" } });
    // Active, 0.3 s long, no delay and no easing curve, so progress follows time in a straight
    // line. The transition stands on the hover value alone, yet leaving hover is animated as well.
    sheet->setPropertyValue ({ "width", { PseudoClass::Hover } }, "20px", { true, 0.3, 0.0, {} });
    sheet->animator = &root.animator;

    root.stateWatcher.checkChanges (&root.button, -1, sheet, PseudoClass::Hover);
    EXPECT_EQ (root.animator.items.size(), 0) << "the first report, hovered, starts nothing";
    EXPECT_FALSE (root.animator.isTimerRunning());

    root.stateWatcher.checkChanges (&root.button, -1, sheet, 0);
    ASSERT_EQ (root.animator.items.size(), 1);
    EXPECT_TRUE (root.animator.isTimerRunning());
    root.advance (150.0);

    root.stateWatcher.checkChanges (&root.button, -1, sheet, PseudoClass::Hover);
    ASSERT_EQ (root.animator.items.size(), 1) << "the running item is retargeted, not doubled";
    auto* item = root.animator.items[0];
    // The snapshot reads from, to and progress. 150 of 300 ms gives 0.5, so the width has reached
    // 20 + (10 - 20) * 0.5 = 15, and the retargeted item starts from there with its progress back
    // at 0.
    EXPECT_EQ (item->snapshot, "20px~10px~0.500");
    EXPECT_EQ (item->targetKey.state.stateFlag, PseudoClass::Hover);
    EXPECT_EQ (item->progress, 0.0);

    {
        StylePainter painter (root, &root.button);
        EXPECT_FLOAT_EQ (sheet->getPixelValue ({ 100.0f, 100.0f }, { "width" }, 0.0f), 15.0f);
        root.advance (150.0);
        EXPECT_FLOAT_EQ (sheet->getPixelValue ({ 100.0f, 100.0f }, { "width" }, 0.0f), 17.5f) << "from 15 to 20, half-way";
    }

    // 150 ms are left, which is ten ticks of 15 ms. The eleventh allows for rounding, and the
    // fixed bound keeps the test from hanging if the timer never stopped.
    for (int i = 0; i < 11 && root.animator.isTimerRunning(); ++i)
        root.advance (15.0);

    EXPECT_EQ (root.animator.items.size(), 0);
    EXPECT_FALSE (root.animator.isTimerRunning()) << "an idle animator stops its timer";
}

TEST (StateWatcherTest, ValuesThatAreBothDefaultOrEqualStartNoTransition)
{
    ClockedRoot root;
    auto sheet = rule ("button", { { "width", "default" }, { "height", "5px" } });
    // Both hover values carry an active transition, so only the comparison of old and new value
    // can keep the animator empty.
    sheet->setPropertyValue ({ "width", { PseudoClass::Hover } }, "default", { true, 0.3, 0.0, {} });
    sheet->setPropertyValue ({ "height", { PseudoClass::Hover } }, "5px", { true, 0.3, 0.0, {} });
    sheet->animator = &root.animator;

    // The first report starts no transition in any case. It is needed so that the second one
    // counts as a change.
    root.stateWatcher.checkChanges (&root.button, -1, sheet, 0);
    root.stateWatcher.checkChanges (&root.button, -1, sheet, PseudoClass::Hover);
    EXPECT_EQ (root.animator.items.size(), 0);
}

TEST (StateWatcherTest, ADeletedComponentsItemsGoOnTheNextTick)
{
    ClockedRoot root;
    auto sheet = rule ("button", { { "width", "10px" } });
    // One second long, so the single 15 ms tick below cannot finish it; the item can vanish only
    // because its component is gone.
    sheet->setPropertyValue ({ "width", { PseudoClass::Hover } }, "20px", { true, 1.0, 0.0, {} });

    auto doomed = std::make_unique<juce::TextButton>();
    root.addAndMakeVisible (*doomed);
    root.stateWatcher.checkChanges (&root.button, -1, sheet, 0);
    root.stateWatcher.checkChanges (doomed.get(), -1, sheet, 0);
    // The second argument is part of an item's identity: the same component under -1 and 2 counts
    // twice, which with the button makes three. The hover report that follows reuses an existing
    // item.
    root.stateWatcher.checkChanges (doomed.get(), 2, sheet, 0);
    root.stateWatcher.checkChanges (doomed.get(), -1, sheet, PseudoClass::Hover);
    EXPECT_EQ (root.stateWatcher.getNumItems(), 3);
    ASSERT_EQ (root.animator.items.size(), 1);

    doomed.reset();
    root.advance (15.0);
    EXPECT_EQ (root.stateWatcher.getNumItems(), 1) << "only the live button's item is left";
    EXPECT_EQ (root.animator.items.size(), 0);
}

TEST (StateWatcherTest, ARegisteredTextEditorTakesItsStyleOnItsFirstStateAndThenOnlyOnChanges)
{
    TestRoot root;
    juce::TextEditor editor;
    root.addAndMakeVisible (editor);
    editor.setBounds (0, 0, 200, 40);
    root.registerStyledComponent (&editor);

    auto sheet = rule ("input", { { "color", "#ff0000" }, { "caret-color", "#00ff00" }, { "padding-left", "4px" }, { "padding-top", "3px" }, { "padding-right", "2px" }, { "padding-bottom", "1px" }, { "margin-left", "1px" }, { "text-align", "right" }, { "font-size", "20px" } });
    sheet->setPropertyValue ({ "color", { PseudoClass::Focus } }, "#0000ff");
    // The highlight colours come from the root's own ::selection rule, while the text, caret and
    // border values come from the sheet passed to checkChanges().
    root.setStyleSheets ({ selectionRule ({ { "color", "#ffff00" }, { "background-color", "#00ffff" } }) });

    root.stateWatcher.checkChanges (&editor, -1, sheet, 0);

    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId).getARGB(), 0xffff0000u);
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId).getARGB(), 0xff00ff00u);
    EXPECT_EQ (editor.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0xffffff00u);
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId).getARGB(), 0xff00ffffu);
    // The order is top, left, bottom, right. The left side is 4 px of padding plus 1 px of margin;
    // the other sides have padding only.
    EXPECT_EQ (editor.getBorder(), juce::BorderSize<int> (3, 5, 1, 2)) << "margin and padding become the border";
    EXPECT_EQ (editor.getJustificationType().getFlags(),
               juce::Justification::right | juce::Justification::verticallyCentred);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f);

    // A marker colour that no sheet contains: it survives the repeated state 0 and is replaced
    // once the state becomes Focus.
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    root.stateWatcher.checkChanges (&editor, -1, sheet, 0);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), juce::Colours::white) << "an unchanged state applies nothing";

    root.stateWatcher.checkChanges (&editor, -1, sheet, PseudoClass::Focus);
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId).getARGB(), 0xff0000ffu);
}

TEST (StateWatcherTest, TableHeadersAndListsTakeTheirHeightsFromTheirSheets)
{
    TestRoot root;
    juce::TableListBox table;
    juce::ListBox list;
    root.addAndMakeVisible (table);
    root.addAndMakeVisible (list);
    table.setBounds (0, 0, 200, 200);
    list.setBounds (200, 0, 200, 200);
    // The list's scroll bar thickness is taken from this rule of the root, not from the sheet
    // handed over for the list itself.
    root.setStyleSheets ({ rule ("scrollbar", { { "width", "9px" } }) });

    struct Case
    {
        const char* height;
        int expected;
    };

    // The sheet's height, else the 16 px font's line.
    for (const auto& c : { Case { "40px", 40 }, Case { "default", 16 } })
    {
        StateWatcher::applyToNativeComponent (rule ("th", { { "height", c.height }, { "font-size", "16px" } }), &root,
                                              table.getHeader(), 0);
        EXPECT_EQ (table.getHeader().getHeight(), c.expected) << c.height;
        EXPECT_EQ (table.getHeaderHeight(), c.expected) << c.height;
    }

    StateWatcher::applyToNativeComponent (rule ("div", { { "font-size", "22px" } }), &root, list, 0);
    // Without a height in the sheet, the row height follows the 22 px font.
    EXPECT_EQ (list.getRowHeight(), 22);
    EXPECT_EQ (list.getViewport()->getScrollBarThickness(), 9);
}
TEST (StateWatcherTest, SizesASheetGivesPastAnIntOrBelowZeroAreHeldToWhatAComponentCanTake)
{
    constexpr int most = FlexboxComponent::maxLayoutSize;

    // 1e30 and 3e9 exceed the largest int, 2147483647, and converting such a float to int is
    // undefined in C++. -5px would convert, but is no usable size.
    for (const auto* size : { "1e30px", "-1e30px", "3e9px", "-5px" })
    {
        // New components for each size, so that no value left over from the previous round can
        // satisfy the checks.
        TestRoot root;
        juce::TextEditor editor;
        juce::TableListBox table;
        juce::ListBox list;
        root.addAndMakeVisible (editor);
        root.addAndMakeVisible (table);
        root.addAndMakeVisible (list);
        editor.setBounds (0, 0, 200, 40);
        table.setBounds (0, 40, 200, 200);
        list.setBounds (200, 40, 200, 200);
        root.setStyleSheets ({ rule ("scrollbar", { { "width", size } }) });

        // Each side is fed by a single property, two by padding and two by margin, so each source
        // has to be held within the limits.
        StateWatcher::applyToNativeComponent (
            rule ("input", { { "padding-top", size }, { "padding-left", size }, { "margin-bottom", size }, { "margin-right", size } }),
            &root, editor, 0);
        StateWatcher::applyToNativeComponent (rule ("th", { { "height", size }, { "font-size", "16px" } }), &root,
                                              table.getHeader(), 0);
        StateWatcher::applyToNativeComponent (rule ("div", { { "font-size", "16px" } }), &root, list, 0);

        const auto border = editor.getBorder();

        for (const int side : { border.getTop(), border.getLeft(), border.getBottom(), border.getRight() })
        {
            EXPECT_GE (side, 0) << size;
            EXPECT_LE (side, most) << size;
        }

        // A header keeps at least one pixel, whereas borders and scroll bars may shrink to 0.
        EXPECT_GE (table.getHeaderHeight(), 1) << size;
        EXPECT_LE (table.getHeaderHeight(), most) << size;
        EXPECT_GE (list.getViewport()->getScrollBarThickness(), 0) << size;
        EXPECT_LE (list.getViewport()->getScrollBarThickness(), most) << size;
    }
}
} // namespace norvo::simple_css::test

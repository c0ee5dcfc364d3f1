/*
 * Drives a slider widget from script code and checks what arrives on each side. showKnob builds an
 * interface holding one knob and run changes the knob that is showing; both deliver pending
 * updates before they return, so the checks after them read a widget that has caught up. Going the
 * other way, synthetic mouse events are fed into the widget, and the results are read from the
 * module, the script's component and script globals. Results that come later are awaited by
 * running the message loop.
 */
#include "engine/core/controller/LockHelpers.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "scripting/content/views/SliderWrapper.h"
#include "scripting/content/views/ValuePopup.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/toolkit/lookandfeel/FilmstripLookAndFeel.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"
#include "tests/support/HeldElsewhere.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

#include <stdexcept>

namespace norvo::test
{
namespace
{
using SliderWrapper = ScriptCreatedComponentWrappers::SliderWrapper;

class SliderWrapperTest : public ContentViewTest
{
protected:
    // A knob "K" at (100, 50), set up by the lines, shown and brought up to date.
    NvSlider& showKnob (const juce::String& lines)
    {
        // The knob is declared before the caller's lines, so those lines, and statements run
        // later, can address it as k.
        showInterface ("const k = Content.addKnob(\"K\", 100, 50);\n" + lines);
        deliverUpdates();

        // The test ends here rather than reach into a widget that was never made.
        if (dynamic_cast<NvSlider*> (widget ("K")) == nullptr)
            throw std::runtime_error ("the knob has no slider");

        // The check above has proved the cast that slider() repeats without a check.
        return slider();
    }

    // Both accessors dereference their cast unchecked, so they need a successful showKnob first.
    // They look the knob up at each call, so no pointer is kept from an earlier interface.
    NvSlider& slider() const { return *dynamic_cast<NvSlider*> (widget ("K")); }
    SliderWrapper& sliderWrapper() const { return *dynamic_cast<SliderWrapper*> (wrapper ("K")); }

    // Statements run after onInit, and their changes delivered to the widget.
    void run (const juce::String& statements)
    {
        // A script error marks the test as failed but does not stop it: the updates are still
        // delivered and the later checks still run.
        const auto r = module().getScriptEngine()->execute (statements);
        EXPECT_TRUE (r.wasOk()) << statements << ": " << r.getErrorMessage();
        deliverUpdates();
    }

    // Means something only when countCalls was among the knob's lines, since that is where the
    // global gets its start value.
    int calls() { return (int) eval (module(), "Globals.calls"); }

    // Lines for showKnob that count the control callback's runs and keep its last value. Tests
    // that use them zero the count again after setup, so a call made while the interface was being
    // built does not count.
    static constexpr const char* countCalls = "Globals.calls = 0;\n"
                                              "k.setControlCallback(function(c, v) { Globals.calls = Globals.calls + 1; Globals.last = v; });\n";
};

bool hasLinearSliderClass (const juce::Component& c)
{
    // getArray() gives null when the property is missing or holds no array; that reads as the
    // class not being set.
    const auto* list = c.getProperties()[simple_css::ComponentPropertyIds::classes].getArray();
    return list != nullptr && list->contains ("linear-slider");
}
} // namespace

// The widget stands at (100, 50, 40, 40) and the popup is 60 by 20: the popup goes 10 pixels
// beside it, 25 above its top, or right under it (10 further for a bar).
TEST_F (SliderWrapperTest, PlacesTheValuePopupWhereTheSliderAsks)
{
    struct Case
    {
        const char* where;
        const char* style;
        juce::Point<int> topLeft;
    };

    // The widget's centre is (120, 70). Above and below, the popup is centred across it: x = 120 -
    // 60 / 2 = 90. At the sides it is centred down it: y = 70 - 20 / 2 = 60, with x = 140 + 10 =
    // 150 on the right and 100 - 10 - 60 = 30 on the left.
    const Case cases[] = {
        { "Above", "Knob", { 90, 25 } },
        { "Right", "Knob", { 150, 60 } },
        { "Left", "Knob", { 30, 60 } },
        { "Below", "Knob", { 90, 90 } },
        { "Below", "Horizontal", { 90, 100 } },
    };

    for (const auto& c : cases)
    {
        showKnob (juce::String ("k.set(\"width\", 40);\nk.set(\"height\", 40);\nk.set(\"showValuePopup\", \"") + c.where
                  + "\");\nk.set(\"style\", \"" + c.style + "\");\n");

        auto& w = sliderWrapper();
        // The popup must exist before it can be sized. Its size is then forced to 60 by 20 so that
        // the expected positions do not depend on how wide the text is, and the position is worked
        // out again from that size.
        w.showValuePopup();
        ASSERT_NE (w.getCurrentPopup(), nullptr) << c.where;
        w.getCurrentPopup()->setSize (60, 20);
        w.updatePopupPosition();
        EXPECT_EQ (w.getCurrentPopup()->getPosition(), c.topLeft) << c.where << " " << c.style;
    }
}

// A drag opens the popup with the value's text; 200 ms after the release it goes.
TEST_F (SliderWrapperTest, ADragShowsThePopupUntilShortlyAfterTheRelease)
{
    for (const auto* where : { "Above", "No" })
    {
        auto& s = showKnob (juce::String ("k.set(\"showValuePopup\", \"") + where + "\");\n");
        auto& w = sliderWrapper();
        const juce::Point<float> centre (64.0f, 24.0f);
        const auto left = juce::ModifierKeys::leftButtonModifier;

        // The last argument is the point where the button went down. It stays at the centre while
        // the pointer moves, so the drag's distance is measured from there.
        s.mouseDown (mouseEvent (s, centre, left, centre));
        s.mouseDrag (mouseEvent (s, centre.translated (0.0f, -25.0f), left, centre));

        if (juce::String (where) == "No")
        {
            // With "No" the same press and drag must open nothing. The release is still sent, so
            // that the gesture ends before the next interface is built.
            EXPECT_EQ (w.getCurrentPopup(), nullptr);
            s.mouseUp (mouseEvent (s, centre, juce::ModifierKeys(), centre));
            continue;
        }

        ASSERT_NE (w.getCurrentPopup(), nullptr);
        EXPECT_EQ (w.getCurrentPopup()->getParentComponent(), &view());
        // The text is awaited rather than read at once, which leaves the popup free to fill it in
        // after it appears.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w.getCurrentPopup()->getText() == s.getTextFromValue (s.getValue()); }));

        s.mouseUp (mouseEvent (s, centre.translated (0.0f, -25.0f), juce::ModifierKeys(), centre));
        EXPECT_NE (w.getCurrentPopup(), nullptr) << "it stays a moment after the release";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w.getCurrentPopup() == nullptr; }));
    }
}

// The script's factor is multiplied by 250: 2.0 gives 500 pixels. A factor of 0.001 would give
// 0.25, and the result is held at 1, so the distance never becomes zero.
TEST_F (SliderWrapperTest, DragsAWholeRangeOverTheSensitivityTimes250Pixels)
{
    auto& s = showKnob ("");
    // Read before any factor is set, as the reference for the factor of 1 below.
    const int standard = s.getMouseDragSensitivity();

    run ("k.set(\"mouseSensitivity\", 2.0)");
    EXPECT_EQ (s.getMouseDragSensitivity(), 500);
    run ("k.set(\"mouseSensitivity\", 0.001)");
    EXPECT_EQ (s.getMouseDragSensitivity(), 1);

    auto& fresh = showKnob ("k.set(\"mouseSensitivity\", 1.0);\n");
    EXPECT_EQ (fresh.getMouseDragSensitivity(), standard) << "1 keeps the slider's own distance";
}

// A range is judged by its minimum, maximum and step together. When they do not fit, the widget
// shows 0 to 1 and is disabled, while the script's own values stay and count again at the next
// change.
TEST_F (SliderWrapperTest, ARangeItCannotShowDisablesItUntilTheRangeIsValidAgain)
{
    auto& s = showKnob ("k.set(\"max\", 1);\n");
    EXPECT_TRUE (s.isEnabled());

    // Minimum and maximum are now both 1, which is an empty range, so the widget falls back.
    run ("k.set(\"min\", 1)");
    EXPECT_EQ (s.getMinimum(), 0.0);
    EXPECT_EQ (s.getMaximum(), 1.0);
    EXPECT_FALSE (s.isEnabled());

    // Only the maximum changes here, yet the widget's minimum becomes 1: the value set earlier was
    // kept while the range could not be shown.
    run ("k.set(\"max\", 2)");
    EXPECT_EQ (s.getMinimum(), 1.0);
    EXPECT_EQ (s.getMaximum(), 2.0);
    EXPECT_TRUE (s.isEnabled());

    // A step of zero, a maximum that is too large, and a minimum that is not a number.
    for (const auto* bad : { "k.set(\"stepSize\", 0)", "k.set(\"max\", 20000000)", "k.set(\"min\", Math.sqrt(-1))" })
    {
        // A good range comes first because the previous round left a bad value behind. Its maximum
        // is 2, so reading 1 after the bad statement proves the fallback and not a leftover.
        run ("k.set(\"min\", 1); k.set(\"max\", 2); k.set(\"stepSize\", 0.01)");
        run (bad);
        EXPECT_EQ (s.getMaximum(), 1.0) << bad;
        EXPECT_FALSE (s.isEnabled()) << bad;
    }
}

TEST_F (SliderWrapperTest, TakesItsModeRangeSkewSuffixAndDefault)
{
    auto& s = showKnob ("k.setRange(0, 100, 1);\nk.set(\"middlePosition\", 10);\nk.set(\"suffix\", \" st\");\n"
                        "k.set(\"defaultValue\", 25);\n");
    EXPECT_EQ (s.getMode(), NvSlider::Linear);
    EXPECT_EQ (s.getInterval(), 1.0);
    // Halfway along the slider lies the middle position, 10, where an unskewed range from 0 to 100
    // would give 50.
    EXPECT_NEAR (s.proportionOfLengthToValue (0.5), 10.0, 1.0e-9);
    EXPECT_EQ (s.getTextValueSuffix(), " st");
    EXPECT_TRUE (s.isDoubleClickReturnEnabled());
    EXPECT_EQ (s.getDoubleClickReturnValue(), 25.0);

    // The script asks for a maximum of 40, beyond the last tempo index, and the widget stops at
    // the last one.
    auto& tempo = showKnob ("k.setMode(\"TempoSync\");\nk.set(\"max\", 40);\n");
    EXPECT_EQ (tempo.getMode(), NvSlider::TempoSync);
    EXPECT_EQ (tempo.getMaximum(), 18.0) << "tempo indices end at 18";
}

TEST_F (SliderWrapperTest, TheKnobsDragDirectionAndTheBarsClassFollowTheStyle)
{
    auto& s = showKnob ("k.set(\"dragDirection\", \"Vertical\");\n");
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_FALSE (hasLinearSliderClass (s));

    // The vertical drag direction set above must have no effect on a bar, but it is not lost:
    // going back to "Knob" further down brings it back.
    run ("k.set(\"style\", \"Horizontal\")");
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearBar) << "the drag direction is the knob's only";
    EXPECT_TRUE (hasLinearSliderClass (s));

    // This goes from one bar style straight to the other, with no knob between to remove the
    // class, so adding it without a look at the list would leave it there twice.
    run ("k.set(\"style\", \"Vertical\")");
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::LinearBarVertical);
    const auto* classes = s.getProperties()[simple_css::ComponentPropertyIds::classes].getArray();
    ASSERT_NE (classes, nullptr);
    EXPECT_EQ (classes->size(), 1) << "the class is there once";

    run ("k.set(\"style\", \"Knob\")");
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_FALSE (hasLinearSliderClass (s));

    run ("k.set(\"showTextBox\", false)");
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    // The colour is fully transparent, so no outline remains where the text box was.
    EXPECT_EQ (s.findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00000000));
}

TEST_F (SliderWrapperTest, SetsBothColourSets)
{
    auto& s = showKnob ("k.set(\"bgColour\", 0xFF102030);\nk.set(\"itemColour\", 0xFF405060);\n"
                        "k.set(\"itemColour2\", 0xFF708090);\nk.set(\"textColour\", 0xFFA0B0C0);\n");

    // Each script colour must land under two ids, the slider's own and the widget's. The four
    // values all differ, so a colour written to the wrong pair shows up.
    const std::tuple<int, int, juce::uint32> expected[] = {
        { juce::Slider::backgroundColourId, widgetOutlineColourId, 0xFF102030 },
        { juce::Slider::thumbColourId, widgetGradientTopColourId, 0xFF405060 },
        { juce::Slider::trackColourId, widgetGradientBottomColourId, 0xFF708090 },
        { juce::Slider::textBoxTextColourId, widgetTextColourId, 0xFFA0B0C0 },
    };

    for (const auto& [sliderId, widgetId, argb] : expected)
    {
        EXPECT_EQ (s.findColour (sliderId), juce::Colour (argb));
        EXPECT_EQ (s.findColour (widgetId), juce::Colour (argb));
    }
}

TEST_F (SliderWrapperTest, DrawsAFilmstripOf64StripsOf100By100AndKeepsItWhenOnlyTheOrientationChanges)
{
    // One column of 64 strips, 6400 / 64 = 100 pixels high each, which is the strip height
    // expected below.
    const auto file = writeImage ("knob.png", filledImage (100, 6400, juce::Colour (0xFF3060A0)));
    auto& s = showKnob ("k.set(\"filmstripImage\", " + file + ");\nk.set(\"numStrips\", 64);\n");

    auto* laf = dynamic_cast<FilmstripLookAndFeel*> (s.getOwnedLookAndFeel());
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (&s.getLookAndFeel(), laf);
    EXPECT_EQ (laf->widthOfEachStrip, 100);
    EXPECT_EQ (laf->heightOfEachStrip, 100);
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);

    run ("k.set(\"isVertical\", false)");
    // The same pointer means the look and feel was not built again for a change of orientation.
    EXPECT_EQ (s.getOwnedLookAndFeel(), laf);

    run ("k.set(\"scaleFactor\", 0.5)");
    // Fetched anew instead of using laf, because a new scale factor has the look and feel rebuilt
    // and the old object need not exist any more.
    auto* rebuilt = dynamic_cast<FilmstripLookAndFeel*> (s.getOwnedLookAndFeel());
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_EQ (rebuilt->scaleFactor, 0.5f);
}

TEST_F (SliderWrapperTest, ShowsTheValueInTheTooltip)
{
    auto& s = showKnob ("k.set(\"tooltip\", \"Gain: {VALUE}\");\n");
    run ("k.setValue(0.5)");
    // Compared with the slider's own formatting of 0.5, so the test does not depend on how many
    // decimals are shown.
    EXPECT_EQ (s.getTooltip(), "Gain: " + s.getTextFromValue (0.5));

    // Without the placeholder the text stays as written, even though the value changes in the same
    // run.
    run ("k.set(\"tooltip\", \"Gain\"); k.setValue(0.25)");
    EXPECT_EQ (s.getTooltip(), "Gain");
}

TEST_F (SliderWrapperTest, ThePopupShowsTheScriptsTextOrTheSlidersOwn)
{
    // The function returns a number, which must arrive as text.
    showKnob ("k.setValuePopupFunction(function(value) { return 3; });\n");
    EXPECT_EQ (sliderWrapper().getTextForValuePopup(), "3");

    // Calling a method that does not exist makes the function fail, and the popup then falls back
    // on the slider's text.
    showKnob ("k.setValuePopupFunction(function(value) { return value.noSuchMethod(); });\n");
    EXPECT_EQ (sliderWrapper().getTextForValuePopup(), slider().getTextFromValue (slider().getValue()));
}

// The popup asks on the message thread: while a script holds the lock it does not wait.
TEST_F (SliderWrapperTest, ThePopupShowsTheSlidersOwnTextWhileTheScriptLockIsHeld)
{
    auto& s = showKnob ("k.setValuePopupFunction(function(value) { return \"script\"; });\n");
    auto& scriptLock = LockHelpers::getLockChecked (mc, LockHelpers::Type::ScriptLock);

    // The lock must be held by another thread: a juce::CriticalSection can be entered again by the
    // thread that owns it, so holding it here would hinder nothing. hold() is called inside the
    // ScopedLock's scope, which keeps the lock taken until it returns.
    brindle::test::HeldElsewhere busy ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
        const juce::ScopedLock sl (scriptLock);
        hold();
    });

    // The text is taken while the lock is still held, and compared only after the release.
    const auto text = sliderWrapper().getTextForValuePopup();
    busy.release();

    EXPECT_EQ (text, s.getTextFromValue (s.getValue()));
    // With the lock free the script's text is back, so the fallback above was due to the lock and
    // not to a failing function.
    EXPECT_EQ (sliderWrapper().getTextForValuePopup(), "script");
}

TEST_F (SliderWrapperTest, AUsersKnobDragSetsTheAttributeTheValueAndRunsTheCallback)
{
    auto& s = showKnob (countCalls);
    eval (module(), "Globals.calls = 0");

    // Up by 50 of the 250 pixels that span the range.
    const juce::Point<float> centre (64.0f, 24.0f);
    const auto left = juce::ModifierKeys::leftButtonModifier;
    s.mouseDown (mouseEvent (s, centre, left, centre));
    s.mouseDrag (mouseEvent (s, centre.translated (0.0f, -50.0f), left, centre));
    s.mouseUp (mouseEvent (s, centre.translated (0.0f, -50.0f), juce::ModifierKeys(), centre));

    // 50 / 250 = 0.2 of a range from 0 to 1, starting at 0. The attribute is a float, so it is
    // compared with a wider tolerance.
    EXPECT_NEAR (s.getValue(), 0.2, 1.0e-9);
    EXPECT_NEAR (module().getAttribute (0), 0.2f, 1.0e-6f);
    EXPECT_NEAR ((double) component (module(), "K")->getValue(), 0.2, 1.0e-6);
    // The callback is awaited, unlike the values above, which are already set when the mouse
    // events return. A drag may run it more than once, so at least one call is enough.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return calls() >= 1; }));
    EXPECT_NEAR ((double) eval (module(), "Globals.last"), 0.2, 1.0e-6);
}

TEST_F (SliderWrapperTest, TheRangeThumbsFollowTheSliderAndAUsersDragReachesTheScriptOnce)
{
    auto& s = showKnob ("k.set(\"style\", \"Range\");\nk.set(\"width\", 200);\nk.set(\"height\", 30);\n"
                        "k.setMinValue(0.2);\nk.setMaxValue(0.6);\n"
                        + juce::String (countCalls));
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_DOUBLE_EQ (s.getMinValue(), 0.2);
    EXPECT_DOUBLE_EQ (s.getMaxValue(), 0.6);

    run ("k.setMaxValue(0.7)");
    EXPECT_DOUBLE_EQ (s.getMaxValue(), 0.7) << "a script's change moves the thumb";

    eval (module(), "Globals.calls = 0");
    const auto left = juce::ModifierKeys::leftButtonModifier;
    // The drag starts on the upper thumb, at the position of 0.7, and ends at the right edge of
    // the 200 pixel wide slider, which is the range's end, 1.0.
    const juce::Point<float> thumb ((float) s.getPositionOfValue (0.7), 15.0f), end (200.0f, 15.0f);
    s.mouseDown (mouseEvent (s, thumb, left, thumb));
    s.mouseDrag (mouseEvent (s, end, left, thumb));
    s.mouseUp (mouseEvent (s, end, juce::ModifierKeys(), thumb));

    // The slider announces thumb moves asynchronously.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return calls() == 1; }));
    EXPECT_EQ ((double) eval (module(), "k.getMaxValue()"), 1.0);
    EXPECT_DOUBLE_EQ ((double) eval (module(), "k.getMinValue()"), 0.2);
    // Delivering the updates again checks that the new value does not come back through the widget
    // as a second call.
    deliverUpdates();
    EXPECT_EQ (calls(), 1);
    EXPECT_EQ (module().getAttribute (0), 0.0f) << "the thumbs send nothing to the module";
}

TEST_F (SliderWrapperTest, TakesTheScriptsModifiers)
{
    using T = SliderWithShiftTextBox;
    const auto doubleClick = T::doubleClickFlag | T::noKeyModifierFlag;
    const auto altDoubleClick = T::doubleClickFlag | juce::ModifierKeys::altModifier;

    auto& plain = showKnob ("");
    EXPECT_FALSE (plain.matches (T::TextInput, doubleClick));
    // The same event is tried again below, where it matches once the script has set modifiers of
    // its own.
    EXPECT_FALSE (plain.matches (T::ResetToDefault, altDoubleClick)) << "a key held misses the second group";

    // Only TextInput is named here. The checks on ResetToDefault, FineTune and ContextMenu cover
    // actions that this object leaves out.
    auto& s = showKnob ("const m = k.createModifiers();\nk.setModifiers(m.TextInput, m.doubleClick);\n");
    EXPECT_TRUE (s.matches (T::TextInput, doubleClick));
    EXPECT_FALSE (s.matches (T::TextInput, juce::ModifierKeys::shiftModifier | T::noKeyModifierFlag));
    EXPECT_TRUE (s.matches (T::ResetToDefault, altDoubleClick)) << "an action the object leaves out gets its first group alone";
    EXPECT_TRUE (s.matches (T::FineTune, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (s.matches (T::ContextMenu, juce::ModifierKeys::rightButtonModifier));
}
} // namespace norvo::test

#include "engine/core/controller/CustomAutomationModel.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "ui/toolkit/widgets/NvSlider.h"
#include "tests/support/JucesXEvents.h"
#include "tests/support/WindowInput.h"

#include <thread>
#include <utility>
#include <vector>

namespace norvo::test
{
namespace
{
using Gain = norvo::GainEffect;

struct TextCase
{
    NvSlider::Mode mode;
    double value;
    const char* text;
};

struct ReadCase
{
    NvSlider::Mode mode;
    const char* text;
    double value;
};

// One notch of the wheel away from the user, at the slider's point (10, 10), stamped with its time.
void wheelNotch (NvSlider& s, juce::ModifierKeys mods, juce::Time at)
{
    juce::MouseWheelDetails notch;
    notch.deltaX = 0.0f;
    notch.deltaY = 50.0f / 256.0f;
    notch.isReversed = false;
    notch.isSmooth = false;
    notch.isInertial = false;

    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, mods,
                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                              juce::MouseInputSource::defaultTiltY, &s, &s, at, { 10.0f, 10.0f }, at, 0, false);
    s.mouseWheelMove (e, notch);
}

class SliderTest : public WidgetTest
{
protected:
    SliderTest() { place (slider, Gain::Delay, "Delay", 0); }

    // A plain horizontal slider of 0 to 100 on one of the effect's attributes.
    void place (NvSlider& s, int attribute, const juce::String& name, int y)
    {
        window.addAndMakeVisible (s);
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setBounds (0, y, 200, 30);
        s.setup (fx, attribute, name);
        s.setMode (NvSlider::Linear, 0.0, 100.0, NvSlider::notGiven, 1.0);
    }

    // A left-button drag from one x to another, as the mouse gives it.
    void drag (NvSlider& s, float fromX, float toX)
    {
        const juce::Point<float> down (fromX, 15.0f), to (toX, 15.0f);
        s.mouseDown (click (s, down));
        s.mouseDrag (mouseEvent (s, to, juce::ModifierKeys::leftButtonModifier, down));
        s.mouseUp (mouseEvent (s, to, juce::ModifierKeys(), down));
    }

    NvSlider slider { "Delay" };
};
} // namespace

TEST (NvSliderTextTest, ShowsAndReadsValuesInEachDisplayMode)
{
    NvSlider s ("s");

    const TextCase shown[] = {
        { NvSlider::Frequency, 12.34, "12.3 Hz" },
        { NvSlider::Frequency, 440.4, "440 Hz" },
        { NvSlider::Frequency, 1500.0, "1.5 kHz" },
        { NvSlider::TempoSync, 18.6, "Invalid" },
        { NvSlider::TempoSync, 18.4, "1/64T" },
        { NvSlider::Pan, 0.5, "50R" },
        { NvSlider::Pan, -0.25, "25L" },
        { NvSlider::Pan, 0.0, "0L" },
        { NvSlider::NormalizedPercentage, 0.425, "42%" },
    };

    for (const auto& c : shown)
    {
        s.setMode (c.mode);
        EXPECT_EQ (s.getTextFromValue (c.value), c.text) << c.value;
    }

    // A "k" means thousands however it is written; a text that names no value reads as the
    // value the slider has.
    const ReadCase read[] = {
        { NvSlider::Frequency, "2.5 kHz", 2500.0 },
        { NvSlider::Frequency, "2.5 khz", 2500.0 },
        { NvSlider::Frequency, "3k", 3000.0 },
        { NvSlider::Frequency, "abc", 1234.0 },
        { NvSlider::Decibel, "+6", 6.0 },
        { NvSlider::Decibel, "-6 dB", -6.0 },
        { NvSlider::Decibel, "loud", 1234.0 },
        { NvSlider::NormalizedPercentage, "42", 0.42 },
        { NvSlider::TempoSync, "1/8T", 9.0 },
        { NvSlider::TempoSync, "no such tempo", 1234.0 },
    };

    for (const auto& c : read)
    {
        s.setMode (c.mode, -10000.0, 10000.0);
        s.setValue (1234.0, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (s.getValueFromText (c.text), c.value) << c.text;
    }

    // A boost shows its sign; a cut and nothing show as they are.
    s.setMode (NvSlider::Decibel, -18.0, 18.0, NvSlider::notGiven, 0.1);
    EXPECT_EQ (s.getTextFromValue (6.0), "+6.0 dB");
    EXPECT_EQ (s.getTextFromValue (-6.0), "-6.0 dB");
    EXPECT_EQ (s.getTextFromValue (0.0), "0.0 dB");
    EXPECT_EQ (s.getTextFromValue (0.01), "0.0 dB");
}

TEST (NvSliderTextTest, ModeRangesSkewTheirCentreToTheMiddle)
{
    struct Case
    {
        NvSlider::Mode mode;
        double start, end, interval, skew;
    };

    // ln 0.5 / ln ((c - s) / (e - s)), worked out apart from the code.
    const Case cases[] = {
        { NvSlider::Frequency, 20.0, 20000.0, 1.0, 0.26631956334878903 },
        { NvSlider::Decibel, -100.0, 0.0, 0.1, 3.4927886207911554 },
        { NvSlider::Time, 0.0, 20000.0, 1.0, 0.23137821315975918 },
        { NvSlider::TempoSync, 0.0, 18.0, 1.0, 1.0 },
        { NvSlider::Pan, -100.0, 100.0, 1.0, 1.0 },
        { NvSlider::NormalizedPercentage, 0.0, 1.0, 0.01, 1.0 },
    };

    for (const auto& c : cases)
    {
        const auto r = NvSlider::getRangeForMode (c.mode);
        EXPECT_EQ (r.start, c.start);
        EXPECT_EQ (r.end, c.end);
        EXPECT_DOUBLE_EQ (r.interval, c.interval);
        EXPECT_NEAR (r.skew, c.skew, 1e-12) << c.mode;
    }

    NvSlider s ("s");
    s.setMode (NvSlider::Linear, 0.0, 100.0, 25.0, 1.0);
    EXPECT_DOUBLE_EQ (s.getRange().skew, 0.5);
    EXPECT_NEAR (s.getSkewFactor(), 0.5, 1e-12);
}

TEST (NvSliderTextTest, ARangeThatSpansNothingNormalisesToZero)
{
    EXPECT_EQ (NvSlider::normalise (RangeMapping::makeRange (5.0, 5.0), 5.0), 0.0);
    EXPECT_EQ (NvSlider::normalise (RangeMapping::makeRange (5.0, 5.0), 7.0), 0.0);
    EXPECT_DOUBLE_EQ (NvSlider::normalise (RangeMapping::makeRange (0.0, 100.0), 25.0), 0.25);
    EXPECT_DOUBLE_EQ (NvSlider::normalise (RangeMapping::makeRange (0.0, 100.0), 250.0), 1.0);
}

TEST_F (SliderTest, ADragIsOneUndoStepBackToItsStartValue)
{
    fx->setInternalAttribute (Gain::Delay, 10.0f);
    slider.updateValue (juce::dontSendNotification);
    mc.getControlUndoManager()->clearUndoHistory();

    drag (slider, 20.0f, 400.0f);
    EXPECT_EQ (attribute (Gain::Delay), 100.0f);

    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (attribute (Gain::Delay), 10.0f);
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());
}

TEST_F (SliderTest, WithoutSendValueOnDragTheModuleGetsTheValueAtTheEndOnly)
{
    fx->setInternalAttribute (Gain::Delay, 10.0f);
    slider.updateValue (juce::dontSendNotification);
    slider.sendValueOnDrag = false;

    const juce::Point<float> down (20.0f, 15.0f), to (400.0f, 15.0f);
    slider.mouseDown (click (slider, down));
    slider.mouseDrag (mouseEvent (slider, to, juce::ModifierKeys::leftButtonModifier, down));
    EXPECT_EQ (slider.getValue(), 100.0);
    EXPECT_EQ (attribute (Gain::Delay), 10.0f);

    slider.mouseUp (mouseEvent (slider, to, juce::ModifierKeys(), down));
    EXPECT_EQ (attribute (Gain::Delay), 100.0f);
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (attribute (Gain::Delay), 10.0f);
}

TEST_F (SliderTest, OnAMacroItDrivesTheSlotWith127TimesItsPosition)
{
    connectWritable (0, Gain::Delay, 0.0, 100.0);
    slider.setValue (25.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (slot (0).getCurrentValue(), 31.75f);

    // A skewed range drives the slot by the skewed position: 127 × 0.5^(ln 0.5 / ln 0.1).
    slider.setMode (NvSlider::Linear, 0.0, 100.0, 10.0, 1.0);
    slider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_NEAR (slot (0).getCurrentValue(), 103.08243353270296, 1e-4);
}

TEST_F (SliderTest, WithoutUndoASecondWidgetOnTheAttributeStillFollows)
{
    NvSlider other ("other");
    other.setup (fx, Gain::Delay, "Delay");
    other.setMode (NvSlider::Linear, 0.0, 100.0, NvSlider::notGiven, 1.0);

    slider.useUndoManager = false;
    slider.onTextValueChange (40.0);
    EXPECT_EQ (attribute (Gain::Delay), 40.0f);
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return other.getValue() == 40.0; }));
}

TEST_F (SliderTest, LearningLeavesTheAttributeInTheLearningSlotOnly)
{
    connectWritable (0, Gain::Delay, 0.0, 100.0);
    chain().setMacroLearnIndex (3);

    slider.mouseDown (click (slider, { 20.0f, 15.0f }));
    slider.mouseUp (click (slider, { 20.0f, 15.0f }, juce::ModifierKeys()));
    chain().setMacroLearnIndex (-1);

    EXPECT_EQ (chain().getMacroIndexForParameter (fx, Gain::Delay), 3);
    EXPECT_EQ (slot (0).findParameterIndex (fx, Gain::Delay), -1);
    EXPECT_EQ (slot (3).getParameter (0).parameterName, "Delay");
    EXPECT_EQ (slot (3).getParameter (0).converter.stepSize, 1.0);
}

TEST_F (SliderTest, TheBadgeFollowsItsOwnAttributeOnTheMessageThreadOnly)
{
    norvo::GainEffect* otherFx = new norvo::GainEffect (&mc, "Gain2");
    chain().getEffectChain().getHandler()->add (otherFx, nullptr);

    chain().sendMacroConnectionChangeMessage (1, otherFx, Gain::Delay, true, juce::sendNotificationSync);
    chain().sendMacroConnectionChangeMessage (1, fx, Gain::Width, true, juce::sendNotificationSync);
    deliverMessages();
    EXPECT_EQ (slider.getMacroIndex(), -1);
    EXPECT_FALSE (slider.getNumberTag().isVisible());

    // Connected from a worker: the widget changes only once the message thread runs.
    std::thread worker ([&] { chain().sendMacroConnectionChangeMessage (1, fx, Gain::Delay, true, juce::sendNotificationSync); });
    worker.join();
    EXPECT_EQ (slider.getMacroIndex(), -1);
    EXPECT_FALSE (slider.getNumberTag().isVisible());

    deliverMessages();
    EXPECT_EQ (slider.getMacroIndex(), 1);
    EXPECT_TRUE (slider.getNumberTag().isVisible());
    EXPECT_EQ (slider.getNumberTag().getNumber(), 2);
    EXPECT_EQ (slider.getNumberTag().getBounds(), slider.getLocalBounds());

    chain().sendMacroConnectionChangeMessage (1, fx, Gain::Delay, false, juce::sendNotificationSync);
    deliverMessages();
    EXPECT_FALSE (slider.getNumberTag().isVisible());
    EXPECT_EQ (slider.getNumberTag().getNumber(), 0);
}

// An attribute and a custom automation slot may share an index: each widget takes only the
// connections of its own kind.
TEST_F (SliderTest, ACustomAutomationWidgetAndAPlainOneEachTakeOnlyTheirOwnKindOfConnection)
{
    struct TwoSlots : public CustomAutomationModel
    {
        bool isUsingCustomDataModel() const override { return true; }
        int getNumCustomAutomationSlots() const override { return ids.size(); }
        int getCustomAutomationIndex (const juce::String& id) const override { return ids.indexOf (id); }
        juce::String getCustomAutomationId (int index) const override { return ids[index]; }
        void setCustomAutomationValue (int, float) override {}
        void addSlotValueListener (int, ValueListener*) override {}
        void removeSlotValueListener (int, ValueListener*) override {}
        juce::StringArray ids { "A", "B" };
    } model;

    ASSERT_EQ (model.getCustomAutomationIndex ("B"), (int) Gain::Delay);
    mc.setCustomAutomationModel (&model);

    NvSlider custom ("custom");
    custom.customAutomationId = "B";
    custom.setup (fx, -1, "B");

    const struct
    {
        int slotIndex;
        bool entryIsCustom;
        int plainSlot, customSlot;
    } cases[] = { { 0, false, 0, -1 }, { 1, true, 0, 1 } };

    for (const auto& c : cases)
    {
        slot (c.slotIndex).addParameter (fx, Gain::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 100.0), c.entryIsCustom);
        deliverMessages();
        EXPECT_EQ (slider.getMacroIndex(), c.plainSlot) << c.slotIndex;
        EXPECT_EQ (custom.getMacroIndex(), c.customSlot) << c.slotIndex;
    }

    mc.setCustomAutomationModel (nullptr);
}

TEST_F (SliderTest, TypedTextPastAnEndGoesToThatEndAndTextWithoutAValueChangesNothing)
{
    fx->setInternalAttribute (Gain::Delay, 10.0f);
    slider.updateValue (juce::dontSendNotification);

    // Return and a lost focus apply the text, Escape drops it. The focus goes to another control
    // of the window before its loss is told: a box told while it has the keys again stays open.
    juce::TextEditor other;
    window.addAndMakeVisible (other);
    other.setBounds (0, 200, 100, 20);
    using Close = void (juce::TextEditor::Listener::*) (juce::TextEditor&);
    const Close returnKey = &juce::TextEditor::Listener::textEditorReturnKeyPressed;
    const Close escapeKey = &juce::TextEditor::Listener::textEditorEscapeKeyPressed;
    const Close focusLost = &juce::TextEditor::Listener::textEditorFocusLost;

    const struct
    {
        const char* text;
        Close close;
        float expected;
    } cases[] = { { "55", returnKey, 55.0f }, { "abc", returnKey, 55.0f }, { "", focusLost, 55.0f }, { "500", returnKey, 100.0f }, { "-3", focusLost, 0.0f }, { "20", escapeKey, 0.0f }, { "+7", returnKey, 7.0f } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (slider.onShiftClick (juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier), false));
        auto* box = slider.getTextBox();
        ASSERT_NE (box, nullptr);
        box->setText (c.text, juce::dontSendNotification);

        if (c.close == focusLost)
            other.grabKeyboardFocus();

        (static_cast<juce::TextEditor::Listener&> (slider).*c.close) (*box);
        EXPECT_EQ (slider.getTextBox(), nullptr);
        EXPECT_EQ (attribute (Gain::Delay), c.expected) << c.text;
    }
}

namespace
{
// A slider that reads typed text as the framework's slider does, with the shift-click box.
struct PlainShiftSlider : public juce::Slider,
                          public SliderWithShiftTextBox
{
    PlainShiftSlider() : SliderWithShiftTextBox (static_cast<juce::Slider&> (*this)) {}
};
} // namespace

// A text that names no number leaves a slider without a reader of its own where it was, as
// the framework's reader would take it as 0; a number past an end goes to that end.
TEST (SliderShiftBoxTest, APlainSliderTakesTypedNumbersIntoItsRangeAndTextWithoutOneChangesNothing)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] = { { "", 0.25 }, { "abc", 0.25 }, { "nan", 0.25 }, { "-inf", 0.25 }, { "0.5", 0.5 }, { "+7 ms", 1.0 }, { "-3", 0.0 } };

    for (const auto& c : cases)
    {
        PlainShiftSlider s;
        s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s.setRange (0.0, 1.0, 0.0);
        s.setValue (0.25, juce::dontSendNotification);
        s.setSize (200, 30);

        ASSERT_TRUE (s.onShiftClick (juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier), false));
        ASSERT_NE (s.getTextBox(), nullptr);
        s.getTextBox()->setText (c.text, juce::dontSendNotification);
        s.closeTextBox (true);
        EXPECT_EQ (s.getValue(), c.expected) << c.text;
    }
}

// With real events at the window: a shift-click opens the slider's box with the keyboard in it,
// the typed value lands on Return and on a click elsewhere in the window, and Escape drops it;
// each way the box ends.
TEST_F (SliderTest, TheShiftClickBoxTakesTypedKeysAndEndsOnAClickElsewhere)
{
    juce::Component elsewhere;
    window.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 200, 400, 100);
    brindle::test::XHand hand (window);
    window.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }));

    using enum brindle::test::FieldEnding;

    const struct
    {
        const char* text;
        brindle::test::FieldEnding ending;
        float expected;
    } cases[] = { { "42", returnKey, 42.0f }, { "17", clickElsewhere, 17.0f }, { "90", escapeKey, 17.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        hand.pause();
        ASSERT_TRUE (hand.clickHolding (brindle::test::XHand::shift, { 100, 15 }));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return slider.getTextBox() != nullptr && slider.getTextBox()->hasKeyboardFocus (false); }, 5000)) << "the box opens with the keys";
        ASSERT_TRUE (hand.type (c.text));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return slider.getTextBox() != nullptr && slider.getTextBox()->getText() == c.text; }));

        ASSERT_TRUE (brindle::test::endField (hand, c.ending, { 200, 250 }));

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return slider.getTextBox() == nullptr; })) << "the box ends";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return attribute (Gain::Delay) == c.expected; })) << attribute (Gain::Delay);
    }
}

namespace
{
// The slider's value box in the window's look: a label beside the slider that opens on a
// shift-click.
juce::TextEditor* valueBoxOf (juce::Slider& s)
{
    for (auto* child : s.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getCurrentTextEditor();

    return nullptr;
}
} // namespace

// A value being typed stays open when the window loses the keyboard and has it back before the
// box hears of the loss, and the keys typed next go into it: in the shift-click box and in the
// value box a shift-click opens where the slider shows its value.
TEST_F (SliderTest, AnOpenValueBoxStaysOpenWhenTheKeyboardIsBackBeforeItsLossIsHeard)
{
    GlobalNorvoLookAndFeel look;
    brindle::test::XHand hand (window);
    window.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }));

    const struct
    {
        const char* name;
        bool valueShown;
        const char* typedBefore;
        const char* typedAfter;
        float expected;
    } cases[] = { { "the shift-click box", false, "4", "9", 49.0f }, { "the value box", true, "3", "8", 38.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        slider.setLookAndFeel (c.valueShown ? &look : nullptr);
        slider.setTextBoxStyle (c.valueShown ? juce::Slider::TextBoxRight : juce::Slider::NoTextBox, false, 60, 30);
        const auto box = [&] { return c.valueShown ? valueBoxOf (slider) : slider.getTextBox(); };

        brindle::test::KeyboardAwayAndBack keyboard (window);
        ASSERT_TRUE (keyboard.exists());
        hand.pause();
        ASSERT_TRUE (hand.clickHolding (brindle::test::XHand::shift, { 50, 15 }));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box() != nullptr && box()->hasKeyboardFocus (false); }, 5000)) << "the box opens with the keys";
        ASSERT_TRUE (hand.type (c.typedBefore));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box() != nullptr && box()->getText() == c.typedBefore; })) << "the window has heard the keys are in it";

        keyboard.takeAway();
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return keyboard.isBack(); }, 5000)) << "the window never heard that it lost the keyboard";
        deliverMessages();
        ASSERT_NE (box(), nullptr) << "the box ended though the keyboard was back";
        EXPECT_TRUE (box()->hasKeyboardFocus (false));

        ASSERT_TRUE (hand.type (c.typedAfter));
        ASSERT_TRUE (hand.key ("Return"));
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return box() == nullptr; })) << "the box ends";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return attribute (Gain::Delay) == c.expected; })) << attribute (Gain::Delay);
    }

    slider.setLookAndFeel (nullptr);
}

// The value a mode showed last comes back with the mode; the mode it has already changes nothing.
TEST_F (SliderTest, AModeRestoresTheValueItShowedLast)
{
    slider.setMode (NvSlider::Time);
    fx->setInternalAttribute (Gain::Delay, 500.0f);
    slider.updateValue (juce::dontSendNotification);

    slider.setMode (NvSlider::Frequency);
    EXPECT_EQ (slider.getValue(), 20.0) << "nothing shown in this mode yet: its start";
    fx->setInternalAttribute (Gain::Delay, 1000.0f);
    slider.updateValue (juce::dontSendNotification);

    slider.setMode (NvSlider::Time);
    EXPECT_EQ (slider.getValue(), 500.0);

    slider.setValue (700.0, juce::dontSendNotification);
    slider.setMode (NvSlider::Time);
    EXPECT_EQ (slider.getValue(), 700.0);

    slider.setMode (NvSlider::Frequency);
    EXPECT_EQ (slider.getValue(), 1000.0);
}

TEST_F (SliderTest, APlainDoubleClickResetsToTheDefaultAndShiftOpensTheTextBox)
{
    fx->setInternalAttribute (Gain::Delay, 40.0f);
    slider.updateValue (juce::dontSendNotification);

    slider.mouseDoubleClick (mouseEvent (slider, { 20.0f, 15.0f }, juce::ModifierKeys::leftButtonModifier, { 20.0f, 15.0f }, 2));
    EXPECT_EQ (attribute (Gain::Delay), fx->getDefaultValue (Gain::Delay));
    EXPECT_EQ (slider.getTextBox(), nullptr);

    slider.mouseDown (click (slider, { 20.0f, 15.0f }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_NE (slider.getTextBox(), nullptr);
}

// A reset is an edit like a drag: it reaches the module whether or not drags send on the way,
// and it is one undo step back to the value before it.
TEST_F (SliderTest, ADoubleClickResetReachesTheModuleAndIsOneUndoStep)
{
    for (const bool sendOnDrag : { true, false })
    {
        SCOPED_TRACE (sendOnDrag ? "sending on drag" : "sending at the end");
        slider.sendValueOnDrag = sendOnDrag;
        fx->setInternalAttribute (Gain::Delay, 40.0f);
        slider.updateValue (juce::dontSendNotification);
        mc.getControlUndoManager()->clearUndoHistory();

        slider.mouseDoubleClick (mouseEvent (slider, { 20.0f, 15.0f }, juce::ModifierKeys::leftButtonModifier, { 20.0f, 15.0f }, 2));
        EXPECT_EQ (slider.getValue(), (double) fx->getDefaultValue (Gain::Delay));
        EXPECT_EQ (attribute (Gain::Delay), fx->getDefaultValue (Gain::Delay));

        ASSERT_TRUE (mc.getControlUndoManager()->undo());
        EXPECT_EQ (attribute (Gain::Delay), 40.0f);
        EXPECT_FALSE (mc.getControlUndoManager()->canUndo());
    }
}

// Two edits in quick succession are two steps, each undone on its own.
TEST_F (SliderTest, EachTypedValueIsItsOwnUndoStep)
{
    fx->setInternalAttribute (Gain::Delay, 10.0f);
    slider.updateValue (juce::dontSendNotification);
    mc.getControlUndoManager()->clearUndoHistory();

    for (const auto* text : { "20", "30" })
    {
        ASSERT_TRUE (slider.onShiftClick (juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier), false));
        slider.getTextBox()->setText (text, juce::dontSendNotification);
        slider.closeTextBox (true);
    }

    EXPECT_EQ (attribute (Gain::Delay), 30.0f);
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (attribute (Gain::Delay), 20.0f);
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (attribute (Gain::Delay), 10.0f);
}
// A run of wheel notches on one knob, each less than half a second after the one before, is one
// undo step; a longer pause or a notch on another knob begins the next. The times are the
// events' own, as the display server stamps them.
TEST_F (SliderTest, WheelNotchesCloseTogetherOnOneKnobAreOneUndoStep)
{
    NvSlider other { "Width" };
    place (other, Gain::Width, "Width", 40);

    struct Notch
    {
        bool onOther;
        int atMs;
    };

    const struct
    {
        const char* name;
        std::vector<Notch> notches;
        int steps;
    } cases[] = {
        { "four notches 100 ms apart", { { false, 0 }, { false, 100 }, { false, 200 }, { false, 300 } }, 1 },
        { "a pause of 700 ms in the run", { { false, 0 }, { false, 100 }, { false, 800 }, { false, 900 } }, 2 },
        { "a notch on another knob between", { { false, 0 }, { true, 100 }, { false, 200 } }, 3 },
        { "two knobs, each its own run", { { false, 0 }, { false, 100 }, { true, 200 }, { true, 300 } }, 2 },
    };

    const auto base = juce::Time::getCurrentTime() + juce::RelativeTime::hours (1.0);
    int runs = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fx->setInternalAttribute (Gain::Delay, 50.0f);
        fx->setInternalAttribute (Gain::Width, 50.0f);
        slider.updateValue (juce::dontSendNotification);
        other.updateValue (juce::dontSendNotification);
        mc.getControlUndoManager()->clearUndoHistory();

        // Each case's run starts well apart from the last case's.
        const auto start = base + juce::RelativeTime::seconds (10.0 * ++runs);

        for (const auto& n : c.notches)
        {
            wheelNotch (n.onOther ? other : slider, {}, start + juce::RelativeTime::milliseconds (n.atMs));
        }

        ASSERT_GT (attribute (Gain::Delay), 50.0f) << "the notches turned the knob";

        // Each undo takes something back, and the last brings both knobs to where they began.
        int steps = 0;

        while (mc.getControlUndoManager()->canUndo() && steps < 20)
        {
            const auto before = std::make_pair (attribute (Gain::Delay), attribute (Gain::Width));
            ASSERT_TRUE (mc.getControlUndoManager()->undo());
            EXPECT_NE (std::make_pair (attribute (Gain::Delay), attribute (Gain::Width)), before) << "undo " << steps + 1 << " changed nothing";
            ++steps;
        }

        EXPECT_EQ (steps, c.steps);
        EXPECT_EQ (attribute (Gain::Delay), 50.0f);
        EXPECT_EQ (attribute (Gain::Width), 50.0f);
    }
}

// A modulation-matrix target's sources stand in the slider's menu, ticked while connected and greyed
// while the target takes no more; choosing one toggles it, the edit item hands over the target id.
TEST (NvSliderModulationMenuTest, TheMenuOffersTheTargetsSourcesAndItsEditItem)
{
    NvSlider slider ("S");
    std::vector<std::pair<int, bool>> toggles;
    juce::StringArray edits;

    auto data = new MacroControlledObject::ModulationPopupData();
    data->targetId = "Cutoff";
    data->sourceIds = { "LFO", "Env", "Velocity" };
    data->queryFunction = [] (int index, bool askConnected) { return askConnected ? index == 1 : index != 2; };
    data->toggleFunction = [&toggles] (int index, bool add) { toggles.emplace_back (index, add); };
    slider.setModulationPopupData (data);

    EXPECT_EQ (slider.createContextMenu().getNumItems(), 4) << "the header and three sources, no edit item";

    data->editFunction = [&edits] (const juce::String& text) { edits.add (text); };

    juce::StringArray texts;
    std::vector<std::tuple<int, bool, bool>> states;

    const auto menu = slider.createContextMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        states.emplace_back (item.itemID, item.isEnabled, item.isTicked);
    }

    EXPECT_EQ (texts, juce::StringArray ({ "Modulation", "LFO", "Env", "Velocity", "Edit connections" }));
    const auto first = NvSlider::firstModulationSourceItem;
    EXPECT_EQ (states[1], std::make_tuple (first, true, false));
    EXPECT_EQ (states[2], std::make_tuple (first + 1, true, true));
    EXPECT_EQ (states[3], std::make_tuple (first + 2, false, false)) << "the target takes no further source";

    slider.performContextMenuItem (first);
    slider.performContextMenuItem (first + 1);
    slider.performContextMenuItem (first + 7);
    slider.performContextMenuItem (NvSlider::editModulationItem);
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>> { { 0, true }, { 1, false } }));
    EXPECT_EQ (edits, juce::StringArray ("Cutoff"));

    slider.setModulationPopupData (nullptr);
    EXPECT_EQ (slider.createContextMenu().getNumItems(), 0);
}
} // namespace norvo::test

namespace norvo::test
{
// A wheel notch as the display server gives it moves a gain of 36 dB a fraction of a decibel,
// with Shift one interval; neither ever moves by less than the interval.
TEST (NvSliderWheelTest, ANotchMovesAFractionOfADecibelAndShiftMovesOneInterval)
{
    const struct
    {
        juce::ModifierKeys mods;
        double atMost;
    } cases[] = { { juce::ModifierKeys(), 0.35 }, { juce::ModifierKeys (juce::ModifierKeys::shiftModifier), 0.1 } };

    for (const auto& c : cases)
    {
        NvSlider s ("Gain");
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setRange (-18.0, 18.0, 0.1);
        s.setValue (0.0, juce::dontSendNotification);
        s.setSize (128, 48);
        wheelNotch (s, c.mods, juce::Time::getCurrentTime());

        EXPECT_GE (s.getValue(), 0.1 - 1.0e-9) << c.mods.isShiftDown();
        EXPECT_LE (s.getValue(), c.atMost + 1.0e-9) << c.mods.isShiftDown();
    }
}
} // namespace norvo::test

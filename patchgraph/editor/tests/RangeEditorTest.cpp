#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/RangeComponent.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "tests/support/WindowInput.h"

namespace patchgraph::test
{
namespace
{
using Zone = ParameterSlider::RangeComponent::MousePosition;

/** A window that hosts quasi-modal dialogs, with the knob inside. */
struct Window : public juce::Component, public norvo::ModalBaseWindow
{
    Window() { setSize (400, 300); }
};

class RangeEditorTest : public EditorTest
{
protected:
    void open (juce::ValueTree root = makeChain ("root", { makeNode ("core.test_gain", "g1") }))
    {
        network = load (root);
        slider = std::make_unique<ParameterSlider> (network->getNodeWithId ("g1"), 0);
        window.addAndMakeVisible (*slider);
        slider->setBounds (10, 10, 100, 66);
        deliver();
        slider->showRangeComponent (false);
        editor = slider->getRangeComponent();
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (editor->getBounds(), slider->getBounds());
        settle();
    }

    // Until the fade-in or the zoom back after an edge drag has ended.
    void settle() const
    {
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ! editor->isTimerRunning(); }));
    }

    juce::ValueTree tree() const { return slider->getParameterTree(); }

    ParameterRange stored() const { return readRangeFromTree (tree(), RangeKeySet::NetworkKeys); }

    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        const auto down = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        editor->mouseDown (mouse (*editor, from, down, from));
        editor->mouseDrag (mouse (*editor, to, down, from));
        editor->mouseUp (mouse (*editor, to, mods, from));
        deliver();
        settle();
    }

    void type (Zone zone, const juce::String& text)
    {
        editor->createLabel (zone);
        ASSERT_NE (editor->getLabel(), nullptr);
        editor->getLabel()->setText (text, false);
        editor->textEditorReturnKeyPressed (*editor->getLabel());
        deliver();
    }

    Window window;
    DspNetwork* network = nullptr;
    std::unique_ptr<ParameterSlider> slider;
    ParameterSlider::RangeComponent* editor = nullptr;
};
} // namespace

// The edges move the ends, stopping 5 % short of each other; with Command in quarters of the
// bar; a drag up by one bar height doubles the skew, down halves it.
TEST_F (RangeEditorTest, TheEdgesAndTheSkewFollowTheMouse)
{
    open();
    const auto bar = editor->getBarArea();
    const auto area = editor->getRangeArea (true);
    ASSERT_EQ (editor->getZone ({ area.getX(), 20.0f }), Zone::Min);
    ASSERT_EQ (editor->getZone ({ area.getRight(), 20.0f }), Zone::Max);
    ASSERT_EQ (editor->getZone (area.getCentre()), Zone::Skew);
    ASSERT_EQ (editor->getZone ({ 50.0f, 60.0f }), Zone::Value);

    drag ({ area.getX(), 20.0f }, { area.getX() + 1000.0f, 20.0f });
    EXPECT_NEAR (stored().rng.start, 2.0 * 0.95, 1.0e-9);
    EXPECT_EQ (stored().rng.end, 2.0);

    EXPECT_EQ (editor->getView().rng.start, 0.0) << "the bar zoomed back";
    tree().setProperty (Keys::MinValue, 0.0, nullptr);
    deliver();

    // 0.3 of the bar with Command held moves a quarter.
    const auto right = editor->getRangeArea (true).getRight();
    drag ({ right, 20.0f }, { right - 0.3f * bar.getWidth(), 20.0f }, juce::ModifierKeys::commandModifier);
    EXPECT_NEAR (stored().rng.end, 1.5, 1.0e-9);

    tree().setProperty (Keys::MaxValue, 2.0, nullptr);
    deliver();

    const auto centre = editor->getRangeArea (true).getCentre();
    drag (centre, centre.translated (0.0f, -bar.getHeight()));
    EXPECT_NEAR (stored().rng.skew, 2.0, 1.0e-9);

    deliver();
    drag (centre, centre.translated (0.0f, 20.0f * bar.getHeight()));
    EXPECT_EQ (stored().rng.skew, 0.001) << "never below 0.001";
}

// While a script holds the lock, the range the editor writes is kept back. Until it lands the
// editor shows the kept range: its typed fields, its middle and its menu read it, and the next
// drag and the next inversion start from it, so none of them undoes the edit before.
TEST_F (RangeEditorTest, ARangeKeptWhileAScriptHoldsTheLockIsWhatTheEditorShowsUntilItLands)
{
    open();
    const auto bar = editor->getBarArea();
    const auto cmd = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    const auto halveTheEnd = [&] {
        const auto right = editor->getRangeArea (true).getRight();
        drag ({ right, 20.0f }, { right - 0.55f * bar.getWidth(), 20.0f }, cmd);
    };

    const auto fieldText = [this] (Zone zone) {
        editor->createLabel (zone);
        const auto text = editor->getLabel() != nullptr ? editor->getLabel()->getText() : juce::String ("no field");
        editor->textEditorEscapeKeyPressed (*editor->getLabel());
        deliver();
        return text;
    };

    const auto inversionTicked = [this] {
        const auto menu = editor->createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == ParameterSlider::RangeComponent::InvertRange)
                return it.getItem().isTicked;

        return false;
    };

    auto script = holdScriptLockElsewhere (mc);

    halveTheEnd();
    ASSERT_EQ (stored().rng.end, 2.0) << "the write waits for the script";
    EXPECT_NEAR (editor->getSliderRange().rng.end, 1.0, 1.0e-9);
    EXPECT_NEAR (editor->getMiddleValue(), 0.5, 1.0e-9);
    EXPECT_EQ (fieldText (Zone::Max), slider->getTextFromValue (1.0));
    EXPECT_EQ (fieldText (Zone::Skew), juce::String (0.5));

    halveTheEnd();
    EXPECT_NEAR (editor->getSliderRange().rng.end, 0.5, 1.0e-9) << "the second drag starts at the kept end";

    editor->handleMenuResult (ParameterSlider::RangeComponent::InvertRange);
    EXPECT_TRUE (editor->getSliderRange().inverted);
    EXPECT_TRUE (inversionTicked());
    EXPECT_NEAR (editor->getSliderRange().rng.end, 0.5, 1.0e-9);
    ASSERT_EQ (stored().rng.end, 2.0);

    script.release();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([this] { return ! network->hasPendingUserEdits(); }));
    deliver();

    EXPECT_NEAR (stored().rng.end, 0.5, 1.0e-9);
    EXPECT_TRUE (stored().inverted);
    EXPECT_NEAR (editor->getSliderRange().rng.end, 0.5, 1.0e-9);
    EXPECT_TRUE (editor->getSliderRange().inverted);
    EXPECT_NEAR (slider->getMaximum(), 0.5, 1.0e-9) << "the knob has the landed range";
}

// A typed middle must lie inside the range and text must name a number; otherwise the range
// stays as it is.
TEST_F (RangeEditorTest, TypedNumbersOutsideTheRangeOrWithoutANumberAreRefused)
{
    open();

    struct Row
    {
        Zone zone;
        const char* text;
        double start, end, skew;
    };

    const Row rows[] = {
        { Zone::Skew, "2", 0.0, 2.0, 1.0 },
        { Zone::Skew, "5", 0.0, 2.0, 1.0 },
        { Zone::Skew, "0", 0.0, 2.0, 1.0 },
        { Zone::Skew, "nothing", 0.0, 2.0, 1.0 },
        { Zone::Min, "abc", 0.0, 2.0, 1.0 },
        { Zone::Max, "", 0.0, 2.0, 1.0 },
        { Zone::Skew, "0.5", 0.0, 2.0, 0.5 },
        { Zone::Max, "4", 0.0, 4.0, 0.5 },
    };

    for (const auto& row : rows)
    {
        type (row.zone, row.text);
        const auto r = stored();
        EXPECT_EQ (r.rng.start, row.start) << row.text;
        EXPECT_EQ (r.rng.end, row.end) << row.text;
        EXPECT_NEAR (r.rng.skew, row.skew, 1.0e-9) << row.text;
        EXPECT_TRUE (std::isfinite (r.rng.skew) && r.rng.skew >= 0.001);
    }
}

// Each item of the preset menu loads the preset it names.
TEST_F (RangeEditorTest, EachPresetItemLoadsItsOwnPreset)
{
    open();
    auto& presets = editor->getPresets();
    ASSERT_GT (presets.getNumPresets(), 2);

    juce::Array<int> ids;
    juce::StringArray names;

    const auto menu = editor->createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().itemID >= ParameterSlider::RangeComponent::presetOffset)
        {
            ids.add (it.getItem().itemID);
            names.add (it.getItem().text);
        }
    }

    ASSERT_EQ (ids.size(), presets.getNumPresets());

    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        EXPECT_EQ (names[i], presets.getPreset (i).name);
        editor->handleMenuResult (ids[i]);
        EXPECT_TRUE (stored() == presets.getPreset (i).range) << presets.getPreset (i).name;
    }
}

// A saved preset is written to the preset file, which later editors read; a file that does
// not parse is kept as it is.
TEST_F (RangeEditorTest, ASavedPresetReachesThePresetFile)
{
    open();
    editor->handleMenuResult (ParameterSlider::RangeComponent::SaveRangePreset);
    auto* question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    question->answer ("My Range");

    const auto file = RangePresets::getPresetFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("My Range"));

    juce::ChildProcess lint;
    ASSERT_TRUE (lint.start (juce::StringArray { "xmllint", "--noout", file.getFullPathName() }));
    lint.waitForProcessToFinish (10000);
    EXPECT_EQ (lint.getExitCode(), 0u) << lint.readAllProcessOutput();

    RangePresets later;
    EXPECT_EQ (later.getPreset (later.getNumPresets() - 1).name, "My Range");

    file.replaceWithText ("<Ranges><broken");
    slider->showRangeComponent (false);
    editor = slider->getRangeComponent();
    editor->handleMenuResult (ParameterSlider::RangeComponent::SaveRangePreset);
    question = dynamic_cast<NameQuestion*> (window.getModalComponent());
    ASSERT_NE (question, nullptr);
    question->answer ("Another");
    EXPECT_EQ (file.loadFileAsString(), "<Ranges><broken");
    EXPECT_EQ (mc.messages.size(), 1);
}

// "Invert range", "Reset skew" and "Copy range to source" write the tree; the copy goes to
// the macro that drives the knob, whose range a connection reads.
TEST_F (RangeEditorTest, MenuCommandsWriteTheRange)
{
    auto root = withMacros (makeChain ("root", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain") }), { macro ("M", { { "g1", "Gain" } }) });
    open (root);

    editor->handleMenuResult (ParameterSlider::RangeComponent::InvertRange);
    EXPECT_TRUE (checkRangeInversion (tree()));
    deliver();

    editor->handleMenuResult (ParameterSlider::RangeComponent::CopyRangeToSource);
    const auto macroTree = network->getRootNode()->getValueTree().getChildWithName (Keys::Parameters).getChild (0);
    EXPECT_TRUE (readRangeFromTree (macroTree, RangeKeySet::NetworkKeys) == readRangeFromTree (tree(), RangeKeySet::NetworkKeys));

    bool copyEnabled = false;

    const auto menu = editor->createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == ParameterSlider::RangeComponent::CopyRangeToSource)
            copyEnabled = it.getItem().isEnabled;

    EXPECT_TRUE (copyEnabled);
}

// Alt over a knob opens a temporary editor, once; the range button opens a lasting one, and a
// double click swaps the two kinds.
TEST_F (RangeEditorTest, AltOpensATemporaryEditorOnce)
{
    open();
    slider->clearRangeComponent();

    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    slider->mouseMove (mouse (*slider, { 50, 20 }, alt, { 50, 20 }));
    auto* first = slider->getRangeComponent();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isTemporary());

    slider->mouseMove (mouse (*slider, { 52, 20 }, alt, { 52, 20 }));
    EXPECT_EQ (slider->getRangeComponent(), first);

    first->mouseDoubleClick (mouse (*first, { 50, 20 }, alt, { 50, 20 }, 2));
    EXPECT_FALSE (first->isTemporary());
    first->mouseDoubleClick (mouse (*first, { 50, 20 }, alt, { 50, 20 }, 2));
    EXPECT_TRUE (first->isTemporary());

    first->close (0);
    deliver();
    EXPECT_EQ (slider->getRangeComponent(), nullptr);
    EXPECT_EQ (slider->getAlpha(), 1.0f);
}

// With real events at the window: a shift-click below the bar opens the value's field with the
// keyboard in it; the typed value lands on Return and on a click elsewhere in the window, Escape
// drops it, and each way the field ends.
TEST_F (RangeEditorTest, TheTypedValueLandsOnReturnOrAClickElsewhereAndEscapeDropsIt)
{
    open();
    window.addToDesktop (0);
    window.setVisible (true);
    brindle::test::XHand hand (window);
    window.toFront (true);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }));

    const auto below = window.getLocalPoint (editor, juce::Point<int> (50, 60));
    ASSERT_EQ (editor->getZone (juce::Point<int> (50, 60).toFloat()), Zone::Value);

    using enum brindle::test::FieldEnding;

    const struct
    {
        const char* text;
        brindle::test::FieldEnding ending;
        double expected;
    } cases[] = { { "1.5", returnKey, 1.5 }, { "0.25", clickElsewhere, 0.25 }, { "1.75", escapeKey, 0.25 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        hand.pause();
        ASSERT_TRUE (hand.clickHolding (brindle::test::XHand::shift, below));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getLabel() != nullptr && editor->getLabel()->hasKeyboardFocus (false); }, 5000))
            << "the field opens with the keys";
        ASSERT_TRUE (hand.type (c.text));
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getLabel() != nullptr && editor->getLabel()->getText() == c.text; }));

        ASSERT_TRUE (brindle::test::endField (hand, c.ending, { 300, 250 }));

        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return editor->getLabel() == nullptr; })) << "the field ends";
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return (double) tree()[Keys::Value] == c.expected; })) << tree()[Keys::Value].toString();
        deliver();
        EXPECT_EQ ((double) tree()[Keys::Value], c.expected) << "and stays";
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The middle the editor offers lies on the range's steps, which count from its start.
TEST_F (RangeEditorTest, TheMiddleOfASteppedRangeIsOneOfItsSteps)
{
    struct Row
    {
        double start, end, step, middle;
    };

    for (const auto& row : { Row { 0.0, 10.0, 1.0, 5.0 }, Row { 0.0, 1.0, 0.0, 0.5 }, Row { 0.5, 10.5, 1.0, 5.5 }, Row { -3.0, 4.0, 2.0, -1.0 } })
    {
        SCOPED_TRACE (juce::String (row.start) + " to " + juce::String (row.end));
        auto gain = makeNode ("core.test_gain", "g1");
        auto root = makeChain ("root", { gain });
        juce::ValueTree p (Keys::Parameter,
                           { { Keys::ID, "Gain" }, { Keys::MinValue, row.start }, { Keys::MaxValue, row.end }, { Keys::StepSize, row.step }, { Keys::Value, row.start } });
        gain.getOrCreateChildWithName (Keys::Parameters, nullptr).addChild (p, -1, nullptr);
        open (root);
        EXPECT_NEAR (editor->getMiddleValue(), row.middle, 1.0e-9);
        slider = nullptr;
    }
}
} // namespace patchgraph::test

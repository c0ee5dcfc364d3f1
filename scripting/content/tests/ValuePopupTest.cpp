#include "scripting/content/laf/CSSLaf.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "scripting/content/tests/WrapperTestSupport.h"
#include "scripting/content/views/ValuePopup.h"

#include "tests/support/MessageLoop.h"

#include <cmath>

namespace norvo::test
{
namespace
{
using Popup = ScriptCreatedComponentWrapper::ValuePopup;

constexpr const char* knobAt30And40 = "const k = Content.addKnob(\"K\", 30, 40);\n";

class ValuePopupTest : public ContentViewTest
{
protected:
    ~ValuePopupTest() override
    {
        popupWrapper.reset();

        if (contentView != nullptr && contentView->isOnDesktop())
            contentView->removeFromDesktop();
    }

    // A recording wrapper of "K" whose widget is shown in the view at the knob's place.
    RecordingWrapper& showKnob (const juce::String& onInit, const juce::String& text)
    {
        showInterface (onInit);
        popupWrapper = std::make_unique<RecordingWrapper> (&view(), component (module(), "K"));
        popupWrapper->popupText = text;
        view().addAndMakeVisible (popupWrapper->getComponent());
        return *popupWrapper;
    }

    // The box the view's popup style gives a text: its width, the margins and 5 more.
    juce::Rectangle<int> expectedBox (const juce::String& text, int margin)
    {
        const auto& font = view().getValuePopupProperties()->font;
        return { (int) std::ceil (font.getStringWidthFloat (text)) + 2 * margin + 5, (int) font.getHeight() + 2 * margin };
    }

    static juce::Image snapshotOf (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

    std::unique_ptr<RecordingWrapper> popupWrapper;
};

void expectColourNear (juce::Colour actual, juce::Colour expected, const char* where)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), 2) << where;
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << where;
}
} // namespace

// Without script data: a 2 px white outline around a 0xAA222222 fill, the font 14 high, 3 px of
// margin each way and 5 more in width, placed where the wrapper type asks.
TEST_F (ValuePopupTest, DefaultStyleDrawsAWhiteOutlineOnADarkFillSizedToTheText)
{
    auto& w = showKnob (knobAt30And40, "0.75 dB");
    w.showValuePopup();
    auto* popup = w.getCurrentPopup();
    ASSERT_NE (popup, nullptr);

    EXPECT_EQ (popup->getParentComponent(), &view());
    EXPECT_TRUE (popup->isAlwaysOnTop());
    EXPECT_EQ (popup->getText(), "0.75 dB");
    EXPECT_EQ (view().getValuePopupProperties()->font.getHeight(), 14.0f);
    EXPECT_EQ (popup->getLocalBounds(), expectedBox ("0.75 dB", 3));
    EXPECT_EQ (popup->getHeight(), 20);
    EXPECT_EQ (popup->getPosition(), w.getComponent()->getBounds().getBottomLeft());

    const auto image = snapshotOf (*popup);
    const int middle = popup->getHeight() / 2;
    expectColourNear (image.getPixelAt (0, middle), juce::Colours::white, "left outline");
    expectColourNear (image.getPixelAt (1, middle), juce::Colours::white, "left outline, inner pixel");
    expectColourNear (image.getPixelAt (popup->getWidth() - 1, middle), juce::Colours::white, "right outline");
    expectColourNear (image.getPixelAt (3, middle), juce::Colour (0xAA222222), "fill beside the text");
}

// "setValuePopupData" with only a margin keeps the other defaults; 10 instead of 3 adds 14 to
// both sides of the box.
TEST_F (ValuePopupTest, AScriptMarginKeepsTheOtherDefaultsAndGrowsTheBoxBothWays)
{
    const juce::String text ("440 Hz");
    showKnob (knobAt30And40, text).showValuePopup();
    const auto defaultSize = popupWrapper->getCurrentPopup()->getBounds();

    auto& w = showKnob (juce::String (knobAt30And40) + "Content.setValuePopupData({\"margin\": 10});\n", text);
    w.showValuePopup();
    auto* popup = w.getCurrentPopup();
    ASSERT_NE (popup, nullptr);

    EXPECT_EQ (popup->getWidth(), defaultSize.getWidth() + 14);
    EXPECT_EQ (popup->getHeight(), defaultSize.getHeight() + 14);
    EXPECT_EQ (popup->getBounds().getWidth(), expectedBox (text, 10).getWidth());

    const auto* style = view().getValuePopupProperties();
    EXPECT_EQ (style->borderSize, 2.0f);
    EXPECT_EQ (style->borderRadius, 2.0f);
    EXPECT_EQ (style->fontSize, 14.0f);
    EXPECT_EQ (style->bgColour, juce::Colours::white);
    EXPECT_EQ (style->itemColour, juce::Colour (0xAA222222));
    EXPECT_EQ (style->itemColour2, juce::Colour (0xAA222222));
    EXPECT_EQ (style->textColour, juce::Colours::white);
}

// A tick with the same text leaves the box alone (a size set meanwhile stays); a new text
// sizes it anew at its place, which the slider's popup keeps while it is dragged.
TEST_F (ValuePopupTest, OnlyANewTextResizesTheBoxAtItsPlace)
{
    auto& w = showKnob (knobAt30And40, "1");
    w.showValuePopup();
    auto* popup = w.getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    const auto place = popup->getPosition();

    popup->setSize (3, 4);
    popup->timerCallback();
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (place.x, place.y, 3, 4));

    w.popupText = "1000";
    popup->timerCallback();
    EXPECT_EQ (popup->getText(), "1000");
    EXPECT_EQ (popup->getBounds(), expectedBox ("1000", 3).withPosition (place));
}

// A widget drawn by a style sheet with a "label" rule gets the box that rule gives the text, drawn
// by the sheet; the script's pseudo state reaches the widget with every repaint it asks for.
TEST_F (ValuePopupTest, AStyleSheetLabelRuleSizesAndDrawsTheBox)
{
    auto& w = showKnob (juce::String (knobAt30And40)
                            + "const laf = Content.createLocalLookAndFeel();\n"
                              "laf.setInlineStyleSheet(\"label { background-color: #FF0000FF; padding: 6px; font-size: 20px; }\");\n"
                              "k.setLocalLookAndFeel(laf);\n",
                        "-3 dB");
    auto* laf = dynamic_cast<ScriptingObjects::CSSLaf*> (w.getOwnedLookAndFeel());
    ASSERT_NE (laf, nullptr);

    w.showValuePopup();
    auto* popup = w.getCurrentPopup();
    ASSERT_NE (popup, nullptr);

    const auto sheetBox = laf->getValuePopupSize (*w.getComponent(), "-3 dB");
    EXPECT_GE (sheetBox.getHeight(), 32) << "the sheet's font and padding";
    EXPECT_EQ (popup->getLocalBounds(), sheetBox);
    EXPECT_NE (popup->getLocalBounds(), expectedBox ("-3 dB", 3));
    EXPECT_EQ (snapshotOf (*popup).getPixelAt (2, popup->getHeight() / 2).getARGB(), 0xFF0000FFu);

    eval (module(), "k.setStyleSheetPseudoState(\":hover\")");
    const auto state = component (module(), "K")->getPseudoState();
    EXPECT_NE (state, 0);
    EXPECT_TRUE (brindle::test::runMessageLoopUntil (
        [&] { return (int) w.getComponent()->getProperties()[ContentKeys::manualPseudoState] == state; }));
}

// The popup goes into the wrapper's view only while the widget is shown there.
TEST_F (ValuePopupTest, AWidgetOutsideTheViewGetsNoPopup)
{
    showInterface (knobAt30And40);
    auto* knob = component (module(), "K");

    RecordingWrapper noView (nullptr, knob);
    noView.popupText = "1";
    noView.showValuePopup();
    noView.updatePopupPosition();
    EXPECT_EQ (noView.getCurrentPopup(), nullptr);

    RecordingWrapper notShown (&view(), knob);
    notShown.popupText = "1";
    notShown.showValuePopup();
    EXPECT_EQ (notShown.getCurrentPopup(), nullptr);

    juce::Component holder;
    holder.addAndMakeVisible (notShown.getComponent());
    notShown.showValuePopup();
    EXPECT_EQ (notShown.getCurrentPopup(), nullptr);
    holder.removeAllChildren();
}

// The handler's tick hides and deletes the popup; a shown one leaves a fading picture in the view
// that the animator takes away. A popup opened while the close is pending is the one it closes.
TEST_F (ValuePopupTest, TheHandlerClosesThePopupWithAFadeAfterItsDelay)
{
    auto& w = showKnob (knobAt30And40, "0.5");
    view().addToDesktop (0);
    view().setVisible (true);

    w.showValuePopup();
    w.getValuePopupHandler().startTimer (200);
    w.showValuePopup();
    ASSERT_NE (w.getCurrentPopup(), nullptr);
    ASSERT_TRUE (w.getCurrentPopup()->isShowing());

    const auto before = view().getChildren();
    const auto added = [&] {
        juce::Array<juce::Component*> children;

        for (auto* child : view().getChildren())
            if (! before.contains (child))
                children.add (child);

        return children;
    };

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return w.getCurrentPopup() == nullptr; }, 3000));
    EXPECT_FALSE (w.getValuePopupHandler().isTimerRunning());
    ASSERT_EQ (added().size(), 1) << "one fading picture of the popup";
    EXPECT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating());

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return added().isEmpty(); }, 3000));

    w.getValuePopupHandler().timerCallback();
    EXPECT_EQ (w.getCurrentPopup(), nullptr);
}
} // namespace norvo::test

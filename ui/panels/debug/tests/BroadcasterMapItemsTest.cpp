/*
 * Checks the items of the broadcaster map: rows that show component properties, a value meter and
 * rows that show module parameters. The tests stop each item they animate and then call
 * timerCallback() themselves, so a fade can be counted in exact ticks. What an item draws is
 * checked by painting it into an image and reading single pixels.
 */
#include "scripting/content/tests/ContentTestSupport.h"
#include "ui/panels/debug/BroadcasterMapItems.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
class BroadcasterMapItemsTest : public PooledContentTest
{
protected:
    // The image starts out fully transparent, so the alpha of a pixel tells how much the component
    // itself has drawn there.
    static juce::Image paintOf (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    // The middle of the circle a row draws at the right end of its pill.
    static juce::Colour circleCentreOf (LiveUpdateVarBody& row)
    {
        // The insets must match the pill the row draws. For a row of 100 by 32, the pill spans x 6
        // to 94 and y 8 to 24, the circle's square is 16 wide from x 78, and the pixel read is
        // (86, 16).
        const auto r = row.getLocalBounds().toFloat().reduced (6.0f, 8.0f);
        const auto m = juce::jmin (r.getWidth(), r.getHeight());
        const auto centre = juce::Rectangle<float> (r.getRight() - m, r.getY(), m, m).getCentre().roundToInt();
        return paintOf (row).getPixelAt (centre.x, centre.y);
    }
};
} // namespace

TEST_F (BroadcasterMapItemsTest, PropertyRowsShowAColourDotACheckAndTextAndFadeAfterAChange)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n"
                            "k.set(\"itemColour\", 0xFF00FF00);\n"
                            "k.set(\"text\", \"Cutoff\");\n");
    auto* knob = component (p, "Knob");
    ComponentPropertyMapItem item (knob, { "itemColour", "enabled", "text" });
    item.stop();

    const auto& rows = item.getRows();
    ASSERT_EQ (rows.size(), 3);
    EXPECT_EQ (rows[0]->getDisplayMode(), LiveUpdateVarBody::ColourDot);
    EXPECT_EQ (rows[1]->getDisplayMode(), LiveUpdateVarBody::Check);
    EXPECT_EQ (rows[2]->getDisplayMode(), LiveUpdateVarBody::Text);

    for (auto* r : rows)
    {
        r->stop();
        r->timerCallback();
    }

    EXPECT_EQ (rows[2]->getLabelText(), "text: Cutoff");
    EXPECT_EQ (circleCentreOf (*rows[0]), juce::Colour (0xff00ff00));
    // Kept from before the property changes, to compare with the open circle at the end.
    const auto checked = circleCentreOf (*rows[1]).getAlpha();

    EXPECT_EQ (item.getHeight(), 3 * 32 + ComponentPropertyMapItem::marginTop + ComponentPropertyMapItem::margin);
    // The text row is the widest of the three, so it alone sets the width of the item.
    EXPECT_EQ (item.getWidth(), rows[2]->getPreferredWidth() + 2 * ComponentPropertyMapItem::margin);

    // the first tick saw the values for the first time: they fade from there
    auto& text = *rows[2];

    // A tick takes 0.05 off the flash. The tick in the loop above left 0.95, so 19 more bring it
    // to zero.
    for (int i = 0; i < 19; ++i)
        text.timerCallback();

    EXPECT_FLOAT_EQ (text.getFlash(), 0.0f);

    // Nothing is sent to the row by hand: it finds the new value on its next tick.
    knob->setScriptObjectProperty ("enabled", false);
    rows[1]->timerCallback();
    EXPECT_NEAR (rows[1]->getFlash(), 0.95f, 1.0e-5f) << "a change lights it at full strength, then the fade begins";
    const auto open = circleCentreOf (*rows[1]).getAlpha();
    EXPECT_GT (checked, 240) << "enabled: a filled check circle";
    EXPECT_LT (open, 200) << "off: the circle stays open over the pill";
}

TEST_F (BroadcasterMapItemsTest, AValueMeterFillsInProportionBetweenItsMinimumAndFullWidth)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n");
    auto* knob = component (p, "Knob");
    ComponentValueDisplay display (knob);
    display.stop();
    EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (170, 52));

    // The width is the value times 39, held between 8 and 39. The 8 is a floor and not an offset:
    // 0.5 gives 19.5. Values outside 0 to 1 end at the limits.
    const std::pair<double, float> cases[] = { { 0.5, 19.5f }, { 0.0, 8.0f }, { -1.0, 8.0f }, { 1.0, 39.0f }, { 2.0, 39.0f } };

    for (const auto& [value, width] : cases)
    {
        knob->setValue (value);
        display.timerCallback();
        EXPECT_FLOAT_EQ (display.getMeterFillArea().getWidth(), width) << value;
    }

    // the fill is drawn where the meter says
    knob->setValue (1.0);
    display.timerCallback();
    const auto fill = display.getMeterFillArea();
    const auto image = paintOf (display);
    EXPECT_GT (image.getPixelAt ((int) fill.getCentreX(), (int) fill.getCentreY()).getAlpha(), 200);
}

TEST_F (BroadcasterMapItemsTest, AModuleParameterRowFadesAfterOneChangeAndStaysLitWhileItChanges)
{
    auto* chain = mc.getMainSynthChain();
    const auto gain = chain->getParameterIndexForIdentifier ("Gain");
    ASSERT_NE (gain, -1);

    // The ids come in as a plain var so that a test can also pass a bare string or a number in
    // place of parameter names.
    auto makeValue = [&] (const juce::var& ids) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("processorId", chain->getId());
        o->setProperty ("parameterIds", ids);
        return juce::var (o);
    };

    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, makeValue ("Gain")) == nullptr) << "the ids must be an array";
    auto nowhere = makeValue (juce::Array<juce::var> { "Gain" });
    // The var shares its object, so this changes the value already built.
    nowhere.getDynamicObject()->setProperty ("processorId", "NoSuchModule");
    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, nowhere) == nullptr);
    // A number in the array is no error: the viewer is made, only without a row for it.
    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, makeValue (juce::Array<juce::var> { gain }))->getRows().isEmpty())
        << "indexes name no parameter";

    auto viewer = ModuleConnectionViewer::create (&mc, makeValue (juce::Array<juce::var> { "Gain", "Balance" }));
    ASSERT_TRUE (viewer != nullptr);
    ASSERT_EQ (viewer->getRows().size(), 2);
    EXPECT_EQ (viewer->getHeight(), 2 * 24 + ModuleConnectionViewer::marginTop);

    auto& row = *viewer->getRows()[0];
    row.stop();
    // Set without a notification, so the row can learn of the change only by reading the value on
    // its tick.
    chain->setAttribute (gain, 0.25f, juce::dontSendNotification);
    row.timerCallback();
    // 0.25 lies halfway between two one-decimal values, so either rounding is accepted.
    EXPECT_TRUE (row.getText().endsWith (".Gain: 0.2") || row.getText().endsWith (".Gain: 0.3")) << row.getText();
    EXPECT_NEAR (row.getHighlight(), 0.95f, 1.0e-5f);

    for (int i = 0; i < 19; ++i)
        row.timerCallback();

    EXPECT_FLOAT_EQ (row.getHighlight(), 0.0f);

    // Each pass sets a value the row has not just seen, starting at 0.30 after 0.25. The highlight
    // goes back to full and loses one step in the same tick, so it reads 0.95 every time.
    for (int i = 0; i < 30; ++i)
    {
        chain->setAttribute (gain, 0.3f + 0.01f * (float) i, juce::dontSendNotification);
        row.timerCallback();
        ASSERT_NEAR (row.getHighlight(), 0.95f, 1.0e-5f) << i;
    }
}
} // namespace norvo::test

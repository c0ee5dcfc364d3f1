/*
 * Tests the draggable filter panel in a scripted interface against a CurveEq effect with the id
 * "EQ" in the main chain. The fixture adds the effect and two bands, then the script makes a tile
 * whose layout names the effect by that id. One test reads pixels to see what draws the handles.
 * The other selects bands, by clicks and by a direct call, and follows them through a script
 * broadcaster into a global array. Handles and selections are waited for with the message loop
 * running.
 */
#include "engine/core/controller/MainController.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "scripting/content/tests/ViewTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/FilterDragOverlayPanel.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A script tile that shows the equaliser "EQ" in black with red handles; the look-and-feel
// text goes in before the tile.
juce::String eqInterface (const juce::String& lookAndFeel)
{
    // The tile text uses the constant laf, so the text passed in has to declare it.
    return lookAndFeel
           + "const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
             "t.set(\"width\", 519);\n"
             "t.set(\"height\", 324);\n"
             "t.setLocalLookAndFeel(laf);\n"
             "t.setContentData({\"Type\": \"DraggableFilterPanel\", \"ProcessorId\": \"EQ\",\n"
             "  \"ColourData\": {\"bgColour\": \"ff000000\", \"textColour\": \"ffff0000\"}});\n";
}

const char* greenHandles = "const laf = Content.createLocalLookAndFeel();\n"
                           "laf.registerFunction(\"drawFilterDragHandle\", function(g, obj) {\n"
                           "  g.setColour(0xFF00FF00);\n"
                           "  g.fillRect(obj.handle);\n"
                           "});\n";

class ScriptedEqPanelTest : public ContentViewTest
{
protected:
    ScriptedEqPanelTest()
    {
        registerPanelTypes();
        // The fixture keeps a plain pointer for access and never deletes the effect. It joins the
        // chain before any interface is shown, so it is there when the tile's layout asks for
        // "EQ".
        eq = new CurveEq (&mc, "EQ");
        EXPECT_TRUE (mc.chain->getEffectChain().getHandler()->add (eq, nullptr));
        eq->addFilterBand (300.0, 1.0);
        eq->addFilterBand (3000.0, 1.0);
    }

    // Goes from the widget to the tile, its panel and that panel's overlay. A step of another type
    // gives null, so the tests need a single check.
    FilterDragOverlay* overlay() const
    {
        auto* t = dynamic_cast<FloatingTile*> (widget ("Tile"));
        auto* panel = t != nullptr ? dynamic_cast<FilterDragOverlayPanel*> (t->getCurrentFloatingPanel()) : nullptr;
        return panel != nullptr ? panel->getOverlay() : nullptr;
    }

    // Under the script lock, which the scripting thread holds while its callbacks write there.
    juce::var global (const char* name)
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return mc.getGlobalVariableObject()->getProperty (name);
    }

    CurveEq* eq = nullptr;
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> pos)
{
    // A single left click without a drag, at a position relative to c, which is both the component
    // the event is for and the one it came from.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), pos.toFloat(), juce::Time(), 1, false);
}
} // namespace

TEST_F (ScriptedEqPanelTest, AScriptTileDrawsTheHandlesOfTheEqualiserThroughItsOwnFunction)
{
    struct Case
    {
        const char* lookAndFeel;
        bool scripted;
    };

    // Without a drawing function the handles are outlined boxes in the panel's text colour.
    const Case cases[] = {
        { greenHandles, true },
        { "const laf = Content.createLocalLookAndFeel();\n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lookAndFeel);
        showInterface (eqInterface (c.lookAndFeel)).setSize (519, 324);
        deliverUpdates();

        auto* o = overlay();
        ASSERT_NE (o, nullptr);
        // The code below asks for handles by index, so the loop has to run until both exist.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return o->getNumHandles() == 2; }));
        // Holds in both cases: a script look with no function registered still implements the
        // handle methods.
        EXPECT_NE (dynamic_cast<FilterDragOverlay::LookAndFeelMethods*> (&o->getLookAndFeel()), nullptr);

        for (int band = 0; band < 2; ++band)
        {
            SCOPED_TRACE (band);
            const auto h = o->getHandle (band)->getBounds();
            ASSERT_FALSE (h.isEmpty());

            // The outline's left side, and the corner that only the script's square covers (the
            // default leaves the curve behind it showing).
            const auto side = view().getLocalPoint (o, juce::Point<int> (h.getX() + 6, h.getCentreY()));
            // Handle bounds are in the overlay's coordinates while pixelAt reads the view's, so
            // both points are converted first.
            const auto corner = view().getLocalPoint (o, h.getTopLeft().translated (1, 1));
            const auto sidePixel = pixelAt (side.x, side.y);

            if (c.scripted)
            {
                EXPECT_EQ (sidePixel, juce::Colour (0xFF00FF00));
                EXPECT_EQ (pixelAt (corner.x, corner.y), juce::Colour (0xFF00FF00));
            }
            else
            {
                // The default drawing is checked by thresholds, not by exact colours: on the
                // outline red must dominate, and in the corner, which the outline does not reach,
                // red must stay low.
                EXPECT_GT (sidePixel.getRed(), 0x60) << sidePixel.toDisplayString (true);
                EXPECT_LT (sidePixel.getGreen(), 0x60) << sidePixel.toDisplayString (true);
                EXPECT_LT (pixelAt (corner.x, corner.y).getRed(), 0x60);
            }
        }

        // Away from the handles the panel's background shows.
        EXPECT_EQ (pixelAt (2, 2), juce::Colour (0xFF000000));
    }
}

TEST_F (ScriptedEqPanelTest, SelectingABandReachesAScriptBroadcasterWithItsIndex)
{
    showInterface (eqInterface (greenHandles)
                   + "Globals.selected = [];\n"
                     "const b = Engine.createBroadcaster({id: \"selection\", args: [\"t\", \"v\"]});\n"
                     "b.addListener(0, \"log\", function(t, v) { Globals.selected.push([t, v]); });\n"
                     "b.attachToEqEvents(\"EQ\", \"BandSelected\", \"src\");\n");
    deliverUpdates();

    auto* o = overlay();
    ASSERT_NE (o, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return o->getNumHandles() == 2; }));

    // A global that isn't an array, such as one not yet set, counts as 0, so the waits below just
    // go on.
    const auto selections = [this] {
        const auto s = global ("selected");
        return s.isArray() ? s.getArray()->size() : 0;
    };

    // A click on the second handle, then one on the first.
    for (int band : { 1, 0 })
    {
        auto* h = o->getHandle (band);
        // The events go straight to the handle, without the desktop's mouse handling. Starting
        // with band 1 makes the expected list differ from plain counting order.
        h->mouseDown (mouseAt (*h, h->getLocalBounds().getCentre()));
        h->mouseUp (mouseAt (*h, h->getLocalBounds().getCentre()));
    }

    // Waiting for at least two lets a surplus event through, which the exact comparison below then
    // reports.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return selections() >= 2; }, 5000)) << juce::JSON::toString (global ("selected"));
    EXPECT_EQ (juce::JSON::toString (global ("selected"), true), R"([["BandSelected", 1], ["BandSelected", 0]])");

    // A selection made by the equaliser's own call is heard the same way.
    eq->selectBand (1, juce::sendNotificationAsync);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return selections() >= 3; }, 5000));
    EXPECT_EQ (juce::JSON::toString (global ("selected")[2], true), R"(["BandSelected", 1])");
}
} // namespace norvo::test

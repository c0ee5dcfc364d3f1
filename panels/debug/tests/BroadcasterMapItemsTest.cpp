/*
 * Ticks the broadcaster map and the small items it shows by hand, so that the effect of a single
 * step can be checked. A test compiles a short interface script, builds an item on one of its
 * components, arrays or modules, or a whole map on one of its broadcasters, and stops the timers
 * it would otherwise race with. It then changes the source, calls timerCallback and compares what
 * the item reports with single pixels of an off-screen picture. Several tests move the writing,
 * the holding of the script lock or a recompile to a second thread, to show that a tick reads a
 * whole value or keeps the old one.
 */
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "scripting/api/ScriptBroadcaster.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "panels/debug/BroadcasterMap.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTilePopup.h"
#include "panels/debug/BroadcasterMapItems.h"
#include "panels/tests/PanelTestSupport.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

namespace norvo::test
{
namespace
{
// The base supplies the controller and the script helpers used below. What is added here is
// painting to an image, picking a row's circle out of it, and building a map that stands still.
class BroadcasterMapItemsTest : public PooledContentTest
{
protected:
    // Renders the component with its children at its present size, which has to be above zero for
    // a juce::Image. Static, so that lambdas without a capture can call it, as dotOf and centre do
    // further down.
    static juce::Image paintOf (juce::Component& c)
    {
        // The last argument clears the image, so every pixel starts at alpha 0 and a higher alpha
        // is something the component drew.
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        // True leaves out the component's own alpha level, so the pixels show what the paint code
        // drew and not how transparent the component is set.
        c.paintEntireComponent (g, true);
        return image;
    }

    // The middle of the circle a row draws at the right end of its pill.
    static juce::Colour circleCentreOf (LiveUpdateVarBody& row)
    {
        // Rebuilds the geometry of the pill. For a row of 200 x 32 the reduced area is 188 x 16 at
        // (6, 8), m is 16, the square covers x 178 to 194, and the pixel read is (186, 16).
        const auto r = row.getLocalBounds().toFloat().reduced (6.0f, 8.0f);
        const auto m = juce::jmin (r.getWidth(), r.getHeight());
        const auto centre = juce::Rectangle<float> (r.getRight() - m, r.getY(), m, m).getCentre().roundToInt();
        return paintOf (row).getPixelAt (centre.x, centre.y);
    }

    // The map of the script's broadcaster of that name, its timer stopped; none without one.
    static std::unique_ptr<BroadcasterMap> mapOf (JavascriptMidiProcessor& p, const char* name)
    {
        // A value that is no object gives a null pointer here, and so does an object of another
        // type, so both end in the null return below.
        auto* b = dynamic_cast<ScriptingObjects::ScriptBroadcaster*> (eval (p, name).getObject());

        if (b == nullptr)
            return nullptr;

        auto map = std::make_unique<BroadcasterMap> (*b);
        // Stopped before the caller sees it, so the map changes when a test ticks it. A test that
        // counts the ticks of a body stops that body too.
        map->stop();
        return map;
    }

    // Owns the maps whose bodies a test still looks at after the helper that built them has
    // returned. As a fixture member it lives past the end of the test body and is destroyed before
    // the members of the base.
    std::vector<std::unique_ptr<BroadcasterMap>> maps;
};
} // namespace

// Three stages: the display mode that follows from the property's id, what the first tick makes of
// the values, and how the flash of a change runs out.
TEST_F (BroadcasterMapItemsTest, PropertyRowsShowAColourDotACheckAndTextAndFadeAfterAChange)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n"
                            "k.set(\"itemColour\", 0xFF00FF00);\n"
                            "k.set(\"text\", \"Cutoff\");\n");
    auto* knob = component (p, "Knob");
    // The order of the ids is the order of the rows, so index 0 is the colour, 1 the switch and 2
    // the text in the checks below.
    ComponentPropertyMapItem item (knob, { "itemColour", "enabled", "text" });
    item.stop();

    const auto& rows = item.getRows();
    ASSERT_EQ (rows.size(), 3);
    EXPECT_EQ (rows[0]->getDisplayMode(), LiveUpdateVarBody::ColourDot);
    EXPECT_EQ (rows[1]->getDisplayMode(), LiveUpdateVarBody::Check);
    EXPECT_EQ (rows[2]->getDisplayMode(), LiveUpdateVarBody::Text);

    for (auto* r : rows)
    {
        // The rows are stopped as well as the item, then ticked once. The count of ticks for the
        // fade starts with this one.
        r->stop();
        r->timerCallback();
    }

    EXPECT_EQ (rows[2]->getLabelText(), "text: Cutoff");
    EXPECT_EQ (circleCentreOf (*rows[0]), juce::Colour (0xff00ff00));
    // Read while enabled is still true. The same pixel is read again after the property is
    // switched off, and the two are compared at the end.
    const auto checked = circleCentreOf (*rows[1]).getAlpha();

    // Three rows of 32 make 96, to which the top margin and one more margin are added. The width
    // comes from the text row, with a margin on both sides.
    EXPECT_EQ (item.getHeight(), 3 * 32 + ComponentPropertyMapItem::marginTop + ComponentPropertyMapItem::margin);
    EXPECT_EQ (item.getWidth(), rows[2]->getPreferredWidth() + 2 * ComponentPropertyMapItem::margin);

    // the first tick saw the values for the first time: they fade from there
    auto& text = *rows[2];

    // A tick takes 0.05 off the flash. The tick in the loop above left it at 0.95, and nineteen
    // more bring it to 0, twenty in all.
    for (int i = 0; i < 19; ++i)
        text.timerCallback();

    EXPECT_FLOAT_EQ (text.getFlash(), 0.0f);

    knob->setScriptObjectProperty ("enabled", false);
    // One tick both notices the change and takes the first step of the fade, so the highest flash
    // seen from outside is 0.95 and not 1.
    rows[1]->timerCallback();
    EXPECT_NEAR (rows[1]->getFlash(), 0.95f, 1.0e-5f) << "a change lights it at full strength, then the fade begins";
    const auto open = circleCentreOf (*rows[1]).getAlpha();
    EXPECT_GT (checked, 240) << "enabled: a filled check circle";
    EXPECT_LT (open, 200) << "off: the circle stays open over the pill";
}

// A colour a script gives as a double is read as its integer would be; one past the 64-bit range
// is held to it, not cast (undefined there, and a transparent dot in practice), NaN is none.
TEST_F (BroadcasterMapItemsTest, AColourDotShowsADoublesColourAsItsIntegerWouldBe)
{
    // Pairs of a double and the integer whose dot it must match. The largest 64-bit integer is
    // about 9.22e18, so 1.0e19 lies just past it and 1.0e300 far past. Held to that limit, both
    // keep 32 low bits that are all set, which is opaque white. NaN is matched with 0, a fully
    // transparent colour.
    const std::pair<juce::var, juce::var> cases[] = {
        { 4278255360.0, (juce::int64) 0xFF00FF00 }, // control
        { 1.0e300, (juce::int64) 0xFFFFFFFF },
        { 1.0e19, (juce::int64) 0xFFFFFFFF },
        { std::nan (""), 0 },
    };

    // Builds a row without a component: the getter hands out the value under test, of which it
    // keeps a copy. The property id is what makes the row a colour dot.
    const auto dotOf = [] (const juce::var& v) {
        LiveUpdateVarBody row (nullptr, "itemColour", [v] (juce::var& out) {
            out = v;
            return true;
        });
        row.timerCallback();
        // No size is set in this lambda, so the picture is taken at the size the row gave itself.
        return circleCentreOf (row);
    };

    // Two painted dots are compared, not a dot with a fixed colour, so the check does not depend
    // on how the row blends a colour over its pill.
    for (const auto& [given, asInteger] : cases)
        EXPECT_EQ (dotOf (given), dotOf (asInteger)) << given.toString();
}

// The script sets properties under its lock on its own thread while the map's timer ticks on the
// message thread: the row reads them under that lock and shows the last one set.
TEST_F (BroadcasterMapItemsTest, APropertyRowFollowsAPropertyAnotherThreadSets)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n");
    auto* knob = component (p, "Knob");
    ComponentPropertyMapItem item (knob, { "text" });
    item.stop();
    auto& row = *item.getRows()[0];
    row.stop();

    // Atomic, because the writing thread sets it while this thread polls it.
    std::atomic<bool> written { false };
    std::thread scriptThread ([&] {
        for (int i = 1; i <= 200; ++i)
            knob->setScriptObjectProperty ("text", "Take " + juce::String (i));

        written = true;
    });

    // Nothing is checked in this loop, since the text a tick meets is a matter of timing. It may
    // even run no tick at all if the writer is done first, so the checks rest on the tick after
    // the join.
    while (! written)
        row.timerCallback();

    // Joined before the next tick, which makes sure that "Take 200" has been written when the row
    // reads.
    scriptThread.join();
    row.timerCallback();
    EXPECT_EQ (row.getLabelText(), "text: Take 200");

    // While the script holds its lock the row keeps what it shows.
    brindle::test::HeldElsewhere held ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
        // The lock has to be taken on another thread: a juce::CriticalSection is re-entrant, so a
        // tick on the thread that holds it would get in. The text is set before hold(), so a row
        // that still shows "Take 200" has not read past the lock.
        const juce::ScopedLock sl (mc.getScriptLock());
        knob->setScriptObjectProperty ("text", "Held");
        hold();
    });

    row.timerCallback();
    EXPECT_EQ (row.getLabelText(), "text: Take 200");
    // The lock must be free before the row can read again. One tick is then enough to catch up,
    // with no second change needed.
    held.release();
    row.timerCallback();
    EXPECT_EQ (row.getLabelText(), "text: Held");
}

TEST_F (BroadcasterMapItemsTest, AValueMeterFillsInProportionBetweenItsMinimumAndFullWidth)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n");
    auto* knob = component (p, "Knob");
    ComponentValueDisplay display (knob);
    display.stop();
    EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (170, 52));

    // Value and expected width of the fill. The full width is 39, so 0.5 gives 19.5. At 0.0 the
    // product would be 0, but the fill is held at its minimum of 8. Values outside 0 to 1 count as
    // the nearer end: -1.0 gives 8 and 2.0 gives 39.
    const std::pair<double, float> cases[] = { { 0.5, 19.5f }, { 0.0, 8.0f }, { -1.0, 8.0f }, { 1.0, 39.0f }, { 2.0, 39.0f } };

    for (const auto& [value, width] : cases)
    {
        knob->setValue (value);
        // The meter takes the knob's value in its tick, so the width is asked for after it.
        display.timerCallback();
        EXPECT_FLOAT_EQ (display.getMeterFillArea().getWidth(), width) << value;
    }

    // the fill is drawn where the meter says
    knob->setValue (1.0);
    display.timerCallback();
    const auto fill = display.getMeterFillArea();
    const auto image = paintOf (display);
    // The point comes from the area the display reports, which ties that number to what is painted
    // there. An alpha above 200 of 255 tells the fill from a faint background.
    EXPECT_GT (image.getPixelAt ((int) fill.getCentreX(), (int) fill.getCentreY()).getAlpha(), 200);
}

// First the inputs that yield no viewer or no rows, then one change that fades out, then a run of
// changes that must not fade.
TEST_F (BroadcasterMapItemsTest, AModuleParameterRowFadesAfterOneChangeAndStaysLitWhileItChanges)
{
    auto* chain = mc.getMainSynthChain();
    const auto gain = chain->getParameterIndexForIdentifier ("Gain");
    // Ends the test if the module has no such parameter, as -1 would be passed on as an index in
    // the calls below.
    ASSERT_NE (gain, -1);

    // Builds the description a viewer is created from. The ids are taken as any var, so that a
    // wrong type can be passed in on purpose. The var takes over the new object and counts its
    // references.
    auto makeValue = [&] (const juce::var& ids) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("processorId", chain->getId());
        o->setProperty ("parameterIds", ids);
        return juce::var (o);
    };

    // Two kinds of bad input end differently. Ids that are no array, or a module id that is not
    // found, give no viewer, while an array without parameter names gives a viewer that has no
    // rows.
    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, makeValue ("Gain")) == nullptr) << "the ids must be an array";
    auto nowhere = makeValue (juce::Array<juce::var> { "Gain" });
    nowhere.getDynamicObject()->setProperty ("processorId", "NoSuchModule");
    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, nowhere) == nullptr);
    EXPECT_TRUE (ModuleConnectionViewer::create (&mc, makeValue (juce::Array<juce::var> { gain }))->getRows().isEmpty())
        << "indexes name no parameter";

    auto viewer = ModuleConnectionViewer::create (&mc, makeValue (juce::Array<juce::var> { "Gain", "Balance" }));
    ASSERT_TRUE (viewer != nullptr);
    ASSERT_EQ (viewer->getRows().size(), 2);
    // Two rows of 24 make 48, plus the margin above them.
    EXPECT_EQ (viewer->getHeight(), 2 * 24 + ModuleConnectionViewer::marginTop);

    auto& row = *viewer->getRows()[0];
    row.stop();
    // No notification is sent, so the row can learn of the change just by reading the parameter in
    // its own tick.
    chain->setAttribute (gain, 0.25f, juce::dontSendNotification);
    row.timerCallback();
    // The text has one decimal, and 0.25 lies halfway between two of them, so either way of
    // rounding passes.
    EXPECT_TRUE (row.getText().endsWith (".Gain: 0.2") || row.getText().endsWith (".Gain: 0.3")) << row.getText();
    EXPECT_NEAR (row.getHighlight(), 0.95f, 1.0e-5f);

    // With the tick above these make twenty steps of 0.05, which takes the highlight from 1 to 0.
    for (int i = 0; i < 19; ++i)
        row.timerCallback();

    EXPECT_FLOAT_EQ (row.getHighlight(), 0.0f);

    // Thirty ticks are more than the twenty a fade lasts, so the highlight stays up just because
    // each step lights it again. The steps of 0.01 are finer than the one decimal shown: 0.31 and
    // 0.32 both read 0.3, so it must be the value that counts as changed, not the text.
    for (int i = 0; i < 30; ++i)
    {
        chain->setAttribute (gain, 0.3f + 0.01f * (float) i, juce::dontSendNotification);
        row.timerCallback();
        ASSERT_NEAR (row.getHighlight(), 0.95f, 1.0e-5f) << i;
    }
}
TEST_F (BroadcasterMapItemsTest, ARadioButtonShowsItsTextAndADotOnlyWhileItIsOn)
{
    auto& p = addInterface ("const var b = Content.addButton(\"B\", 0, 0);\n"
                            "b.set(\"text\", \"One\");\n");
    auto* button = component (p, "B");
    RadioButtonItem item (button);
    item.stop();

    // The height of 28 gives a left square of 28 x 28, whose middle is the pixel (14, 14) read
    // below.
    EXPECT_EQ (item.getBounds(), juce::Rectangle<int> (100, 28));
    EXPECT_EQ (item.getText(), "One");

    // the dot sits in the middle of the 8 x 8 circle, itself centred in the left square
    auto dotAlpha = [&] { return paintOf (item).getPixelAt (14, 14).getAlpha(); };

    // The tick with the button still off gives the empty reading. Alpha 0 there shows that the
    // ring does not reach its own middle, so a later alpha above 150 comes from the dot.
    item.timerCallback();
    EXPECT_FALSE (item.isOn());
    EXPECT_EQ (dotAlpha(), 0);

    button->setValue (1);
    item.timerCallback();
    EXPECT_TRUE (item.isOn());
    EXPECT_GT (dotAlpha(), 150);
}

// Covers which values qualify for the display, the size it takes, and how it follows an array that
// the script goes on changing.
TEST_F (BroadcasterMapItemsTest, AnArrayDisplayIsSizedByItsLinesAndFollowsTheLiveArray)
{
    auto& p = addInterface ("const var data = [1, 2, 3];\n");
    // An array inside a juce::var is shared by reference, so this is the script's own array and
    // not a snapshot. The later writes through eval and through this variable reach the same
    // elements.
    const auto live = eval (p, "data");

    // An array with an object in it, an array inside an array, a text that merely looks like a
    // list, and a plain number: none of them is an array of plain values.
    const juce::var cases[] = { juce::var (juce::Array<juce::var> { 1, juce::var (new juce::DynamicObject()) }),
                                juce::var (juce::Array<juce::var> { 1, juce::Array<juce::var> { 2 } }), juce::var ("1, 2"), juce::var (3) };

    for (const auto& v : cases)
        EXPECT_FALSE (PrimitiveArrayDisplay::canShow (v)) << juce::JSON::toString (v);

    ASSERT_TRUE (PrimitiveArrayDisplay::canShow (live));

    PrimitiveArrayDisplay display (&mc, mc.getGlobalUIUpdater(), live);
    display.stop();

    const auto font = juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f);
    EXPECT_EQ (display.getHeight(), juce::roundToInt (3.0f * font.getHeight()) + 16);
    // The name "data" is part of the width although it is not passed to the constructor, so the
    // display has found the name of the array by itself.
    EXPECT_EQ (display.getWidth(), juce::roundToInt (font.getStringWidthFloat ("1") + font.getStringWidthFloat ("data")) + 80);
    const auto before = paintOf (display);

    // One write changes a value in place and the next makes the array longer. A single tick has to
    // take up both.
    eval (p, "data[1] = 50");
    eval (p, "data.push(4)");
    display.timerCallback();
    EXPECT_EQ (display.getShownValues(), (juce::Array<juce::var> { 1, 50, 3, 4 }));

    bool differs = false;
    const auto after = paintOf (display);

    // Both loops stop at the first differing pixel. Should the display have grown, points outside
    // the earlier image read as transparent, which getPixelAt allows.
    for (int y = 0; y < after.getHeight() && ! differs; ++y)
        for (int x = 0; x < after.getWidth() && ! differs; ++x)
            differs = after.getPixelAt (x, y) != before.getPixelAt (x, y);

    EXPECT_TRUE (differs) << "the changed element is drawn";

    // While the script thread holds its lock the array may be reallocated: the display waits.
    brindle::test::HeldElsewhere scriptThread ([&] (const brindle::test::HeldElsewhere::Hold& hold) {
        const juce::ScopedLock sl (mc.getScriptLock());
        hold();
    });

    // The other thread is parked in hold() and leaves the array alone. The 7 is put in so that a
    // tick that ignored the lock would show it.
    live.getArray()->set (0, 7);
    display.timerCallback();
    EXPECT_EQ (display.getShownValues(), (juce::Array<juce::var> { 1, 50, 3, 4 })) << "not read under the script's hands";

    scriptThread.release();
    display.timerCallback();
    EXPECT_EQ (display.getShownValues(), (juce::Array<juce::var> { 7, 50, 3, 4 }));
}

// Two maps are built from one script: one with a source and two listeners, one with a radio group.
// The first is then taken through a growing text and a listener that goes.
TEST_F (BroadcasterMapItemsTest, AMapShowsEachItemsBodiesAndFollowsItemsThatComeOrGo)
{
    auto& p = addInterface ("const var k = Content.addKnob(\"Knob\", 0, 0);\n"
                            "k.set(\"text\", \"x\");\n"
                            "const var b1 = Content.addButton(\"B1\", 0, 0);\n"
                            "b1.set(\"radioGroup\", 1); b1.set(\"text\", \"One\");\n"
                            "const var b2 = Content.addButton(\"B2\", 0, 0);\n"
                            "b2.set(\"radioGroup\", 1); b2.set(\"text\", \"Two\");\n"
                            "const var data = [1, 2, 3];\n"
                            "const var bc = Engine.createBroadcaster({\"id\": \"bc\", \"args\": [\"component\", \"property\", \"value\"]});\n"
                            "bc.attachToComponentProperties(\"Knob\", [\"text\", \"enabled\"], \"props\");\n"
                            "bc.addListener(data, \"arr\", function(c, p, v) {});\n"
                            "bc.addListener({\"k\": 1}, \"obj\", function(c, p, v) {});\n"
                            "const var rg = Engine.createBroadcaster({\"id\": \"rg\", \"args\": [\"index\"]});\n"
                            "rg.attachToRadioGroup(1, \"radio\");\n");

    // This broadcaster has one source and two listeners, hence three columns. Of the two
    // listeners, the one added with an array gets a body and the one added with an object gets
    // none.
    auto map = mapOf (p, "bc");
    ASSERT_NE (map, nullptr);
    const auto& columns = map->getColumns();
    ASSERT_EQ (columns.size(), 3);
    EXPECT_EQ (columns[0]->getTitle(), "ComponentProperties: props") << "the sources come first";
    ASSERT_EQ (columns[0]->getBodies().size(), 1u);
    auto* properties = dynamic_cast<ComponentPropertyMapItem*> (columns[0]->getBodies()[0].get());
    ASSERT_NE (properties, nullptr);
    EXPECT_EQ (properties->getRows().size(), 2);

    EXPECT_EQ (columns[1]->getTitle(), "Script Callback: arr");
    ASSERT_EQ (columns[1]->getBodies().size(), 1u);
    EXPECT_NE (dynamic_cast<PrimitiveArrayDisplay*> (columns[1]->getBodies()[0].get()), nullptr);
    EXPECT_TRUE (columns[2]->getBodies().empty()) << "an object is no array of plain values";

    // every column lies inside the content, at its preferred size
    for (auto* c : columns)
    {
        // Both sizes are the column's own wish, so the layout neither squeezes nor stretches it,
        // and the content has to be large enough to hold them.
        EXPECT_EQ (c->getWidth(), c->getPreferredWidth()) << c->getTitle();
        EXPECT_EQ (c->getHeight(), c->getPreferredHeight()) << c->getTitle();
        EXPECT_TRUE (map->getViewport().getViewedComponent()->getLocalBounds().contains (c->getBounds())) << c->getTitle();
    }

    // a row whose text grows widens its body, the column and the content around it
    auto* textRow = properties->getRows()[0];
    textRow->stop();
    // This tick takes up the text "x" and settles the width, so the growth measured afterwards
    // comes from the longer text alone.
    textRow->timerCallback();
    const auto narrow = properties->getWidth();
    component (p, "Knob")->setScriptObjectProperty ("text", "a much longer text than before");
    // The row is ticked and the map is not: the new width passes from the row to its body, the
    // column and the neighbouring column within this one call.
    textRow->timerCallback();
    EXPECT_GT (properties->getWidth(), narrow);
    EXPECT_EQ (properties->getWidth(), properties->getPreferredWidth());
    EXPECT_EQ (columns[0]->getWidth(), columns[0]->getPreferredWidth());
    EXPECT_LE (columns[0]->getRight(), columns[1]->getX()) << "the next column moved over";

    eval (p, "bc.removeListener(\"obj\")");
    // The map compares its items with those of the broadcaster in its tick. That may drop columns,
    // so the pointers taken from them above are not used after this.
    map->timerCallback();
    EXPECT_EQ (map->getColumns().size(), 2);

    auto radioMap = mapOf (p, "rg");
    ASSERT_NE (radioMap, nullptr);
    ASSERT_EQ (radioMap->getColumns().size(), 1);
    juce::StringArray texts;

    // Gathers the texts in body order, which is the order in which the script made the two buttons
    // of the group.
    for (auto& body : radioMap->getColumns()[0]->getBodies())
        if (auto* r = dynamic_cast<RadioButtonItem*> (body.get()))
            texts.add (r->getText());

    EXPECT_EQ (texts.joinIntoString (","), "One,Two");
}

TEST_F (BroadcasterMapItemsTest, ARefreshTargetBlinksEachComponentWhenItIsRefreshedAndThenFades)
{
    auto& p = addInterface ("const var a = Content.addKnob(\"A\", 0, 0);\n"
                            "const var b = Content.addKnob(\"B\", 0, 0);\n"
                            "const var bc = Engine.createBroadcaster({\"id\": \"bc\", \"args\": [\"value\"]});\n"
                            "bc.addComponentRefreshListener([a, b], \"repaint\", \"refresh\");\n");

    auto map = mapOf (p, "bc");
    ASSERT_NE (map, nullptr);
    ASSERT_EQ (map->getColumns().size(), 1);
    const auto& bodies = map->getColumns()[0]->getBodies();
    ASSERT_EQ (bodies.size(), 2u) << "one blink per component";
    // Plain pointers to bodies the map owns, valid as long as the map is neither ticked nor
    // destroyed.
    std::vector<RefreshBlinkComponent*> blinks;

    for (auto& body : bodies)
    {
        auto* blink = dynamic_cast<RefreshBlinkComponent*> (body.get());
        ASSERT_NE (blink, nullptr);
        blink->stop();
        // The first tick takes in the state before any refresh. A highlight of 0 after it shows
        // that the mere start does not count as one.
        blink->timerCallback();
        EXPECT_EQ (blink->getHighlight(), 0.0f) << "nothing refreshed yet";
        EXPECT_EQ (blink->getPreferredWidth(), juce::roundToInt (juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (14.0f).getStringWidthFloat ("repaint")) + 50);
        EXPECT_EQ (blink->getPreferredHeight(), 32);
        blinks.push_back (blink);
    }

    // A body is 32 high, so (16, 16) is the middle of the square at its left end, where the circle
    // lies.
    const auto centre = [] (RefreshBlinkComponent& blink) { return paintOf (blink).getPixelAt (16, 16); };
    const auto dark = centre (*blinks[0]).getAlpha();

    // Sent synchronously, so the blinks can be ticked right away without running the message loop.
    eval (p, "bc.sendSyncMessage([1])");

    for (auto* blink : blinks)
    {
        // This tick finds the refresh and leaves the highlight at full strength. The fade begins
        // with the next one, unlike the property rows, which lose a step in the same tick.
        blink->timerCallback();
        EXPECT_EQ (blink->getHighlight(), 1.0f);
        blink->timerCallback();
        EXPECT_FLOAT_EQ (blink->getHighlight(), 1.0f - MapItemWithScriptComponentConnection::fadePerTick);
    }

    EXPECT_GT (centre (*blinks[0]).getAlpha(), dark) << "the circle is lit";

    // More ticks than the fade needs, so an exact 0 afterwards also shows that the highlight stops
    // there and does not run below it.
    for (int tick = 0; tick < 25; ++tick)
        blinks[1]->timerCallback();

    EXPECT_EQ (blinks[1]->getHighlight(), 0.0f);
    EXPECT_EQ (centre (*blinks[1]).getAlpha(), dark);
}

TEST_F (BroadcasterMapItemsTest, AProcessingSpecSourceShowsAnEmptySpecViewerForEachOfItsValues)
{
    // Comes before the script, so that the sample rate and the block size are known when the
    // broadcaster attaches to them.
    mc.prepareToPlay (48000.0, 256);
    auto& p = addInterface ("const var bc = Engine.createBroadcaster({\"id\": \"bc\", \"args\": [\"sampleRate\", \"blockSize\"]});\n"
                            "bc.attachToProcessingSpecs(\"specs\");\n");

    auto map = mapOf (p, "bc");
    ASSERT_NE (map, nullptr);
    ASSERT_EQ (map->getColumns().size(), 1);
    auto& column = *map->getColumns()[0];
    EXPECT_EQ (column.getTitle(), "ProcessingSpecs: specs");
    const auto& bodies = column.getBodies();
    ASSERT_EQ (bodies.size(), 2u) << "one body for the sample rate, one for the block size";
    // In the order of the broadcaster's arguments, sampleRate first and blockSize second.
    const juce::var expected[] = { 48000.0, 256 };

    for (size_t i = 0; i < bodies.size(); ++i)
    {
        auto* viewer = dynamic_cast<SpecViewer*> (bodies[i].get());
        ASSERT_NE (viewer, nullptr) << i;
        EXPECT_EQ (viewer->getValue(), expected[i]) << i;
        EXPECT_EQ (viewer->getBounds().getWidth(), 128) << i;
        EXPECT_EQ (viewer->getBounds().getHeight(), 50) << i;
        EXPECT_TRUE (viewer->isVisible()) << i;
    }

    // a spec viewer has nothing of its own to draw
    const auto image = paintOf (dynamic_cast<juce::Component&> (*bodies[0]));

    // ASSERT leaves at the first painted pixel. With EXPECT an area of 128 x 50 could report 6400
    // failures.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (BroadcasterMapItemsTest, AClickOnAnObjectBodyOpensTheJsonViewerAndOnANumberDoesNothing)
{
    // The bodies are put into this tile, and the popup that a click opens is read back from it.
    FloatingTile root (&mc, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})"));
    root.setBounds (0, 0, 800, 600);
    root.addToDesktop (0);
    root.setVisible (true);

    auto* o = new juce::DynamicObject();
    o->setProperty ("k", 1);
    // The extra parentheses matter: with a single pair the compiler would read the second part as
    // the declaration of a function that takes a juce::var named o.
    SimpleVarBody number (5), object ((juce::var (o)));

    // Places the body in the tile and calls mouseDown directly with a made-up event. The result is
    // the popup the tile has afterwards, null for none.
    auto click = [&] (SimpleVarBody& body) {
        root.addAndMakeVisible (body);
        body.setBounds (100, 100, body.getPreferredWidth(), body.getPreferredHeight());
        const auto now = juce::Time::getCurrentTime();
        body.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &body,
                                          &body, now, { 10.0f, 10.0f }, now, 1, false));
        return root.getCurrentPopup();
    };

    // The number goes first, while the tile has no popup yet. After the object's click an older
    // popup could be taken for the number's.
    EXPECT_EQ (click (number), nullptr) << "a number has nothing to show";

    auto* popup = click (object);
    ASSERT_NE (popup, nullptr);
    auto* viewer = popup->getContent();
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (viewer->getName(), "JSON Viewer");
    EXPECT_EQ (viewer->getWidth(), 600);
    EXPECT_EQ (viewer->getHeight(), 400);

    // Asks for a popup without content, to put the viewer away while the tile and the bodies still
    // exist. The bodies were declared after the tile and are destroyed before it.
    root.showComponentAsPopup (nullptr, nullptr, {});
    root.removeFromDesktop();
}

// The JSON viewer of an object body copies the object while the script changes it on its own
// thread.
TEST_F (BroadcasterMapItemsTest, AnObjectBodysViewerCopiesWhatTheScriptWritesOnItsThreadWholeAndEndsAtItsLastValue)
{
    // The first seven writes add properties p0 to p6, so the object grows while it is copied, and
    // later ones overwrite them: write 8 lands in p1 again. The property k is written last.
    auto& p = addInterface ("var o = {\"k\": 0};\n"
                            "function write(i) { o[\"p\" + (i % 7)] = i; o.k = i; }\n");
    SimpleVarBody body (eval (p, "o"), &mc);
    // A copy without k gives an empty text, which matches no number the script writes and so shows
    // up as a wrong read.
    const auto kOf = [&body] {
        const auto copy = body.getViewerCopy();
        return copy.hasProperty ("k") ? copy["k"].toString() : juce::String();
    };

    EXPECT_EQ (kOf(), "0") << "read before the script runs";
    // The read is kOf, and the last lambda turns the number of a write into the text that such a
    // read returns for it.
    expectReadsWholeWhileTheScriptWrites (mc, p, 1500, kOf, [] (int i) { return juce::String (i); });
}

TEST_F (BroadcasterMapItemsTest, AComplexDataSourceShowsTheDataObjectsEditorAndAnEmptyAreaForADisplayBuffer)
{
    // Registered before a map is built, since the body for the table asks for the editor that
    // belongs to the table's type.
    registerDataEditors();
    auto* gains = mc.chain->getGainChain().getFactoryType();
    // Both modules are in place before the interface compiles, because its script attaches to them
    // by the names "Velocity" and "EQ".
    auto* velocity = gains->createProcessor (gains->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity");
    ASSERT_TRUE (mc.chain->getGainChain().getHandler()->add (velocity, nullptr));
    auto* eq = new CurveEq (&mc, "EQ");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (eq, nullptr));

    auto& p = addInterface ("const var bc = Engine.createBroadcaster({\"id\": \"bc\", \"args\": [\"p\", \"i\", \"v\"]});\n"
                            "bc.attachToComplexData(\"Table.Content\", \"Velocity\", 0, \"table\");\n"
                            "const var eqs = Engine.createBroadcaster({\"id\": \"eqs\", \"args\": [\"p\", \"i\", \"v\"]});\n"
                            "eqs.attachToComplexData(\"DisplayBuffer.Content\", \"EQ\", 0, \"display\");\n");

    // Returns the single body of the named broadcaster's map, and null unless there is exactly one
    // column with one body. The map goes into the fixture's list first, since the returned pointer
    // is valid just as long as its map.
    auto bodyOf = [&] (const char* name) -> ComponentWithPreferredSize* {
        auto map = maps.emplace_back (mapOf (p, name)).get();

        if (map == nullptr || map->getColumns().size() != 1 || map->getColumns()[0]->getBodies().size() != 1)
            return nullptr;

        return map->getColumns()[0]->getBodies()[0].get();
    };

    using Wrapper = PrefferedSizeWrapper<ComplexDataUIBase::EditorBase, 200, 100>;
    // The size is part of the wrapper's type, so this cast already fails for a body made with
    // other dimensions.
    auto* table = dynamic_cast<Wrapper*> (bodyOf ("bc"));
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getBounds().getWidth(), 200);
    EXPECT_EQ (table->getBounds().getHeight(), 100);
    auto* editor = dynamic_cast<TableEditor*> (table->getContentComponent());
    ASSERT_NE (editor, nullptr) << "the table's own editor";
    EXPECT_EQ (editor->getBounds(), table->getLocalBounds());
    EXPECT_TRUE (editor->isVisible());

    auto* display = dynamic_cast<Wrapper*> (bodyOf ("eqs"));
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getContentComponent(), nullptr) << "a display buffer has no editor of its own here";
    EXPECT_EQ (display->getWidth(), 200);

    // a child that names no module with complex data gets no body
    auto* o = new juce::DynamicObject();
    // Well formed apart from the module id, so the null result comes from the module not being
    // found. The plain 5 further down covers a value that is no object at all.
    o->setProperty ("processorId", "nowhere");
    o->setProperty ("type", "Table.Content");
    o->setProperty ("index", 0);
    EXPECT_EQ (createComplexDataEditorBody (&mc, juce::var (o)), nullptr);
    EXPECT_EQ (createComplexDataEditorBody (&mc, 5), nullptr);
}
// The map's items tick and paint on the message thread while the script's thread recompiles the
// interface, whose script lets go of the knob they show and makes a new one: every read finds the knob
// whole, and what they show is the value and text it had.
TEST_F (BroadcasterMapItemsTest, ItemsOfAKnobThatARecompileOnTheScriptsThreadLetsGoShowItWhole)
{
    // Clearing the content first makes a recompile build a new knob and drop the one the items
    // hold.
    auto& p = addInterface ("Content.clear();\n"
                            "const var k = Content.addKnob(\"Knob\", 0, 0);\n"
                            "k.set(\"text\", \"Cutoff\");\n");

    // Only the shown knob's value is set: the knobs the recompiles make and let go of stay without
    // a change on its way to the message thread.
    auto* knob = component (p, "Knob");
    knob->setValue (0.5);
    ComponentPropertyMapItem properties (knob, { "text" });
    ComponentValueDisplay value (knob);
    properties.stop();
    value.stop();
    auto& row = *properties.getRows()[0];
    row.stop();
    // Given a fixed size here, since the display is painted in the loop and an image needs an
    // area.
    value.setSize (170, 52);
    // The recompiles below let the component go. Without this the plain pointer would be left
    // dangling, while the items have to cope with the loss by themselves.
    knob = nullptr;

    const auto ended = readWhileRecompilingElsewhere (p, 50, [&] {
        // Twenty rounds of ticks and paints for one read, which gives the recompiles on the other
        // thread many chances to fall between them.
        for (int i = 0; i < 20; ++i)
        {
            row.timerCallback();
            value.timerCallback();
            paintOf (value);
            // Two outcomes pass: the text set by the script or an empty one, and likewise 0.5 or 0
            // for the value. Both numbers are exact as floats, so == is enough, and anything else
            // would be a knob read halfway.
            EXPECT_TRUE (row.getLabelText() == "text: Cutoff" || row.getLabelText() == "text: ") << row.getLabelText();
            EXPECT_TRUE (value.getLastValue() == 0.5f || value.getLastValue() == 0.0f) << value.getLastValue();
        }
    });

    ASSERT_TRUE (ended);
}
} // namespace norvo::test

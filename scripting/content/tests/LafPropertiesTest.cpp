/*
 * Tests how widget state becomes the objects that script draw functions receive, and how the
 * values such functions return are read back. A shared fixture holds ready-made widgets, which the
 * tests pass to the LafProperties builders before comparing key order, numbers and colours of the
 * result. The reading direction starts from a JSON value or a real script call, and also checks
 * that a refused result leaves the caller's values alone. Further checks paint default looks into
 * transparent images and read the pixels back. Two tests that do without the fixture cover state
 * remembered per widget, which has to cope with a widget being deleted.
 */
#include "base/CheckedJson.h"
#include "engine/data/FilterGraph.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/laf/LafProperties.h"
#include "scripting/content/laf/LafPropertyKeys.h"
#include "scripting/content/laf/RotaryTextBoxKeeper.h"
#include "scripting/content/laf/ScriptDrawOutcomes.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "scripting/content/tests/LafTestSupport.h"
#include "ui/toolkit/lookandfeel/PresetBrowserLookAndFeelMethods.h"
#include "tests/support/Mutator.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

#include <functional>

namespace norvo::test
{
namespace
{
// Overrides nothing, so a call made through it runs the behaviour of the base class and its
// default colours.
struct TestPresetBrowserLook : public PresetBrowserLookAndFeelMethods
{
};
} // namespace

// Widgets built as the script component wrappers build them, sized and named.
class LafPropertiesTest : public ContentTest
{
protected:
    // Gives the widgets fixed bounds and texts, which the expected areas and ids below depend on.
    // Changing a size or a name here changes expected values in several tests.
    LafPropertiesTest()
    {
        toggle.setBounds (0, 0, 80, 24);
        toggle.setComponentID ("Button1");
        toggle.setButtonText ("On");
        slider.setBounds (0, 0, 50, 50);
        slider.setComponentID ("Knob1");
        slider.setName ("Knob1");
        // The range is set before the value because a juce::Slider limits a value to its current
        // range. The pair 5 in 0 to 10 is the half-way point that the normalising tests start
        // from.
        slider.setRange (0.0, 10.0);
        slider.setValue (5.0, juce::dontSendNotification);
        box.setBounds (0, 0, 120, 30);
        box.setComponentID ("Box1");
        editor.setBounds (0, 0, 200, 100);
        // The editor gets a name but no component ID. ContractsTable needs this state first, to
        // see the id key placed after the area, and sets an ID itself later.
        editor.setName ("Curve");
        pack.setBounds (0, 0, 200, 100);
        pack.setName ("Pack1");
        graph.setBounds (0, 0, 300, 150);
        graph.setComponentID ("Filter1");
        overlay.setBounds (0, 0, 300, 150);
        overlay.setComponentID ("EQ1");
    }

    juce::ToggleButton toggle;
    // Rotary and without a text box. Tests that need a linear object pass the style to the builder
    // as an argument, so this one slider serves both kinds.
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::ComboBox box;
    // The false makes the bar horizontal. The scrollbar builder is told the direction separately,
    // which lets NumbersTable ask for a vertical handle from this same bar.
    juce::ScrollBar bar { false };
    TableEditor editor;
    SliderPack pack;
    FilterGraph graph;
    FilterDragOverlay overlay;
    TestPresetBrowserLook browserLook;
};

// Pairs a space-separated key list with a call that builds the object, and compares the two as one
// string. A key that is added, dropped, renamed or moved therefore fails its case, and a new key
// has to be entered at its exact position.
TEST_F (LafPropertiesTest, BuildersAddTheirKeysInTheOrderScriptsIterate)
{
    juce::AlertWindow alert ("Title", "Message", juce::MessageBoxIconType::NoIcon);
    juce::Component browser;
    juce::Path p = triangle();

    // The builders are stored as lambdas and run in the loop below, after the whole table exists.
    // They capture by reference, so the alert, browser and path above must stay alive until the
    // loop ends. The item case passes a null icon and still expects a path key, while the section
    // header has none.
    const std::vector<std::pair<const char*, std::function<Object()>>> cases {
        { "area handle vertical over down bgColour itemColour itemColour2",
          [&] { return LafProperties::scrollbar (bar, 10, 0, 100, 8, false, 5, 20, false, false); } },
        { "id area text enabled over down value bgColour textColour",
          [&] { return LafProperties::dialogButton (toggle, juce::Colours::red, true, false, juce::Colours::white); } },
        { "id area enabled text over down value bgColour itemColour1 itemColour2 textColour",
          [&] { return LafProperties::toggleButton (toggle, false, false); } },
        { "area title", [&] { return LafProperties::alertWindow (alert); } },
        { "width height", [&] { return LafProperties::popupMenuBackground (100, 200); } },
        { "area isSeparator isSectionHeader isActive isHighlighted isTicked hasSubMenu text path",
          [&] { return LafProperties::popupMenuItem (nullptr, { 0, 0, 100, 20 }, false, true, false, false, false, "Item", nullptr); } },
        { "area isSeparator isSectionHeader isActive isHighlighted isTicked hasSubMenu text",
          [&] { return LafProperties::popupMenuSectionHeader ({ 0, 0, 100, 20 }, "Header"); } },
        { "text isSeparator standardMenuHeight", [&] { return LafProperties::idealPopupMenuItemSize ("Item", false, 24); } },
        { "id area text active enabled hover bgColour itemColour1 itemColour2 textColour",
          [&] { return LafProperties::comboBox (box); } },
        { "id enabled text area valueAsText valueSuffixString suffix skew style min max value valueNormalized "
          "valueRangeStyleMin valueRangeStyleMax valueRangeStyleMinNormalized valueRangeStyleMaxNormalized clicked hover "
          "bgColour itemColour1 itemColour2 textColour",
          [&] { return LafProperties::linearSlider (slider, juce::Slider::LinearHorizontal); } },
        { "id enabled text area valueAsText value valueNormalized valueSuffixString suffix skew min max clicked hover "
          "bgColour itemColour1 itemColour2 textColour",
          [&] { return LafProperties::rotarySlider (slider); } },
        { "bgColour itemColour itemColour2 textColour area", [&] { return LafProperties::tableHeaderBackground ({}, box); } },
        { "bgColour itemColour itemColour2 textColour text columnIndex hover down sortColumnId sortForwards area",
          [&] { return LafProperties::tableHeaderColumn ({}, "Name", 1, 100, 20, false, false); } },
        { "area macroIndex bgColour itemColour1 itemColour2 textColour", [&] { return LafProperties::numberTag (slider, { 0, 0, 14, 14 }, 1); } },
        { "textColour codeColour linkColour headlineColour headlineFont font fontSize",
          [&] { return LafProperties::markdownStyle (LafProperties::getDefaultAlertMarkdownStyle()); } },
        { "area bgColour itemColour itemColour2 textColour", [&] { return LafProperties::presetBrowserBackground (browserLook, browser); } },
        { "area columnIndex text bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::presetBrowserColumnBackground (browserLook, 1, { 0, 0, 100, 200 }, "Empty"); } },
        { "area text hover blinking value selected bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::presetBrowserTag (browserLook, false, false, true, false, "Bass", { 0, 0, 40, 20 }); } },
        { "area labelArea title text bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::presetBrowserDialog (browserLook, { 0, 0, 300, 200 }, { 0, 0, 300, 30 }, "Delete", "Sure?"); } },
        { "area columnIndex rowIndex text selected hover bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::presetBrowserListItem (browserLook, 2, 3, "Preset", { 0, 0, 100, 20 }, true, false); } },
        { "area bgColour itemColour itemColour2 textColour icon",
          [&] { return LafProperties::presetBrowserSearchBar (nullptr, browserLook, { 0, 0, 200, 30 }, p); } },
        { "area id position enabled bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::tableBackground (editor, { 0.0f, 0.0f, 200.0f, 100.0f }, 0.5); } },
        { "path area lineThickness enabled bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::tablePath (nullptr, editor, p, { 0.0f, 0.0f, 200.0f, 100.0f }, 2.0f); } },
        { "tablePoint isEdge hover clicked enabled bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::tablePoint (editor, { 0.0f, 0.0f, 10.0f, 10.0f }, true, false, false); } },
        { "area position lineThickness enabled bgColour itemColour itemColour2 textColour",
          [&] { return LafProperties::tableRuler (editor, { 0.0f, 0.0f, 200.0f, 100.0f }, 1.0f, 0.25); } },
        { "id bgColour itemColour itemColour2 textColour numSliders displayIndex area",
          [&] { return LafProperties::sliderPackBackground (pack, *pack.getData()); } },
        { "id bgColour itemColour itemColour2 textColour numSliders displayIndex value intensity area",
          [&] { return LafProperties::sliderPackFlashOverlay (pack, *pack.getData(), 2, { 20, 50, 10, 50 }, 0.5f); } },
        { "id bgColour itemColour itemColour2 textColour x1 x2 y1 y2",
          [&] { return LafProperties::sliderPackRightClickLine (pack, { 1.0f, 2.0f, 3.0f, 4.0f }); } },
        { "id bgColour itemColour itemColour2 textColour index value area text",
          [&] { return LafProperties::sliderPackTextPopup (pack, " #1: 0.5 "); } },
        { "bgColour itemColour itemColour2 textColour rowIndex selected hover area",
          [&] { return LafProperties::tableRowBackground ({}, 2, 100, 20, true, false); } },
        { "bgColour itemColour itemColour2 textColour text rowIndex columnIndex selected clicked hover area",
          [&] { return LafProperties::tableCell ({}, "Cell", 2, 0, 100, 20, false, false, true); } },
        { "id area index handle selected enabled drag hover frequency Q gain type bgColour itemColour1 itemColour2 itemColour3 "
          "textColour",
          [&] { return LafProperties::filterDragHandle (overlay, 1, { 10.0f, 10.0f, 20.0f, 20.0f }, {}); } },
        { "id area bgColour itemColour1 itemColour2 itemColour3 textColour", [&] { return LafProperties::filterBackground (graph); } },
        { "id area path pathArea bgColour itemColour1 itemColour2 itemColour3 textColour",
          [&] { return LafProperties::filterPath (nullptr, graph, p); } },
        { "id area grid bgColour itemColour1 itemColour2 itemColour3 textColour",
          [&] { return LafProperties::filterGridLines (nullptr, graph, p); } },
    };

    // EXPECT_EQ does not stop the test, so one wrong list does not hide the cases after it. No
    // case number is printed; the two key lists in the failure message tell which builder is
    // meant.
    for (const auto& [keys, build] : cases)
        EXPECT_EQ (keysOf (build()), juce::String (keys));
}

// Sets one colour on the toggle itself, one on its parent and one on its look-and-feel. The usual
// JUCE colour lookup could find the latter two, so expecting 0 for them proves that the builder
// asks for colours set on the component alone.
TEST_F (LafPropertiesTest, ColoursAreOnlyThoseTheComponentSetOnItselfAndNeverNegative)
{
    juce::Component parent;
    // The parent does not own the toggle. It is destroyed at the end of the test and detaches its
    // child then, while the toggle lives on in the fixture.
    parent.addAndMakeVisible (toggle);
    parent.setColour (widgetGradientTopColourId, juce::Colours::blue);
    toggle.setColour (widgetOutlineColourId, juce::Colour (0xFFFF0000));

    juce::LookAndFeel_V4 look;
    look.setColour (widgetTextColourId, juce::Colours::green);
    toggle.setLookAndFeel (&look);

    const auto obj = LafProperties::toggleButton (toggle, false, false);
    // The look is a local object and the toggle a fixture member that outlives it, so the toggle
    // must let go of the look before this scope ends. The object was already built while the look
    // was in place.
    toggle.setLookAndFeel (nullptr);

    EXPECT_EQ (get (obj, LafKeys::bgColour), juce::var ((juce::int64) 0xFFFF0000));
    // Repeats the check with the decimal number, so that a sign error cannot hide in the
    // conversion of the hex constant. Held in 32 signed bits, 0xFFFF0000 would read as -65536
    // instead of 4294901760.
    EXPECT_EQ ((juce::int64) get (obj, LafKeys::bgColour), (juce::int64) 4294901760LL);

    // From the parent, from the look-and-feel, or not set at all: 0.
    for (const auto& key : { LafKeys::itemColour1, LafKeys::itemColour2, LafKeys::textColour })
        EXPECT_EQ ((int) get (obj, key), 0) << key.toString();
}

// Collects pure number work: handle geometry, normalising, and the reading of a menu item size.
// The rows concentrate on the edges, such as NaN, empty ranges and values beyond the limits.
TEST_F (LafPropertiesTest, NumbersTable)
{
    // The handle start counts from the bar's own origin: x is 10 + 5 = 15 and the width is the
    // handle size 20, while y and height are those of the bar.
    const auto horizontal = LafProperties::scrollbar (bar, 10, 2, 100, 8, false, 5, 20, true, false);
    EXPECT_EQ (json (get (horizontal, LafKeys::handle)), "[15.0, 2.0, 20.0, 8.0]");
    EXPECT_EQ (json (get (horizontal, LafKeys::area)), "[10.0, 2.0, 100.0, 8.0]");

    // With the vertical flag the same start and size move to the other axis: y is 2 + 5 = 7 and
    // the height 20, while x and width stay 10 and 8.
    const auto vertical = LafProperties::scrollbar (bar, 10, 2, 8, 100, true, 5, 20, false, true);
    EXPECT_EQ (json (get (vertical, LafKeys::handle)), "[10.0, 7.0, 8.0, 20.0]");

    struct Norm
    {
        double value, start, end, skew, expected;
    };

    // The skew is an exponent on the proportion: 5 in 0 to 10 is 0.5, and 0.5 to the power 0.5 is
    // 0.7071. Values outside the range stop at 0 or 1, so 12 gives 1 and -3 gives 0. A range of
    // one point gives 0 instead of dividing by its zero length, and NaN gives 0 as well.
    for (const auto& c : { Norm { 5.0, 0.0, 10.0, 1.0, 0.5 }, Norm { 5.0, 0.0, 10.0, 0.5, 0.70710678 }, Norm { 12.0, 0.0, 10.0, 1.0, 1.0 },
                           Norm { -3.0, 0.0, 10.0, 1.0, 0.0 }, Norm { 5.0, 5.0, 5.0, 1.0, 0.0 }, Norm { 5.0, 5.0, 5.0, 0.5, 0.0 },
                           Norm { std::nan (""), 0.0, 10.0, 1.0, 0.0 } })
        EXPECT_NEAR (LafProperties::normalise (c.value, c.start, c.end, c.skew), c.expected, 1.0e-6)
            << c.value << " in " << c.start << ".." << c.end << " skew " << c.skew;

    // One value a script might return, whether it is taken, and the width and height expected
    // afterwards.
    struct Size
    {
        juce::var result;
        bool taken;
        int width, height;
    };

    juce::Array<juce::var> pair { 200, 30 };
    juce::Array<juce::var> single { 200 };

    // A number sets the height alone and loses its fraction, so 30.7 gives 77 by 30; an array of
    // two sets both. A string, a bool, an undefined value and an array of one are refused and
    // leave 77 by 88. Numbers out of range are still taken but limited: -5 and NaN become 0, and
    // 1e300 becomes 100000.
    for (const auto& c : { Size { 30, true, 77, 30 }, Size { 30.7, true, 77, 30 }, Size { pair, true, 200, 30 },
                           Size { "30", false, 77, 88 }, Size { true, false, 77, 88 }, Size { juce::var(), false, 77, 88 },
                           Size { single, false, 77, 88 }, Size { -5, true, 77, 0 }, Size { 1.0e300, true, 77, 100000 },
                           Size { std::nan (""), true, 77, 0 } })
    {
        // The starting sizes differ from each other and from the results that are read, so an
        // untouched width or height can be told from one that was written.
        int w = 77, h = 88;
        EXPECT_EQ (LafProperties::readIdealPopupMenuItemSize (c.result, w, h), c.taken) << json (c.result);
        EXPECT_EQ (w, c.width) << json (c.result);
        EXPECT_EQ (h, c.height) << json (c.result);
    }
}

// Checks the normalised keys against the range of the slider in use, first with a skew, then for a
// slider with one value, one with two values, and a range of zero length.
TEST_F (LafPropertiesTest, SliderValuesNormaliseInTheSlidersRange)
{
    // The fixture's 5 in 0 to 10 has the proportion 0.5, which this skew turns into 0.7071, the
    // same number as in NumbersTable.
    slider.setSkewFactor (0.5);
    auto rotary = LafProperties::rotarySlider (slider);
    EXPECT_NEAR ((double) get (rotary, LafKeys::valueNormalized), 0.70710678, 1.0e-6);
    EXPECT_EQ (get (rotary, LafKeys::valueAsText), get (rotary, LafKeys::valueSuffixString));

    // One value: the range keys are 0 and 1, normalised in the slider's range.
    slider.setRange (0.0, 127.0);
    // Setting a new range keeps the skew of 0.5 from above. Without this reset, the 1/127 expected
    // below would come out as its square root.
    slider.setSkewFactor (1.0);
    auto linear = LafProperties::linearSlider (slider, juce::Slider::LinearHorizontal);
    EXPECT_EQ ((double) get (linear, LafKeys::valueRangeStyleMin), 0.0);
    EXPECT_EQ ((double) get (linear, LafKeys::valueRangeStyleMax), 1.0);
    EXPECT_EQ ((double) get (linear, LafKeys::valueRangeStyleMinNormalized), 0.0);
    // The range maximum of 1 is a value on the slider's scale of 0 to 127, not a proportion, so
    // its normalised form is 1/127 and not 1.
    EXPECT_NEAR ((double) get (linear, LafKeys::valueRangeStyleMaxNormalized), 1.0 / 127.0, 1.0e-12);

    juce::Slider twoValues (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    twoValues.setRange (0.0, 100.0);
    // The two thumbs take the place of the 0 and 1 used for a single value: the minimum is handed
    // as 20, and the maximum of 60 in 0 to 100 normalises to 0.6.
    twoValues.setMinAndMaxValues (20.0, 60.0, juce::dontSendNotification);
    linear = LafProperties::linearSlider (twoValues, juce::Slider::TwoValueHorizontal);
    EXPECT_EQ ((double) get (linear, LafKeys::valueRangeStyleMin), 20.0);
    EXPECT_NEAR ((double) get (linear, LafKeys::valueRangeStyleMaxNormalized), 0.6, 1.0e-12);
    EXPECT_EQ ((int) get (linear, LafKeys::style), (int) juce::Slider::TwoValueHorizontal);

    // A range that is a single point draws at its start.
    slider.setRange (5.0, 5.0);
    EXPECT_EQ ((double) get (LafProperties::rotarySlider (slider), LafKeys::valueNormalized), 0.0);
}

// Gives the pack and one of its bars competing colours. The bar's object has to carry the pack's
// name and the pack's thumb and background colours, not the red set on the bar itself.
TEST_F (LafPropertiesTest, ABarOfASliderPackReportsThePacksNameAndColours)
{
    pack.setColour (juce::Slider::thumbColourId, juce::Colour (0xFF00FF00));
    pack.setColour (juce::Slider::backgroundColourId, juce::Colour (0xFF112233));
    pack.rebuildSliders();
    // The bar is fetched after the rebuild, so that the pointer belongs to the current set of
    // sliders.
    auto* bar0 = pack.getSlider (0);
    ASSERT_NE (bar0, nullptr);
    bar0->setColour (widgetGradientTopColourId, juce::Colours::red);

    const auto obj = LafProperties::linearSlider (*bar0, juce::Slider::LinearBarVertical);
    EXPECT_EQ (get (obj, LafKeys::text).toString(), "Pack1");
    EXPECT_EQ ((juce::int64) get (obj, LafKeys::itemColour1), (juce::int64) 0xFF00FF00);
    EXPECT_EQ ((juce::int64) get (obj, LafKeys::bgColour), (juce::int64) 0xFF112233);
    // No id key comes before enabled here, unlike the list for the free-standing slider in the key
    // order test.
    EXPECT_TRUE (keysOf (obj).startsWith ("enabled text area"));
}

// Moves one box through three states in order: no items, items but no selection, and an item
// selected. The steps build on each other and cannot be swapped.
TEST_F (LafPropertiesTest, ComboBoxTextFallsBackToTheNothingSelectedAndNoItemsTexts)
{
    box.setTextWhenNothingSelected ("Pick one");
    box.setTextWhenNoChoicesAvailable ("Nothing here");

    auto obj = LafProperties::comboBox (box);
    EXPECT_EQ (get (obj, LafKeys::text).toString(), "Nothing here");
    // The box itself was never disabled. With nothing to choose from, the object still reports it
    // as neither enabled nor active.
    EXPECT_FALSE ((bool) get (obj, LafKeys::enabled));
    EXPECT_FALSE ((bool) get (obj, LafKeys::active));

    box.addItem ("First", 1);
    // One item is enough to switch from the no-choices text to the nothing-selected text, since
    // there is now something to pick.
    EXPECT_EQ (get (LafProperties::comboBox (box), LafKeys::text).toString(), "Pick one");

    box.setSelectedId (1, juce::dontSendNotification);
    obj = LafProperties::comboBox (box);
    EXPECT_EQ (get (obj, LafKeys::text).toString(), "First");
    EXPECT_TRUE ((bool) get (obj, LafKeys::enabled));
    EXPECT_TRUE ((bool) get (obj, LafKeys::active));
}

// Compares the header of a table driven by a script table model with the header of a table that
// has no model. The style is looked up from the header alone, so this also covers finding the
// model that belongs to it.
TEST_F (LafPropertiesTest, TableHeadersTakeTheScriptTablesSettingsAndDefaultsElsewhere)
{
    // The model is declared before the table boxes that are given its raw pointer. Locals are
    // destroyed in reverse order, so the boxes go first and do not outlive it.
    ScriptTableListModel::Ptr model = new ScriptTableListModel (nullptr, nullptr, juce::var());
    ASSERT_TRUE (model->setTableColumns (juce::JSON::parse ("[{\"ID\": \"A\"}, {\"ID\": \"B\"}]")).wasOk());
    // Sorts by column 2, backwards, so that both settings differ from the defaults checked on the
    // plain table further down.
    model->sortOrderChanged (2, false);
    // This is a copy; the two colours changed in it reach the model only through
    // setLookAndFeelData.
    auto d = model->getLookAndFeelData();
    d.itemColour2 = juce::Colour (0x00000000);
    d.textColour = juce::Colour (0xFF102030);
    model->setLookAndFeelData (d);

    juce::TableListBox scripted ("Scripted", model.get());
    juce::TableListBox plain ("Plain", nullptr);

    const auto inside = LafProperties::tableHeaderColumn (LafProperties::getTableHeaderStyle (scripted.getHeader()), "A", 1, 50, 20, true,
                                                          false);
    // The drawn column is 1 but the sorted one is 2, so the object names the sort column of the
    // whole table, whichever header is being drawn.
    EXPECT_EQ ((int) get (inside, LafKeys::sortColumnId), 2);
    EXPECT_FALSE ((bool) get (inside, LafKeys::sortForwards));
    EXPECT_EQ ((juce::int64) get (inside, LafKeys::textColour), (juce::int64) 0xFF102030);
    // Column ids count from 1 while the index handed to scripts counts from 0, so column 1 gives
    // 0.
    EXPECT_EQ ((int) get (inside, LafKeys::columnIndex), 0);

    const auto outside = LafProperties::tableHeaderColumn (LafProperties::getTableHeaderStyle (plain.getHeader()), "A", 1, 50, 20, false,
                                                           false);
    // Without a model the sort column is 0, which matches no column id since those start at 1, and
    // the direction stays forwards.
    EXPECT_EQ ((int) get (outside, LafKeys::sortColumnId), 0);
    EXPECT_TRUE ((bool) get (outside, LafKeys::sortForwards));

    for (const auto& key : { LafKeys::bgColour, LafKeys::itemColour, LafKeys::itemColour2, LafKeys::textColour })
        EXPECT_EQ ((int) get (outside, key), 0) << key.toString();

    // Table list colours are handed as they are: a transparent one is 0, an opaque one its ARGB.
    const auto cell = LafProperties::tableCell (d, "x", 0, 0, 10, 10, false, false, false);
    EXPECT_EQ ((int) get (cell, LafKeys::itemColour2), 0);
    EXPECT_EQ ((juce::int64) get (cell, LafKeys::textColour), (juce::int64) 0xFF102030);
}

// A drawable reaches the script as a path object only if it is a path drawable. The path key of
// other items stays undefined.
TEST_F (LafPropertiesTest, PopupItemsHandPathIconsAsPathsAndNothingElse)
{
    juce::DrawablePath pathIcon;
    pathIcon.setPath (triangle());
    juce::DrawableImage imageIcon;

    const auto withPath = LafProperties::popupMenuItem (nullptr, { 0, 0, 100, 20 }, false, true, true, false, false, "A", &pathIcon);
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (get (withPath, LafKeys::path).getObject());
    // Has to be an ASSERT, because the next check dereferences the pointer; an EXPECT would carry
    // on with null.
    ASSERT_NE (path, nullptr);
    EXPECT_EQ (path->getPath().getBounds(), triangle().getBounds());

    // The casts give both entries the same type. A bare nullptr next to an image pointer would
    // leave the element type of the braced list undeducible.
    for (const juce::Drawable* icon : { (const juce::Drawable*) nullptr, (const juce::Drawable*) &imageIcon })
        EXPECT_TRUE (get (LafProperties::popupMenuItem (nullptr, { 0, 0, 100, 20 }, false, true, false, false, false, "B", icon),
                          LafKeys::path)
                         .isVoid());

    // A section header goes through a builder of its own and is reported as not active, so a
    // script can tell it from an item that can be chosen.
    const auto header = LafProperties::popupMenuSectionHeader ({ 0, 0, 100, 20 }, "Section");
    EXPECT_TRUE ((bool) get (header, LafKeys::isSectionHeader));
    EXPECT_FALSE ((bool) get (header, LafKeys::isActive));
    EXPECT_EQ (get (header, LafKeys::text).toString(), "Section");
}

// Gathers three separate rules: where the editor's id stands, how a markdown style result is
// merged, and which values count as an icon.
TEST_F (LafPropertiesTest, ContractsTable)
{
    // The editor's name stands once, after the area, where the editor has no ID of its own.
    auto obj = LafProperties::tableBackground (editor, { 0.0f, 0.0f, 200.0f, 100.0f }, 0.5);
    EXPECT_TRUE (keysOf (obj).startsWith ("area id position"));
    EXPECT_EQ (get (obj, LafKeys::id).toString(), "Curve");

    // Giving the editor an ID moves the id key to the front, but its value is still the name Curve
    // and not Table1.
    editor.setComponentID ("Table1");
    obj = LafProperties::tableBackground (editor, { 0.0f, 0.0f, 200.0f, 100.0f }, 0.5);
    EXPECT_TRUE (keysOf (obj).startsWith ("id area position"));
    EXPECT_EQ (get (obj, LafKeys::id).toString(), "Curve");

    // A partial markdown style changes only the keys it holds.
    const auto defaults = LafProperties::getDefaultAlertMarkdownStyle();
    EXPECT_EQ (defaults.textColour, juce::Colour (0xCCFFFFFF));

    // A script result as JSON text, with the text colour, code colour and font size expected after
    // it was applied to the defaults.
    struct Case
    {
        const char* result;
        juce::uint32 text, code;
        float size;
    };

    // Colours may come as a number or as a hex string: 4294901760 is 0xFFFF0000. A font size that
    // is not a number is ignored and stays 14, and a result that is an array or a plain number
    // changes nothing.
    for (const auto& c : { Case { "{\"textColour\": 4294901760}", 0xFFFF0000, defaults.codeColour.getARGB(), 14.0f },
                           Case { "{\"codeColour\": \"0xFF00FF00\", \"fontSize\": 20}", 0xCCFFFFFF, 0xFF00FF00, 20.0f },
                           Case { "{\"fontSize\": \"big\"}", 0xCCFFFFFF, defaults.codeColour.getARGB(), 14.0f },
                           Case { "[1, 2]", 0xCCFFFFFF, defaults.codeColour.getARGB(), 14.0f }, Case { "17", 0xCCFFFFFF, defaults.codeColour.getARGB(), 14.0f } })
    {
        // A fresh copy for each case, so a key changed by one result cannot carry over into the
        // next.
        auto style = defaults;
        LafProperties::applyMarkdownStyle (style, juce::JSON::parse (c.result), mc);
        EXPECT_EQ (style.textColour.getARGB(), c.text) << c.result;
        EXPECT_EQ (style.codeColour.getARGB(), c.code) << c.result;
        // No case mentions the link colour, the headline colour or the fonts, so these must keep
        // their defaults whatever else the result held.
        EXPECT_EQ (style.linkColour, defaults.linkColour) << c.result;
        EXPECT_EQ (style.headlineColour, defaults.headlineColour) << c.result;
        EXPECT_EQ (style.fontSize, c.size) << c.result;
        EXPECT_EQ (style.normalFont, defaults.normalFont) << c.result;
        EXPECT_EQ (style.headlineFont, defaults.headlineFont) << c.result;
    }

    // A preset-browser icon is taken only from a script Path.
    ScriptingObjects::PathObject::Ptr scriptPath = new ScriptingObjects::PathObject (nullptr);
    scriptPath->getPath() = triangle();
    juce::Path icon;
    EXPECT_TRUE (LafProperties::readPresetBrowserIcon (juce::var (scriptPath.get()), icon));
    EXPECT_EQ (icon.getBounds(), triangle().getBounds());

    // An undefined value, a string that names an icon and an ordinary object are refused, even
    // though a script could plausibly return each of them.
    for (const auto& other : { juce::var(), juce::var ("searchIcon"), juce::JSON::parse ("{\"a\": 1}") })
        EXPECT_FALSE (LafProperties::readPresetBrowserIcon (other, icon)) << json (other);
}

// The longer side of the icon has to be 18 and its centre at 15, 14, which places it in a square
// from 6, 5 to 24, 23. Checking only the longer side leaves the shorter one free to follow the
// shape of the icon.
TEST_F (LafPropertiesTest, TheSearchIconFitsItsBoxKeepingItsProportions)
{
    // The qualified call bypasses virtual dispatch, so the icon comes from the base class whatever
    // the object's own type may override.
    const auto obj = LafProperties::presetBrowserSearchBar (nullptr, browserLook, { 0, 0, 200, 30 },
                                                            browserLook.PresetBrowserLookAndFeelMethods::createPresetBrowserIcons ("searchIcon"));
    auto* path = dynamic_cast<ScriptingObjects::PathObject*> (get (obj, LafKeys::icon).getObject());
    ASSERT_NE (path, nullptr);

    const auto b = path->getPath().getBounds();
    EXPECT_NEAR (juce::jmax (b.getWidth(), b.getHeight()), 18.0f, 1.0e-3f);
    EXPECT_NEAR (b.getCentreX(), 15.0f, 1.0e-3f);
    EXPECT_NEAR (b.getCentreY(), 14.0f, 1.0e-3f);
}

// Checks that the pack's objects use positions and values from the pack and its data, and not
// simply the numbers passed in.
TEST_F (LafPropertiesTest, SliderPackObjectsSpanTheColumnAndCarryTheEditedValue)
{
    pack.getData()->setValue (2, 0.25f, juce::dontSendNotification);
    // The rectangle passed in covers only part of the column. The object keeps its x and width and
    // replaces y and height with the pack's full 0 to 100.
    const auto flash = LafProperties::sliderPackFlashOverlay (pack, *pack.getData(), 2, { 20, 50, 10, 30 }, 0.5f);
    EXPECT_EQ (json (get (flash, LafKeys::area)), "[20.0, 0.0, 10.0, 100.0]");
    // The value is read from the pack's data at index 2 and must not be mixed up with the
    // intensity of 0.5 passed alongside. 0.25 is exact in binary, so an exact comparison works.
    EXPECT_EQ ((double) get (flash, LafKeys::value), 0.25);
    EXPECT_EQ ((int) get (flash, LafKeys::displayIndex), 2);
    EXPECT_EQ (get (flash, LafKeys::id).toString(), "Pack1");

    // Setting slider 2 without a notification does not make it the displayed one, so the
    // background still reports -1.
    EXPECT_EQ ((int) get (LafProperties::sliderPackBackground (pack, *pack.getData()), LafKeys::displayIndex), -1);

    // The line runs from 1, 2 to 3, 4. The object groups the coordinates by axis, both x before
    // both y, so x2 is 3 and not 2.
    const auto line = LafProperties::sliderPackRightClickLine (pack, { 1.0f, 2.0f, 3.0f, 4.0f });
    EXPECT_EQ ((double) get (line, LafKeys::x1), 1.0);
    EXPECT_EQ ((double) get (line, LafKeys::x2), 3.0);
    EXPECT_EQ ((double) get (line, LafKeys::y1), 2.0);
    EXPECT_EQ ((double) get (line, LafKeys::y2), 4.0);
}

// Paints the default looks into small images and reads pixels back. The images start out fully
// transparent, so the alpha at a point is exactly what the drawing put there.
TEST_F (LafPropertiesTest, DataDisplaysTable)
{
    // The flash overlay's default: white at the intensity's alpha, halves to the even neighbour.
    struct Flash
    {
        float intensity;
        int alpha;
    };

    SliderPack::LookAndFeelMethods defaults;

    // An intensity of 0.5 is 127.5 on the alpha scale and rounds to 128. Intensities above 1 or
    // below 0 are limited to 255 and 0 and must not wrap around.
    for (const auto& c : { Flash { 0.5f, 128 }, Flash { 1.5f, 255 }, Flash { 0.0f, 0 }, Flash { -1.0f, 0 } })
    {
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (image);
        defaults.drawSliderPackFlashOverlay (g, pack, 0, { 0, 0, 20, 20 }, c.intensity);
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), c.alpha) << c.intensity;
    }

    // The sort arrow of a 100 x 20 column: x 87 to 91, y 8 to 12, pointing down when forwards.
    for (const bool forwards : { true, false })
    {
        // The sort column matches the column drawn below, which is what brings up the arrow. The
        // name passed is empty, so no text adds to the painted area.
        LafProperties::TableHeaderStyle style;
        style.sortColumnId = 1;
        style.sortForwards = forwards;
        style.textColour = juce::Colours::red;

        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);
            LafProperties::drawDefaultTableHeaderColumn (g, style, {}, 1, 100, 20);
        }

        // Grows to the smallest rectangle holding each pixel that received any colour, including
        // partly covered edge pixels.
        juce::Rectangle<int> painted;

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    painted = painted.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : painted.getUnion ({ x, y, 1, 1 });

        // Right and bottom are exclusive: the arrow fills columns 87 to 90 and rows 8 to 11, a
        // square of 4 by 4 in either direction.
        EXPECT_EQ (painted, juce::Rectangle<int>::leftTopRightBottom (87, 8, 91, 12)) << forwards;
        // Column 89 is the middle of the arrow. Its wide side covers that pixel fully, while the
        // tip covers only part of it, so comparing the top and bottom rows shows which way it
        // points.
        EXPECT_EQ (image.getPixelAt (89, forwards ? 8 : 11).getAlpha(), 255) << forwards;
        EXPECT_LT (image.getPixelAt (89, forwards ? 11 : 8).getAlpha(), 255) << forwards;
    }

    // Outside a script table: transparent fill and text, and no arrow for columns other than 0.
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        LafProperties::drawDefaultTableHeaderColumn (g, {}, "Name", 1, 100, 20);
        LafProperties::drawDefaultTableHeaderBackground (g, {});

        for (int x = 0; x < 100; x += 3)
            EXPECT_EQ (image.getPixelAt (x, 10).getAlpha(), 0) << x;
    }

    // Table rows: even rows get a faint grey, a selected row a second one over it.
    ScriptTableListModel::DefaultLookAndFeel rowDefaults;
    // A row number, its selection state, and the alpha expected in the middle of the painted row.
    struct Row
    {
        int row;
        bool selected;
        int alpha;
    };

    // The four cases cross even and odd rows with selected and unselected ones. An odd row that is
    // not selected stays empty, and an odd selected one shows the selection's 26 alone.
    for (const auto& c : { Row { 0, false, 13 }, Row { 1, false, 0 }, Row { 2, true, 38 }, Row { 3, true, 26 } })
    {
        juce::Image image (juce::Image::ARGB, 30, 10, true);
        juce::Graphics g (image);
        rowDefaults.drawTableRowBackground (g, {}, c.row, 30, 10, c.selected, false);
        const auto alpha = image.getPixelAt (15, 5).getAlpha();

        // 26 over 13 composes to 13 + 26 × (1 − 13 / 255) = 37.7.
        EXPECT_NEAR (alpha, c.alpha, 1) << c.row << " " << c.selected;
    }

    // The preset browser's dialog button: nothing while off, a faint fill inset by 3 and 1 while on.
    juce::TextButton button ("Save");
    button.setBounds (0, 0, 40, 20);

    for (const bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        DefaultPresetBrowserLookAndFeel().drawDialogButtonBackground (g, button);

        // The centre is filled only while the button is on. The other two points, x = 2 and y = 0,
        // lie within the insets of 3 and 1 and stay empty in both states.
        EXPECT_EQ (image.getPixelAt (20, 10).getAlpha(), on ? 0x1A : 0) << on;
        EXPECT_EQ (image.getPixelAt (2, 10).getAlpha(), 0) << on;
        EXPECT_EQ (image.getPixelAt (20, 0).getAlpha(), 0) << on;
    }
}
} // namespace norvo::test

namespace norvo::test
{
// Follows one slider through hiding, a repeated hiding and restoring, then covers a slider that
// never had a text box and one that is deleted while hidden.
TEST (RotaryTextBoxKeeperTest, HidesTheTextBoxOnlyUntilTheSliderDrawsByDefaultAgain)
{
    RotaryTextBoxKeeper keeper;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    // Position, read-only state and size all differ from those of a hidden box, so the checks
    // after the restore show that each of them was brought back.
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 60, 18);

    keeper.hide (knob);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    // Hiding also resets the read-only flag and the width, which is why the position alone would
    // not be enough to restore the box.
    EXPECT_TRUE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getTextBoxWidth(), -1);
    EXPECT_TRUE (keeper.isHidden (knob));

    // A second paint through the script keeps the first remembered style.
    keeper.hide (knob);
    keeper.restore (knob);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE (knob.isTextBoxEditable());
    EXPECT_EQ (knob.getTextBoxWidth(), 60);
    EXPECT_EQ (knob.getTextBoxHeight(), 18);
    EXPECT_FALSE (keeper.isHidden (knob));

    // Without a text box there is nothing to give back; a restore then changes nothing.
    juce::Slider bare (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // A width and height of -1 match what a hidden slider reports, but hiding this one still must
    // not mark it as hidden.
    bare.setTextBoxStyle (juce::Slider::NoTextBox, false, -1, -1);
    keeper.hide (bare);
    EXPECT_FALSE (keeper.isHidden (bare));
    keeper.restore (bare);
    EXPECT_EQ (bare.getTextBoxPosition(), juce::Slider::NoTextBox);

    // A slider deleted while hidden is forgotten.
    {
        juce::Slider gone (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
        keeper.hide (gone);
    }
    // Runs after the other slider's death, so a keeper that followed its stale pointer would be
    // caught here.
    keeper.hide (knob);
    EXPECT_TRUE (keeper.isHidden (knob));
}
} // namespace norvo::test

namespace norvo::test
{
// The flag passed to record is true when the script did the drawing, and fellBack reports its
// opposite. The latest record for a component replaces the one before, and components do not
// affect each other.
TEST (ScriptDrawOutcomesTest, RemembersOnlyTheLastOutcomePerLivingComponent)
{
    ScriptDrawOutcomes outcomes;
    juce::TextButton a, b;

    outcomes.record (a, false);
    outcomes.record (b, true);
    EXPECT_TRUE (outcomes.fellBack (a));
    EXPECT_FALSE (outcomes.fellBack (b));

    outcomes.record (a, true);
    EXPECT_FALSE (outcomes.fellBack (a));

    // Allocated on the heap so that it can be destroyed while the record is still in use. The
    // record and lookup for the other button then run with a dead entry behind them.
    auto gone = std::make_unique<juce::TextButton>();
    outcomes.record (*gone, false);
    gone.reset();
    outcomes.record (b, false);
    EXPECT_TRUE (outcomes.fellBack (b));
}
} // namespace norvo::test

namespace norvo::test
{
// What real script functions return, read as the value calls read it.
TEST_F (LafPropertiesTest, ScriptResultsAreReadAsTheirContractsSay)
{
    // The script registers three functions that return values instead of drawing: a style with a
    // single key, a size whose type depends on the item's text, and either a path or 0 depending
    // on the icon id.
    auto& p = addScript ({ { JavascriptMidiProcessor::onInit,
                             "const laf = Engine.createGlobalScriptLookAndFeel();\n"
                             "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(obj) { return { textColour: 0xFFFF0000 }; });\n"
                             "laf.registerFunction(\"getIdealPopupMenuItemSize\", function(obj) {\n"
                             "  if (obj.text == \"pair\") return [200, 30];\n"
                             "  if (obj.text == \"number\") return 30;\n"
                             "  return \"30\";\n"
                             "});\n"
                             "laf.registerFunction(\"createPresetBrowserIcons\", function(id) {\n"
                             "  var p = Content.createPath();\n"
                             "  p.addRectangle([0, 0, 10, 5]);\n"
                             "  return id == \"custom\" ? p : 0;\n"
                             "});\n" } });

    auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (eval (p, "laf").getObject());
    ASSERT_NE (laf, nullptr);

    // Calls a registered function through the script engine with one argument, as an array of
    // length 1. An error raised in the script fails the test with its message, so a broken script
    // is not mistaken for a refused result.
    const auto call = [&] (const char* name, juce::var argument) {
        juce::var args[] = { argument };
        juce::Result r = juce::Result::ok();
        const auto result = p.getScriptEngine()->callFunctionWithErrorHandling (laf->getFunction (name),
                                                                                juce::var::NativeFunctionArgs (juce::var (laf), args, 1), &r);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return result;
    };

    auto style = LafProperties::getDefaultAlertMarkdownStyle();
    const auto defaults = style;
    // The script is handed the complete current style but returns only textColour. The rest must
    // survive from the style that was passed in, as the checks below confirm.
    LafProperties::applyMarkdownStyle (style, call ("getAlertWindowMarkdownStyleData", juce::var (LafProperties::markdownStyle (style).get())), mc);
    EXPECT_EQ (style.textColour, juce::Colour (0xFFFF0000));
    EXPECT_EQ (style.codeColour, defaults.codeColour);
    EXPECT_EQ (style.linkColour, defaults.linkColour);
    EXPECT_EQ (style.headlineColour, defaults.headlineColour);
    EXPECT_EQ (style.fontSize, 14.0f);
    EXPECT_EQ (style.normalFont, defaults.normalFont);

    // The item text that picks the script's return type, with the outcome expected when it is
    // read.
    struct Size
    {
        const char* text;
        bool taken;
        int width, height;
    };

    // The same rules as in NumbersTable, now with values a script really produced: the array sets
    // both sizes, the number sets the height alone, and the string "30" is refused although it
    // looks like a number.
    for (const auto& c : { Size { "pair", true, 200, 30 }, Size { "number", true, 77, 30 }, Size { "text", false, 77, 88 } })
    {
        int w = 77, h = 88;
        const auto result = call ("getIdealPopupMenuItemSize", juce::var (LafProperties::idealPopupMenuItemSize (c.text, false, 24).get()));
        EXPECT_EQ (LafProperties::readIdealPopupMenuItemSize (result, w, h), c.taken) << c.text;
        EXPECT_EQ (w, c.width) << c.text;
        EXPECT_EQ (h, c.height) << c.text;
    }

    juce::Path icon;
    EXPECT_TRUE (LafProperties::readPresetBrowserIcon (call ("createPresetBrowserIcons", "custom"), icon));
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 5.0f));
    // For an id it does not know, the script returns 0, which is not a path and is refused. That
    // is how a script can replace some icons and leave others alone.
    EXPECT_FALSE (LafProperties::readPresetBrowserIcon (call ("createPresetBrowserIcons", "searchIcon"), icon));
}
// Mutated results of the value functions a script registers are read as their contracts say or
// left alone: sizes stay within what a menu can take, a markdown font within what text can draw.
TEST_F (LafPropertiesTest, MutatedScriptResultsAreReadWithinTheirContracts)
{
    // The seeds cover the accepted shapes, a full style, a pair and a lone number, plus an array
    // with numbers far beyond any size. Mutations start close to valid input this way and get past
    // the first type checks.
    const juce::StringArray seeds { R"({"textColour": 4294901760, "linkColour": 255, "codeColour": "0xFF00FF00", "headlineColour": 16777215, "fontSize": 14.5, "font": "Lato"})",
                                    "[200, 30]", "30", R"([1e300, -1e300, 3])" };
    brindle::test::Mutator mutator (9061);

    // The count runs down to 0, and the remainder of i picks the seed, so the four seeds take
    // turns.
    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (seeds[i % seeds.size()]);
        // The checked reader reads only objects and arrays: a lone number comes in an array.
        juce::var wrapped;
        juce::String error;
        // The brackets turn 30 into [30], from which the number is taken out again. The byte count
        // is passed along because mutated text need not end with a null.
        parseCheckedJson ("[" + juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()) + "]", wrapped, error);
        // A mutation can break the wrapping: 3,0 becomes an array of two elements, which counts as
        // an undefined result, as does text that left no array behind.
        const auto result = wrapped.isArray() && wrapped.size() == 1 ? wrapped[0] : juce::var();

        int w = 77, h = 88;

        if (LafProperties::readIdealPopupMenuItemSize (result, w, h))
        {
            // Despite its name, this JUCE check accepts 0 as well, which matches the limits of 0
            // and 100000 used when a size is read.
            EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (w, 100000)) << w;
            EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (h, 100000)) << h;
        }
        else
        {
            // A refused result must leave both sizes as they were; writing one before refusing
            // would show up here.
            EXPECT_EQ (w, 77);
            EXPECT_EQ (h, 88);
        }

        auto style = LafProperties::getDefaultAlertMarkdownStyle();
        LafProperties::applyMarkdownStyle (style, result, mc);
        // The finite check rules out NaN and infinity, and the limits of 1 and 10000 must hold
        // whether the size came from the result or from the default.
        EXPECT_TRUE (std::isfinite (style.fontSize) && style.fontSize >= 1.0f && style.fontSize <= 10000.0f) << style.fontSize;

        juce::Path icon;
        // JSON can produce numbers, strings, arrays and plain objects but never a script path
        // object, so no mutation may be taken as an icon.
        EXPECT_FALSE (LafProperties::readPresetBrowserIcon (result, icon));
    }

    // The size that overflowed a float now stops at the largest height.
    auto style = LafProperties::getDefaultAlertMarkdownStyle();
    // 1e300 is a valid double but far above the float maximum of about 3.4e38, so it has to be
    // limited before it is stored as the style's float size.
    LafProperties::applyMarkdownStyle (style, juce::JSON::parse (R"({"fontSize": 1e300})"), mc);
    EXPECT_EQ (style.fontSize, 10000.0f);
}
} // namespace norvo::test

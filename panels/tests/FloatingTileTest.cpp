/*
 * Builds floating tiles from JSON descriptions and checks what they read from them and write back,
 * then checks the colour texts, the numbering of properties and the registry of panel types with
 * its icon paths. In the layout tests a description is parsed to a var and given to a
 * FloatingTile, and the tile's current panel is then queried or written out through
 * toDynamicObject. A var that holds an object is a shared handle, so a tile works on the caller's
 * layout object and a test that needs a fresh state has to parse again. The factory's create
 * functions are static, so a test that changes one has to put it back for the tests that follow.
 */
#include "panels/FloatingTileContainer.h"
#include "panels/ObjectWithDefaultProperties.h"
#include "panels/SpacerPanel.h"
#include "panels/docs/MarkdownPreviewPanel.h"
#include "panels/tests/PanelTestSupport.h"

#include "scripting/content/ScriptFloatingTile.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

namespace norvo::test
{
namespace
{
using Json = nlohmann::ordered_json;
using Colours = FloatingTileContent::ColourHolder;

// Malformed text gives a void var instead of an error, so a typo in a literal shows up as a tile
// made from something that is not an object.
juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

// The names come in insertion order, so a comparison with a StringArray checks the order as well
// as the presence of keys. A var without an object gives an empty list too, so an empty result
// alone does not prove that an empty object was written.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}

// Parses anew on each call, so two tiles made here share no layout object, unlike tiles given the
// same var.
std::unique_ptr<FloatingTile> tileFor (const juce::String& json)
{
    return std::make_unique<FloatingTile> (nullptr, nullptr, parse (json));
}

// Spread over several lines, with at most 8 decimal places. A byte comparison holds only if the
// expected text was made with the same two arguments.
juce::String layoutText (FloatingTile& t)
{
    return juce::JSON::toString (t.getCurrentFloatingPanel()->toDynamicObject(), false, 8);
}
} // namespace

TEST (FloatingTileLayoutTest, AnEmptyPanelWritesItsSixKeysAndTheNineLayoutKeysInOrder)
{
    FloatingTile tile (nullptr, nullptr);
    const auto written = tile.getCurrentFloatingPanel()->toDynamicObject();

    EXPECT_EQ (keysOf (written), juce::StringArray ({ "Type", "StyleData", "Font", "FontSize", "LayoutData", "ColourData" }));
    EXPECT_EQ (written["Type"].toString(), "Empty");
    EXPECT_EQ (written["Font"].toString(), "");
    // The kind is checked apart from the value, because the cast below would also accept an
    // integer 14, which is written as 14 and not as 14.0.
    EXPECT_TRUE (written["FontSize"].isDouble());
    EXPECT_EQ ((double) written["FontSize"], 14.0);
    EXPECT_TRUE (keysOf (written["StyleData"]).isEmpty());
    EXPECT_TRUE (keysOf (written["ColourData"]).isEmpty());
    EXPECT_EQ (keysOf (written["LayoutData"]), juce::StringArray ({ "ID", "Size", "Folded", "Visible", "ForceFoldButton", "ForceShowTitle",
                                                                    "MinSize", "FocusKeyPress", "FoldKeyPress" }));
    EXPECT_EQ (written["LayoutData"]["ID"].toString(), "anonymous");
    EXPECT_EQ ((double) written["LayoutData"]["Size"], -0.5);
}

// The tile without a description in the test above writes an empty Font. Here there is an object
// that lacks the key, and the panel reads the default name instead.
TEST (FloatingTileLayoutTest, ADescriptionWithOnlyATypeReadsTheDefaultFont)
{
    auto tile = tileFor (R"({"Type":"Empty"})");
    auto* panel = tile->getCurrentFloatingPanel();
    EXPECT_EQ (panel->getFontName(), "Oxygen Bold");
    EXPECT_EQ (panel->getFontSize(), 14.0f);

    // Without layout data the tile holds no layout object; it still writes a whole default one.
    EXPECT_FALSE (tile->getLayoutData().hasObject());
    // The getter has to answer with the default although there is no object to read it from.
    EXPECT_EQ (tile->getLayoutData().getCurrentSize(), -0.5);
    const auto written = panel->toDynamicObject();
    EXPECT_EQ (keysOf (written["LayoutData"]).size(), 9);
    EXPECT_TRUE (juce::JSON::parse (juce::JSON::toString (written)).isObject());

    // A fold on a tile without an object makes one too, and the written layout keeps the fold.
    auto bare = tileFor (R"({"Type":"Spacer"})");
    bare->getLayoutData().setFolded (1);
    EXPECT_EQ ((int) bare->getCurrentFloatingPanel()->toDynamicObject()["LayoutData"]["Folded"], 1);
}

TEST (FloatingTileLayoutTest, ANestedLayoutWritesBackByteIdentical)
{
    // The layout objects carry three, two and one of the nine keys and must come back just so: a
    // given object is not filled up with defaults. The colours are in the form the writer uses.
    // 33333333 has only decimal digits and so needs its 0x, and 0 differs from itemColour3's
    // default of 99ffffff, so it is written rather than left out.
    const juce::String text =
        R"({"Type":"VerticalTile","Title":"Outer","StyleData":{},"Font":"","FontSize":14.0,)"
        R"("LayoutData":{"ID":"root","Size":-0.5,"Folded":-1},"ColourData":{"bgColour":"ff222222"},"Dynamic":false,"Content":[)"
        R"({"Type":"Spacer","StyleData":{"a":1},"Font":"Oxygen Bold","FontSize":12.0,"LayoutData":{"Size":-0.25,"Visible":false},)"
        R"("ColourData":{"bgColour":"0x33333333","itemColour3":"0"}},)"
        R"({"Type":"HorizontalTile","StyleData":{},"Font":"","FontSize":14.0,"LayoutData":{"Size":120.0},"ColourData":{},"Content":[]}]})";

    // In the layout's own text form, which the JSON editor shows and applies.
    const auto shown = juce::JSON::toString (parse (text), false, 8);
    auto tile = tileFor (shown);
    const auto written = layoutText (*tile);
    EXPECT_EQ (written, shown);
    // The literal is spaced differently from JUCE's output, so it is compared as parsed values.
    // Equality of ordered_json objects depends on the order of their keys, so a key that moved
    // still fails here.
    EXPECT_EQ (Json::parse (written.toStdString()), Json::parse (text.toStdString()));

    auto* outer = dynamic_cast<VerticalTile*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (outer, nullptr);
    EXPECT_FALSE (outer->isDynamic());
    ASSERT_EQ (outer->getNumComponents(), 2);
    EXPECT_NE (dynamic_cast<SpacerPanel*> (outer->getComponent (0)->getCurrentFloatingPanel()), nullptr);
    EXPECT_NE (dynamic_cast<HorizontalTile*> (outer->getComponent (1)->getCurrentFloatingPanel()), nullptr);
    EXPECT_FALSE (tile->isFoldable());
}

TEST (FloatingTileLayoutTest, TilesOfOneDescriptionShareTheirLayoutObject)
{
    // Copying the var copies a counted reference, so both tiles get the same DynamicObject and
    // store their fold state in its LayoutData. Folding a takes Folded from 0 to 1 for b and for
    // the caller's description alike. Tiles that must fold independently need a description each.
    const auto description = parse (R"({"Type":"Spacer","LayoutData":{"Folded":0}})");
    FloatingTile a (nullptr, nullptr, description);
    FloatingTile b (nullptr, nullptr, description);
    a.setFolded (true);
    EXPECT_TRUE (b.isFolded());
    EXPECT_EQ ((int) description["LayoutData"]["Folded"], 1);
}

TEST (FloatingTileLayoutTest, ALayoutObjectThatHoldsItsDescriptionWritesBackWithoutALoop)
{
    // A script may hand over a description that is its own layout object, or holds one that does.
    for (const auto* type : { "Spacer", "Tabs" })
    {
        const auto description = parse (juce::String (R"({"Type":")") + type + R"(","Content":[{"Type":"Spacer"}]})");
        description.getDynamicObject()->setProperty ("LayoutData", description);
        // The description is its own LayoutData by now, so this ID is also the ID of the layout,
        // which is what the written object is asked for below.
        description.getDynamicObject()->setProperty ("ID", "Loop");

        {
            FloatingTile tile (nullptr, nullptr, description);
            const auto written = tile.getCurrentFloatingPanel()->toDynamicObject();
            const auto text = juce::JSON::toString (written, true);
            EXPECT_TRUE (juce::JSON::parse (text).isObject()) << type;
            EXPECT_EQ (written["LayoutData"]["ID"].toString(), "Loop") << type;
            // The layout is written without the key that leads back to itself; otherwise turning
            // it into text would never end.
            EXPECT_FALSE (written["LayoutData"].hasProperty ("LayoutData")) << type;
        }

        // Breaks the cycle, since an object that holds a reference to itself never reaches a count
        // of zero and would leak. The tile above has its own scope so that it is gone before its
        // description changes. It also leaves the style data as the only loop in the second half.
        description.getDynamicObject()->removeProperty ("LayoutData");

        // Style data is kept as given, so one that holds itself is kept with the loop marked.
        const auto style = parse (R"({"k":1})");
        style.getDynamicObject()->setProperty ("self", style);
        description.getDynamicObject()->setProperty ("StyleData", style);

        {
            FloatingTile tile (nullptr, nullptr, description);
            const auto written = tile.getCurrentFloatingPanel()->toDynamicObject();
            EXPECT_TRUE (juce::JSON::parse (juce::JSON::toString (written, true)).isObject()) << type;
            EXPECT_EQ ((int) written["StyleData"]["k"], 1) << type;
        }

        // Frees the style object in the same way, as it holds itself through this property.
        style.getDynamicObject()->removeProperty ("self");
    }
}

TEST (FloatingTileLayoutTest, UnknownTypesAndNonObjectsGiveSpacersAndEmptyPanels)
{
    struct Case
    {
        const char* json;
        juce::Identifier type;
    };

    // There are two fallbacks. A name that the factory cannot build becomes a Spacer, while an
    // empty or absent type, or a description that is no object, becomes an Empty panel. A
    // container whose Content is no array keeps its type and just has no children.
    const Case cases[] = {
        { R"({"Type":"NoSuchPanel"})", PanelIds::Spacer },
        { R"({"Type":""})", PanelIds::Empty },
        { R"({})", PanelIds::Empty },
        { R"([1,2])", PanelIds::Empty },
        { R"("text")", PanelIds::Empty },
        // A panel another part of the product builds is a spacer until it registers.
        { R"({"Type":"MarkdownPanel"})", PanelIds::Spacer },
        { R"({"Type":"VerticalTile","Content":"no array"})", PanelIds::VerticalTile },
    };

    {
        // Another test in this process may have registered the markdown panel already.
        FloatingTileContent::PanelFactory::setCreateFunction (PanelIds::MarkdownPanel, nullptr);

        for (const auto& c : cases)
        {
            auto tile = tileFor (c.json);
            ASSERT_NE (tile->getCurrentFloatingPanel(), nullptr) << c.json;
            EXPECT_EQ (tile->getCurrentFloatingPanel()->getPanelTypeId(), c.type) << c.json;
        }

        // Makes up for the nullptr set before the loop, so later tests in this process find the
        // panel again. The same JSON that gave a spacer in the table now gives the markdown panel.
        MarkdownPreviewPanel::registerPanelType();
        EXPECT_EQ (tileFor (R"({"Type":"MarkdownPanel"})")->getCurrentFloatingPanel()->getPanelTypeId(), PanelIds::MarkdownPanel);
    }

    auto noArray = tileFor (R"({"Type":"VerticalTile","Content":"no array"})");
    EXPECT_EQ (dynamic_cast<FloatingTileContainer*> (noArray->getCurrentFloatingPanel())->getNumComponents(), 0);

    // An entry that is no object is not skipped: the 5 becomes a child tile with an empty panel,
    // so the container has as many children as the array has entries.
    auto badChild = tileFor (R"({"Type":"VerticalTile","Content":[5]})");
    auto* container = dynamic_cast<FloatingTileContainer*> (badChild->getCurrentFloatingPanel());
    ASSERT_EQ (container->getNumComponents(), 1);
    EXPECT_NE (dynamic_cast<EmptyComponent*> (container->getComponent (0)->getCurrentFloatingPanel()), nullptr);
}

// Numbers a layout may carry from outside: each read is finite and in range, the default where
// the number is not finite, and what the tile writes reads back as the same.
TEST (FloatingTileLayoutTest, HostileNumbersReadAsTheirDefaultOrWithinTheirRange)
{
    const auto& hostile = hostileNumbers();

    struct Row
    {
        const char* key;
        // FontSize sits at the top of the description, the other four keys inside LayoutData.
        bool inLayoutData;
        // Each getter is widened to double so that one comparison serves all rows.
        std::function<double (FloatingTile&)> read;
        // Matched by position with hostileNumbers(), so a number added there needs a further value
        // in every row and a larger bound here.
        double expected[8];
    };

    const double big = FloatingTile::LayoutData::maxSize;
    // The first three columns are the defaults, for the numbers that are not finite. The others
    // show the ranges: Size runs from -maxSize to maxSize, MinSize from -1 to maxSize, Folded from
    // -1 to 1, and ForceShowTitle gives 0 throughout. The last column is one number read in
    // different ranges: Size gives -5, MinSize and Folded stop at -1, and FontSize stops at
    // minFontSize.
    const Row rows[] = {
        { "FontSize", false, [] (FloatingTile& t) { return (double) t.getCurrentFloatingPanel()->getFontSize(); }, { 14, 14, 14, FloatingTileContent::maxFontSize, FloatingTileContent::minFontSize, FloatingTileContent::maxFontSize, FloatingTileContent::minFontSize, FloatingTileContent::minFontSize } },
        { "Size", true, [] (FloatingTile& t) { return t.getLayoutData().getCurrentSize(); }, { -0.5, -0.5, -0.5, big, -big, big, -big, -5 } },
        { "MinSize", true, [] (FloatingTile& t) { return (double) t.getLayoutData().getMinSize(); }, { -1, -1, -1, big, -1, big, -1, -1 } },
        { "Folded", true, [] (FloatingTile& t) { return (double) t.getLayoutData().getFoldState(); }, { 0, 0, 0, 1, -1, 1, -1, -1 } },
        { "ForceShowTitle", true, [] (FloatingTile& t) { return (double) t.getLayoutData().getForceShowTitle(); }, { 0, 0, 0, 0, 0, 0, 0, 0 } },
    };

    for (const auto& row : rows)
    {
        for (size_t i = 0; i < std::size (hostile); ++i)
        {
            SCOPED_TRACE (juce::String (row.key) + " = " + juce::String ((double) hostile[i]));
            // Parsed for every number, because the tile works on the layout object it is given and
            // an earlier value would carry over. The number is set as a property and not spliced
            // into the text, since JSON has no notation for infinity or NaN.
            auto description = parse (R"({"Type":"Spacer","LayoutData":{}})");
            (row.inLayoutData ? description["LayoutData"] : description).getDynamicObject()->setProperty (row.key, hostile[i]);

            FloatingTile tile (nullptr, nullptr, description);
            EXPECT_EQ (row.read (tile), row.expected[i]);

            // Going through text shows that the value written is the corrected one; a number that
            // is not finite would not survive the parse.
            const auto written = juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject());
            FloatingTile again (nullptr, nullptr, parse (written));
            EXPECT_EQ (row.read (again), row.expected[i]) << written;
        }
    }
}

TEST (FloatingTileColourTest, ColoursReadAndWriteTheirTexts)
{
    // Text of decimal digits only is read as a decimal number, so 4278190080 gives 0xff000000.
    // Other text is read as hex with the remaining characters skipped: "no number" keeps b and e
    // and gives 0xbe, while "--" keeps nothing and gives 0. Of the values that are not text, only
    // the 64-bit integer is taken as a colour; the int 5 is ignored like the double, the bool and
    // the object.
    struct Case
    {
        juce::var value;
        juce::uint32 expected;
    };

    // The colour starts at 0x12345678; a value of no usable kind leaves it so.
    const Case cases[] = {
        { "ff222222", 0xff222222u },
        { "0xff222222", 0xff222222u },
        { "4278190080", 0xff000000u },
        { juce::var ((juce::int64) 4278190080LL), 0xff000000u },
        { juce::var (5), 0x12345678u },
        { juce::var (2.5), 0x12345678u },
        { juce::var (true), 0x12345678u },
        { juce::var (new juce::DynamicObject()), 0x12345678u },
        { "--", 0u },
        { "no number", 0xbeu },
        { "0x33333333", 0x33333333u },
    };

    for (const auto& c : cases)
    {
        Colours holder;
        // A start value that no usable case expects, so a value that was ignored can be told from
        // one that was read as 0.
        holder.setColour (Colours::bgColour, juce::Colour (0x12345678u));
        auto* o = new juce::DynamicObject();
        o->setProperty (PanelIds::bgColour, c.value);
        o->setProperty (PanelIds::itemColour3, "99ffffff");
        holder.fromDynamicObject (juce::var (o));
        EXPECT_EQ (holder.getColour (Colours::bgColour).getARGB(), c.expected) << juce::JSON::toString (c.value);
    }

    // Hex without a prefix and without leading zeros, so a colour of 0 is the single digit 0,
    // which means the same in decimal and in hex.
    EXPECT_EQ (Colours::toColourText (0x99ffffffu), "99ffffff");
    EXPECT_EQ (Colours::toColourText (0u), "0");
    EXPECT_EQ (Colours::toColourText (0xff222222u), "ff222222");

    // A colour of only decimal digits reads back as itself, as does its default text.
    Colours written;
    // Written as plain 33333333 this would be read as a decimal number and come back as
    // 0x01fca055, hence the 0x in the text expected below.
    written.setColour (Colours::textColour, juce::Colour (0x33333333u));
    written.setDefaultColour (Colours::itemColour1, juce::Colour (0x44444444u));
    const auto object = written.toDynamicObject();
    EXPECT_EQ (object[PanelIds::textColour].toString(), "0x33333333");
    EXPECT_FALSE (object.hasProperty (PanelIds::itemColour1));

    Colours read;
    read.setDefaultColour (Colours::itemColour1, juce::Colour (0x44444444u));
    // Red makes the later check meaningful: the key is missing from the object, and reading has to
    // reset the colour to its default rather than leave it. The reader needs the same default as
    // the writer, since a colour at its default is not in the written object.
    read.setColour (Colours::itemColour1, juce::Colours::red);
    read.fromDynamicObject (object);
    EXPECT_EQ (read.getColour (Colours::textColour).getARGB(), 0x33333333u);
    EXPECT_EQ (read.getColour (Colours::itemColour1).getARGB(), 0x44444444u);

    // Colours at their defaults write an empty object; an empty object sets the defaults.
    EXPECT_TRUE (keysOf (Colours().toDynamicObject()).isEmpty());
    read.fromDynamicObject (juce::var (new juce::DynamicObject()));
    EXPECT_EQ (read.getColour (Colours::textColour).getARGB(), 0u);
    EXPECT_EQ (read.getColour (Colours::itemColour3).getARGB(), 0x99ffffffu);
}

TEST (FloatingTileColourTest, APanelsColoursDefaultToItsCurrentOnes)
{
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type":"VerticalTile","ColourData":{"bgColour":"ff101010"}})"));
    auto* panel = tile.getCurrentFloatingPanel();
    EXPECT_EQ (panel->getStyleColour (Colours::bgColour).getARGB(), 0xff101010u);
    EXPECT_EQ (panel->getStyleColour (Colours::itemColour1).getARGB(), 0xff666666u);
    // The default for this property is the colours the panel has now, not those of its class. A
    // holder given an empty object goes back to its defaults, but a panel given no colour data at
    // all keeps what it has, as the next check shows.
    EXPECT_EQ (panel->getDefaultProperty (FloatingTileContent::ColourData)[PanelIds::bgColour].toString(), "ff101010");

    // A missing colour data object keeps the colours as they are.
    panel->fromDynamicObject (parse (R"({"Type":"VerticalTile"})"));
    EXPECT_EQ (panel->getStyleColour (Colours::bgColour).getARGB(), 0xff101010u);
}

// The numbering rule: own properties follow the base's, lower indices go to the base.
TEST (FloatingTilePropertiesTest, AClassNumbersItsPropertiesAfterItsBase)
{
    // Puts three properties on top of the base's seven, so its own take the indices 7 to 9.
    struct ThreeMore : public SpacerPanel
    {
        using SpacerPanel::SpacerPanel;
        // Added to the base's count rather than given as a fixed 10, so the own indices move along
        // if the base gains a property.
        int getNumDefaultableProperties() const override { return SpacerPanel::getNumDefaultableProperties() + 3; }

        // Index 6 is below the base's count of 7 and goes to the base. Index 9 gives 9 - 7 = 2 and
        // so "C", and index 10 gives 3, past the end, and so an invalid identifier. A negative
        // index is also below the count, so the base has to be the one to reject -1.
        juce::Identifier getDefaultablePropertyId (int index) const override
        {
            static const juce::Identifier own[] = { "A", "B", "C" };
            const auto base = SpacerPanel::getNumDefaultableProperties();
            return index < base ? SpacerPanel::getDefaultablePropertyId (index) : (index - base < 3 ? own[index - base] : juce::Identifier());
        }
    };

    ThreeMore p (nullptr);
    EXPECT_EQ (p.getNumDefaultableProperties(), 10);
    EXPECT_EQ (p.getDefaultablePropertyId (6), PanelIds::FontSize);
    EXPECT_EQ (p.getDefaultablePropertyId (7), juce::Identifier ("A"));
    EXPECT_EQ (p.getDefaultablePropertyId (9), juce::Identifier ("C"));
    EXPECT_FALSE (p.getDefaultablePropertyId (10).isValid());
    EXPECT_FALSE (p.getDefaultablePropertyId (-1).isValid());
    EXPECT_TRUE (p.getDefaultProperty (-1).isVoid());
    EXPECT_EQ (p.getDefaultProperty (5).toString(), "Oxygen Bold");

    // The generic lists: a value equal to a non-void default is left out, a missing value is
    // written as void, and a read value for a property without one is dropped.
    ObjectWithDefaultProperties generic;
    generic.addDefaultableProperty ("X", 3);
    generic.addDefaultableProperty ("Y", juce::var());
    generic.addDefaultableProperty ("Z", "z");
    juce::Value x (3), y ("set");
    // Values are matched to properties by position, and there are two for three. X equals its
    // default of 3 and is left out, Y has a void default and is written, and Z has no value. A
    // juce::Value copy refers to the same source, so x and y see what is read later.
    generic.setPropertyValues ({ x, y });
    auto written = generic.toDynamicObject();
    EXPECT_EQ (keysOf (written), juce::StringArray ({ "Y", "Z" }));
    EXPECT_EQ (written["Y"].toString(), "set");
    // X takes the 7. Y is absent here and falls back to its void default, which wipes "set", and
    // the "q" for Z has no value to go to.
    generic.fromDynamicObject (parse (R"({"X":7,"Z":"q"})"));
    EXPECT_EQ ((int) x.getValue(), 7);
    EXPECT_TRUE (y.getValue().isVoid());
}

TEST (FloatingTileRegistryTest, HoldsTheFortyRowsWithTheFrontEndOnesInTheScriptsOrder)
{
    FloatingTile tile (nullptr, nullptr);
    const auto& names = tile.getPanelFactory().getTypeNames();
    ASSERT_EQ (names.size(), 40);
    EXPECT_EQ (names[0], PanelIds::Spacer);
    EXPECT_EQ (names[11], PanelIds::SampleMapPool);
    EXPECT_EQ (names[35], PanelIds::InterfacePanel);
    EXPECT_EQ (names[39], PanelIds::SliderPackEditor);

    const auto& frontend = ScriptingApi::Content::ScriptFloatingTile::getPanelTypeNames();
    ASSERT_EQ (frontend.size(), 23);

    // The front-end block starts at index 12 and its 23 names end at 34, so the checks of 11 and
    // 35 above pin the rows on either side of it. A row inserted before the block shifts all of
    // these numbers.
    for (int i = 0; i < frontend.size(); ++i)
        EXPECT_EQ (names[12 + i].toString(), frontend[i]);

    // Given only the front-end types, a factory holds just those 23, so the other 17 rows of the
    // tile's factory are registered separately.
    FloatingTileContent::PanelFactory own;
    FloatingTileContent::PanelFactory::registerFrontendPanelTypes (own);
    EXPECT_EQ (own.getTypeNames().size(), 23);

    struct Icon
    {
        juce::Identifier type;
        int id;
    };

    // A name without a row gets 0. Having an id does not mean having a picture: 1, 26 and 53
    // belong to panels here, yet the next test lists them among the ids with an empty path.
    for (const auto& icon : { Icon { PanelIds::Spacer, 2 }, Icon { PanelIds::Empty, 1 }, Icon { "MatrixPeakMeter", 53 },
                              Icon { PanelIds::InterfacePanel, 26 }, Icon { "Nothing", 0 } })
        EXPECT_EQ (tile.getPanelFactory().getIconId (icon.type), icon.id) << icon.type.toString();

    using PF = FloatingTileContent::PanelFactory;
    EXPECT_TRUE (PF::getPath (1).isEmpty());
    EXPECT_TRUE (PF::getPath (35).isEmpty());

    for (int id : { 2, 3, 5, 6, 7, 8, 9, 15, 17, 18, 19, 27, 28, 66, 84, 10001 })
        EXPECT_FALSE (PF::getPath (id).isEmpty()) << id;

    EXPECT_EQ (PF::getPath (10).toString(), PF::getPath (82).toString());
    EXPECT_EQ (PF::getPath (22).toString(), PF::getPath (78).toString());
    EXPECT_NE (PF::getPath (2).toString(), PF::getPath (3).toString());
}

TEST (FloatingTileRegistryTest, IconIdsShareAPathOnlyWithinTheirGroupAndOtherIdsHaveNone)
{
    using PF = FloatingTileContent::PanelFactory;

    // Each group draws one path of its own; ids outside every group draw nothing.
    const std::vector<std::vector<int>> groups { { 2 }, { 3 }, { 5 }, { 6 }, { 7 }, { 8 }, { 9 }, { 15 }, { 17 }, { 18 }, { 19 }, { 27 }, { 28 }, { 66 }, { 84 }, { 10001 }, { 10, 82 }, { 16, 21 }, { 22, 64, 78 }, { 29, 81 }, { 36, 37, 38 } };

    // Records the ids that draw something, so that an id entered in both lists is reported as a
    // mistake in the test and not as a wrong path.
    std::map<int, juce::String> drawn;

    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto first = PF::getPath (groups[g].front()).toString();
        EXPECT_TRUE (first.isNotEmpty()) << groups[g].front();

        for (int id : groups[g])
        {
            EXPECT_EQ (PF::getPath (id).toString(), first) << id;
            drawn[id] = first;
        }

        // Comparing the front ids is enough, as the loop above has tied each member to its front.
        // Looking only at earlier groups covers each pair once, 210 comparisons for the 21 groups.
        for (size_t other = 0; other < g; ++other)
            EXPECT_NE (PF::getPath (groups[other].front()).toString(), first) << groups[other].front() << " and " << groups[g].front();
    }

    // Includes direct neighbours of drawn ids, such as 83 and 85 around 84 or 10000 and 10002
    // around 10001, and both ends of the int range.
    for (int id : { -1, 0, 1, 4, 11, 20, 23, 26, 35, 39, 42, 53, 65, 79, 83, 85, 10000, 10002, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
    {
        ASSERT_EQ (drawn.count (id), 0u) << id;
        EXPECT_TRUE (PF::getPath (id).isEmpty()) << id;
    }
}

TEST (FloatingTileRegistryTest, EmptyPanelsGetTheirOwnFaintColour)
{
    FloatingTile a (nullptr, nullptr), b (nullptr, nullptr);
    auto* first = dynamic_cast<EmptyComponent*> (a.getCurrentFloatingPanel());
    auto* second = dynamic_cast<EmptyComponent*> (b.getCurrentFloatingPanel());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getFillColour().getAlpha(), 0x1a);
    EXPECT_EQ (second->getFillColour().getAlpha(), 0x1a);
    // Both alphas are 0x1a, about a tenth of full opacity, so the difference has to lie in the
    // red, green or blue part.
    EXPECT_NE (first->getFillColour(), second->getFillColour());
    EXPECT_EQ (first->getTooltip(), "Right click to create a Panel");
    EXPECT_EQ (first->getFont().getHeight(), 14.0f);
}
} // namespace norvo::test

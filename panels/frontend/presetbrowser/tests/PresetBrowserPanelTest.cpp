/*
 * Checks the preset browser as the content of a floating tile: the keys its panel writes and
 * reads, the column layout, extreme numbers and the look of its dialog and buttons. The first
 * fixture builds a tile straight from a description, over two presets on disk, and inspects
 * component bounds and written values. The second runs an interface script that adds the tile and
 * compares pixels of the drawn view. Both use a width of 810 and a height of 500, on which the
 * expected positions depend.
 */
#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "scripting/content/tests/ViewTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/presetbrowser/PresetBrowserPanel.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/VisitComponents.h"

#include <cmath>
#include <limits>

namespace norvo::test
{
namespace
{
using Column = PresetBrowserColumn;

class PresetBrowserPanelTest : public PresetBrowserTest
{
protected:
    // Two banks with one preset each. The file counts expected below, two banks or two presets in
    // all but one in a single folder, rest on this.
    PresetBrowserPanelTest()
    {
        writePreset ("Leads/Mono/Saw.preset");
        writePreset ("Keys/Soft/Felt.preset");
    }

    PresetBrowserPanel* showPanel (const juce::String& json) { return showPanelFor (juce::JSON::parse (json)); }

    // Takes a value rather than text because JSON text has no way to write NaN or infinity, which
    // the range test needs. The returned panel belongs to the tile, so the next call destroys it
    // and pointers to it or its browser must not be kept. It is null if the tile made another kind
    // of panel.
    PresetBrowserPanel* showPanelFor (const juce::var& description)
    {
        tile = std::make_unique<FloatingTile> (mc.get(), nullptr, description);
        tile->setSize (810, 500);
        auto* panel = dynamic_cast<PresetBrowserPanel*> (tile->getCurrentFloatingPanel());
        // The tests count listed files as soon as this returns, so the browser is settled first.
        EXPECT_TRUE (settle (panel != nullptr ? panel->getPresetBrowser() : nullptr));
        return panel;
    }

    std::unique_ptr<FloatingTile> tile;
};
} // namespace

// The tile factory's "PresetBrowser" row makes the panel with a browser that fills it.
TEST_F (PresetBrowserPanelTest, TheRowMakesAPanelWhoseBrowserFillsIt)
{
    auto* panel = showPanel (R"({"Type":"PresetBrowser"})");
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getPresetBrowser(), nullptr);
    EXPECT_EQ (panel->getPresetBrowser()->getBounds(), panel->getLocalBounds());
    EXPECT_FALSE (panel->showsTitleByDefault());
    EXPECT_EQ (panel->getPresetBrowser()->getColumn (Column::bankColumn)->getModel().getListedFiles().size(), 2);

    // A tile without a controller still makes the panel, but the panel has no browser, so users of
    // getPresetBrowser have to expect null.
    FloatingTile noController (nullptr, nullptr, juce::JSON::parse (R"({"Type":"PresetBrowser"})"));
    auto* bare = dynamic_cast<PresetBrowserPanel*> (noController.getCurrentFloatingPanel());
    ASSERT_NE (bare, nullptr);
    EXPECT_EQ (bare->getPresetBrowser(), nullptr);
}

TEST_F (PresetBrowserPanelTest, AFreshPanelWritesAllItsKeysWithTheirStartValues)
{
    auto* panel = showPanel (R"({"Type":"PresetBrowser"})");
    // A second panel that has read no description, so the values it writes are its start values
    // and not something taken from JSON. The panel in the tile serves for reading back further
    // down.
    PresetBrowserPanel fresh (tile.get());
    const auto written = fresh.toDynamicObject();
    const auto empty = juce::var (juce::Array<juce::var>());

    const std::pair<const char*, juce::var> expected[] = {
        { "ShowSaveButton", true },
        { "ShowExpansionsAsColumn", false },
        { "ShowFolderButton", true },
        { "ShowNotes", true },
        { "ShowEditButtons", true },
        { "EditButtonOffset", 10 },
        { "ShowAddButton", true },
        { "ShowRenameButton", true },
        { "ShowDeleteButton", true },
        { "ShowSearchBar", true },
        { "ShowFavoriteIcon", true },
        { "FullPathFavorites", false },
        { "ButtonsInsideBorder", false },
        { "NumColumns", 3 },
        { "ColumnWidthRatio", empty },
        { "ListAreaOffset", empty },
        { "ColumnRowPadding", empty },
        { "SearchBarBounds", empty },
        { "MoreButtonBounds", empty },
        { "SaveButtonBounds", empty },
        { "FavoriteButtonBounds", empty },
    };

    for (const auto& [key, value] : expected)
    {
        // Presence is asserted first, so that a key left out is reported as missing and not as a
        // wrong value.
        ASSERT_TRUE (written.hasProperty (key)) << key;
        // Compared as JSON text because var's own comparison converts between types: true would
        // equal 1, while the texts "true" and "1" differ.
        EXPECT_EQ (juce::JSON::toString (written[key]), juce::JSON::toString (value)) << key;
    }

    EXPECT_EQ (written["Type"].toString(), "PresetBrowser");

    // Read back: a missing ratio gives three thirds, one that is no array keeps the previous.
    panel->fromDynamicObject (juce::JSON::parse (R"({"Type":"PresetBrowser"})"));
    // The start value is written as an empty list, yet reading a description without the key fills
    // in three shares. The 0.5 read next is no array, so these three stay.
    ASSERT_EQ (panel->getOptions().columnWidthRatio.size(), 3);
    EXPECT_DOUBLE_EQ ((double) panel->getOptions().columnWidthRatio[0], 1.0 / 3.0);
    panel->fromDynamicObject (juce::JSON::parse (R"({"Type":"PresetBrowser","ColumnWidthRatio":0.5})"));
    EXPECT_EQ (panel->getOptions().columnWidthRatio.size(), 3);
}

TEST_F (PresetBrowserPanelTest, TheColumnCountIsLimitedToOneToThreeAndStoredAsGiven)
{
    const struct
    {
        int stored, shown;
        // A stored 0 or -4 shows one column and a stored 7 shows three. With two columns the
        // category column is the one left out, so bank and preset remain.
        bool bank, category;
    } cases[] = { { 0, 1, false, false }, { -4, 1, false, false }, { 2, 2, true, false }, { 3, 3, true, true }, { 7, 3, true, true } };

    // The loaded preset is selected in the columns each count shows.
    const auto saw = root.getChildFile ("Leads/Mono/Saw.preset");
    // Loaded before any panel exists, so each new browser has to find and select the preset by
    // itself rather than react to the load.
    ASSERT_TRUE (mc->handler->loadUserPresetFile (saw).wasOk());
    ASSERT_TRUE (waitForLoad (saw));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto* panel = showPanel (R"({"Type":"PresetBrowser","NumColumns":)" + juce::String (c.stored) + "}");
        ASSERT_NE (panel, nullptr);
        auto& b = *panel->getPresetBrowser();
        EXPECT_EQ (b.getNumColumns(), c.shown);
        EXPECT_EQ (b.getColumn (Column::bankColumn)->isVisible(), c.bank);
        EXPECT_EQ (b.getColumn (Column::categoryColumn)->isVisible(), c.category);
        // The limit applies to what is shown; the panel writes back the number it was given, so a
        // stored 7 comes back as 7.
        EXPECT_EQ ((int) panel->toDynamicObject()["NumColumns"], c.stored);

        // One column lists every preset of the root, more the loaded preset's folder.
        auto& presets = *b.getColumn (Column::presetColumn);
        // One column lists both Saw and Felt. With two or three, the preset column shows the
        // folder of the loaded preset, which holds Saw alone.
        EXPECT_EQ (presets.getModel().getListedFiles().size(), c.shown == 1 ? 2 : 1);
        // Compares the file behind the selected row, as the row number differs with the number of
        // presets listed.
        EXPECT_EQ (presets.getModel().getFileForRow (presets.getListBox().getSelectedRow()), saw);
    }
}

// Widths are shares of the whole width, each column taking at most what is left; a ratio list of
// the wrong length gives equal widths. Columns stand 40 + 40 pixels below the top bar and notes.
TEST_F (PresetBrowserPanelTest, ColumnWidthsFollowTheRatiosOfTheWholeWidth)
{
    // Each of the first two columns gets its share of 810 less 4 pixels, and the next starts 4
    // pixels after it. For 0.5 that is 405 - 4 = 401, so the category column starts at 5 + 401 + 4
    // = 410. Its quarter is 202 - 4 = 198, and the preset column runs from 612 to 805, 193 wide.
    // In the last case -1 gives width 0 and no gap, 2 asks for more than there is and gets the 800
    // left, and nothing remains for the presets.
    const struct
    {
        const char* ratios;
        int bankX, bankW, categoryX, categoryW, presetX, presetW;
    } cases[] = {
        { "[0.3333333333333333, 0.3333333333333333, 0.3333333333333333]", 5, 266, 275, 266, 545, 260 },
        { "[0.5, 0.25, 0.25]", 5, 401, 410, 198, 612, 193 },
        { "[0.5, 0.5]", 5, 266, 275, 266, 545, 260 },
        { "[-1, 2, 0.5]", 5, 0, 5, 800, 809, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratios);
        auto* panel = showPanel (R"({"Type":"PresetBrowser","ColumnWidthRatio":)" + juce::String (c.ratios) + "}");
        auto& b = *panel->getPresetBrowser();
        // The top is 40 + 40 + 2 = 82, and 82 + 413 = 495 leaves 5 pixels below the columns.
        EXPECT_EQ (b.getColumn (Column::bankColumn)->getBounds(), juce::Rectangle<int> (c.bankX, 82, c.bankW, 413));
        EXPECT_EQ (b.getColumn (Column::categoryColumn)->getBounds(), juce::Rectangle<int> (c.categoryX, 82, c.categoryW, 413));
        EXPECT_EQ (b.getColumn (Column::presetColumn)->getBounds(), juce::Rectangle<int> (c.presetX, 82, c.presetW, 413));
    }

    // Without top bar and notes the columns start at the top.
    auto* bare = showPanel (R"({"Type":"PresetBrowser","ShowSaveButton":false,"ShowFolderButton":false,"ShowFavoriteIcon":false,)"
                            R"("ShowSearchBar":false,"ShowNotes":false})");
    // Of the 82 pixels above, the 2 that belong to neither the top bar nor the notes remain.
    EXPECT_EQ (bare->getPresetBrowser()->getColumn (Column::bankColumn)->getY(), 2);
}

// Numbers of the layout that are not finite or past every pixel count (a script's NaN, a layout's
// 1e30) leave the columns inside the browser and their lists and buttons at places an int holds
// with room to spare; a count is written back as the nearest whole number, an offset within what
// a screen shows, and a padding or ratio that is no number counts as 0.
TEST_F (PresetBrowserPanelTest, NumbersPastTheirRangeKeepEveryColumnInsideTheBrowser)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    auto* plain = showPanel (R"({"Type":"PresetBrowser"})");
    // Read into a number now, because the next panel shown replaces this one. It is the height
    // that a padding counted as 0 has to give.
    const auto plainRowHeight = plain->getPresetBrowser()->getColumn (Column::bankColumn)->getListBox().getRowHeight();

    auto heldWithRoom = [] (juce::Rectangle<int> r) {
        // 1 << 20 is 1048576, far beyond a screen yet about two thousand times below the largest
        // int, so sums of such positions cannot overflow.
        const auto limit = 1 << 20;
        return std::abs (r.getX()) < limit && std::abs (r.getY()) < limit && r.getRight() < limit && r.getBottom() < limit;
    };

    const struct
    {
        const char* key;
        juce::var value;
        // Each case checks both written values, so a key that was not set must come back with its
        // start value, 3 or 10. NaN gives the start value too, while 1e30 is limited to the
        // largest int for the count and to 65536 for the offset.
        int writtenColumns, writtenOffset;
    } cases[] = {
        { "EditButtonOffset", 1e30, 3, 65536 },
        { "EditButtonOffset", -1e30, 3, -65536 },
        { "EditButtonOffset", nan, 3, 10 },
        { "NumColumns", 1e30, 2147483647, 10 },
        { "NumColumns", -1e30, -2147483648, 10 },
        { "NumColumns", nan, 3, 10 },
        { "ListAreaOffset", juce::Array<juce::var> ({ 1e30, -1e30, inf, nan }), 3, 10 },
        { "ListAreaOffset", juce::Array<juce::var> ({ nan, 1e30, -1e30, 1e30 }), 3, 10 },
        { "ColumnWidthRatio", juce::Array<juce::var> ({ nan, 0.5, 0.5 }), 3, 10 },
        { "ColumnWidthRatio", juce::Array<juce::var> ({ 0.5, nan, inf }), 3, 10 },
        { "ColumnRowPadding", juce::Array<juce::var> ({ nan, nan, nan, nan }), 3, 10 },
        { "ColumnRowPadding", juce::Array<juce::var> ({ 1e30, -1e30, 1e30, -inf }), 3, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + juce::JSON::toString (c.value, true));
        // The value is set on the parsed object, since putting it into the JSON text would lose
        // NaN and infinity.
        auto description = juce::JSON::parse (R"({"Type":"PresetBrowser"})");
        description.getDynamicObject()->setProperty (c.key, c.value);
        auto* panel = showPanelFor (description);
        ASSERT_NE (panel, nullptr);
        auto& b = *panel->getPresetBrowser();

        for (int i = Column::bankColumn; i <= Column::presetColumn; ++i)
        {
            SCOPED_TRACE (i);
            auto& column = *b.getColumn (i);

            // With a column count of -1e30 just one column is shown, and hidden ones have no place
            // to check.
            if (! column.isVisible())
                continue;

            EXPECT_TRUE (b.getLocalBounds().contains (column.getBounds())) << column.getBounds().toString();
            // The column itself must lie inside the browser, but offsets may push its list and
            // buttons out of it. For those it is enough that their positions stay far from
            // overflow.
            EXPECT_TRUE (heldWithRoom (column.getListBox().getBounds())) << column.getListBox().getBounds().toString();

            for (auto* button : { &column.getAddButton(), &column.getRenameButton(), &column.getDeleteButton() })
                EXPECT_TRUE (heldWithRoom (button->getBounds())) << button->getBounds().toString();

            const auto rowHeight = column.getListBox().getRowHeight();
            EXPECT_GE (rowHeight, 1);

            // Holds for the list of four NaN; the other padding list has infinities, which isnan
            // does not match. The rows must then be as high as without any padding.
            if (juce::String (c.key) == "ColumnRowPadding" && std::isnan ((double) c.value[i + 1]))
            {
                EXPECT_EQ (rowHeight, plainRowHeight);
            }
        }

        const auto written = panel->toDynamicObject();
        EXPECT_EQ ((int) written["NumColumns"], c.writtenColumns);
        EXPECT_EQ ((int) written["EditButtonOffset"], c.writtenOffset);
    }
}

// Each dialog takes the look of its own instance, whichever instance was made last.
TEST_F (PresetBrowserPanelTest, TwoInstancesEachGiveTheirDialogTheirOwnLook)
{
    // An empty object is enough: the dialog asks just whether its controller has a look and then
    // builds its own Laf from that controller.
    struct StandInLook : juce::ReferenceCountedObject
    {
    };

    auto scripted = std::make_unique<PresetBrowserController>();
    scripted->setScriptLookAndFeel (new StandInLook());
    // Made after the scripted controller and without a look, so a dialog that asked the latest
    // instance would miss the script's look here.
    auto plain = std::make_unique<PresetBrowserController>();

    PresetBrowser withScript (scripted.get());
    auto& scriptedOk = withScript.getModalWindow().getOkButton();
    auto* laf = dynamic_cast<ScriptingObjects::Laf*> (&scriptedOk.getLookAndFeel());
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (laf->getMainController(), scripted.get());

    scripted->setScriptLookAndFeel (nullptr);
    auto again = std::make_unique<PresetBrowserController>();
    // The reverse case: now the latest instance has a look and the one under test has none. The
    // plain browser's dialog must not pick it up.
    again->setScriptLookAndFeel (new StandInLook());
    PresetBrowser withoutScript (plain.get());
    auto& plainOk = withoutScript.getModalWindow().getOkButton();
    // Cast to LafBase and not to Laf, so that any look derived from the script base would fail the
    // test.
    EXPECT_EQ (dynamic_cast<ScriptingObjects::LafBase*> (&plainOk.getLookAndFeel()), nullptr);
    again->setScriptLookAndFeel (nullptr);
}

//==============================================================================
namespace
{
// The rule's colour, left by the sheet's blending in full strength or not at all per channel.
::testing::AssertionResult isMostly (juce::Colour actual, juce::uint32 expected)
{
    const juce::Colour e (expected);
    // An expected channel of 0 must stay below 16 and any other must exceed 112: for 0xFF00FF00 a
    // green of 0x80 passes and a red of 0x20 fails. This suits colours whose channels are 0 or
    // 255, and alpha is not compared.
    auto near = [] (juce::uint8 a, juce::uint8 b) { return b == 0 ? a < 0x10 : a > 0x70; };

    if (near (actual.getRed(), e.getRed()) && near (actual.getGreen(), e.getGreen()) && near (actual.getBlue(), e.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << e.toDisplayString (true);
}

// A script's floating tile of the type shows the browser in the interface.
class PresetBrowserTileTest : public ContentViewTest
{
protected:
    PresetBrowserTileTest()
    {
        // The panel types are registered before a script can name one in setContentData.
        registerPanelTypes();
        const auto f = root.getChildFile ("Leads/Mono/Saw.preset");
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("<Preset/>");
    }

    PresetBrowser* shownBrowser()
    {
        PresetBrowser* found = nullptr;
        // The lambda overwrites found at each component, so it returns true to end the walk at the
        // match. Without a browser in the view the result is null.
        visitComponentsRecursively (&view(), [&found] (juce::Component* c) {
            found = dynamic_cast<PresetBrowser*> (c);
            return found != nullptr;
        });
        return found;
    }

    // The given lines call methods on laf by name, so they are placed after its creation.
    static juce::String tileScript (const juce::String& lafLines)
    {
        return "const laf = Content.createLocalLookAndFeel();\n" + lafLines
               + "const t = Content.addFloatingTile(\"Tile\", 0, 0);\n"
                 "t.set(\"width\", 810);\n"
                 "t.set(\"height\", 500);\n"
                 "t.setLocalLookAndFeel(laf);\n"
                 "t.setContentData({\"Type\": \"PresetBrowser\"});\n";
    }

    // A component's bounds are relative to its parent, so they are converted from the parent's
    // space and not from the component's own.
    juce::Point<int> centreOf (juce::Component& c) { return view().getLocalArea (c.getParentComponent(), c.getBounds()).getCentre(); }

    // Declared before root, as members are initialised in this order and root asks for the preset
    // directory while it is being built.
    brindle::test::ScratchHome home;
    const juce::File root { getUserPresetDirectory() };
};
} // namespace

TEST_F (PresetBrowserTileTest, AStyleSheetColoursListItemsColumnsSearchBarAndDialog)
{
    // Four different colours, so a part drawn with the rule of another fails its check. The sheet
    // writes alpha first, just like the numbers compared below.
    showInterface (tileScript ("laf.setInlineStyleSheet(\".column { background-color: #FF0000FF; } tr { background-color: #FF00FF00; }"
                               " .search { background-color: #FFFF0000; } .modal { background-color: #FFFFFF00; }\");\n"));
    view().setSize (810, 500);
    deliverUpdates();

    auto* b = shownBrowser();
    ASSERT_NE (b, nullptr);
    ASSERT_NE (dynamic_cast<ScriptingObjects::LafBase*> (&b->getLookAndFeel()), nullptr);

    auto& bank = b->getColumn (Column::bankColumn)->getListBox();
    const auto rowCentre = view().getLocalArea (&bank, bank.getRowPosition (0, true)).getCentre();
    EXPECT_TRUE (isMostly (pixelAt (rowCentre.x, rowCentre.y), 0xFF00FF00));

    const auto bankArea = view().getLocalArea (&bank, bank.getLocalBounds());
    // The list has one row, for Leads, so a point 20 pixels above its lower edge shows the
    // column's background and not an item.
    EXPECT_TRUE (isMostly (pixelAt (bankArea.getCentreX(), bankArea.getBottom() - 20), 0xFF0000FF));

    const auto search = centreOf (b->getSearchBar().getLabel());
    EXPECT_TRUE (isMostly (pixelAt (search.x, search.y), 0xFFFF0000));

    // This puts the dialog on show without deleting anything, as the question is not answered.
    b->getModalWindow().confirmDelete (Column::bankColumn, root.getChildFile ("Leads"));
    // The same box that the dialog's paint derives from the label. A point 10 pixels inside its
    // corner is clear of the buttons, which start 50 pixels in.
    const auto dialog = view().getLocalArea (&b->getModalWindow(), b->getModalWindow().getInputLabel().getBounds().expanded (50));
    EXPECT_TRUE (isMostly (pixelAt (dialog.getX() + 10, dialog.getY() + 10), 0xFFFFFF00));
}

TEST_F (PresetBrowserTileTest, AScriptFunctionDrawsTheBrowsersButtonsInsideTheTile)
{
    // Green appears just when the function is told that the button's parent is the browser, and
    // red otherwise, so the colour checks both the call and its parentType.
    showInterface (tileScript ("laf.registerFunction(\"drawDialogButton\", function(g, obj) {\n"
                               "  g.setColour(obj.parentType == \"PresetBrowser\" ? 0xFF00FF00 : 0xFFFF0000);\n"
                               "  g.fillRect(obj.area);\n"
                               "});\n"));
    view().setSize (810, 500);
    deliverUpdates();

    auto* b = shownBrowser();
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->getColumn (Column::bankColumn)->getModel().getListedFiles(), juce::Array<juce::File> ({ root.getChildFile ("Leads") }));

    for (auto* button : { &b->getSaveButton(), &b->getMoreButton() })
    {
        const auto c = centreOf (*button);
        // An exact comparison works here because the function fills the whole area with an opaque
        // colour, without the blending that isMostly allows for.
        EXPECT_EQ (pixelAt (c.x, c.y), juce::Colour (0xFF00FF00)) << button->getButtonText();
    }
}
} // namespace norvo::test

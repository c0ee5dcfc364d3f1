#include "engine/core/controller/LockHelpers.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/tests/MacroTestSupport.h"
#include "engine/modules/tests/MidiLearnTestSupport.h"
#include "scripting/content/tests/ContentTestSupport.h"
#include "ui/css/tests/CssTestSupport.h"
#include "panels/FloatingTile.h"
#include "panels/frontend/tables/FrontendMacroPanel.h"
#include "panels/frontend/tables/MidiLearnPanel.h"
#include "panels/tests/PanelTestSupport.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include "tests/support/DeadlockWatchdog.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using Gain = norvo::GainEffect;
using Column = TableFloatingTileBase::ColumnId;

// Learned over a part of the whole range 0 to 1000.
juce::ValueTree learned (int cc, const juce::String& module, const juce::String& attribute, double start, double end)
{
    auto c = learnedController (cc, module, attribute, start, end);
    c.setProperty (ControlKeys::FullStart, 0.0, nullptr);
    c.setProperty (ControlKeys::FullEnd, 1000.0, nullptr);
    return c;
}

// A real instance with two gain effects, whose tables are made by a tile from their layout entry.
struct TablePanelTest : public ::testing::Test
{
    TablePanelTest()
    {
        mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
        mc.chain->getEffectChain().getHandler()->add (other, nullptr);
    }

    template <typename Panel>
    Panel& show (const juce::String& type, juce::Component* parent = nullptr)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse ("{\"Type\":\"" + type + "\"}"));

        if (parent != nullptr)
            parent->addAndMakeVisible (*tile);

        tile->setBounds (0, 0, 500, 300);
        auto* panel = dynamic_cast<Panel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << type << " is not made by its tile";
        return *panel;
    }

    void learn (std::initializer_list<juce::ValueTree> entries)
    {
        juce::ValueTree t (UserPresetKeys::MidiAutomation);

        for (const auto& e : entries)
            t.appendChild (e, nullptr);

        automation().restoreFromValueTree (t);
        flushMessages();
    }

    MidiControllerAutomationHandler& automation() { return mc.getAutomation(); }
    MacroControlBroadcaster::MacroControlData& slot (int i) { return *mc.chain->getMacroControlData (i); }

    void connect (int slotIndex, Processor* p, double start, double end)
    {
        slot (slotIndex).addParameter (p, Gain::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 1000.0), false,
                                       juce::dontSendNotification);
        slot (slotIndex).editParameter (slot (slotIndex).getNumParameters() - 1, [=] (auto& c) {
            c.parameterRange.start = start;
            c.parameterRange.end = end;
        });
    }

    // The cell widget the table would show, owned by the test.
    template <typename Widget>
    static std::unique_ptr<Widget> cell (TableFloatingTileBase& t, int row, int column)
    {
        auto* c = t.refreshComponentForCell (row, column, false, nullptr);
        auto* w = dynamic_cast<Widget*> (c);
        EXPECT_NE (w, nullptr);
        return std::unique_ptr<Widget> (w);
    }

    MessageCountingController mc;
    Gain* fx = new Gain (&mc, "Gain1");
    Gain* other = new Gain (&mc, "Gain2");
    std::unique_ptr<FloatingTile> tile;
};
} // namespace

// Two controllers learned for one parameter are two rows; the delete key forgets the selected
// one only, and the table follows the handler's change message.
TEST_F (TablePanelTest, MidiLearnRowsNameAndDeleteTheirOwnController)
{
    learn ({ learned (1, "Gain1", "Delay", 0.0, 100.0), learned (7, "Gain1", "Delay", 0.0, 200.0), learned (9, "Gain2", "Gain", 0.0, 1.0) });
    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel");

    EXPECT_EQ (panel.getName(), "MIDI Control List");
    EXPECT_EQ (panel.getTable().getHeader().getColumnName (Column::KeyColumn), "CC #");
    ASSERT_EQ (panel.getNumRows(), 3);

    const juce::StringArray expected { "1", "Delay", "7", "Delay", "9", "Gain" };

    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ (panel.getCellText (row, Column::KeyColumn), expected[row * 2]);
        EXPECT_EQ (panel.getCellText (row, Column::ParameterColumn), expected[row * 2 + 1]);
        EXPECT_EQ (panel.getCellText (row, Column::MinColumn), "");
    }

    EXPECT_FALSE (panel.hasRow (3));
    EXPECT_EQ (panel.getCellText (3, Column::KeyColumn), "");

    // The selected row is lit, the others show the table's (transparent) background.
    panel.getTable().selectRow (0);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto x = panel.getTable().getHeader().getColumnPosition (1).getX() + 60;
    const auto rowHeight = panel.getTable().getRowHeight();
    EXPECT_EQ (image.getPixelAt (x, 22 + rowHeight / 2).getARGB(), 0x33FFFFFFu);
    EXPECT_EQ (image.getPixelAt (x, 22 + rowHeight + rowHeight / 2).getAlpha(), 0);
    EXPECT_FALSE (panel.setRowRange (3, { 0.0, 1.0 }));

    panel.deleteKeyPressed (0);
    ASSERT_EQ (automation().getNumEntries(), 2);
    EXPECT_EQ (automation().getDataFromIndex (0).ccNumber, 7) << "the other controller of the parameter stays";
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getTable().getNumRows() == 2; }));
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "7");

    panel.deleteKeyPressed (5);
    EXPECT_EQ (automation().getNumEntries(), 2) << "a row past the last deletes nothing";
}

// The table counted its rows, then a restore (on the loading thread in a real load) replaced
// the entries before the change message arrived: a drag, a toggle or the delete key on a row
// whose entry another one replaced changes neither, and the refreshed rows edit their own.
TEST_F (TablePanelTest, MidiLearnRowsWhoseEntryWasReplacedBeforeTheRefreshEditNothing)
{
    learn ({ learned (1, "Gain1", "Delay", 0.0, 100.0), learned (9, "Gain2", "Gain", 0.0, 1.0) });
    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_EQ (panel.getNumRows(), 2);
    auto max = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MaxColumn);
    auto inverted = cell<TableFloatingTileBase::InvertedButton> (panel, 0, Column::InvertedColumn);
    ASSERT_TRUE (max != nullptr && inverted != nullptr);

    juce::ValueTree t (UserPresetKeys::MidiAutomation);
    t.appendChild (learned (7, "Gain2", "Delay", 10.0, 20.0), nullptr);
    automation().restoreFromValueTree (t);

    EXPECT_FALSE (panel.hasRow (0));
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "");
    max->slider.setValue (500.0, juce::sendNotificationSync);
    inverted->button.setToggleState (true, juce::dontSendNotification);
    inverted->buttonClicked (&inverted->button);
    panel.deleteKeyPressed (0);

    ASSERT_EQ (automation().getNumEntries(), 1);
    const auto kept = automation().getDataFromIndex (0);
    EXPECT_EQ (kept.ccNumber, 7);
    EXPECT_EQ (kept.parameterRange.end, 20.0) << "the drag meant for controller 1";
    EXPECT_FALSE (kept.inverted) << "the toggle meant for controller 1";

    flushMessages();
    ASSERT_EQ (panel.getNumRows(), 1);
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "7");
    auto fresh = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MaxColumn);
    ASSERT_NE (fresh, nullptr);
    fresh->slider.setValue (500.0, juce::sendNotificationSync);
    EXPECT_EQ (automation().getDataFromIndex (0).parameterRange.end, 500.0);
    panel.deleteKeyPressed (0);
    EXPECT_EQ (automation().getNumEntries(), 0);
}

// A script's builder deletes a learned module on its own thread while a job on it elsewhere
// keeps it until that job ends: the module's row reads nothing of the module about to go, the
// other row reads on, and so they stay once it went.
TEST_F (TablePanelTest, MidiLearnRowsOfAModuleBeingDeletedOnAnotherThreadReadNothingOfIt)
{
    learn ({ learned (1, "Gain1", "Delay", 0.0, 100.0), learned (9, "Gain2", "Gain", 0.0, 1.0) });
    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_EQ (panel.getNumRows(), 2);

    const auto cells = [&] {
        juce::StringArray texts;

        for (int row = 0; row < 2; ++row)
            for (auto column : { Column::KeyColumn, Column::ParameterColumn })
                texts.add (panel.getCellText (row, column));

        return texts.joinIntoString ("|");
    };

    ASSERT_EQ (cells(), "1|Delay|9|Gain");

    const auto job = jobOnAnotherThread (*other);
    std::atomic<bool> removed { false };
    std::thread builder ([&] {
        mc.chain->getEffectChain().getHandler()->remove (other, true);
        removed = true;
    });

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return removed.load(); }));
    builder.join();
    EXPECT_EQ (cells(), "1|Delay||") << "the row read the module being deleted";

    job->release();
    other = nullptr;
    flushMessages();
    EXPECT_EQ (cells(), "1|Delay||");
}

// A parameter on macro slots 2 and 5 is two rows, each naming its own slot; deleting one
// removes that slot's connection and keeps the other.
TEST_F (TablePanelTest, MacroRowsNameAndDeleteTheirOwnSlot)
{
    mc.setFrontendMacrosEnabled (true);
    connect (1, fx, 100.0, 200.0);
    connect (4, fx, 300.0, 400.0);
    connect (4, other, 0.0, 10.0);
    auto& panel = show<FrontendMacroPanel> ("FrontendMacroPanel");

    EXPECT_EQ (panel.getName(), "Macro Edit Table");
    EXPECT_EQ (panel.getTable().getHeader().getColumnName (Column::KeyColumn), "Source");
    ASSERT_EQ (panel.getNumRows(), 3);
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "Macro 2");
    EXPECT_EQ (panel.getCellText (1, Column::KeyColumn), "Macro 5");
    EXPECT_EQ (panel.getCellText (1, Column::ParameterColumn), "Delay");
    EXPECT_EQ (panel.getRowRange (1).start, 300.0);

    panel.deleteKeyPressed (1);
    EXPECT_EQ (slot (1).getNumParameters(), 1);
    ASSERT_EQ (slot (4).getNumParameters(), 1);
    EXPECT_EQ (slot (4).getParameter (0).getProcessor(), other);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return panel.getTable().getNumRows() == 2; }));
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "Macro 2");
    EXPECT_EQ (panel.getCellText (1, Column::KeyColumn), "Macro 5");
    EXPECT_EQ (panel.getCellText (1, Column::ParameterColumn), "Delay");
    EXPECT_EQ (panel.getRowRange (1).end, 10.0);

    // A connection gone since the last count reads as missing and deletes nothing.
    slot (1).removeParameterEntries ({ 0 });
    EXPECT_FALSE (panel.hasRow (0));
    EXPECT_EQ (panel.getCellText (0, Column::KeyColumn), "");
    panel.disconnectRow (0);
    EXPECT_EQ (slot (4).getNumParameters(), 1);
}

// Min dragged onto Max (or Max onto Min) springs back and stores nothing; a move inside the
// range is stored into the model, for both tables.
TEST_F (TablePanelTest, MinOntoMaxSpringsBackAndEditsReachTheModel)
{
    mc.setFrontendMacrosEnabled (true);
    connect (0, fx, 100.0, 200.0);
    learn ({ learned (3, "Gain1", "Delay", 100.0, 200.0) });

    for (const auto& type : { "FrontendMacroPanel", "MidiLearnPanel" })
    {
        auto& panel = show<TableFloatingTileBase> (type);
        ASSERT_EQ (panel.getNumRows(), 1);

        auto min = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MinColumn);
        auto max = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MaxColumn);
        ASSERT_TRUE (min != nullptr && max != nullptr);
        EXPECT_EQ (min->slider.getValue(), 100.0);
        EXPECT_EQ (max->slider.getValue(), 200.0);
        EXPECT_EQ (max->slider.getMaximum(), 1000.0);

        min->slider.setValue (200.0, juce::sendNotificationSync);
        EXPECT_EQ (min->slider.getValue(), 200.0);
        EXPECT_EQ (panel.getRowRange (0).start, 100.0) << type;
        min->slider.setValue (250.0, juce::sendNotificationSync);
        EXPECT_EQ (min->slider.getValue(), 200.0) << type << ": Min springs back to Max";
        max->slider.setValue (50.0, juce::sendNotificationSync);
        EXPECT_EQ (max->slider.getValue(), 100.0) << type << ": Max springs back to Min";
        EXPECT_EQ (panel.getRowRange (0).start, 100.0);
        EXPECT_EQ (panel.getRowRange (0).end, 200.0);

        min->slider.setValue (150.0, juce::sendNotificationSync);
        max->slider.setValue (900.0, juce::sendNotificationSync);
        EXPECT_EQ (panel.getRowRange (0).start, 150.0) << type;
        EXPECT_EQ (panel.getRowRange (0).end, 900.0) << type;

        // A double-click sends each end to the end of the parameter's whole range.
        EXPECT_TRUE (min->slider.onShiftClick (juce::ModifierKeys(), true));
        EXPECT_EQ (panel.getRowRange (0).start, 0.0) << type;
        EXPECT_TRUE (max->slider.onShiftClick (juce::ModifierKeys(), true));
        EXPECT_EQ (panel.getRowRange (0).end, 1000.0) << type;
        min->slider.setValue (150.0, juce::sendNotificationSync);
        max->slider.setValue (900.0, juce::sendNotificationSync);

        auto inverted = cell<TableFloatingTileBase::InvertedButton> (panel, 0, Column::InvertedColumn);
        ASSERT_NE (inverted, nullptr);
        EXPECT_EQ (inverted->button.getButtonText(), "Normal");
        EXPECT_EQ (inverted->button.getTooltip(), "Invert the range of the macro control for this parameter.");
        inverted->button.setToggleState (true, juce::dontSendNotification);
        inverted->buttonClicked (&inverted->button);
        EXPECT_EQ (inverted->button.getButtonText(), "Inverted");
        EXPECT_TRUE (panel.isRowInverted (0)) << type;
    }

    EXPECT_EQ (slot (0).getParameter (0).parameterRange.end, 900.0);
    EXPECT_TRUE (slot (0).getParameter (0).inverted);
    EXPECT_EQ (automation().getDataFromIndex (0).parameterRange.start, 150.0);
    EXPECT_TRUE (automation().getDataFromIndex (0).inverted);

    // The macro's full travel now moves the parameter between the edited ends, reversed.
    slot (0).setValue (0.0f);
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 900.0f, 1.0e-3f);
    slot (0).setValue (127.0f);
    EXPECT_NEAR (fx->getAttribute (Gain::Delay), 150.0f, 1.0e-3f);
}

// Typed into a range cell's value box, a text that names no value keeps the end where it was.
TEST_F (TablePanelTest, ARangeCellTypedWithoutAValueKeepsItsEnd)
{
    mc.setFrontendMacrosEnabled (true);
    connect (0, fx, 100.0, 200.0);
    learn ({ learned (3, "Gain1", "Delay", 100.0, 200.0) });

    const struct
    {
        const char* text;
        double start;
    } cases[] = { { "abc", 100.0 }, { "", 100.0 }, { "150", 150.0 }, { "x5", 150.0 } };

    for (const auto& type : { "FrontendMacroPanel", "MidiLearnPanel" })
    {
        auto& panel = show<TableFloatingTileBase> (type);
        ASSERT_EQ (panel.getNumRows(), 1);
        auto min = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MinColumn);
        ASSERT_NE (min, nullptr);

        for (const auto& c : cases)
        {
            min->slider.showTextBox();
            juce::Label* label = nullptr;

            for (auto* child : min->slider.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child))
                    label = l;

            ASSERT_NE (label, nullptr);
            ASSERT_NE (label->getCurrentTextEditor(), nullptr);
            label->getCurrentTextEditor()->setText (c.text, juce::dontSendNotification);
            min->slider.hideTextBox (false);
            EXPECT_EQ (panel.getRowRange (0).start, c.start) << type << ": " << c.text;
        }
    }
}

// The read-only switch writes the flag and announces the connection: a slider on it, disabled
// while the macro owns the connection, can be moved again.
TEST_F (TablePanelTest, MacroReadOnlySwitchReachesTheControlOnTheConnection)
{
    mc.setFrontendMacrosEnabled (true);
    NvSlider control ("Delay");
    control.setup (fx, Gain::Delay, "Delay");
    control.setMode (NvSlider::Linear, 0.0, 1000.0, NvSlider::notGiven, 1.0);
    mc.chain->addControlledParameter (2, "Gain1", Gain::Delay, "Delay", {}, RangeMapping::makeRange (0.0, 1000.0));
    flushMessages();
    ASSERT_FALSE (control.isEnabled()) << "a read-only connection belongs to the macro";

    auto& panel = show<FrontendMacroPanel> ("FrontendMacroPanel");
    ASSERT_EQ (panel.getNumRows(), 1);
    auto readOnly = cell<TableFloatingTileBase::InvertedButton> (panel, 0, Column::ReadOnlyColumn);
    ASSERT_NE (readOnly, nullptr);
    EXPECT_EQ (readOnly->button.getButtonText(), "Read only");

    readOnly->button.setToggleState (false, juce::dontSendNotification);
    readOnly->buttonClicked (&readOnly->button);
    EXPECT_FALSE (slot (2).getParameter (0).readOnly);
    EXPECT_EQ (readOnly->button.getButtonText(), "Writable");

    flushMessages();
    EXPECT_TRUE (control.isEnabled());
}

// The key column is measured in the panel's first font; the layout's colours reach the header
// and the cells, and the header takes no clicks.
TEST_F (TablePanelTest, LayoutPropertiesColourTheHeaderButKeepTheKeyWidth)
{
    tile = std::make_unique<FloatingTile> (
        &mc, nullptr,
        juce::JSON::parse (R"({"Type":"MidiLearnPanel","ColourData":{"itemColour1":"ffff0000","textColour":"ff00ff00","bgColour":"ff0000ff"}})"));
    auto* panel = dynamic_cast<MidiLearnPanel*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);

    auto& header = panel->getTable().getHeader();
    EXPECT_EQ (header.getColumnWidth (Column::KeyColumn), (int) ToolkitFonts::latoRegular (13.0f).getStringWidthFloat ("CC #") + 20);
    EXPECT_EQ (panel->getHeaderLookAndFeel().bgColour, juce::Colour (0xFFFF0000));
    EXPECT_EQ (panel->getHeaderLookAndFeel().textColour, juce::Colour (0xFF00FF00));
    EXPECT_EQ (panel->getTextColour(), juce::Colour (0xFF00FF00));
    EXPECT_EQ (panel->getHighlightColour(), juce::Colour (0xFFFF0000));
    EXPECT_EQ (panel->getTable().findColour (juce::ListBox::backgroundColourId), juce::Colour (0xFF0000FF));
    EXPECT_EQ (panel->getTableFont().getHeight(), 14.0f) << "the panel's font replaces the first one";
    bool self = true, children = true;
    header.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "no sorting, moving or column menu";
    EXPECT_EQ (panel->getNumRows(), 0);
}

// Without the interface's macro switch the table is empty and the panel says so in dark red.
TEST_F (TablePanelTest, MacroTableWithoutFrontendMacrosIsEmptyAndSaysSo)
{
    connect (0, fx, 0.0, 1.0);
    auto& panel = show<FrontendMacroPanel> ("FrontendMacroPanel");
    EXPECT_EQ (panel.getNumRows(), 0);
    panel.deleteKeyPressed (0);
    EXPECT_EQ (slot (0).getNumParameters(), 1);

    const auto image = tile->createComponentSnapshot (tile->getLocalBounds());
    int red = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            red += image.getPixelAt (x, y).getARGB() == 0xFF682222u ? 1 : 0;

    EXPECT_GT (red, 20) << "no text in 0xFF682222";
}

// Inside a style root the rows take the height of "M" under "td", the key column its widest
// text, the table the sheet's margin and padding off; outside one the plain layout stays.
TEST_F (TablePanelTest, StyledRowsAndColumnsFollowTheSheets)
{
    learn ({ learned (1, "Gain1", "Delay", 0.0, 100.0), learned (127, "Gain2", "Gain", 0.0, 1.0) });

    {
        auto& plain = show<MidiLearnPanel> ("MidiLearnPanel");
        plain.getNumRows();
        cell<TableFloatingTileBase::InvertedButton> (plain, 0, Column::InvertedColumn);
        EXPECT_EQ (plain.getStyleSheetLookAndFeel(), nullptr);
        EXPECT_EQ (plain.getTable().getBounds(), plain.getLocalBounds());
    }

    simple_css::test::TestRoot root;
    root.setSize (600, 400);
    root.setStyleSheets ({ simple_css::test::rule ("td", { { "font-size", "30px" } }),
                           simple_css::test::rule ("table", { { "margin-left", "5px" }, { "margin-top", "5px" }, { "margin-right", "5px" }, { "margin-bottom", "5px" }, { "padding-left", "3px" }, { "padding-top", "3px" }, { "padding-right", "3px" }, { "padding-bottom", "3px" } }),
                           simple_css::test::rule ("button", { { "width", "120px" } }),
                           simple_css::test::rule ("tr", { { "background-color", "0xFFFF0000" } }, simple_css::PseudoClass::Focus) });

    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel", &root);
    ASSERT_EQ (panel.getNumRows(), 2);
    cell<TableFloatingTileBase::InvertedButton> (panel, 0, Column::InvertedColumn);
    ASSERT_NE (panel.getStyleSheetLookAndFeel(), nullptr);
    panel.resized();

    auto td = root.css.getForSelector (&panel, simple_css::Selector (simple_css::ElementType::TableCell));
    ASSERT_NE (td, nullptr);
    const auto mHeight = (int) td->getIdealTextBounds ("M").getHeight();
    EXPECT_GE (mHeight, 30) << "the sheet's font is larger than the plain one";
    EXPECT_EQ (panel.getTable().getRowHeight(), mHeight);

    const auto widest = (int) td->getIdealTextBounds ("127").getWidth();
    EXPECT_EQ (panel.getTable().getHeader().getColumnWidth (Column::KeyColumn), widest);
    EXPECT_EQ (panel.getTable().getHeader().getColumnWidth (Column::InvertedColumn), 120) << "the button sheet widens its column";
    EXPECT_EQ (panel.getTable().getBounds(), panel.getLocalBounds().reduced (8));

    // The selected row is drawn with the row sheet's focus state, the other one without.
    panel.getTable().selectRow (0);
    const auto image = panel.getTable().createComponentSnapshot (panel.getTable().getLocalBounds());
    const auto x = panel.getTable().getHeader().getColumnPosition (2).getX() - 5;
    const auto y = panel.getTable().getHeaderHeight() + mHeight / 2;
    EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xFFFF0000u);
    EXPECT_NE (image.getPixelAt (x, y + mHeight).getARGB(), 0xFFFF0000u);

    tile.reset();
}

// Sheets with sizes past any screen (a font of 1e12 pixels, widths of 1e20) give the rows and
// the measured columns sizes a screen can hold, never a wrapped negative one.
TEST_F (TablePanelTest, StyledSizesPastAnyScreenStayWithinTheScreen)
{
    learn ({ learned (1, "Gain1", "Delay", 0.0, 100.0) });

    struct Case
    {
        const char* what;
        juce::Array<simple_css::StyleSheet::Ptr> rules;
    };

    namespace css = simple_css::test;
    const Case cases[] = {
        { "huge fonts", { css::rule ("td", { { "font-size", "1e12px" } }), css::rule ("th", { { "font-size", "1e12px" } }) } },
        { "huge widths", { css::rule ("th", { { "font-size", "14px" } }), css::rule ("button", { { "width", "1e20px" } }), css::rule (".range-slider", { { "width", "1e30px" } }) } },
    };

    for (const auto& c : cases)
    {
        simple_css::test::TestRoot root;
        root.setSize (600, 400);
        root.setStyleSheets (c.rules);

        auto& panel = show<MidiLearnPanel> ("MidiLearnPanel", &root);
        ASSERT_EQ (panel.getNumRows(), 1);
        cell<TableFloatingTileBase::InvertedButton> (panel, 0, Column::InvertedColumn);
        panel.resized();

        auto& header = panel.getTable().getHeader();
        EXPECT_GE (panel.getTable().getRowHeight(), 1) << c.what;
        EXPECT_LE (panel.getTable().getRowHeight(), 65536) << c.what;

        for (int id = Column::KeyColumn; id <= Column::MaxColumn; ++id)
        {
            EXPECT_GE (header.getColumnWidth (id), 0) << c.what << ", column " << id;
            EXPECT_LE (header.getColumnWidth (id), 65536) << c.what << ", column " << id;
        }

        tile.reset();
    }
}

// Range edits through the table while the audio thread renders blocks with the learned
// controller: each new end is what the audio thread applies next.
TEST_F (TablePanelTest, MidiLearnRangeEditsWhileTheAudioRuns)
{
    mc.prepareToPlay (44100.0, 256);
    learn ({ learned (7, "Gain1", "Delay", 0.0, 100.0) });
    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_EQ (panel.getNumRows(), 1);
    auto max = cell<TableFloatingTileBase::ValueSliderColumn> (panel, 0, Column::MaxColumn);
    ASSERT_NE (max, nullptr);

    {
        ControllerAudioLoop audio (mc, 7, *fx, Gain::Delay);
        bool arrived = true;

        for (int i = 1; i <= 20 && arrived; ++i)
        {
            const auto end = 100.0 + 20.0 * i;
            max->slider.setValue (end, juce::sendNotificationSync);
            arrived = audio.waitFor (end);
            EXPECT_TRUE (arrived) << "end " << end << ", the audio thread applied " << audio.getLastSeen();
        }
    }

    EXPECT_EQ (automation().getDataFromIndex (0).parameterRange.end, 500.0);
}

// A block that holds the audio lock for long (an export's) while the table is counted and drawn
// on the message thread: the rows are the entries swapped in last, read without waiting for it.
TEST_F (TablePanelTest, MidiLearnRowsAreCountedAndDrawnWhileABlockHoldsTheAudioLock)
{
    learn ({ learned (7, "Gain1", "Delay", 0.0, 100.0), learned (9, "Gain2", "Delay", 0.0, 100.0) });
    auto& panel = show<MidiLearnPanel> ("MidiLearnPanel");
    brindle::test::DeadlockWatchdog watchdog ("the table's count and paint beside a held block", std::chrono::seconds (30));
    brindle::test::HeldElsewhere block ([this] (const brindle::test::HeldElsewhere::Hold& hold) {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);
        hold();
    });

    EXPECT_EQ (panel.getNumRows(), 2);
    EXPECT_EQ (panel.getCellText (1, Column::KeyColumn), "9");
    juce::Image image (juce::Image::ARGB, 500, 300, true);
    juce::Graphics g (image);
    tile->paintEntireComponent (g, false);

    block.release();
    watchdog.disarm();
}

// A controller learned for an interface control shows the control's host-facing name, and the
// script module's name for that index when the control has none.
class ScriptedMidiLearnTableTest : public ContentTest
{
protected:
    // The interface compiled, a controller learned for each of its first controls, and the
    // table shown in a tile.
    MidiLearnPanel* showTable (const juce::String& onInit, int numControls)
    {
        interface = &addCompiledInterface (midiChain(), onInit);

        juce::ValueTree t (UserPresetKeys::MidiAutomation);

        for (int i = 0; i < numControls; ++i)
            t.appendChild (learnedController (3 + i, "Interface", juce::String (i), 0.0, 1.0), nullptr);

        mc.getAutomation().restoreFromValueTree (t);
        flushMessages();

        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type":"MidiLearnPanel"})"));
        auto* panel = dynamic_cast<MidiLearnPanel*> (tile->getCurrentFloatingPanel());

        if (panel != nullptr && panel->getNumRows() != numControls)
            ADD_FAILURE() << panel->getNumRows() << " rows";

        return panel;
    }

    JavascriptMidiProcessor* interface = nullptr;
    std::unique_ptr<FloatingTile> tile;
};

TEST_F (ScriptedMidiLearnTableTest, InterfaceControlsShowTheirPluginParameterName)
{
    auto* panel = showTable ("const var Knob1 = Content.addKnob(\"Knob1\", 0, 0);\n"
                             "Content.addKnob(\"Knob2\", 0, 50);\n"
                             "Knob1.set(\"pluginParameterName\", \"Cutoff\");\n",
                             2);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getCellText (0, Column::ParameterColumn), "Cutoff");
    EXPECT_EQ (panel->getCellText (1, Column::ParameterColumn), "Knob2");
    EXPECT_EQ (panel->getCellText (1, Column::KeyColumn), "4");
}

// The table reads a control's host-facing name on the message thread while the script's thread
// recompiles the interface, whose script lets go of its controls and makes them anew: each read
// finds a whole control, and the name stands once the compilations are done.
TEST_F (ScriptedMidiLearnTableTest, ARowReadsItsControlsNameWhileTheScriptsThreadRecompilesTheInterface)
{
    auto* panel = showTable ("Content.clear();\n"
                             "const var Knob1 = Content.addKnob(\"Knob1\", 0, 0);\n"
                             "Knob1.set(\"pluginParameterName\", \"Cutoff\");\n",
                             1);
    ASSERT_NE (panel, nullptr);

    const auto ended = readWhileRecompilingElsewhere (*interface, 50, [&] {
        for (int i = 0; i < 100; ++i)
        {
            const auto text = panel->getCellText (0, Column::ParameterColumn);
            EXPECT_TRUE (text == "Cutoff" || text == "Knob1" || text.isEmpty()) << text;
        }
    });

    ASSERT_TRUE (ended);
    EXPECT_EQ (panel->getCellText (0, Column::ParameterColumn), "Cutoff");
}
} // namespace norvo::test

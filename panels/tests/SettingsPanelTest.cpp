/*
 * Tests the settings panel: which rows a layout entry shows and where, what the selectors offer,
 * and what a choice changes in the controller. Tiles are built from a small JSON entry, and
 * helpers go from the tile to its panel and on to the window with the controls. One fixture
 * controller carries the settings, so a test sets those it depends on before it makes a tile.
 * Selector choices take effect at once, while button clicks need the message loop to run. The last
 * test leaves the tile out and builds two windows directly, on two controllers.
 */
#include "engine/core/debug/DebugLogger.h"
#include "scripting/api/tests/HostedScriptSupport.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/frontend/settings/CustomSettingsWindowPanel.h"
#include "scripting/content/laf/ScriptedLaf.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
using Window = CustomSettingsWindow;

/** A plug-in instance (global settings, a driver without device manager) that keeps the
    message boxes it was asked to show. */
struct SettingsController : public HostedController
{
    // Keeps the title and does not call the base class, so no box opens and a test can compare the
    // titles in the order they came.
    void showMessageWindow (const juce::String& title, const juce::String&, int) override { messages.add (title); }
    juce::StringArray messages;
};

struct ScaleListener : public GlobalSettingManager::ScaleFactorListener
{
    void scaleFactorChanged (float f) override { factors.add (f); }
    juce::Array<float> factors;
};

class SettingsPanelTest : public ::testing::Test
{
protected:
    SettingsPanelTest() { registerPanelTypes(); }

    // A tile made through the factory from a layout entry of the type with these properties.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& properties = {})
    {
        // The properties are the inside of a JSON object, without its braces. An empty string adds
        // no comma either, which leaves an entry with just the type.
        auto layout = juce::JSON::parse (R"({"Type":"CustomSettings")" + (properties.isEmpty() ? "" : "," + properties) + "}");
        auto tile = std::make_unique<FloatingTile> (&mc, nullptr, layout);
        tile->setSize (400, 700);
        return tile;
    }

    static CustomSettingsWindowPanel& panelOf (FloatingTile& tile)
    {
        auto* panel = dynamic_cast<CustomSettingsWindowPanel*> (tile.getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    static Window& windowOf (FloatingTile& tile)
    {
        auto* w = panelOf (tile).getWindow();
        EXPECT_NE (w, nullptr);
        return *w;
    }

    static juce::Component& control (Window& w, int row)
    {
        // Row numbers run over both kinds of control: those below numSelectors are combo boxes and
        // the rest are buttons. The cast gives both branches the common base type.
        return row < Window::numSelectors ? static_cast<juce::Component&> (w.getSelector (row)) : w.getButton (row);
    }

    // The notification is synchronous, so the setting has changed when this returns. The index
    // counts from 0, unlike the item ids, which start at 1.
    static void choose (juce::ComboBox& box, int itemIndex) { box.setSelectedItemIndex (itemIndex, juce::sendNotificationSync); }

    // Members are built in this order and destroyed in reverse, so the scratch home is in place
    // before the controller is made and outlives it.
    brindle::test::ScratchHome home;
    SettingsController mc;
};
} // namespace

TEST_F (SettingsPanelTest, RowsStackFortyPixelsApartAndTheSampleFolderLeavesRoomForItsPath)
{
    struct Case
    {
        const char* properties;
        int height;
        int numShown;
        // Row number and expected y of its control, for some of the visible rows.
        std::vector<std::pair<int, int>> rowsAtY;
    };

    // A row takes 40 pixels and the sample folder 40 more: 13 * 40 + 40 = 560, 2 * 40 + 40 = 120,
    // and 12 * 40 = 480 without the folder. Hidden rows leave no gap, so ScaleFactor moves up to y
    // = 10 in the second case. In the first, DebugMode follows the folder by 80, at 530.
    const Case cases[] = {
        { "", 560, 13, { { Window::Driver, 10 }, { Window::UseOpenGL, 290 }, { Window::VoiceAmountMultiplier, 370 }, { Window::ClearMidiCC, 410 }, { Window::SampleLocation, 450 }, { Window::DebugMode, 530 } } },
        { R"("Driver":false,"Device":false,"Output":false,"BufferSize":false,"SampleRate":false,"GlobalBPM":false,
             "UseOpenGL":false,"StreamingMode":false,"VoiceAmountMultiplier":false,"ClearMidiCC":false,"DebugMode":false)",
          120,
          2,
          { { Window::ScaleFactor, 10 }, { Window::SampleLocation, 50 } } },
        { R"("SampleLocation":false)", 480, 12, { { Window::VoiceAmountMultiplier, 370 }, { Window::ClearMidiCC, 410 }, { Window::DebugMode, 450 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.properties);
        auto tile = makeTile (c.properties);
        auto& w = windowOf (*tile);
        EXPECT_EQ (w.getHeight(), c.height);

        int shown = 0;

        for (int row = 0; row < Window::numRows; ++row)
            shown += control (w, row).isVisible() ? 1 : 0;

        EXPECT_EQ (shown, c.numShown);

        for (auto [row, y] : c.rowsAtY)
        {
            EXPECT_TRUE (control (w, row).isVisible()) << row;
            EXPECT_EQ (control (w, row).getY(), y) << row;
            EXPECT_EQ (control (w, row).getHeight(), 30) << row;
        }
    }
}

TEST_F (SettingsPanelTest, AnEmptyEntryShowsEveryRowAndIsWrittenBackWithAllKeys)
{
    auto tile = makeTile();
    auto& panel = panelOf (*tile);
    auto& w = *panel.getWindow();

    // OpenGL too, which the window alone hides.
    for (int row = 0; row < Window::numRows; ++row)
        EXPECT_TRUE (control (w, row).isVisible()) << row;

    EXPECT_EQ (w.getBounds().getHeight(), 560);
    // Seven inherited properties, the last being FontSize at 6, then 13 rows and the factor list:
    // 7 + 13 + 1 = 21. The last index is therefore 20, and 21 gives a null identifier.
    EXPECT_EQ (panel.getNumDefaultableProperties(), 21);
    EXPECT_EQ (panel.getDefaultablePropertyId (20), juce::Identifier ("ScaleFactorList"));
    EXPECT_EQ (panel.getDefaultablePropertyId (21), juce::Identifier());
    EXPECT_EQ (panel.getDefaultablePropertyId (6), juce::Identifier ("FontSize"));

    const auto written = panel.toDynamicObject();
    const juce::StringArray rowKeys { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "StreamingMode",
                                      "ScaleFactor", "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "UseOpenGL" };

    for (const auto& key : rowKeys)
        EXPECT_EQ (written[juce::Identifier (key)], juce::var (true)) << key;

    // The same six factors that the zoom selector offers as 50% to 200% when the entry has no
    // list.
    EXPECT_EQ (juce::JSON::toString (written["ScaleFactorList"], true), "[0.5, 0.75, 1.0, 1.25, 1.5, 2.0]");
    EXPECT_EQ (written["Type"].toString(), "CustomSettings");
}

TEST_F (SettingsPanelTest, TheZoomSelectorOffersTheListedFactorsAndShowsTheCurrentOne)
{
    struct Case
    {
        double global;
        const char* list;
        juce::StringArray items;
        juce::String selected;
    };

    // A null list leaves the property out. A value that is no array, such as 1.5, gives the
    // default six factors. From an array, 0, -1, "x" and 1e30 are dropped, while 16 is kept and
    // the order stays. A current factor that isn't offered, such as 1.3, leaves the selector
    // empty.
    const Case cases[] = {
        { 0.75, nullptr, { "50%", "75%", "100%", "125%", "150%", "200%" }, "75%" },
        { 1.3, nullptr, { "50%", "75%", "100%", "125%", "150%", "200%" }, "" },
        { 2.0, "[1, 2]", { "100%", "200%" }, "200%" },
        { 1.0, "1.5", { "50%", "75%", "100%", "125%", "150%", "200%" }, "100%" },
        { 1.5, R"([0, -1, "x", 1.5])", { "150%" }, "150%" },
        { 2.0, "[1e30, 16, 2]", { "1600%", "200%" }, "200%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.global);
        // Set before the tile is made, so that the selector is filled with this factor in force.
        mc.setGlobalScaleFactor (c.global, juce::dontSendNotification);
        auto tile = makeTile (c.list != nullptr ? juce::String ("\"ScaleFactorList\":") + c.list : juce::String());
        auto& zoom = windowOf (*tile).getSelector (Window::ScaleFactor);

        juce::StringArray items;

        for (int i = 0; i < zoom.getNumItems(); ++i)
        {
            items.add (zoom.getItemText (i));
            // Ids start at 1 because 0 means "nothing selected" in a juce::ComboBox, which the
            // last check of this loop relies on.
            EXPECT_EQ (zoom.getItemId (i), i + 1);
        }

        EXPECT_EQ (items, c.items);
        EXPECT_EQ (zoom.getText(), c.selected);
        EXPECT_EQ (zoom.getSelectedId() == 0, c.selected.isEmpty());
    }
}

TEST_F (SettingsPanelTest, SelectorsChangeTheInstanceSettingsWithoutADeviceManager)
{
    ASSERT_EQ (mc.deviceManager, nullptr);
    ScaleListener listener;
    mc.addScaleFactorListener (&listener);
    mc.setVoiceAmountMultiplier (3);

    auto tile = makeTile();
    auto& w = windowOf (*tile);

    // The device rows a host owns stay empty.
    for (int row = Window::Driver; row <= Window::GlobalBPM; ++row)
        EXPECT_EQ (w.getSelector (row).getNumItems(), 0) << row;

    // A multiplier without an entry shows nothing.
    EXPECT_EQ (w.getSelector (Window::VoiceAmountMultiplier).getSelectedId(), 0);
    EXPECT_EQ (w.getSelector (Window::VoiceAmountMultiplier).getText(), "");

    // Index 5 is the last default factor, 2.0. The listener was added before the tile was made, so
    // its single entry also shows that filling the selectors sends no change.
    choose (w.getSelector (Window::ScaleFactor), 5);
    EXPECT_EQ (mc.getGlobalScaleFactor(), 2.0);
    EXPECT_EQ (listener.factors, juce::Array<float> ({ 2.0f }));

    // Index 2 is the multiplier 4, which reads "64 voices" once the selectors are filled again
    // below.
    choose (w.getSelector (Window::VoiceAmountMultiplier), 2);
    EXPECT_EQ (mc.getVoiceAmountMultiplier(), 4);

    choose (w.getSelector (Window::StreamingMode), 1);
    EXPECT_EQ (mc.getDiskMode(), 1);

    // "No" while it is off still says that the editor must be opened again.
    ASSERT_FALSE (mc.useOpenGL.load());
    EXPECT_EQ (w.getSelector (Window::UseOpenGL).getText(), "No");
    // The box already shows "No", and a juce::ComboBox reports nothing when the same item is
    // chosen again. Going to the first item and back makes both choices count, hence two messages.
    choose (w.getSelector (Window::UseOpenGL), 0);
    choose (w.getSelector (Window::UseOpenGL), 1);
    EXPECT_FALSE (mc.useOpenGL.load());
    EXPECT_EQ (mc.messages, juce::StringArray ({ "Open GL Setting changed", "Open GL Setting changed" }));

    // Filling again shows the settings as they are now, with each entry once.
    w.refillSelectors();
    EXPECT_EQ (w.getSelector (Window::UseOpenGL).getNumItems(), 2);
    EXPECT_EQ (w.getSelector (Window::VoiceAmountMultiplier).getText(), "64 voices");
    EXPECT_EQ (w.getSelector (Window::StreamingMode).getText(), "Slow - HDD");

    // Cancelled: nothing changes and nothing is said.
    w.getButton (Window::SampleLocation).triggerClick();
    // triggerClick only posts the click, so the loop must run before its outcome can be judged.
    // The count of 2 is the one from the OpenGL choices.
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (mc.messages.size(), 2);

    // The listener is a local and goes away before the fixture's controller, so it has to be taken
    // off first.
    mc.removeScaleFactorListener (&listener);
}

TEST_F (SettingsPanelTest, ToggleDebugModeSwitchesLoggingOnAndOffAlsoWhenTheLogIsFull)
{
    auto tile = makeTile();
    auto& debug = windowOf (*tile).getButton (Window::DebugMode);
    auto& logger = mc.getDebugLogger();
    const auto click = [&debug] {
        debug.triggerClick();
        brindle::test::runMessageLoopFor (20);
    };

    ASSERT_FALSE (logger.isSwitchedOn());
    click();
    EXPECT_TRUE (logger.isLogging());

    click();
    EXPECT_FALSE (logger.isSwitchedOn());

    click();
    // The third click switched logging on again; this log's file is compared at the end.
    const auto log = logger.getLogFile();

    // Each pass reports one failed assertion, which brings the error count to the limit. Flushing
    // comes after i = 49, 99, 149 and so on, and the call after the loop takes what is left.
    for (int i = 0; i < DebugLogger::errorLimit; ++i)
    {
        logger.checkAssertion (nullptr, DebugLogger::Location::Empty, false, 1.0);

        if (i % 50 == 49)
            logger.flush();
    }

    logger.flush();
    // Logging ended by itself at the limit, without a click. The next click therefore has to go by
    // the switch and not by isLogging, or it would start logging again.
    ASSERT_EQ (logger.getErrorCount(), DebugLogger::errorLimit);
    ASSERT_FALSE (logger.isLogging());

    // Full: the click stops logging rather than opening the next log.
    click();
    EXPECT_FALSE (logger.isSwitchedOn());
    EXPECT_EQ (logger.getLogFile(), log);
}

// The script look of the window's own instance, not that of the instance made last.
TEST_F (SettingsPanelTest, TheWindowDrawsWithTheScriptLookOfItsOwnInstance)
{
    // Has no behaviour of its own: what matters is that one controller has a script look set and
    // the other has none.
    struct ScriptLook : public juce::ReferenceCountedObject
    {
    };

    juce::ReferenceCountedObjectPtr<ScriptLook> look (new ScriptLook());
    mc.setScriptLookAndFeel (look.get());
    // Made after mc and without a script look, so a window that asked the newest instance would
    // get the wrong answer for mc.
    SettingsController madeLast;

    Window scripted (mc, true);
    Window plain (madeLast, true);

    for (int row = 0; row < Window::numRows; ++row)
    {
        EXPECT_NE (dynamic_cast<ScriptingObjects::Laf*> (&control (scripted, row).getLookAndFeel()), nullptr) << row;
        EXPECT_EQ (dynamic_cast<ScriptingObjects::Laf*> (&control (plain, row).getLookAndFeel()), nullptr) << row;
    }

    // The controller belongs to the fixture and outlives look, so the object is taken back before
    // its last reference here goes.
    mc.setScriptLookAndFeel (nullptr);
}
} // namespace norvo::test

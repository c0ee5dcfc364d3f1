/*
 * Checks the strip that shows the debug logger's state: it follows logging on and off, counts and
 * flashes on errors, passes a chosen warning level to the logger and takes its look from the
 * controller. The tests flush the logger before reading what it reported.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "frontend/DebugLoggerComponent.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

namespace
{
using namespace norvo;

class DebugLoggerComponentTest : public ::testing::Test
{
protected:
    // A test may end with logging still on, as the one that chooses a level does, so it is stopped
    // here while the controller still exists.
    ~DebugLoggerComponentTest() override
    {
        if (logger.isLogging())
            logger.stopLogging();
    }

    brindle::test::ScratchHome home;
    test::TestController mc;
    // Refers into mc, so it must be declared after it.
    DebugLogger& logger = mc.getDebugLogger();
};

TEST_F (DebugLoggerComponentTest, ShowsAndHidesWithLoggingAndFlashesOnErrors)
{
    DebugLoggerComponent strip (logger, mc);
    // Hidden by hand first, so that startLogging has to be what shows it.
    strip.setVisible (false);
    EXPECT_EQ (strip.getStatusText(), "# Errors: 0, Last Error Type: ");
    EXPECT_EQ (strip.getWarningLevelBox().getText(), "High");

    logger.startLogging();
    EXPECT_TRUE (strip.isVisible());

    // A single jump to 50 and back, which must count as one error.
    const float loud[] = { 0.0f, 50.0f, 0.0f };
    logger.checkSampleData (nullptr, DebugLogger::Location::SampleRendering, false, loud, 3);
    logger.flush();
    EXPECT_TRUE (strip.isHighlighted());
    EXPECT_EQ (strip.getStatusText(), "# Errors: 1, Last Error Type: ClickRight");

    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! strip.isHighlighted(); }));

    logger.stopLogging();
    EXPECT_FALSE (strip.isVisible());
}

TEST_F (DebugLoggerComponentTest, ChoosingALevelQueuesItsMessage)
{
    DebugLoggerComponent strip (logger, mc);
    // The synchronous notification reaches the strip before the next line reads the level.
    strip.getWarningLevelBox().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (logger.getPerformanceWarningLevel(), 0);

    // The level was chosen before logging began, yet its message must still reach the log file.
    logger.startLogging();
    logger.flush();
    EXPECT_TRUE (logger.getLogFile().loadFileAsString().contains ("New Warning level selected: 0(CI: `0`)  \n"));
}

TEST_F (DebugLoggerComponentTest, ItsControlsTakeTheScriptsLookAndFeelWhenOneIsSetElseTheAlertOne)
{
    {
        DebugLoggerComponent strip (logger, mc);
        EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (&strip.getWarningLevelBox().getLookAndFeel()), nullptr);
        EXPECT_EQ (&strip.getStopButton().getLookAndFeel(), &strip.getWarningLevelBox().getLookAndFeel());
    }

    // A bare DynamicObject is enough to stand as the script's look. This pointer keeps it alive
    // for the test.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptLook = new juce::DynamicObject();
    mc.setScriptLookAndFeel (scriptLook.get());

    {
        DebugLoggerComponent strip (logger, mc);
        EXPECT_NE (dynamic_cast<ScriptingObjects::Laf*> (&strip.getWarningLevelBox().getLookAndFeel()), nullptr);
        EXPECT_NE (dynamic_cast<ScriptingObjects::Laf*> (&strip.getStopButton().getLookAndFeel()), nullptr);
        EXPECT_EQ (strip.getStopButton().findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    }

    // Cleared before scriptLook goes out of scope, since mc outlives it.
    mc.setScriptLookAndFeel (nullptr);
}
} // namespace

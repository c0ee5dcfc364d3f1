#include "tests/support/ScratchHome.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Runs the built brindle-screenshot as scripts/screenshot.sh does and checks what it leaves behind.
namespace
{
brindle::test::ToolRun runScreenshot (const juce::File& target)
{
    return brindle::test::runTool (BRINDLE_SCREENSHOT_EXE, { target.getFullPathName() });
}

juce::Image sourceImage (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (BRINDLE_RESOURCE_SOURCES).getChildFile ("images").getChildFile (name));
}
} // namespace

// The picture is the editor at the interface's size, over the product's background, and it
// replaces an older one.
TEST (ScreenshotTool, WritesTheEditorAsAPngOverAnOlderPicture)
{
    const brindle::test::ScratchHome home;
    const juce::TemporaryFile out (".png");
    ASSERT_TRUE (out.getFile().replaceWithText ("an older picture"));

    const auto r = runScreenshot (out.getFile());
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto picture = juce::ImageFileFormat::loadFrom (out.getFile());
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (720, 480));

    const auto background = sourceImage ("Background.png");
    ASSERT_TRUE (background.isValid());

    // The corners hold no control.
    for (const juce::Point<int> p : { juce::Point<int> { 2, 2 }, { 717, 2 }, { 2, 397 }, { 717, 397 } })
        EXPECT_EQ (picture.getPixelAt (p.x, p.y).getARGB(), background.getPixelAt (p.x, p.y).getARGB()) << p.toString();
}

// A target the tool cannot write is named in one line; nothing is left behind.
TEST (ScreenshotTool, ReportsAFolderThatDoesNotExist)
{
    const brindle::test::ScratchHome home;
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("missing", "").getChildFile ("interface.png");

    const auto r = runScreenshot (target);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.output.contains ("brindle-screenshot: cannot write '" + target.getFullPathName() + "': the folder does not exist")) << r.output;
    EXPECT_FALSE (target.getParentDirectory().exists());
}

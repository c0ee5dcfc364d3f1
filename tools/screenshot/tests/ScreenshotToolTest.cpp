#include "tests/support/ScratchFolder.h"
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

// The product's network as --network draws it; an invalid picture when the tool fails.
juce::Image drawProductNetwork()
{
    const brindle::test::ScratchHome home;
    const juce::TemporaryFile out (".png");

    const auto r = brindle::test::runTool (BRINDLE_SCREENSHOT_EXE, { "--network", "script_fx1", out.getFile().getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::ImageFileFormat::loadFrom (out.getFile());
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
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (720, 504));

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

// A folder that has the picture's name is no place for it: the tool says so, and the folder stays.
TEST (ScreenshotTool, ReportsAFolderOfThePicturesNameAndLeavesItAlone)
{
    const brindle::test::ScratchHome home;
    const brindle::test::ScratchFolder scratch ("screenshot-shots");
    const auto target = scratch.folder.getChildFile ("shots.png");
    ASSERT_TRUE (target.createDirectory());

    const auto r = runScreenshot (target);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.output.contains ("brindle-screenshot: cannot write '" + target.getFullPathName() + "': it is a folder")) << r.output;
    EXPECT_TRUE (target.isDirectory());
    target.deleteRecursively();
}

// The picture is a PNG file: a name with another ending or none is refused in one line, and no
// file of that name is left with PNG data under it.
TEST (ScreenshotTool, RefusesANameThatIsNoPngFile)
{
    const brindle::test::ScratchHome home;

    for (const auto* ending : { ".jpg", ".PNG.txt", "" })
    {
        SCOPED_TRACE (ending);
        const juce::TemporaryFile out (ending);
        const auto r = runScreenshot (out.getFile());
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains ("brindle-screenshot: cannot write '" + out.getFile().getFullPathName() + "': the picture is a PNG file, its name ends in .png"))
            << r.output;
        EXPECT_FALSE (out.getFile().exists());
    }
}

// The product's network in its editor: the root chain with its three sections, each a container
// frame of its own, over the canvas colour.
TEST (ScreenshotTool, WritesTheNetworkEditorOfTheProduct)
{
    const auto picture = drawProductNetwork();
    ASSERT_TRUE (picture.isValid());
    ASSERT_GT (picture.getWidth(), 100);
    ASSERT_GT (picture.getHeight(), 100);

    // Headers are the rows of their own grey; the root and its three sections each start a band
    // of them, and every section holds its filter's header too.
    const auto headerGrey = juce::Colour (0xFF353535);
    int bands = 0;
    bool inBand = false;
    const auto x = picture.getWidth() / 2;

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        const auto isHeader = picture.getPixelAt (x, y) == headerGrey;

        if (isHeader && ! inBand)
            ++bands;

        inBand = isHeader;
    }

    EXPECT_GE (bands, 7) << "the root, three sections and three filters";
}

// An id the product does not hold is named in one line, with a failing exit and no picture.
TEST (ScreenshotTool, RefusesANetworkTheProductDoesNotHold)
{
    const brindle::test::ScratchHome home;
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("network", ".png");

    const auto r = brindle::test::runTool (BRINDLE_SCREENSHOT_EXE, { "--network", "no_such_network", target.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (r.output.trim(), "brindle-screenshot: the product has no network 'no_such_network'");
    EXPECT_FALSE (target.exists());
}

// Each of the product's three filters shows its response inside its node: a dark graph with the
// flat curve of a neutral band drawn across it in the light grey of a node without a colour.
TEST (ScreenshotTool, TheProductsFiltersShowTheirResponseCurves)
{
    const auto picture = drawProductNetwork();
    ASSERT_TRUE (picture.isValid());

    const auto isCurve = [] (juce::Colour c) { return c.getBrightness() > 0.5f && c.getSaturation() < 0.1f; };
    const auto isPanel = [] (juce::Colour c) { return c.getBrightness() < 0.2f; };
    int curves = 0;
    bool inCurve = false;

    for (int y = 1; y < picture.getHeight() - 1; ++y)
    {
        int run = 0, longest = 0, start = 0, longestStart = 0;

        for (int x = 0; x < picture.getWidth(); ++x)
        {
            if (isCurve (picture.getPixelAt (x, y)))
            {
                if (run++ == 0)
                    start = x;

                if (run > longest)
                {
                    longest = run;
                    longestStart = start;
                }
            }
            else
            {
                run = 0;
            }
        }

        // A line across a graph, with the graph's dark panel above and below its middle.
        const auto middle = longestStart + longest / 2;
        const bool curve = longest > picture.getWidth() / 5 && isPanel (picture.getPixelAt (middle, y - 3 < 0 ? 0 : y - 3))
                           && isPanel (picture.getPixelAt (middle, juce::jmin (picture.getHeight() - 1, y + 3)));

        if (curve && ! inCurve)
            ++curves;

        inCurve = curve;
    }

    EXPECT_EQ (curves, 3) << "low shelf, peak and high shelf";
}

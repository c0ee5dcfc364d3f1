/*
 * Puts a ready-made documentation cache into the app data folder, opens a browser component over
 * the project's documentation holder and checks what a reader would see. The contents column is
 * checked item by item; then the chapter's entry is followed, and the page text and the selection
 * are compared. At the end a snapshot of the component is searched for enough pixels in the
 * expected colours, so painting is covered without comparing whole pictures. The message loop has
 * to run in between, since the contents arrive through it.
 */
#include "engine/core/tests/ControllerTestSupport.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ProjectDocDatabaseHolder.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"
#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
using TreeItem = MarkdownPreview::MarkdownDatabaseTreeview::Item;

int countPixels (const juce::Image& img, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& match)
{
    int n = 0;
    // The area is cut to the image first, so getPixelAt is asked just for pixels inside it. An
    // area wholly outside becomes an empty rectangle and the count is 0.
    area = area.getIntersection (img.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (match (img.getPixelAt (x, y)))
                ++n;

    return n;
}

bool near (juce::Colour a, juce::Colour b)
{
    // The channels are bytes promoted to int, so a difference may be negative before std::abs.
    // Against 3366cc a red of 0x40 passes (13 off) and one of 0x4b fails (24 off); alpha is left
    // out.
    return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24 && std::abs (a.getBlue() - b.getBlue()) < 24;
}
} // namespace

TEST (DocumentationBrowserProductTest, ABrowserOverTheProjectDocumentationShowsItsContentsAndFirstPage)
{
    const auto fixture = juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("docs-cache");
    ASSERT_TRUE (fixture.getChildFile ("content.dat").existsAsFile()) << "BRINDLE_TEST_DATA names no folder with the cache fixture";

    brindle::test::ScratchHome home;
    const auto docs = getAppDataDirectory().getChildFile (ProjectDocDatabaseHolder::folderName);
    ASSERT_TRUE (docs.createDirectory().wasOk());
    ASSERT_TRUE (fixture.getChildFile ("content.dat").copyFileTo (docs.getChildFile ("content.dat")));

    test::TestController mc;
    auto& holder = ProjectDocDatabaseHolder::getOrCreate (mc, std::make_unique<MarkdownDataBase>());

    MarkdownPreview browser (holder);
    browser.setSize (900, 500);
    // The root item is null at first, and the checks below follow it, so a timeout has to end the
    // test here.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&browser] { return browser.toc->rootItem != nullptr; }));

    // The contents: the one chapter, opened.
    auto& toc = *browser.toc;
    ASSERT_EQ (toc.rootItem->getNumSubItems(), 1);
    auto* guide = dynamic_cast<TreeItem*> (toc.rootItem->getSubItem (0));
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (guide->item.tocString, "Fixture Guide");
    ASSERT_TRUE (guide->isOpen());
    ASSERT_EQ (guide->getNumSubItems(), 1);
    EXPECT_EQ (dynamic_cast<TreeItem*> (guide->getSubItem (0))->item.tocString, "Setup");

    // The first page, opened from its entry.
    guide->gotoPage();
    EXPECT_EQ (browser.renderer.getText(), "# Fixture Guide\nThe guide");
    EXPECT_EQ (toc.tree.getSelectedItem (0), guide);

    brindle::test::runMessageLoopFor (50);
    const auto shot = browser.createComponentSnapshot (browser.getLocalBounds());

    // The entries' colour strip and white titles on the dark column; the headline in the
    // page's headline colour, the text in white.
    const auto column = toc.getBounds();
    const auto strip = juce::Colour (0xff3366cc);
    EXPECT_GT (countPixels (shot, column, [&] (juce::Colour c) { return near (c, strip); }), 20);
    EXPECT_GT (countPixels (shot, column, [] (juce::Colour c) { return c.getBrightness() > 0.7f; }), 50);

    const auto page = browser.viewport->getBounds();
    const auto headline = browser.internalComponent->styleData.headlineColour;
    EXPECT_GT (countPixels (shot, page, [&] (juce::Colour c) { return near (c, headline); }), 100);
    EXPECT_GT (countPixels (shot, page, [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; }), 20);
}
} // namespace norvo

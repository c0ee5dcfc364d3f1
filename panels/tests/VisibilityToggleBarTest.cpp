/*
 * Builds whole layouts from JSON and checks the icon row that a visibility bar makes for the other
 * tiles in its container. BarLayout puts the bar at index 0 and the named tiles after it, and the
 * tests read the result through the icons, the controlled tiles' layout data and the JSON the bar
 * writes back. Most expectations are pixel positions that follow from a bar 300 wide and 26 high.
 */
#include "panels/SpacerPanel.h"
#include "panels/VisibilityToggleBar.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A stacking layout 300 wide: the bar, then the tiles, each a one-spacer container named by id.
struct BarLayout
{
    // barExtra is pasted directly behind the bar's type, so it is either empty or starts with a
    // comma. The text in more goes in as it stands and may hold several tiles separated by commas.
    BarLayout (const juce::String& barExtra, const juce::StringArray& ids, const juce::String& more = {})
    {
        juce::StringArray items { "{\"Type\":\"VisibilityToggleBar\"" + barExtra + "}" };

        // The id doubles as the title, which is why a tooltip can later read "Hide B".
        for (const auto& id : ids)
            items.add ("{\"Type\":\"VerticalTile\",\"Title\":\"" + id + "\",\"LayoutData\":{\"ID\":\"" + id
                       + "\"},\"Content\":[{\"Type\":\"Note\"}]}");

        if (more.isNotEmpty())
            items.add (more);

        tile = std::make_unique<FloatingTile> (
            nullptr, nullptr,
            juce::JSON::parse ("{\"Type\":\"HorizontalTile\",\"LayoutData\":{\"ForceShowTitle\":1},\"Content\":[" + items.joinIntoString (",")
                               + "]}"));
        tile->setBounds (0, 0, 300, 400);
    }

    FloatingTileContainer& container() const { return *dynamic_cast<FloatingTileContainer*> (tile->getCurrentFloatingPanel()); }
    VisibilityToggleBar& bar() const { return *dynamic_cast<VisibilityToggleBar*> (container().getComponent (0)->getCurrentFloatingPanel()); }

    // Gives the layout ids of the controlled tiles in icon order, so a comparison checks both the
    // choice and the order.
    juce::StringArray iconTitles() const
    {
        juce::StringArray titles;

        for (int i = 0; i < bar().getNumIcons(); ++i)
            titles.add (bar().getIcon (i)->getControlledTile()->getLayoutData().getID().toString());

        return titles;
    }

    std::unique_ptr<FloatingTile> tile;
};
} // namespace

TEST (VisibilityToggleBarTest, OffersItsSiblingsButSpacersAndEmptyPanels)
{
    BarLayout layout ({}, { "A" }, R"({"Type":"Spacer"},{"Type":"Empty"})");
    EXPECT_EQ (layout.iconTitles(), juce::StringArray ({ "A" }));

    // The bar's tile takes its fixed height in a stacking container.
    EXPECT_EQ (layout.container().getComponent (0)->getLayoutData().getCurrentSize(), 26.0);
    EXPECT_EQ (layout.container().getComponent (0)->getHeight(), 26);
}

TEST (VisibilityToggleBarTest, AListOfIdsShowsItsTilesOnceAllOfThemAreThere)
{
    // The icons follow the order of the list, not the order of the tiles in the container.
    BarLayout both (R"(,"IconIds":["B","A"])", { "A", "B" });
    EXPECT_EQ (both.iconTitles(), juce::StringArray ({ "B", "A" }));

    BarLayout missing (R"(,"IconIds":["A","B"])", { "A" });
    // One absent id holds back the whole row, even the icon for A, while both ids stay in the
    // written data.
    EXPECT_EQ (missing.bar().getNumIcons(), 0);
    EXPECT_EQ (missing.bar().toDynamicObject()["IconIds"].size(), 2);

    auto& c = missing.container();
    // The new tile completes the list and the bar adds its icons within this call; no message loop
    // runs before the check.
    c.addFloatingTile (new FloatingTile (nullptr, &c, juce::JSON::parse (R"({"Type":"Tabs","LayoutData":{"ID":"B"}})")));
    EXPECT_EQ (missing.iconTitles(), juce::StringArray ({ "A", "B" }));

    const auto written = missing.bar().toDynamicObject();
    EXPECT_EQ (juce::JSON::toString (written["IconIds"], true), R"(["A", "B"])");
    // The value written when the JSON gave no alignment.
    EXPECT_EQ ((int) written["Alignment"], 36);
}

TEST (VisibilityToggleBarTest, AClickHidesTheTileAndDimsTheIcon)
{
    BarLayout layout ({}, { "A", "B", "C" });
    auto& bar = layout.bar();
    ASSERT_EQ (bar.getNumIcons(), 3);

    // 26 high in a 300 wide bar: start (300 - 78) / 2 = 111, then 31 apart.
    EXPECT_EQ (bar.getIcon (0)->getX(), 111);
    EXPECT_EQ (bar.getIcon (1)->getX(), 142);
    EXPECT_EQ (bar.getIcon (2)->getX(), 173);
    EXPECT_EQ (bar.getIcon (0)->getButton().getBounds(), juce::Rectangle<int> (3, 3, 20, 20));

    auto* icon = bar.getIcon (1);
    auto* tile = icon->getControlledTile();
    EXPECT_EQ (icon->getButton().getTooltip(), "Hide B");
    icon->getButton().triggerClick();
    // The click is a posted message, so nothing is hidden until the loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (tile->getLayoutData().isVisible());
    EXPECT_FALSE (tile->isVisible());
    EXPECT_EQ (icon->getButton().getTooltip(), "Show B");

    const auto image = icon->getButton().createComponentSnapshot (icon->getButton().getLocalBounds(), true, 1.0f);
    // A dimmed icon leaves pixels that are neither fully transparent nor fully opaque.
    bool dimmed = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            dimmed = dimmed || (image.getPixelAt (x, y).getAlpha() > 0 && image.getPixelAt (x, y).getAlpha() < 0xff);

    EXPECT_TRUE (dimmed);

    BarLayout left (R"(,"Alignment":33)", { "A", "B" });
    EXPECT_EQ (left.bar().getIcon (0)->getX(), 0);

    // A number past 32 bits is no set of flags, though its low bits may be: the row stays centred.
    for (const char* alignment : { "4294967329", "-4294967263", "1e300" })
    {
        // 4294967329 is 2^32 + 33 and -4294967263 is -2^32 + 33: cut to 32 bits both would become
        // 33, which puts the row at 0 as above. Centred, two icons start at (300 - 52) / 2 = 124.
        BarLayout odd (juce::String (R"(,"Alignment":)") + alignment, { "A", "B" });
        EXPECT_EQ (odd.bar().getIcon (0)->getX(), 124) << alignment;
        EXPECT_EQ ((int) odd.bar().toDynamicObject()["Alignment"], 36) << alignment;
    }
}

TEST (VisibilityToggleBarTest, ABarAtTheRootWithIdsKeepsThemAndWritesValidJson)
{
    FloatingTile root (nullptr, nullptr, juce::JSON::parse (R"({"Type":"VisibilityToggleBar","IconIds":["X"]})"));
    auto* bar = dynamic_cast<VisibilityToggleBar*> (root.getCurrentFloatingPanel());
    ASSERT_NE (bar, nullptr);
    // Without a container there are no siblings to search; the call must leave the row empty and
    // the ids in place.
    bar->onPropertiesLoaded();
    EXPECT_EQ (bar->getNumIcons(), 0);

    const auto text = juce::JSON::toString (bar->toDynamicObject());
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed["IconIds"][0].toString(), "X");
}
} // namespace norvo::test

/*
 * Tests the sample map browser panel on its own, with no tile or controller around it. Its two
 * properties must survive the trip through the dynamic object that layouts are stored as, follow
 * the inherited ones in the default property list, and its columns must split the width evenly.
 * Every test builds its own browsers, so no state passes between them.
 */
#include "panels/SampleMapBrowser.h"

#include <gtest/gtest.h>

namespace norvo::test
{
TEST (SampleMapBrowserTest, ItsPropertiesSurviveSaveAndLoad)
{
    SampleMapBrowser saved;
    saved.setSamplerId ("Sampler1");
    saved.setSampleList ({ "Piano", "Strings" });

    SampleMapBrowser loaded;
    loaded.fromDynamicObject (saved.toDynamicObject());
    EXPECT_EQ (loaded.getSamplerId(), "Sampler1");
    EXPECT_EQ (loaded.getSampleList(), juce::StringArray ({ "Piano", "Strings" }));

    // Empty ones are written too; a broken layout reads as the defaults.
    const auto empty = SampleMapBrowser().toDynamicObject();
    EXPECT_TRUE (empty.hasProperty ("SamplerId"));
    EXPECT_TRUE (empty.hasProperty ("SampleList"));

    auto* broken = new juce::DynamicObject();
    broken->setProperty ("SampleList", "not a list");
    // The var shares ownership of the reference-counted object, so the raw pointer needs no
    // delete. The browser still holds "Sampler1" and two names here, so the empty results show
    // that a read resets old values.
    loaded.fromDynamicObject (juce::var (broken));
    EXPECT_EQ (loaded.getSamplerId(), "");
    EXPECT_TRUE (loaded.getSampleList().isEmpty());
    loaded.fromDynamicObject ({});
    EXPECT_TRUE (loaded.getSampleList().isEmpty());
}

TEST (SampleMapBrowserTest, ListsItsDefaultablePropertiesAfterTheTilesOwn)
{
    SampleMapBrowser b;
    // Indexes 0 to 6 are inherited and 7 and 8 are its own, so 9 is the first index past the end
    // and must give an invalid id and a void default.
    EXPECT_EQ (b.getNumDefaultableProperties(), 9);
    EXPECT_EQ (b.getDefaultablePropertyId (7), juce::Identifier ("SamplerId"));
    EXPECT_EQ (b.getDefaultablePropertyId (8), juce::Identifier ("SampleList"));
    EXPECT_FALSE (b.getDefaultablePropertyId (9).isValid());
    EXPECT_EQ (b.getDefaultablePropertyId (6), juce::Identifier ("FontSize"));
    EXPECT_TRUE (b.getDefaultProperty (8).isArray());
    EXPECT_TRUE (b.getDefaultProperty (9).isVoid());
    EXPECT_EQ (b.getPanelTypeId(), juce::Identifier ("SampleMapBrowser"));
    EXPECT_EQ (b.getStyleColour (FloatingTileContent::ColourHolder::bgColour).getARGB(), 0xf7000000u);
    EXPECT_EQ (b.getStyleColour (FloatingTileContent::ColourHolder::itemColour2).getARGB(), 0xff90ffb1u);

    // Its own colours are its defaults, so it writes none of them.
    EXPECT_TRUE (b.toDynamicObject()["ColourData"].getDynamicObject()->getProperties().isEmpty());
}

TEST (SampleMapBrowserTest, ColumnsShareTheWidth)
{
    struct Case
    {
        int width, height, numColumns;
        std::vector<juce::Rectangle<int>> columns;
    };

    // a = width / n; column i at (3 + i a, 3, a - 6, height - 6), never negative.
    const Case cases[] = {
        { 300, 100, 3, { { 3, 3, 94, 94 }, { 103, 3, 94, 94 }, { 203, 3, 94, 94 } } },
        { 10, 4, 2, { { 3, 3, 0, 0 }, { 8, 3, 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        SampleMapBrowser b;

        for (int i = 0; i < c.numColumns; ++i)
            b.addColumn (std::make_unique<juce::Component>());

        // For width 300, a is 100 and the columns start at 3, 103 and 203. For width 10, a is 5,
        // so a - 6 would be -1 and becomes 0.
        b.setSize (c.width, c.height);

        for (int i = 0; i < c.numColumns; ++i)
            EXPECT_EQ (b.getColumn (i)->getBounds(), c.columns[(size_t) i]) << c.width << " column " << i;
    }
}
} // namespace norvo::test

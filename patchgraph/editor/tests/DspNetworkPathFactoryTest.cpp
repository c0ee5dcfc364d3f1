#include "patchgraph/editor/DspNetworkPathFactory.h"

#include <gtest/gtest.h>

namespace patchgraph::test
{
// The network toolbar's ids: 32 in the toolbar's order, "export" twice, and no shapes.
TEST (DspNetworkPathFactoryTest, NamesTheToolbarCommandsAndDrawsNoShape)
{
    DspNetworkPathFactory icons;
    const auto descriptions = icons.getPathDescriptions();
    ASSERT_EQ (descriptions.size(), 32);
    EXPECT_EQ (descriptions[14].name, "swap-orientation");
    EXPECT_EQ (descriptions[25].name, "export");
    EXPECT_EQ (descriptions[30].name, "export");
    EXPECT_EQ (descriptions[31].description, "debug");

    for (const auto* id : { "swap-orientation", "probe", "unknown" })
        EXPECT_TRUE (icons.createPath (id).isEmpty()) << id;

    EXPECT_EQ (icons.getId(), "Patchgraph Toolbar");
}
} // namespace patchgraph::test

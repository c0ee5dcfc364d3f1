#include "ui/dialogs/tests/DialogShellFixture.h"

namespace norvo::test
{
namespace
{
// Lists nested as deep as asked around one fixed-size text.
juce::var nestedLists (int depth)
{
    juce::String json = R"({"Type": "SimpleText", "ID": "leaf", "Text": "leaf", "Style": "width: 50px; height: 20px; margin: 0px; padding: 0px;"})";

    for (int i = 0; i < depth; ++i)
        json = R"({"Type": "List", "ID": "list)" + juce::String (i) + R"(", "Children": [)" + json + "]}";

    return juce::JSON::parse (R"({"Children": [)" + json + "]}");
}
} // namespace

// Each list's sheets once laid out every list inside it again, and the dialog hands its sheets to
// every container: a hundred nested lists took 28 s to show. Now they take a fraction of one,
// and the text in the middle sits inside every list around it.
TEST (NestedListTest, AHundredNestedListsShowTheirInnermostTextInsideEachOfThem)
{
    constexpr int depth = 100;
    ShownDialog d (nestedLists (depth));
    auto* leaf = d.find<multipage::Dialog::PageBase> ("leaf");
    ASSERT_NE (leaf, nullptr);

    const auto text = d.boundsOf (*leaf);
    EXPECT_FALSE (text.isEmpty());

    for (int i = 0; i < depth; ++i)
    {
        auto* list = d.find<multipage::factory::List> ("list" + juce::String (i));
        ASSERT_NE (list, nullptr) << i;
        EXPECT_TRUE (d.boundsOf (*list).contains (text)) << i;
    }
}
} // namespace norvo::test

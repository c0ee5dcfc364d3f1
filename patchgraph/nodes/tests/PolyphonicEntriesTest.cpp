#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <gtest/gtest.h>

namespace patchgraph::test
{
using PolyphonicEntriesTest = LibraryNetworkTest;

// A node built from a polyphonic entry keeps its state per voice and says so. The stretch player
// and the specs node serve the polyphonic list with their one-voice node; the neural node answers
// as the node base does, as its voices live in its model's instances.
TEST_F (PolyphonicEntriesTest, EveryPolyphonicEntryBuildsANodeThatSaysItIsPolyphonic)
{
    const juce::StringArray oneVoiceNodes { "core.stretch_player", "analyse.specs", "math.neural" };
    const auto factories = NodeFactory::createLibraryFactories (nullptr);

    for (const auto& f : factories)
    {
        for (const auto& entry : f->getPolyEntries())
        {
            const auto path = f->getId().toString() + "." + entry.id.toString();
            auto* n = load (makeChain ("root", { makeNode (path, "node") }), true);
            auto* node = n->getNodeWithId ("node");
            ASSERT_NE (node, nullptr) << path;
            const bool oneVoice = oneVoiceNodes.contains (path);
            EXPECT_EQ (node->isPolyphonic(), ! oneVoice) << path;
        }
    }
}
} // namespace patchgraph::test

/*
 * Checks the registry that maps traits to node ids. Changes go through static functions and
 * through the constructor of polyphonic_base, while a Reference keeps the registry's contents
 * alive and reads them.
 */
#include "patchgraph/core/NodeTraitRegistry.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace patchgraph;

TEST (NodeTraitRegistry, RegistersEachIdOncePerTrait)
{
    NodeTraitRegistry::Reference registry;

    // Three objects share the id osc, yet it may be listed only once. The second argument decides
    // whether the id also gets the event trait.
    polyphonic_base mono ("osc", false), poly ("osc", false), again ("osc", false);
    polyphonic_base withEvents ("voice_filter", true);
    NodeTraitRegistry::appendToNodeList ("cable", "Value");
    NodeTraitRegistry::setModeNamespace ("pma", "math");

    EXPECT_EQ (registry->getNodeIdsWithTrait (NetworkKeys::IsPolyphonic), juce::StringArray ({ "osc", "voice_filter" }));
    EXPECT_EQ (registry->getNodeIdsWithTrait (NetworkKeys::IsProcessingNorvoEvent), juce::StringArray ({ "voice_filter" }));
    EXPECT_FALSE (registry->hasTrait ("osc", NetworkKeys::IsProcessingNorvoEvent));
    EXPECT_TRUE (registry->isInNodeList ("cable", "Value"));
    EXPECT_FALSE (registry->isInNodeList ("", "Value"));
    EXPECT_EQ (registry->getModeNamespace ("pma"), "math");
}

TEST (NodeTraitRegistry, LastReleaseEmptiesItAndConcurrentChangesAreKept)
{
    {
        // The only reference in this scope; when it goes, the id added under it must go as well.
        NodeTraitRegistry::Reference registry;
        NodeTraitRegistry::addNodeIdToTrait ("gone", NetworkKeys::IsControlNode);
    }

    NodeTraitRegistry::Reference registry;
    EXPECT_TRUE (registry->getNodeIdsWithTrait (NetworkKeys::IsControlNode).isEmpty());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t] {
            // The ids of the threads don't overlap: thread 3 adds n3000 to n3199. So 4 * 200 = 800
            // entries are expected, and a lost change would show as a smaller count.
            for (int i = 0; i < 200; ++i)
                NodeTraitRegistry::addNodeIdToTrait ("n" + juce::String (t * 1000 + i), NetworkKeys::IsControlNode);
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (registry->getNodeIdsWithTrait (NetworkKeys::IsControlNode).size(), 800);
}

/*
 * Encodes a small network tree, installs it under two ids and checks what the resulting project
 * library reports for each index. Installing comes first because createProjectLibrary is expected
 * to return null once no creator is set.
 */
#include "frontend/ProjectFactory.h"
#include "patchgraph/core/FrontendHostFactory.h"
#include "patchgraph/core/OpaqueNode.h"

#include <gtest/gtest.h>

namespace project::test
{
namespace Keys = patchgraph::NetworkKeys;

TEST (ProjectFactory, ListsItsEmbeddedNetworksAsDataEntries)
{
    juce::ValueTree node (Keys::Node);
    node.setProperty (Keys::FactoryPath, "container.chain", nullptr);
    node.setProperty (Keys::ID, "fx", nullptr);
    juce::ValueTree network (Keys::Network);
    network.setProperty (Keys::ID, "fx", nullptr);
    network.addChild (node, -1, nullptr);
    const auto text = patchgraph::HostHelpers::encodeEmbeddedNetwork (network);

    // Both entries share one text, so only the ids tell them apart; the lookups below expect this
    // order, "fx" at 0 and "other" at 1.
    Factory::install ({ Factory::EmbeddedNetwork { "fx", text }, Factory::EmbeddedNetwork { "other", text } });
    const auto library = patchgraph::dll::FactoryBase::createProjectLibrary();
    ASSERT_NE (dynamic_cast<Factory*> (library.get()), nullptr);
    // The first library is still alive here, so a different pointer proves that each call made its
    // own object.
    EXPECT_NE (library, patchgraph::dll::FactoryBase::createProjectLibrary());

    ASSERT_EQ (library->countNodes(), 2);
    EXPECT_EQ (library->getNodeId (0), "fx");
    EXPECT_EQ (library->getNodeId (1), "other");
    EXPECT_EQ (library->getNetworkData (0), text);

    // Data entries carry no creators, slots or wrapper; indexes outside give the empty answers.
    for (int index : { -1, 0, 2 })
    {
        for (int type = 0; type < patchgraph::OpaqueNode::numDataTypes; ++type)
            EXPECT_EQ (library->countDataSlots (index, type), 0);

        EXPECT_EQ (library->getWrapperType (index), 0);
        EXPECT_EQ (library->getEntryCode (index), -1);

        patchgraph::OpaqueNode n;
        EXPECT_FALSE (library->buildIntoOpaqueNode (&n, index, false));
    }

    EXPECT_TRUE (library->getNodeId (2).isEmpty());
    EXPECT_EQ (library->getFlags(), 0);

    juce::ValueTree decoded;
    ASSERT_TRUE (patchgraph::HostHelpers::decodeEmbeddedNetwork (library->getNetworkData (0), decoded).wasOk());
    // Decoding fills a separate tree, so compare content; ValueTree's == would only test for the
    // same shared object.
    EXPECT_TRUE (decoded.isEquivalentTo (network));

    // The creator is static state that would otherwise outlive this test.
    patchgraph::dll::FactoryBase::setProjectLibraryCreator (nullptr);
    EXPECT_EQ (patchgraph::dll::FactoryBase::createProjectLibrary(), nullptr);
}
} // namespace project::test

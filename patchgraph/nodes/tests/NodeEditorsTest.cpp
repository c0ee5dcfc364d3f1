/*
 * Checks how wrapped nodes obtain their extra editor component. One network is loaded with a node
 * per table row, then each row registers a maker under the node's path, asks the node for its
 * bounds and inspects what the maker was handed. Makers are registered statically by path, outside
 * the network, so each row clears its own when done. A last node, whose path gets no maker here,
 * must report empty bounds.
 */
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <gtest/gtest.h>

namespace patchgraph::test
{
namespace
{
using DataType = plexo::ExternalData::DataType;
using EditorNodesTest = LibraryNetworkTest;
} // namespace

// Each node asks the editor layer's maker for its path when the editor wants its component,
// handing over the slot its editor shows; without a maker it shows nothing.
TEST_F (EditorNodesTest, NodesMakeTheirEditorsThroughTheMakerOfTheirPath)
{
    struct Row
    {
        const char* path;
        bool hasSlot;
        // Compared only when a slot was seen, so the row without one carries numDataTypes as a
        // filler.
        DataType slotType;
    };

    const Row rows[] = {
        { "filters.convolution", true, DataType::AudioFile },
        { "filters.svf_eq", true, DataType::FilterCoefficients },
        { "analyse.oscilloscope", true, DataType::DisplayBuffer },
        { "dynamics.comp", true, DataType::DisplayBuffer },
        { "dynamics.updown_comp", true, DataType::DisplayBuffer },
        { "fx.bitcrush", false, DataType::numDataTypes },
    };

    auto root = makeChain ("root", {});

    // The id is the path after its first dot, so "filters.convolution" becomes "convolution"; the
    // lookup below derives it the same way.
    for (const auto& row : rows)
        root.getChildWithName (Keys::Nodes).appendChild (makeNode (row.path, juce::String (row.path).fromFirstOccurrenceOf (".", false, false)), nullptr);

    auto* n = load (root, false);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const auto id = juce::String (row.path).fromFirstOccurrenceOf (".", false, false);
        // Null both for an id that isn't found and for a node that is no WrapperNode.
        auto* node = dynamic_cast<WrapperNode*> (n->getNodeWithId (id));
        ASSERT_NE (node, nullptr);

        bool asked = false;
        data::pimpl::dynamic_base* seenSlot = nullptr;
        NodeEditorMakers::setEditorMaker (row.path, [&] (const EditorSource& source, norvo::PooledUIUpdater*) {
            asked = true;
            seenSlot = source.slot;
            EXPECT_EQ (&source.node, node);
            EXPECT_EQ (source.object, node->getWrappedObject());
            auto* c = new juce::Component();
            c->setSize (120, 40);
            return c;
        });

        // Asking for the bounds is what runs the maker, so this must precede the checks on asked
        // and seenSlot. The 120 by 40 component comes back as 120 by 50: the node adds 10 to the
        // height.
        EXPECT_EQ (node->getExtraComponentBounds(), juce::Rectangle<int> (0, 0, 120, 50));
        EXPECT_TRUE (asked);
        ASSERT_EQ (seenSlot != nullptr, row.hasSlot);

        if (seenSlot != nullptr)
        {
            EXPECT_EQ (seenSlot->getDataType(), row.slotType);
            EXPECT_EQ (seenSlot->getParentNode(), node);
        }

        // The maker captures this iteration's locals by reference, so it must not stay registered
        // beyond them.
        NodeEditorMakers::setEditorMaker (row.path, {});
    }

    // A node of a path without a maker has no editor.
    auto* plain = dynamic_cast<WrapperNode*> (n->createFromValueTree (false, makeNode ("fx.haas", "haas1"), true));
    ASSERT_NE (plain, nullptr);
    EXPECT_TRUE (plain->getExtraComponentBounds().isEmpty());
}
} // namespace patchgraph::test

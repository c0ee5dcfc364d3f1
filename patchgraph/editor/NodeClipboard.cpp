/*
 * Carries nodes between the system clipboard and a network's containers. copy() gathers the trees
 * of live nodes and toText() packs them; paste() goes the other way, through fromText() and
 * insert(). insert() first checks the whole list against the network's limits and clones it, and
 * touches the undo history and the container after that. The selection and the post-init callbacks
 * come last, when the new trees are in place.
 */
#include "patchgraph/editor/NodeClipboard.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "codec/helpers/ValueTreeHelpers.h"
#include "base/ValueTreeReader.h"

namespace patchgraph::NodeClipboard
{
namespace Keys = NetworkKeys;

namespace
{
// A pasted text is user input: its expansion is bounded like any stored tree.
constexpr size_t maxExpandedBytes = 64 * 1024 * 1024;
} // namespace

juce::String toText (const juce::ValueTree& nodes)
{
    juce::MemoryOutputStream bytes;

    {
        // Destroying the stream at the end of this scope writes its last bytes; the block read
        // below would be cut short without it.
        juce::GZIPCompressorOutputStream gzip (bytes, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        nodes.writeToStream (gzip);
    }

    return juce::String (prefix) + bytes.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree fromText (const juce::String& text)
{
    if (! text.startsWith (prefix))
        return {};

    const auto body = text.substring ((int) std::strlen (prefix));
    juce::MemoryBlock compressed;

    if (! compressed.fromBase64Encoding (body) || compressed.isEmpty())
        return {};

    juce::String error;
    auto tree = norvo::ValueTreeReader::readGZipped (compressed, error, maxExpandedBytes, juce::GZIPDecompressorInputStream::gzipFormat);

    // The shared Base64 helper writes a zlib stream.
    if (! tree.isValid())
        tree = norvo::valueTreeFromBase64 (body);

    if (tree.hasType (Keys::Node))
        return tree;

    if (tree.hasType (Keys::Nodes) && tree.getNumChildren() > 0)
    {
        // One child of another type rejects the whole list, so a partly foreign tree is not pasted
        // in part.
        for (auto c : tree)
            if (! c.hasType (Keys::Node))
                return {};

        return tree;
    }

    return {};
}

bool copy (const juce::Array<juce::WeakReference<NodeBase>>& nodes)
{
    juce::ValueTree list (Keys::Nodes);

    // References to deleted nodes are skipped, so the text may hold fewer nodes than were passed
    // in.
    for (const auto& n : nodes)
        if (auto* node = n.get())
            list.appendChild (node->getValueTree().createCopy(), nullptr);

    if (list.getNumChildren() == 0)
        return false;

    juce::SystemClipboard::copyTextToClipboard (toText (list.getNumChildren() == 1 ? list.getChild (0).createCopy() : list));
    return true;
}

juce::Array<juce::WeakReference<NodeBase>> insert (const juce::ValueTree& nodes, NodeBase* containerNode, int index, bool newUndoStep)
{
    juce::Array<juce::WeakReference<NodeBase>> inserted;
    auto* container = dynamic_cast<NodeContainer*> (containerNode);
    auto* network = containerNode != nullptr ? containerNode->getRootNetwork() : nullptr;

    // Text that did not decode arrives here as an invalid tree and ends before the selection or
    // the undo history is touched.
    if (container == nullptr || network == nullptr || ! nodes.isValid())
        return inserted;

    // A single node is put into a list of its own, so that the code below has one shape to handle.
    juce::ValueTree list (Keys::Nodes);

    if (nodes.hasType (Keys::Node))
        list.appendChild (nodes.createCopy(), nullptr);
    else if (nodes.hasType (Keys::Nodes))
        list = nodes.createCopy();

    // A pasted tree is user input: past the network's limits nothing of it goes in.
    juce::Array<juce::ValueTree> trees;

    for (const auto& c : list)
        trees.add (c);

    const auto exceeded = network->findInsertionPastBounds (containerNode->getValueTree(), trees);

    if (exceeded.isNotEmpty())
    {
        network->reportError ("Can't paste into `" + containerNode->getId() + "`: " + exceeded);
        return inserted;
    }

    // Cloned as one tree, so that connections between the copied nodes follow the new ids.
    juce::Array<DspNetwork::IdChange> changes;
    const auto copies = network->cloneValueTreeWithNewIds (list, changes, true);

    auto* um = network->getUndoManager();

    if (um != nullptr && newUndoStep)
        um->beginNewTransaction();

    auto target = container->getNodeTree();
    // An index outside the list means its end: with 3 children, -1 and 9 both become 3. The
    // position then moves on only for a node that was made, so the nodes keep their order and a
    // failed one leaves no gap.
    auto at = (index < 0 || index > target.getNumChildren()) ? target.getNumChildren() : index;

    for (auto c : copies)
    {
        if (! c.hasType (Keys::Node))
            continue;

        // The child still belongs to the cloned list, and a value tree can have only one parent.
        // The node is made from the same detached copy that is then added, so node and container
        // share one tree.
        auto tree = c.createCopy();

        if (auto* created = network->createFromValueTree (container->isPolyphonic(), tree, true))
        {
            target.addChild (tree, at++, um);
            inserted.add (created);
        }
    }

    network->getSelection().deselectAll();

    for (const auto& n : inserted)
        network->getSelection().addToSelection (n);

    if (! inserted.isEmpty())
        network->runPostInitCallbacks();

    return inserted;
}

juce::Array<juce::WeakReference<NodeBase>> paste (NodeBase* container, int index)
{
    return insert (fromText (juce::SystemClipboard::getTextFromClipboard()), container, index);
}
} // namespace patchgraph::NodeClipboard

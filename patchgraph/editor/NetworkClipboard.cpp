/*
 * Turns a node tree into clipboard text and back, and puts a decoded tree into a container of a
 * live network. Decoding gives up with an invalid tree at the first step that fails, and
 * insertCopy() refuses such a tree, so the two can be chained without a check between them. The
 * node is made before its tree is attached, so a tree that yields no node leaves the container's
 * list as it was.
 */
#include "patchgraph/editor/NetworkClipboard.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "codec/helpers/ValueTreeHelpers.h"
#include "engine/core/processors/ValueTreeReader.h"

namespace patchgraph::NetworkClipboard
{
namespace Keys = NetworkKeys;

namespace
{
// A pasted text is user input: its expansion is bounded like any stored tree.
constexpr size_t maxExpandedBytes = 64 * 1024 * 1024;
} // namespace

juce::String toText (const juce::ValueTree& nodeTree)
{
    juce::MemoryOutputStream output;

    {
        // The inner scope matters: the stream writes its last compressed bytes when it is
        // destroyed, so the output is complete only after the brace. Encoded any earlier, the text
        // would end in a cut-off stream.
        juce::GZIPCompressorOutputStream gzip (output, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        nodeTree.writeToStream (gzip);
    }

    return prefix + output.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree fromText (const juce::String& text)
{
    if (! text.startsWith (prefix))
        return {};

    const auto body = text.substring (prefix.length());
    juce::MemoryBlock data;

    if (! data.fromBase64Encoding (body))
        return {};

    juce::String error;
    auto tree = norvo::ValueTreeReader::readGZipped (data, error, maxExpandedBytes, juce::GZIPDecompressorInputStream::gzipFormat);

    // Older copies held a zlib stream.
    if (! tree.isValid())
        tree = norvo::valueTreeFromBase64 (body);

    return tree.hasType (Keys::Node) ? tree : juce::ValueTree();
}

NodeBase* insertCopy (DspNetwork& network, NodeBase* containerNode, const juce::ValueTree& nodeTree, int index)
{
    auto* container = dynamic_cast<NodeContainer*> (containerNode);

    if (container == nullptr || containerNode->getRootNetwork() != &network || ! nodeTree.hasType (Keys::Node))
        return nullptr;

    juce::Array<DspNetwork::IdChange> changes;
    auto copy = network.cloneValueTreeWithNewIds (nodeTree, changes, true);
    auto* node = network.createFromValueTree (container->isPolyphonic(), copy, true);

    if (node == nullptr)
        return nullptr;

    auto* um = network.getUndoManager();
    auto nodes = container->getNodeTree();
    // A larger index is cut to the child count: with 3 children, 7 becomes 3.
    nodes.addChild (copy, index < 0 ? -1 : juce::jmin (index, nodes.getNumChildren()), um);

    network.getSelection().deselectAll();
    network.addToSelection (node, {});
    network.runPostInitCallbacks();
    return node;
}
} // namespace patchgraph::NetworkClipboard

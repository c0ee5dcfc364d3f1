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

juce::ValueTree readGzipStream (const juce::MemoryBlock& compressed)
{
    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream unzipper (&source, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryOutputStream expanded;
    char buffer[8192];

    for (;;)
    {
        const auto numRead = unzipper.read (buffer, (int) sizeof (buffer));

        if (numRead <= 0)
            break;

        if (expanded.getDataSize() + (size_t) numRead > maxExpandedBytes)
            return {};

        expanded.write (buffer, (size_t) numRead);
    }

    if (expanded.getDataSize() == 0)
        return {};

    juce::String error;
    return norvo::ValueTreeReader::read (expanded.getData(), expanded.getDataSize(), error);
}
} // namespace

juce::String toText (const juce::ValueTree& nodeTree)
{
    juce::MemoryOutputStream output;

    {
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

    auto tree = readGzipStream (data);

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
    nodes.addChild (copy, index < 0 ? -1 : juce::jmin (index, nodes.getNumChildren()), um);

    network.getSelection().deselectAll();
    network.addToSelection (node, {});
    network.runPostInitCallbacks();
    return node;
}
} // namespace patchgraph::NetworkClipboard

/*
 * Builds nodes from the project library and runs whole networks inside single nodes. The factory's
 * constructor registers one entry for each library node; createNode later builds an embedded
 * network if the entry carries network data, or a native object if not. EmbeddedNetworkNode is the
 * object within the embedded kind and passes parameters, audio, events and modulation on to the
 * network that setNetwork gave it. HostHelpers turns the stored text into a network tree, creates
 * the network from it and adds it to the holder.
 */
#include "patchgraph/core/FrontendHostFactory.h"

#include "base/SaturatingCast.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/NodeEditorMakers.h"

#include "codec/zstd/ZCompressor.h"
#include "engine/core/events/NorvoEvent.h"

#include <utility>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Entries being built on this thread: an embedded network that contains its own entry would
// otherwise build itself without end.
thread_local juce::StringArray entriesInConstruction;

// Marks an entry as being built for the life of the scope. A nested scope for the same id only
// reports the recursion; it must not remove the mark, because the outer build is still running.
class EntryConstructionScope
{
public:
    explicit EntryConstructionScope (const juce::String& entryId) : id (entryId), entered (! entriesInConstruction.contains (entryId))
    {
        if (entered)
            entriesInConstruction.add (id);
    }

    ~EntryConstructionScope()
    {
        if (entered)
            entriesInConstruction.removeString (id);
    }

    bool isRecursive() const noexcept { return ! entered; }

private:
    const juce::String id;
    const bool entered;
};
} // namespace

//==============================================================================
EmbeddedNetworkNode::EmbeddedNetworkNode() = default;
EmbeddedNetworkNode::~EmbeddedNetworkNode() = default;

// Until this is called with a network, prepare raises an error and the other calls do nothing. A
// node whose data failed to decode stays in that state.
void EmbeddedNetworkNode::setNetwork (DspNetwork* n)
{
    network = n;
}

// The callback receives only an object and a value, so the parameter's index is baked into a
// function of its own for each P.
template <int P>
void EmbeddedNetworkNode::setParameter (void* object, double value)
{
    static_cast<EmbeddedNetworkNode*> (object)->setParameterValue (P, (float) value);
}

void EmbeddedNetworkNode::setParameterValue (int index, float value)
{
    if (network == nullptr)
        return;

    // The value is stored before its bit is set, so whoever takes the bit finds the value there.
    // Index 3 sets bit 8. If a parameter is set twice before the values are applied, only the
    // later value counts. The index must lie below numParameterCallbacks.
    handedValues[(size_t) index].store (value);
    handedMask.fetch_or (1u << index);
    applyHandedValues();
}

void EmbeddedNetworkNode::applyHandedValues()
{
    if (network == nullptr || handedMask.load() == 0)
        return;

    // the root's parameter list changes under the write side
    const HolderRead read (network->getNetworkHolder(), false);

    // The mask is left as it is, so the next value, block or preparation tries again.
    if (! read.hasAccess())
        return;

    // Takes all pending bits at once: a mask of 5 applies parameters 0 and 2. A value handed in
    // after this sets its bit anew and is applied in the next round, even if the loop below has
    // already picked it up.
    const auto handed = handedMask.exchange (0);

    for (int i = 0; i < numParameterCallbacks; ++i)
        if ((handed & (1u << i)) != 0)
            network->getParameterHandler().setParameterValue (i, handedValues[(size_t) i].load());
}

ParameterSpecList EmbeddedNetworkNode::fillParameterSpecs()
{
    ParameterSpecList list;

    if (network == nullptr)
        return list;

    // Built once for all nodes; the entry at position i is the callback that sets parameter i.
    static const auto callbacks = [] {
        return []<size_t... P> (std::index_sequence<P...>)
        {
            return std::array<ParameterSpec::Callback, sizeof...(P)> { &EmbeddedNetworkNode::setParameter<(int) P>... };
        }
        (std::make_index_sequence<numParameterCallbacks>());
    }();

    const auto parameters = network->getValueTree().getChildWithName (Keys::Node).getChildWithName (Keys::Parameters);

    for (const auto& child : parameters)
    {
        ParameterSpec spec (child[Keys::ID].toString(), readRangeFromTree (child, RangeKeySet::NetworkKeys));
        spec.index = parameters.indexOf (child);
        spec.defaultValue = norvo::saturatingFloat (child[Keys::Value]);

        // A parameter beyond the last callback is still listed with its range and default, but has
        // no callback to set it through.
        if (juce::isPositiveAndBelow (spec.index, numParameterCallbacks))
        {
            spec.callbackObject = this;
            spec.callbackFunction = callbacks[(size_t) spec.index];
        }

        list.add (spec);
    }

    return list;
}

void EmbeddedNetworkNode::prepare (const ProcessSpecs& specs)
{
    // A node whose data did not decode stays in the error list across preparations.
    if (network == nullptr)
        Error::raise (Error::InitialisationError);

    auto* syncer = specs.voiceIndex != nullptr ? specs.voiceIndex->getTempoSyncer() : nullptr;
    // The syncer points to this network's modulation value while the network is prepared, and gets
    // the outer one back at the end. Without a voice index or syncer there is nothing to swap.
    auto* previous = syncer != nullptr ? syncer->modValue : nullptr;

    if (syncer != nullptr)
        syncer->modValue = &network->getNetworkModValue();

    if (specs.numChannels != network->getCurrentSpecs().numChannels)
    {
        network->setNumChannels (specs.numChannels);

        // A sample rate of zero means that the network was never prepared, so there are no old
        // specs to prepare it with again after the channel change.
        if (network->getCurrentSpecs().sampleRate > 0.0)
            network->prepareToPlay (network->getCurrentSpecs().sampleRate, network->getCurrentSpecs().blockSize);
    }

    network->prepareToPlay (specs.sampleRate, specs.blockSize);
    // Values that could not be applied earlier reach the freshly prepared network here, before its
    // first block.
    applyHandedValues();

    if (syncer != nullptr)
        syncer->modValue = previous;
}

void EmbeddedNetworkNode::reset()
{
    // The network's own reset takes its holder's write lock, which the audio thread may read.
    if (network == nullptr)
        return;

    // Goes straight to the form that runs: the compiled node if it is active, otherwise the root
    // node, if there is one.
    if (network->getProjectNodeHolder().isActive())
        network->getProjectNodeHolder().reset();
    else if (auto* root = network->getRootNode())
        root->reset();
}

void EmbeddedNetworkNode::process (BlockData& d)
{
    if (network == nullptr)
        return;

    // Pending values go in first, so that this block is already rendered with them.
    applyHandedValues();
    network->process (d);
}

void EmbeddedNetworkNode::processFrame (FrameData& f)
{
    // The frame is processed in place as a block of one sample, each pointer leading to one
    // channel's value within the frame. A mono frame gets a null second pointer and a channel
    // count of 1; of a wider frame only the first two channels are passed on.
    float* channels[2] = { f.begin(), f.size() > 1 ? f.begin() + 1 : nullptr };
    BlockData d;
    d.channels = channels;
    d.numChannels = juce::jmin (2, f.size());
    d.numSamples = 1;
    process (d);
}

void EmbeddedNetworkNode::handleEvent (norvo::NorvoEvent& e)
{
    if (network == nullptr)
        return;

    if (network->getProjectNodeHolder().isActive())
        network->getProjectNodeHolder().getCompiledNode().handleEvent (e);
    else if (auto* root = network->getRootNode())
        root->processEvent (e);
}

bool EmbeddedNetworkNode::handleModulation (double& value)
{
    if (network == nullptr)
        return false;

    if (network->getProjectNodeHolder().isActive())
    {
        auto& compiled = network->getProjectNodeHolder().getCompiledNode();
        // A compiled node may come without a modulation function, so the pointer is tested before
        // the call.
        return compiled.handleModulationFunction != nullptr && compiled.handleModulation (value) && value > 0.0;
    }

    return network->getNetworkModValue().getChangedValue (value);
}

//==============================================================================
void HostHelpers::setNumDataObjectsFromValueTree (OpaqueNode& node, const juce::ValueTree&)
{
    // The counts are cleared whatever the tree holds, so the outer node offers no data slots of
    // its own.
    for (auto& count : node.numDataObjects)
        count = 0;
}

DspNetwork* HostHelpers::createEmbeddedNetwork (DspNetwork::Holder* holder, DspNetwork* parent, const juce::ValueTree& tree)
{
    if (holder == nullptr || parent == nullptr)
        return nullptr;

    // Built before the write lock is taken, which then covers only the change to the holder's
    // list. The network shares its parent's script processor and polyphony.
    auto* n = new DspNetwork (parent->getScriptProcessor(), tree, parent->isPolyphonic());

    {
        // The walks of the holder's lists on other threads read them under the read side.
        const norvo::SpinReadWriteLock::WriteScope ws (holder->getNetworkLock());
        holder->addEmbeddedNetwork (n);
    }

    n->setParentNetwork (parent);
    return n;
}

juce::Result HostHelpers::decodeEmbeddedNetwork (const juce::String& text, juce::ValueTree& result)
{
    const auto fail = [] (const juce::String& why) { return juce::Result::fail ("Embedded network data " + why); };

    // The dot is also one of the encoding's characters, so only the first one separates the count
    // from the data.
    const auto countText = text.upToFirstOccurrenceOf (".", false, false);
    const auto chars = text.fromFirstOccurrenceOf (".", false, false);

    // Nine digits allow at most 999999999, so the number cannot overflow when it is read.
    if (! text.containsChar ('.') || countText.isEmpty() || ! countText.containsOnly ("0123456789") || countText.length() > 9)
        return fail ("has no byte count");

    // Ten bytes are 80 bits and take (80 + 5) / 6 = 14 characters, so "10." must be followed by
    // exactly 14. A count that disagrees with the text is turned down before the decoder sizes its
    // block by it.
    const auto numBytes = (size_t) countText.getLargeIntValue();

    // Six bits per character, the last one padded.
    if (numBytes == 0 || (size_t) chars.length() != (numBytes * 8 + 5) / 6)
        return fail ("is truncated or miscounted");

    static const juce::String alphabet ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+.");

    // JUCE's decoder skips characters it does not know and still reports success, so they have to
    // be caught here.
    if (! chars.containsOnly (alphabet))
        return fail ("holds characters that are not base64");

    juce::MemoryBlock bytes;

    if (! bytes.fromBase64Encoding (text) || bytes.getSize() != numBytes)
        return fail ("does not decode");

    juce::ValueTree tree;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    if (const auto r = compressor.expand (bytes, tree); r.failed())
        return fail ("does not expand: " + r.getErrorMessage());

    // The node child is required because the parameter specs are read from below it.
    if (! tree.hasType (Keys::Network) || ! tree.getChildWithName (Keys::Node).isValid())
        return fail ("holds no network");

    // Written only after every check has passed, so a failure leaves the caller's tree untouched.
    result = tree;
    return juce::Result::ok();
}

// JUCE writes the byte count and a dot in front of the characters, the form that
// decodeEmbeddedNetwork expects. A failed compression gives an empty string, which decoding
// rejects for its missing count.
juce::String HostHelpers::encodeEmbeddedNetwork (const juce::ValueTree& networkTree)
{
    juce::MemoryBlock bytes;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;

    if (compressor.compress (networkTree, bytes).failed())
        return {};

    return bytes.toBase64Encoding();
}
} // namespace patchgraph

//==============================================================================
namespace norvo
{
using namespace patchgraph;
namespace Keys = patchgraph::NetworkKeys;

FrontendHostFactory::FrontendHostFactory (DspNetwork* network) : NodeFactory (network), library (dll::FactoryBase::createProjectLibrary())
{
    if (library == nullptr)
        return;

    // The index is captured by value, so each entry keeps the position of its own library node.
    for (int j = 0; j < library->countNodes(); ++j)
        addMonoEntry ([this, j] (DspNetwork* n, juce::ValueTree t) { return createNode (n, t, j); }, juce::Identifier (library->getNodeId (j)));

    // A compiled form of this very network runs instead of its interpreted nodes.
    const auto networkId = network->getId();

    if (networkId.isEmpty() || ! getNodePaths().contains (getId().toString() + "." + networkId))
        return;

    auto& frozen = network->getProjectNodeHolder();
    // Stays false if no library node bears the network's id or its build fails; the network then
    // keeps its interpreted nodes.
    bool built = false;

    for (int j = 0; j < library->countNodes(); ++j)
        if (library->getNodeId (j) == networkId)
            built = library->buildIntoOpaqueNode (&frozen.getCompiledNode(), j, network->isPolyphonic());

    // Not prepared yet, so switching on runs no check that could fail.
    if (built)
    {
        frozen.setLoaded (library);
        frozen.setEnabled (true);
    }
}

FrontendHostFactory::~FrontendHostFactory() = default;

NodeBase* FrontendHostFactory::createNode (DspNetwork* network, juce::ValueTree nodeTree, int index) const
{
    // Has to live until the build below returns. If entry A's network contains a node of entry A,
    // the inner call finds the id marked and answers null.
    const EntryConstructionScope scope (library->getNodeId (index));

    if (scope.isRecursive())
        return nullptr;

    if (library->getNetworkData (index).isNotEmpty())
        return createEmbeddedNode (network, nodeTree, index);

    return createNativeNode (network, nodeTree, index);
}

NodeBase* FrontendHostFactory::createEmbeddedNode (DspNetwork* network, juce::ValueTree nodeTree, int index) const
{
    juce::ValueTree embeddedTree;
    const auto decoded = HostHelpers::decodeEmbeddedNetwork (library->getNetworkData (index), embeddedTree);

    WrapperNode* node = nullptr;
    OpaqueNode* obj = nullptr;

    if (library->getWrapperType (index) == 0)
    {
        auto* n = new InterpretedNode (network, nodeTree);
        node = n;
        obj = &n->getOpaqueNode();
    }
    else
    {
        auto* n = new InterpretedModNode (network, nodeTree);
        node = n;
        obj = &n->getOpaqueNode();
    }

    // The object is created and the node initialised before the decoding result is looked at, so a
    // failed entry still yields a node that can carry the error.
    obj->create<EmbeddedNetworkNode>();
    obj->initialise (node);
    node->setExtraComponentFactory (HostHelpers::noExtraComponent);
    HostHelpers::setNumDataObjectsFromValueTree (*obj, embeddedTree);

    if (decoded.failed())
    {
        network->getErrorHandler().addError (node, Error { Error::InitialisationError, 0, 0 }, decoded.getErrorMessage());
        return node;
    }

    auto* embedded = HostHelpers::createEmbeddedNetwork (network->getNetworkHolder(), network, embeddedTree);
    // The cast holds because create put an EmbeddedNetworkNode there above. The network has to be
    // set before the specs are filled, as without it the list comes back empty.
    auto* object = static_cast<EmbeddedNetworkNode*> (obj->getObjectPtr());
    object->setNetwork (embedded);

    auto specs = object->fillParameterSpecs();
    obj->setParameterSpecs (specs);

    // The parameters are refreshed only now that the specs are in place; each of the two classes
    // has its own function for it.
    if (auto* wrapped = dynamic_cast<InterpretedNode*> (node))
        wrapped->refreshParameters();
    else if (auto* mod = dynamic_cast<InterpretedModNode*> (node))
        mod->refreshParameters();

    node->setEmbeddedNetwork (embedded);
    return node;
}

NodeBase* FrontendHostFactory::createNativeNode (DspNetwork* network, juce::ValueTree nodeTree, int index) const
{
    const auto make = [&] (auto* n) -> NodeBase* {
        auto& obj = n->getOpaqueNode();
        library->buildIntoOpaqueNode (&obj, index, network->isPolyphonic());

        // The library may leave the node without an object. It is then not initialised, but still
        // goes through the steps below and is returned.
        if (obj.holdsObject())
            obj.initialise (n);

        // The data holder comes first because the editor installed below is given it.
        n->createOpaqueDataHolder();
        n->refreshParameters();
        NodeEditorMakers::installOpaqueDataEditor (*n, n->getOpaqueDataHolder(), dynamic_cast<ModulationSourceNode*> (n) != nullptr);

        n->connectToRuntimeTargets (true);
        return n;
    };

    if (library->getWrapperType (index) == 1)
        return make (new InterpretedModNode (network, nodeTree));

    return make (new InterpretedNode (network, nodeTree));
}
} // namespace norvo

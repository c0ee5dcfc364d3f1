/*
 * Carries audio from a send node to its receives through a wrapping buffer, with separate write
 * and read positions, or through a single stored frame when the block size is 1. Connections exist
 * twice: as the atomic pointer in each receive, which decides the cable it reads, and as node ids
 * in the send's connection text, which survives reloading. Changes to the pointers and buffers
 * made by connect happen under the network's structure lock. Restoring connections and comparing
 * specs are queued on the network, because the other nodes may not exist or be prepared yet.
 */
#include "patchgraph/core/routing/DynamicCable.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/routing/SendReceive.h"

namespace patchgraph::cable
{
namespace Keys = NetworkKeys;

namespace
{
bool isAllZero (const ProcessSpecs& s) noexcept
{
    // All zeros is the state of specs that were never filled in by a prepare call.
    return s.numChannels == 0 && s.sampleRate == 0.0 && s.blockSize == 0;
}

const juce::String& getReceivePath()
{
    static const juce::String path = FactoryIds::routing.toString() + "." + RoutingNodeIds::receive.toString();
    return path;
}

/** The receive object of a "routing.receive" node. */
dynamic::Receive* getReceiveObject (NodeBase* node)
{
    // The static cast relies on callers passing only nodes collected under getReceivePath(), since
    // any interpreted node would pass the dynamic cast.
    if (auto* wrapper = dynamic_cast<InterpretedNode*> (node))
        return static_cast<dynamic::Receive*> (wrapper->getWrappedObject());

    return nullptr;
}
} // namespace

dynamic::dynamic() : connection (Keys::Connection, juce::String())
{
}

dynamic::~dynamic()
{
    const DspNetwork::StructureScope lock (network.get());

    // The pointers are set directly because pointReceiveAt would remove entries from this list
    // while the loop walks it.
    for (auto* r : receivers)
        r->current.store (&r->ownCable, std::memory_order_release);

    receivers.clear();
    // From here on the queued functions find a null weak reference and end without touching the
    // cable.
    masterReference.clear();
}

DspNetwork* dynamic::getNetwork() const
{
    return network.get();
}

void dynamic::prepare (const ProcessSpecs& specs)
{
    sourceSpecs = specs;
    checkSourceAndTargetProcessSpecs();

    numChannels = juce::jlimit (0, maxChannels, specs.numChannels);
    // Empty views have length 0. In frame mode they stay that way, so write and read return at
    // once.
    channels.fill ({});

    if (specs.blockSize == 1)
    {
        frameMode = true;
        sampleStorage.free();
        storageSize = 0;
    }
    else
    {
        frameMode = false;
        const auto blockSize = juce::jmax (0, specs.blockSize);
        const auto needed = (size_t) numChannels * (size_t) blockSize;

        if (storageSize < needed)
        {
            sampleStorage.allocate (needed, true);
            storageSize = needed;
        }
        else if (needed > 0)
        {
            // Storage from a larger earlier setup is kept and only the part in use is zeroed:
            // going from 2 x 512 to 2 x 256 samples clears 512 of the 1024 floats.
            juce::FloatVectorOperations::clear (sampleStorage.get(), (int) needed);
        }

        if (blockSize > 0)
            for (int i = 0; i < numChannels; ++i)
                channels[(size_t) i] = { blockSize, sampleStorage.get() + (size_t) i * (size_t) blockSize };
    }

    // A shorter block leaves a position past the end; every copy starts below the length.
    const auto length = channels[0].length;

    if (writePosition >= length)
        writePosition = 0;

    if (readPosition >= length)
        readPosition = 0;
}

void dynamic::clear()
{
    juce::FloatVectorOperations::clear (frameBuffer.data(), numChannels);

    if (storageSize > 0)
        juce::FloatVectorOperations::clear (sampleStorage.get(), (int) storageSize);
}

/** Splits numSamples into runs that end at the cable's end, calling f (block offset, cable
    position, run length) for each and wrapping the position. */
template <typename RunFunction>
static void forEachRun (int& position, int length, int numSamples, RunFunction&& f) noexcept
{
    auto offset = 0;

    while (numSamples > 0)
    {
        // With length 512, position 384 and 256 samples, the runs are 128 samples at 384 and 128
        // at 0, leaving the position at 128. The length must be above 0 and the position below it,
        // or k would be 0 and the loop would not end.
        const auto k = juce::jmin (length - position, numSamples);
        f (offset, position, k);
        position += k;

        if (position >= length)
            position = 0;

        numSamples -= k;
        offset += k;
    }
}

// Audio thread.
void dynamic::write (const BlockData& block) noexcept
{
    const auto length = channels[0].length;

    if (block.numSamples <= 0 || storageSize == 0 || length == 0)
        return;

    // Channels of the block beyond the cable's are dropped; cable channels beyond the block's keep
    // their old content.
    const auto numToCopy = juce::jmin (block.numChannels, numChannels);

    forEachRun (writePosition, length, block.numSamples, [&] (int offset, int position, int k) {
        for (int i = 0; i < numToCopy; ++i)
            juce::FloatVectorOperations::copy (channels[(size_t) i].data + position, block.channels[i] + offset, k);
    });
}

// Audio thread.
void dynamic::read (BlockData& block, float gain) noexcept
{
    const auto length = channels[0].length;

    if (block.numSamples <= 0 || storageSize == 0 || length == 0)
        return;

    // Channels the cable was not prepared for hold nothing to add.
    const auto numToAdd = juce::jmin (block.numChannels, numChannels);

    forEachRun (readPosition, length, block.numSamples, [&] (int offset, int position, int k) {
        for (int i = 0; i < numToAdd; ++i)
            juce::FloatVectorOperations::addWithMultiply (block.channels[i] + offset, channels[(size_t) i].data + position, gain, k);
    });
}

// Audio thread.
void dynamic::writeFrame (const FrameData& frame) noexcept
{
    // Frame values past the frame's size keep what was last written to them.
    const auto n = juce::jmin (frame.size(), numChannels);

    for (int i = 0; i < n; ++i)
        frameBuffer[(size_t) i] = frame[i];
}

void dynamic::initialise (NodeBase* sendNode)
{
    parentNode = sendNode;
    network = sendNode != nullptr ? sendNode->getRootNetwork() : nullptr;
    connection.initialise (sendNode);
    // restoreConnections gives up without a network, so the network is set before the callback is
    // installed.
    connection.setAdditionalCallback ([this] (juce::Identifier id, juce::var value) { restoreConnections (id, value); });
}

// Callers hold the structure lock, as two receiver lists and the pointer change together. A
// receive's own cable never lists it, so both list updates leave that case out.
void dynamic::pointReceiveAt (Receive& r, dynamic* target)
{
    auto* old = r.current.load();

    if (old == target)
        return;

    if (old != &r.ownCable)
        old->receivers.removeFirstMatchingValue (&r);

    if (target != &r.ownCable)
        target->receivers.addIfNotAlreadyThere (&r);

    r.current.store (target, std::memory_order_release);
}

void dynamic::connect (Receive& r, bool add)
{
    auto* n = getNetwork();

    {
        // The receive may be reading this cable on the audio thread right now.
        const DspNetwork::StructureScope lock (n);

        pointReceiveAt (r, add ? this : &r.ownCable);

        // A receive prepared before it was connected is checked now, not at the next prepare.
        if (add && r.lastSpecs.isComplete())
            targetSpecs = r.lastSpecs;

        // Preparing again clears the buffer and queues the comparison with the receive's specs set
        // just above.
        if (sourceSpecs.isComplete())
            prepare (sourceSpecs);
    }

    // Without a send node there is no text to record in, though the receive has already been
    // switched.
    if (n == nullptr || parentNode == nullptr)
        return;

    for (const auto& w : n->collectNodesByFactoryPath (getReceivePath(), true))
    {
        // The text stores node ids, so the node is found by comparing its wrapped object with the
        // receive.
        if (auto* node = w.get(); node != nullptr && getReceiveObject (node) == &r)
        {
            storeConnection (*node, add);
            break;
        }
    }
}

void dynamic::forget (Receive& r)
{
    const DspNetwork::StructureScope lock (getNetwork());

    // The receive may have moved to another cable meanwhile, and that connection must stay.
    if (r.current.load() == this)
        pointReceiveAt (r, &r.ownCable);
}

void dynamic::storeConnection (NodeBase& receiveNode, bool add)
{
    // The list is parsed afresh and written back whole: adding "c" to "b;a" stores "a;b;c".
    auto ids = parseConnectionText (connection.getValue());
    const auto id = receiveNode.getId();

    if (add)
        ids.addIfNotAlreadyThere (id);
    else
        ids.removeString (id);

    auto* n = getNetwork();
    connection.storeValue (ids.joinIntoString (";"), n != nullptr ? n->getUndoManager() : nullptr);
}

juce::StringArray dynamic::parseConnectionText (const juce::String& text)
{
    auto ids = juce::StringArray::fromTokens (text, ";", {});

    // Running backwards keeps the indexes still to be visited valid after a removal. The text
    // "b;;a;b" ends up as a, b.
    for (int i = ids.size(); --i >= 0;)
        if (ids[i].trim().isEmpty())
            ids.remove (i);

    ids.removeDuplicates (false);
    ids.sort (false);
    return ids;
}

void dynamic::checkSourceAndTargetProcessSpecs()
{
    // checkPending keeps repeated prepare calls from queueing a second function while one is
    // waiting.
    if (! sourceSpecs.isComplete() || ! targetSpecs.isComplete() || checkPending)
        return;

    auto* n = getNetwork();

    if (n == nullptr || parentNode == nullptr)
        return;

    const auto differs = sourceSpecs.numChannels != targetSpecs.numChannels || sourceSpecs.sampleRate != targetSpecs.sampleRate
                         || sourceSpecs.blockSize != targetSpecs.blockSize;

    if (! differs)
        return;

    checkPending = true;

    // Returning true finishes the queued function and false keeps it for another try. The weak
    // reference covers a cable deleted in between.
    n->addPostInitFunction ([safe = juce::WeakReference<dynamic> (this)] {
        auto* c = safe.get();

        if (c == nullptr)
            return true;

        auto* node = c->parentNode.get();
        auto* net = c->getNetwork();

        if (node == nullptr || net == nullptr)
            return true;

        auto& errors = net->getErrorHandler();
        // Old errors go first, so a retry replaces the node's message with the current mismatch.
        errors.removeError (node, Error::AnyError);

        const auto e = c->getSpecsMismatch();

        if (e.error == Error::OK)
        {
            c->checkPending = false;
            return true;
        }

        errors.addError (node, e);
        return false;
    });
}

Error dynamic::getSpecsMismatch() const
{
    const auto& s = sourceSpecs;
    const auto& t = targetSpecs;

    if (isAllZero (s) || isAllZero (t))
        return {};

    // The receive's value comes first, then the send's: a 2-channel send into a 1-channel receive
    // gives 1, 2. Only the first difference is reported.
    if (s.numChannels != t.numChannels)
        return { Error::ChannelMismatch, t.numChannels, s.numChannels };

    if (s.sampleRate != t.sampleRate)
        return { Error::SampleRateMismatch, (int) t.sampleRate, (int) s.sampleRate };

    if (s.blockSize != t.blockSize)
        return { Error::BlockSizeMismatch, t.blockSize, s.blockSize };

    return {};
}

void dynamic::restoreConnections (const juce::Identifier& propertyId, const juce::var& value)
{
    auto* n = getNetwork();

    if (n == nullptr)
        return;

    // The text is captured by value, so the function works on the value that triggered it.
    n->addPostInitFunction ([safe = juce::WeakReference<dynamic> (this), propertyId, text = value.toString()] {
        auto* c = safe.get();

        if (c == nullptr)
            return true;

        auto* net = c->getNetwork();

        if (propertyId != Keys::Value || c->parentNode == nullptr || net == nullptr)
            return false;

        const auto ids = parseConnectionText (text);

        // Nothing listed: no receive that appears later could be meant.
        if (ids.isEmpty())
            return true;

        auto restored = false;

        for (const auto& w : net->collectNodesByFactoryPath (getReceivePath(), false))
        {
            auto* node = w.get();
            auto* r = getReceiveObject (node);

            if (r == nullptr)
                continue;

            if (ids.contains (node->getId()))
            {
                // This goes through connect, so the pointer, the receiver list and the stored text
                // are updated together.
                c->connect (*r, true);
                restored = true;
            }
            else if (r->current.load() == c)
            {
                // A receive already reading this cable counts as restored even when the captured
                // text lacks its id, which lets the function finish.
                restored = true;
            }
        }

        // False while no receive was found, so the search runs again once more nodes may exist.
        return restored;
    });
}
} // namespace patchgraph::cable

#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/ProcessData.h"

#include <juce_core/juce_core.h>

#include <array>

namespace patchgraph
{
class DspNetwork;
class NodeBase;

namespace routing
{
template <typename CableType>
struct receive;
} // namespace routing

namespace cable
{
/** The buffer a send node writes every block into and its receives read from. It wraps at its
    length (the send's block size), so blocks of any size pass; a receive that runs before its
    send reads the previous block. The send owns it: when it goes, every receive that reads it
    falls back to its own silent cable.

    prepare, clear, write, writeFrame and read run on the audio thread (prepare under the
    network's write lock); connect and the queued checks run off it.
*/
class dynamic
{
public:
    using Receive = routing::receive<dynamic>;

    // The strip of send and receive nodes through which they are wired, made by the editor layer.
    class editor;
    static constexpr int maxChannels = 16;

    struct ChannelView
    {
        int length = 0;
        float* data = nullptr;
    };

    dynamic();
    ~dynamic();

    /** Stores the specs, queues the check and sizes the buffers; the storage only grows. Keeps
        both positions unless they lie beyond the new length. */
    void prepare (const ProcessSpecs& specs);

    /** Zeroes the frame and the whole storage. */
    void clear();

    /** Audio thread: copies the block into the cable at the write position, wrapping. */
    void write (const BlockData& block) noexcept;

    /** Audio thread: adds the cable times gain to the block from the read position, wrapping;
        only the channels the cable was prepared for. */
    void read (BlockData& block, float gain) noexcept;

    void writeFrame (const FrameData& frame) noexcept;
    float getFrameValue (int channel) const noexcept { return frameBuffer[(size_t) channel]; }

    /** The send node that owns the cable: binds the connection text and queues its restore. */
    void initialise (NodeBase* sendNode);

    /** Points the receive at this cable (add) or back at its own, under the network's write
        lock, and records the change in the connection text. */
    void connect (Receive& r, bool add);

    /** A receive that goes away stops reading the cable; the connection text keeps its id. */
    void forget (Receive& r);

    /** Queues the comparison of the send's and the receive's specs when they differ; the send
        node carries the mismatch until they agree. */
    void checkSourceAndTargetProcessSpecs();

    /** How the send's specs differ from its receives': channels, then rate, then block size;
        none while either side was never prepared. */
    Error getSpecsMismatch() const;

    /** Queues connecting the receives listed in the text; it repeats until one of them exists. */
    void restoreConnections (const juce::Identifier& propertyId, const juce::var& value);

    const ChannelView& getChannel (int index) const noexcept { return channels[(size_t) index]; }
    int getNumChannels() const noexcept { return numChannels; }
    bool isFrameMode() const noexcept { return frameMode; }
    int getWritePosition() const noexcept { return writePosition; }
    int getReadPosition() const noexcept { return readPosition; }
    juce::uint32 getColour() const noexcept { return colour; }
    const ProcessSpecs& getSourceSpecs() const noexcept { return sourceSpecs; }
    const ProcessSpecs& getTargetSpecs() const noexcept { return targetSpecs; }
    void setTargetSpecs (const ProcessSpecs& s) noexcept { targetSpecs = s; }
    juce::String getConnectionText() const { return connection.getValue(); }
    NodeBase* getParentNode() const noexcept { return parentNode.get(); }

    /** The ";"-joined ids in code-point order, without blanks and duplicates. */
    static juce::StringArray parseConnectionText (const juce::String& text);

private:
    DspNetwork* getNetwork() const;

    /** Moves the receive from the cable it reads to target, keeping both receive lists. */
    static void pointReceiveAt (Receive& r, dynamic* target);

    void storeConnection (NodeBase& receiveNode, bool add);

    std::array<ChannelView, maxChannels> channels {};
    int writePosition = 0;
    int readPosition = 0;
    juce::uint32 colour = 0xFF0000FF;
    std::array<float, maxChannels> frameBuffer {};
    juce::HeapBlock<float> sampleStorage;
    size_t storageSize = 0;
    int numChannels = 0;
    bool frameMode = false;
    juce::WeakReference<NodeBase> parentNode;
    juce::WeakReference<DspNetwork> network;
    NodePropertyT<juce::String> connection;
    ProcessSpecs sourceSpecs, targetSpecs;
    bool checkPending = false;

    // The receives that read this cable, so none keeps reading it once it is gone.
    juce::Array<Receive*> receivers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic)
    JUCE_DECLARE_NON_COPYABLE (dynamic)
};
} // namespace cable
} // namespace patchgraph

#pragma once

#include "patchgraph/core/containers/NodeContainer.h"

#include <atomic>

namespace patchgraph
{
/** A serial container whose children run in chunks of a length chosen at run time: single
    frames for 1 (1 to 8 channels), else chunks of that many samples with the events inside them
    (a shorter block in one piece). The children are prepared for the chunks they get, never
    more than the outer block; in a frame context they get the frames.

    A new length re-prepares the children: at once on the message thread, else shortly after
    from there; meanwhile the container runs with the length it was prepared with, so the audio
    thread never allocates. Refuses more than 16 channels (error 3).
    Audio thread: no allocation, no lock. */
class AdjustableBlockNode : public SerialNode
{
public:
    /** Whether a bypassed container prepares its children for the whole block (they still get
        the chunks), or passes the block. */
    enum class Bypass
    {
        WholeBlocks,
        PassThrough
    };

    AdjustableBlockNode (DspNetwork* network, juce::ValueTree data, int initialLength, Bypass bypassMode);

    void process (BlockData& data) override;
    void prepare (ProcessSpecs specs) override;
    void processFrame (FrameData& data) override;
    void processEvent (norvo::NorvoEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }
    void setBypassed (bool shouldBeBypassed) override;

    int getChildBlockSize() const override;

    /** The length the next preparation takes. */
    int getRequestedLength() const noexcept { return requestedLength.load(); }

    /** The length processing runs with now. */
    int getPreparedLength() const noexcept { return preparedLength.load(); }

protected:
    /** Any thread: a length other than the requested one re-prepares the container. */
    void requestLength (int newLength);

private:
    const Bypass bypassMode;
    std::atomic<int> requestedLength, preparedLength;
    std::atomic<bool> preparedBypassed { false };
    DeferredPrepare deferredPrepare { *this };
};
} // namespace patchgraph

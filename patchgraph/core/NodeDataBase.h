#pragma once

#include "patchgraph/core/ExternalData.h"
#include "patchgraph/core/ProcessData.h"
#include "engine/data/SimpleRingBuffer.h"

namespace patchgraph::data
{
/** The part of a node type that keeps the view of the data object its slot is bound to. */
class base
{
public:
    virtual ~base() = default;

    /** Called on every rebinding of the slot, with the new object's write lock held. */
    virtual void bindExternalData (const plexo::ExternalData& data, int index);

    /** Called by a slot right before bindExternalData with the same object, under its read lock
        only: the place for set-up that allocates or takes long, so that the binding, which holds
        the audio lock, only has to swap it in. */
    virtual void prepareToBind (const plexo::ExternalData&, int) {}

    plexo::ExternalData externalData;
};

template <bool EnableBuffer>
class display_buffer_base;

/** The data part of node types that draw into a display ring buffer: it makes itself the
    buffer's writer and keeps the buffer's channels and rate in step with the node's specs.
*/
template <>
class display_buffer_base<true> : public base, public norvo::SimpleRingBuffer::WriterBase
{
public:
    /** The modulation plotter, which most display nodes use. */
    static constexpr int defaultDisplayClass = 1000;

    // The kind of writer its display finds it as (see WriterBase).
    explicit display_buffer_base (int writerKind = 0) noexcept : WriterBase (writerKind) {}
    ~display_buffer_base() override;

    void bindExternalData (const plexo::ExternalData& data, int index) override;

    virtual void prepare (ProcessSpecs specs);

    /** Chooses the buffer's display; nodes with their own display pick another class. */
    virtual void initialiseRingBuffer (norvo::SimpleRingBuffer* b);

    /** Audio thread: writes the value as that many samples into every channel, never more than
        one ring length, and skips the call when another thread writes the object. */
    void updateBuffer (double value, int numSamples);

    norvo::SimpleRingBuffer* getRingBuffer() const noexcept { return rb.get(); }

protected:
    // Drops the claim on the buffer, if it still holds it; the buffer stays bound.
    void leaveRingBuffer();

    norvo::SimpleRingBuffer::Ptr rb;
    ProcessSpecs lastSpecs;
};
} // namespace patchgraph::data

/*
 * Changes a ring's writer under the write side of its data lock; leave compares and clears in one
 * scope, so no claim can slip in between.
 */
#include "engine/data/RingBufferWriterLink.h"

namespace norvo
{
void RingBufferWriterLink::claim (SimpleRingBuffer& rb, SimpleRingBuffer::WriterBase* w)
{
    const SpinReadWriteLock::WriteScope ws (rb.getDataLock());
    rb.setCurrentWriter (w);
}

void RingBufferWriterLink::leave (SimpleRingBuffer& rb, const SimpleRingBuffer::WriterBase* w)
{
    const SpinReadWriteLock::WriteScope ws (rb.getDataLock());

    if (rb.getCurrentWriter() == w)
        rb.setCurrentWriter (nullptr);
}
} // namespace norvo

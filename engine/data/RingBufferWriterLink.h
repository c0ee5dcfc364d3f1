#pragma once

#include "engine/data/SimpleRingBuffer.h"

namespace norvo
{
/** Changes of a ring buffer's writer. A display node on the audio thread compares the buffer's
    writer with itself under the buffer's data lock (nodes may share a module's buffer), so the
    link is set and left under that lock, and a writer leaves it before it goes: the check never
    reads a link being replaced nor a writer going. Not for the audio thread; a thread that holds
    the lock already (a slot's hand-over) keeps it. */
struct RingBufferWriterLink
{
    static void claim (SimpleRingBuffer& rb, SimpleRingBuffer::WriterBase* w);

    // Only while the writer still holds the place: another may have taken it since.
    static void leave (SimpleRingBuffer& rb, const SimpleRingBuffer::WriterBase* w);
};
} // namespace norvo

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

    /** A display's reach to the writer (a property object's transform on the message thread):
        calls f with the writer when it is of that display kind, under the lock's read side, so
        the writer is whole for the call or has left. Tried, never waiting, as the caller may
        hold the read-buffer lock, which a resize under the data lock takes. Answers whether f ran. */
    template <typename Writer, typename F>
    static bool withWriter (const SimpleRingBuffer& rb, int kind, F&& f)
    {
        const SpinReadWriteLock::TryReadScope scope (rb.getDataLock());

        if (! scope.hasReadAccess() && ! rb.getDataLock().isWrittenByCurrentThread())
            return false;

        auto* w = rb.getCurrentWriter();

        if (w == nullptr || w->getDisplayKind() != kind)
            return false;

        f (static_cast<Writer&> (*w));
        return true;
    }
};
} // namespace norvo

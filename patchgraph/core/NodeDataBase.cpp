/*
 * Stores a node's view of its external data and, for display nodes, makes the node the writer of
 * the bound ring buffer. Binding drops the old claim, takes the new one and reapplies the last
 * specs, so prepare and binding may come in either order.
 */
#include "patchgraph/core/NodeDataBase.h"

#include "engine/data/RingBufferWriterLink.h"

namespace patchgraph::data
{
void base::bindExternalData (const plexo::ExternalData& data, int)
{
    externalData = data;
}

//==============================================================================
display_buffer_base<true>::~display_buffer_base()
{
    externalData = {};
    // Must precede clearing rb, which is needed to find the claim.
    leaveRingBuffer();
    rb = nullptr;
}

void display_buffer_base<true>::leaveRingBuffer()
{
    if (rb != nullptr)
        norvo::RingBufferWriterLink::leave (*rb, this);
}

void display_buffer_base<true>::bindExternalData (const plexo::ExternalData& data, int index)
{
    // Another node may have taken the old buffer over since: only the own claim is dropped.
    leaveRingBuffer();

    base::bindExternalData (data, index);

    // Null for missing data or another object type; updateBuffer then does nothing.
    rb = dynamic_cast<norvo::SimpleRingBuffer*> (data.obj);

    if (rb == nullptr)
        return;

    norvo::RingBufferWriterLink::claim (*rb, this);
    initialiseRingBuffer (rb.get());

    if (lastSpecs.sampleRate > 0.0)
        prepare (lastSpecs);
}

void display_buffer_base<true>::prepare (ProcessSpecs specs)
{
    lastSpecs = specs;

    if (rb != nullptr)
    {
        rb->setNumChannelsKeepingLength (specs.numChannels);
        rb->setSamplerate (specs.sampleRate);
    }
}

void display_buffer_base<true>::initialiseRingBuffer (norvo::SimpleRingBuffer* b)
{
    b->setRequestedClassIndex (defaultDisplayClass);
}

void display_buffer_base<true>::updateBuffer (double value, int numSamples)
{
    // The view's object is the attached buffer: its lock guards the ring against resizes.
    if (rb == nullptr)
        return;

    // Only tries the lock, so a held one costs this value instead of blocking the caller.
    const norvo::SpinReadWriteLock::TryReadScope scope (rb->getDataLock());

    if (scope.hasReadAccess() && (rb->isActive() || rb->getCurrentWriter() == this))
        rb->write (value, numSamples);
}
} // namespace patchgraph::data

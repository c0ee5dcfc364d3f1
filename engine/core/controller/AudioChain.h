#pragma once

#include "engine/core/events/NorvoEventBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
/** What the block processing needs of the chain at the root of the module tree: preparing,
    rendering one block in place and the routing of its internal channels to the host channels. */
class AudioChain
{
public:
    virtual ~AudioChain() = default;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;

    // Renders one block in place with the block's events, to which its modules may add. Writes
    // only the buffer it is given. Audio thread.
    virtual void renderNextBlock (juce::AudioSampleBuffer& buffer, NorvoEventBuffer& events) = 0;

    // Whether voices still sound or an effect tail still rings; the shutdown waits for them.
    virtual bool hasActiveVoicesOrTail() const = 0;
    virtual void killAllVoices() = 0;

    // The voices that sound now; the debug logger notes them with a late block.
    virtual int getNumActiveVoices() const { return 0; }

    // Marks the chain and everything below it as part of the running tree.
    virtual void setActiveInTree (bool shouldBeActive) = 0;

    // Internal channels and the host channel each of them is added to (-1 for none).
    virtual int getNumSourceChannels() const { return 2; }
    virtual int getNumDestinationChannels() const { return 2; }
    // A chain with a routing matrix sets its count of host channels; fixed chains ignore it.
    virtual void setNumDestinationChannels (int /*numChannels*/) {}
    virtual int getConnectedDestination (int sourceChannel) const { return sourceChannel < 2 ? sourceChannel : -1; }
};
} // namespace norvo

#pragma once

#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/TypedChainHandler.h"

namespace norvo
{

/** The child generators of a container, with what a container does to all of them. */
class ChildSynthList : public TypedChainHandler<ModulatorSynth>
{
public:
    using TypedChainHandler::TypedChainHandler;

    void prepareAll (double sampleRate, int blockSize)
    {
        for (auto* s : getMembers())
            s->prepareToPlay (sampleRate, blockSize);
    }

    /** Every child that is not bypassed adds its block to the buffer. Audio thread. */
    void renderAll (juce::AudioSampleBuffer& buffer, NorvoEventBuffer& events)
    {
        for (auto* s : getMembers())
            if (! s->isBypassed())
                s->renderNextBlock (buffer, events);
    }

    /** Audio thread. */
    void killAll()
    {
        for (auto* s : getMembers())
            s->killAllVoices();
    }

    int countActiveVoices() const
    {
        int n = 0;

        for (auto* s : getMembers())
            n += s->getNumActiveVoices();

        return n;
    }
};

} // namespace norvo

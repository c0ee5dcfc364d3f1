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

    /** Shares the voice indices of every child, those added later too; null stops it. Under the
        audio lock. */
    void setUniformVoiceHandler (UniformVoiceHandler* h) noexcept
    {
        uniformVoiceHandler = h;

        for (auto* s : getMembers())
            s->setUniformVoiceHandler (h);
    }

    UniformVoiceHandler* getUniformVoiceHandler() const noexcept { return uniformVoiceHandler; }

protected:
    void processorInserted (Processor* p) override
    {
        TypedChainHandler::processorInserted (p);
        static_cast<ModulatorSynth*> (p)->setUniformVoiceHandler (uniformVoiceHandler);
    }

    void processorRemoved (Processor* p) override
    {
        static_cast<ModulatorSynth*> (p)->setUniformVoiceHandler (nullptr);
        TypedChainHandler::processorRemoved (p);
    }

private:
    UniformVoiceHandler* uniformVoiceHandler = nullptr;
};

} // namespace norvo

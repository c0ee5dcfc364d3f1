#pragma once

#include "engine/modules/synths/ListFactoryType.h"
#include "engine/modules/synths/NorvoEventBuffer.h"
#include "engine/core/processors/Chain.h"

namespace norvo
{

/** What the MIDI processor chain needs of its members: a pass over the block's events, which
    may change, ignore or add events. The processor types themselves live with the MIDI
    processing.
*/
class MidiEventProcessor : public Processor
{
public:
    using Processor::Processor;

    /** Audio thread. */
    virtual void processEvents (NorvoEventBuffer& events, int numSamples) = 0;
};

/** The factory of the MIDI processor chain; the MIDI processor types register with it. */
class MidiProcessorFactoryType : public ListFactoryType
{
public:
    using ListFactoryType::ListFactoryType;
};

/** The MIDI processor chain "Midi Processor" of a sound generator. */
class MidiProcessorChain : public Processor,
                           public Chain
{
public:
    MidiProcessorChain (Processor* owner, const juce::String& id);
    ~MidiProcessorChain() override;

    juce::Identifier getType() const override;
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Runs every member that is not bypassed over the events, in chain order. Audio thread. */
    void renderNextEventBuffer (NorvoEventBuffer& events, int numSamples);

private:
    class MidiChainHandler : public Chain::Handler
    {
    public:
        explicit MidiChainHandler (MidiProcessorChain& c) : Handler (c, c), owner (c) {}

        /** Takes MIDI processors only. */
        bool add (Processor* p, Processor* sibling) override;

    protected:
        void processorInserted (Processor* p) override { owner.members.add (static_cast<MidiEventProcessor*> (p)); }
        void processorRemoved (Processor* p) override { owner.members.removeAllInstancesOf (static_cast<MidiEventProcessor*> (p)); }

    private:
        MidiProcessorChain& owner;
    };

    MidiChainHandler handler;
    juce::Array<MidiEventProcessor*> members;
};

} // namespace norvo

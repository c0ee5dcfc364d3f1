#pragma once

#include "engine/core/processors/Chain.h"
#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/modules/midi/MidiProcessor.h"

#include <array>
#include <atomic>
#include <memory>

namespace norvo
{

/** The MIDI processor chain "Midi Processor" of a sound generator.

    Once per block it runs the whole-buffer processors, passes every event through the
    processors in order, merges what they generated and keeps events of later blocks pending.
*/
class MidiProcessorChain : public MidiProcessor,
                           public Chain
{
public:
    /** Adds and removes processors; whole-buffer processors move in front of the others. */
    class MidiProcessorChainHandler : public Chain::Handler
    {
    public:
        explicit MidiProcessorChainHandler (MidiProcessorChain& owner);

        bool add (Processor* p, Processor* sibling) override;
        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override { return owner.processors.size(); }

    protected:
        void processorInserted (Processor* p) override;
        void processorRemoved (Processor* p) override;

    private:
        MidiProcessorChain& owner;
        Processor* insertBefore = nullptr;
    };

    MidiProcessorChain (Processor* ownerSynth, const juce::String& id);
    ~MidiProcessorChain() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Midi Processor Chain"; }
    juce::String getDescription() const override { return "chain"; }

    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** The block's work on the owner's buffer of n samples. Audio thread. */
    void renderNextEventBuffer (NorvoEventBuffer& events, int numSamples);

    /** Passes one event through the children. Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    /** Adds a generated event to the pending events. False when the pending buffer was full and
        the event is dropped. Audio thread. */
    bool addArtificialEvent (const NorvoEvent& e);

    /** Moves the first pending note-off of that id to the position; false when none is
        pending. Audio thread. */
    bool retimePendingNoteOff (juce::uint16 eventId, int timeStamp) noexcept;

    /** Hands a generated event over from a thread that is not rendering; the next block takes
        it among the pending events. False when the hand-over queue is full. Any thread. */
    bool addArtificialEventFromOtherThread (const NorvoEvent& e) noexcept;

    /** On: a note-off for a note-on still pending removes both, and notes can be attached.
        The table is swapped under the audio lock, as attachNote writes it. */
    void setFixNoteOnAfterNoteOff (bool shouldFix);

    /** Ends attachedId together with keyId. False when the table is missing or full. Writes the
        table under the audio lock, so a deferred callback on the scripting thread waits for the
        block to end; inside a block the audio thread holds that lock already. */
    bool attachNote (juce::uint16 keyId, juce::uint16 attachedId);

    /** Events that did not fit into the owner's or the pending buffer: dropped, or left at the
        block's end or for the next block. Read on any thread; each overflow is also reported on
        the console.
    */
    int getNumDroppedEvents() const noexcept { return numDroppedEvents.load (std::memory_order_relaxed); }

    const NorvoEventBuffer& getPendingEvents() const noexcept { return pendingEvents; }

private:
    struct AttachedNoteTable
    {
        static constexpr int maxEntries = 255;
        static constexpr int numAttachedIds = 15;

        struct Entry
        {
            juce::uint16 keyId = 0;
            std::array<juce::uint16, numAttachedIds> attached {};
        };

        std::array<Entry, maxEntries> entries {};
        int numEntries = 0;
    };

    void addAttachedNoteOffs (NorvoEventBuffer& events);
    void runWholeBufferProcessors (NorvoEventBuffer& events, int numSamples);
    void removePendingNoteOnsEndedEarlier (NorvoEventBuffer& events);
    bool cancelPendingNoteOn (const NorvoEvent& noteOff);
    void reportDropped (int numDropped) noexcept;

    std::atomic<bool> fixNoteOnAfterNoteOff { false };
    std::unique_ptr<AttachedNoteTable> attachedNotes;

    juce::Array<MidiProcessor*> processors;
    juce::Array<MidiProcessor*> wholeBufferProcessors;
    MidiProcessorChainHandler handler;

    NorvoEventBuffer pendingEvents;
    BoundedQueue<NorvoEvent> handedOverEvents { (size_t) NorvoEventBuffer::bufferSize };
    std::atomic<int> numDroppedEvents { 0 };

    // The audio thread only counts; the console hears of it on the message thread.
    struct OverflowReporter : public LockfreeAsyncUpdater
    {
        explicit OverflowReporter (MidiProcessorChain& c) : LockfreeAsyncUpdater (c.getMainController()), chain (c) {}
        ~OverflowReporter() override { cancelAndWait(); }
        void handleAsyncUpdate() override;

        MidiProcessorChain& chain;
        int numReported = 0;
    };

    OverflowReporter overflowReporter { *this };
};

} // namespace norvo

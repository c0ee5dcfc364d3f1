/*
 * Runs a sound generator's events through its processors block by block and keeps generated events
 * until they are due. renderNextEventBuffer() drives each block: events from other threads join
 * the pending buffer, attached note-offs are added, whole-buffer processors run, then the events
 * pass the processors one by one. Pending events are merged in after that, so they do not pass the
 * processors themselves. Time stamps in the pending buffer count from the start of the current
 * block. The note-on fix and its table of attached notes are switched together under the audio
 * lock.
 */
#include "engine/modules/midi/MidiProcessorChain.h"

#include "engine/modules/midi/MidiProcessorFactoryType.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

MidiProcessorChain::MidiProcessorChainHandler::MidiProcessorChainHandler (MidiProcessorChain& o)
    : Handler (o, o), owner (o)
{
}

bool MidiProcessorChain::MidiProcessorChainHandler::add (Processor* p, Processor* sibling)
{
    if (dynamic_cast<MidiProcessor*> (p) == nullptr)
        return false;

    // processorInserted() receives only the processor, so the sibling reaches it through this
    // field, which is null again once the add returns.
    insertBefore = sibling;
    const bool added = Handler::add (p, sibling);
    insertBefore = nullptr;
    return added;
}

Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index)
{
    return owner.processors[index];
}

const Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index) const
{
    return owner.processors[index];
}

// Under the engine locks. A whole-buffer processor passes every processor that is not one,
// so the whole-buffer work always sees the block's events first.
void MidiProcessorChain::MidiProcessorChainHandler::processorInserted (Processor* p)
{
    // The unchecked cast relies on add() having refused other types.
    auto* mp = static_cast<MidiProcessor*> (p);
    auto& list = owner.processors;

    // Without a sibling, or with one that is not in this list, the index is -1 and the processor
    // goes to the end.
    const int siblingIndex = list.indexOf (dynamic_cast<MidiProcessor*> (insertBefore));
    int index = siblingIndex >= 0 ? siblingIndex : list.size();
    list.insert (index, mp);

    if (mp->getOwnerSynth() == nullptr)
        mp->setOwnerSynth (owner.getOwnerSynth());

    if (! mp->isProcessingWholeBuffer())
        return;

    // With A and B working on single events, a whole-buffer W added at the end moves from A B W
    // over A W B to W A B.
    for (int i = index - 1; i >= 0; --i)
    {
        if (! list[i]->isProcessingWholeBuffer())
        {
            list.swap (i, index);
            index = i;
        }
    }

    owner.wholeBufferProcessors.addIfNotAlreadyThere (mp);
}

void MidiProcessorChain::MidiProcessorChainHandler::processorRemoved (Processor* p)
{
    auto* mp = static_cast<MidiProcessor*> (p);
    owner.wholeBufferProcessors.removeAllInstancesOf (mp);
    owner.processors.removeAllInstancesOf (mp);
}

//==============================================================================
MidiProcessorChain::MidiProcessorChain (Processor* owner, const juce::String& id)
    : MidiProcessor (owner->getModelHost(), id), handler (*this)
{
    // Processors inserted later take their owner synth from here; it is null when the owner is not
    // a ModulatorSynth.
    setOwnerSynth (dynamic_cast<ModulatorSynth*> (owner));
    setFactoryType (new MidiProcessorFactoryType (owner));
    setParentProcessor (owner);
}

MidiProcessorChain::~MidiProcessorChain()
{
    // First: a report under way on the message thread reads the chain.
    overflowReporter.cancelAndWait();
    handler.clear();
}

juce::Identifier MidiProcessorChain::getType() const
{
    return SynthTypeIds::MidiProcessorChain;
}

void MidiProcessorChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    Processor::prepareToPlay (newSampleRate, newBlockSize);

    for (auto* p : processors)
        p->prepareToPlay (newSampleRate, newBlockSize);
}

// Audio thread.
void MidiProcessorChain::reportDropped (int numDropped) noexcept
{
    if (numDropped > 0)
    {
        numDroppedEvents.fetch_add (numDropped, std::memory_order_relaxed);
        overflowReporter.triggerAsyncUpdate();
    }
}

void MidiProcessorChain::OverflowReporter::handleAsyncUpdate()
{
    const int total = chain.getNumDroppedEvents();
    // Several triggers can end in one call, so the message covers everything since the last
    // report: a total of 7 with 4 reported gives 3.
    const int newOnes = total - numReported;
    numReported = total;

    if (newOnes <= 0)
        return;

    const auto* owner = chain.getParentProcessor();
    chain.getModelHost()->postConsoleMessage ((owner != nullptr ? owner->getId() : chain.getId()) + ": "
                                                  + juce::String (newOnes) + " events did not fit into the event buffers",
                                              ProcessorModelHost::ConsoleLevel::Warning, &chain);
}

// Audio thread.
void MidiProcessorChain::renderNextEventBuffer (NorvoEventBuffer& events, int numSamples)
{
    // Taken before anything else, so that these events can still play in this block, and through
    // addArtificialEvent(), so that a note-off among them can cancel a pending note-on.
    for (NorvoEvent e; handedOverEvents.pop (e);)
        addArtificialEvent (e);

    addAttachedNoteOffs (events);
    runWholeBufferProcessors (events, numSamples);

    if (events.isEmpty() && pendingEvents.isEmpty())
        return;

    // Before the loop below, so that a note-off cancelled together with its note-on is not passed
    // to the processors there.
    if (fixNoteOnAfterNoteOff.load (std::memory_order_relaxed) && ! pendingEvents.isEmpty())
        removePendingNoteOnsEndedEarlier (events);

    for (int i = 0; i < events.getNumUsed(); ++i)
        if (! events[i].isIgnored())
            processNorvoEvent (events[i]);

    events.sortTimeStamps();
    pendingEvents.sortTimeStamps();

    // What does not fit stays where it is: pending events come a block later, events of this
    // buffer play at its end. Neither is lost, but both are counted.
    reportDropped (pendingEvents.moveEventsBelow (events, numSamples));
    reportDropped (events.moveEventsAbove (pendingEvents, numSamples));
    // What remains must count from the start of the next block: after 512 samples, an event at 700
    // becomes 188.
    pendingEvents.subtractFromTimeStamps (numSamples);
}

// Audio thread.
void MidiProcessorChain::addAttachedNoteOffs (NorvoEventBuffer& events)
{
    auto* table = attachedNotes.get();

    if (table == nullptr || table->numEntries == 0)
        return;

    for (int i = 0; i < events.getNumUsed(); ++i)
    {
        // Held by value, as addEvent() below changes the buffer it comes from.
        const auto e = events[i];

        if (! e.isNoteOff() || e.isIgnored())
            continue;

        for (int k = 0; k < table->numEntries; ++k)
        {
            auto& entry = table->entries[(size_t) k];

            if (entry.keyId != e.getEventId())
                continue;

            for (auto id : entry.attached)
            {
                if (id == 0)
                    continue;

                // Same time as the key's note-off but with the attached note's id, so the attached
                // note ends together with its key.
                auto copy = e;
                copy.setEventId (id);
                copy.setArtificial();

                if (! events.addEvent (copy))
                    reportDropped (1);
            }

            // The last entry fills the gap to keep the table packed: removing the first of three
            // moves the third there and leaves two. The vacated entry is cleared because
            // attachNote() sets only the first slot of a new entry, and old ids would otherwise
            // stay in the others.
            entry = table->entries[(size_t) table->numEntries - 1];
            table->entries[(size_t) --table->numEntries] = {};
            break;
        }
    }
}

// Audio thread.
void MidiProcessorChain::runWholeBufferProcessors (NorvoEventBuffer& events, int numSamples)
{
    for (auto* p : wholeBufferProcessors)
    {
        p->preprocessBuffer (events, numSamples);

        // An event at exactly numSamples is drawn back into the block: 512 in a block of 512
        // becomes 511.
        for (int i = 0; i < events.getNumUsed(); ++i)
            if (events[i].getTimeStamp() >= numSamples)
                events[i].setTimeStamp (events[i].getTimeStamp() - 1);
    }
}

// Audio thread.
void MidiProcessorChain::removePendingNoteOnsEndedEarlier (NorvoEventBuffer& events)
{
    for (int i = 0; i < events.getNumUsed(); ++i)
    {
        auto& noteOff = events[i];

        // The note-off goes along with the note-on it cancelled, as it has no note left to end.
        if (noteOff.isNoteOff() && ! noteOff.isIgnored() && cancelPendingNoteOn (noteOff))
            noteOff.ignoreEvent (true);
    }
}

// Audio thread. Marks the first pending note-on of the note-off's id that lies later.
bool MidiProcessorChain::cancelPendingNoteOn (const NorvoEvent& noteOff)
{
    for (int i = 0; i < pendingEvents.getNumUsed(); ++i)
    {
        auto& p = pendingEvents[i];

        // Strictly later: a note-off at 100 cancels a note-on pending at 300, but a note-off at
        // 300 leaves it to play.
        if (! p.isIgnored() && p.isNoteOn() && p.getEventId() == noteOff.getEventId() && p.getTimeStamp() > noteOff.getTimeStamp())
        {
            p.ignoreEvent (true);
            return true;
        }
    }

    return false;
}

// Audio thread.
void MidiProcessorChain::processNorvoEvent (NorvoEvent& e)
{
    if (isBypassed())
    {
        // Other events pass a bypassed chain unchanged, while a timer event has no processor left
        // to serve and ends here.
        if (e.isTimerEvent())
            e.ignoreEvent (true);

        return;
    }

    for (int i = 0; i < processors.size(); ++i)
    {
        auto* p = processors.getUnchecked (i);

        if (p->isBypassed())
        {
            // A timer event carries its timer slot as the channel, so one meant for this bypassed
            // processor is not passed on to the next.
            if (e.isTimerEvent() && e.getChannel() == p->getSynthTimerIndex())
                e.ignoreEvent (true);

            continue;
        }

        // Checked for each processor, since the one before may have ignored the event.
        if (e.isIgnored())
            continue;

        p->processNorvoEvent (e);
    }
}

// Audio thread.
bool MidiProcessorChain::addArtificialEvent (const NorvoEvent& e)
{
    // True here means handled, not stored: the note-off and the pending note-on cancel each other
    // out.
    if (fixNoteOnAfterNoteOff.load (std::memory_order_relaxed) && e.isNoteOff() && ! pendingEvents.isEmpty()
        && cancelPendingNoteOn (e))
        return true;

    if (pendingEvents.addEvent (e))
        return true;

    reportDropped (1);
    return false;
}

// The event waits until the next renderNextEventBuffer() takes it, so its time stamp counts from
// the start of that block. An event the queue does not take is counted as dropped.
bool MidiProcessorChain::addArtificialEventFromOtherThread (const NorvoEvent& e) noexcept
{
    auto copy = e;

    if (handedOverEvents.push (std::move (copy)))
        return true;

    reportDropped (1);
    return false;
}

// Audio thread.
bool MidiProcessorChain::retimePendingNoteOff (juce::uint16 eventId, int timeStamp) noexcept
{
    // Only the first match moves. The new time may break the buffer's order, which
    // renderNextEventBuffer() restores by sorting before it takes events out. False when no such
    // note-off is pending.
    for (int i = 0; i < pendingEvents.getNumUsed(); ++i)
    {
        if (auto& p = pendingEvents[i]; p.isNoteOff() && p.getEventId() == eventId)
        {
            p.setTimeStamp (timeStamp);
            return true;
        }
    }

    return false;
}

void MidiProcessorChain::setFixNoteOnAfterNoteOff (bool shouldFix)
{
    // Allocated before the lock is taken; the swap leaves the old table in newTable, which frees
    // it after the lock is released, so neither holds up the audio thread. Switching the fix on
    // again starts with an empty table and forgets earlier attachments.
    auto newTable = shouldFix ? std::make_unique<AttachedNoteTable>() : nullptr;

    {
        ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, isActiveInTree());
        fixNoteOnAfterNoteOff.store (shouldFix, std::memory_order_relaxed);
        attachedNotes.swap (newTable);
    }
}

// False while the fix is off, as there is no table then, when the key's slots are all taken, or
// when the table has no room for another key.
bool MidiProcessorChain::attachNote (juce::uint16 keyId, juce::uint16 attachedId)
{
    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, isActiveInTree());
    auto* table = attachedNotes.get();

    if (table == nullptr)
        return false;

    for (int k = 0; k < table->numEntries; ++k)
    {
        auto& entry = table->entries[(size_t) k];

        if (entry.keyId != keyId)
            continue;

        for (auto& id : entry.attached)
        {
            // An id of 0 marks a free slot, which addAttachedNoteOffs() skips.
            if (id == 0)
            {
                id = attachedId;
                return true;
            }
        }

        return false;
    }

    if (table->numEntries >= AttachedNoteTable::maxEntries)
        return false;

    auto& entry = table->entries[(size_t) table->numEntries++];
    entry.keyId = keyId;
    entry.attached[0] = attachedId;
    return true;
}

} // namespace norvo

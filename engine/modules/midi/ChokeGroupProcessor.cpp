/*
 * Drops note-ons outside a key range and remembers the notes it let through, so that a choke
 * message can end them. processNorvoEvent() filters first, then records the event and, for a
 * note-on, sends the choke message through the event id handler. chokeMessageSent() is the
 * receiving side: it passes the recorded events to endNote() and empties both lists. The lists
 * have no lock and rely on being used from the audio thread, while the attributes are atomics.
 */
#include "engine/modules/midi/ChokeGroupProcessor.h"

#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/ModulatorSynthVoice.h"

namespace norvo
{

namespace
{
constexpr auto anyWhole = AttributeSpec::wholeNumberLimit;

// The key range takes any whole number: a transposed note may lie outside 0 .. 127.
constexpr AttributeSpec attributes[] = {
    { &MidiKeys::ChokeGroup, "Choke Group", 0.0f, 16.0f, 0.0f, 0 },
    { &MidiKeys::LoKey, "Low Key", -anyWhole, anyWhole, 0.0f, 1 },
    { &MidiKeys::HiKey, "High Key", -anyWhole, anyWhole, 127.0f, 2 },
    { &MidiKeys::KillVoice, "Kill Voice", 0.0f, 1.0f, 1.0f, 3 },
};

// Fails the build when an attribute is added to the enum without a row in this table.
static_assert (std::size (attributes) == ChokeGroupProcessor::numAttributes);
} // namespace

// Audio thread. A full stack loses the pushed event.
void ChokeGroupProcessor::EventStack::push (const NorvoEvent& e) noexcept
{
    if (num < maxNotes)
        events[(size_t) num++] = e;
}

// Audio thread.
void ChokeGroupProcessor::EventStack::removeFirstWithId (juce::uint16 eventId) noexcept
{
    for (int i = 0; i < num; ++i)
    {
        if (events[(size_t) i].getEventId() == eventId)
        {
            // The last event fills the gap, so removal needs no shifting but does not keep the
            // order: removing A from A, B, C leaves C, B. The choke goes through the whole list,
            // so order does not matter.
            events[(size_t) i] = events[(size_t) --num];
            return;
        }
    }
}

//==============================================================================
ChokeGroupProcessor::ChokeGroupProcessor (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id)
{
    addAttributes (attributes);
}

ChokeGroupProcessor::~ChokeGroupProcessor()
{
    // Taken off the handler's list first, so that no choke message is sent to an object whose
    // lists are going away.
    if (auto* handler = getEventIdHandler())
        handler->removeChokeListener (this);

    activeNotes.clear();
    noteOffs.clear();
}

juce::Identifier ChokeGroupProcessor::getType() const
{
    return MidiTypeIds::ChokeGroupProcessor;
}

float ChokeGroupProcessor::getAttribute (int index) const
{
    switch (index)
    {
        case ChokeGroup: return (float) getChokeGroup();
        case LoKey: return (float) loKey.load();
        case HiKey: return (float) hiKey.load();
        case KillVoice: return killVoice.load() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void ChokeGroupProcessor::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    const int v = (int) newValue;

    switch (index)
    {
        case ChokeGroup: setChokeGroup (juce::jlimit (0, 16, v)); break;
        case LoKey:
            // The end being set wins and pushes the other along, so the low key does not stay
            // above the high key: with 0 to 60, a low key of 72 gives 72 to 72.
            loKey.store (v);
            if (hiKey.load() < v)
                hiKey.store (v);
            break;
        case HiKey:
            hiKey.store (v);
            if (loKey.load() > v)
                loKey.store (v);
            break;
        case KillVoice: killVoice.store (newValue > 0.5f); break;
        default: break;
    }
}

// The range ends before "HiKey", except at the top: the highest key would otherwise never pass,
// and the defaults would drop key 127.
bool ChokeGroupProcessor::isKeyInRange (int key) const noexcept
{
    const int hi = hiKey.load (std::memory_order_relaxed);
    // With 60 to 72 the keys 60 to 71 pass; with a high key of 127, key 127 passes too.
    return key >= loKey.load (std::memory_order_relaxed) && (key < hi || (hi >= 127 && key <= hi));
}

// Audio thread.
void ChokeGroupProcessor::processNorvoEvent (NorvoEvent& e)
{
    if (e.isNoteOn() && ! isKeyInRange (e.getTransposedNoteNumber()))
        e.ignoreEvent (true);
    else if (e.isController() && e.getControllerNumber() == 64 && e.getControllerValue() < 65)
        noteOffs.clear();
    else if (e.isAllNotesOff())
    {
        activeNotes.clear();
        noteOffs.clear();
        return;
    }

    // Group 0 takes no part in choking: the key range above still applies, but nothing is recorded
    // and no message is sent.
    if (e.isIgnored() || getChokeGroup() == 0)
        return;

    if (e.isNoteOff())
    {
        // A released note moves from one list to the other, so a choke can still end a voice that
        // sounds on after its note-off.
        activeNotes.removeFirstWithId (e.getEventId());
        noteOffs.push (e);
    }
    else if (e.isNoteOn())
    {
        activeNotes.push (e);

        if (auto* handler = getEventIdHandler())
            handler->sendChokeMessage (this);
    }
}

// Audio thread.
void ChokeGroupProcessor::endNote (const NorvoEvent& e)
{
    auto* synth = getOwnerSynth();

    if (synth == nullptr)
        return;

    // Without "Kill Voice" the generator gets a plain note-off and the note ends by its normal
    // release.
    if (! killVoice.load (std::memory_order_relaxed))
    {
        synth->noteOffForEvent (e);
        return;
    }

    // The voice's own channel decides: events of every channel reach the generator.
    for (int i = 0; i < synth->getNumVoices(); ++i)
    {
        auto* v = static_cast<ModulatorSynthVoice*> (synth->getVoice (i));

        // The search goes on after a match, as several voices may play the same key on the same
        // channel.
        if (v->isVoiceActive() && v->getCurrentEvent().getNoteNumber() == e.getNoteNumber()
            && v->getCurrentEvent().getChannel() == e.getChannel())
            v->killVoice();
    }
}

// Audio thread.
void ChokeGroupProcessor::chokeMessageSent()
{
    for (int i = 0; i < activeNotes.num; ++i)
    {
        const auto& n = activeNotes.events[(size_t) i];
        // The recorded events are note-ons, so a note-off is built with the same key, channel and
        // event id, which ties it to the note it ends.
        NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) n.getNoteNumber(), 0, (juce::uint8) n.getChannel());
        noteOff.setEventId (n.getEventId());
        endNote (noteOff);
    }

    for (int i = 0; i < noteOffs.num; ++i)
        endNote (noteOffs.events[(size_t) i]);

    // Emptied so that the next choke message does not end the same notes again.
    activeNotes.clear();
    noteOffs.clear();
}

juce::ValueTree ChokeGroupProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    exportAttributes (v, attributes);
    return v;
}

void ChokeGroupProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    // Uses the same table as the export, so both sides agree on the attributes.
    MidiProcessor::restoreFromValueTree (v);
    restoreAttributes (v, attributes);
}

} // namespace norvo

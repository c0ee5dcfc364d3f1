/*
 * Turns the movements of one chosen controller into notes on the last pressed key. The key
 * handlers ignore the incoming key events and keep the current key in lastNote, with -1 for none.
 * While a key is held, onController() picks a round-robin group, adds a note and stores its id in
 * soundingIds, which endSoundingNotes() needs to stop it again. onControl() refreshes ccNumber and
 * groupAmount, atomics that the audio thread reads.
 */
#include "engine/modules/midi/CCToNoteProcessor.h"

#include "base/SaturatingCast.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/RoundRobinGroupTarget.h"

namespace norvo
{

CCToNoteProcessor::CCToNoteProcessor (ProcessorModelHost* host, const juce::String& id)
    : HardcodedScriptProcessor (host, id)
{
}

juce::Identifier CCToNoteProcessor::getType() const
{
    return MidiTypeIds::CC2Note;
}

void CCToNoteProcessor::onInit()
{
    ccNumber = 0;
    lastNote = -1;
    groupAmount = 1;
    lastPair = currentPair = 0;
    secondOfPair = false;
    random.setSeed (juce::Time::currentTimeMillis());
    setContentSize (getContentWidth(), 80);

    addButton ("Bypass");
    juce::StringArray items;

    for (int i = 1; i <= 126; ++i)
        items.add ("CC " + juce::String (i));

    addComboBox ("ccSelector", items);

    if (auto* target = getRoundRobinTarget())
        target->setRoundRobinEnabled (false);
}

// Audio thread.
void CCToNoteProcessor::onNoteOn()
{
    auto& e = *getCurrentEvent();

    // A different key ends the notes of the previous one; the same key struck again lets them
    // sound on.
    if (e.getNoteNumber() != lastNote)
        endSoundingNotes();

    lastNote = e.getNoteNumber();
    e.ignoreEvent (true);
}

// Audio thread.
void CCToNoteProcessor::onNoteOff()
{
    auto& e = *getCurrentEvent();
    e.ignoreEvent (true);

    if (e.getNoteNumber() == lastNote)
    {
        lastNote = -1;
        endSoundingNotes();
    }
}

// Audio thread.
void CCToNoteProcessor::onAllNotesOff()
{
    lastNote = -1;
    endSoundingNotes();
}

// Audio thread.
void CCToNoteProcessor::selectNextGroup()
{
    auto* target = getRoundRobinTarget();
    int pair = currentPair, second = 1;
    // The flag alternates between the two groups of a pair, and a new pair is drawn when it falls
    // back to false. With four groups the pairs are 0 and 1: after pair 0 the draw gives pair 1,
    // so group 1 * 2 + 0 + 1 = 3, and the next call gives group 4.
    secondOfPair = ! secondOfPair;

    if (! secondOfPair)
    {
        // With one pair or none there is nothing else to draw.
        const int groups = groupAmount.load();

        if (groups > 2)
        {
            const auto draw = [this, groups] { return (int) std::floor (random.nextFloat() * (float) groups * 0.5f); };
            pair = draw();

            // Ends only because at least two pairs can be drawn here; with a single pair it would
            // loop forever.
            while (pair == lastPair)
                pair = draw();
        }
        else
            pair = 0;

        currentPair = lastPair = pair;
        second = 0;
    }

    if (target != nullptr)
        target->setActiveRoundRobinGroup (pair * 2 + second + 1);
}

// Audio thread.
void CCToNoteProcessor::onController()
{
    if (lastNote == -1)
        return;

    const auto& e = *getCurrentEvent();
    const int cc = ccNumber.load();
    const bool triggers = (e.isPitchWheel() && cc == 128) || (e.isAftertouch() && cc == 129)
                          || (e.isController() && e.getControllerNumber() == cc);

    if (! triggers)
        return;

    if (getControlValue (Bypass) < 0.5f)
        selectNextGroup();

    const int velocity = e.isPitchWheel() ? e.getPitchWheelValue() : e.getControllerValue();

    if (velocity == 0)
        return;

    const int id = addNoteOn (1, lastNote, velocity, 0);

    if (id < 0)
        return;

    // With 64 ids stored, the oldest at index 0 is ended, the other 63 move down one place and the
    // new id goes to index 63, so index 0 is the oldest again.
    if (numSounding == maxSoundingNotes)
    {
        noteOffByEventId (soundingIds[0]);
        std::move (soundingIds.begin() + 1, soundingIds.end(), soundingIds.begin());
        --numSounding;
    }

    soundingIds[(size_t) numSounding++] = id;
}

// Audio thread.
void CCToNoteProcessor::endSoundingNotes()
{
    for (int i = 0; i < numSounding; ++i)
        noteOffByEventId (soundingIds[(size_t) i]);

    numSounding = 0;
}

void CCToNoteProcessor::onControl (int controlIndex, float newValue)
{
    auto* target = getRoundRobinTarget();
    // Without a target the amount becomes -1, which selectNextGroup() handles like a single pair.
    groupAmount = target != nullptr ? target->getNumRoundRobinGroups() : -1;

    if (controlIndex == Bypass)
    {
        if (target != nullptr)
            target->setRoundRobinEnabled (newValue > 0.5f);
    }
    else if (controlIndex == CcSelector)
        ccNumber = saturatingCast<int> (newValue, ccNumber.load());
}

} // namespace norvo

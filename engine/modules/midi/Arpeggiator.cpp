/*
 * Turns held keys into a timed sequence of notes. The first accepted key calls playStep, which
 * starts the timer, rebuilds the note lists, sends the notes of the step and moves on; the timer
 * callback then plays the later steps while keys are held. Control, MPE and bypass changes are
 * left in atomics and applied by applyHandedOverChanges before the next event is processed, so
 * that the sequence state changes on the audio thread. Releasing the last key stops the sequence
 * and rewinds it, unless Hold keeps the keys latched.
 */
#include "engine/modules/midi/Arpeggiator.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TempoSyncer.h"
#include "engine/modules/midi/MidiKeys.h"

namespace norvo
{

namespace
{
juce::StringArray channelItems (const juce::String& first, int firstChannel)
{
    juce::StringArray items (first);

    for (int c = firstChannel; c <= 16; ++c)
        items.add ("Channel " + juce::String (c));

    return items;
}
} // namespace

// Finds the first entry with this note, or gives -1. The note is cut to its low 8 bits to match
// the stored form, so -3 is looked up as 253.
template <int Capacity>
int Arpeggiator::KeyList<Capacity>::indexOfNote (int note) const noexcept
{
    for (int i = 0; i < num; ++i)
        if (noteOf (items[(size_t) i]) == (note & 0xFF))
            return i;

    return -1;
}

// Closes the gap by moving the later entries down, which keeps the order of the keys. A note that
// is not in the list changes nothing.
template <int Capacity>
void Arpeggiator::KeyList<Capacity>::removeFirstNote (int note) noexcept
{
    const int i = indexOfNote (note);

    if (i >= 0)
    {
        std::move (items.begin() + i + 1, items.begin() + num, items.begin() + i);
        --num;
    }
}

template <int Capacity>
void Arpeggiator::KeyList<Capacity>::sortByNote() noexcept
{
    std::stable_sort (items.begin(), items.begin() + num, [] (KeyEntry a, KeyEntry b) { return noteOf (a) < noteOf (b); });
}

//==============================================================================
Arpeggiator::Arpeggiator (ProcessorModelHost* host, const juce::String& id)
    : HardcodedScriptProcessor (host, id), stepCount (host, [this] (int numSteps) {
          // The three packs follow the step count together, so one step index fits all of them.
          for (int pack : { LengthSliderPack, VelocitySliderPack, SemiToneSliderPack })
              if (const auto p = holdSliderPackOfControl (pack))
                  p->setNumSliders (numSteps);
      })
{
    setNamesParametersItself();
    // Both are neutral values: the middle of a 7 bit controller and the centre of a 14 bit pitch
    // wheel.
    slide.fill (64);
    glide.fill (8192);
    random.setSeed (juce::Time::currentTimeMillis());
    followMpeData (getMainController());

    // Not in a chain yet, so the mode the registration told needs no hand-over.
    mpeEnabled = pendingMpeMode.exchange (-1) == 1;
}

Arpeggiator::~Arpeggiator() = default;

juce::Identifier Arpeggiator::getType() const
{
    return MidiTypeIds::Arpeggiator;
}

void Arpeggiator::onInit()
{
    setContentSize (800, 550);
    // The shortest note lasts 12.5 ms, which is 600 samples at 48 kHz.
    minNoteSamples = (int) (getSampleRate() / 80.0);

    // Each parameter name comes with its control: names and attribute indices stay in step.
    addButton ("BypassButton", "Bypass");
    setControlProperty (BypassButton, MidiKeys::text, "Bypass");
    addButton ("ResetButton", "Reset");
    setControlProperty (ResetButton, MidiKeys::text, "Reset");
    addKnob ("NumStepSlider", 1.0f, 128.0f, 1.0f, "NumSteps");
    addKnob ("StepReset", 0.0f, 128.0f, 1.0f, "StepReset");
    addKnob ("StepSkipSlider", -12.0f, 12.0f, 1.0f, "Stride");
    addButton ("SortKeysButton", "SortKeys");
    addKnob ("SpeedKnob", 0.0f, (float) (TempoSyncer::numTempos - 1), 1.0f, "Tempo");
    setControlProperty (SpeedKnob, MidiKeys::mode, "TempoSync");
    addComboBox ("SequenceComboBox", { "Up", "Down", "Up-Down", "Down-Up", "Random", "Chords" }, "Direction");
    addKnob ("OctaveRange", -2.0f, 4.0f, 1.0f, "OctaveRange");
    addKnob ("Shuffle", 0.0f, 1.0f, 0.01f, "Shuffle");
    setControlProperty (Shuffle, MidiKeys::mode, "NormalizedPercentage");
    addKnob ("CurrentValue", 0.0f, 4.0f, 1.0f, "CurrentStep");
    addButton ("EnableTie", "EnableTieNotes");
    setControlProperty (EnableTie, MidiKeys::text, "Tie 100%");
    addPanel ("packBg");
    addSliderPack ("SemiToneSliderPack", 0, -24.0f, 24.0f, 1.0f, 4, 0.0f);
    addSliderPack ("VelocitySliderPack", 1, 1.0f, 127.0f, 1.0f, 4, 127.0f);
    addSliderPack ("LengthSliderPack", 2, 0.0f, 100.0f, 1.0f, 4, 75.0f);
    addComboBox ("ChannelSelector", channelItems ("All Channels", 1), "InputChannel");
    addComboBox ("OutputChannelSelector", channelItems ("Use input channel", 1), "OutputChannel");
    // The list begins with channel 2 after "Inactive", so the item number equals the channel
    // number and 1 means inactive.
    addComboBox ("MPEStartChannel", channelItems ("Inactive", 2), "MPEStartChannel");
    addComboBox ("MPEEndChannel", channelItems ("Inactive", 2));
    setControlProperty (MPEEndChannel, MidiKeys::text, "MPE End Channel");
    addButton ("Hold", "Hold");

    const std::pair<const char*, const char*> labels[] = { { "NoteLabel", "Note Numbers" }, { "VeloLabel", "Velocity" }, { "LengthLabel", "Note Length" }, { "MIDILabel1", "Input Channel" }, { "MIDILabel2", "Output Channel" }, { "MIDILabel3", "MPE Start Channel" }, { "MIDILabel4", "MPE End Channel" } };

    for (const auto& [labelId, text] : labels)
        addLabel (labelId, text);

    for (const auto& [index, value] : { std::pair<int, float> { StepSkipSlider, 1.0f }, { SequenceComboBox, 1.0f }, { SpeedKnob, 11.0f }, { ResetButton, 0.0f }, { NumStepSlider, 4.0f }, { CurrentValue, 0.0f }, { OctaveRange, 0.0f }, { ChannelSelector, 1.0f }, { OutputChannelSelector, 1.0f }, { MPEStartChannel, 2.0f }, { MPEEndChannel, 16.0f }, { EnableTie, 1.0f } })
        setInitialValue (index, value);

    for (const auto& [index, value] : { std::pair<int, float> { VelocitySliderPack, 127.0f }, { LengthSliderPack, 75.0f }, { SemiToneSliderPack, 0.0f } })
        if (const auto pack = holdSliderPackOfControl (index))
            for (int i = 0; i < pack->getNumSliders(); ++i)
                pack->setValue (i, value, juce::dontSendNotification);

    setControlProperty (ResetButton, MidiKeys::tooltip, "Stops the current sequence if pressed");
    setControlProperty (EnableTie, MidiKeys::tooltip, "Ties steps with 100% length to the next note");
    setControlProperty (ChannelSelector, MidiKeys::tooltip, "The MIDI channel that is fed into the arpeggiator.");
    setControlProperty (OutputChannelSelector, MidiKeys::tooltip, "The MIDI channel that is used for the arpeggiated notes");
    setControlProperty (Hold, MidiKeys::tooltip, "Holds the sequence if the sustain pedal is pressed");

    setNumAttributeSlots (getNumControls());
}

//==============================================================================
void Arpeggiator::mpeModeChanged (bool isOn)
{
    // A pending -1 means there is nothing to apply. If the mode changes twice before the audio
    // thread looks, the later one counts.
    pendingMpeMode.store (isOn ? 1 : 0);
}

void Arpeggiator::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    // Must be read before the base call changes it, as only the step from bypassed to active asks
    // for a reset.
    const bool wasBypassed = isBypassed();
    HardcodedScriptProcessor::setBypassed (shouldBeBypassed, n);

    if (wasBypassed && ! shouldBeBypassed)
        pendingBypassReset.store (true);
}

void Arpeggiator::onControl (int controlIndex, float newValue)
{
    // The packs guard their own sizes; everything else rewrites what the audio thread walks.
    if (controlIndex == NumStepSlider)
    {
        stepCount.setNumSliders (juce::jlimit (1, 128, saturatingCast<int> (newValue, 1)));
        return;
    }

    // One bit marks one control as changed. The value is not kept here, so several changes before
    // the next event are applied once, with the latest value.
    if (juce::isPositiveAndBelow (controlIndex, (int) numInteractiveControls))
        pendingControls.fetch_or (1u << controlIndex);
}

// Audio thread.
void Arpeggiator::applyHandedOverChanges()
{
    // The exchange takes all marks at once. A change that arrives during the loop sets its bit
    // again and is handled at the next event.
    if (const auto bits = pendingControls.exchange (0); bits != 0)
        for (int i = 0; i < numInteractiveControls; ++i)
            if ((bits & (1u << i)) != 0)
                applyControl (i, getControlValue (i));

    // The registration tells the mode too; only a change restarts the sequence.
    if (const int mpe = pendingMpeMode.exchange (-1); mpe >= 0 && (mpe == 1) != mpeEnabled)
    {
        mpeEnabled = mpe == 1;
        reset (true);
    }

    if (pendingBypassReset.exchange (false))
    {
        heldKeys.clear();
        sortedKeys.clear();
        reset (true);
    }
}

// Audio thread.
void Arpeggiator::applyControl (int index, float value)
{
    switch (index)
    {
        // The value is not looked at, so pressing and releasing either button clears the keys and
        // restarts.
        case BypassButton:
        case ResetButton:
            heldKeys.clear();
            sortedKeys.clear();
            reset (true);
            break;

        case SequenceComboBox:
        {
            const int newMode = saturatingCast<int> (value, -1);

            // A value outside the known modes leaves the current mode running.
            if (newMode < Up || newMode > Chords)
                break;

            mode = newMode;

            // The other modes keep the direction they find until the next rewind sets it.
            if (mode == Up || mode == Chords)
                direction = 1;
            else if (mode == Down)
                direction = -1;

            randomMode = mode == Random;
            break;
        }

        case ChannelSelector:
        case OutputChannelSelector:
            rewind();
            requestAllNotesOff();

            // Item 1 stands for no fixed channel and becomes 0, while "Channel 3" is item 4 and
            // becomes 3.
            if (index == ChannelSelector)
                inputChannel = saturatingCast<int> (value - 1.0f, inputChannel);
            else
                outputChannel = saturatingCast<int> (value - 1.0f, outputChannel);

            // Incoming notes are swallowed when the arpeggio plays on their channel. With input 3
            // and output 5 the played keys pass through beside the arpeggiated notes.
            consumeInput = outputChannel == 0 || outputChannel == inputChannel;
            break;

        case Hold:
        {
            const bool newHold = value > 0.5f;

            if (newHold == hold)
                break;

            if (newHold)
            {
                hold = true;
                break;
            }

            // Latched keys were released while Hold was on, so they leave both lists now. Keys
            // that are still down stay and the sequence goes on with them.
            for (auto e : latchedKeys)
            {
                heldKeys.removeFirstNote (noteOf (e));
                sortedKeys.removeFirstNote (noteOf (e));
            }

            latchedKeys.clear();

            if (heldKeys.isEmpty())
                reset (false);

            hold = false;
            break;
        }

        case MPEStartChannel:
        case MPEEndChannel:
            // Both ends are read again whichever of them changed, so the pair below is judged as a
            // whole.
            mpeStartChannel = control (MPEStartChannel);
            mpeEndChannel = control (MPEEndChannel);

            // If either end is inactive, the range becomes channels 2 to 16.
            if (mpeStartChannel == 1 || mpeEndChannel == 1)
            {
                mpeStartChannel = 2;
                mpeEndChannel = 16;
            }
            break;

        case CurrentValue:
            // A negative value goes back to the first step and restarts the reset count. Others
            // are held to the last slider: with 4 sliders, 9 becomes step 3.
            if (value < 0.0f)
                step = stepResetCounter = 0;
            else if (auto* velocities = getSliderPackOfControl (VelocitySliderPack))
                step = juce::jmin (saturatingCast<int> (value, step), velocities->getNumSliders() - 1);
            break;

        default: break;
    }
}

// Audio thread.
void Arpeggiator::processNorvoEvent (NorvoEvent& e)
{
    // Goes first, so that the event already meets the new settings.
    applyHandedOverChanges();
    HardcodedScriptProcessor::processNorvoEvent (e);
}

//==============================================================================
bool Arpeggiator::acceptsChannel (int channel) const noexcept
{
    // In MPE mode the input channel selector has no say: channel 1 and the chosen range are
    // accepted.
    if (mpeEnabled)
        return channel == 1 || (channel >= mpeStartChannel && channel <= mpeEndChannel);

    return inputChannel <= 0 || channel == inputChannel;
}

// Audio thread.
void Arpeggiator::onNoteOn()
{
    auto& e = *getCurrentEvent();

    if (getControlValue (BypassButton) > 0.5f || ! acceptsChannel (e.getChannel()))
        return;

    // The expression arrays are indexed by channel, so it is held to 0 to 16.
    const int channel = juce::jlimit (0, 16, e.getChannel());

    if (mpeEnabled)
    {
        // A new note starts with neutral expression, so it does not inherit what the previous note
        // on this channel left behind.
        glide[(size_t) channel] = 8192;
        pressure[(size_t) channel] = 0;
        slide[(size_t) channel] = 64;
        e.ignoreEvent (true);
    }
    else if (consumeInput)
        e.ignoreEvent (true);

    minNoteSamples = (int) (getSampleRate() / 80.0);
    const int note = e.getNoteNumber();

    if (heldKeys.indexOfNote (note) < 0)
    {
        if (hold)
            latchedKeys.removeFirstNote (note);

        // Both lists get the same keys, one in playing order and one by pitch. playStep walks them
        // with one index, so each must change with the other.
        heldKeys.add (makeEntry (note, channel));
        sortedKeys.add (makeEntry (note, channel));

        if (sortedKeys.size() >= 2)
            sortedKeys.sortByNote();
    }

    if (playing)
    {
        // Keys of one chord rarely arrive together. Those within 20 ms of the first sound at once;
        // later ones wait for the next timer step.
        if (mode == Chords && getUptime() - chordStartTime < 0.02)
        {
            showStepInPacks();
            const int id = sendNoteOn (makeEntry (note + (int) packValue (SemiToneSliderPack, step), channel));

            if (id >= 0)
            {
                // The note-off is scheduled right away. The id is kept as well, so that
                // stopSequence can end the note early.
                noteOffDelayedByEventId (id, juce::jmax (lengthSamples, minNoteSamples));
                chordJoinIds.add ((juce::uint16) id);
            }
        }

        return;
    }

    // Reached by the first key alone, since later ones return above, so the 20 ms count from the
    // start of the chord.
    if (mode == Chords)
        chordStartTime = getUptime();

    playStep();
}

// Audio thread.
void Arpeggiator::onNoteOff()
{
    auto& e = *getCurrentEvent();

    if (! acceptsChannel (e.getChannel()) || getControlValue (BypassButton) > 0.5f)
        return;

    if (consumeInput || mpeEnabled)
        e.ignoreEvent (true);

    const int note = e.getNoteNumber();

    // With Hold on, the key stays in both lists and is noted as latched. The lists therefore don't
    // run empty and the sequence goes on until Hold is released.
    if (! hold)
    {
        heldKeys.removeFirstNote (note);
        sortedKeys.removeFirstNote (note);
    }
    else if (latchedKeys.indexOfNote (note) < 0)
        latchedKeys.add (makeEntry (note, e.getChannel()));

    if (heldKeys.isEmpty())
    {
        stopSequence();
        rewind();
    }
}

// Audio thread.
void Arpeggiator::onController()
{
    if (getControlValue (BypassButton) > 0.5f || ! mpeEnabled)
        return;

    const auto& e = *getCurrentEvent();
    const auto channel = (size_t) juce::jlimit (0, 16, e.getChannel());

    // The values are stored by channel and sent by sendNoteOn with the next note there. Aftertouch
    // carries its amount in the note number field, which is also where sendNoteOn puts it.
    if (e.isController() && e.getControllerNumber() == 74)
        slide[channel] = (juce::uint8) e.getControllerValue();
    else if (e.isPitchWheel())
        glide[channel] = e.getPitchWheelValue();
    else if (e.isAftertouch())
        pressure[channel] = (juce::uint8) e.getNoteNumber();
}

// Audio thread.
void Arpeggiator::onTimer (int)
{
    if (getControlValue (BypassButton) < 0.5f && ! heldKeys.isEmpty())
        playStep();
}

// Audio thread.
void Arpeggiator::onAllNotesOff()
{
    if (getControlValue (BypassButton) > 0.5f)
        return;

    // Stops as reset does, but without requesting another all-notes-off in reply to this one.
    heldKeys.clear();
    sortedKeys.clear();
    stopSequence();
    rewind();
}

//==============================================================================
float Arpeggiator::packValue (int controlIndex, int index) const
{
    // Without a pack or with an index outside it the result is 0, which means no transposition for
    // the semitones and a rest for the lengths.
    auto* pack = getSliderPackOfControl (controlIndex);
    float v = 0.0f;

    // One whole read, wait-free: the index is checked against the very values it reads.
    if (pack != nullptr && pack->readValue (index, v))
        return pack->limitToRange (v);

    return v;
}

void Arpeggiator::showStepInPacks()
{
    if (auto* pack = getSliderPackOfControl (SemiToneSliderPack))
        pack->setDisplayedIndex (step);
}

// Audio thread.
void Arpeggiator::playStep()
{
    auto* mc = getModelHost()->getMainController();
    const double hostBpm = mc != nullptr ? mc->getBpm() : 0.0;
    const int speed = control (SpeedKnob);
    const float factor = TempoSyncer::getTempoFactor (speed >= TempoSyncer::numTempos ? TempoSyncer::quarterIndex : speed);
    // At 120 bpm a quarter lasts 0.5 s, so a factor of 1 gives 500 ms. The line below keeps the
    // step from getting shorter than minStepSeconds.
    const float milliseconds = (float) TempoSyncer::getSecondsPerQuarter (hostBpm) * factor * 1000.0f;
    stepSeconds = juce::jmax (minStepSeconds, (double) milliseconds * 0.001);

    // Held to the knob's range: past it one of the two intervals would be negative and stop the timer.
    const float shuffle = getControlValue (Shuffle);
    // Full shuffle gives 0.5, so steps of 500 ms alternate between 750 and 250 ms. Each pair still
    // fills two plain steps and the tempo holds.
    double swing = (shuffle > 0.0f ? (double) juce::jmin (1.0f, shuffle) : 0.0) * 0.5;

    if (shufflePhase)
        swing = -swing;

    shufflePhase = ! shufflePhase;

    // Without a timer no further step could follow: stop instead of pretending to play.
    if (! startTimer ((1.0 + swing) * stepSeconds))
    {
        stopSequence();
        return;
    }

    playing = true;
    // These notes had their note-offs scheduled when they joined, so just the ids of the last step
    // are dropped.
    chordJoinIds.clear();
    sequence.clear();
    sortedSequence.clear();

    const int range = control (OctaveRange, -2, 4);

    // Octave 0 comes first, then the range in its direction: 2 gives 0, 1, 2 and -1 gives 0, -1. A
    // note that turns up twice is kept once, so keys 60 and 72 with a range of 1 give 60, 72, 84.
    for (int o = 0; o <= std::abs (range); ++o)
    {
        const int octave = range >= 0 ? o : -o;

        for (int i = 0; i < heldKeys.size(); ++i)
        {
            const auto held = heldKeys[i];
            const int n = (noteOf (held) + 12 * octave) & 0xFF;

            if (sequence.indexOfNote (n) < 0)
                sequence.add (makeEntry (n, channelOf (held)));

            const auto sorted = sortedKeys[i];
            const int sn = (noteOf (sorted) + 12 * octave) & 0xFF;

            if (sortedSequence.indexOfNote (sn) < 0)
                sortedSequence.add (makeEntry (sn, channelOf (sorted)));
        }
    }

    const bool sortKeys = getControlValue (SortKeysButton) > 0.5f;

    if (! randomMode)
    {
        if (sortKeys && sequenceIndex >= 2)
            sequenceIndex = sortedSequence.indexOfNote (noteOf (currentEntry)) + direction;

        const int size = sequence.size();
        // Wraps at both ends, also for negative values: with 4 notes, -1 becomes 3 and 4 becomes
        // 0. This also brings the index back in when keys were released since the last step.
        sequenceIndex = size > 0 ? ((sequenceIndex % size) + size) % size : 0;

        // Turns at the ends without playing them twice: three notes run 0, 1, 2, 1, 0, 1. A single
        // note has no ends to turn at.
        if (control (SequenceComboBox) >= UpDown && size >= 2)
            if ((direction > 0 && sequenceIndex == size - 1) || (direction < 0 && sequenceIndex == 0))
                direction = -direction;
    }
    else
    {
        const int size = sortedSequence.size();

        if (size == 0)
            sequenceIndex = 0;
        else
        {
            const int old = sequenceIndex;
            // Scales 32 random bits to 0 up to size - 1 by taking the upper half of the product.
            // With 3 notes, a draw of half the range gives 1.
            const auto draw = [this, size] { return (int) (((juce::uint64) (juce::uint32) random.nextInt() * (juce::uint64) size) >> 32); };
            sequenceIndex = draw();

            // Avoids playing the same position twice in a row from three notes on. With one note
            // the loop could not end, and with two it would merely alternate.
            while (sequenceIndex == old && size > 2)
                sequenceIndex = draw();
        }
    }

    const int resetAfter = control (StepReset);

    // With StepReset at 3, three steps play and the fourth call starts over at step 0. This has to
    // follow the building of the sequence, because a downward rewind begins at its last entry.
    if (resetAfter < 1)
        stepResetCounter = 0;
    else if (stepResetCounter >= resetAfter)
    {
        step = 0;
        stepResetCounter = 0;
        setControlValue (CurrentValue, 0.0f);
        rewindDirection();
        tied = false;
    }

    currentEntry = sortKeys ? sortedSequence[sequenceIndex] : sequence[sequenceIndex];

    for (int pack : { SemiToneSliderPack, VelocitySliderPack, LengthSliderPack })
        if (auto* p = getSliderPackOfControl (pack))
            p->setDisplayedIndex (step);

    currentEntry = makeEntry (noteOf (currentEntry) + (int) packValue (SemiToneSliderPack, step), channelOf (currentEntry));
    velocity = (int) packValue (VelocitySliderPack, step);
    const float length = packValue (LengthSliderPack, step);
    // A length of 75 percent on a 0.5 s step at 48 kHz gives 18000 samples.
    lengthSamples = (int) (stepSeconds * getSampleRate() * (double) length / 100.0);

    const bool tieOn = getControlValue (EnableTie) > 0.5f;
    const int size = sequence.size();

    if (size >= 2 && length != 0.0f)
    {
        // Ends what the single-key path left sounding before a second key arrived. The short delay
        // lets the old note overlap the new one.
        endIdsAfter (minNoteSamples);
        tied = false;
        startNotes();

        // A tied step runs a little into the next one, for example 24600 instead of 24000 samples,
        // but not into a rest.
        if (tieOn && length == 100.0f && ! nextStepIsRest())
            lengthSamples += minNoteSamples;

        // The end lies one past the last id. Comparing with != keeps the loop right when the 16
        // bit ids wrap, as from 65535 to 0.
        for (auto id = noteIdStart; id != noteIdEnd; ++id)
            noteOffDelayedByEventId (id, juce::jmax (lengthSamples, minNoteSamples));
    }
    else if (size == 1)
    {
        // While tied, the note of the previous step still sounds and no new one starts. A 100
        // percent step followed by one of 75 percent thus gives one note of 1.75 steps.
        if (! tied && length != 0.0f)
        {
            startNotes();

            for (auto id = noteIdStart; id != noteIdEnd; ++id)
                pendingNoteIds.add (id);
        }

        tied = false;

        if (tieOn && length == 100.0f)
            tied = true;
        else
            endIdsAfter (juce::jmax (lengthSamples, minNoteSamples));

        // A tie can't reach over a rest, so the note ends with this step. If it was not tied, its
        // id has already left the list and the call does nothing.
        if (nextStepIsRest())
        {
            tied = false;
            endIdsAfter (lengthSamples);
        }
    }

    if (! randomMode)
        sequenceIndex += direction;

    // Shown counting from 1, while step counts from 0.
    setControlValue (CurrentValue, (float) (step + 1));

    const int numSteps = control (NumStepSlider, 1, 128);
    const int stride = control (StepSkipSlider, -12, 12);
    // Adding numSteps before the second modulo handles a negative stride: from step 0 of 4, a
    // stride of -1 leads to step 3.
    step = numSteps != 0 ? (numSteps + (step + stride) % numSteps) % numSteps : 0;

    if (resetAfter > 0)
        ++stepResetCounter;
}

// Audio thread: the ids of the started notes follow one another.
void Arpeggiator::startNotes()
{
    int first = -1, last = -1;

    // A note that could not be started gives a negative id and is left out of the range.
    const auto start = [&] (KeyEntry e) {
        const int id = sendNoteOn (e);

        if (id >= 0)
        {
            if (first < 0)
                first = id;

            last = id;
        }
    };

    if (mode == Chords)
    {
        // A chord step plays the whole sequence, octaves included, and transposes each note here,
        // because playStep transposes just currentEntry.
        for (auto e : sortedSequence)
        {
            showStepInPacks();
            start (makeEntry (noteOf (e) + (int) packValue (SemiToneSliderPack, step), channelOf (e)));
        }
    }
    else
        start (currentEntry);

    // Without a started note both ends are 0, which the loops over the range read as empty.
    noteIdStart = (juce::uint16) (first < 0 ? 0 : first);
    noteIdEnd = (juce::uint16) (first < 0 ? 0 : last + 1);
}

// Audio thread.
int Arpeggiator::sendNoteOn (KeyEntry entry)
{
    // In MPE mode each note stays on the channel of its key, since the stored expression belongs
    // to that channel. Otherwise an output channel of 0 means the same.
    const int channel = (mpeEnabled || outputChannel == 0) ? channelOf (entry) : outputChannel;
    // Reads the stored 8 bits as signed, so a note transposed below 0 and kept as 253 comes back
    // as -3.
    const int id = addNoteOn (channel, (int) (juce::int8) noteOf (entry), velocity, 0);

    if (mpeEnabled && juce::isPositiveAndNotGreaterThan (channel, 16))
    {
        const auto ch = (juce::uint8) channel;
        addArtificialEvent (NorvoEvent (NorvoEvent::Type::Controller, 74, slide[(size_t) channel], ch));
        const int bend = glide[(size_t) channel];
        // Splits the 14 bit bend into its low and high 7 bits: the centre 8192 becomes 0 and 64.
        addArtificialEvent (NorvoEvent (NorvoEvent::Type::PitchBend, (juce::uint8) (bend & 0x7F), (juce::uint8) ((bend >> 7) & 0x7F), ch));
        addArtificialEvent (NorvoEvent (NorvoEvent::Type::Aftertouch, pressure[(size_t) channel], 0, ch));
    }

    return id < 0 ? -1 : (id & 0xFFFF);
}

bool Arpeggiator::nextStepIsRest() const
{
    // Looks ahead from the current step, so it must be called before playStep moves on. From step
    // 3 of 4 with a stride of 1 it looks at slider 0. A missing pack counts as a rest.
    auto* pack = getSliderPackOfControl (LengthSliderPack);
    const int numSliders = pack != nullptr ? pack->getNumSliders() : 0;
    const int next = numSliders > 0 ? ((step + control (StepSkipSlider)) % numSliders + numSliders) % numSliders : 0;
    return packValue (LengthSliderPack, next) == 0.0f;
}

// Audio thread: ends the notes of the single-key path.
void Arpeggiator::endIdsAfter (int delayInSamples)
{
    for (auto id : pendingNoteIds)
        noteOffDelayedByEventId (id, delayInSamples);

    // Emptied so that a later call does not end the same notes again.
    pendingNoteIds.clear();
}

// Audio thread.
void Arpeggiator::stopSequence()
{
    // A delay of 0 ends the notes of the last step now instead of at their planned length.
    for (auto id = noteIdStart; id != noteIdEnd; ++id)
        noteOffDelayedByEventId (id, 0);

    for (auto id : chordJoinIds)
        noteOffDelayedByEventId (id, 0);

    chordJoinIds.clear();
    endIdsAfter (juce::jmax (lengthSamples, minNoteSamples));
    stopTimer();
    playing = false;
    // The next sequence begins with the long interval of the shuffle again.
    shufflePhase = false;
}

void Arpeggiator::rewindDirection()
{
    switch (mode)
    {
        case Up:
        case UpDown:
        case Random:
        case Chords:
            direction = 1;
            sequenceIndex = 0;
            break;
        case Down:
        case DownUp:
            direction = -1;
            // Gives -1 while no sequence has been built. playStep wraps that to the last note, so
            // a downward run still begins at the top of the list.
            sequenceIndex = sequence.size() - 1;
            break;
        default: break;
    }
}

void Arpeggiator::rewind()
{
    // Resets the position alone; the timer, the sounding notes and the held keys stay as they are.
    step = 0;
    stepResetCounter = 0;
    setControlValue (CurrentValue, 0.0f);
    rewindDirection();
    tied = false;
}

void Arpeggiator::reset (bool requestNotesOff)
{
    // The held keys are not touched, so callers that want them gone clear both lists first.
    stopSequence();
    rewind();

    if (requestNotesOff)
        requestAllNotesOff();
}

} // namespace norvo

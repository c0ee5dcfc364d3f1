#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{

/** The 16-byte event record that every MIDI-related part passes around.

    Only the part that the processor model reads is here (type, channel, number, value); the
    conversions from and to MIDI messages and the event ids come with the event handling.
*/
class NorvoEvent
{
public:
    enum class Type : juce::uint8
    {
        Empty = 0,
        NoteOn,
        NoteOff,
        Controller,
        PitchBend,
        Aftertouch,
        AllNotesOff,
        SongPosition,
        MidiStart,
        MidiStop,
        VolumeFade,
        PitchFade,
        TimerEvent,
        ProgramChange,
        numTypes
    };

    NorvoEvent() noexcept = default;

    NorvoEvent (Type t, juce::uint8 noteOrControllerNumber, juce::uint8 velocityOrValue, juce::uint8 midiChannel = 1) noexcept
        : type (t), channel (midiChannel), number (noteOrControllerNumber), value (velocityOrValue)
    {
    }

    Type getType() const noexcept { return type; }
    bool isNoteOn() const noexcept { return type == Type::NoteOn; }
    bool isNoteOff() const noexcept { return type == Type::NoteOff; }
    bool isAllNotesOff() const noexcept { return type == Type::AllNotesOff; }
    bool isEmpty() const noexcept { return type == Type::Empty; }

    int getChannel() const noexcept { return channel; }
    int getNoteNumber() const noexcept { return number; }
    int getVelocity() const noexcept { return value; }

private:
    Type type = Type::Empty;
    juce::uint8 channel = 0;
    juce::uint8 number = 0;
    juce::uint8 value = 0;
    juce::int8 transpose = 0;
    juce::int8 gainDb = 0;
    juce::int8 semitones = 0;
    juce::int8 cents = 0;
    juce::uint16 eventId = 0;
    juce::uint16 startOffset = 0;
    juce::uint32 timestamp = 0;
};

static_assert (sizeof (NorvoEvent) == 16, "the event record is passed by value in buffers of fixed size");

} // namespace norvo

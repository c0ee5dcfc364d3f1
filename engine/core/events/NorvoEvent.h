#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace norvo
{

/** The 16-byte event record that every MIDI-related part passes around.

    A plain record: copied as one word, zeroed and compared byte for byte. The time-stamp word
    holds the sample position in its low 30 bits, the ignored flag in bit 30 and the artificial
    flag (made inside the instance) in bit 31.
*/
class alignas (16) NorvoEvent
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

    static constexpr juce::uint32 positionMask = 0x3FFFFFFFu;
    static constexpr juce::uint32 ignoredFlag = 0x40000000u;
    static constexpr juce::uint32 artificialFlag = 0x80000000u;

    /** The channel filter of the instance: which MIDI channels reach the generators. */
    struct ChannelFilterData
    {
        ChannelFilterData() noexcept;

        /** Bit 0 is the all-channels flag, bit c the flag of channel c; the sign is ignored. */
        void restoreFromData (int data) noexcept;
        int exportData() const noexcept;

        bool isChannelEnabled (int midiChannel) const noexcept;
        bool areAllChannelsEnabled() const noexcept { return enableAllChannels.load (std::memory_order_relaxed); }

        void setEnableAllChannels (bool shouldBeEnabled) noexcept { enableAllChannels.store (shouldBeEnabled, std::memory_order_relaxed); }
        void setEnableMidiChannel (int midiChannel, bool shouldBeEnabled) noexcept;

        // Read on the audio thread while the message thread writes them: relaxed atomics.
        std::array<std::atomic<bool>, 16> activeChannels;
        std::atomic<bool> enableAllChannels { true };
    };

    /** An all-zero "Empty" event. */
    NorvoEvent() noexcept = default;

    /** Every other field is zero. */
    NorvoEvent (Type t, juce::uint8 noteOrControllerNumber, juce::uint8 velocityOrValue, juce::uint8 midiChannel = 1) noexcept
        : type (t), channel (midiChannel), number (noteOrControllerNumber), value (velocityOrValue)
    {
    }

    /** Messages without an event form give an "Empty" event on channel 0 at position 0. */
    explicit NorvoEvent (const juce::MidiMessage& m) noexcept;

    /** Channel 0 goes out on channel 1, channels above 16 on 16; types without a MIDI form give
        the empty system-exclusive message. The message's time stamp is 0.
    */
    juce::MidiMessage toMidiMessage() const;

    static juce::String getTypeName (Type t);

    //==============================================================================
    Type getType() const noexcept { return type; }
    void setType (Type t) noexcept { type = t; }

    bool isEmpty() const noexcept { return type == Type::Empty; }
    bool isNoteOn() const noexcept { return type == Type::NoteOn; }
    bool isNoteOff() const noexcept { return type == Type::NoteOff; }
    bool isNoteOnOrOff() const noexcept { return isNoteOn() || isNoteOff(); }
    bool isController() const noexcept { return type == Type::Controller; }
    bool isPitchWheel() const noexcept { return type == Type::PitchBend; }
    bool isAftertouch() const noexcept { return type == Type::Aftertouch; }
    bool isAllNotesOff() const noexcept { return type == Type::AllNotesOff; }
    bool isSongPositionPointer() const noexcept { return type == Type::SongPosition; }
    bool isMidiStart() const noexcept { return type == Type::MidiStart; }
    bool isMidiStop() const noexcept { return type == Type::MidiStop; }
    bool isVolumeFade() const noexcept { return type == Type::VolumeFade; }
    bool isPitchFade() const noexcept { return type == Type::PitchFade; }
    bool isTimerEvent() const noexcept { return type == Type::TimerEvent; }
    bool isProgramChange() const noexcept { return type == Type::ProgramChange; }

    int getChannel() const noexcept { return channel; }
    void setChannel (int newChannel) noexcept { channel = (juce::uint8) newChannel; }

    int getNoteNumber() const noexcept { return number; }
    void setNoteNumber (int n) noexcept { number = (juce::uint8) n; }
    int getControllerNumber() const noexcept { return number; }
    void setControllerNumber (int n) noexcept { number = (juce::uint8) n; }
    int getProgramChangeNumber() const noexcept { return number; }

    int getVelocity() const noexcept { return value; }
    void setVelocity (int v) noexcept { value = (juce::uint8) v; }
    int getControllerValue() const noexcept { return value; }
    void setControllerValue (int v) noexcept { value = (juce::uint8) v; }
    int getAfterTouchValue() const noexcept { return value; }

    /** Aftertouch made from channel pressure goes out as channel pressure again. */
    bool isChannelPressure() const noexcept { return type == Type::Aftertouch && startOffset == channelPressureMarker; }

    int getTransposeAmount() const noexcept { return transposeAmount; }
    void setTransposeAmount (int t) noexcept { transposeAmount = (juce::int8) t; }

    /** The key a voice plays and MIDI output sends: number plus transposition. */
    int getTransposedNoteNumber() const noexcept { return (int) number + (int) transposeAmount; }

    int getGain() const noexcept { return gain; }
    void setGain (int decibels) noexcept { gain = (juce::int8) decibels; }
    int getCoarseDetune() const noexcept { return semitones; }
    void setCoarseDetune (int s) noexcept { semitones = (juce::int8) s; }
    int getFineDetune() const noexcept { return cents; }
    void setFineDetune (int c) noexcept { cents = (juce::int8) c; }

    juce::uint16 getEventId() const noexcept { return eventId; }
    void setEventId (juce::uint16 id) noexcept { eventId = id; }

    int getStartOffset() const noexcept { return startOffset; }
    void setStartOffset (int offset) noexcept { startOffset = (juce::uint16) juce::jlimit (0, 65535, offset); }

    //==============================================================================
    /** The 14-bit value of pitch bend, song position and fade time. */
    int getPitchWheelValue() const noexcept { return (int) number | ((int) value << 7); }
    void setPitchWheelValue (int v) noexcept;
    int getFadeTime() const noexcept { return getPitchWheelValue(); }
    void setFadeTime (int ms) noexcept { setPitchWheelValue (ms); }

    double getGainFactor() const noexcept;
    double getPitchFactor() const noexcept;

    //==============================================================================
    /** The sample position. Writes clamp to 0..0x3FFFFFFF, reads give back the same 30 bits. */
    int getTimeStamp() const noexcept { return (int) (timestamp & positionMask); }
    void setTimeStamp (int position) noexcept;
    void addToTimeStamp (int delta) noexcept { setTimeStamp (getTimeStamp() + delta); }

    void ignoreEvent (bool shouldBeIgnored) noexcept;
    bool isIgnored() const noexcept { return (timestamp & ignoredFlag) != 0; }

    void setArtificial() noexcept { timestamp |= artificialFlag; }
    bool isArtificial() const noexcept { return (timestamp & artificialFlag) != 0; }

    bool operator== (const NorvoEvent& other) const noexcept;
    bool operator!= (const NorvoEvent& other) const noexcept { return ! (*this == other); }

private:
    static constexpr juce::uint16 channelPressureMarker = 1;

    Type type = Type::Empty;
    juce::uint8 channel = 0;
    juce::uint8 number = 0;
    juce::uint8 value = 0;
    juce::int8 transposeAmount = 0;
    juce::int8 gain = 0;
    juce::int8 semitones = 0;
    juce::int8 cents = 0;
    juce::uint16 eventId = 0;
    juce::uint16 startOffset = 0;
    juce::uint32 timestamp = 0;
};

static_assert (sizeof (NorvoEvent) == 16, "the event record is passed by value in buffers of fixed size");

} // namespace norvo

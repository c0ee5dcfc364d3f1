/*
 * Converts between MIDI messages and the 16-byte event record, and derives gain and pitch factors
 * from its small integer fields. The constructor leaves the record Empty unless the status byte is
 * a channel message, and toMidiMessage goes the other way. Position and flags share one word, so
 * their setters change only their own bits. The channel filter packs its 17 flags into one integer
 * for storage.
 */
#include "engine/core/events/NorvoEvent.h"

#include <cmath>
#include <cstring>

namespace norvo
{

NorvoEvent::NorvoEvent (const juce::MidiMessage& m) noexcept
{
    const auto* data = m.getRawData();
    const int size = m.getRawDataSize();

    if (size < 1)
        return;

    const int status = data[0];

    if (status >= 0xF0)
        return;

    // Short messages lack data bytes; a missing one counts as 0, so a program change gets value 0.
    const int d1 = size > 1 ? data[1] : 0;
    const int d2 = size > 2 ? data[2] : 0;

    switch (status & 0xF0)
    {
        // MIDI lets a note-on with velocity 0 stand for a note-off.
        case 0x90: type = d2 != 0 ? Type::NoteOn : Type::NoteOff; break;
        case 0x80: type = Type::NoteOff; break;
        case 0xA0: type = Type::Aftertouch; break;
        case 0xB0: type = Type::Controller; break;
        case 0xD0: type = Type::Aftertouch; break;
        case 0xE0: type = Type::PitchBend; break;
        case 0xC0: type = Type::ProgramChange; break;
        // Returns before the channel is written, so the event stays all zero.
        default: return;
    }

    channel = (juce::uint8) ((status & 0x0F) + 1);
    number = (juce::uint8) d1;
    value = (juce::uint8) d2;

    // Channel pressure has a single data byte, which is the pressure, not a key. The marker in
    // startOffset tells it from key aftertouch later: D2 40 (hex) becomes channel 3, value 64.
    if ((status & 0xF0) == 0xD0)
    {
        value = (juce::uint8) d1;
        startOffset = channelPressureMarker;
    }

    const double t = m.getTimeStamp();
    // Compared as double first, since casting a double beyond the int range is undefined. 100.7
    // becomes 100; negative times become 0.
    setTimeStamp (t >= (double) positionMask ? (int) positionMask : (t > 0.0 ? (int) t : 0));
}

juce::MidiMessage NorvoEvent::toMidiMessage() const
{
    const int ch = juce::jlimit (0, 15, (int) channel - 1) + 1;

    // A transposed key outside the MIDI range is clamped: wrapping would sound a far-away key
    // and leave its note-off to another.
    const auto key = [this] { return juce::jlimit (0, 127, getTransposedNoteNumber()); };

    switch (type)
    {
        case Type::NoteOn: return juce::MidiMessage::noteOn (ch, key(), (juce::uint8) juce::jmin (127, (int) value));
        case Type::NoteOff: return juce::MidiMessage::noteOff (ch, key(), (juce::uint8) 0);
        case Type::Controller: return juce::MidiMessage::controllerEvent (ch, number & 0x7F, value & 0x7F);
        case Type::PitchBend: return juce::MidiMessage::pitchWheel (ch, getPitchWheelValue() & 0x3FFF);
        case Type::Aftertouch:
            if (isChannelPressure())
                return juce::MidiMessage::channelPressureChange (ch, value & 0x7F);

            return juce::MidiMessage::aftertouchChange (ch, number & 0x7F, value & 0x7F);
        case Type::AllNotesOff: return juce::MidiMessage::allNotesOff (ch);
        case Type::ProgramChange: return juce::MidiMessage::programChange (ch, number & 0x7F);
        case Type::Empty:
        case Type::SongPosition:
        case Type::MidiStart:
        case Type::MidiStop:
        case Type::VolumeFade:
        case Type::PitchFade:
        case Type::TimerEvent:
        case Type::numTypes:
        default: break;
    }

    // A start and an end byte with nothing between: a complete message without content.
    const juce::uint8 emptySysex[] = { 0xF0, 0xF7 };
    return juce::MidiMessage (emptySysex, 2);
}

juce::String NorvoEvent::getTypeName (Type t)
{
    // Indexed by the enum value, so names must stay in the order of Type; a new type needs its
    // name at the same place.
    static const char* const names[] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend", "Aftertouch",
                                         "AllNotesOff", "SongPosition", "MidiStart", "MidiStop", "VolumeFade",
                                         "PitchFade", "TimerEvent", "ProgramChange" };

    const auto index = (int) t;
    return index < (int) Type::numTypes ? juce::String (names[index]) : juce::String ("Undefined");
}

void NorvoEvent::setPitchWheelValue (int v) noexcept
{
    // Low seven bits first, as in a MIDI pitch bend: 10000 gives number 16 and value 78, and 78 *
    // 128 + 16 is 10000 again. Bits above the 14th are dropped.
    number = (juce::uint8) (v & 0x7F);
    value = (juce::uint8) ((v >> 7) & 0x7F);
}

double NorvoEvent::getGainFactor() const noexcept
{
    // Decibels to a linear factor: -20 gives 0.1, while -100 and below give true silence.
    return gain < -99 ? 0.0 : std::pow (10.0, (double) gain / 20.0);
}

double NorvoEvent::getPitchFactor() const noexcept
{
    if (semitones == 0 && cents == 0)
        return 1.0;

    // Equal temperament, 12 semitones to a doubling: 12 semitones give 2.0, 1 semitone with -50
    // cents about 1.029. The transpose amount is not included, as it already changes the key.
    return std::pow (2.0, ((double) semitones + (double) cents / 100.0) / 12.0);
}

void NorvoEvent::setTimeStamp (int position) noexcept
{
    // Clamped to 30 bits before merging, so a large position cannot spill into the ignored and
    // artificial flags, which are kept.
    const auto clamped = (juce::uint32) juce::jlimit (0, (int) positionMask, position);
    timestamp = (timestamp & ~positionMask) | clamped;
}

void NorvoEvent::ignoreEvent (bool shouldBeIgnored) noexcept
{
    timestamp = shouldBeIgnored ? (timestamp | ignoredFlag) : (timestamp & ~ignoredFlag);
}

bool NorvoEvent::operator== (const NorvoEvent& other) const noexcept
{
    // Works because the fields fill all 16 bytes without padding; a new field must keep that. Ids,
    // positions and flags count too, so the same note at another position is unequal.
    return std::memcmp (this, &other, sizeof (NorvoEvent)) == 0;
}

//==============================================================================
NorvoEvent::ChannelFilterData::ChannelFilterData() noexcept
{
    for (auto& c : activeChannels)
        c.store (false, std::memory_order_relaxed);
}

void NorvoEvent::ChannelFilterData::restoreFromData (int data) noexcept
{
    // Widened to 64 bits first, because the lowest int has no positive counterpart in 32 bits.
    // Data 6 or -6 enables channels 1 and 2 with the all-channels flag off.
    const auto bits = (juce::uint32) std::abs ((juce::int64) data);
    setEnableAllChannels ((bits & 1u) != 0);

    for (int c = 1; c <= 16; ++c)
        setEnableMidiChannel (c, (bits & (1u << c)) != 0);
}

int NorvoEvent::ChannelFilterData::exportData() const noexcept
{
    int bits = areAllChannelsEnabled() ? 1 : 0;

    for (int c = 1; c <= 16; ++c)
        if (activeChannels[(size_t) (c - 1)].load (std::memory_order_relaxed))
            bits |= 1 << c;

    return bits;
}

bool NorvoEvent::ChannelFilterData::isChannelEnabled (int midiChannel) const noexcept
{
    // Overrides the single flags without changing them, so they apply again once it is switched
    // off. Channel numbers outside 1 to 16 pass only through here.
    if (areAllChannelsEnabled())
        return true;

    return juce::isPositiveAndBelow (midiChannel - 1, 16) && activeChannels[(size_t) (midiChannel - 1)].load (std::memory_order_relaxed);
}

void NorvoEvent::ChannelFilterData::setEnableMidiChannel (int midiChannel, bool shouldBeEnabled) noexcept
{
    if (juce::isPositiveAndBelow (midiChannel - 1, 16))
        activeChannels[(size_t) (midiChannel - 1)].store (shouldBeEnabled, std::memory_order_relaxed);
}

} // namespace norvo

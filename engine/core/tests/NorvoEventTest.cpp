/*
 * Checks how an event converts from and to juce::MidiMessage, and how it derives values, stores
 * its time stamp and filters channels. The conversion tests compare raw bytes, so a wrong status
 * nibble, channel or message length shows up directly. The ignored and artificial flags exist only
 * on the event: they must survive conversions and stamp changes without leaking into the MIDI
 * bytes. Out-of-range input is expected to be held at the nearest limit, not wrapped.
 */
#include "engine/core/events/NorvoEvent.h"

#include <gtest/gtest.h>

#include <vector>

using namespace norvo;

namespace
{
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

NorvoEvent fromBytes (std::initializer_list<juce::uint8> bytes, double timeStamp = 0.0)
{
    const std::vector<juce::uint8> b (bytes);
    return NorvoEvent (juce::MidiMessage (b.data(), (int) b.size(), timeStamp));
}
} // namespace

TEST (NorvoEvent, EveryChannelMessageRoundTripsOnEveryChannelAndKeepsItsFlags)
{
    struct Case
    {
        juce::uint8 status, d1, d2;
        int size;
        NorvoEvent::Type type;
    };

    // Each status is the one for channel 1, and size 2 marks messages with a single data byte.
    // Controller 123 with value 5 must stay a Controller with its value, although its number is
    // the one for all notes off.
    const Case cases[] = {
        { 0x90, 60, 100, 3, NorvoEvent::Type::NoteOn },
        { 0x80, 61, 0, 3, NorvoEvent::Type::NoteOff },
        { 0xB0, 123, 5, 3, NorvoEvent::Type::Controller },
        { 0xB0, 1, 127, 3, NorvoEvent::Type::Controller },
        { 0xE0, 0x11, 0x55, 3, NorvoEvent::Type::PitchBend },
        { 0xA0, 64, 33, 3, NorvoEvent::Type::Aftertouch },
        { 0xD0, 0x40, 0, 2, NorvoEvent::Type::Aftertouch },
        { 0xC0, 7, 0, 2, NorvoEvent::Type::ProgramChange },
    };

    for (const auto& c : cases)
    {
        for (int channel = 1; channel <= 16; ++channel)
        {
            SCOPED_TRACE (juce::String::toHexString (c.status) + " on channel " + juce::String (channel));

            // The low nibble carries the channel counted from zero: 0x90 + 16 - 1 gives 0x9F for
            // channel 16.
            const juce::uint8 raw[] = { (juce::uint8) (c.status + channel - 1), c.d1, c.d2 };
            NorvoEvent e (juce::MidiMessage (raw, c.size, 17.0));

            EXPECT_EQ (e.getType(), c.type);
            EXPECT_EQ (e.getChannel(), channel);
            EXPECT_EQ (e.getTimeStamp(), 17);
            EXPECT_FALSE (e.isIgnored());
            EXPECT_FALSE (e.isArtificial());

            e.ignoreEvent (true);
            e.setArtificial();

            const std::vector<juce::uint8> expected (raw, raw + c.size);
            EXPECT_EQ (bytesOf (e.toMidiMessage()), expected);
            EXPECT_TRUE (e.isIgnored());
            EXPECT_TRUE (e.isArtificial());
            EXPECT_EQ (e.getTimeStamp(), 17);

            // A second conversion catches fields that the byte comparison cannot, such as the note
            // number that channel pressure also fills.
            NorvoEvent back (e.toMidiMessage());
            EXPECT_EQ (back.getType(), c.type);
            EXPECT_EQ (back.getChannel(), channel);
            EXPECT_EQ (back.getNoteNumber(), e.getNoteNumber());
            EXPECT_EQ (back.getVelocity(), e.getVelocity());
        }
    }
}

TEST (NorvoEvent, ConversionEdgesFromMidi)
{
    // A note-on with velocity 0 counts as a note-off in MIDI, and low nibble 2 means channel 3.
    const auto offByVelocity = fromBytes ({ 0x92, 0x3C, 0x00 });
    EXPECT_TRUE (offByVelocity.isNoteOff());
    EXPECT_EQ (offByVelocity.getChannel(), 3);
    EXPECT_EQ (offByVelocity.getNoteNumber(), 60);

    // Channel pressure has one data byte, which is readable both as note number and as aftertouch
    // value. The event must also remember its two-byte form, as it shares the Aftertouch type with
    // the three-byte polyphonic one.
    const auto pressure = fromBytes ({ 0xD3, 0x40 });
    EXPECT_TRUE (pressure.isAftertouch());
    EXPECT_TRUE (pressure.isChannelPressure());
    EXPECT_EQ (pressure.getChannel(), 4);
    EXPECT_EQ (pressure.getNoteNumber(), 0x40);
    EXPECT_EQ (pressure.getAfterTouchValue(), 0x40);
    EXPECT_EQ (bytesOf (pressure.toMidiMessage()), (std::vector<juce::uint8> { 0xD3, 0x40 }));

    // A system message has no event form: all sixteen bytes stay zero.
    EXPECT_EQ (fromBytes ({ 0xFA }), NorvoEvent());

    // Negative stamps become 0, and fractions are cut off, not rounded: 12.9 gives 12.
    EXPECT_EQ (fromBytes ({ 0x90, 1, 1 }, -5.7).getTimeStamp(), 0);
    EXPECT_EQ (fromBytes ({ 0x90, 1, 1 }, 12.9).getTimeStamp(), 12);
}

TEST (NorvoEvent, ConversionEdgesToMidi)
{
    NorvoEvent allOff (NorvoEvent::Type::AllNotesOff, 0, 0, 2);
    EXPECT_EQ (bytesOf (allOff.toMidiMessage()), (std::vector<juce::uint8> { 0xB1, 0x7B, 0x00 }));

    // A transposed key outside the MIDI range is held at its edge instead of wrapping around.
    NorvoEvent high (NorvoEvent::Type::NoteOn, 120, 200, 0);
    // 120 + 10 = 130 is held at 127, as is the velocity of 200; channel 0 goes out as channel 1.
    high.setTransposeAmount (10);
    EXPECT_EQ (bytesOf (high.toMidiMessage()), (std::vector<juce::uint8> { 0x90, 127, 127 }));

    NorvoEvent low (NorvoEvent::Type::NoteOff, 3, 0, 20);
    // 3 - 10 = -7 is held at 0, and channel 20 is held at 16, hence status 0x8F.
    low.setTransposeAmount (-10);
    EXPECT_EQ (bytesOf (low.toMidiMessage()), (std::vector<juce::uint8> { 0x8F, 0, 0 }));

    const NorvoEvent polyPressure (NorvoEvent::Type::Aftertouch, 64, 20, 1);
    EXPECT_EQ (bytesOf (polyPressure.toMidiMessage()), (std::vector<juce::uint8> { 0xA0, 64, 20 }));

    // Types without a MIDI form still yield a message, an empty sysex, so callers cannot detect
    // them by an empty result.
    for (auto t : { NorvoEvent::Type::Empty, NorvoEvent::Type::TimerEvent, NorvoEvent::Type::VolumeFade, NorvoEvent::Type::MidiStart })
        EXPECT_EQ (bytesOf (NorvoEvent (t, 1, 1).toMidiMessage()), (std::vector<juce::uint8> { 0xF0, 0xF7 }));
}

TEST (NorvoEvent, DerivedValues)
{
    // The two 7-bit halves come low part first: 0 + 64 * 128 = 8192, the centre position.
    NorvoEvent bend (NorvoEvent::Type::PitchBend, 0, 64);
    EXPECT_EQ (bend.getPitchWheelValue(), 8192);

    // Fade time is packed in the same 7-bit way: 0x68 + 7 * 128 = 104 + 896 = 1000.
    NorvoEvent fade (NorvoEvent::Type::VolumeFade, 0x68, 0x07);
    EXPECT_EQ (fade.getFadeTime(), 1000);

    NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100);
    // -100 dB must give exactly zero, whereas -6 dB gives 10^(-6/20), about 0.501.
    e.setGain (-100);
    EXPECT_EQ (e.getGainFactor(), 0.0);
    e.setGain (-6);
    EXPECT_NEAR (e.getGainFactor(), 0.501, 0.001);
    EXPECT_EQ (e.getPitchFactor(), 1.0);
    e.setCoarseDetune (12);
    EXPECT_DOUBLE_EQ (e.getPitchFactor(), 2.0);

    EXPECT_EQ (NorvoEvent::getTypeName (NorvoEvent::Type::ProgramChange), "ProgramChange");
    EXPECT_EQ (NorvoEvent::getTypeName ((NorvoEvent::Type) 14), "Undefined");
}

TEST (NorvoEvent, TimeStampsReadBackAsWrittenAndKeepTheFlags)
{
    NorvoEvent e (NorvoEvent::Type::NoteOn, 60, 100);
    e.ignoreEvent (true);
    e.setArtificial();

    const struct
    {
        int written, read;
    } cases[] = {
        { -3, 0 },
        { 0, 0 },
        { 4095, 4095 },
        { 0x0FFFFFFF, 0x0FFFFFFF },
        { 0x10000005, 0x10000005 }, // beyond 2^28 samples: must not come back as 5
        { 0x3FFFFFFF, 0x3FFFFFFF },
        { 0x50000000, 0x3FFFFFFF },
    };

    // One event is reused, so the flags set once above must outlast every write. The last case
    // tells clamping from masking: keeping just the low 30 bits of 0x50000000 would read back
    // 0x10000000.
    for (const auto& c : cases)
    {
        e.setTimeStamp (c.written);
        EXPECT_EQ (e.getTimeStamp(), c.read) << c.written;
        EXPECT_TRUE (e.isIgnored());
        EXPECT_TRUE (e.isArtificial());
    }

    e.ignoreEvent (false);
    EXPECT_FALSE (e.isIgnored());
    EXPECT_TRUE (e.isArtificial());
    EXPECT_EQ (e.getTimeStamp(), 0x3FFFFFFF);
}

TEST (NorvoEvent, ChannelFilterDataIntegerForm)
{
    NorvoEvent::ChannelFilterData f;
    // The sign is dropped: 6 is binary 110, where bit n enables channel n, so channels 1 and 2 are
    // on. Taking the bits of -6 directly would leave channel 2 off.
    f.restoreFromData (-6);
    EXPECT_FALSE (f.areAllChannelsEnabled());
    EXPECT_TRUE (f.isChannelEnabled (1));
    EXPECT_TRUE (f.isChannelEnabled (2));
    EXPECT_FALSE (f.isChannelEnabled (3));
    EXPECT_FALSE (f.isChannelEnabled (0));
    EXPECT_EQ (f.exportData(), 6);

    // Bit 0 enables all channels, so channel 5 passes although its own bit is clear. Bit 20 lies
    // beyond channel 16 and is dropped on export.
    f.restoreFromData (1 | (1 << 16) | (1 << 20));
    EXPECT_TRUE (f.isChannelEnabled (5));
    EXPECT_EQ (f.exportData(), 1 | (1 << 16));
}

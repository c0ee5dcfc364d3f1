#pragma once

#include "engine/modules/midi/MidiProcessorChain.h"
#include "engine/modules/midi/NorvoMidiSequence.h"
#include "engine/modules/tests/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvo::test
{
// One track at 960 ticks a quarter note: a note of the key from and to the ticks of each pair.
inline NorvoMidiSequence::Ptr sequenceWithNotes (std::vector<std::pair<double, double>> notes, int key = 60)
{
    juce::MidiMessageSequence track;

    for (auto [from, to] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), from);
        track.addEvent (juce::MidiMessage::noteOff (1, key), to);
    }

    track.updateMatchedPairs();
    juce::MidiFile f;
    f.setTicksPerQuarterNote (960);
    f.addTrack (track);

    NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
    s->loadFrom (f);
    return s;
}

inline NorvoEvent makeEvent (NorvoEvent::Type type, int number, int value, int channel = 1, int timeStamp = 0)
{
    NorvoEvent e (type, (juce::uint8) number, (juce::uint8) value, (juce::uint8) channel);
    e.setTimeStamp (timeStamp);
    return e;
}

// The events of the buffer that are not ignored, in buffer order.
inline std::vector<NorvoEvent> eventsIn (NorvoEventBuffer& buffer)
{
    std::vector<NorvoEvent> out;
    NorvoEventBuffer::Iterator it (buffer);

    while (auto* e = it.next())
        out.push_back (*e);

    return out;
}

// Feeds event blocks straight through the master chain's MIDI processor chain.
class MidiChainTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    MidiChainTest() { mc.prepareToPlay (sampleRate, blockSize); }

    MidiProcessorChain& midiChain() { return mc.chain->getMidiProcessorChain(); }

    template <class T = MidiProcessor>
    T& addByType (const juce::Identifier& type, MidiProcessorChain* target = nullptr)
    {
        auto& c = target != nullptr ? *target : midiChain();
        auto* factory = c.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), type.toString());
        EXPECT_NE (p, nullptr) << type.toString();
        EXPECT_TRUE (c.getHandler()->add (p, nullptr));
        return *dynamic_cast<T*> (p);
    }

    // One block; answers the events that are not ignored.
    std::vector<NorvoEvent> process (std::initializer_list<NorvoEvent> in)
    {
        buffer.clear();

        for (const auto& e : in)
            buffer.addEvent (e);

        midiChain().renderNextEventBuffer (buffer, blockSize);
        return eventsIn (buffer);
    }

    SynthTestController mc;
    NorvoEventBuffer buffer;
};

} // namespace norvo::test

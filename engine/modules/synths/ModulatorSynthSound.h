#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{

/** The sound base of every sound generator: whether it applies to a note, a MIDI channel and a
    velocity.
*/
class ModulatorSynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int midiNoteNumber) override = 0;
    bool appliesToChannel (int midiChannel) override = 0;
    virtual bool appliesToVelocity (int midiVelocity) = 0;
};

} // namespace norvo

#pragma once

#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Plays one note at a time and, when the sounding key is released, plays the key held before
    it again.
*/
class LegatoProcessor : public HardcodedScriptProcessor
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Legato with Retrigger"; }
    juce::String getDescription() const override { return "Enables monophonic mode and retriggers the pressed key if there was a key release. "; }

    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;

private:
    int currentNote = -1;
    int currentNoteEventId = -1;
    int currentChannel = 0;
    int previousNote = -1;
    int previousChannel = -1;
    int currentVelocity = 0;
};

} // namespace norvo

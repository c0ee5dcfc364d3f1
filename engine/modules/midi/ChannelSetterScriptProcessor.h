/*
 * Sends note-ons, note-offs and controller events through the same private method, so a note's
 * start and end get the same channel as long as the knob stays put.
 */
#pragma once

#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Moves every note and controller event to one MIDI channel. */
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

    void onInit() override;
    void onNoteOn() override { setChannelOfCurrentEvent(); }
    void onNoteOff() override { setChannelOfCurrentEvent(); }
    void onController() override { setChannelOfCurrentEvent(); }
    void onControl (int controlIndex, float newValue) override;

private:
    void setChannelOfCurrentEvent() noexcept;

    // Stored by onControl() and read on the audio thread; no other data depends on it, so a
    // relaxed load is enough.
    std::atomic<int> channel { 1 };
};

} // namespace norvo

/*
 * Declares a MIDI script with two buttons that filters note events and remembers the state of the
 * 128 keys between callbacks.
 */
#pragma once

#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Mutes note-ons and, with stuck-note protection, lets through the note-offs of held keys. */
class MuteAllScriptProcessor : public HardcodedScriptProcessor
{
public:
    using HardcodedScriptProcessor::HardcodedScriptProcessor;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MidiMuter"; }
    juce::String getDescription() const override { return "Mutes the incoming note-on messages, but leaves everything else through."; }

    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (int controlIndex, float newValue) override;

private:
    // Both indices are -1 until onInit stores what addButton returned; onControl compares against
    // them to tell the buttons apart.
    int ignoreButton = -1;
    int fixStuckNotesButton = -1;
    // Atomic because onControl writes the flags while the note callbacks read them on the audio
    // thread.
    std::atomic<bool> ignoreAllEvents { false };
    std::atomic<bool> fixStuckNotesEnabled { false };
    std::array<bool, 128> heldNotes {};
};

} // namespace norvo

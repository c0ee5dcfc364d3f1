#pragma once

#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Swallows the keys and plays the last one again each time the chosen controller moves, with
    the controller's value as velocity, alternating the owner sampler's round-robin groups in
    pairs. Its notes end when their key is released or replaced and at an all-notes-off.
*/
class CCToNoteProcessor : public HardcodedScriptProcessor
{
public:
    enum ControlIndex
    {
        Bypass = 0,
        CcSelector
    };

    /** Notes of one held key; beyond this the oldest ends early. */
    static constexpr int maxSoundingNotes = 64;

    CCToNoteProcessor (ProcessorModelHost* host, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "MIDI CC to Note Generator"; }
    juce::String getDescription() const override { return "deprecated"; }

    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onControl (int controlIndex, float newValue) override;
    void onAllNotesOff() override;

private:
    void selectNextGroup();
    void endSoundingNotes();

    std::atomic<int> ccNumber { 0 };
    int lastNote = -1;
    std::atomic<int> groupAmount { 1 };
    int currentPair = 0;
    int lastPair = 0;
    bool secondOfPair = false;
    juce::Random random;

    std::array<int, maxSoundingNotes> soundingIds {};
    int numSounding = 0;
};

} // namespace norvo

#pragma once

#include "engine/core/controller/MPEListenerList.h"
#include "engine/modules/midi/HardcodedScriptProcessor.h"

namespace norvo
{

/** Swallows the keys and plays each key's note-on again when it is released, its velocity
    scaled by a table over the time the key was held. A release note ends when its key is
    pressed again and at an all-notes-off.
*/
class ReleaseTriggerScriptProcessor : public HardcodedScriptProcessor,
                                      public MPEListenerList::Listener
{
public:
    enum ControlIndex
    {
        TimeAttenuate = 0,
        Time,
        TimeTable
    };

    ReleaseTriggerScriptProcessor (ProcessorModelHost* host, const juce::String& id);

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Release Trigger"; }
    juce::String getDescription() const override
    {
        return "Allows release trigger functionality with a time variant decrease of the velocity. ";
    }

    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onControl (int controlIndex, float newValue) override;
    void onAllNotesOff() override;

    /** From the MPE data: the release velocity then comes from the note-off. */
    void mpeModeChanged (bool isOn) override { mpeEnabled = isOn; }

    float getLastAttenuation() const noexcept { return attenuation; }

private:
    void endReleaseNote (int noteNumber);

    std::atomic<bool> mpeEnabled { false };
    std::array<NorvoEvent, 128> noteOnHolders {};
    NorvoEvent releaseHolder;
    float attenuation = 1.0f;
    double timeFraction = 0.0;
    std::array<double, 128> noteOnTimes {};
    std::array<int, 128> releaseIds {};
};

} // namespace norvo

/*
 * Carries a value from a note-on to the voice that plays it. handleNorvoEvent() computes it into
 * one pending slot, and startVoice() copies that slot to the voice, so the event must come before
 * the start. Voices started by the same note-on share the value unless resetting is switched on.
 */
#include "engine/core/modulation/VoiceStartModulator.h"

#include "engine/core/modulation/ModulationState.h"

namespace norvo
{

VoiceStartModulator::VoiceStartModulator (ProcessorModelHost* controller, const juce::String& moduleId, int voices, Mode m)
    : Modulation (m), Modulator (controller, moduleId), voiceAmount (juce::jmax (1, voices))
{
    voiceValues.allocate ((size_t) voiceAmount, false);

    // The memory is allocated without clearing, so each voice gets 1 before its first start.
    for (int i = 0; i < voiceAmount; ++i)
        voiceValues[i] = 1.0f;
}

void VoiceStartModulator::handleNorvoEvent (const NorvoEvent& e)
{
    if (e.isNoteOn())
        pendingValue = calculateVoiceStartValue (e);
}

void VoiceStartModulator::startVoice (int voiceIndex)
{
    if (! juce::isPositiveAndBelow (voiceIndex, voiceAmount))
        return;

    voiceValues[voiceIndex] = pendingValue;
    setDisplayValue (pendingValue);

    // With resetting on, a second start without a new note-on stores -1, the same value a stopped
    // voice holds.
    if (resetPendingValue)
        pendingValue = -1.0f;
}

void VoiceStartModulator::stopVoice (int voiceIndex)
{
    if (juce::isPositiveAndBelow (voiceIndex, voiceAmount))
        voiceValues[voiceIndex] = -1.0f;
}

float VoiceStartModulator::getVoiceStartValue (int voiceIndex) const
{
    return juce::isPositiveAndBelow (voiceIndex, voiceAmount) ? voiceValues[voiceIndex] : -1.0f;
}

juce::ValueTree VoiceStartModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    ModulationState::writeIntensityAndBipolar (v, *this);
    return v;
}

void VoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    ModulationState::readIntensityAndBipolar (v, *this);
}

} // namespace norvo

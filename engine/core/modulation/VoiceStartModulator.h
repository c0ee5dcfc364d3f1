#pragma once

#include "engine/core/modulation/Modulator.h"

namespace norvo
{

/** Base of modulators that compute one value per voice at note-on and hold it for the voice's
    life. A stopped voice holds -1.
*/
class VoiceStartModulator : public Modulator
{
public:
    VoiceStartModulator (ProcessorModelHost* controller, const juce::String& moduleId, int numVoices, Mode m);

    /** Audio thread. */
    virtual float calculateVoiceStartValue (const NorvoEvent& noteOn) = 0;

    /** Stores the value of a note-on as the pending value; ignores other events. Audio thread. */
    void handleNorvoEvent (const NorvoEvent& e) override;

    /** The pending value becomes the voice's value and the display value. Audio thread. */
    virtual void startVoice (int voiceIndex);
    virtual void stopVoice (int voiceIndex);
    float getVoiceStartValue (int voiceIndex) const;

    int getNumVoices() const noexcept { return voiceAmount; }

    /** The value of the last note-on until a voice takes it (-1 once taken, when the module
        resets it). Audio thread.
    */
    float getPendingValue() const noexcept { return pendingValue; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Set for modules whose value must come from a fresh note-on for every voice (and by a
        global container for its sources, whose later readers then take the per-note value).
    */
    void setResetPendingValueAfterStart (bool shouldReset) noexcept { resetPendingValue = shouldReset; }

protected:
    /** For modules that compute the value at the voice's start instead of at the note-on. */
    void setPendingValue (float v) noexcept { pendingValue = v; }

private:
    const int voiceAmount;
    juce::HeapBlock<float> voiceValues;
    float pendingValue = 1.0f;
    bool resetPendingValue = false;
};

} // namespace norvo

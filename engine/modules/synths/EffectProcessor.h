#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "engine/core/processors/Processor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace norvo
{

/** What a sound generator's effect chain needs of its members.

    Master effects process the generator's whole output in place, monophonic effects the summed
    voices before the master effects, voice effects every voice on its own. The effect kinds
    themselves live with the effects.
*/
class EffectProcessor : public Processor
{
public:
    enum class Kind
    {
        Master,
        Monophonic,
        Voice
    };

    using Processor::Processor;

    virtual Kind getEffectKind() const { return Kind::Master; }

    /** Processes the block in place. Audio thread. */
    virtual void renderWholeBuffer (juce::AudioSampleBuffer& buffer) {}

    /** Processes a range of the summed voices in place. Audio thread. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) {}

    /** Voice effects: the voice's life and its block. Audio thread. */
    virtual void startVoice (int voiceIndex, const NorvoEvent& e) {}
    virtual void stopVoice (int voiceIndex) {}
    virtual void resetVoice (int voiceIndex) {}
    virtual void renderVoice (int voiceIndex, juce::AudioSampleBuffer& b, int startSample, int numSamples) {}

    virtual void handleNorvoEvent (const NorvoEvent& e) {}

    /** Ends ringing output at once, as a kill does. Audio thread. */
    virtual void killEffect() { setTailing (false); }

    /** Whether the effect can ring after its input stopped. */
    virtual bool hasTail() const { return false; }

    /** Set by the effect while its output still rings. */
    bool isTailing() const noexcept { return tailing.load (std::memory_order_relaxed); }
    void setTailing (bool shouldBeTailing) noexcept { tailing.store (shouldBeTailing, std::memory_order_relaxed); }

    /** The tail test the generators use: not bypassed, a tail and still ringing. */
    bool isRinging() const noexcept { return ! isBypassed() && hasTail() && isTailing(); }

private:
    std::atomic<bool> tailing { false };
};

} // namespace norvo

#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "engine/core/modulation/ModulatorChainCollection.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace norvo
{

/** True when no sample of any channel rises above -90 dB. Every channel and every sample is
    examined, so a quiet start never hides a tail at the end. Audio thread.
*/
bool isSilent (const juce::AudioSampleBuffer& block) noexcept;

/** The common base of the effects: their internal modulation chains, the tail flag and the
    silence limit the bases use to stop processing a silent signal.
*/
class EffectProcessor : public Processor
{
public:
    static constexpr float silenceThreshold = 3.1622778e-5f;

    EffectProcessor (ProcessorModelHost* mc, const juce::String& id, int numVoices);

    /** Clears internal state (delay lines) after the chain killed its voices. */
    virtual void voicesKilled() {}

    /** Whether the output can outlast the input. */
    virtual bool hasTail() const = 0;

    /** Effects that return true may be skipped while their input is silent. */
    virtual bool isSuspendedOnSilence() const { return false; }
    virtual bool isCurrentlySuspended() const { return false; }

    /** The chain's per-block call. Audio thread. */
    virtual void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** Hands the event to every internal chain that is active. Audio thread. */
    virtual void handleNorvoEvent (const NorvoEvent& e);

    juce::Colour getColour() const override { return juce::Colour (0xff3a6666); }
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    using Processor::getChildProcessor;
    Processor* getChildProcessor (int index) override { return modChains.getChain (index); }
    int getNumChildProcessors() const override { return modChains.size(); }
    int getNumInternalChains() const override { return modChains.size(); }

    /** Set by the effect while its output still rings. */
    bool isTailing() const noexcept { return tailing.load (std::memory_order_relaxed); }
    void setTailing (bool shouldBeTailing) noexcept { tailing.store (shouldBeTailing, std::memory_order_relaxed); }

    /** The tail test of the generators: not bypassed, a tail and still ringing. */
    bool isRinging() const noexcept { return ! isBypassed() && hasTail() && isTailing(); }

    /** The number of blocks that make 500 ms at the prepared rate. */
    int getSilenceBlockLimit() const noexcept { return silenceBlockLimit; }

    /** True when the nearest sound generator above is a send container. */
    bool isInSendContainer() const noexcept { return inSendContainer; }

    ModulatorChainCollection& getModulationChains() noexcept { return modChains; }

protected:
    /** Ends every constructor: publishes the attribute count and creates the chains. */
    void finaliseEffectConstruction();

    void startChainVoice (int voiceIndex);
    void stopChainVoice (int voiceIndex);
    void resetChainVoice (int voiceIndex);

    ModulatorChainCollection modChains;

private:
    std::atomic<bool> tailing { false };
    int silenceBlockLimit = 86;
    bool inSendContainer = false;
};

} // namespace norvo

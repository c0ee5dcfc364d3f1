/*
 * Joins three roles in one object: an effect module with attributes, a listener on the impulse
 * file and the convolution engine itself. The engine asks for its impulse through
 * getImpulseBuffer, and the listener callbacks send changes of that buffer back to the engine.
 */
#pragma once

#include "engine/modules/effects/MasterEffectProcessor.h"
#include "engine/modules/effects/convolution/ConvolutionEffectBase.h"

namespace norvo
{
/** Convolution reverb module: the engine around an audio-file slot, rebuilt whenever the file,
    its range or a setting that shapes the impulse changes.
*/
class ConvolutionEffect : public MasterEffectProcessor,
                          public MultiChannelAudioBuffer::Listener,
                          public ConvolutionEffectBase
{
public:
    // Also the row order of the attribute table in the source file.
    enum Parameters
    {
        DryGain,
        WetGain,
        Latency,
        ImpulseLength,
        ProcessInput,
        UseBackgroundThread,
        Predelay,
        HiCut,
        Damping,
        FFTType,
        numParameters
    };

    ConvolutionEffect (ProcessorModelHost* mc, const juce::String& id);
    ~ConvolutionEffect() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Convolution Reverb"; }
    juce::String getDescription() const override { return "A convolution reverb effect."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    // Drops what the engine still holds of earlier input, so no reverb rings on after the voices
    // are cut.
    void voicesKilled() override { clearConvolutionState(); }
    bool hasTail() const override { return true; }
    bool isSuspendedOnSilence() const override { return true; }

    // Audio thread.
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    // Both callbacks rebuild at once, on the thread that reports the change.
    void bufferWasLoaded() override { rebuildNow(); }
    void bufferWasModified() override { rebuildNow(); }

    MultiChannelAudioBuffer* getImpulseBuffer() override { return impulse.get(); }
    const MultiChannelAudioBuffer* getImpulseBuffer() const override { return impulse.get(); }

private:
    // Not null once the constructor has run; the code uses it without checks.
    MultiChannelAudioBuffer::Ptr impulse;
    // The destructor cancels it and waits before any member is destroyed, since a rebuild works on
    // this object.
    RebuildUpdater rebuilder { *this, getMainController() };
};
} // namespace norvo

#pragma once

#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "engine/sampler/ModulatorSampler.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"
#include "ui/toolkit/views/SamplerSoundWaveform.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script audio waveform. Connected to a sampler when built, it shows one sound of the
    sampler (the one at sampleIndex, or with -1 the last played one) and writes range drags back
    into the sound with undo; otherwise a MultiChannelAudioBufferDisplay shows and edits the
    audio-file buffer the component resolves: waveform, range, file drop and browsing. Either
    takes the component's colours, lines and range switch. Message thread. */
class AudioWaveformWrapper : public ScriptCreatedComponentWrapper
{
public:
    AudioWaveformWrapper (ScriptContentComponent* view, int componentIndex);
    ~AudioWaveformWrapper() override;

    /** Keeps the sampler face on its sound: the fixed index, or the sound the sampler last
        played, shown again when the sample map changes, and writes the user's range edits into
        the shown sound with undo. */
    class SamplerListener : private Processor::OtherListener,
                            private SampleMap::Listener,
                            public AudioDisplayComponent::Listener,
                            private juce::Timer
    {
    public:
        SamplerListener (ModulatorSampler& sampler, SamplerSoundWaveform& display);
        ~SamplerListener() override;

        void setFixedIndex (int index) noexcept
        {
            fixedIndex = index;
            followPlayedSound = index == -1;
        }

        const ModulatorSamplerSound* getCurrentSound() const noexcept { return currentSound.get(); }

        void rangeChanged (AudioDisplayComponent* d, int changedArea) override;

    private:
        void otherChange (Processor*) override { showPlayedSound(); }
        void timerCallback() override { showPlayedSound(); }
        void sampleMapWasChanged (PoolHelpers::Reference) override { showFixedSound(); }
        void sampleAmountChanged() override { showFixedSound(); }
        void sampleMapCleared() override { showFixedSound(); }
        void samplePropertyWasChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue) override;

        ModulatorSamplerSound::Ptr findPlayedSound() const;
        static ModulatorSamplerSound::Ptr findSound (ModulatorSampler& s, const ModulatorSamplerSound* wanted);
        void showPlayedSound();
        void showFixedSound();

        int fixedIndex = -1;
        bool followPlayedSound = true;
        juce::WeakReference<Processor> sampler;
        juce::Component::SafePointer<SamplerSoundWaveform> display;
        ModulatorSamplerSound::Ptr currentSound;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SamplerListener)
    };

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;
    void updateComplexDataConnection() override;

    AudioDisplayComponent* getDisplay() const { return dynamic_cast<AudioDisplayComponent*> (getComponent()); }

    /** The sampler face's listener; null in the buffer face. */
    SamplerListener* getSamplerListener() const noexcept { return samplerListener.get(); }

    /** The sound at this index of the sampler's list; null when out of range or empty. */
    static ModulatorSamplerSound::Ptr getSamplerSound (ModulatorSampler& sampler, int index);

private:
    ScriptingApi::Content::ScriptAudioWaveform* getWaveform() const;
    void updateColours();
    void updateRangeSwitch (bool enabled);

    std::unique_ptr<SamplerListener> samplerListener;
    int lastSampleIndex = -1;
};
} // namespace norvo::ScriptCreatedComponentWrappers

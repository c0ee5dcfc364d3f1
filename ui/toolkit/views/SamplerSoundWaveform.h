#pragma once

#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "ui/toolkit/views/AudioDisplayComponent.h"

namespace norvo
{
/** One sound of a sampler: its first sample's waveform with the sound's ranges as areas (play
    range, start-modulation range, loop, loop crossfade), the release-start point with its fade
    curve, and, while the sampler plays the shown sound, the playback position and where the
    voice started within the start-modulation range. The sampler's display values are read on
    the display's own timer; the audio thread tells the display nothing. Message thread. */
class SamplerSoundWaveform : public AudioDisplayComponent, public juce::Timer, private Processor::DeleteListener, private juce::ValueTree::Listener
{
public:
    enum ColourIds
    {
        backgroundColour = 0
    };

    /** With the four areas and the background 0xFF383838, registered with the sampler, whose
        deletion stops the timer; the owner starts the timer (30 ms) and shows sounds. */
    explicit SamplerSoundWaveform (ModulatorSampler* sampler);
    ~SamplerSoundWaveform() override;

    /** Shows the sound's first sample (null, or a sound whose samples are missing or purged,
        clears the display) and follows the sample map's loop-crossfade gamma. The index of the
        microphone is taken for later: the first sample is the one shown. */
    void setSoundToDisplay (ModulatorSamplerSound* sound, int micIndex = 0);

    const ModulatorSamplerSound* getCurrentSound() const noexcept { return currentSound.get(); }
    ModulatorSampler* getSampler() const noexcept { return dynamic_cast<ModulatorSampler*> (sampler.get()); }

    /** Multiplies the gain the waveform is drawn with. */
    void setGainFactor (float newGainFactor);
    float getGainFactor() const noexcept { return gainFactor; }

    /** Where the last voice of the shown sound started within area 1, 0 to 1; -1 for none. */
    double getSampleStartMarker() const noexcept { return sampleStartMarker; }

    /** The x of the sample-start line; -1 while none is drawn. */
    int getSampleStartMarkerX() const;

    /** The release-start point as drawn over the waveform; empty without one. */
    struct ReleaseMarker
    {
        juce::Rectangle<float> line, tab, fade;
        juce::Path curve;

        bool isEmpty() const noexcept { return tab.isEmpty(); }
    };

    ReleaseMarker getReleaseMarker() const;

    /** What the position label reads times against: the shown sample's length and the rate of its
        file, both 0 while no sound is shown. */
    struct TimeLabel
    {
        static constexpr int minutesSecondsMilliseconds = 2;

        double lengthInSamples = 0.0;
        double sampleRate = 0.0;
        int format = minutesSecondsMilliseconds;
    };

    const TimeLabel& getTimeLabel() const noexcept { return timeLabel; }

    // The whole sample at this sample rate; -1 without a sound or a readable sample.
    double getSampleRate() const override;
    float getDisplayGain() const override;

    // The length of what the thumbnail shows, in samples of the shown sample.
    int getNumShownSamples() const;

    void updateRanges (SampleArea* areaToSkip) override;

    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}

private:
    void processorDeleted (Processor*) override { stopTimer(); }
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;

    void setAreaRangeFromSound (int areaIndex);
    void setCrossfadeGamma (const juce::var& value);

    juce::int64 sampleCount = 0;
    double sampleRate = 0.0;
    TimeLabel timeLabel;
    bool active = false;
    float gainFactor = 1.0f;
    juce::WeakReference<Processor> sampler;
    ModulatorSamplerSound::Ptr currentSound;
    double sampleStartMarker = -1.0;
    juce::ValueTree watchedSampleMap;

    JUCE_DECLARE_NON_COPYABLE (SamplerSoundWaveform)
};
} // namespace norvo

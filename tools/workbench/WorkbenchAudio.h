#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace norvo::workbench
{
/** Runs the product's audio: through the audio device when there is one, else on a thread of its
    own that keeps the pace of real time. The input is a file played in a loop when one is set,
    else the device's input (silence without a device). One render at a time. */
class WorkbenchAudio : public juce::AudioIODeviceCallback, private juce::Thread
{
public:
    // A loop longer than this plays its first minute.
    static constexpr double maxLoopSeconds = 60.0;
    static constexpr int offlineBlockSize = 512;
    static constexpr double offlineSampleRate = 48000.0;

    explicit WorkbenchAudio (juce::AudioProcessor& processor);
    ~WorkbenchAudio() override;

    /** Reads the file to play in a loop; it is resampled to the rate the audio runs at. */
    juce::Result setInputFile (const juce::File& file);

    /** Opens the default device with two inputs and outputs; false, with nothing opened, when
        there is none. */
    bool openDevice (juce::AudioDeviceManager& manager);

    /** The thread that renders when there is no device. */
    void startOfflineThread();
    void stop();

    bool isRunningOffline() const { return isThreadRunning(); }

    /** Prepares the product and the loop for the rate and the largest block. Not while a render
        runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** One block: the loop (or the buffer's own content without one) through the product. The
        buffer has two channels. */
    void render (juce::AudioSampleBuffer& buffer);

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return blockSize; }
    juce::int64 getNumRenderedBlocks() const noexcept { return numBlocks.load(); }

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    void run() override;
    void fillFromLoop (juce::AudioSampleBuffer& buffer, int numSamples);
    void resampleLoop();

    juce::AudioProcessor& processor;
    juce::AudioSampleBuffer fileAudio;
    double fileRate = 0.0;
    juce::AudioSampleBuffer loop;
    int loopPosition = 0;
    juce::AudioSampleBuffer scratch;
    juce::MidiBuffer midi;
    double sampleRate = 0.0;
    int blockSize = 0;
    std::atomic<juce::int64> numBlocks { 0 };
    juce::AudioDeviceManager* deviceManager = nullptr;
};
} // namespace norvo::workbench

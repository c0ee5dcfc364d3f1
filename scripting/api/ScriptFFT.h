#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/data/Spectrum2D.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace norvo::ScriptingObjects
{
/** "FFT": a short-time Fourier transform over float buffers for scripts. process cuts the
    input into overlapping windowed frames, hands each frame's magnitudes and phases to the
    script's functions (which may change them) and, with the inverse enabled, resynthesises
    them by overlap-add into output buffers; it can also draw spectrograms of input and output.

    The script thread calls it; process is refused on the audio thread, as it makes its outputs
    and runs the script's functions, and refused on a thread while another one processes (a
    background task runs the engine beside the script's thread): the outputs, frames and scratch
    are the object's. process holds the read side of the lock while it runs, and
    preparing and the function setters take the write side, so a setter on another thread waits
    for the call to end; one from inside the script's functions is refused. All frame buffers
    are made when preparing: the frame loop only copies, multiplies and transforms. */
class ScriptFFT : public ConstScriptingObject,
                  public Spectrum2D::Holder
{
public:
    explicit ScriptFFT (Processor* owner);
    ~ScriptFFT() override;

    juce::Identifier getObjectName() const override { return "FFT"; }
    Spectrum2D::Parameters::Ptr getParameters() const override { return parameters; }

    static constexpr int maxChannels = 16;
    static constexpr int maxSize = 65536;

    void setWindowType (int type);

    /** Reports a size that is no power of two within the limits and stays unprepared. Misuse of
        any method is reported and ends that call only. */
    void prepare (int size, int numChannels);
    void setOverlap (double overlap);
    juce::var process (const juce::var& data);
    void setMagnitudeFunction (const juce::var& function, bool convertToDecibels);
    void setPhaseFunction (const juce::var& function);
    void setEnableSpectrum2D (bool shouldBeEnabled) noexcept { spectrumEnabled = shouldBeEnabled; }
    void setEnableInverseFFT (bool shouldBeEnabled);
    void setSpectrum2DParameters (const juce::var& object);
    juce::var getSpectrum2DParameters() const;
    bool dumpSpectrum (const juce::var& file, bool output) const;

    /** The latest spectrogram: of the last output, else of the last input (a process without
        functions computes only that one); shares its pixels. Scripting thread, as the
        processing that replaces it. */
    juce::Image getSpectrumImage() const noexcept { return outputSpectrum.isValid() ? outputSpectrum : inputSpectrum; }

    double getOverlap() const noexcept { return overlap; }

    /** Any thread. */
    bool isSpectrumEnabled() const noexcept { return spectrumEnabled.load(); }
    bool isInverseEnabled() const noexcept { return inverseEnabled.load(); }

    /** The spectrograms of the last input and output (invalid before the first), sharing their
        pixels. Any thread: the processing replaces them under a spin lock. */
    juce::Image getInputSpectrum() const;
    juce::Image getOutputSpectrum() const;

    /** The debugger's live view of the spectrograms; the interface layer defines and registers it. */
    class FFTDebugComponent;

private:
    struct ChannelData
    {
        VariantBuffer::Ptr work, inverseWork, magnitudes, phases;
    };

    bool isPrepared() const noexcept { return requestedSize > 0 && requestedChannels > 0 && sampleRate > 0.0; }
    void prepareAgainIfPrepared();
    void reportNoWindow (const char* method, int type) const;
    bool refusedInsideProcess() const;

    // The hop between frames, at least one sample.
    int getHop() const noexcept;

    juce::Image spectrumOf (const juce::AudioSampleBuffer& audio);

    juce::AudioSampleBuffer windowBuffer;
    bool decibels = false;
    double sampleRate = 0.0;
    int requestedSize = 0, requestedChannels = 0;
    std::atomic<bool> inverseEnabled { false }, spectrumEnabled { false };
    juce::AudioSampleBuffer spectrumInput;
    void setSpectrum (juce::Image& target, juce::Image image);

    juce::Image inputSpectrum, outputSpectrum;
    juce::SpinLock spectrumLock;
    Spectrum2D::Parameters::Ptr parameters;
    mutable SpinReadWriteLock lock { true };
    std::vector<ChannelData> channels;
    juce::Array<juce::var> callbackData;
    juce::Array<juce::var> outputs;
    std::unique_ptr<juce::dsp::FFT> fft;
    WeakCallbackHolder magnitudeFunction, phaseFunction;
    int windowType = 0;
    double overlap = 0.0;
    int fftSize = 0;
    std::atomic<std::thread::id> processingThread {};
};
} // namespace norvo::ScriptingObjects

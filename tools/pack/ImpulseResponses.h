#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brindle::pack
{
/** The product's two impulse responses, generated rather than stored. Both are stereo at
    44,100 Hz and come from fixed seeds of juce::Random, so every build makes the same samples.

    Cabinet ("{PROJECT_FOLDER}Cabinet.wav", seed 0x43414231): 1,024 samples of white noise under a
    2.5 ms exponential decay, shaped like a closed guitar cabinet (12 dB/octave high-pass at
    80 Hz, +3 dB presence at 1.8 kHz, 24 dB/octave low-pass at 5.5 kHz), faded out over its last
    128 samples; the same in both channels, as a cabinet is one microphone.

    Room ("{PROJECT_FOLDER}Room.wav", seed 0x524f4f4d): 8,192 samples (186 ms) of a small room:
    the direct sound, six early reflections between 3 and 18 ms and a diffuse tail with a
    0.35 s reverberation time, 14 dB below the direct sound and low-passed at 7 kHz, faded out
    over its last 512 samples; each channel draws its own reflections and tail.

    Each channel is scaled to unit energy, so the convolution keeps the level of broadband
    material. */
struct ImpulseResponse
{
    juce::String reference;
    juce::AudioBuffer<float> buffer;
};

constexpr double impulseResponseSampleRate = 44100.0;

juce::Array<ImpulseResponse> createImpulseResponses();
} // namespace brindle::pack

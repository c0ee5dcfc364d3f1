#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo
{
/** A reader for an audio file, or the one line that says why there is none. */
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;

    /** Empty when there is a reader: "not an audio file in a known format", "its sample rate of
        1.0 Hz is outside the rates the plug-in runs at, from 8000 to 768000 Hz", ... */
    juce::String problem;
};

/** The one way the engine and its tools open audio files: through the formats given, refusing the
    header values that the dependency's readers take as they are. A WAV channel mask with its top
    bit set is refused before a reader sees it (the mask reader cannot take it), a frame count the
    reader holds as negative (a 32-bit count past 2^31) and a rate outside SupportedSampleRates
    once the reader has it.

    Any thread but the audio thread: it reads the file and allocates. */
struct AudioFileOpening
{
    /** Tries each format on the stream from its position; the reader owns the stream from then on. */
    static OpenedAudioFile open (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream);

    static OpenedAudioFile open (juce::AudioFormatManager& formats, const juce::File& file);
};
} // namespace norvo

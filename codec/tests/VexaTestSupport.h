/*
 * Gives the codec tests their round-trip tools: audio is encoded to a memory block, opened again
 * through the format or straight through the reader, decoded and compared on the 16-bit grid.
 * toFixed defines that grid, and the comparison and the scaling of sox material both rely on it.
 * Failures inside the helpers are recorded as non-fatal googletest expectations, so a helper still
 * returns to its caller after one.
 */
#pragma once

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "codec/vexa/NorvoLosslessAudioFormatReader.h"
#include "codec/vexa/NorvoLosslessAudioFormatWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace vexa::test
{

// Clamps before rounding, so -1.0 gives -32767 and -32768 never occurs. Under the default rounding
// mode lrint takes halves to the even neighbour: 0.5 becomes 16383.5 and then 16384.
inline juce::int16 toFixed (float x)
{
    return static_cast<juce::int16> (std::lrint (juce::jlimit (-32767.0, 32767.0, static_cast<double> (x) * 32767.0)));
}

/** Encodes a buffer in one write (or in writes of chunkSize) and returns the stream. */
inline juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, double sampleRate = 44100.0,
                                 const StreamEncoder::Options* options = nullptr, int chunkSize = 0)
{
    juce::MemoryBlock stream;
    NorvoLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        new juce::MemoryOutputStream (stream, false), sampleRate,
        static_cast<unsigned int> (audio.getNumChannels()), 16, {}, 0));

    // setOptions is not part of the JUCE writer interface, hence the downcast to the type this
    // format creates.
    if (options != nullptr)
        static_cast<NorvoLosslessAudioFormatWriter*> (writer.get())->setOptions (*options);

    // With a chunkSize of 5000, 12788 frames go out as 5000, 5000 and 2788. An empty buffer skips
    // the loop and is only flushed.
    const auto step = chunkSize > 0 ? chunkSize : juce::jmax (1, audio.getNumSamples());

    for (int start = 0; start < audio.getNumSamples(); start += step)
    {
        // Holds two channels at most; the null entry marks the missing second channel of mono
        // audio.
        const float* channels[2] = { audio.getReadPointer (0) + start,
                                     audio.getNumChannels() > 1 ? audio.getReadPointer (1) + start : nullptr };
        const auto count = juce::jmin (step, audio.getNumSamples() - start);
        // The JUCE interface is typed for int samples. The cast converts nothing, so the writer
        // receives the float bits as they are.
        EXPECT_TRUE (writer->write (reinterpret_cast<const int**> (channels), count));
    }

    EXPECT_TRUE (writer->flush());
    // Destroying the writer also destroys its MemoryOutputStream, which trims the block to the
    // bytes written. This has to happen before the block is returned.
    writer.reset();
    return stream;
}

// The input stream keeps its own copy of the bytes, so the block may go away while the reader
// lives. The result is null when the format refuses the stream.
inline std::unique_ptr<juce::AudioFormatReader> openReader (const juce::MemoryBlock& stream)
{
    NorvoLosslessAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader> (
        format.createReaderFor (new juce::MemoryInputStream (stream.getData(), stream.getSize(), true), true));
}

// The reader itself, made even from a stream whose header is broken (the format would refuse it),
// so that damaged streams reach the decoder.
inline std::unique_ptr<NorvoLosslessAudioFormatReader> openRawReader (const juce::MemoryBlock& stream)
{
    return std::make_unique<NorvoLosslessAudioFormatReader> (
        new juce::MemoryInputStream (stream.getData(), stream.getSize(), true));
}

inline juce::AudioBuffer<float> decode (juce::AudioFormatReader& reader, juce::int64 start, int numFrames)
{
    juce::AudioBuffer<float> decoded (static_cast<int> (reader.numChannels), numFrames);
    // A new AudioBuffer holds undefined samples, so clearing makes frames that a failed read
    // leaves alone come out as silence.
    decoded.clear();
    EXPECT_TRUE (reader.read (&decoded, 0, numFrames, start, true, true));
    return decoded;
}

/** Counts frames whose 16-bit forms differ. */
inline int countFixedMismatches (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual,
                                 int expectedStart = 0)
{
    // Channels count separately, so a frame wrong in both channels adds two. The length comes from
    // actual and the channel count from expected; expected must reach expectedStart plus that
    // length, and actual needs as many channels.
    int mismatches = 0;

    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            if (toFixed (expected.getSample (c, expectedStart + i)) != toFixed (actual.getSample (c, i)))
                ++mismatches;

    return mismatches;
}

/** Runs sox to make a 16-bit file and reads it back scaled to the codec's 16-bit grid. */
inline juce::AudioBuffer<float> generateWithSox (const juce::File& folder, const juce::String& name,
                                                 const juce::StringArray& arguments, double& sampleRate)
{
    // sox wants output options before the file name and effects after it, so the arguments are
    // split at "synth", which must be present. For example { "-r", "48000", "synth", "1" } becomes
    // sox -n -r 48000 name.wav synth 1.
    const auto file = folder.getChildFile (name + ".wav");
    juce::StringArray command { "/usr/bin/sox", "-n" };
    command.addArray (arguments.begin(), arguments.begin() + arguments.indexOf ("synth"));
    command.add (file.getFullPathName());
    command.addArray (arguments.begin() + arguments.indexOf ("synth"), arguments.end());

    juce::ChildProcess process;

    // A missing tool, a timeout or a non-zero exit code gives an empty buffer and leaves
    // sampleRate untouched, so callers must check the buffer before using either.
    if (! process.start (command, juce::ChildProcess::wantStdErr) || ! process.waitForProcessToFinish (60000)
        || process.getExitCode() != 0)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // The WAV reader returns a sample n as n / 32768, while toFixed multiplies by 32767. The gain
    // turns it into n / 32767, so 16384 is read as 0.5, scaled to about 0.500015 and comes back as
    // 16384.
    audio.applyGain (32768.0f / 32767.0f);
    return audio;
}

} // namespace vexa::test

// brindle-direct-render IN OUT [--block N]: renders a stereo file through the product's effect
// chain written directly with juce::dsp, in blocks as brindle-render hands them to the plug-in, and
// writes OUT as 24-bit WAV. The counterpart of brindle-render for timing whole processes.
#include "bench/DirectChain.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/ResampledInput.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
// Returns the exit code for a failure, so that main can report and leave in one statement.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "brindle-direct-render: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    norvo::render::RenderOptions options;
    if (auto r = norvo::render::RenderOptions::parse (argc, argv, options); r.failed())
        return fail (r.getErrorMessage());

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    // The null test has to come first, as it guards the channel count. Exactly two channels are
    // required because DirectChain is prepared for two.
    if (reader == nullptr || reader->numChannels != 2)
        return fail ("cannot read '" + options.input.getFullPathName() + "' as a stereo audio file");

    const double rate = options.sampleRate.value_or (reader->sampleRate);
    norvo::bench::DirectChain direct;
    // Fixes the largest block the chain will get; later blocks may be shorter, not longer. It
    // returns only once both impulse responses are installed and about a second of silence has
    // run, so the first real block meets the finished chain.
    direct.prepare (rate, options.blockSize);

    // A FileOutputStream appends to a file that exists, so an old result would otherwise stay in
    // front of the new one.
    options.output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (options.output), rate, 2, options.bitsPerSample, {}, 0));

    if (writer == nullptr)
        return fail ("cannot write '" + options.output.getFullPathName() + "'");

    norvo::render::ResampledInput input (*reader, rate);
    // Counted in samples at the output rate, which is what the loop and the writer work in.
    const juce::int64 length = input.getOutputLength();
    juce::AudioBuffer<float> buffer (2, options.blockSize);

    for (juce::int64 done = 0; done < length; done += options.blockSize)
    {
        // The last block takes what is left: 1,300 samples in blocks of 512 give 512, 512 and 276.
        const int n = (int) juce::jmin ((juce::int64) options.blockSize, length - done);
        // The chain processes the whole buffer, so its size must equal n. The last flag reuses the
        // memory when the buffer shrinks.
        buffer.setSize (2, n, false, false, true);

        if (! input.read (buffer, n))
            return fail ("cannot read '" + options.input.getFullPathName() + "': the file ended early or is damaged");

        direct.process (buffer);

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return fail ("cannot write '" + options.output.getFullPathName() + "'");
    }

    return 0;
}

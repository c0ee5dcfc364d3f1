/*
 * Renders one audio file through a processor block by block and writes the result as a WAV file.
 * run checks the input, restores the state, prepares the processor and waits for its samples
 * before it opens a temporary output. Blocks then pass from ResampledInput through processBlock
 * into ChunkedWriter; the processor's latency is cut from the front, and silence fed after the
 * input's end pushes the last samples out. The writer must be flushed and closed before the
 * temporary file replaces the target, and a return before that leaves the target as it was.
 */
#include "tools/render/FileRenderer.h"

#include "engine/core/controller/SampleManager.h"
#include "base/AudioFileOpening.h"
#include "base/AudioFileTruncation.h"
#include "tools/render/IntegerSamples.h"
#include "tools/render/ResampledInput.h"

#include <vector>

namespace norvo::render
{
namespace
{
juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

// Hands the writer the rendered blocks in whole chunks: its float path allocates and clears a
// conversion buffer at every call, which at a host's 32-sample blocks cost more than the
// conversion itself. An integer format gets integers converted as the blocks come, in chunks
// that stay in the first-level cache; JUCE's float path converts a sample at a time.
class ChunkedWriter
{
public:
    // The initialisers rely on the order of the members' declarations: capacity reads integers,
    // and both buffers read capacity. Only the buffer for the chosen path gets any length. The
    // extra entry in channels stays null because AudioFormatWriter::write expects a
    // null-terminated list of channels.
    ChunkedWriter (juce::AudioFormatWriter& writerToUse, int numChannelsToWrite)
        : writer (writerToUse), numChannels (numChannelsToWrite), integers (! writer.isFloatingPoint()),
          capacity (integers ? intChunkLength : floatChunkLength),
          floats (numChannelsToWrite, integers ? 0 : capacity),
          ints (integers ? (size_t) numChannelsToWrite * (size_t) capacity : 0), channels ((size_t) numChannelsToWrite + 1, nullptr)
    {
        // The channels lie one after the other in ints: with two channels, the second starts at
        // index 2048.
        for (int ch = 0; integers && ch < numChannels; ++ch)
            channels[(size_t) ch] = ints.data() + (size_t) ch * (size_t) capacity;
    }

    // False when the disk refused a chunk.
    bool write (const juce::AudioBuffer<float>& source, int start, int count)
    {
        // A block may straddle chunks. With 2000 samples held, a capacity of 2048 and 512 coming
        // in, the first pass takes 48 and flushes, and the second stores the other 464.
        while (count > 0)
        {
            const int n = std::min (count, capacity - fill);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                if (integers)
                    convertToInts (channels[(size_t) ch] + fill, source.getReadPointer (ch, start), n);
                else
                    floats.copyFrom (ch, fill, source, ch, start, n);
            }

            fill += n;
            start += n;
            count -= n;

            if (fill == capacity && ! flush())
                return false;
        }

        return true;
    }

    // Writes out what is held, be it a full chunk or less. write calls it only for full chunks, so
    // the caller must call it once more after the last block. With nothing held it succeeds
    // without touching the writer, as when the length is a multiple of the capacity.
    bool flush()
    {
        const bool ok = fill == 0
                        || (integers ? writer.write (const_cast<const int**> (channels.data()), fill)
                                     : writer.writeFromAudioSampleBuffer (floats, 0, fill));
        fill = 0;
        return ok;
    }

private:
    static constexpr int floatChunkLength = 16384;
    // At four bytes each this is 8 KiB per channel, 16 KiB for stereo.
    static constexpr int intChunkLength = 2048;

    juce::AudioFormatWriter& writer;
    const int numChannels;
    const bool integers;
    const int capacity;
    juce::AudioBuffer<float> floats;
    std::vector<int> ints;
    // Points into ints, which therefore must not be resized after construction.
    std::vector<int*> channels;
    int fill = 0;
};
} // namespace

// The options are copied, but the processor is held by reference and must outlive this object.
FileRenderer::FileRenderer (FrontendProcessor& processorToUse, const RenderOptions& optionsToUse)
    : processor (processorToUse), options (optionsToUse)
{
}

// Having no state file counts as success and leaves the processor as it is.
juce::Result FileRenderer::loadState()
{
    if (! options.stateFile.has_value())
        return juce::Result::ok();

    juce::MemoryBlock state;
    if (! options.stateFile->existsAsFile() || ! options.stateFile->loadFileAsData (state))
        return juce::Result::fail ("cannot read " + quoted (*options.stateFile) + ": no such file or not readable");

    if (auto r = processor.restoreState (state.getData(), (int) state.getSize()); r.failed())
        return juce::Result::fail ("the plug-in refuses the state in " + quoted (*options.stateFile) + ": " + r.getErrorMessage());

    return juce::Result::ok();
}

juce::Result FileRenderer::waitForSamples()
{
    // The start-up and the state load their samples on the sample thread, which holds the audio
    // back meanwhile: blocks rendered before it is done would come out silent.
    auto& samples = processor.getSampleManager();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + sampleLoadTimeoutMs;

    // Polls every 5 ms. The deadline is looked at only while loading goes on, so samples that are
    // already there never cause a timeout.
    while (samples.isPreloading())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return juce::Result::fail ("the plug-in's samples did not finish loading within " + juce::String (sampleLoadTimeoutMs / 1000) + " seconds");

        juce::Thread::sleep (5);
    }

    return juce::Result::ok();
}

// Any count other than 1 asks for stereo, so run must have limited the count to 1 or 2. The layout
// and the offline flag are set before prepareToPlay, so that the processor can allocate and choose
// its modes by them. blockSize is the largest block that run passes later.
juce::Result FileRenderer::configureProcessor (int numChannels, double rate)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in does not accept " + juce::String (numChannels) + " channels");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);
    return juce::Result::ok();
}

juce::Result FileRenderer::run()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto opened = AudioFileOpening::open (formats, options.input);
    if (opened.reader == nullptr)
        return juce::Result::fail ("cannot read " + quoted (options.input) + ": " + opened.problem);

    auto reader = std::move (opened.reader);

    const int numChannels = (int) reader->numChannels;
    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("cannot read " + quoted (options.input) + ": " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered");

    // Has to come before rendering: missing audio can be read as silence with success reported, so
    // the read in the loop below would not notice it. The lambda opens a new stream, apart from
    // the reader's own.
    if (const auto truncation = AudioFileTruncation::find ([this] { return options.input.createInputStream(); }, *reader); truncation.isNotEmpty())
        return juce::Result::fail (quoted (options.input) + " is truncated: " + truncation);

    const double rate = options.sampleRate.value_or (reader->sampleRate);

    if (auto r = loadState(); r.failed())
        return r;

    if (auto r = configureProcessor (numChannels, rate); r.failed())
        return r;

    // Must follow loadState, since restoring a state can start further sample loads that an
    // earlier wait would miss.
    if (auto r = waitForSamples(); r.failed())
        return r;

    auto outDir = options.output.getParentDirectory();
    if (! outDir.isDirectory())
        return juce::Result::fail ("cannot write " + quoted (options.output) + ": the folder does not exist");

    // Written beside the target and moved over it at the end, so a failed render leaves nothing behind.
    juce::TemporaryFile temp (options.output, juce::TemporaryFile::useHiddenFile);

    // Declared after temp and so destroyed first: on an early return the file is closed before
    // temp deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (stream->failedToOpen())
            return juce::Result::fail ("cannot write " + quoted (options.output) + ": " + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) numChannels, options.bitsPerSample, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + quoted (options.output) + ": the WAV writer refused the format");
        // The writer owns the stream from here on. Had createWriterFor returned null, ownership
        // would have stayed with the unique_ptr, so the release must not come earlier.
        stream.release();
    }

    ResampledInput input (*reader, rate);
    const juce::int64 length = input.getOutputLength();
    const int latency = juce::jmax (0, processor.getLatencySamples());
    // With a length of 1000, a latency of 100 and blocks of 512, the loop renders 512, 512 and 76
    // samples and writes 412, 512 and 76 of them, which is 1000 again.
    const juce::int64 total = length + latency;

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    ChunkedWriter chunks (*writer, numChannels);
    juce::MidiBuffer midi;
    juce::int64 rendered = 0;
    juce::int64 written = 0;

    while (rendered < total)
    {
        const int n = (int) juce::jmin ((juce::int64) options.blockSize, total - rendered);
        buffer.setSize (numChannels, n, false, false, true);
        // The buffer still holds the previous block's output. Once the input is used up nothing is
        // read over it, and the processor must get silence.
        buffer.clear();

        if (rendered < length && ! input.read (buffer, n))
            return juce::Result::fail ("cannot read " + quoted (options.input) + ": the file ended early or is damaged");

        // The processor may leave events of its own in the buffer, which would otherwise be its
        // input in the next block.
        midi.clear();
        processor.processBlock (buffer, midi);

        // The first `latency` samples are the processor's delay, not audio of the file.
        const juce::int64 skip = juce::jmax ((juce::int64) 0, (juce::int64) latency - rendered);
        // A latency longer than a block skips whole blocks: at 1300 with blocks of 512, the first
        // two write nothing and the third starts at sample 276.
        const int start = (int) juce::jmin ((juce::int64) n, skip);
        const int count = (int) juce::jmin ((juce::int64) (n - start), length - written);

        if (count > 0)
        {
            if (! chunks.write (buffer, start, count))
                return juce::Result::fail ("cannot write " + quoted (options.output) + ": the disk refused the data");
            written += count;
        }

        rendered += n;

        if (progress)
            progress ((double) rendered / (double) juce::jmax ((juce::int64) 1, total));
    }

    processor.releaseResources();

    // The order matters: the last partial chunk goes to the writer first, and only then is the
    // writer flushed.
    if (! chunks.flush() || ! writer->flush())
        return juce::Result::fail ("cannot write " + quoted (options.output) + ": the disk refused the data");
    // Destroying the writer completes the WAV header and closes the file, which must happen before
    // the file is moved.
    writer.reset();

    // Renamed over the old output in one step, so a failure never leaves the user without either.
    if (! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + quoted (options.output) + ": the file could not be replaced");

    return juce::Result::ok();
}
} // namespace norvo::render

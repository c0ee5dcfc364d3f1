/*
 * Feeds the processor stereo blocks, either from an audio device's callback or from a thread paced
 * by the clock; both ways end in render(). A chosen file is decoded into fileAudio at its own rate
 * and resampled into loop once the running rate is known, so setInputFile() and prepare() work in
 * either order. The loop, its position and the scratch buffer are shared by these paths without a
 * lock, so they may change only while no render runs. stop() ends whichever path is active.
 */
#include "tools/workbench/WorkbenchAudio.h"

#include "base/AudioFileTruncation.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace norvo::workbench
{
WorkbenchAudio::WorkbenchAudio (juce::AudioProcessor& p) : juce::Thread ("Workbench audio"), processor (p)
{
    // Bytes reserved here let a processor add a few events during render() without allocating on
    // the audio thread.
    midi.ensureSize (256);
}

// The device callback and the thread both use the members, so both must have ended before these
// are destroyed.
WorkbenchAudio::~WorkbenchAudio() { stop(); }

juce::Result WorkbenchAudio::setInputFile (const juce::File& file)
{
    const auto named = "cannot read '" + file.getFullPathName() + "'";

    // Tested first, since existsAsFile() is false for a folder too and would give the wrong
    // reason.
    if (file.isDirectory())
        return juce::Result::fail (named + ": it is a folder, not an audio file");

    if (! file.existsAsFile())
        return juce::Result::fail (named + ": there is no such file");

    // Opened once just to get the system's reason: createReaderFor() gives null both for a file it
    // cannot open and for an unknown format.
    if (juce::FileInputStream opened (file); ! opened.openedOk())
        return juce::Result::fail (named + ": the file cannot be opened (" + opened.getStatus().getErrorMessage() + ")");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail (named + ": it is no audio file this tool reads (" + formats.getWildcardForAllFormats() + ")");

    if (const auto truncated = AudioFileTruncation::find ([file] { return file.createInputStream(); }, *reader); truncated.isNotEmpty())
        return juce::Result::fail ("'" + file.getFullPathName() + "' is truncated: " + truncated);

    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return juce::Result::fail ("'" + file.getFullPathName() + "' holds no audio");

    // At 44100 Hz the limit is 60 * 44100 = 2646000 samples. Taking the smaller value before the
    // cast keeps a very long file's 64-bit length from overflowing int.
    const auto length = (int) juce::jmin (reader->lengthInSamples, (juce::int64) (maxLoopSeconds * reader->sampleRate));
    juce::AudioSampleBuffer audio ((int) juce::jlimit (1u, 2u, reader->numChannels), length);

    if (! reader->read (&audio, 0, length, 0, true, audio.getNumChannels() > 1))
        return juce::Result::fail ("cannot read '" + file.getFullPathName() + "'");

    // Replaced after every check has passed, so a refused file leaves the former loop in place.
    fileAudio = std::move (audio);
    fileRate = reader->sampleRate;

    if (sampleRate > 0.0)
        resampleLoop();

    return juce::Result::ok();
}

// Message thread, while no render runs.
void WorkbenchAudio::resampleLoop()
{
    // The new loop may be shorter than the old position, and fillFromLoop() needs a position
    // inside the loop.
    loopPosition = 0;

    if (fileAudio.getNumSamples() == 0)
    {
        loop.setSize (0, 0);
        return;
    }

    // Source samples per output sample: 44100 / 48000 = 0.91875, so 44100 samples become 48000.
    // The minimum of 1 keeps a tiny file from ending as an empty loop, which render() takes for no
    // file.
    const double ratio = fileRate / sampleRate;
    const int length = juce::jmax (1, (int) ((double) fileAudio.getNumSamples() / ratio));
    loop.setSize (2, length);

    for (int c = 0; c < 2; ++c)
    {
        // The interpolator remembers past samples, so each channel gets a fresh one. A mono file
        // feeds both channels.
        juce::WindowedSincInterpolator interpolator;
        const auto* source = fileAudio.getReadPointer (juce::jmin (c, fileAudio.getNumChannels() - 1));
        interpolator.process (ratio, source, loop.getWritePointer (c), length, fileAudio.getNumSamples(), 0);
    }
}

bool WorkbenchAudio::openDevice (juce::AudioDeviceManager& manager)
{
    const auto error = manager.initialise (2, 2, nullptr, true);

    if (error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
    {
        manager.closeAudioDevice();
        return false;
    }

    deviceManager = &manager;
    // With a device open, this calls audioDeviceAboutToStart(), and so prepare(), before the first
    // block arrives.
    manager.addAudioCallback (this);
    return true;
}

void WorkbenchAudio::startOfflineThread()
{
    // run() divides by the rate and uses the scratch buffer, so both must be set up; an earlier
    // prepare() is kept.
    if (sampleRate <= 0.0)
        prepare (offlineSampleRate, offlineBlockSize);

    startThread();
}

void WorkbenchAudio::stop()
{
    if (deviceManager != nullptr)
    {
        deviceManager->removeAudioCallback (this);
        deviceManager = nullptr;
    }

    stopThread (2000);
}

void WorkbenchAudio::prepare (double newRate, int maximumBlockSize)
{
    sampleRate = newRate;
    // At least 1, because the device callback steps by this size and a step of 0 would never end.
    blockSize = juce::jmax (1, maximumBlockSize);
    scratch.setSize (2, blockSize);
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    resampleLoop();
}

void WorkbenchAudio::fillFromLoop (juce::AudioSampleBuffer& buffer, int numSamples)
{
    const int length = loop.getNumSamples();

    for (int done = 0; done < numSamples;)
    {
        // A loop of 1000 samples at position 900 fills a block of 512 with 100 samples, wraps to
        // 0, then copies 412. An empty loop must not get here: the remainder below would divide by
        // zero.
        const int n = juce::jmin (numSamples - done, length - loopPosition);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, done, loop, juce::jmin (c, 1), loopPosition, n);

        done += n;
        loopPosition = (loopPosition + n) % length;
    }
}

// The audio thread, or the offline thread.
void WorkbenchAudio::render (juce::AudioSampleBuffer& buffer)
{
    const int numSamples = buffer.getNumSamples();

    if (loop.getNumSamples() > 0)
        fillFromLoop (buffer, numSamples);

    midi.clear();

    {
        // Suspending takes this same lock, so the state cannot change between the test and the end
        // of the block.
        const juce::ScopedLock sl (processor.getCallbackLock());

        if (processor.isSuspended())
            buffer.clear();
        else
            processor.processBlock (buffer, midi);
    }

    numBlocks.fetch_add (1);
}

void WorkbenchAudio::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

// The audio thread: blocks larger than prepared go through in pieces.
void WorkbenchAudio::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Prepared for 512, a callback of 1200 samples runs as 512, 512 and 176.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        juce::AudioSampleBuffer block (scratch.getArrayOfWritePointers(), 2, n);

        for (int c = 0; c < 2; ++c)
        {
            if (numInputs > 0 && inputs[juce::jmin (c, numInputs - 1)] != nullptr)
                block.copyFrom (c, 0, inputs[juce::jmin (c, numInputs - 1)] + start, n);
            else
                block.clear (c, 0, n);
        }

        render (block);

        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::copy (outputs[c] + start, block.getReadPointer (juce::jmin (c, 1)), n);
    }
}

// Keeps the pace of real time, so meters, timers and the network editor's displays move as they
// would with a device.
void WorkbenchAudio::run()
{
    const double blockMs = 1000.0 * (double) blockSize / sampleRate;
    auto next = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        juce::AudioSampleBuffer block (scratch.getArrayOfWritePointers(), 2, blockSize);
        block.clear();
        render (block);

        // The deadline advances by the exact block time, 10.667 ms for 512 samples at 48000 Hz, so
        // the fraction cut from each wait does not add up to drift. A late block restarts it from
        // now instead of rushing to catch up.
        next += blockMs;
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();

        if (wait > 0.0)
            juce::Thread::wait ((int) wait);
        else
            next = juce::Time::getMillisecondCounterHiRes();
    }
}
} // namespace norvo::workbench

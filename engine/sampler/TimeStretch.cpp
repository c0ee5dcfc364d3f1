/*
 * Stretches and transposes audio through the Rubber Band library, and wraps that engine so a voice
 * can switch it on, reconfigure it and call it with any block size. Input goes to the library in
 * bounded blocks, what it yields collects in a FIFO, and a call takes its frames from the front.
 * The wrapper picks the engine by id, holds the audio format until there is an engine to give it
 * to, and can resample the result. A new start runs preroll before process, so that the engine's
 * latency is used up before audible output. The wrapper's lock separates configuration from
 * processing, except in the unshared calls.
 */
#include "engine/sampler/TimeStretch.h"

#include <cmath>

#include <rubberband/RubberBandStretcher.h>

namespace norvo
{
using RB = RubberBand::RubberBandStretcher;

signal_smith_stretcher::signal_smith_stretcher()
{
    // Building the library object here lets the other methods use the stretcher without a null
    // check.
    configure (numChannels, sampleRate);
}

signal_smith_stretcher::~signal_smith_stretcher() = default;

// Replaces the library object, so its audio history and any pitch preparation are lost, while time
// ratio and pitch carry over through the constructor arguments. A rate outside 8000 to 192000
// leaves the previous one in force.
void signal_smith_stretcher::configure (int channels, double rate)
{
    numChannels = juce::jlimit (1, 2, channels);

    if (rate >= 8000.0 && rate <= 192000.0)
        sampleRate = rate;

    // Real-time mode lets time ratio and pitch change between process calls; without library
    // threads, the work runs in the calling thread.
    const auto options = RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighConsistency
                         | RB::OptionThreadingNever | RB::OptionWindowStandard;

    stretcher = std::make_unique<RB> ((size_t) sampleRate, (size_t) numChannels, options, timeRatio, pitchFactor);
    stretcher->setMaxProcessSize ((size_t) maxBlockFrames);

    // The library grows its buffers when a ratio first needs them: grow them here for the
    // longest ratio, so that a new ratio on the audio thread allocates nothing.
    stretcher->setTimeRatio (maxTimeRatio);
    stretcher->setTimeRatio (timeRatio);

    // Room for what one call can give beyond what it asks for, allocated here and not in process.
    fifo.setSize (numChannels, juce::jmax (blockLength * 4, maxBlockFrames * 4));
    scratch.setSize (numChannels, fifo.getNumSamples());
    fifoFrames = 0;
}

void signal_smith_stretcher::prepareForPitchChanges()
{
    // The library's resampler builds a filter state for each new pitch ratio, in one of two slots
    // it takes in turn: run every ratio of whole semitones over two octaves in both, so that
    // later changes find their room made.
    juce::AudioBuffer<float> silence (numChannels, 512);
    silence.clear();
    const float* in[2] = { silence.getReadPointer (0), silence.getReadPointer (numChannels - 1) };
    float* out[2] = { silence.getWritePointer (0), silence.getWritePointer (numChannels - 1) };

    // 49 is odd, so the second pass meets each ratio at the opposite parity: -24 semitones comes
    // at step 0 and again at step 49, once for either slot.
    for (int step = 0; step < 2 * 49; ++step)
    {
        stretcher->setPitchScale (std::pow (2.0, (step % 49 - 24) / 12.0));
        stretcher->process (in, 512, false);

        // Drained after every step, so that output doesn't pile up in the library.
        while (stretcher->available() > 0)
            stretcher->retrieve (out, (size_t) juce::jmin (stretcher->available(), 512));
    }

    // Puts the voice's own pitch back, then drops the history the silent run left behind.
    stretcher->setPitchScale (pitchFactor);
    stretcher->reset();
    fifoFrames = 0;
}

void signal_smith_stretcher::setBlockAndInterval (int newBlockLength, int newInterval)
{
    blockLength = juce::jmax (64, newBlockLength);
    interval = juce::jmax (16, newInterval);
    configure (numChannels, 44100.0);
}

void signal_smith_stretcher::reset()
{
    stretcher->reset();
    fifoFrames = 0;
}

// Twelve semitones give a factor of 2, and -12 give 0.5.
void signal_smith_stretcher::setTransposeSemitones (double semitones, double tonalityLimit)
{
    setTransposeFactor ((double) std::pow (2.0f, (float) (semitones / 12.0)), tonalityLimit);
}

void signal_smith_stretcher::setTransposeFactor (double factor, double)
{
    // Six octaves either way: the kit's sizes for a factor far past that take it forever to
    // compute, on the audio thread.
    constexpr double lowest = 1.0 / 64.0, highest = 64.0;

    // Written as a negated comparison so that NaN, which fails every comparison, is turned away
    // with zero and negative factors; the current pitch then stays.
    if (! (factor > 0.0) || ! std::isfinite (factor))
        return;

    factor = juce::jlimit (lowest, highest, factor);

    if (factor != pitchFactor)
    {
        pitchFactor = factor;
        stretcher->setPitchScale (factor);
    }
}

double signal_smith_stretcher::getLatency (double ratio) const
{
    // The ratio here is input per output, the inverse of the library's time ratio. The start delay
    // counts output frames, so the ratio converts it to input: a pad of 1000 and a delay of 500 at
    // ratio 2 give 2000 frames.
    return (double) stretcher->getPreferredStartPad() + (double) stretcher->getStartDelay() * ratio;
}

// Empties the library into the FIFO after each block fed, looping because one retrieve may not
// return everything.
void signal_smith_stretcher::pullOutput()
{
    for (;;)
    {
        const auto available = stretcher->available();
        const auto room = fifo.getNumSamples() - fifoFrames;

        if (available <= 0)
            return;

        // With a full FIFO the write position would lie one past the end, so it is held at the
        // last frame; the branch below then leaves these pointers unused. In mono both point to
        // channel 0.
        float* dest[2] = { fifo.getWritePointer (0, juce::jmin (fifoFrames, fifo.getNumSamples() - 1)),
                           fifo.getWritePointer (numChannels - 1, juce::jmin (fifoFrames, fifo.getNumSamples() - 1)) };

        if (room <= 0)
        {
            // The caller stopped asking: drop what the library holds.
            float* sink[2] = { scratch.getWritePointer (0), scratch.getWritePointer (numChannels - 1) };
            stretcher->retrieve (sink, (size_t) juce::jmin (available, scratch.getNumSamples()));
            continue;
        }

        fifoFrames += (int) stretcher->retrieve (dest, (size_t) juce::jmin (available, room));
    }
}

void signal_smith_stretcher::process (const float* const* input, int numInput, float* const* output, int numOutput)
{
    if (numInput > 0 && numOutput > 0)
    {
        // 512 frames in and 1024 out give 2.0, twice as long. A call with no input or no output
        // keeps the last ratio.
        const auto ratio = (double) numOutput / (double) numInput;

        if (ratio != timeRatio)
        {
            timeRatio = ratio;
            stretcher->setTimeRatio (ratio);
        }
    }

    // No block may exceed the size announced by setMaxProcessSize, so longer input is split.
    for (int offset = 0; offset < numInput; offset += maxBlockFrames)
    {
        const auto n = juce::jmin (maxBlockFrames, numInput - offset);
        const float* in[2] = { input[0] + offset, input[juce::jmin (1, numChannels - 1)] + offset };
        stretcher->process (in, (size_t) n, false);
        pullOutput();
    }

    // The library may have yielded less than was asked for, above all just after a reset; the
    // remainder of the output is cleared below.
    const auto n = juce::jmin (numOutput, fifoFrames);

    for (int c = 0; c < numChannels; ++c)
    {
        // Frames taken while inactive, or without an output, still leave the FIFO, which is how
        // preroll discards them.
        if (processingActive && output != nullptr)
        {
            juce::FloatVectorOperations::copy (output[c], fifo.getReadPointer (c), n);
            juce::FloatVectorOperations::clear (output[c] + n, numOutput - n);
        }

        // Moves the rest to the front.
        if (fifoFrames > n)
            std::memmove (fifo.getWritePointer (c), fifo.getReadPointer (c, n), sizeof (float) * (size_t) (fifoFrames - n));
    }

    fifoFrames -= n;
}

//==============================================================================
time_stretch_wrapper::time_stretch_wrapper (bool startEnabled)
{
    engineFactories.push_back ([] (const juce::Identifier& id) -> std::unique_ptr<timestretch_engine_base> {
        if (id == signal_smith_stretcher::getStaticId())
            return std::make_unique<signal_smith_stretcher>();

        return {};
    });

    if (startEnabled)
        setEnabled (true);
}

void time_stretch_wrapper::setEnabled (bool shouldBeEnabled, const juce::Identifier& engineId)
{
    const auto id = engineId.isNull() ? signal_smith_stretcher::getStaticId() : engineId;

    // Nothing happens if the state already matches, so a running engine keeps its history.
    // Enabling with a different id goes on to build a new engine.
    if (shouldBeEnabled == (engine != nullptr) && (engine == nullptr || engine->getEngineId() == id))
        return;

    const juce::ScopedLock sl (lock);

    if (! shouldBeEnabled)
    {
        engine.reset();
        return;
    }

    std::unique_ptr<timestretch_engine_base> created;

    for (auto& f : engineFactories)
        if ((created = f (id)) != nullptr)
            break;

    if (created == nullptr)
        created = std::make_unique<signal_smith_stretcher>();

    // Without a format yet, the engine keeps its own defaults until configure brings one.
    if (numChannels > 0 && sampleRate > 0.0)
        created->configure (numChannels, sampleRate);

    if (pitchChangesExpected)
        created->prepareForPitchChanges();

    created->reset();
    // Moved in only when fully set up; the previous engine is destroyed here.
    engine = std::move (created);
}

void time_stretch_wrapper::prepareForPitchChanges()
{
    const juce::ScopedLock sl (lock);
    pitchChangesExpected = true;

    // Without a format the room is made once, when the format comes.
    if (engine != nullptr && numChannels > 0 && sampleRate > 0.0)
        engine->prepareForPitchChanges();
}

void time_stretch_wrapper::configure (int channels, double rate)
{
    // An unchanged format returns before the lock and leaves the engine's history alone.
    if (channels == numChannels && rate == sampleRate)
        return;

    const juce::ScopedLock sl (lock);
    numChannels = channels;
    sampleRate = rate;

    if (rate > 0.0 && engine != nullptr)
    {
        engine->configure (channels, rate);

        // Must follow configure, whose new library object has none of the earlier preparation.
        if (pitchChangesExpected)
            engine->prepareForPitchChanges();

        engine->reset();
    }
}

void time_stretch_wrapper::setOutputRatio (double ratio)
{
    const juce::ScopedLock sl (lock);
    outputRatio = ratio > 0.0 ? ratio : 1.0;

    // Sized for the largest block so that processing needn't allocate: a ratio of 1.5 gives 6146
    // frames.
    if (outputRatio != 1.0)
        outputBuffer.setSize (2, (int) std::ceil (signal_smith_stretcher::maxBlockFrames * outputRatio) + 2);
}

void time_stretch_wrapper::process (const float* const* input, int numInput, float* const* output, int numOutput)
{
    // The audio thread must not wait for a configuration; the input of a skipped block never
    // reaches the engine.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
    {
        for (int c = 0; c < juce::jmax (1, numChannels); ++c)
            juce::FloatVectorOperations::clear (output[c], numOutput);

        return;
    }

    processUnshared (input, numInput, output, numOutput);
}

void time_stretch_wrapper::processUnshared (const float* const* input, int numInput, float* const* output, int numOutput)
{
    if (engine == nullptr)
    {
        for (int c = 0; c < juce::jmax (1, numChannels); ++c)
            juce::FloatVectorOperations::clear (output[c], numOutput);

        return;
    }

    if (outputRatio == 1.0)
    {
        engine->process (input, numInput, output, numOutput);
        return;
    }

    // At ratio 1.5, 512 output frames need 768 from the engine, which are then read in steps of
    // 1.5.
    const auto numInternal = juce::jlimit (1, outputBuffer.getNumSamples(), (int) std::round (numOutput * outputRatio));
    engine->process (input, numInput, outputBuffer.getArrayOfWritePointers(), numInternal);

    for (int c = 0; c < juce::jmax (1, numChannels); ++c)
    {
        const auto* src = outputBuffer.getReadPointer (c);
        double pos = 0.0;

        for (int i = 0; i < numOutput; ++i, pos += outputRatio)
        {
            // Rounding can leave too few frames: 14 outputs at ratio 0.1 give one internal frame
            // while the position reaches 1.3, so both indices stop at the last frame.
            const auto index = juce::jmin (numInternal - 1, (int) pos);
            const auto next = juce::jmin (numInternal - 1, index + 1);
            // Linear interpolation: position 1.5 lies halfway between frames 1 and 2.
            const auto t = (float) (pos - (double) (int) pos);
            output[c][i] = src[index] + t * (src[next] - src[index]);
        }
    }
}

void time_stretch_wrapper::reset()
{
    const juce::ScopedLock sl (lock);
    resetUnshared();
}

void time_stretch_wrapper::resetUnshared()
{
    if (engine != nullptr)
        engine->reset();
}

void time_stretch_wrapper::setTransposeSemitones (double semitones, double tonality)
{
    if (engine != nullptr)
        engine->setTransposeSemitones (semitones, tonality);
}

double time_stretch_wrapper::getLatency (double ratio) const
{
    return engine != nullptr ? engine->getLatency (ratio) : 0.0;
}

int time_stretch_wrapper::preroll (const float* const* input, double ratio)
{
    const juce::ScopedLock sl (lock);
    return prerollUnshared (input, ratio);
}

// The input must hold at least the latency in frames, since all of it is read; the caller
// continues from the returned count.
int time_stretch_wrapper::prerollUnshared (const float* const* input, double ratio)
{
    if (engine == nullptr || ratio <= 0.0)
        return 0;

    engine->reset();
    const auto numFrames = (int) engine->getLatency (ratio);
    engine->setProcessingActive (false);

    int fed = 0;

    while (fed < numFrames)
    {
        const auto n = juce::jmin (prerollChunk, numFrames - fed);
        const float* in[2] = { input[0] + fed, input[juce::jmax (0, juce::jmin (1, numChannels - 1))] + fed };
        // At ratio 2, 512 frames in ask for 256 out, so the engine already runs at its playing
        // speed. At least one frame is asked for, as zero would leave the old ratio standing.
        engine->process (in, n, nullptr, juce::jmax (1, (int) (n / ratio)));
        fed += n;

        if (fed >= prerollActivationFrames)
            engine->setProcessingActive (true);
    }

    // Also covers a latency below the activation threshold, where the loop never switches
    // processing back on.
    engine->setProcessingActive (true);
    return fed;
}
} // namespace norvo

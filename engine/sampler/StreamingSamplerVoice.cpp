/*
 * Renders one voice from a streamed sample. startNote binds a sound to the loader and sets the
 * speed; each renderNextBlock then fetches source frames from the loader, interpolates them and
 * moves voiceUptime, the position in source frames that the loader is told to follow. A release
 * start takes a second path, which fades two signals in the shared work buffer and then moves
 * voiceUptime into the release audio. With stretching on, interpolation runs at unit speed and the
 * stretcher, filled first by a pre-roll, changes pitch and time. Buffers and pitch must be set
 * before a note starts; the sample's end and failures lead to resetVoice.
 */
#include "engine/sampler/StreamingSamplerVoice.h"

#include <algorithm>
#include <cmath>

namespace norvo
{
StreamingSamplerVoice::StreamingSamplerVoice (SampleThreadPool* pool) : loader (pool)
{
    stretchRatio = 1.0;
    constUptimeDelta = 1.0;
}

StreamingSamplerVoice::~StreamingSamplerVoice()
{
    // The loader can still hold a pointer to this voice for a pre-roll, so it is cleared before
    // the members go away.
    loader.setStretchVoice (nullptr);
}

int StreamingSamplerVoice::getVoiceBufferSize (int blockSize) noexcept
{
    // Sized for the highest ratio plus eight frames, with half as much again in reserve: a block
    // of 512 gives 1.5 * (512 * 16 + 8) = 12300 frames.
    return (int) std::ceil (1.5 * ((double) blockSize * maxEntirePitchRatio + 8.0));
}

void StreamingSamplerVoice::prepareToPlay (double sampleRate, int blockSize)
{
    setCurrentPlaybackSampleRate (sampleRate);
    // Eight blocks equal one block read at maxStreamingPitchRatio, so raising that bound means
    // raising this factor too.
    loader.setMinimumBufferSize (8 * blockSize);

    const auto prerollFrames = 2 * (signal_smith_stretcher::maxBlockFrames + signal_smith_stretcher::defaultBlockLength);
    prerollBuffer.setSize (2, prerollFrames);
    // The source is four frames longer than its target because interpolation also reads the frame
    // after the last position.
    prerollSource.setSize (2, prerollFrames + 4);
    preparedBlockSize = blockSize;
    // Runs last: it reads both preparedBlockSize and the length just given to prerollSource.
    sizeFixedScratch();
}

void StreamingSamplerVoice::setStreamingBufferDataType (bool shouldBeFloat)
{
    loader.setStreamingBufferDataType (shouldBeFloat);

    if (prerollSource.isFloatingPoint != shouldBeFloat)
    {
        // The length is saved first, as replacing the buffer drops it; the type is then set before
        // setSize so that the new storage is made in that format.
        const auto frames = prerollSource.numSamples;
        prerollSource = Buffer();
        prerollSource.isFloatingPoint = shouldBeFloat;
        prerollSource.setSize (2, frames);
    }

    sizeFixedScratch();
}

void StreamingSamplerVoice::setVoiceBuffer (Buffer* b)
{
    voiceBuffer = b;
    reserveVoiceBufferRanges();
}

// A short loop that crosses quarters of other shifts brings a new range with every pass, more
// than a list holds inline; the audio thread must not grow it.
void StreamingSamplerVoice::reserveVoiceBufferRanges()
{
    // Only 16-bit buffers carry normalisation ranges. One per sample plus one covers the worst
    // case, and this must run again whenever the buffer or its size changes.
    if (voiceBuffer != nullptr && ! voiceBuffer->isFloatingPoint)
        voiceBuffer->reserveNormalisationRanges (voiceBuffer->numSamples + 1);
}

void StreamingSamplerVoice::sizeFixedScratch()
{
    reserveVoiceBufferRanges();

    // Float data is read in place, so the scratch memory is given back.
    if (loader.isUsingFloatBuffers())
    {
        fixedScratch.setSize (0, 0);
        prerollScratch.setSize (0, 0);
        return;
    }

    // Channels 0 and 1 take the block, 2 and 3 the release audio, so both can be present at once.
    // The lower bound of 1 gives a usable size before prepareToPlay has run.
    fixedScratch.setSize (4, getVoiceBufferSize (juce::jmax (1, preparedBlockSize)));
    prerollScratch.setSize (2, prerollSource.numSamples);
}

void StreamingSamplerVoice::updateStretcherFormat()
{
    if (auto* s = loader.getLoadedSound())
        stretcher.configure (s->isStereo() ? 2 : 1, s->getSampleRate());
}

void StreamingSamplerVoice::startNote (int, float, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<StreamingSamplerSound*> (s);

    // The loader, the sound and the work buffer must agree on the sample format, since blocks are
    // copied between them; a voice buffer not yet set does not count against the note.
    const bool typeMatches = sound != nullptr && sound->usesFloatData() == loader.isUsingFloatBuffers()
                             && (voiceBuffer == nullptr || voiceBuffer->isFloatingPoint == sound->usesFloatData());

    if (sound == nullptr || ! typeMatches || sound->getSampleLength() < 1 || sound->getSampleRate() <= 0.0)
    {
        resetVoice();
        return;
    }

    // The rate came with the preload: nothing here opens a file.
    if (stretcher.isEnabled())
        stretcher.configure (sound->isStereo() ? 2 : 1, sound->getSampleRate());

    // A start offset never reaches past the preload buffer, which holds the start modulation.
    const auto startOffset = juce::jlimit (0, juce::jmax (0, sound->getPreloadBuffer().numSamples - 1), sampleStartModValue);
    // The loader can refuse the sound; the voice then returns to idle with no state of the new
    // note set.
    if (! loader.startNote (sound, startOffset))
    {
        resetVoice();
        return;
    }

    voiceUptime = startOffset;

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : sound->getSampleRate();
    // uptimeDelta arrives as the pure pitch ratio and leaves as source frames per output frame: a
    // 44100 Hz sound at 48000 Hz, one octave up, gives 0.91875 * 2 = 1.8375. As the value is
    // scaled in place, the ratio must be set afresh before each note.
    uptimeDelta = sound->getSampleRate() / rate * uptimeDelta;
    uptimeDelta = juce::jmin (uptimeDelta, sound->isEntireSampleLoaded() ? maxEntirePitchRatio : maxStreamingPitchRatio);
    constUptimeDelta = uptimeDelta;

    releaseStartPending = false;
    releaseFadeRemaining = 0.0;
    releaseFadeLength = 0;
    gainFactor = 1.0f;
    active = true;
    // The pre-roll waits for the first block, because it depends on the stretch ratio and pitch
    // data in force then.
    stretchNeedsInit = stretcher.isEnabled();
}

void StreamingSamplerVoice::releaseSound()
{
    loader.reset();
    clearCurrentNote();
}

// Both arguments are ignored: the note ends at once, without a tail. Fades are the job of the
// release start or of the owner.
void StreamingSamplerVoice::stopNote (float, bool)
{
    releaseSound();
}

void StreamingSamplerVoice::resetVoice()
{
    releaseStartPending = false;
    releaseFadeRemaining = 0.0;
    releaseFadeLength = 0;
    active = false;
    loader.setReadMode (0);
    voiceUptime = 0.0;
    uptimeDelta = 1.0;
    releaseSound();
}

//==============================================================================
StreamingSamplerVoice::Source StreamingSamplerVoice::getSource (const SampleLoader::BlockSource& b,
                                                                juce::AudioBuffer<float>& scratch,
                                                                int firstScratchChannel, int maxFrames) noexcept
{
    // An empty Source has a null left pointer, which interpolate answers with 0 frames written;
    // callers then clear the output, so missing data turns into silence.
    if (b.buffer == nullptr || b.numFrames <= 0)
        return {};

    if (! b.buffer->isFloatingPoint)
    {
        // The count is bound by the request, the caller's cap, what lies behind the offset and the
        // scratch size, so conversion stays inside both buffers.
        const auto n = juce::jmin (juce::jmin (b.numFrames, maxFrames), b.buffer->numSamples - b.offset, scratch.getNumSamples());

        if (n <= 0 || scratch.getNumChannels() < firstScratchChannel + 2)
            return {};

        float* dest[] = { scratch.getWritePointer (firstScratchChannel), scratch.getWritePointer (firstScratchChannel + 1) };
        b.buffer->convertToFloat (dest, 2, b.offset, n);
        return { dest[0], dest[1], n };
    }

    if (b.buffer->getFloatBuffer().getNumChannels() == 0)
        return {};

    const auto& f = b.buffer->getFloatBuffer();
    const auto* l = f.getReadPointer (0, b.offset);
    // Mono data serves both sides through the same pointer, so later code need not tell mono from
    // stereo.
    const auto* r = f.getNumChannels() > 1 ? f.getReadPointer (1, b.offset) : l;
    return { l, r, juce::jmin (b.numFrames, f.getNumSamples() - b.offset) };
}

int StreamingSamplerVoice::interpolate (const Source& s, double fraction, double increment, const float* pitch,
                                        float* outL, float* outR, int numFrames) const noexcept
{
    if (s.left == nullptr)
        return 0;

    // s[i + 1] must exist for every frame written.
    const auto lastIndex = s.numFrames - 1;

    // At the source's own rate from a whole frame, the next frame's weight is 0 in every frame:
    // the frames are copied.
    if (pitch == nullptr && increment == 1.0 && fraction >= 0.0 && fraction < (double) lastIndex
        && fraction == std::floor (fraction))
    {
        const auto start = (int) fraction;
        const auto n = juce::jmin (numFrames, lastIndex - start);
        std::copy_n (s.left + start, n, outL);
        std::copy_n (s.right + start, n, outR);
        return n;
    }

    // The position is kept as a double and the weight comes from its fraction. From 0.25 with
    // increment 1.5 the positions are 0.25, 1.75 and 3.25; with five source frames the next one,
    // 4.75, has no right neighbour, so 3 frames are written. The first is 0.25 * s[1] + 0.75 *
    // s[0].
    double p = fraction;
    int written = 0;

    for (; written < numFrames; ++written)
    {
        const auto i = (int) p;

        if (i >= lastIndex || i < 0)
            break;

        const auto t = (float) (p - (double) i);
        outL[written] = t * s.left[i + 1] + (1.0f - t) * s.left[i];
        outR[written] = t * s.right[i + 1] + (1.0f - t) * s.right[i];
        // Each pitch value is the step to the following frame, so it is applied after the current
        // one is written.
        p += pitch != nullptr ? (double) pitch[written] : increment;
    }

    return written;
}

void StreamingSamplerVoice::trackPeak (const float* outL, int numFrames) noexcept
{
    auto* sound = loader.getLoadedSound();
    auto* rs = sound != nullptr ? sound->getReleaseStartData() : nullptr;

    if (rs == nullptr || numFrames <= 0)
        return;

    const auto p = juce::FloatVectorOperations::findMaximum (outL, numFrames);
    // Both extremes count, as the loudest sample may be negative: a block between -0.8 and 0.3 has
    // a peak of 0.8.
    const auto m = juce::jmax (std::abs (p), std::abs (juce::FloatVectorOperations::findMinimum (outL, numFrames)));
    const auto options = sound->getReleaseStartOptions();
    const auto smoothing = options != nullptr ? options->peakSmoothing : 0.96f;
    const auto r = rs->runningPeak.load();
    // A louder block takes over at once, a quieter one is smoothed: at 0.96, a running peak of 0.5
    // followed by 0.25 gives 0.24 + 0.02 = 0.26.
    rs->runningPeak.store (m > r ? m : m * smoothing + r * (1.0f - smoothing));
}

void StreamingSamplerVoice::finishReleaseCrossfade (StreamingSamplerSound* sound, double fraction) noexcept
{
    releaseFadeRemaining -= framesThisBlock + fraction;

    if (releaseFadeRemaining <= 0.0)
    {
        const auto intoRelease = (double) releaseFadeLength - releaseFadeRemaining;
        // The overshoot carries over. With a fade of 1000, 100 remaining and a block of 256 from a
        // whole frame, the remainder is -156, so the voice is 1156 frames into the release. The
        // block length is taken off here because renderNextBlock adds it to voiceUptime
        // afterwards.
        voiceUptime = (double) (sound->getReleaseStart() - sound->getSampleStart()) + intoRelease - framesThisBlock;
        releaseFadeRemaining = 0.0;
        loader.setSwitchToReleaseStart();
        loader.setReadMode (1);
    }
}

void StreamingSamplerVoice::renderReleaseCrossfade (const SampleLoader::BlockSource& b, double fraction,
                                                    double increment, const float* pitch, float* outL, float* outR,
                                                    int numFrames) noexcept
{
    auto* sound = loader.getLoadedSound();
    auto* rs = sound->getReleaseStartData();
    const auto options = sound->getReleaseStartOptions();

    // Runs on the first block of a fade only; the gain and length chosen here hold until it ends.
    if (releaseStartPending)
    {
        gainFactor = 1.0f;

        if (options != nullptr && options->gainMatchingMode == StreamingHelpers::ReleaseStartOptions::Volume)
            gainFactor = rs->releasePeak > 0.0f ? juce::jlimit (0.0f, 4.0f, rs->runningPeak.load() / rs->releasePeak) : 1.0f;

        releaseFadeLength = juce::jmax (1, options != nullptr ? options->releaseFadeTime : 4096);
        releaseFadeRemaining = releaseFadeLength;
        releaseStartPending = false;
    }

    auto& work = *voiceBuffer;
    auto n = juce::jmin ((int) std::ceil (framesThisBlock + fraction) + 2, work.numSamples);

    // The ramp below writes into the audio, so it works on a copy and leaves the loader's data as
    // it was.
    if (b.buffer != &work)
        work.copyFrom (*b.buffer, 0, b.offset, n);

    n = juce::jmin (n, b.numFrames);

    const auto gamma = options != nullptr ? options->fadeGamma : 1.0f;
    const auto len = (float) releaseFadeLength;
    // The outgoing gain follows the remaining share of the fade: 1000 of 4000 frames left and n =
    // 256 ramp from 0.25 to 0.186.
    const auto from = (float) juce::jmax (releaseFadeRemaining, 0.0) / len;
    const auto to = (float) juce::jmax (releaseFadeRemaining - n, 0.0) / len;

    for (int c = 0; c < work.numChannels; ++c)
        work.applyGainRamp (c, 0, n, from, to, gamma);

    const auto releasePosition = releaseFadeLength - (int) releaseFadeRemaining;
    // Zero or negative once the release audio is used up; the old signal then fades out alone.
    const auto numRelease = juce::jmin (n, rs->buffer.numSamples - releasePosition);

    if (! work.isFloatingPoint)
    {
        // 16-bit material mixes as floats in the scratch; the release audio joins it there.
        const auto current = getSource ({ &work, 0, n }, fixedScratch);

        if (numRelease > 0 && current.left != nullptr)
        {
            // Converted from channel 2 on, because current still points into channels 0 and 1.
            const auto release = getSource ({ &rs->buffer, releasePosition, numRelease }, fixedScratch, 2);

            for (int c = 0; c < 2 && release.left != nullptr; ++c)
                juce::FloatVectorOperations::addWithMultiply (fixedScratch.getWritePointer (c), c == 0 ? release.left : release.right,
                                                              gainFactor, juce::jmin (release.numFrames, current.numFrames));
        }

        finishReleaseCrossfade (sound, fraction);
        const auto written = interpolate (current, fraction, increment, pitch, outL, outR, numFrames);
        juce::FloatVectorOperations::clear (outL + written, numFrames - written);
        juce::FloatVectorOperations::clear (outR + written, numFrames - written);
        return;
    }

    if (numRelease > 0)
    {
        auto& w = work.getFloatBuffer();
        const auto& rb = rs->buffer.getFloatBuffer();

        for (int c = 0; c < w.getNumChannels(); ++c)
            w.addFrom (c, 0, rb, juce::jmin (c, rb.getNumChannels() - 1), releasePosition, numRelease, gainFactor);
    }

    finishReleaseCrossfade (sound, fraction);

    const auto written = interpolate (getSource ({ &work, 0, n }, fixedScratch), fraction, increment, pitch, outL, outR, numFrames);
    juce::FloatVectorOperations::clear (outL + written, numFrames - written);
    juce::FloatVectorOperations::clear (outR + written, numFrames - written);
}

void StreamingSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    auto* sound = loader.getLoadedSound();

    if (sound == nullptr || voiceBuffer == nullptr || numSamples <= 0)
    {
        resetVoice();
        return;
    }

    const bool stretching = stretcher.isEnabled() && stretchBuffer != nullptr;
    double increment = uptimeDelta;
    const float* pitch = pitchData;
    int framesToWrite = numSamples;
    float* outL = output.getWritePointer (0, startSample);
    float* outR = output.getWritePointer (juce::jmin (1, output.getNumChannels() - 1), startSample);

    if (stretching)
    {
        // Source frames per block follow the stretch ratio, replacing the owner's value: 512
        // output frames at 1.5 consume 768.
        framesThisBlock = numSamples * stretchRatio;
        // The speed becomes a transposition, so a ratio of 2 is 12 semitones. Only the first pitch
        // value of the block counts here.
        const auto semitones = 12.0 * std::log2 (uptimeDelta * (pitchData != nullptr ? (double) pitchData[0] : 1.0));

        if (stretchNeedsInit)
        {
            updateStretcherFormat();

            if (stretcher.getOutputRatio() != 1.0)
                stretcher.setOutputRatio (1.0);

            stretcher.setTransposeSemitones (semitones, tonality);

            if (stretchLatencyMode == 2 || loader.isSynchronous())
            {
                preroll();
            }
            else
            {
                // Told before the job is queued, so the owner never hears "done" before "busy".
                if (prerollCallback)
                    prerollCallback (true, voiceIndex);

                loader.setStretchVoice (this);
                loader.clearCancelled();

                if (! loader.requestJob())
                {
                    // Undoes the registration and pairs the earlier "busy" with a "done", or the
                    // owner would go on waiting.
                    loader.setStretchVoice (nullptr);

                    if (prerollCallback)
                        prerollCallback (false, voiceIndex);

                    resetVoice();
                    return;
                }
            }

            stretchNeedsInit = false;
        }
        else
        {
            stretcher.setTransposeSemitones (semitones, tonality);
        }

        // The pre-roll on the loading thread still uses the stretcher and moves voiceUptime, so
        // this block is skipped and the output stays as it was handed in.
        if (loader.getStretchVoice() == this)
            return;

        // Pitch is the stretcher's task from here on; applying it in the interpolation as well
        // would transpose twice.
        increment = 1.0;
        pitch = nullptr;
        framesToWrite = juce::jmin ((int) std::round (framesThisBlock), stretchBuffer->getNumSamples());
        outL = stretchBuffer->getWritePointer (0);
        outR = stretchBuffer->getWritePointer (juce::jmin (1, stretchBuffer->getNumChannels() - 1));
    }

    // The loader works in whole frames, so the part between two frames is passed to the
    // interpolation separately.
    const auto fraction = voiceUptime - std::floor (voiceUptime);
    const auto needed = framesThisBlock + fraction;

    // The work buffer was sized at prepare; a block that would need more is cut to it.
    const auto limit = (double) voiceBuffer->numSamples - 3.0;
    const auto framesNeeded = juce::jlimit (0.0, juce::jmax (0.0, limit), needed);
    const auto block = loader.getBufferForThisBlock (*voiceBuffer, framesNeeded);

    if ((releaseStartPending || releaseFadeRemaining > 0.0) && sound->getReleaseStartData() != nullptr)
    {
        renderReleaseCrossfade (block, fraction, increment, pitch, outL, outR, framesToWrite);
    }
    else
    {
        // A request on a sound without release audio is dropped and normal playback goes on.
        releaseStartPending = false;
        releaseFadeRemaining = 0.0;

        // Three extra frames cover the cut-off fraction and the right neighbour: 256.4 needed
        // frames convert 259.
        const auto written = interpolate (getSource (block, fixedScratch, 0, (int) framesNeeded + 3), fraction, increment, pitch, outL, outR, framesToWrite);
        juce::FloatVectorOperations::clear (outL + written, framesToWrite - written);

        // With a mono output both pointers are equal, and the check spares a second pass; for the
        // gain below, that pass would apply it twice.
        if (outR != outL)
            juce::FloatVectorOperations::clear (outR + written, framesToWrite - written);

        // A matched gain outlasts the crossfade, otherwise the level would jump at its end. Peaks
        // are not tracked then, as they would describe the scaled release.
        if (gainFactor != 1.0f)
        {
            juce::FloatVectorOperations::multiply (outL, gainFactor, framesToWrite);

            if (outR != outL)
                juce::FloatVectorOperations::multiply (outR, gainFactor, framesToWrite);
        }
        else
        {
            trackPeak (outL, framesToWrite);
        }
    }

    voiceUptime += framesThisBlock;

    if (stretching)
    {
        const float* in[2] = { stretchBuffer->getReadPointer (0), stretchBuffer->getReadPointer (juce::jmin (1, stretchBuffer->getNumChannels() - 1)) };
        float* out[2] = { output.getWritePointer (0, startSample),
                          output.getWritePointer (juce::jmin (1, output.getNumChannels() - 1), startSample) };
        // Takes framesToWrite frames in and gives numSamples out, which is where the length
        // changes.
        stretcher.process (in, framesToWrite, out, numSamples);

        // For a mono sound the stretcher was configured with one channel, so the right side is
        // copied from the left.
        if (! sound->isStereo() && output.getNumChannels() > 1)
            juce::FloatVectorOperations::copy (out[1], out[0], numSamples);
    }

    // Told after voiceUptime has its final value for the block, including a jump into the release.
    // On failure the block is silenced before the voice stops.
    if (! loader.advanceReadIndex (voiceUptime))
    {
        output.clear (startSample, numSamples);
        resetVoice();
        return;
    }

    const auto length = (double) sound->getSampleLength();

    if (sound->isLooping())
    {
        // A looping sound ends only in read mode 1, which finishReleaseCrossfade sets; until then
        // voiceUptime may pass the sample length.
        if (loader.getReadMode() == 1 && voiceUptime > length)
            resetVoice();
    }
    else if (voiceUptime >= length)
    {
        resetVoice();
    }
}

//==============================================================================
void StreamingSamplerVoice::preroll()
{
    auto* sound = loader.getLoadedSound();

    if (sound == nullptr)
        return;

    // Capped to the buffer made in prepareToPlay, so a long latency cannot write past it.
    const auto latency = juce::jmin ((int) std::ceil (stretcher.getLatency (stretchRatio)), prerollBuffer.getNumSamples());
    const auto fraction = voiceUptime - std::floor (voiceUptime);
    prerollSource.clear();
    sound->fillSampleBuffer (prerollSource, juce::jmin (latency + 2, prerollSource.numSamples), (int) voiceUptime, 0,
                             ! loader.isSynchronous() && stretchLatencyMode == 2);

    prerollBuffer.clear();
    // Resampling at unit speed from the fractional position puts the stretcher's input on whole
    // frames.
    interpolate (getSource ({ &prerollSource, 0, prerollSource.numSamples }, prerollScratch), fraction, 1.0, nullptr,
                 prerollBuffer.getWritePointer (0), prerollBuffer.getWritePointer (1), latency);
    const float* in[2] = { prerollBuffer.getReadPointer (0), prerollBuffer.getReadPointer (sound->isStereo() ? 1 : 0) };

    // The frames consumed by the stretcher count as played, so the next block continues behind
    // them.
    voiceUptime += stretcher.preroll (in, stretchRatio);

    if (! loader.advanceReadIndex (voiceUptime))
        resetVoice();
}

void StreamingSamplerVoice::runStretchPreroll()
{
    preroll();

    // Answers the "busy" sent when the job was queued, also when the pre-roll ended in resetVoice.
    if (prerollCallback)
        prerollCallback (false, voiceIndex);
}
} // namespace norvo

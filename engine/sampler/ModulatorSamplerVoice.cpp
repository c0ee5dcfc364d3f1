#include "engine/sampler/ModulatorSamplerVoice.h"

#include "engine/core/controller/MainController.h"
#include "engine/sampler/ModulatorSampler.h"

#include <cmath>

namespace norvo
{
// One microphone position: its streaming voice, the buffers it reads and stretches with, and the
// view of the voice buffer's channel pair it renders into.
struct ModulatorSamplerVoice::Stream
{
    explicit Stream (SampleThreadPool* pool) : voice (pool) {}

    StreamingSamplerVoice voice;
    StreamingSamplerSound::Buffer workBuffer;
    juce::AudioBuffer<float> stretchBuffer;
    juce::AudioBuffer<float> output;
    std::vector<float> pitchIncrements;
    double startDelta = 1.0;
    double maxDelta = StreamingSamplerVoice::maxStreamingPitchRatio;
    bool playing = false;
};

namespace
{
using EnvelopeTable = ModulatorSamplerSound::EnvelopeTable;

// The voice's stretcher takes 1/16 to 2.
double limitStretchRatio (double r) noexcept
{
    return juce::jlimit (0.0625, 2.0, r);
}
} // namespace

ModulatorSamplerVoice::ModulatorSamplerVoice (ModulatorSampler& s, SampleThreadPool* pool, int numMicPositions)
    : ModulatorSynthVoice (s), sampler (s), loadingPool (pool)
{
    for (int i = 0; i < juce::jmax (1, numMicPositions); ++i)
        streams.push_back (std::make_unique<Stream> (pool));

    // The pool queues jobs by weak reference: made here, so that queuing allocates nothing.
    const juce::WeakReference<SampleThreadPool::Job> warmUp (&purger);
}

ModulatorSamplerVoice::~ModulatorSamplerVoice()
{
    // A queued load must not find the voice gone.
    purger.signalJobShouldExit();

    while (purger.isRunning())
        juce::Thread::yield();
}

void ModulatorSamplerVoice::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynthVoice::prepareToPlay (sampleRate, blockSize);
    voiceBuffer.setSize (2 * (int) streams.size(), juce::jmax (blockSize, voiceBuffer.getNumSamples()), false, true, true);

    for (auto& s : streams)
    {
        s->workBuffer.setSize (2, StreamingSamplerVoice::getVoiceBufferSize (blockSize));
        s->workBuffer.clear();
        s->voice.setVoiceBuffer (&s->workBuffer);
        s->stretchBuffer.setSize (2, StreamingSamplerVoice::getVoiceBufferSize (blockSize));
        s->voice.setStretchBuffer (&s->stretchBuffer);
        s->voice.setCurrentPlaybackSampleRate (sampleRate);
        s->voice.prepareToPlay (sampleRate, blockSize);
        s->pitchIncrements.assign ((size_t) juce::jmax (blockSize, (int) s->pitchIncrements.size()), 0.0f);
    }
}

// Audio thread: whether a stream that plays has not loaded its preload yet (lazy load).
bool ModulatorSamplerVoice::needsPreloadFirst (const ModulatorSamplerSound& sound) const
{
    for (int m = 0; m < juce::jmin (sound.getNumMultiMicSamples(), (int) streams.size()); ++m)
        if (auto* st = sound.getSound (m); st != nullptr && ! st->isPurged() && ! st->isMissing()
                                           && st->getPreloadBuffer().numSamples == 0)
            return true;

    return false;
}

// Audio thread: the base starts voices without a hook, so a new start stamp starts the streams.
void ModulatorSamplerVoice::startStreaming()
{
    startedStamp = getStartStamp();

    for (auto& s : streams)
    {
        s->voice.resetVoice();
        s->playing = false;
    }

    auto* sound = dynamic_cast<ModulatorSamplerSound*> (getCurrentSound());

    if (sound == nullptr)
        return;

    if (playFromPurge && loadingPool != nullptr && needsPreloadFirst (*sound))
    {
        // The load of an earlier start is still under way: this note stays silent and ends,
        // as a stream without its preload cannot start.
        if (purger.isQueued() || purger.isRunning())
            return;

        // A clearing of the queue that dropped an earlier start asked the job to stop: this
        // start is a new one.
        purger.resetJob();

        // The reference keeps the sound alive for the job; it is dropped on the loading thread.
        purger.sound = sound;
        purgerDone.store (false);
        waitingForPurger.store (true);

        if (nonRealtime)
        {
            purger.runJob();
        }
        else if (! loadingPool->addJob (&purger))
        {
            // A full queue drops the note like a busy load does.
            waitingForPurger.store (false);
            return;
        }

        if (! purgerDone.load())
            return;

        waitingForPurger.store (false);
    }

    startVoiceInternal (*sound);
}

// Audio thread: a share of the start-modulation range, or an offset in frames within it.
int ModulatorSamplerVoice::getStartOffset (const StreamingSamplerSound& stream) const noexcept
{
    const auto range = stream.getSampleStartModulation();

    if (sampleStartModValue >= 0.0f)
        return (int) ((float) range * juce::jmin (sampleStartModValue, 1.0f));

    return juce::jlimit (0, range, (int) -sampleStartModValue);
}

// Audio thread.
void ModulatorSamplerVoice::startVoiceInternal (ModulatorSamplerSound& sound)
{
    const auto played = getCurrentlyPlayingNote();
    const auto semitones = sampler.isPitchTracking() ? (double) (played - sound.getRootNote()) : 0.0;
    auto* mc = sampler.getMainController();
    const auto globalPitch = mc != nullptr ? mc->getGlobalPitchFactor() : 1.0;
    const auto pitch = globalPitch * std::pow (2.0, semitones / 12.0) * sound.getPitchFactor();
    const auto velocity = (float) getCurrentEvent().getVelocity() / 127.0f;

    for (int m = 0; m < (int) streams.size(); ++m)
    {
        auto& s = *streams[(size_t) m];
        auto* stream = sound.getSound (m);

        // Positions without audio or switched off stay silent.
        if (stream == nullptr || stream->isPurged() || stream->isMissing())
            continue;

        s.voice.setPitchFactor (pitch);
        const auto startOffset = getStartOffset (*stream);
        s.voice.setSampleStartModValue (startOffset);

        if (m == 0 && sampler.getLastStartedVoice() == this)
        {
            const auto range = stream->getSampleStartModulation();
            sampler.setDisplaySound (&sound, range > 0 ? (double) startOffset / (double) range : 0.0);
        }

        if (s.voice.getStretcher().isEnabled())
            s.voice.setStretchRatio (limitStretchRatio (sampler.getStretchRatioForVoiceStart (getVoiceIndex(), sound, *stream)));

        s.voice.startNote (played, velocity, stream, 0);
        s.playing = s.voice.isActive();

        // The pitch chain moves the stream's rate from here on, never past what it can stream.
        s.startDelta = s.voice.getUptimeDelta();
        s.maxDelta = stream->isEntireSampleLoaded() ? StreamingSamplerVoice::maxEntirePitchRatio
                                                    : StreamingSamplerVoice::maxStreamingPitchRatio;
    }

    const auto g = sound.getGain() * sound.getNormalizedGain() * sound.getVelocityCrossfadeGain (getCurrentEvent().getVelocity())
                   * sampler.getGroupGain (sound.getRRGroup());
    gains[0] = g * sound.getLeftPanGain();
    gains[1] = g * sound.getRightPanGain();

    if (auto* filters = sampler.getEnvelopeFilterBank(); filters != nullptr && sound.getEnvelope (EnvelopeTable::LowPassTable) != nullptr)
        filters->resetVoice (getVoiceIndex());
}

// Audio thread: the play position of the first position that plays, in frames from the start.
double ModulatorSamplerVoice::getPlayPosition() const noexcept
{
    for (auto& s : streams)
        if (s->playing)
            return s->voice.getVoiceUptime();

    return 0.0;
}

// Audio thread.
void ModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    voiceBuffer.clear (startSample, numSamples);

    if (getStartStamp() != startedStamp)
        startStreaming();

    if (waitingForPurger.load())
    {
        if (! purgerDone.load())
            return;

        waitingForPurger.store (false);

        if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (getCurrentSound()))
            startVoiceInternal (*sound);
    }

    auto* sound = dynamic_cast<ModulatorSamplerSound*> (getCurrentSound());

    if (sound == nullptr)
        return;

    const auto positionBefore = getPlayPosition();
    auto* pitchEnvelope = sound->getEnvelope (EnvelopeTable::PitchTable);
    const auto envelopePitch = pitchEnvelope != nullptr ? (double) pitchEnvelope->getUptimeValue (positionBefore) : 1.0;

    for (int m = 0; m < (int) streams.size(); ++m)
    {
        auto& s = *streams[(size_t) m];

        if (! s.playing || ! s.voice.isActive())
            continue;

        if (timeVariant)
            s.voice.setStretchRatio (limitStretchRatio (sampler.getStretchRatio (getVoiceIndex())));

        const auto level = sampler.getChannelData (m).level;
        s.output.setDataToReferTo (voiceBuffer.getArrayOfWritePointers() + 2 * m, 2, voiceBuffer.getNumSamples());
        applyPitchModulation (s, startSample, numSamples, envelopePitch);
        s.voice.renderNextBlock (s.output, startSample, numSamples);

        for (int c = 0; c < 2; ++c)
            s.output.applyGain (c, startSample, numSamples, gains[(size_t) c] * level);
    }

    applyEnvelopes (*sound, positionBefore, startSample, numSamples);

    if (sampler.isUsingCrossfadeGroups())
        applyGroupCrossfade (*sound, startSample, numSamples);

    if (sampler.getLastStartedVoice() == this)
        sampler.setDisplayPosition (getDisplayPosition (*sound));
}

// Audio thread: the playing position as a share of the sample, folded into the loop once it
// has passed the loop's end; reversed sounds run from 1 down to 0.
double ModulatorSamplerVoice::getDisplayPosition (const ModulatorSamplerSound& sound) const noexcept
{
    const auto* s = sound.getSound (0);
    const int length = s != nullptr ? s->getSampleLength() : 0;

    if (length <= 0)
        return 0.0;

    auto position = getPlayPosition();

    if (s->isLooping())
    {
        const auto loopStart = (double) (s->getLoopStart() - s->getSampleStart());
        const auto loopLength = (double) (s->getLoopEnd() - s->getLoopStart());

        if (position > loopStart + loopLength)
            position = loopStart + std::fmod (position - loopStart, loopLength);
    }

    const auto share = juce::jlimit (0.0, 1.0, position / (double) length);
    return sound.isReversed() ? 1.0 - share : share;
}

// Audio thread: the sound's volume envelope ramps across the block when it moves, and its
// low-pass envelope drives the sampler's filter bank.
void ModulatorSamplerVoice::applyEnvelopes (const ModulatorSamplerSound& sound, double positionBefore, int startSample, int numSamples)
{
    const auto positionAfter = getPlayPosition();

    if (auto* gain = sound.getEnvelope (EnvelopeTable::GainTable))
    {
        const auto g0 = gain->getUptimeValue (positionBefore);
        const auto g1 = gain->getUptimeValue (positionAfter);

        for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
        {
            if (std::abs (g1 - g0) >= 0.001f)
                voiceBuffer.applyGainRamp (c, startSample, numSamples, g0, g1);
            else
                voiceBuffer.applyGain (c, startSample, numSamples, g0);
        }
    }

    if (auto* lowPass = sound.getEnvelope (EnvelopeTable::LowPassTable))
        if (auto* filters = sampler.getEnvelopeFilterBank())
            filters->applyEnvelopeFilter (getVoiceIndex(), voiceBuffer, startSample, numSamples,
                                          (double) lowPass->getUptimeValue (positionBefore));
}

// Audio thread: the sound's group fades by its table over the "Group Fade" chain.
void ModulatorSamplerVoice::applyGroupCrossfade (const ModulatorSamplerSound& sound, int startSample, int numSamples)
{
    const auto* values = sampler.calculateCrossfadeValuesForVoice (getVoiceIndex(), startSample, numSamples, sound.getRRGroup() - 1);
    const auto gain = sampler.isGroupFadeActive() ? sampler.getCrossfadeGain() : 1.0f;

    for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
    {
        auto* d = voiceBuffer.getWritePointer (c, startSample);

        if (values != nullptr)
            juce::FloatVectorOperations::multiply (d, values + startSample, numSamples);

        if (gain != 1.0f)
            juce::FloatVectorOperations::multiply (d, gain, numSamples);
    }
}

// Audio thread: the pitch chain's factors, per frame or for the block, scale the stream's rate.
void ModulatorSamplerVoice::applyPitchModulation (Stream& s, int startSample, int numSamples, double envelopePitch) noexcept
{
    const auto* values = getPitchValues();

    // The stretcher transposes by one factor per block.
    if (values == nullptr || numSamples > (int) s.pitchIncrements.size() || s.voice.getStretcher().isEnabled())
    {
        const auto factor = values != nullptr ? (double) values[startSample] * getScriptPitchValue() : getConstantPitchFactor();
        const auto delta = juce::jmin (s.maxDelta, s.startDelta * factor * envelopePitch);
        s.voice.setPitchFactor (delta);
        s.voice.setPitchData (nullptr);
        s.voice.setFramesThisBlock (numSamples * delta);
        return;
    }

    const auto scale = s.startDelta * getScriptPitchValue() * envelopePitch;
    double advance = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto d = (float) juce::jmin (s.maxDelta, scale * (double) values[startSample + i]);
        s.pitchIncrements[(size_t) i] = d;
        advance += d;
    }

    s.voice.setPitchFactor (advance / numSamples);
    s.voice.setPitchData (s.pitchIncrements.data());
    s.voice.setFramesThisBlock (advance);
}

// Audio thread: a sample that played to its end ends the voice.
void ModulatorSamplerVoice::checkRelease()
{
    if (isVoiceActive() && ! waitingForPurger.load())
    {
        bool anyActive = false;

        for (auto& s : streams)
            anyActive = anyActive || (s->playing && s->voice.isActive());

        if (! anyActive)
        {
            resetVoice();
            return;
        }
    }

    ModulatorSynthVoice::checkRelease();
}

// Audio thread.
void ModulatorSamplerVoice::resetVoiceState()
{
    if (sampler.getLastStartedVoice() == this)
    {
        sampler.clearLastStartedVoice();
        sampler.clearHeldVelocity (getCurrentEvent().getNoteNumber() + getCurrentEvent().getTransposeAmount());
        sampler.setDisplayPosition (-1.0);
        sampler.setDisplaySound (nullptr, sampler.getSampleStartDisplay());
    }

    // A load under way finishes on the loading thread; the next start waits for it.
    waitingForPurger.store (false);

    for (auto& s : streams)
    {
        s->voice.resetVoice();
        s->playing = false;
    }
}

// Audio thread.
void ModulatorSamplerVoice::jumpToReleaseStart()
{
    auto* sound = dynamic_cast<ModulatorSamplerSound*> (getCurrentSound());

    if (sound == nullptr)
        return;

    for (int m = 0; m < (int) streams.size(); ++m)
        if (auto* stream = sound->getSound (m); streams[(size_t) m]->playing && stream != nullptr && stream->getReleaseStartData() != nullptr)
            streams[(size_t) m]->voice.triggerReleaseStart();
}

void ModulatorSamplerVoice::setNonRealtime (bool isNonRealtime) noexcept
{
    nonRealtime = isNonRealtime;

    for (auto& s : streams)
        s->voice.setNonRealtime (isNonRealtime);
}

void ModulatorSamplerVoice::setTimestretchOptions (const TimestretchOptions& o)
{
    const auto mode = o.getMode();

    for (auto& s : streams)
    {
        s->voice.getStretcher().setEnabled (mode != TimestretchOptions::TimestretchMode::Disabled, o.preferredEngine);
        s->voice.setStretchLatencyMode (o.skipLatency ? 2 : 3);
        s->voice.setTonality (o.tonality);
    }

    timeVariant = mode == TimestretchOptions::TimestretchMode::TimeVariant;
}

void ModulatorSamplerVoice::setStreamingBufferDataType (bool shouldBeFloat)
{
    for (auto& s : streams)
    {
        if (s->workBuffer.isFloatingPoint == shouldBeFloat)
            continue;

        const auto frames = s->workBuffer.numSamples;
        s->workBuffer = StreamingSamplerSound::Buffer();
        s->workBuffer.isFloatingPoint = shouldBeFloat;
        s->workBuffer.setSize (2, frames);
        s->voice.setVoiceBuffer (&s->workBuffer);
        s->voice.setStreamingBufferDataType (shouldBeFloat);
    }
}

void ModulatorSamplerVoice::setLoaderBufferSize (int frames)
{
    for (auto& s : streams)
        s->voice.setLoaderBufferSize (frames);
}

void ModulatorSamplerVoice::waitUntilLoadersStopReading() const noexcept
{
    for (auto& s : streams)
        s->voice.getLoader().waitUntilNotReading();
}

// Loading thread: the sound's streams get the sampler's preload size; the audio thread starts
// the voice once it sees the job done.
SampleThreadPool::Job::JobStatus ModulatorSamplerVoice::PlayFromPurger::runJob()
{
    auto s = std::move (sound);

    if (s != nullptr)
    {
        const auto size = s->getMaxPitchRatio() > StreamingSamplerVoice::maxStreamingPitchRatio
                              ? -1
                              : voice.sampler.getPreloadSizeForSounds();

        for (int m = 0; m < s->getNumMultiMicSamples(); ++m)
        {
            if (shouldStop())
                break;

            if (auto* stream = s->getSound (m); stream != nullptr && ! stream->isPurged() && ! stream->isMissing())
            {
                try
                {
                    stream->setPreloadSize (size);
                }
                catch (const StreamingSamplerSound::LoadingError& e)
                {
                    // The stream stays empty: the voice starts without it.
                    voice.sampler.reportPreloadError (*stream, e);
                }
            }
        }

        voice.sampler.refreshMemoryUsage();
    }

    voice.purgerDone.store (true);
    return jobHasFinished;
}
} // namespace norvo

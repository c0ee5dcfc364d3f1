/*
 * Convolves up to two channels with an impulse and adds the result, at half the wet gain, to the
 * dry signal. A rebuild shapes the impulse and sets up a new pair of convolvers outside the engine
 * lock, then swaps it in under the write lock. The audio thread only tries for the read lock and
 * plays the dry signal if a swap is under way. It then fades from the old pair to the new one and
 * hands the old one to the background thread for release. prepareConvolution() has to come first,
 * as rebuilds do nothing before it.
 */
#include "engine/modules/effects/convolution/ConvolutionEffectBase.h"

#include "base/SaturatingCast.h"

#include "engine/dsp/filters/FilterSubTypes.h"

#include <cmath>
#include <cstring>
#include <thread>

namespace norvo
{
namespace
{
constexpr int latencyOfResampling = (int) juce::LagrangeInterpolator::getBaseLatency();

// Zero, subnormal, infinite and NaN samples (exponent bits all clear or all set) become +0.
inline float sanitise (float x) noexcept
{
    // Looking at the bits instead of comparing floats also works where fast-math options let the
    // compiler assume that no NaN occurs.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const uint32_t exponent = bits & 0x7f800000u;
    return (exponent == 0u || exponent == 0x7f800000u) ? 0.0f : x;
}

void sanitiseBlock (float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        data[i] = sanitise (data[i]);
}

// Both channels of a stereo pair see the same smoother curve.
void applySmoother (ConvolutionEffectBase::GainSmoother& s, float* const* channels, int numChannels, int offset,
                    int numSamples) noexcept
{
    const auto start = s.state;

    for (int c = 0; c < numChannels; ++c)
    {
        // apply() moves the state on, so it is rewound for each channel. After the loop it has
        // advanced by one block, whatever the number of channels.
        s.state = start;
        s.apply (channels[c] + offset, numSamples);
    }
}

} // namespace

// The head is the block size rounded up to a power of two, the tail the rest of the impulse
// rounded up likewise, within its limits. A block of 500 and an impulse of 3000 give a head of 512
// and, from the remaining 2488, a tail of 4096 or maxTailBlockSize if that is smaller.
std::pair<int, int> ConvolutionEffectBase::getBlockSizes (int blockSize, int impulseLength) noexcept
{
    const int head = juce::nextPowerOfTwo (juce::jmax (1, blockSize));

    if (impulseLength <= head)
        return { head, head };

    return { head, juce::jmin (maxTailBlockSize, juce::jmax (head, juce::nextPowerOfTwo (impulseLength - head))) };
}

ConvolutionEffectBase::RebuildUpdater::RebuildUpdater (ConvolutionEffectBase& e, MainController* instance)
    : LockfreeAsyncUpdater (instance), engine (e)
{
    // From here on triggerRebuild() can defer its work to this updater.
    engine.rebuildUpdater = this;
}

void ConvolutionEffectBase::RebuildUpdater::handleAsyncUpdate()
{
    engine.rebuild();
}

ConvolutionEffectBase::ConvolutionEffectBase()
{
    left = createConvolver (0, *this);
    right = createConvolver (0, *this);
}

ConvolutionEffectBase::~ConvolutionEffectBase()
{
    {
        // Waits until a block that is using the convolvers has given up its read access.
        const SpinReadWriteLock::WriteScope sl (engineLock);
        left = right = fadingLeft = fadingRight = nullptr;
    }
}

MultithreadedConvolver::Ptr ConvolutionEffectBase::createConvolver (int, ConvolutionEffectBase& engine)
{
    // Every FFT type maps to the same FFT, so the results never depend on it.
    MultithreadedConvolver::Ptr c = new MultithreadedConvolver();
    c->reset();

    if (engine.useBackgroundThread && ! engine.nonRealtime)
        c->setBackgroundThread (&engine.backgroundThread);

    return c;
}

int ConvolutionEffectBase::getNumLateTails() const noexcept
{
    int n = 0;

    for (auto* c : { left.get(), right.get() })
        if (c != nullptr)
            n += c->getNumLateTails();

    return n;
}

bool ConvolutionEffectBase::hasTailJobsRunning() const noexcept
{
    for (auto* c : { left.get(), right.get() })
        if (c != nullptr && c->isBusy())
            return true;

    return false;
}

void ConvolutionEffectBase::prepareConvolution (int newBlockSize, double newSampleRate)
{
    // The buffers only grow. Blocks longer than they are get rendered in several chunks.
    if (wetBuffer.getNumSamples() < newBlockSize)
    {
        for (auto* b : { &wetBuffer, &fadeBuffer, &inputCopy })
        {
            b->setSize (2, newBlockSize);
            b->clear();
        }
    }

    blockSize = newBlockSize;

    if (newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        // The crossfade takes 20 ms: at 48000 Hz the step is 1/960, so 960 samples lead from 0 to
        // 1.
        crossfadeStep = sampleRate > 0.0 ? (float) (1.0 / (0.02 * sampleRate)) : 0.001f;

        for (auto& l : predelayLines)
            l.setSampleRate (sampleRate);

        // The predelay is kept in milliseconds, so a new rate gives it new samples.
        if (predelay > 0.0f)
            setPredelay (predelay);
    }

    prepared = sampleRate > 0.0;

    // The partition sizes follow from the block size and the impulse length from the sample rate,
    // so a new pair is built at once.
    if (prepared)
        rebuildNow();
}

void ConvolutionEffectBase::setPredelay (float milliseconds)
{
    predelay = juce::jmax (0.0f, milliseconds);

    // At 48000 Hz, 250 ms become 12000 samples. The cast saturates, so a huge predelay cannot
    // overflow the int.
    for (auto& l : predelayLines)
        l.setDelayTimeSamples (saturatingCast<int> (predelay / 1000.0 * l.getSampleRate()));
}

void ConvolutionEffectBase::setProcessInput (float value)
{
    const bool on = value >= 0.5f;
    processInputValue = on;
    // Only a request is left here; the audio thread starts the fade itself at its next block, so
    // its fade state does not change in the middle of one.
    processInputRequest.store (on ? 1 : 0);
}

// Audio thread.
void ConvolutionEffectBase::applyProcessInputRequest() noexcept
{
    // Taking the request leaves -1, which stands for none. Of several changes between two blocks
    // only the last one counts.
    const int request = processInputRequest.exchange (-1);

    if (request < 0 || (request == 1) == processInput)
        return;

    processInput = request == 1;

    // Switching on must not bring back the tail from before the pause, so the next chunk clears
    // the convolvers. Switching off lets the running tail fade out.
    if (processInput)
        resetPending = true;

    fadeActive = true;
    fadeIn = processInput;
    fadeCounter = 0;
}

void ConvolutionEffectBase::assignBackgroundThread()
{
    // Offline rendering does without the thread even if it is switched on. createConvolver() keeps
    // the same rule for new pairs.
    auto* t = (useBackgroundThread && ! nonRealtime) ? &backgroundThread : nullptr;

    for (auto* c : { left.get(), right.get() })
        if (c != nullptr && c->getBackgroundThread() != t)
            c->setBackgroundThread (t);
}

void ConvolutionEffectBase::setUseBackgroundThread (float value)
{
    useBackgroundThread = value > 0.5f;
    const SpinReadWriteLock::WriteScope sl (engineLock);
    assignBackgroundThread();
}

void ConvolutionEffectBase::setNonRealtimeMode (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;
    const SpinReadWriteLock::ReadScope sl (engineLock);
    assignBackgroundThread();
}

void ConvolutionEffectBase::triggerRebuild()
{
    if (! prepared)
        return;

    // Without an updater or a message manager nothing would deliver the update, so the rebuild
    // runs on the calling thread.
    if (rebuildUpdater != nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        rebuildUpdater->triggerAsyncUpdate();
    else
        rebuildNow();
}

void ConvolutionEffectBase::rebuildNow()
{
    if (! prepared)
        return;

    // This rebuild covers what a waiting update was meant to do, so that one is dropped.
    if (rebuildUpdater != nullptr)
        rebuildUpdater->cancelPendingUpdate();

    rebuild();
}

void ConvolutionEffectBase::waitForBackgroundThread()
{
    while (backgroundThread.isBusy())
    {
        if (auto* t = juce::Thread::getCurrentThread())
            t->wait (10);
        else
            std::this_thread::yield();
    }
}

bool ConvolutionEffectBase::copyImpulse (juce::AudioSampleBuffer& destination, double& impulseSampleRate)
{
    auto* buffer = getImpulseBuffer();

    if (buffer == nullptr)
        return false;

    // Held until the copy is finished, so the samples cannot change halfway. The rebuild then
    // works on its own copy and needs this lock no longer.
    const SpinReadWriteLock::ReadScope sl (buffer->getDataLock());
    const auto& full = buffer->getDataBuffer();
    const auto& range = buffer->getBuffer();

    if (full.getNumChannels() == 0 || full.getNumSamples() == 0 || range.getNumChannels() == 0
        || range.getNumSamples() == 0)
        return false;

    destination.makeCopyOf (range);
    impulseSampleRate = buffer->getSampleRate();
    return true;
}

bool ConvolutionEffectBase::hasConvolvers() const noexcept
{
    // Another thread's rebuild may be swapping the pair.
    const SpinReadWriteLock::ReadScope sl (engineLock);
    return left != nullptr;
}

void ConvolutionEffectBase::rebuild()
{
    if (! hasConvolvers())
        return;

    juce::AudioSampleBuffer impulse;
    double impulseRate = 0.0;

    if (! copyImpulse (impulse, impulseRate))
    {
        // The long wait happens before the lock is taken, so the audio thread is shut out for less
        // time.
        waitForBackgroundThread();
        const SpinReadWriteLock::WriteScope sl (engineLock);

        // A tail job queued just before the lock must not run on a released impulse.
        while (left->isBusy() || right->isBusy())
            juce::Thread::sleep (1);

        left->reset();
        right->reset();
        return;
    }

    buildFrom (impulse, impulseRate);
}

void ConvolutionEffectBase::rebuildNowFrom (const juce::AudioSampleBuffer& impulse, double impulseRate)
{
    if (! prepared || ! hasConvolvers() || impulse.getNumChannels() == 0 || impulse.getNumSamples() == 0)
        return;

    // A waiting update would soon replace this impulse with the one from getImpulseBuffer().
    if (rebuildUpdater != nullptr)
        rebuildUpdater->cancelPendingUpdate();

    buildFrom (impulse, impulseRate);
}

void ConvolutionEffectBase::buildFrom (const juce::AudioSampleBuffer& impulse, double impulseRate)
{
    // An impulse without a sample rate is taken at the engine's rate instead of dividing by 0.
    double ratio = impulseRate > 0.0 ? sampleRate / impulseRate : 1.0;

    // Without an engine rate the ratio would be 0 and leave an impulse of no samples.
    if (ratio <= 0.0)
        ratio = 1.0;

    const int sourceLength = impulse.getNumSamples();
    // An impulse of 1000 samples at 44100 Hz becomes 1088 samples at 48000 Hz.
    const int n = (int) std::round (sourceLength * ratio);

    // Too short an impulse leaves the current pair in place.
    if (n <= 0)
        return;

    juce::AudioSampleBuffer work (2, n);

    for (int c = 0; c < 2; ++c)
    {
        // A mono impulse serves both sides; of more than two channels only the first two are used.
        const int source = impulse.getNumChannels() > 1 ? c : 0;

        if (ratio != 1.0)
        {
            // The interpolator answers its base latency late. Its history filled with the first
            // samples one to one, it answers the first sample first: the impulse starts where
            // it starts at its own rate, and the reported latency stays true at every rate.
            juce::LagrangeInterpolator interpolator;
            const auto* in = impulse.getReadPointer (source);
            // An impulse no longer than the latency has no samples to spare for this and starts
            // without a filled history.
            const int lead = sourceLength > latencyOfResampling ? latencyOfResampling : 0;
            float discarded[latencyOfResampling];
            interpolator.process (1.0, in, discarded, lead);
            // The speed is input samples per output sample, the inverse of the ratio. Passing the
            // remaining input length keeps the interpolator from reading past the end of the
            // impulse.
            interpolator.process (1.0 / ratio, in + lead, work.getWritePointer (c), n, sourceLength - lead, 0);
        }
        else
            work.copyFrom (c, 0, impulse, source, 0, n);
    }

    if (const double d = getDamping(); d != 1.0)
    {
        for (int i = 0; i < n; ++i)
        {
            // The gain starts at 1 and moves towards the damping value. With a damping of 0.5 it
            // is about 0.68 after a quarter of the impulse and 0.51 at its end.
            const auto g = (float) (d + (1.0 - d) * std::exp (i / (-0.25 * n)));

            for (int c = 0; c < 2; ++c)
                work.getWritePointer (c)[i] *= g;
        }
    }

    if (const double hz = getHighCut(); hz < 20000.0)
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        const double c = hz / 20000.0;

        // Two low-pass stages whose cutoff falls from 20 kHz towards the high cut over the impulse.
        std::array<SimpleOnePoleSubType, 2> stages;

        for (auto& stage : stages)
        {
            stage.setType (SimpleOnePoleSubType::LP);
            stage.reset (2);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = work.getWritePointer (ch);

            for (int k = 0; k < n; k += 64)
            {
                const int chunk = juce::jmin (64, n - k);
                // For a high cut of 5000 Hz the cutoff starts at 20 kHz, is about 10.5 kHz after
                // an eighth of the impulse and about 5.02 kHz at its end. It is set anew every 64
                // samples.
                const double f = juce::jlimit (20.0, 20000.0, 20.0 + 19980.0 * (c + (1.0 - c) * std::exp (k / (-0.125 * n))));

                for (auto& stage : stages)
                {
                    stage.updateCoefficients (rate, f, 1.0, 1.0);

                    for (int i = k; i < k + chunk; ++i)
                        d[i] = stage.processSample (d[i], ch);
                }
            }
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        auto* d = work.getWritePointer (c);

        for (int i = 0; i < n; ++i)
        {
            // Flushes magnitudes below about 3.7e-9 to zero.
            volatile float x = sanitise (d[i]) + 0.1f;
            // The volatile variable forces the sum to be rounded to a float. Without it the
            // compiler could cancel the two steps, and tiny values would survive.
            d[i] = x - 0.1f;
        }
    }

    const auto [head, tail] = getBlockSizes (blockSize, n);

    auto newLeft = createConvolver (fftType, *this);
    auto newRight = createConvolver (fftType, *this);
    newLeft->init (head, tail, work.getReadPointer (0), n);
    newRight->init (head, tail, work.getReadPointer (1), n);
    newLeft->clearState();
    newRight->clearState();

    // Warm the FFT paths up on silence so the first real block costs no more than the rest.
    const int warmUp = juce::jmin (n, 2048);

    for (auto* c : { newLeft.get(), newRight.get() })
    {
        // The work buffer now serves as silent input and as output. This wipes the shaped impulse,
        // so both convolvers have to be initialised before.
        work.clear();
        c->process (work.getReadPointer (0), work.getWritePointer (1), warmUp);
    }

    // Waiting and building are done before the lock is taken; under it only pointers change hands.
    waitForBackgroundThread();

    // The audio thread hands the faded pair to this thread, which releases it off the audio thread.
    backgroundThread.startIfNeeded();

    const SpinReadWriteLock::WriteScope sl (engineLock);

    // A rebuild during a crossfade drops the pair still fading out, so at most two pairs run at a
    // time. Its release is left to the background thread, which keeps that work out of the lock.
    if (fadingLeft != nullptr)
    {
        backgroundThread.addToReleaseList (fadingLeft);
        backgroundThread.addToReleaseList (fadingRight);
    }

    // The pair heard so far becomes the fading one, and position 0 starts the crossfade at the
    // next rendered chunk.
    fadingLeft = left;
    fadingRight = right;
    left = newLeft;
    right = newRight;
    crossfadePosition = 0.0f;
}

void ConvolutionEffectBase::clearConvolutionState() noexcept
{
    wetSmoother.reset();
    drySmoother.reset();
    wetBuffer.clear();
    fadeBuffer.clear();
    resetPending = false;

    for (auto& l : predelayLines)
        l.clear();

    // A rebuild on another thread may be replacing the convolvers.
    const SpinReadWriteLock::TryReadScope sl (engineLock);

    // If the lock is taken, the flag makes the next block with access clear the convolvers, so
    // this method does not wait.
    if (sl.hasReadAccess())
        clearConvolvers();
    else
        convolversClearPending.store (true);
}

void ConvolutionEffectBase::clearConvolvers() noexcept
{
    convolversClearPending.store (false);

    for (auto* c : { left.get(), right.get() })
        if (c != nullptr)
            c->clearState();
}

// Audio thread.
void ConvolutionEffectBase::renderConvolution (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Channels after the second are left untouched.
    numChannels = juce::jlimit (0, 2, numChannels);

    if (numChannels == 0 || numSamples <= 0)
        return;

    applyProcessInputRequest();

    const SpinReadWriteLock::TryReadScope sl (engineLock);

    // The thread that holds the write lock gets no read access but may go on, since no other
    // thread can be swapping then.
    if (! sl.hasReadAccess() && ! engineLock.isWrittenByCurrentThread())
    {
        // A rebuild is swapping convolvers: this block gets the dry path only, but never
        // louder than the dry gain asks for.
        applySmoother (drySmoother, channels, numChannels, 0, numSamples);
        numSkippedBlocks.fetch_add (1);
        return;
    }

    if (convolversClearPending.load())
        clearConvolvers();

    // A NaN or infinite sample that got into a convolver's history would spoil later blocks as
    // well.
    for (int c = 0; c < numChannels; ++c)
        sanitiseBlock (channels[c], numSamples);

    const int chunkSize = wetBuffer.getNumSamples();

    // Nothing has been prepared yet, so only the dry gain applies. A chunk size of 0 would also
    // keep the loop below from ending.
    if (chunkSize == 0)
    {
        applySmoother (drySmoother, channels, numChannels, 0, numSamples);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += chunkSize)
        renderChunk (channels, numChannels, offset, juce::jmin (chunkSize, numSamples - offset));
}

// Audio thread.
void ConvolutionEffectBase::renderChunk (float* const* channels, int numChannels, int offset, int n) noexcept
{
    // While a fade-out is running the wet path still has to be rendered, so only a finished one
    // gets this short way.
    if (! processInput && ! fadeActive)
    {
        applySmoother (drySmoother, channels, numChannels, offset, n);
        return;
    }

    MultithreadedConvolver* current[2] = { left.get(), right.get() };
    float* input[2] = { channels[0] + offset, numChannels > 1 ? channels[1] + offset : nullptr };
    float* wet[2] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    float* copy[2] = { inputCopy.getWritePointer (0), inputCopy.getWritePointer (1) };

    if (resetPending)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // The input rises from 0 over the chunk, so the cleared convolver does not start with
            // a click. For n = 4 the factors are 0, 0.25, 0.5 and 0.75.
            for (int i = 0; i < n; ++i)
                copy[c][i] = input[c][i] * (float) i / (float) n;

            current[c]->clearState();
            current[c]->process (copy[c], wet[c], n);
            predelayLines[c].clear();
        }

        resetPending = false;
    }
    else if (fadingLeft != nullptr)
    {
        MultithreadedConvolver* fading[2] = { fadingLeft.get(), fadingRight.get() };
        float* faded[2] = { fadeBuffer.getWritePointer (0), fadeBuffer.getWritePointer (1) };

        for (int c = 0; c < numChannels; ++c)
        {
            // A local copy lets both channels start at the same position; the member moves on
            // once, after the mix below.
            float q = crossfadePosition;

            for (int i = 0; i < n; ++i)
            {
                const float g = juce::jlimit (0.0f, 1.0f, q);
                // The new pair is faded in at its input, the old one faded out at its output, so
                // the old tail decays smoothly. Halfway through, both factors are 0.5 * 0.5 =
                // 0.25.
                copy[c][i] = input[c][i] * g * g;
                q += crossfadeStep;
            }

            current[c]->process (copy[c], wet[c], n);
            fading[c]->process (input[c], faded[c], n);
        }

        float position = crossfadePosition;

        for (int i = 0; i < n; ++i)
        {
            const float u = juce::jlimit (0.0f, 1.0f, 1.0f - position);

            for (int c = 0; c < numChannels; ++c)
                wet[c][i] += faded[c][i] * u * u;

            position += crossfadeStep;
        }

        crossfadePosition = position;

        // A full release list keeps the faded pair (silent from now on) until a later block.
        if (crossfadePosition >= 1.0f)
            backgroundThread.handOverFromAudioThread (fadingLeft, fadingRight);
    }
    else
    {
        for (int c = 0; c < numChannels; ++c)
            current[c]->process (input[c], wet[c], n);
    }

    // The dry gain comes only after the convolvers have run, because they read their input from
    // these same channels.
    applySmoother (drySmoother, channels, numChannels, offset, n);

    if (fadeActive)
    {
        // The fade takes 60 ms, 2880 samples at 48000 Hz. The minimum of 1 keeps the division
        // below valid at very low rates.
        const int fadeLength = juce::jmax (1, (int) sampleRate * 60 / 1000);
        const float halfWet = wetGain.load (std::memory_order_relaxed) * 0.5f;

        for (int i = 0; i < n; ++i)
        {
            // Halfway through, v is 0.25, so a fade-in has reached a quarter of the wet level and
            // a fade-out still has three quarters.
            const float v = juce::square (juce::jlimit (0.0f, 1.0f, (float) (fadeCounter + i) / (float) fadeLength));
            const float g = (fadeIn ? v : 1.0f - v) * halfWet;

            for (int c = 0; c < numChannels; ++c)
                input[c][i] += wet[c][i] * g;
        }

        fadeCounter += n;

        // After a fade-out the next chunk takes the dry-only way at the top; after a fade-in it
        // takes the normal wet path.
        if (fadeCounter >= fadeLength)
            fadeActive = false;

        return;
    }

    // The lines run at no predelay too (the wet signal comes out as it went in): a predelay
    // switched on later delays what came in since, not what a line held when it was switched off.
    for (int c = 0; c < numChannels; ++c)
        predelayLines[c].processBlock (wet[c], n);

    // The offset is 0 because each chunk fills the wet buffer from its start, while the channels
    // are addressed at the chunk's place in the block.
    applySmoother (wetSmoother, wet, numChannels, 0, n);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::addWithMultiply (input[c], wet[c], 0.5f, n);
}
} // namespace norvo

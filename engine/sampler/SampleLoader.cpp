#include "engine/sampler/SampleLoader.h"

#include "engine/sampler/StreamingSamplerVoice.h"

#include <limits>
#include <thread>

namespace norvo
{
namespace
{
double nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// The frame a refill reads from: a loop held for hours is folded back by whole loop lengths, so
// the position stays in the int range the sound reads in and the loop reads on.
int readPosition (const StreamingSamplerSound& s, juce::int64 position, int readMode) noexcept
{
    const auto length = (juce::int64) s.getSampleLength();
    const auto loopLength = (juce::int64) s.getLoopEnd() - s.getLoopStart();

    if (readMode == 0 && s.isLooping() && loopLength > 0 && position > length + loopLength)
        position -= loopLength * ((position - length) / loopLength);

    return (int) juce::jmin (position, (juce::int64) std::numeric_limits<int>::max());
}
} // namespace

SampleLoader::SampleLoader (SampleThreadPool* pool) : Job ("SampleLoader"), backgroundPool (pool)
{
    b1.setSize (2, 0);
    b2.setSize (2, 0);

    const juce::ScopedLock sl (lock);
    refreshBufferSizes();
}

SampleLoader::~SampleLoader()
{
    detachFromPool();
    releaseSound();
}

void SampleLoader::setFailureLogger (DebugLogger* logger, const juce::String& id)
{
    debugLogger = logger;
    samplerId = id;
}

void SampleLoader::setBufferSize (int newBufferSize)
{
    const juce::ScopedLock sl (lock);
    bufferSize = juce::jmax (1, newBufferSize);
    refreshBufferSizes();
}

void SampleLoader::setMinimumBufferSize (int newMinimum)
{
    const juce::ScopedLock sl (lock);
    minimumBufferSize = juce::jmax (0, newMinimum);
    refreshBufferSizes();
}

void SampleLoader::refreshBufferSizes()
{
    const auto size = juce::jmax (bufferSize, minimumBufferSize);

    for (auto* b : { &b1, &b2 })
    {
        if (b->numSamples < size)
        {
            b->setSize (2, size);
            b->clear();
        }
    }

    reset();
}

void SampleLoader::setStreamingBufferDataType (bool shouldBeFloat)
{
    const juce::ScopedLock sl (lock);

    if (b1.isFloatingPoint == shouldBeFloat)
        return;

    for (auto* b : { &b1, &b2 })
    {
        *b = Buffer();
        b->isFloatingPoint = shouldBeFloat;
        b->setSize (2, 0);
    }

    refreshBufferSizes();
}

//==============================================================================
bool SampleLoader::startNote (StreamingSamplerSound* s, int startOffset) noexcept
{
    readMode = 0;
    switchToReleaseStart = false;

    if (auto* rs = s->getReleaseStartData())
        rs->runningPeak.store (0.0f);

    // A sound still held from an earlier note is released first, so its usage is counted down.
    if (sound.load() != nullptr)
        releaseSound();

    sound.store (s);
    sampleStartModValue = startOffset;
    readBuffer.store (&s->getPreloadBuffer());
    writeBuffer.store (&b1);
    lastSwapPosition = 0.0;
    readIndexDouble = startOffset;
    isReadingFromPreloadBuffer = true;
    positionInSampleFile.store (s->getPreloadBuffer().numSamples);
    entireSampleIsLoaded = s->isEntireSampleLoaded();
    usageRegistered = false;

    if (entireSampleIsLoaded)
        return true;

    // Counted here, not in the refill: a voice reset before its first refill would otherwise
    // count down a use it never made.
    s->increaseUsageCount();
    usageRegistered = true;
    refreshPending.store (true);
    cancelled.store (false);

    if (! synchronous.load() && isQueued() && stretchVoice.load() == nullptr)
    {
        restartPending.store (true);
        return true;
    }

    if (requestJob())
        return true;

    reportFailure();
    return false;
}

bool SampleLoader::requestJob() noexcept
{
    if (synchronous.load())
    {
        runJob();
        return true;
    }

    return backgroundPool != nullptr && backgroundPool->addJob (this);
}

SampleLoader::BlockSource SampleLoader::getBufferForThisBlock (Buffer& voiceBuffer, double numFramesNeeded) noexcept
{
    auto* rb = readBuffer.load();
    auto* s = sound.load();

    if (rb == nullptr || s == nullptr)
    {
        voiceBuffer.clear();
        return { &voiceBuffer, 0, 0 };
    }

    const auto r = rb->numSamples;
    const auto i = readIndexDouble;
    const auto n = numFramesNeeded;

    if ((int) (i + n) + 1 < r)
    {
        if (entireSampleIsLoaded && s->isLooping() && s->getReleaseStartData() != nullptr)
        {
            s->fillSampleBuffer (voiceBuffer, (int) n + 2, (int) i, readMode, true);
            return { &voiceBuffer, 0, juce::jmin (voiceBuffer.numSamples, (int) n + 2) };
        }

        return { rb, juce::jmax (0, (int) i), r - juce::jmax (0, (int) i) };
    }

    const auto k = r - juce::jmax (0, (int) i);
    const auto m = (int) std::ceil (n - k) + 1;

    if (k > 0)
        voiceBuffer.copyFrom (*rb, 0, juce::jmax (0, (int) i), k);

    if (entireSampleIsLoaded)
    {
        const auto loopLength = s->getLoopEnd() - s->getLoopStart();

        if (s->isLooping() && loopLength > 0 && k >= 0)
            voiceBuffer.copyFrom (*rb, k, r - loopLength, m);
        else
            voiceBuffer.clear (juce::jmax (0, k), m);
    }
    else if (k < 0)
    {
        voiceBuffer.clear();
    }
    else
    {
        auto* wb = writeBuffer.load();
        const auto count = juce::jmin (m, wb->numSamples, voiceBuffer.numSamples - k);

        // A refill that has not finished leaves the frames silent; the voice goes on.
        if (writing.load() || isQueued())
            voiceBuffer.clear (k, count);
        else if (count > 0)
            voiceBuffer.copyFrom (*wb, k, 0, count);
    }

    return { &voiceBuffer, 0, juce::jlimit (0, voiceBuffer.numSamples, juce::jmax (0, k) + m) };
}

bool SampleLoader::advanceReadIndex (double uptime) noexcept
{
    auto* s = sound.load();

    if (s == nullptr)
        return false;

    if (switchToReleaseStart)
    {
        switchToReleaseStart = false;

        if (entireSampleIsLoaded)
        {
            readIndexDouble = uptime;
            return true;
        }

        auto* rs = s->getReleaseStartData();

        if (rs == nullptr)
            return false;

        readBuffer.store (&rs->buffer);
        writeBuffer.store (&b1);
        lastSwapPosition = s->getReleaseStart() - s->getSampleStart();
        readIndexDouble = uptime - lastSwapPosition;
        positionInSampleFile.store (rs->buffer.numSamples + (juce::int64) lastSwapPosition);
        cancelled.store (false);

        // A refill still under way is turned to the release part.
        if (! synchronous.load() && isQueued())
        {
            restartPending.store (true);
            return true;
        }
    }
    else
    {
        readIndexDouble = uptime - lastSwapPosition;
        auto* rb = readBuffer.load();

        if (readIndexDouble < rb->numSamples)
            return true;

        if (entireSampleIsLoaded)
        {
            const auto loopLength = s->getLoopEnd() - s->getLoopStart();

            if (s->isLooping() && loopLength > 0)
            {
                lastSwapPosition += loopLength;
                readIndexDouble -= loopLength;
            }

            return true;
        }

        if (! synchronous.load() && isQueued() && stretchVoice.load() == nullptr)
        {
            // The refill of the buffer the voice needs now has not finished. The buffer stays
            // the refill's: it is not touched here.
            cancelled.store (true);
            backgroundPool->notify();
            reportFailure();
            return false;
        }

        lastSwapPosition = (double) positionInSampleFile.load();
        positionInSampleFile.store (positionInSampleFile.load() + b1.numSamples);
        readIndexDouble = uptime - lastSwapPosition;

        auto* next = rb == &b1 ? &b2 : &b1;
        readBuffer.store (next);
        writeBuffer.store (next == &b1 ? &b2 : &b1);
        isReadingFromPreloadBuffer = false;
        sampleStartModValue = 0;
        cancelled.store (false);
    }

    if (! requestJob())
    {
        reportFailure();
        return false;
    }

    return true;
}

void SampleLoader::reportFailure() noexcept
{
    numFailures.fetch_add (1);

    if (debugLogger != nullptr && debugLogger->isLogging())
    {
        DebugLogger::Failure f;
        f.type = DebugLogger::FailureType::StreamingFailure;
        f.location = DebugLogger::Location::SampleLoaderReadOperation;
        f.id = samplerId;
        debugLogger->addFailure (std::move (f));
    }
}

//==============================================================================
SampleLoader::JobStatus SampleLoader::runJob()
{
    if (auto* v = stretchVoice.load())
    {
        v->runStretchPreroll();
        stretchVoice.store (nullptr);
        return jobHasFinished;
    }

    if (cancelled.load())
        return jobHasFinished;

    restartPending.store (false);
    const auto t0 = nowSeconds();

    if (writing.exchange (true))
        return jobNeedsRunningAgain;

    if (auto* s = sound.load())
    {
        if (refreshPending.exchange (false))
            s->refreshFileHandles();

        const auto p = readPosition (*s, positionInSampleFile.load(), readMode);
        auto* wb = writeBuffer.load();
        const auto n = wb->numSamples;
        const auto length = s->getSampleLength();

        if (! s->isLooping() && length <= (juce::int64) p + n)
        {
            const auto remaining = length - p;

            if (remaining <= 0)
            {
                wb->clear();
            }
            else
            {
                s->fillSampleBuffer (*wb, remaining, p, readMode);
                wb->clear (remaining, n - remaining);
            }
        }
        else
        {
            s->fillSampleBuffer (*wb, n, p, readMode);
        }
    }

    writing.store (false);

    const auto t1 = nowSeconds();

    if (lastCallToRequestData > 0.0 && t1 > lastCallToRequestData)
        diskUsage.store (juce::jmax (diskUsage.load(), (float) ((t1 - t0) / (t1 - lastCallToRequestData))));

    lastCallToRequestData = t0;

    // A note that restarted the loader while this ran wants its own refill.
    return restartPending.exchange (false) ? jobNeedsRunningAgain : jobHasFinished;
}

//==============================================================================
void SampleLoader::releaseSound() noexcept
{
    auto* s = sound.exchange (nullptr);

    if (s != nullptr && usageRegistered)
    {
        // Files that stay open need no release job, and the audio thread no wake-up of the
        // loading thread for it.
        if (s->isMonolithic() || s->keepsFilesAfterUse())
            s->decreaseUsageCount();
        else
            unmapper.addSound (s);
    }

    usageRegistered = false;
}

void SampleLoader::reset() noexcept
{
    releaseSound();
    readBuffer.store (nullptr);
    diskUsage.store (0.0f);
    cancelled.store (true);
    restartPending.store (false);
}

// The refill marks itself writing before it reads the sound, and a reset clears the sound before
// this looks at the mark, so one of the two always sees the other.
void SampleLoader::waitUntilNotReading() const noexcept
{
    while (writing.load())
        std::this_thread::yield();
}

//==============================================================================
SampleLoader::Unmapper::Unmapper (SampleLoader& owner) : Job ("Unmapper"), loader (owner) {}

SampleLoader::Unmapper::~Unmapper()
{
    detachFromPool();

    // Releases that never ran are done here, so no handle stays open.
    runJob();
}

void SampleLoader::Unmapper::addSound (StreamingSamplerSound* s) noexcept
{
    s->incReferenceCount();
    auto* entry = s;

    if (! pending.push (std::move (entry)))
    {
        // Too many releases at once: count down now; the handles close with a later release.
        s->decreaseUsageCount();
        s->decReferenceCountWithoutDeleting();
        return;
    }

    // A release the pool refuses stays pending and goes with the next one.
    if (loader.synchronous.load())
        runJob();
    else if (loader.backgroundPool != nullptr)
        loader.backgroundPool->addJob (this);
}

SampleLoader::Unmapper::JobStatus SampleLoader::Unmapper::runJob()
{
    StreamingSamplerSound* s = nullptr;

    while (pending.pop (s))
    {
        s->decreaseUsageCount();
        s->closeFileHandlesUnlessKept();

        s->decReferenceCount();
    }

    return jobHasFinished;
}
} // namespace norvo

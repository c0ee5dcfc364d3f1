/*
 * Turns one or two channels of samples into a drawn waveform, with an optional spectrogram beneath
 * it. New samples or a reader are stored under the lock, then rebuildPaths picks where to build:
 * on the calling thread when the material is short, or on the generator thread, which
 * handleAsyncUpdate starts. buildNow copies its inputs under the lock, computes without it and
 * hands the finished shapes to deliver, which swaps them in and asks for a repaint. Painting holds
 * the same lock and leaves the drawing itself to the look-and-feel's methods. Geometry and render
 * options must be stored before a build, since the build reads them from members.
 */
#include "ui/toolkit/views/NorvoAudioThumbnail.h"

#include "engine/data/DataIdentifiers.h"
#include "engine/data/VariantBuffer.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace norvo
{
namespace
{
using StopCheck = std::function<bool()>;

// Null stands for both "no buffer" and "a buffer without samples", so after one null test a caller
// may read sample 0. The pointer owns nothing: the var it came from has to outlive it.
const VariantBuffer* samplesOf (const juce::var& v)
{
    auto* b = VariantBuffer::getBuffer (v);
    return b != nullptr && b->getSize() > 0 ? b : nullptr;
}

// A display's or a pack's samples change on another thread while the thumbnail builds on its
// own: it keeps them as they are now.
juce::var steadySamples (const juce::var& v)
{
    auto* b = VariantBuffer::getBuffer (v);

    // A buffer that is not written elsewhere is passed on as it is, so the thumbnail shares its
    // samples instead of copying them.
    if (b == nullptr || b->getSize() == 0 || ! b->isWrittenElsewhere())
        return v;

    VariantBuffer::Ptr copy = new VariantBuffer (b->getSize());
    b->copySamplesTo (copy->getWritePointer(), 0, b->getSize());
    copy->setNotClear();
    return juce::var (copy.get());
}

juce::Range<float> extremesOf (const float* data, int start, int count)
{
    return juce::FloatVectorOperations::findMinAndMax (data + start, count);
}

// A range of -0.8 to 0.5 gives 0.8.
float absolutePeakOf (const float* data, int start, int count)
{
    const auto r = extremesOf (data, start, count);
    return juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
}

// The gain comes before the clipping, so 0.6 at a gain of 2 becomes 1.0 and not 1.2.
float limitedValue (float v, float gain)
{
    return juce::jlimit (-1.0f, 1.0f, v * gain);
}

// Silent stretches become a single zero step, so long quiet parts cost no points.
std::vector<juce::Point<float>> thinnedOut (const std::vector<juce::Point<float>>& points)
{
    if (points.size() < 3)
        return points;

    std::vector<juce::Point<float>> kept { points.front() };
    bool removedBefore = false;

    for (size_t i = 1; i < points.size(); ++i)
    {
        // The first and the last point are exempt from dropping, which keeps the outline's full
        // width. A point is silent only between two zero neighbours, so the zeros bordering a
        // sound survive: heights 5 0 0 0 0 7 at x 0 to 5 keep x 0, 1, 4 and 5, with x 4 entered
        // twice by the step below.
        const bool interior = i + 1 < points.size();

        if (interior)
        {
            const float before = points[i - 1].y;
            const float after = points[i + 1].y;
            const bool silent = before == 0.0f && after == 0.0f && points[i].y <= 0.0f;

            if (silent || (before + after) * 0.5f < 0.0f)
            {
                removedBefore = true;
                continue;
            }
        }

        if (removedBefore)
            kept.push_back ({ points[i].x, 0.0f });

        removedBefore = false;
        kept.push_back (points[i]);
    }

    return kept;
}

/** The shape of one channel, and whether all its samples have one value. */
struct ChannelOutline
{
    juce::Path path;
    bool constant = false;
};

// Picks one of three shapes from the samples per step: mirrored peaks, maxima out and minima back,
// or a line through the single samples. The x units differ between them (block number or sample
// index), which does not matter because fitInto stretches the path afterwards. Outside the
// mirrored shape y is negated, since y grows downwards on screen. A stopped call returns an empty
// outline, so the caller must ask shouldStop again before using it.
ChannelOutline buildOutline (const float* data, int n, float drawingWidth, const NorvoAudioThumbnail::RenderOptions& o,
                             const StopCheck& shouldStop)
{
    ChannelOutline result;
    auto& p = result.path;

    // Guards the division below; fitInto leaves the resulting empty path alone.
    if (n <= 0 || drawingWidth <= 0.0f)
        return result;

    // 480000 samples at a drawing width of 2400 give 200 samples per step and a multiplier of 2,
    // so the step is 400. Widths below 1500 keep a multiplier of 1. With less than half a sample
    // per pixel this rounds to 0, which the lower limit of 1 on the step catches.
    const int samplesPerStep = juce::roundToInt ((double) n / drawingWidth);
    int multiplier = juce::jmin (3, juce::roundToInt (drawingWidth / 1000.0f));

    if (multiplier < 2)
        multiplier = 1;

    // -1 means automatic. Other values replace the multiplier and lose their fraction.
    if (o.manualDownSampleFactor != -1.0f)
        multiplier = (int) o.manualDownSampleFactor;

    const int step = juce::jmax (1, multiplier * samplesPerStep);
    const float gain = o.displayGain;

    // These one-point subpaths add no area but widen the path's bounds, and the bounds are what
    // fitInto stretches to the channel's area. In the two shapes that are not mirrored, at a gain
    // of 1, bounds of ±1 let a peak of 0.5 reach halfway to the edge, while bounds of ±peak let it
    // reach the edge.
    if (o.scaleVertically)
    {
        const float peak = absolutePeakOf (data, 0, n);
        p.startNewSubPath (0.0f, peak);
        p.startNewSubPath (0.0f, -peak);
    }
    else
    {
        p.startNewSubPath (0.0f, -1.0f);
        p.startNewSubPath (0.0f, 1.0f);
    }

    // The real outline begins here, on the centre line.
    p.startNewSubPath (0.0f, 0.0f);

    // 2 forces the mirrored shape, 0 chooses it once a step covers more than 60 samples, and other
    // values rule it out.
    const bool symmetric = o.forceSymmetry == 2 || (o.forceSymmetry == 0 && step > 60);

    // The symmetric outline sees every sample once, so it finds the channel's extremes on the way.
    juce::Range<float> extremes;

    if (symmetric)
    {
        std::vector<juce::Point<float>> points;
        points.reserve ((size_t) (n / step + 1));
        extremes = { data[0], data[0] };

        // The last block may be shorter than a step, hence the jmin: 100 samples in steps of 30
        // make four blocks, the last one of 10 samples.
        for (int start = 0, block = 0; start < n; start += step, ++block)
        {
            const auto r = extremesOf (data, start, juce::jmin (step, n - start));
            extremes = extremes.getUnionWith (r);
            const float peak = juce::jmin (1.0f, juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd())));
            points.push_back ({ (float) block, limitedValue (peak, gain) * 10.0f });
        }

        if (shouldStop())
            return {};

        const auto kept = thinnedOut (points);

        for (const auto& pt : kept)
            p.lineTo (pt.x, pt.y);

        // Back from right to left with y negated, so that the lower half mirrors the upper one and
        // the path closes into one filled shape.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            p.lineTo (it->x, -it->y);
    }
    else if (step > 1)
    {
        // The two walks below need not touch every sample (the forward one starts at the second
        // block), so the extremes take a pass of their own.
        extremes = extremesOf (data, 0, n);

        // The way out follows the maxima. A block that lies wholly below zero stays on the centre
        // line instead of crossing it.
        for (int start = step; start < n; start += step)
        {
            const float v = juce::jmax (0.0f, extremesOf (data, start, juce::jmin (step, n - start)).getEnd());
            p.lineTo ((float) start, -limitedValue (v, gain));
        }

        if (shouldStop())
            return {};

        // The way back follows the minima, held at or below zero, so the closed path fills the
        // space between both edges.
        for (int start = n - 1; start >= 0; start -= step)
        {
            const float v = juce::jmin (0.0f, extremesOf (data, start, juce::jmin (step, n - start)).getStart());
            p.lineTo ((float) start, -limitedValue (v, gain));
        }
    }
    else
    {
        extremes = extremesOf (data, 0, n);

        for (int i = 1; i < n; ++i)
            p.lineTo ((float) i, -limitedValue (data[i], gain));

        // Ends on the centre line, so closing the path runs along it back to the start.
        p.lineTo ((float) n, 0.0f);
    }

    p.closeSubPath();
    // The range is empty when its lowest and highest value are equal, which is true of silence and
    // of a steady offset alike.
    result.constant = extremes.isEmpty();
    return result;
}

// A channel of one value is a flat line through the middle; anything else fills its area.
void fitInto (ChannelOutline& outline, juce::Rectangle<float> area)
{
    auto& p = outline.path;

    if (p.isEmpty())
        return;

    if (outline.constant)
    {
        p.clear();
        p.startNewSubPath (area.getX(), area.getCentreY());
        p.lineTo (area.getRight(), area.getCentreY());
        p.closeSubPath();
        return;
    }

    // Proportions are not preserved: width and height scale independently, so the path's x may
    // count blocks or samples.
    p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
}

// Writes one value per step. Above 9 samples per step the values alternate between a window's
// maximum and minimum, so a line through them swings over the whole waveform; with a step of 20,
// value 0 is the maximum of samples 0 to 19 and value 1 the minimum of 20 to 39. Smaller steps
// keep whichever extreme is larger in magnitude, sign included. Bars look at two steps at a time,
// so neighbouring windows overlap by half.
void downsampleInto (juce::AudioSampleBuffer& values, int channel, const float* data, int n, int step, bool bars)
{
    const int span = bars ? 2 * step : step;

    for (int k = 0; k < values.getNumSamples(); ++k)
    {
        const int start = k * step;
        const auto r = extremesOf (data, start, juce::jmin (span, n - start));
        float v;

        if (step > 9)
            v = (k % 2 == 0) ? r.getEnd() : r.getStart();
        else
            v = std::abs (r.getStart()) > std::abs (r.getEnd()) ? r.getStart() : r.getEnd();

        values.setSample (channel, k, juce::jlimit (-1.0f, 1.0f, v));
    }
}

// Multiplies the average of horizontal and vertical scale over the component and its parents: a
// component scaled by 1.5 inside a parent scaled by 2 gives 3. Components without a transform
// count as 1.
float displayScaleOf (const juce::Component& c)
{
    float scale = 1.0f;

    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p->isTransformed())
        {
            const auto t = p->getTransform();
            scale *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
        }
    }

    return scale;
}

// An alpha of 204 times 0.5 gives 102. The limit matters for factors above 1, where the 8-bit
// alpha would wrap round.
juce::Colour withAlphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) ((float) c.getAlpha() * factor)));
}
} // namespace

// fetchRenderOptions relies on this to tell whether a look's answer calls for a rebuild, so a
// field added to the options has to be compared here as well, or its change goes unnoticed. The
// floats are compared exactly.
bool NorvoAudioThumbnail::RenderOptions::operator== (const RenderOptions& other) const
{
    return displayMode == other.displayMode && manualDownSampleFactor == other.manualDownSampleFactor
           && multithreadThreshold == other.multithreadThreshold && drawHorizontalLines == other.drawHorizontalLines
           && scaleVertically == other.scaleVertically && displayGain == other.displayGain && useRectList == other.useRectList
           && forceSymmetry == other.forceSymmetry && dynamicOptions == other.dynamicOptions;
}

// Everything one build makes. It belongs to the building thread alone until deliver takes it over,
// so filling it needs no lock. The paths are filled by the outline display, the downsampled values
// by display mode 1.
struct NorvoAudioThumbnail::BuildResult
{
    juce::Path left, right;
    juce::Image spectrogram;
    juce::AudioSampleBuffer downsampled;
    bool useRectList = false;
};

/** The generator: one job at a time, started by the message thread, stopped and started again
    when newer inputs arrive. */
class NorvoAudioThumbnail::LoadingThread : public juce::Thread
{
public:
    explicit LoadingThread (NorvoAudioThumbnail& t) : juce::Thread ("Thumbnail Generator"), owner (t) {}

    void run() override
    {
        owner.buildNow();
    }

private:
    // The thumbnail stops this thread before it goes.
    NorvoAudioThumbnail& owner;
};

NorvoAudioThumbnail::NorvoAudioThumbnail() : spectrumParameters (new Spectrum2D::Parameters())
{
    // Made here but not started; handleAsyncUpdate does that. It has to exist before
    // setLookAndFeel, which calls lookAndFeelChanged at once and can lead to a rebuild, and
    // isBuilding uses it without a null test.
    loadingThread = std::make_unique<LoadingThread> (*this);
    setColour (backgroundColour, juce::Colours::transparentBlack);
    setColour (outlineColour, juce::Colour (0xa2181818));
    setColour (fillColour, juce::Colour (0xffcccccc));
    setLookAndFeel (&defaultLookAndFeel);
    // The painted result is cached as an image, so a changed state shows only after a repaint.
    setBufferedToImage (true);
    setOpaque (false);

    spectrumParameters->notifier.addListener<Spectrum2D::Holder> (*this, [] (Spectrum2D::Holder& h, juce::Identifier, int) {
        auto& t = static_cast<NorvoAudioThumbnail&> (h);

        {
            // The flag must be set before the rebuild, because a build computes the spectrum only
            // when it is stale. The scope gives the lock back first, so other threads do not wait
            // while rebuildPaths builds.
            const juce::ScopedLock sl (t.lock);
            t.spectrumStale = true;
        }

        t.rebuildPaths();
    });
}

NorvoAudioThumbnail::~NorvoAudioThumbnail()
{
    // The listener goes first, so a parameter change can no longer begin a rebuild, and the
    // pending update next, as it could start the generator again.
    spectrumParameters->notifier.removeListener<Spectrum2D::Holder> (*this);
    cancelPendingUpdate();
    // The component must let go of defaultLookAndFeel before that member is destroyed.
    setLookAndFeel (nullptr);

    // Waits for the job instead of killing it: a killed thread could leave the lock held.
    loadingThread->signalThreadShouldExit();
    // -1 waits without a time limit; the job ends at its next stop check.
    loadingThread->waitForThreadToExit (-1);
    loadingThread.reset();
}

// The newest input wins: a reader still waiting is dropped. Live buffers are copied before the
// lock is taken, so a long copy holds up neither painting nor a build.
void NorvoAudioThumbnail::setBuffer (const juce::var& givenLeft, const juce::var& givenRight)
{
    const auto left = steadySamples (givenLeft);
    const auto right = steadySamples (givenRight);

    {
        const juce::ScopedLock sl (lock);
        pendingReader.reset();

        // Nothing before and nothing now needs no rebuild. Going from samples to nothing passes
        // on, so that the old waveform is replaced by an empty one. The left channel alone decides
        // this.
        if (samplesOf (left) == nullptr && samplesOf (leftBuffer) == nullptr)
            return;

        leftBuffer = left;
        rightBuffer = right;
        spectrumStale = true;
        const auto* b = samplesOf (left);
        // The left channel gives the length: 88200 samples at a rate of 44100 last 2 seconds.
        // Without samples or a valid rate it is 0.
        lengthInSeconds = b != nullptr && sampleRate > 0.0 ? (double) b->getSize() / sampleRate : 0.0;
    }

    rebuildPaths();
}

// Takes ownership of the reader but reads no samples here; the next build does that on its own
// thread. The length is known from the reader at once, which lets rebuildPaths choose the thread
// beforehand. A null reader empties the thumbnail.
void NorvoAudioThumbnail::setReader (std::unique_ptr<juce::AudioFormatReader> r)
{
    if (r == nullptr)
        clear();

    {
        const juce::ScopedLock sl (lock);

        if (r != nullptr)
            lengthInSeconds = r->sampleRate > 0.0 ? (double) r->lengthInSamples / r->sampleRate : 0.0;

        pendingReader = std::move (r);
        spectrumStale = true;
    }

    rebuildPaths();
}

void NorvoAudioThumbnail::clear()
{
    {
        const juce::ScopedLock sl (lock);
        leftBuffer = juce::var();
        rightBuffer = juce::var();
        leftPath.clear();
        rightPath.clear();
        leftBars.clear();
        rightBars.clear();
        spectrogram = {};
        // Makes paint return before it draws, which also covers downsampledValues, left as they
        // are here.
        notReady = true;
        pendingReader.reset();
        lengthInSeconds = 0.0;
    }

    repaint();
}

// Marks the options as fetched, so the next rebuildPaths uses them instead of asking the look. It
// starts no rebuild itself, and a later change of look-and-feel may replace them.
void NorvoAudioThumbnail::setRenderOptions (const RenderOptions& o)
{
    const juce::ScopedLock sl (lock);
    options = o;
    optionsFetched = true;
}

NorvoAudioThumbnail::RenderOptions NorvoAudioThumbnail::getRenderOptions() const
{
    const juce::ScopedLock sl (lock);
    return options;
}

double NorvoAudioThumbnail::getTotalLength() const
{
    const juce::ScopedLock sl (lock);
    return lengthInSeconds;
}

// Neither repaints nor rebuilds. At 0 the next build skips computing the spectrum.
void NorvoAudioThumbnail::setSpectrumAlpha (float a)
{
    const juce::ScopedLock sl (lock);
    spectrumAlpha = a;
}

// The widths are stored as given; paint limits them to the component's size.
void NorvoAudioThumbnail::setDisabledWidths (int left, int right)
{
    const juce::ScopedLock sl (lock);
    leftDisabledWidth = left;
    rightDisabledWidth = right;
}

// Counts a build running on whichever thread, a start the message thread has yet to carry out, and
// a generator that has not ended.
bool NorvoAudioThumbnail::isBuilding() const
{
    const juce::ScopedLock sl (lock);
    return buildsRunning > 0 || restartRequested.load() || loadingThread->isThreadRunning();
}

bool NorvoAudioThumbnail::isReady() const
{
    const juce::ScopedLock sl (lock);
    return ! notReady;
}

// Returns a copy taken under the lock, so the caller can use it while a later build swaps the
// member.
juce::Path NorvoAudioThumbnail::getLeftPath() const
{
    const juce::ScopedLock sl (lock);
    return leftPath;
}

juce::Path NorvoAudioThumbnail::getRightPath() const
{
    const juce::ScopedLock sl (lock);
    return rightPath;
}

// The var shares the buffer object with the thumbnail; the samples are not copied.
juce::var NorvoAudioThumbnail::getLeftBuffer() const
{
    const juce::ScopedLock sl (lock);
    return leftBuffer;
}

juce::var NorvoAudioThumbnail::getRightBuffer() const
{
    const juce::ScopedLock sl (lock);
    return rightBuffer;
}

juce::Image NorvoAudioThumbnail::getSpectrogram() const
{
    const juce::ScopedLock sl (lock);
    return spectrogram;
}

// A look that does not implement the drawing methods falls back to the built-in one, so callers
// need no null test.
NorvoAudioThumbnail::LookAndFeelMethods& NorvoAudioThumbnail::getMethods()
{
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        return *m;

    return defaultLookAndFeel;
}

// Copies the component's size and scale into members guarded by the lock, so the generator need
// not ask the component for them.
void NorvoAudioThumbnail::storeGeometry()
{
    const juce::ScopedLock sl (lock);
    buildWidth = getWidth();
    buildHeight = getHeight();
    buildScale = displayScaleOf (*this);
}

// Returns whether the look's answer differs from the options in use. A look without the drawing
// methods changes nothing and leaves optionsFetched as it was.
bool NorvoAudioThumbnail::fetchRenderOptions()
{
    auto* m = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (m == nullptr)
        return false;

    const auto current = getRenderOptions();

    // Outside the lock: a scripted look runs script here, and the generator must not wait for it.
    const auto next = m->getThumbnailRenderOptions (*this, current);

    const juce::ScopedLock sl (lock);
    options = next;
    // Dynamic options stay marked as not fetched, so the following rebuildPaths asks the look
    // again.
    optionsFetched = ! next.dynamicOptions;
    return next != current;
}

// Makes sure the options are known, then builds short material before returning and sends long
// material to the generator through handleAsyncUpdate.
void NorvoAudioThumbnail::rebuildPaths()
{
    bool needsOptions;
    {
        const juce::ScopedLock sl (lock);
        needsOptions = ! optionsFetched;
    }

    // Look-and-feels are asked on the message thread only; a rebuild from elsewhere waits for it
    // there, and the builds take the answer from the options.
    if (needsOptions)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            optionsRequested = true;
            triggerAsyncUpdate();
            return;
        }

        fetchRenderOptions();
    }

    int numSamples;
    int threshold;

    {
        const juce::ScopedLock sl (lock);
        // A manual factor above 0 makes the material count as shorter: 441000 samples with a
        // factor of 10 count as 44100 against the threshold.
        const double divisor = options.manualDownSampleFactor > 0.0f ? (double) options.manualDownSampleFactor : 1.0;
        numSamples = (int) std::round (lengthInSeconds * sampleRate / divisor);
        threshold = options.multithreadThreshold;
    }

    if (numSamples >= threshold)
    {
        // Requests that arrive before the message thread gets to them merge into a single start.
        // notReady is left alone, so an earlier picture stays visible until the new one is
        // delivered.
        restartRequested = true;
        triggerAsyncUpdate();
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        notReady = true;
    }

    buildNow();
    repaintRequested = true;
    triggerAsyncUpdate();
}

void NorvoAudioThumbnail::handleAsyncUpdate()
{
    // The options request comes first because its rebuildPaths may set restartRequested, which the
    // next test then handles in the same call. Clearing a flag with exchange before acting on it
    // means that a request made meanwhile is kept for another update.
    if (optionsRequested.exchange (false))
        rebuildPaths();

    if (restartRequested.exchange (false))
    {
        // A running thread cannot be started again, so the old job has to end first. The message
        // thread blocks until that job reaches a stop check, so a build must not wait for the
        // message thread in turn.
        loadingThread->signalThreadShouldExit();
        loadingThread->waitForThreadToExit (-1);
        loadingThread->startThread (juce::Thread::Priority::normal);
        repaint();
    }

    if (repaintRequested.exchange (false))
        repaint();
}

// Runs on the generator or on the thread that called rebuildPaths. The inputs are copied under one
// lock, so they belong together, and the long work runs without it. Each return after the counter
// goes up must pass through finish, or isBuilding would stay true.
void NorvoAudioThumbnail::buildNow()
{
    auto* thread = juce::Thread::getCurrentThread();
    const bool onGenerator = thread == loadingThread.get();
    // Only the generator's own job can be stopped. A build in place runs to its end, so deliver is
    // reached and clears notReady. The first test also keeps a null thread, as on the message
    // thread, from being dereferenced.
    const StopCheck shouldStop = [onGenerator, thread] { return onGenerator && thread->threadShouldExit(); };

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::var left, right;
    int width, height;
    float scale;
    RenderOptions o;
    bool computeSpectrum;
    juce::Image previousSpectrogram;

    {
        const juce::ScopedLock sl (lock);
        ++buildsRunning;
        // Takes the reader out of the member, so it is read once; later builds use the buffers
        // made from it. A waiting reader takes precedence over the stored buffers.
        reader = std::move (pendingReader);

        if (reader == nullptr)
        {
            left = leftBuffer;
            right = rightBuffer;
        }

        width = buildWidth;
        height = buildHeight;
        scale = buildScale;
        o = options;
        // When the spectrum is not computed, the previous image is carried over into the result.
        computeSpectrum = spectrumStale && spectrumAlpha != 0.0f;
        previousSpectrogram = spectrogram;
    }

    const auto finish = [this] {
        const juce::ScopedLock sl (lock);
        --buildsRunning;
    };

    if (reader != nullptr)
    {
        // Buffer sizes are ints while a reader counts in 64 bits, so longer material is cut at the
        // largest int. Of the reader's channels at most the first two are read.
        const int length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), reader->lengthInSamples);
        VariantBuffer::Ptr l = new VariantBuffer (length);
        VariantBuffer::Ptr r = reader->numChannels >= 2 ? new VariantBuffer (length) : nullptr;
        float* channels[2] = { l->getWritePointer(), r != nullptr ? r->getWritePointer() : nullptr };
        reader->read (channels, r != nullptr ? 2 : 1, 0, length);
        left = juce::var (l.get());
        right = r != nullptr ? juce::var (r.get()) : juce::var();

        if (shouldStop())
            return finish();

        bufferBroadcaster.sendMessage (juce::sendNotificationAsync, left, right);

        const juce::ScopedLock sl (lock);
        leftBuffer = left;
        rightBuffer = right;
    }

    const auto* l = samplesOf (left);
    const auto* r = samplesOf (right);
    BuildResult result;
    result.spectrogram = previousSpectrogram;

    if (computeSpectrum && l != nullptr)
    {
        const float* channelData[2] = { l->getReadPointer(), r != nullptr ? r->getReadPointer() : nullptr };
        // Both channels share one sample count in the spectrum's input, so the shorter one sets
        // it.
        const int n = r != nullptr ? juce::jmin (l->getSize(), r->getSize()) : l->getSize();
        // Refers to the samples without copying them; the local vars left and right keep them
        // alive. The cast is there because the constructor takes non-const pointers.
        const juce::AudioSampleBuffer audio (const_cast<float**> (channelData), r != nullptr ? 2 : 1, n);

        if (spectrumParameters->getFFTSize() == 0)
        {
            spectrumParameters->set (SpectrumKeys::FFTSize, 11);
            spectrumParameters->notifier.sendMessage (juce::sendNotificationAsync, SpectrumKeys::All, -1);
        }

        Spectrum2D s (this, audio);
        s.parameters = spectrumParameters;
        result.spectrogram = s.createSpectrumImage (s.createSpectrumBuffer());
    }

    if (shouldStop())
        return finish();

    // Scaled width, so a component 400 wide shown at twice its size gets the detail of 800 steps.
    const float drawingWidth = (float) width * scale;

    if (o.displayMode == 1)
    {
        const int n = l != nullptr ? l->getSize() : 0;
        // 48000 samples at a drawing width of 800 give a step of 60. From 21 upwards bars are used
        // and the step is halved, here to 30, which makes 1600 values. Even a step of 21 is still
        // 10 after halving, so bars get alternating maxima and minima.
        int step = juce::jmax (1, drawingWidth > 0.0f ? juce::roundToInt ((double) n / drawingWidth) : 1);
        result.useRectList = step >= 21;

        if (result.useRectList)
            step /= 2;

        if (l != nullptr)
        {
            // The division rounds down, so 105 samples in steps of 10 give 10 values.
            result.downsampled.setSize (r != nullptr ? 2 : 1, n / step);
            downsampleInto (result.downsampled, 0, l->getReadPointer(), n, step, result.useRectList);
        }

        if (r != nullptr && l != nullptr)
            downsampleInto (result.downsampled, result.downsampled.getNumChannels() - 1, r->getReadPointer(),
                            juce::jmin (n, r->getSize()), step, result.useRectList);
    }
    else
    {
        ChannelOutline leftOutline, rightOutline;

        if (l != nullptr)
            leftOutline = buildOutline (l->getReadPointer(), l->getSize(), drawingWidth, o, shouldStop);

        if (shouldStop())
            return finish();

        if (r != nullptr)
            rightOutline = buildOutline (r->getReadPointer(), r->getSize(), drawingWidth, o, shouldStop);

        const auto w = (float) width;
        const auto h = (float) height;

        // A right outline splits the height between the channels; without one the left has all of
        // it.
        if (! rightOutline.path.isEmpty())
        {
            fitInto (leftOutline, { 0.0f, 0.0f, w, h / 2.0f });
            fitInto (rightOutline, { 0.0f, h / 2.0f, w, h / 2.0f });
        }
        else
        {
            fitInto (leftOutline, { 0.0f, 0.0f, w, h });
        }

        result.left.swapWithPath (leftOutline.path);
        result.right.swapWithPath (rightOutline.path);
    }

    // The last chance to stop: a result overtaken by a newer request is discarded rather than
    // shown.
    if (shouldStop())
        return finish();

    // finish comes after deliver, so isBuilding stays true until the new shapes are in place.
    deliver (std::move (result));
    finish();
}

// Swaps the whole result in under one lock, so paint cannot see parts of two builds. It may run on
// the generator, so the repaint is left to the message thread.
void NorvoAudioThumbnail::deliver (BuildResult&& result)
{
    {
        const juce::ScopedLock sl (lock);
        leftPath.swapWithPath (result.left);
        rightPath.swapWithPath (result.right);
        leftBars.clear();
        rightBars.clear();
        spectrogram = result.spectrogram;
        spectrumStale = false;
        downsampledValues = std::move (result.downsampled);
        // The build decides between bars and a line, and drawDownSampled reads that decision from
        // the options.
        options.useRectList = result.useRectList;
        notReady = false;
    }

    repaintRequested = true;
    triggerAsyncUpdate();
}

// The part of the width that an enclosing viewport shows, in the component's own coordinates;
// without a viewport, the full width.
juce::Range<int> NorvoAudioThumbnail::getVisibleXRange() const
{
    if (auto* vp = findParentComponentOfClass<juce::Viewport>())
    {
        const auto visible = getLocalArea (vp, vp->getLocalBounds()).getIntersection (getLocalBounds());
        return { visible.getX(), visible.getRight() };
    }

    return { 0, getWidth() };
}

void NorvoAudioThumbnail::drawSpectrogram (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area,
                                           juce::Graphics::ResamplingQuality quality)
{
    if (! image.isValid() || area.isEmpty())
        return;

    const auto iw = (float) image.getWidth();
    const auto ih = (float) image.getHeight();
    // Swaps the axes: the image's y runs from left to right and its x from the bottom up. For an
    // image of 512 by 1000 and an area of 500 by 100 at the origin, pixel corner (0, 0) lands at
    // (0, 100) and (512, 1000) at (500, 0). The test above keeps the divisors from being 0.
    const juce::AffineTransform t (0.0f, area.getWidth() / ih, area.getX(),
                                   -area.getHeight() / iw, 0.0f, area.getBottom());
    g.setImageResamplingQuality (quality);
    g.drawImageTransformed (image, t);
}

void NorvoAudioThumbnail::paint (juce::Graphics& g)
{
    // Held for the whole paint, so a build cannot deliver halfway through. The look's methods call
    // getRenderOptions, which takes the lock again; that works because a juce::CriticalSection is
    // re-entrant.
    const juce::ScopedLock sl (lock);

    if (notReady)
        return;

    if (spectrogram.isValid())
    {
        const juce::Graphics::ScopedSaveState ss (g);
        const auto visible = getVisibleXRange();
        // Limits the work to what can be seen. The image is still placed over the full bounds, so
        // scrolling does not shift it.
        g.reduceClipRegion (visible.getStart(), 0, visible.getLength(), getHeight());
        g.setOpacity (spectrumAlpha);
        drawSpectrogram (g, spectrogram, getLocalBounds().toFloat(), juce::Graphics::highResamplingQuality);
    }

    const int w = getWidth();
    const int h = getHeight();
    // The left side is served first and the right gets what remains: at a width of 100, requests
    // for 80 and 50 become 80 and 20.
    const int l = juce::jlimit (0, w, leftDisabledWidth);
    const int r = juce::jlimit (0, w - l, rightDisabledWidth);

    if (l > 0 || r > 0)
    {
        {
            // The channels are drawn twice with complementary clips: first the enabled middle,
            // then the disabled sides. The saved state ends with its scope, so the first clip does
            // not reach the second pass.
            const juce::Graphics::ScopedSaveState ss (g);
            g.excludeClipRegion ({ 0, 0, l, h });
            g.excludeClipRegion ({ w - r, 0, r, h });
            drawChannels (g, true);
        }

        const juce::Graphics::ScopedSaveState ss (g);
        g.excludeClipRegion ({ l, 0, w - l - r, h });
        drawChannels (g, false);
        return;
    }

    drawChannels (g, true);
}

void NorvoAudioThumbnail::drawChannels (juce::Graphics& g, bool enabled)
{
    auto& laf = getMethods();
    const bool twoChannels = samplesOf (rightBuffer) != nullptr;
    const int w = getWidth();
    const int h = getHeight();
    // An odd height gives its extra pixel to the top: 101 splits into 51 and 50, without a gap or
    // an overlap.
    const juce::Rectangle<int> top (0, 0, w, twoChannels ? h - h / 2 : h);
    const juce::Rectangle<int> bottom (0, h - h / 2, w, h / 2);

    const auto drawOne = [&] (juce::Rectangle<int> area, const juce::Path& p, const juce::RectangleList<float>& bars, int channel) {
        laf.drawThumbnailBackground (g, *this, enabled, area);

        if (options.displayMode == 1)
            drawDownSampled (g, laf, enabled, channel, area);
        else if (! p.isEmpty())
            laf.drawThumbnailPath (g, *this, enabled, p);
        else if (! bars.isEmpty())
            laf.drawThumbnailBars (g, *this, enabled, bars);
    };

    drawOne (top, leftPath, leftBars, 0);

    if (twoChannels)
    {
        g.setOpacity (waveformAlpha);
        drawOne (bottom, rightPath, rightBars, 1);
    }
}

void NorvoAudioThumbnail::drawDownSampled (juce::Graphics& g, LookAndFeelMethods& laf, bool enabled, int channel,
                                           juce::Rectangle<int> area)
{
    const int numValues = downsampledValues.getNumSamples();

    if (numValues == 0 || downsampledValues.getNumChannels() == 0)
        return;

    // With a single stored channel, a request for the second one uses the first.
    const int ch = juce::jmin (channel, downsampledValues.getNumChannels() - 1);
    const float* v = downsampledValues.getReadPointer (ch);
    const auto visible = getVisibleXRange();
    const float pixelsPerValue = (float) getWidth() / (float) numValues;
    const int first = juce::jlimit (0, numValues - 1, (int) ((float) visible.getStart() / pixelsPerValue));
    const int last = juce::jlimit (first, numValues - 1, (int) std::ceil ((float) visible.getEnd() / pixelsPerValue));
    // An infinite or NaN coordinate would spoil the path's bounds and scaling, so such a value
    // counts as silence.
    const auto value = [v] (int i) { return std::isfinite (v[i]) ? v[i] : 0.0f; };

    if (options.useRectList)
    {
        juce::RectangleList<float> bars;
        const float barWidth = (float) juce::roundToInt (1.5f * pixelsPerValue);
        const auto areaHeight = (float) area.getHeight();

        for (int i = first; i <= last; ++i)
        {
            const float barHeight = std::abs (value (i)) * areaHeight;

            // Bars less than a pixel high are left out, so silence adds no rectangles. A value of
            // 0.5 in an area 100 high makes a bar of 50, centred on the middle.
            if (barHeight >= 1.0f)
                bars.addWithoutMerging ({ (float) i * pixelsPerValue, (float) area.getCentreY() - barHeight * 0.5f, barWidth, barHeight });
        }

        if (! bars.isEmpty())
            laf.drawThumbnailBars (g, *this, enabled, bars);

        return;
    }

    juce::Path p;
    // As in buildOutline, single points at ±1 fix the vertical bounds, so quiet material is not
    // blown up to the full height when the path is fitted to the visible part.
    p.startNewSubPath ((float) first, -1.0f);
    p.startNewSubPath ((float) last, 1.0f);
    p.startNewSubPath ((float) first, -value (first));

    for (int i = first + 1; i <= last; ++i)
        p.lineTo ((float) i, -value (i));

    const auto target = juce::Rectangle<float> ((float) visible.getStart(), (float) area.getY(), (float) visible.getLength(), (float) area.getHeight());
    p.applyTransform (p.getTransformToScaleToFit (target, false));
    laf.drawThumbnailPath (g, *this, enabled, p);
}

void NorvoAudioThumbnail::resized()
{
    // Comes before the rebuild, which would otherwise fit the shapes to the old size.
    storeGeometry();

    if (rebuildOnResize)
        rebuildPaths();
    else
        repaint();
}

void NorvoAudioThumbnail::lookAndFeelChanged()
{
    if (fetchRenderOptions())
        rebuildPaths();
}

// Finds the nearest change of sign on either side of i, preferring the later one at equal
// distance. Exact zeros are skipped during the search. Without a buffer, with an index out of
// range or with no change of sign, i comes back unchanged.
int NorvoAudioThumbnail::getNextZero (int i) const
{
    juce::var left;
    {
        const juce::ScopedLock sl (lock);
        left = leftBuffer;
    }

    const auto* b = VariantBuffer::getBuffer (left);

    if (b == nullptr || i < 0 || i >= b->getSize())
        return i;

    const float* v = b->getReadPointer();
    const int n = b->getSize();
    const bool positive = v[i] > 0.0f;
    int forward = -1;
    int backward = -1;

    for (int j = i; j < n; ++j)
    {
        if (v[j] == 0.0f || (v[j] > 0.0f) == positive)
            continue;

        // Of the two samples around the change the quieter is taken. From index 0, samples 0.5,
        // 0.2, -0.1 give 2, while 0.5, 0.2, -0.4 give 1.
        forward = (j > 0 && std::abs (v[j]) > std::abs (v[j - 1])) ? j - 1 : j;
        break;
    }

    for (int k = i; k >= 0; --k)
    {
        if (v[k] == 0.0f || (v[k] > 0.0f) == positive)
            continue;

        backward = (k + 1 < n && std::abs (v[k]) > std::abs (v[k + 1])) ? k + 1 : k;
        break;
    }

    if (forward >= 0 && backward >= 0)
        return std::abs (forward - i) <= std::abs (i - backward) ? forward : backward;

    if (forward >= 0)
        return forward;

    return backward >= 0 ? backward : i;
}

juce::Image NorvoAudioThumbnail::createPreview (const juce::AudioSampleBuffer& b, int width)
{
    NorvoAudioThumbnail t;
    auto o = t.getRenderOptions();
    // Keeps the build on this thread, so the paths are ready when the snapshot is taken. The
    // options are set before the size, because resizing can already start a build.
    o.multithreadThreshold = std::numeric_limits<int>::max();
    t.setRenderOptions (o);
    t.setSize (width, 150);

    const int n = b.getNumSamples();
    // A missing channel becomes an empty var, so a mono buffer is drawn over the full height.
    const auto view = [&b, n] (int channel) -> juce::var {
        if (channel >= b.getNumChannels())
            return {};

        return juce::var (new VariantBuffer (const_cast<float*> (b.getReadPointer (channel)), n));
    };

    t.setBuffer (view (0), view (1));
    return t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailBackground (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled,
                                                                       juce::Rectangle<int> area)
{
    const auto a = th.getWaveformAlpha();
    auto bg = th.findColour (backgroundColour);
    g.setColour (areaIsEnabled ? bg : bg.withMultipliedAlpha (0.3f));
    g.fillRect (area);
    g.setColour (th.findColour (fillColour).withAlpha (juce::jlimit (0.0f, 1.0f, 0.15f * a * a)));

    if (th.getRenderOptions().drawHorizontalLines && ! th.getLocalBounds().isEmpty())
    {
        // The lines lie a quarter of the height from the top and the bottom: at 25 and 75 in an
        // area 100 high starting at 0.
        g.drawHorizontalLine (area.getY() + area.getHeight() / 4, 0.0f, (float) th.getWidth());
        g.drawHorizontalLine (area.getY() + 3 * area.getHeight() / 4, 0.0f, (float) th.getWidth());
    }
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailPath (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled,
                                                                 const juce::Path& path)
{
    const auto a = th.getWaveformAlpha();
    const float disabled = areaIsEnabled ? 1.0f : 0.3f;
    // The waveform's alpha counts squared: 0.5 leaves a quarter, so an opaque colour drops to 63
    // of 255, and a disabled area keeps 0.3 of that. A colour that ends up at alpha 0 is not
    // drawn.
    const auto fill = withAlphaTimes (th.findColour (fillColour), a * a * disabled);
    const auto outline = withAlphaTimes (th.findColour (outlineColour), a * a * disabled);

    if (fill.getAlpha() != 0)
    {
        g.setColour (fill);
        g.fillPath (path);
    }

    if (outline.getAlpha() != 0)
    {
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailBars (juce::Graphics& g, NorvoAudioThumbnail& th, bool areaIsEnabled,
                                                                 const juce::RectangleList<float>& bars)
{
    const auto a = th.getWaveformAlpha();
    // In display mode 1 the bars stand for the waveform's line and take the outline colour;
    // otherwise they take the fill colour.
    const auto base = th.findColour (th.getRenderOptions().displayMode == 1 ? outlineColour : fillColour);
    g.setColour (withAlphaTimes (base, a * a * (areaIsEnabled ? 1.0f : 0.3f)));
    g.fillRectList (bars);
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailText (juce::Graphics& g, NorvoAudioThumbnail&, const juce::String& text,
                                                                 juce::Rectangle<float> area)
{
    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (area);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.drawRect (area, 1.0f);
    // Text too long for the area is shortened with an ellipsis.
    g.drawText (text, area, juce::Justification::centred, true);
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRange (juce::Graphics& g, NorvoAudioThumbnail&, juce::Rectangle<float> area,
                                                                  int, juce::Colour c, bool areaEnabled)
{
    g.setColour (c.withAlpha ((juce::uint8) (areaEnabled ? 0x1a : 0x05)));
    // Fills the bounds of the current clip, whatever the area is; only the frame below follows the
    // area.
    g.fillRect (g.getClipBounds());

    // One physical pixel, on the pixel grid of the display the area is drawn on.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const float line = 1.0f / scale;
    // At a scale of 2 the line is 0.5 wide and an edge at 10.3 moves to 10.5, which is a whole
    // physical pixel.
    const auto snapped = juce::Rectangle<float>::leftTopRightBottom (std::round (area.getX() * scale) / scale, std::round (area.getY() * scale) / scale,
                                                                     std::round (area.getRight() * scale) / scale, std::round (area.getBottom() * scale) / scale);
    g.setColour (c.withAlpha ((juce::uint8) 0x4c));
    g.drawRect (snapped, line);
}

void NorvoAudioThumbnail::LookAndFeelMethods::drawThumbnailRuler (juce::Graphics& g, NorvoAudioThumbnail& th, int x)
{
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x0d));
    // The band extends to the right of x, while the line drawn over it is centred on x.
    g.fillRect (x, 0, x == 0 ? 5 : 10, th.getHeight());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.drawLine ((float) x, 0.0f, (float) x, (float) th.getHeight(), 0.5f);
}

// By default the options in use come back unchanged, so fetchRenderOptions reports no difference
// and options set by hand stay in force.
NorvoAudioThumbnail::RenderOptions NorvoAudioThumbnail::LookAndFeelMethods::getThumbnailRenderOptions (NorvoAudioThumbnail&,
                                                                                                       const RenderOptions& defaultOptions)
{
    return defaultOptions;
}
} // namespace norvo

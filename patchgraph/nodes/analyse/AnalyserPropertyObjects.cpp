/*
 * Sizes, fills and draws the ring buffers behind a spectrum, an oscilloscope and a goniometer. The
 * spectrum keeps its transform size apart from the ring's length, which is longer by the overlap,
 * and converts between them with one pair of functions. Its transformReadBuffer overwrites samples
 * with a decaying spectrum, and its createPath expects magnitudes there instead of audio. The
 * oscilloscope draws the samples themselves. The validateInt methods correct a requested size in
 * place and return whether it was already right.
 */
#include "patchgraph/nodes/analyse/AnalyserNodes.h"

#include "base/SaturatingCast.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/Spectrum2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace patchgraph::analyse::Helpers
{
namespace
{
using norvo::RingBufferKeys::BufferLength;
using norvo::RingBufferKeys::NumChannels;

const juce::Identifier WindowType { "WindowType" };
const juce::Identifier Overlap { "Overlap" };
const juce::Identifier DecibelRange { "DecibelRange" };
const juce::Identifier UsePeakDecay { "UsePeakDecay" };
const juce::Identifier UseDecibelScale { "UseDecibelScale" };
const juce::Identifier YGamma { "YGamma" };
const juce::Identifier Decay { "Decay" };
const juce::Identifier UseLogarithmicFreqAxis { "UseLogarithmicFreqAxis" };

// The spectrum's own settings besides its size, listed as corrected.
const std::array<juce::Identifier, 8> settingIds { WindowType, Overlap, DecibelRange, UsePeakDecay, UseDecibelScale, YGamma, Decay, UseLogarithmicFreqAxis };

constexpr int numWindowTypes = 7;

// Returns true only if value already lay in the range: with 128 to 65536, a request of 100 becomes
// 128 and gives false.
bool clampInto (int& value, int min, int max)
{
    const auto corrected = juce::jlimit (min, max, value);
    const auto ok = corrected == value;
    value = corrected;
    return ok;
}

int roundHalfEven (double v)
{
    // The limit keeps the result within int before the cast. In the default rounding mode 2.5
    // gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (juce::jlimit (-1.0e9, 1.0e9, v));
}

// The nearest power of two, the smaller one on a tie.
int nearestPowerOfTwo (int n)
{
    // For 5000 the candidates 8192 and 4096 are 3192 and 904 away, so 4096 wins. Zero or less ends
    // at 1, because lower would be 0.
    const auto upper = juce::nextPowerOfTwo (juce::jmax (1, n));
    const auto lower = upper / 2;
    return (upper - n) < (n - lower) ? upper : juce::jmax (1, lower);
}

float finiteOr (const juce::var& v, float fallback)
{
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : fallback;
}
} // namespace

//==============================================================================
FFT::FFT()
{
    // The base version is called by name because the members already hold their defaults: they are
    // listed without the clamping and resizing in FFT::setProperty.
    PropertyObject::setProperty (BufferLength, getProperty (BufferLength));

    for (const auto& id : settingIds)
        PropertyObject::setProperty (id, getProperty (id));
}

// At overlap 0.5 a transform of 1024 needs a ring of 1536, at 0.875 one of 1920. getSizeOfBuffer
// inverts this, so the two formulas must change together.
int FFT::getBufferLengthFor (int size) const noexcept
{
    return roundHalfEven ((double) size * (1.0 + (double) overlap));
}

int FFT::getSizeOfBuffer (int bufferLength) const noexcept
{
    return roundHalfEven ((double) bufferLength / (1.0 + (double) overlap));
}

// For BufferLength, value is a ring length: it becomes a transform size, is limited and rounded,
// then turned back. At overlap 0.5, 1500 means size 1000, which becomes 1024 and returns as 1536
// with false, if the size limits admit 1024.
bool FFT::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == NumChannels)
    {
        const auto ok = value == 1;
        value = 1;
        return ok;
    }

    if (id != BufferLength)
        return false;

    // A power of two, so the transform has the size of the window.
    auto size = getSizeOfBuffer (value);
    clampInto (size, minSize, maxSize);
    size = nearestPowerOfTwo (size);

    const auto corrected = getBufferLengthFor (size);
    const auto ok = corrected == value;
    value = corrected;
    return ok;
}

void FFT::resizeBuffer()
{
    if (auto* b = getRingBuffer(); b != nullptr && getBufferLengthFor (fftSize) != 0)
        b->setRingBufferSize (1, getBufferLengthFor (fftSize));
}

void FFT::setRingBuffer (norvo::SimpleRingBuffer* b)
{
    // The base call comes first because resizeBuffer works on the attached ring. A listed length
    // is already a transform size, so it goes into fftSize unconverted.
    PropertyObject::setRingBuffer (b);
    const auto listed = getListedProperty (BufferLength);
    fftSize = listed.isVoid() ? defaultSize : (int) listed;
    resizeBuffer();
}

juce::var FFT::getProperty (const juce::Identifier& id) const
{
    if (id == BufferLength)
    {
        // Derived from the ring's present length, not from fftSize: a ring of 1536 at overlap 0.5
        // reports 1024.
        if (auto* b = getRingBuffer())
            return getSizeOfBuffer (b->getBufferLength());

        return defaultSize;
    }

    if (id == Overlap)
        return overlap;
    if (id == Decay)
        return decay;
    if (id == YGamma)
        return gamma;
    if (id == UsePeakDecay)
        return usePeakDecay;
    if (id == UseDecibelScale)
        return useDecibelScale;
    if (id == UseLogarithmicFreqAxis)
        return useLogarithmicAxis;
    if (id == WindowType)
        return norvo::Spectrum2D::getWindowName (windowType);
    if (id == DecibelRange)
        return juce::Array<juce::var> { dbMin, dbMax };

    return PropertyObject::getProperty (id);
}

void FFT::postRedraw()
{
    if (auto* b = getRingBuffer())
        b->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::ContentEdited, -1, juce::sendNotificationAsync);
}

void FFT::setProperty (const juce::Identifier& id, const juce::var& newValue)
{
    if (id == WindowType)
    {
        for (int i = 0; i < numWindowTypes; ++i)
        {
            // An unknown name matches nothing and leaves the type as it was; the final listing
            // then shows the name still in use.
            if (norvo::Spectrum2D::getWindowName (i) == newValue.toString() && i != windowType)
            {
                windowType = i;
                postRedraw();

                // Before the first transform there is no window to renew; transformReadBuffer
                // builds it with the type set by then.
                if (window.getNumSamples() > 0)
                    updateWindow();
            }
        }
    }
    else if (id == Overlap)
    {
        // The ring's length depends on the overlap, so the ring is resized while fftSize stays.
        overlap = juce::jlimit (0.0f, 0.875f, finiteOr (newValue, 0.0f));
        resizeBuffer();
    }
    else if (id == DecibelRange)
    {
        if (auto* a = newValue.getArray(); a != nullptr && a->size() >= 2)
        {
            const auto lo = finiteOr ((*a)[0], -100.0f);
            // An upper end below the lower one is raised to it: -60 and -80 become -60 and -60,
            // which createPath draws without the decibel mapping.
            const auto hi = juce::jmax (finiteOr ((*a)[1], 0.0f), lo);

            if (lo != dbMin || hi != dbMax)
            {
                dbMin = lo;
                dbMax = hi;
                postRedraw();
            }
        }
    }
    else if (id == UsePeakDecay)
        usePeakDecay = (bool) newValue;
    else if (id == UseDecibelScale)
    {
        if (std::exchange (useDecibelScale, (bool) newValue) != useDecibelScale)
            postRedraw();
    }
    else if (id == YGamma)
        gamma = juce::jlimit (0.1f, 32.0f, finiteOr (newValue, 1.0f));
    else if (id == Decay)
        decay = juce::jlimit (0.0f, 0.99999f, finiteOr (newValue, 0.7f));
    else if (id == UseLogarithmicFreqAxis)
    {
        if (std::exchange (useLogarithmicAxis, (bool) newValue) != useLogarithmicAxis)
            postRedraw();
    }
    else if (id == BufferLength)
    {
        // Validated like a resize, so what is listed is what the buffer holds.
        auto length = getBufferLengthFor (juce::jlimit (1, maxSize * 4, norvo::saturatingInt (newValue)));
        validateInt (BufferLength, length);
        fftSize = getSizeOfBuffer (length);
        // The listed length is the transform's size; the ring would take it as its own length.
        setListedProperty (id, fftSize);
        resizeBuffer();
        // Returning here keeps the raw request from reaching the base call below.
        return;
    }

    // Own settings are read back after clamping, so an overlap request of 2 is listed as 0.875;
    // other ids pass on the value as given.
    const auto isSetting = std::find (settingIds.begin(), settingIds.end(), id) != settingIds.end();
    PropertyObject::setProperty (id, isSetting ? getProperty (id) : newValue);
}

void FFT::updateWindow()
{
    // Only the first half carries the window, shaped from ones. transformReadBuffer recognises a
    // current window by this doubled length, so both places must agree.
    window.setSize (1, 2 * fftSize);
    window.clear();
    juce::FloatVectorOperations::fill (window.getWritePointer (0), 1.0f, fftSize);
    norvo::Spectrum2D::applyWindow (windowType, window.getWritePointer (0), fftSize, true);
}

// Replaces the first n samples of b with the running spectrum. The accumulated values carry over
// between calls and start again from zero when n changes. A buffer without channels, or whose n is
// not a power of two, is left untouched.
void FFT::transformReadBuffer (juce::AudioSampleBuffer& b)
{
    if (b.getNumChannels() == 0)
        return;

    const auto length = b.getNumSamples();
    const auto n = getSizeOfBuffer (length);

    if (n < 2 || ! juce::isPowerOfTwo (n))
        return;

    if (accumulated.getNumSamples() != n)
    {
        accumulated.setSize (1, n);
        accumulated.clear();
    }

    if (window.getNumSamples() != 2 * n || fftSize != n)
    {
        fftSize = n;
        updateWindow();
    }

    const auto order = juce::findHighestSetBit ((juce::uint32) n);

    if (fft == nullptr || fft->getSize() != n)
        fft = std::make_unique<juce::dsp::FFT> (order);

    // The real-only transform works in place and needs room for 2 * n floats, although only n
    // samples go in.
    juce::HeapBlock<float> samples ((size_t) (2 * n), true);
    auto* acc = accumulated.getWritePointer (0);
    const auto* in = b.getReadPointer (0);
    // A ring sized by getBufferLengthFor has this many samples beyond the first n, so a non-zero
    // hop gives two transforms: 1024 at overlap 0.5 starts them at 0 and 512 of 1536.
    const auto hop = roundHalfEven ((double) overlap * n);
    // Overlap moves the retention towards 1, since two transforms then run per buffer: decay 0.7
    // at overlap 0.5 gives 1 - 0.3 * 0.5 = 0.85.
    const auto c = overlap != 0.0f ? 1.0f - (1.0f - decay) * (1.0f - overlap) : decay;

    for (int position = 0; position <= length - n;)
    {
        juce::FloatVectorOperations::clear (samples.get(), 2 * n);
        juce::FloatVectorOperations::copy (samples.get(), in + position, n);
        juce::FloatVectorOperations::multiply (samples.get(), window.getReadPointer (0), n);
        fft->performRealOnlyForwardTransform (samples.get());

        const auto scale = 1.0f / (float) n;

        for (int k = 0; k < n; ++k)
        {
            float magnitude = 0.0f;

            // Entry k takes bin k + 1, which leaves out the constant part. With n 1024, entries 0
            // to 510 hold bins 1 to 511 and the rest are fed zero.
            if (k <= (n - 3) / 2)
                magnitude = std::hypot (samples[2 * (k + 1)], samples[2 * (k + 1) + 1]) * scale;

            // Peak mode jumps to a louder value at once and falls by the factor c; the other mode
            // smooths in both directions.
            if (usePeakDecay)
                acc[k] = acc[k] < magnitude ? magnitude : c * acc[k];
            else
                acc[k] = c * acc[k] + (1.0f - c) * magnitude;
        }

        // Without overlap one transform covers the buffer, and a hop of 0 would keep the loop from
        // ending.
        if (hop == 0)
            break;

        position += hop;
    }

    b.copyFrom (0, 0, accumulated, 0, 0, n);
}

juce::Path FFT::createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> target, double) const
{
    juce::Path p;
    auto* b = getRingBuffer();

    if (b == nullptr)
        return p;

    const auto x = target.getX(), y = target.getY(), w = target.getWidth(), h = target.getHeight();
    p.startNewSubPath (x, y);
    p.startNewSubPath (x, h);

    const auto n = getSizeOfBuffer (b->getBufferLength());
    std::vector<float> values;

    {
        // The values are copied so that the lock is held only for the copy and not while the path
        // is built.
        const juce::ScopedLock sl (b->getReadBufferLock());
        const auto& rb = b->getReadBuffer();
        const auto available = rb.getNumChannels() > 0 ? juce::jmin (n, rb.getNumSamples()) : 0;
        values.assign (rb.getReadPointer (0, 0), rb.getReadPointer (0, 0) + available);
    }

    const auto rate = b->getSamplerate() > 0.0 ? (float) b->getSamplerate() : 44100.0f;
    // Bin 0 lies at minus infinity: its point, like every one left of the edge, is at x 0.
    const auto position = [&] (int i) {
        const auto f = rate * (float) i / (float) juce::jmax (1, n);
        // 20 Hz falls at 2.5 and 20000 Hz at x + w - 2.5; equal ratios take equal width, so 200 Hz
        // lies a third of the way between.
        return 2.5f + (x + w - 5.0f) * std::log (juce::jmax (f, 0.0f) / 20.0f) / 6.907755278982137f;
    };

    const auto pointX = [&] (int i) {
        // A point sits midway between its bin's position and the next, taken as at least 1 pixel
        // further. Bin 0 yields infinity minus infinity, which the finiteness test turns into 0.
        const auto a = position (i);
        const auto bx = juce::jmax (position (i + 1), a + 1.0f);
        const auto px = juce::jmax (a + (bx - a) / 2.0f, 0.0f);
        return std::isfinite (px) ? px : 0.0f;
    };

    std::vector<juce::Point<float>> points;
    auto lastX = -1000.0f;
    auto px = values.empty() ? 0.0f : pointX (0);

    for (int i = 0; i < (int) values.size(); ++i)
    {
        const auto nextX = pointX (i + 1);
        auto v = values[(size_t) i];

        // With a range of -100 to 0, a magnitude of 0.1 is -20 dB and maps to 0.8; zero takes the
        // floor, as its logarithm is infinite. Equal ends are skipped because the division would
        // be by 0.
        if (useDecibelScale && dbMin != dbMax)
        {
            const auto d = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
            v = (juce::jlimit (dbMin, dbMax, d) - dbMin) / (dbMax - dbMin);
        }

        auto py = (1.0f - std::pow (v, gamma)) * h;
        py = std::isfinite (py) ? py : 0.0f;

        // Thinning: of the points at the left edge only the last stays; points closer than 2
        // pixels become one, the higher of them.
        const auto thisX = std::exchange (px, nextX);

        if (thisX == 0.0f && i + 1 < (int) values.size() && nextX == 0.0f)
            continue;

        if (! points.empty() && thisX - lastX < 2.0f)
        {
            // lastX stays at the kept point, so a dense run still yields new points: of x 10, 11
            // and 12.5, the second merges and the third is added.
            points.back().y = juce::jmin (points.back().y, py);
            continue;
        }

        points.push_back ({ thisX, py });
        lastX = thisX;
    }

    if (points.size() > 3)
    {
        for (size_t i = 1; i + 2 < points.size();)
        {
            // Drops points close to the middle of their neighbours: between heights 10 and 30, 22
            // deviates by 2 / 20 = 0.1 and goes, while 30 gives 0.5 and stays. After an erase i
            // stands still, so the next point is tested against the same left neighbour. The first
            // and the last two points are kept.
            const auto dev = points[i].y - (points[i - 1].y + points[i + 1].y) / 2.0f;
            const auto span = std::abs (points[i - 1].y - points[i + 1].y);

            if (points[i].y != y + h && std::abs (dev) / juce::jmax (span, 1.0f) < 0.4f)
                points.erase (points.begin() + (long) i);
            else
                ++i;
        }
    }

    while (! points.empty() && points.back().x > x + w)
        points.pop_back();

    p.startNewSubPath (x, y + h);

    if (! points.empty())
    {
        p.lineTo (points.front());

        // The last point is left out here; it lends only its height to the line that runs to the
        // right edge.
        for (size_t i = 1; i + 1 < points.size(); ++i)
        {
            const auto prev = points[i - 1], cur = points[i];

            if (std::abs (cur.y - prev.y) > 10.0f)
            {
                // Control points at the heights of the two ends make the curve leave and arrive
                // horizontally, which rounds off steep steps.
                const auto third = (cur.x - prev.x) / 3.0f;
                p.cubicTo (prev.x + third, prev.y, cur.x - third, cur.y, cur.x, cur.y);
            }
            else
                p.lineTo (cur);
        }

        p.lineTo (x + w, points.back().y);
    }

    p.lineTo (x + w, y + h);
    p.closeSubPath();
    return p;
}

//==============================================================================
bool Oscilloscope::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == BufferLength)
        return clampInto (value, 128, 65536);

    if (id == NumChannels)
        return clampInto (value, 1, 2);

    return false;
}

void Oscilloscope::setRingBuffer (norvo::SimpleRingBuffer* b)
{
    PropertyObject::setRingBuffer (b);

    if (b == nullptr)
        return;

    // The buffer's present size, corrected at once.
    const auto channels = (int) getProperty (NumChannels), length = (int) getProperty (BufferLength);
    // A property that reads as 0 selects the fallback of 1 channel or 8192 samples.
    b->setRingBufferSize (channels > 0 ? channels : 1, length > 0 ? length : 8192);
}

namespace
{
// The largest finite-looking value of a run; a non-finite one is drawn at 0.
float runMaximum (const float* data, int num)
{
    // Reads data[0] unconditionally, so num must be at least 1; createChannelPath forms no empty
    // runs.
    auto v = data[0];

    for (int i = 1; i < num; ++i)
        v = juce::jmax (v, data[i]);

    return std::isfinite (v) ? v : 0.0f;
}

float runMinimum (const float* data, int num)
{
    auto v = data[0];

    for (int i = 1; i < num; ++i)
        v = juce::jmin (v, data[i]);

    return std::isfinite (v) ? v : 0.0f;
}

// One channel into one area. The path always spans -1 to 1, so a quiet signal looks quiet; runs
// longer than 100 samples outline the envelope, there along the maxima and back along the minima.
juce::Path createChannelPath (const float* data, int length, double syncPeriod, juce::Rectangle<float> area)
{
    juce::Path p;
    // A sync period shortens the drawing to one period, but never past the data.
    const auto n = syncPeriod > 0.0 ? juce::jmin (length, roundHalfEven (syncPeriod)) : length;

    if (n <= 0)
        return p;

    // These points put -1 and 1 into the bounds that scaleToFit uses below; without them a quiet
    // signal would be stretched to full height.
    p.startNewSubPath (0.0f, 1.0f);
    p.startNewSubPath (0.0f, -1.0f);
    p.startNewSubPath (0.0f, 0.0f);

    // Two pixels' worth of samples per run: 8192 samples on 400 pixels give 2 * 20 = 40. Short
    // data gives 1, and a width of 0 ends at the upper limit, so one run takes everything.
    const auto m = (int) juce::jlimit (1.0, 1.0e9, 2.0 * std::nearbyint ((double) n / (double) area.getWidth()));
    int lastStart = 0;

    for (int start = 0; start < n; start += m)
    {
        lastStart = start;
        const auto hi = runMaximum (data + start, juce::jmin (m, n - start));
        // Signs are flipped because y grows downwards. In the envelope the maxima stop at 0, so
        // the upper outline stays above the centre line.
        p.lineTo ((float) start, m > 100 && n == length ? -juce::jmax (hi, 0.0f) : -hi);
    }

    if (m > 100 && n == length)
    {
        for (int end = n - 1; end >= 0; end -= m)
        {
            const auto start = juce::jmax (0, end - m + 1);
            p.lineTo ((float) end, -juce::jmin (runMinimum (data + start, end - start + 1), 0.0f));
        }
    }

    p.lineTo ((float) lastStart, 0.0f);

    // Scaling divides by the bounds' size, so a path without extent is left unscaled.
    if (const auto bounds = p.getBounds(); bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        p.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);

    return p;
}
} // namespace

juce::Path Oscilloscope::createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> target, double) const
{
    auto* b = getRingBuffer();

    if (b == nullptr)
        return {};

    const auto x = target.getX(), y = target.getY(), w = target.getWidth(), h = target.getHeight();
    const auto width = juce::jmax (w - 4.0f, 0.0f);
    const auto sync = b->getFixedReadLength();
    // Held until the path is finished, since the channel pointers refer directly into the read
    // buffer.
    const juce::ScopedLock sl (b->getReadBufferLock());
    const auto& data = b->getReadBuffer();
    const auto length = data.getNumSamples();
    juce::Path p;

    if (data.getNumChannels() == 2)
    {
        // Two channels share the height: with h 200 each gets 96, starting at y + 2 and y + 102.
        p.addPath (createChannelPath (data.getReadPointer (0), length, sync, { x + 2.0f, y + 2.0f, width, juce::jmax (h / 2.0f - 4.0f, 0.0f) }));
        p.addPath (createChannelPath (data.getReadPointer (1), length, sync,
                                      { x + 2.0f, y + h / 2.0f + 2.0f, width, juce::jmax (h - h / 2.0f - 4.0f, 0.0f) }));
    }
    else if (data.getNumChannels() == 1)
        p = createChannelPath (data.getReadPointer (0), length, sync, { x + 2.0f, y + 2.0f, width, juce::jmax (h - 4.0f, 0.0f) });

    return p;
}

bool GonioMeter::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == BufferLength)
        return clampInto (value, 512, 32768);

    // Equal limits fix the count at 2; a request for anything else is corrected and returns false.
    if (id == NumChannels)
        return clampInto (value, 2, 2);

    return false;
}

void registerPropertyObjects()
{
    using RB = norvo::SimpleRingBuffer;
    // Each class index gets a factory that makes a new object per call.
    RB::registerPropertyObjectClass (FFT::classIndex, [] { return new FFT(); });
    RB::registerPropertyObjectClass (Oscilloscope::classIndex, [] { return new Oscilloscope(); });
    RB::registerPropertyObjectClass (GonioMeter::classIndex, [] { return new GonioMeter(); });
}
} // namespace patchgraph::analyse::Helpers

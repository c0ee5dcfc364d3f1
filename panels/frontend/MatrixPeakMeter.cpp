/*
 * Shows the peak levels of a module's routing matrix as strips, one per shown channel. The panel
 * reads its options first and then connects; createContentComponent hands the smoothing weights to
 * the matrix and the rest to a new InternalComp. That component asks the matrix to measure its
 * channels, copies the peaks on the UI timer and paints from the copies. It reaches the matrix
 * through withMatrix, which holds the module for the length of the call, and it counts its channel
 * requests so that they can be handed back exactly.
 */
#include "panels/frontend/MatrixPeakMeter.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "panels/FloatingTile.h"
#include "panels/frontend/SmallPanelIds.h"

#include <cmath>
#include <utility>

namespace norvo
{
namespace K = PanelIds::MeterKeys;

namespace
{
// Far past any screen or any useful smoothing time, yet small enough to stay exact as a float.
constexpr double maxPixels = 65536.0;
// One hour, well below 2^24 (16777216), up to which a float holds every whole number.
constexpr double maxDecayMilliseconds = 3600000.0;

// Like isShowing, without asking the window system whether the window is minimised: that
// question goes to the display server and allocates, on every tick.
bool isVisibleInWindow (const juce::Component& c)
{
    // Starts at the component itself, so one hidden ancestor anywhere up the chain is enough for
    // false.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return false;

    // A chain of visible components may still not be in a window; then there is no peer.
    return c.getPeer() != nullptr;
}
} // namespace

//==============================================================================
MatrixPeakMeter::InternalComp::InternalComp (MainController& mc, Processor& p, RoutableProcessor::MatrixData& m, bool useSourceChannels)
    : ControlledObject (&mc, true), SimpleTimer (mc.getGlobalUIUpdater(), true), module (&p), matrix (&m), useSource (useSourceChannels)
{
    // Clicks go through to whatever lies behind the meter.
    setInterceptsMouseClicks (false, false);
    m.getPeakBroadcaster().setPooledUpdater (mc.getGlobalUIUpdater());
    // Needed because readPeaks puts the timer to sleep: the broadcaster's message ends in wake()
    // and starts the reading again.
    m.getPeakBroadcaster().addPooledChangeListener (this);
}

MatrixPeakMeter::InternalComp::~InternalComp()
{
    // Skipped once the module is gone, since the broadcaster and the request counts belong to a
    // matrix that went with it.
    withMatrix ([this] (RoutableProcessor::MatrixData& m) {
        m.getPeakBroadcaster().removePooledChangeListener (this);
        requestChannels (false);
    });

    stop();
}

template <typename F>
bool MatrixPeakMeter::InternalComp::withMatrix (F&& f) const
{
    // The job lasts until this function returns, so f must not keep the reference it is given.
    const ModuleJobGate::ScopedJob job (module);

    if (job.getModule() == nullptr)
        return false;

    f (*matrix);
    return true;
}

void MatrixPeakMeter::InternalComp::requestChannels (bool shouldMeasure)
{
    // Called inside a job on the module.
    auto* m = matrix;

    // Calls the matrix once per counted request. The list {2, 2, 5} counts 2 for channel 2 and 1
    // for channel 5, so channel 2 is added twice and later removed twice.
    for (int c = 0; c < maxChannels; ++c)
    {
        for (int i = 0; i < requests[(size_t) c]; ++i)
            shouldMeasure ? m->addMeter (c) : m->removeMeter (c);

        // Zeroed so that a second release removes nothing. After adding, the counts stay, as they
        // are the record of what to hand back.
        if (! shouldMeasure)
            requests[(size_t) c] = 0;
    }
}

void MatrixPeakMeter::InternalComp::setChannelIndexes (const juce::Array<int>& indexes)
{
    // Once the module is gone this does nothing, and the old list stays.
    withMatrix ([this, &indexes] (RoutableProcessor::MatrixData& m) { setChannelIndexesOf (m, indexes); });
}

void MatrixPeakMeter::InternalComp::setChannelIndexesOf (RoutableProcessor::MatrixData& m, const juce::Array<int>& indexes)
{
    // Must come before the counts are rewritten, or the old requests could no longer be handed
    // back.
    requestChannels (false);
    channels = indexes;

    // An empty list shows every channel, so it has every channel measured.
    if (channels.isEmpty())
        requests.fill (1);
    else
        for (auto c : channels)
            if (juce::isPositiveAndBelow (c, maxChannels))
                ++requests[(size_t) c];

    // The counts were all zero after the release above, so this adds the new list's requests
    // alone.
    requestChannels (true);

    // The strips show at once, before the first tick measured anything.
    numChannels = getNumShownChannels (getNumAvailableChannels (m));
    // The timer may be asleep from the old list, and the new channels need a first reading.
    wake();
}

int MatrixPeakMeter::InternalComp::getNumAvailableChannels (const RoutableProcessor::MatrixData& m) const noexcept
{
    // The cap keeps positions within values, maxPeaks and holdCounters, which have maxChannels
    // entries each.
    return juce::jmin ((int) maxChannels, useSource ? m.getNumSourceChannels() : m.getNumDestinationChannels());
}

int MatrixPeakMeter::InternalComp::getNumShownChannels (int available) const noexcept
{
    // With 8 channels available, {3, 1} gives 2 strips, while a list of 10 gives 8 and its last
    // two entries are not shown.
    return (! channels.isEmpty() && channels.size() < available) ? channels.size() : available;
}

int MatrixPeakMeter::InternalComp::getChannelToShow (int position, int available) const noexcept
{
    // With 2 channels available, an entry of 5 shows channel 1 and an entry of -1 shows channel 0.
    // The caller's loop doesn't run when available is 0, so the upper limit is never below the
    // lower one.
    return position < channels.size() ? juce::jlimit (0, available - 1, channels.getUnchecked (position)) : position;
}

// Message thread, every pooled tick: allocates nothing and never waits for the matrix.
void MatrixPeakMeter::InternalComp::timerCallback()
{
    if (! withMatrix ([this] (const RoutableProcessor::MatrixData& m) { readPeaks (m); }))
    {
        sleep();

        // The exchange makes the clearing repaint happen once; paint draws no strips at a count of
        // 0.
        if (std::exchange (numChannels, 0) != 0)
            repaint();
    }
}

void MatrixPeakMeter::InternalComp::readPeaks (const RoutableProcessor::MatrixData& m)
{
    // Hidden, it keeps looking: a parent shown again tells it nothing.
    if (! isVisibleInWindow (*this))
        return;

    // Rest is the default: the timer stays awake only if the end of this method finds a reason.
    sleep();
    bool holding = false;

    const int available = getNumAvailableChannels (m);
    const int n = getNumShownChannels (available);
    bool dirty = n != numChannels;
    numChannels = n;

    for (int i = 0; i < n; ++i)
    {
        const auto index = (size_t) i;
        // The skew bends the scale before anything is stored or compared: a gain of 0.25 with a
        // skew of 0.5 becomes 0.5. The held maxima are therefore skewed values too.
        const float v = std::pow (m.getGainValue (getChannelToShow (i, available), useSource), skew);

        if (showMaxPeak)
        {
            // A higher value restarts the 40 ticks, an equal one doesn't. After 40 ticks without a
            // rise the maximum falls to 0, and the next tick takes the current level as the new
            // maximum. The fall sets dirty, which keeps the timer awake for that tick.
            if (v > maxPeaks[index])
            {
                maxPeaks[index] = v;
                holdCounters[index] = holdTicks;
                dirty = true;
            }
            else if (--holdCounters[index] == 0)
            {
                maxPeaks[index] = 0.0f;
                dirty = true;
            }

            holding = holding || maxPeaks[index] > 0.0f;
        }

        if (std::abs (v - values[index]) >= 0.001f)
            dirty = true;

        // Stored even when the step was too small for a repaint, so each tick compares with the
        // previous reading.
        values[index] = v;
    }

    // A held maximum counts down, and a level that still moved is read again next tick.
    if (holding || dirty)
        wake();

    if (dirty)
        repaint();
}

void MatrixPeakMeter::InternalComp::paint (juce::Graphics& g)
{
    if (numChannels == 0)
        return;

    // A look and feel that implements the drawing interface takes over; any other leaves the work
    // to the built-in drawer.
    auto* drawer = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (drawer == nullptr)
        drawer = &defaultDrawer;

    // A meter narrower than it is high is drawn vertically, and a null pointer for the maxima
    // means that none are shown.
    drawer->drawMatrixPeakMeter (g, values.data(), showMaxPeak ? maxPeaks.data() : nullptr, numChannels, getWidth() < getHeight(),
                                 segmentSize, padding, *this);
}

//==============================================================================
MatrixPeakMeter::MatrixPeakMeter (FloatingTile* parent) : PanelWithProcessorConnection (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff555555));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0xff222222));
}

MatrixPeakMeter::~MatrixPeakMeter() = default;

juce::Identifier MatrixPeakMeter::getPanelTypeId() const
{
    return PanelIds::MatrixPeakMeter;
}

juce::var MatrixPeakMeter::toDynamicObject() const
{
    auto object = PanelWithProcessorConnection::toDynamicObject();
    storePropertyInObject (object, SegmentLedSize, segmentLedSize);
    storePropertyInObject (object, UpDecayTime, upDecayTime);
    storePropertyInObject (object, DownDecayTime, downDecayTime);
    storePropertyInObject (object, UseSourceChannels, useSourceChannels);
    storePropertyInObject (object, SkewFactor, skewFactor);
    storePropertyInObject (object, PaddingSize, paddingSize);
    storePropertyInObject (object, ShowMaxPeak, showMaxPeak);

    juce::Array<juce::var> list;

    for (auto c : channelIndexes)
        list.add (c);

    storePropertyInObject (object, ChannelIndexes, list);
    return object;
}

void MatrixPeakMeter::fromDynamicObject (const juce::var& object)
{
    // Every number is read within its range, no number as its default: a stored NaN would be
    // written back as null. The peaks are raised to the skew: at zero silence shows full, below
    // zero it shows as infinite, and a large one overflows any peak above 1.
    segmentLedSize = (float) getNumberWithDefault (object, SegmentLedSize, 0.0, maxPixels);
    upDecayTime = (float) getNumberWithDefault (object, UpDecayTime, 0.0, maxDecayMilliseconds);
    downDecayTime = (float) getNumberWithDefault (object, DownDecayTime, 0.0, maxDecayMilliseconds);
    useSourceChannels = (bool) getPropertyWithDefault (object, UseSourceChannels);
    skewFactor = (float) getNumberWithDefault (object, SkewFactor, 0.01, 10.0);
    paddingSize = (float) getNumberWithDefault (object, PaddingSize, 0.0, maxPixels);
    showMaxPeak = (float) getNumberWithDefault (object, ShowMaxPeak, 0.0, 1.0);

    // Anything but an array leaves the present list as it is.
    if (const auto list = getPropertyWithDefault (object, ChannelIndexes); list.isArray())
    {
        channelIndexes.clearQuick();

        for (const auto& c : *list.getArray())
            channelIndexes.add (saturatingInt (c, -1));
    }

    // Connecting builds the meter, so the options are read first.
    PanelWithProcessorConnection::fromDynamicObject (object);
}

juce::var MatrixPeakMeter::getDefaultProperty (int index) const
{
    // The same values as the member initialisers. The empty channel list stands for all channels.
    switch (index)
    {
        case SegmentLedSize: return 0.0f;
        case UseSourceChannels: return false;
        case ChannelIndexes: return juce::Array<juce::var>();
        case UpDecayTime: return 0.0f;
        case DownDecayTime: return 0.0f;
        case SkewFactor: return 1.0f;
        case PaddingSize: return 1.0f;
        case ShowMaxPeak: return true;
        default: return PanelWithProcessorConnection::getDefaultProperty (index);
    }
}

juce::Identifier MatrixPeakMeter::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case SegmentLedSize: return K::SegmentLedSize;
        case UseSourceChannels: return K::UseSourceChannels;
        case ChannelIndexes: return K::ChannelIndexes;
        case UpDecayTime: return K::UpDecayTime;
        case DownDecayTime: return K::DownDecayTime;
        case SkewFactor: return K::SkewFactor;
        case PaddingSize: return K::PaddingSize;
        case ShowMaxPeak: return K::ShowMaxPeak;
        default: return PanelWithProcessorConnection::getDefaultablePropertyId (index);
    }
}

juce::StringArray MatrixPeakMeter::fillModuleList()
{
    return getIdsOfModules<RoutableProcessor>();
}

float MatrixPeakMeter::getDownCoefficient (float milliseconds, double blocksPerSecond)
{
    // Avoids dividing by zero; written as a negation, the rate test also catches NaN.
    if (milliseconds == 0.0f || ! (blocksPerSecond > 0.0))
        return 1.0f;

    // 100 ms at 100 blocks per second: 10 * -6.283 = -62.83 per second, -0.628 per block, and exp
    // gives about 0.533.
    const float perSecond = 1000.0f / milliseconds * -6.2831855f;
    const float c = std::exp ((float) ((double) perSecond / blocksPerSecond));
    // A result that underflows to zero or to a denormal becomes a plain 0, and the result never
    // exceeds 1.
    return std::isnormal (c) ? juce::jmin (c, 1.0f) : 0.0f;
}

float MatrixPeakMeter::getUpCoefficient (float milliseconds, double blocksPerSecond)
{
    // The up weight takes the new peak: the complement of the down weight's hold.
    if (milliseconds <= 0.0f || ! (blocksPerSecond > 0.0))
        return 1.0f;

    // For 100 ms at 100 blocks per second this is about 1 - 0.533 = 0.467.
    return 1.0f - getDownCoefficient (milliseconds, blocksPerSecond);
}

std::unique_ptr<juce::Component> MatrixPeakMeter::createContentComponent (int)
{
    auto* p = getConnectedProcessor();
    auto* routable = dynamic_cast<RoutableProcessor*> (p);
    auto* mc = getMainController();

    // With no connected processor the cast yields null as well, so this covers both cases.
    if (routable == nullptr || mc == nullptr)
        return nullptr;

    auto& matrix = routable->getMatrix();
    auto meter = std::make_unique<InternalComp> (*mc, *p, matrix, useSourceChannels);

    const int blockSize = p->getLargestBlockSize();
    // Peaks are smoothed per block, hence the block rate: 48000 Hz with blocks of 480 gives 100. A
    // block size of 0 gives a rate of 0, for which both weights are 1.
    const double blocksPerSecond = blockSize > 0 ? p->getSampleRate() / (double) blockSize : 0.0;
    matrix.setPeakCoefficients (getUpCoefficient (upDecayTime, blocksPerSecond), getDownCoefficient (downDecayTime, blocksPerSecond));

    // The position is the colour ID set on the meter, so the order matters: itemColour2 is 1 and
    // itemColour1 is 2.
    const juce::Colour colours[] = { getStyleColour (ColourHolder::bgColour), getStyleColour (ColourHolder::itemColour2),
                                     getStyleColour (ColourHolder::itemColour1), getStyleColour (ColourHolder::textColour) };

    for (int i = 0; i < 4; ++i)
        meter->setColour (i, colours[i]);

    // JUCE paints nothing behind an opaque component, so a translucent background must not claim
    // to be one.
    meter->setOpaque (colours[0].getAlpha() == 0xff);
    meter->setSkew (skewFactor);
    meter->setSegmentSize (segmentLedSize);
    meter->setPadding (paddingSize);
    meter->setShowMaxPeak (showMaxPeak != 0.0f);
    // Needed for an empty list too: a new meter has no requests until this call makes them.
    meter->setChannelIndexes (channelIndexes);
    return meter;
}
} // namespace norvo

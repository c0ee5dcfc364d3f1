#include "engine/data/WaveformBroadcaster.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo
{
WaveformBroadcaster::Updater::Updater (WaveformBroadcaster& b) : owner (b)
{
    startTimer (30);
}

WaveformBroadcaster::Updater::~Updater()
{
    stopTimer();
}

void WaveformBroadcaster::Updater::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // A moving play position changes no shape; it comes every block and would redraw for nothing.
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        owner.triggerWaveformUpdate();
}

void WaveformBroadcaster::Updater::timerCallback()
{
    if (! owner.updatePending.exchange (false))
        return;

    for (int i = owner.listeners.size(); --i >= 0;)
        if (auto* l = owner.listeners[i].get())
            l->waveformChanged (owner);
}

WaveformBroadcaster::WaveformBroadcaster() : updater (std::make_unique<Updater> (*this))
{
}

WaveformBroadcaster::~WaveformBroadcaster() = default;

void WaveformBroadcaster::connectToData (ComplexDataUIUpdaterBase* data)
{
    if (data == nullptr)
        return;

    data->addEventListener (updater.get());

    if (auto* rb = dynamic_cast<SimpleRingBuffer*> (data))
        rb->setPropertyObject (new BroadcasterPropertyObject (this));
}

int WaveformBroadcaster::copyWaveformTable (int displayIndex, float* dest, int capacity, float& normalise)
{
    const juce::SpinLock::ScopedLockType sl (waveformLock);
    const float* table = nullptr;
    int numValues = 0;
    normalise = 1.0f;

    if (displayIndex >= getDisplayCount())
        return 0;

    getWaveformTableValues (displayIndex, &table, numValues, normalise);

    if (table == nullptr || numValues <= 0)
        return 0;

    std::copy (table, table + juce::jmin (numValues, capacity), dest);
    return numValues;
}

std::vector<float> WaveformBroadcaster::copyWaveformTable (int displayIndex, float& normalise)
{
    // The size first, then the copy; a table that changed size in between is cut to the smaller.
    std::vector<float> values ((size_t) juce::jmax (0, copyWaveformTable (displayIndex, nullptr, 0, normalise)));
    const auto n = copyWaveformTable (displayIndex, values.data(), (int) values.size(), normalise);
    values.resize ((size_t) juce::jlimit (0, (int) values.size(), n));
    return values;
}

//==============================================================================
WaveformBroadcaster::BroadcasterPropertyObject::BroadcasterPropertyObject (WaveformBroadcaster* b)
    : SimpleRingBuffer::PropertyObject (nullptr), broadcaster (b)
{
}

bool WaveformBroadcaster::BroadcasterPropertyObject::validateInt (const juce::Identifier& id, int& value) const
{
    if (id == RingBufferKeys::BufferLength)
        value = tableSize;
    else if (id == RingBufferKeys::NumChannels)
        value = 1;
    else
        return true;

    return false;
}

void WaveformBroadcaster::BroadcasterPropertyObject::transformReadBuffer (juce::AudioSampleBuffer& b)
{
    float values[tableSize];
    float normalise = 1.0f;

    if (auto* wb = broadcaster.get(); wb != nullptr && b.getNumChannels() > 0 && b.getNumSamples() >= tableSize
                                      && wb->copyWaveformTable (0, values, tableSize, normalise) == tableSize)
    {
        b.copyFrom (0, 0, values, tableSize);
        b.setNotClear();
    }
}

juce::Path WaveformBroadcaster::BroadcasterPropertyObject::createPath (juce::Range<int>, juce::Range<float>,
                                                                       juce::Rectangle<float> targetBounds,
                                                                       double startValue) const
{
    float normalise = 1.0f;
    const auto values = broadcaster != nullptr ? broadcaster->copyWaveformTable (0, normalise) : std::vector<float>();

    juce::Path p;
    p.setUsingNonZeroWinding (true);
    p.preallocateSpace ((int) values.size() * 3 + 9);
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (0.0f, -1.0f);
    p.startNewSubPath (0.0f, (float) -startValue);

    for (size_t i = 0; i < values.size(); ++i)
        p.lineTo ((float) i, -values[i]);

    const auto bounds = p.getBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && targetBounds.getWidth() > 0.0f && targetBounds.getHeight() > 0.0f)
        p.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(), false);

    return p;
}

void WaveformBroadcaster::disconnectFromData (ComplexDataUIUpdaterBase* data)
{
    if (data != nullptr)
        data->removeEventListener (updater.get());
}

void WaveformBroadcaster::addWaveformListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void WaveformBroadcaster::removeWaveformListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
    listeners.removeAllInstancesOf (nullptr);
}
} // namespace norvo

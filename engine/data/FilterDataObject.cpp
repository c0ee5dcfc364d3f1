#include "engine/data/FilterDataObject.h"

namespace norvo
{
using EventType = ComplexDataUIUpdaterBase::EventType;

bool FilterDataObject::CoefficientData::isEmpty() const noexcept
{
    for (auto c : coefficients)
        if (c != 0.0f)
            return false;

    return true;
}

FilterDataObject::Broadcaster::~Broadcaster()
{
    masterReference.clear();
}

FilterDataObject::FilterDataObject()
{
    // First listener of its own events, so the entries are fresh when graphs read them.
    addEventListener (this);
}

FilterDataObject::~FilterDataObject()
{
    // Its own handler writes the entries: leaving waits for a tick's delivery already inside it,
    // and none starts after.
    removeEventListener (this);
    masterReference.clear();
}

bool FilterDataObject::addBroadcaster (Broadcaster* b)
{
    int newCount;

    {
        SpinReadWriteLock::WriteScope sl (getDataLock());

        for (int i = 0; i < numUsed; ++i)
            if (entries[(size_t) i].broadcaster.get() == b)
                return true;

        if (numUsed >= maxNumBroadcasters)
        {
            jassertfalse;
            return false;
        }

        entries[(size_t) numUsed] = { b, {} };
        newCount = ++numUsed;
    }

    sendComplexDataEvent (EventType::DisplayPosition, (double) (newCount - 1), juce::sendNotificationAsync);
    return true;
}

void FilterDataObject::removeBroadcaster (Broadcaster* b)
{
    SpinReadWriteLock::WriteScope sl (getDataLock());

    for (int i = 0; i < numUsed; ++i)
    {
        if (entries[(size_t) i].broadcaster.get() == b)
        {
            const auto last = (size_t) (numUsed - 1);
            entries[(size_t) i] = entries[last];
            entries[last] = {};
            --numUsed;
            return;
        }
    }
}

FilterDataObject::CoefficientData FilterDataObject::getCoefficients (int index) const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());

    if (juce::isPositiveAndBelow (index, numUsed))
        return entries[(size_t) index].data;

    return {};
}

int FilterDataObject::tryGetIndexOf (const Broadcaster* b) const noexcept
{
    SpinReadWriteLock::TryReadScope sl (getDataLock());

    if (! sl.hasReadAccess())
        return -1;

    for (int i = 0; i < numUsed; ++i)
        if (entries[(size_t) i].broadcaster.get() == b)
            return i;

    return -1;
}

int FilterDataObject::getNumCoefficients() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return numUsed;
}

void FilterDataObject::setSampleRate (double newSampleRate)
{
    if (sampleRate.exchange (newSampleRate) != newSampleRate)
        sendComplexDataEvent (EventType::DisplayPosition, (double) (float) newSampleRate, juce::sendNotificationAsync);
}

void FilterDataObject::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    if (t != EventType::DisplayPosition)
        return;

    // Bands are added and removed from other threads while this runs on the message thread. The
    // filters are asked on the read side, so a filter leaving the list as it goes waits for its
    // answer, and outside the write side, which the audio thread's look-ups skip while it is held;
    // an answer is stored only where its filter still stands.
    std::array<Entry, maxNumBroadcasters> answers;
    int numAsked;

    {
        SpinReadWriteLock::ReadScope sl (getDataLock());
        numAsked = numUsed;

        for (int i = 0; i < numAsked; ++i)
        {
            auto& a = answers[(size_t) i];
            a.broadcaster = entries[(size_t) i].broadcaster;

            if (auto* b = a.broadcaster.get())
                a.data = b->getCoefficientData();
        }
    }

    SpinReadWriteLock::WriteScope sl (getDataLock());

    for (int i = 0; i < juce::jmin (numAsked, numUsed); ++i)
    {
        auto& e = entries[(size_t) i];
        const auto& a = answers[(size_t) i];

        if (e.broadcaster.get() == a.broadcaster.get() && a.broadcaster != nullptr)
            e.data = a.data;
    }
}
} // namespace norvo

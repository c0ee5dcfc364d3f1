#pragma once

#include "engine/core/updates/ComplexDataUIUpdaterBase.h"
#include "engine/data/SimpleRingBuffer.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvo
{
/** What modules that feed waveform displays (LFOs and others) offer those displays: a table of
    values, a transform for drawing it, and a refresh when the module's data changes. Displays
    listen on the message thread; the refresh is collected on a 30 ms timer.

    The module may go on any thread (a script's builder deletes it on its own). Its timer and the
    ring buffers it feeds reach it only through a shared core that learns under its own lock
    that it went; the deletion waits for a read already running on another thread. */
class WaveformBroadcaster
{
    struct Core;

public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveformChanged (WaveformBroadcaster& source) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Makes a ring buffer hold the broadcaster's first table: one channel of 128 values, read
        and drawn from the table. Keeps the broadcaster alive no longer than it lives. */
    class BroadcasterPropertyObject : public SimpleRingBuffer::PropertyObject
    {
    public:
        static constexpr int tableSize = 128;

        explicit BroadcasterPropertyObject (WaveformBroadcaster* b);

        bool validateInt (const juce::Identifier& id, int& value) const override;
        void transformReadBuffer (juce::AudioSampleBuffer& b) override;
        juce::Path createPath (juce::Range<int>, juce::Range<float>, juce::Rectangle<float> targetBounds,
                               double startValue) const override;

    private:
        std::shared_ptr<Core> core;
    };

    WaveformBroadcaster();
    virtual ~WaveformBroadcaster();

    // The values for a display index: the table, its size and the value that normalises it.
    // Returns whether the table stays fixed (otherwise displays read it again on refresh).
    virtual bool getWaveformTableValues (int displayIndex, float const** table, int& numValues, float& normalise) = 0;

    // How many waveforms the module offers; display indices run from 0 below this.
    virtual int getDisplayCount() const { return 1; }

    // Whether displays draw between neighbouring values (the next one after the last is the first).
    bool isDisplayInterpolated() const noexcept { return interpolateDisplay; }
    void setDisplayInterpolated (bool shouldInterpolate) noexcept { interpolateDisplay = shouldInterpolate; }

    void setDisplayTransform (std::function<float (float)> f) { transform = std::move (f); }
    float transformForDisplay (float v) const { return transform ? transform (v) : v; }

    /** Copies at most capacity values of a display's table into dest, under the waveform lock;
        returns the table's full count (0 without one). Allocates nothing. */
    int copyWaveformTable (int displayIndex, float* dest, int capacity, float& normalise);

    /** The whole table of a display as a copy taken under the waveform lock, allocated outside
        it; empty without one. Message thread. */
    std::vector<float> copyWaveformTable (int displayIndex, float& normalise);

    /** Held while a table is read through copyWaveformTable; a module that rewrites a table
        outside getWaveformTableValues takes it too. */
    juce::SpinLock& getWaveformLock() noexcept { return waveformLock; }

    // Refreshes displays whenever the data object reports an event; a ring buffer given here
    // shows the broadcaster's table from then on.
    void connectToData (ComplexDataUIUpdaterBase* data);
    void disconnectFromData (ComplexDataUIUpdaterBase* data);

    void addWaveformListener (Listener* l);
    void removeWaveformListener (Listener* l);

    // Any thread, lock-free: displays are told at the next timer tick.
    void triggerWaveformUpdate() noexcept;

protected:
    /** Any thread: from now on no display is told and no ring buffer reads the table, and a read
        running on another thread has ended when this returns. A module whose table lives in its
        own parts calls it first in its destructor; the base calls it in any case. */
    void stopWaveformUpdates();

private:
    // Data events of the connected objects; its owner leaves them before it goes.
    struct DataListener : public ComplexDataUIUpdaterBase::EventListener
    {
        explicit DataListener (WaveformBroadcaster& b) : owner (b) {}
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, juce::var) override;
        WaveformBroadcaster& owner;
    };

    void tellListeners (Core& c);

    std::function<float (float)> transform;
    juce::SpinLock waveformLock;
    bool interpolateDisplay = true;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::shared_ptr<Core> core;
    DataListener dataListener { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformBroadcaster)
};
} // namespace norvo

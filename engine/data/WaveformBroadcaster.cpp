/*
 * Hands a module's table of values to displays and ring buffers, and keeps both from reaching a
 * module that was deleted. Data events only set an atomic flag; a 30 ms timer on the message
 * thread takes the flag back and tells the listeners. Ring buffers instead pull the table through
 * a property object whenever they read or draw. Both paths enter the shared Core, which books each
 * reading thread in a slot under a mutex. Deletion marks the Core as gone, then waits until the
 * slots of other threads are empty.
 */
#include "engine/data/WaveformBroadcaster.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <algorithm>
#include <array>
#include <thread>

namespace norvo
{
// Outlives the broadcaster when needed: property objects and queued messages share it, so they can
// still ask whether the owner is there.
struct WaveformBroadcaster::Core : public juce::Timer,
                                   public std::enable_shared_from_this<Core>
{
    explicit Core (WaveformBroadcaster& b) : owner (&b) {}

    // Runs f with the owner while it is there; false once it went. The lock is not held while f
    // runs: f may take locks (a ring buffer's read lock) in either order with a deleting thread.
    template <typename F>
    bool read (F&& f)
    {
        if (! enter())
            return false;

        f (*owner);
        leave();
        return true;
    }

    void stop()
    {
        // Setting gone first turns new reads away, so the wait can only get shorter. The calling
        // thread's own slot is skipped, since a display that deletes the owner from its callback
        // would otherwise wait for itself. A second call, as from the base destructor, finds the
        // same state and passes.
        std::unique_lock<std::mutex> sl (lock);
        gone = true;
        readEnded.wait (sl, [this] {
            const auto self = std::this_thread::get_id();
            return std::all_of (readers.begin(), readers.end(), [self] (const Reader& r) { return r.depth == 0 || r.thread == self; });
        });
    }

    bool isGone()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return gone;
    }

    // Message thread.
    void timerCallback() override
    {
        // The flag is cleared before the displays are told, so a trigger that arrives meanwhile is
        // kept for the next tick.
        if (! pending.exchange (false))
            return;

        // A display told may let the owner go, and with it the owner's hold on this.
        const auto keep = shared_from_this();

        if (enter())
        {
            owner->tellListeners (*this);
            leave();
        }
    }

    std::atomic<bool> pending { false };

private:
    // One reading thread; depth counts its nested reads, and 0 marks the slot as free whatever id
    // it still holds.
    struct Reader
    {
        std::thread::id thread;
        int depth = 0;
    };

    // A read on a thread that deletes the owner from inside it is not waited for; more threads
    // reading at once than there are places read nothing.
    bool enter()
    {
        const std::lock_guard<std::mutex> sl (lock);

        if (gone)
            return false;

        const auto self = std::this_thread::get_id();
        Reader* free = nullptr;

        // The search goes on past a free slot, because the thread's own may come later. With
        // depths 0 and 1 and the second slot owned by this thread, it notes the first, then raises
        // the second to 2. Taking the first would give one thread two slots, and leave() would
        // lower both.
        for (auto& r : readers)
        {
            if (r.depth > 0 && r.thread == self)
            {
                ++r.depth;
                return true;
            }

            if (r.depth == 0 && free == nullptr)
                free = &r;
        }

        if (free == nullptr)
            return false;

        free->thread = self;
        free->depth = 1;
        return true;
    }

    void leave()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            const auto self = std::this_thread::get_id();

            for (auto& r : readers)
                if (r.depth > 0 && r.thread == self)
                    --r.depth;
        }

        // Notified after the lock is released, so a thread woken in stop() need not block on it at
        // once.
        readEnded.notify_all();
    }

    // Dereferenced only between enter() and leave(), and there only until the reading thread
    // itself deletes the owner.
    WaveformBroadcaster* const owner;
    std::mutex lock;
    std::condition_variable readEnded;
    bool gone = false;
    std::array<Reader, 8> readers;
};

void WaveformBroadcaster::DataListener::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // A moving play position changes no shape; it comes every block and would redraw for nothing.
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        owner.triggerWaveformUpdate();
}

void WaveformBroadcaster::tellListeners (Core& c)
{
    // Runs backwards so that a display may remove itself: only entries already visited move. If
    // more go, an index past the end yields an empty reference, which is skipped.
    for (int i = listeners.size(); --i >= 0;)
    {
        if (auto* l = listeners[i].get())
            l->waveformChanged (*this);

        // Deleted by that display, on this thread: nothing of this is left to read.
        if (c.isGone())
            return;
    }
}

WaveformBroadcaster::WaveformBroadcaster() : core (std::make_shared<Core> (*this))
{
    // Its timer is started, stopped and deleted on the message thread only.
    if (juce::MessageManager::existsAndIsCurrentThread())
        core->startTimer (30);
    else
        juce::MessageManager::callAsync ([c = core] {
            // The captured pointer keeps the Core alive until this runs. If the owner goes right
            // after the check, the stop posted by its destructor still follows on this thread.
            if (! c->isGone())
                c->startTimer (30);
        });
}

WaveformBroadcaster::~WaveformBroadcaster()
{
    // Needed before the members go, as a reader may be inside copyWaveformTable().
    stopWaveformUpdates();

    if (juce::MessageManager::existsAndIsCurrentThread())
        core->stopTimer();
    else
        juce::MessageManager::callAsync ([c = std::move (core)] { c->stopTimer(); });
}

void WaveformBroadcaster::stopWaveformUpdates()
{
    core->stop();
}

void WaveformBroadcaster::triggerWaveformUpdate() noexcept
{
    core->pending.store (true);
}

void WaveformBroadcaster::connectToData (ComplexDataUIUpdaterBase* data)
{
    if (data == nullptr)
        return;

    data->addEventListener (&dataListener);

    if (auto* rb = dynamic_cast<SimpleRingBuffer*> (data))
        rb->setPropertyObject (new BroadcasterPropertyObject (this));
}

// The result is the table's size, not the number copied: 512 values with a capacity of 128 copy
// 128 and return 512. Callers use this to measure a table or to detect one that does not fit.
int WaveformBroadcaster::copyWaveformTable (int displayIndex, float* dest, int capacity, float& normalise)
{
    const juce::SpinLock::ScopedLockType sl (waveformLock);
    const float* table = nullptr;
    int numValues = 0;
    normalise = 1.0f;

    if (displayIndex >= getDisplayCount())
        return 0;

    // Runs under the spin lock, which is not re-entrant, so an implementation must not take the
    // waveform lock itself.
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
    // If the table grew from 128 to 512 since it was measured, 128 are copied and the 512 is
    // limited to 128. If it shrank from 512 to 128, the vector is cut to 128.
    const auto n = copyWaveformTable (displayIndex, values.data(), (int) values.size(), normalise);
    values.resize ((size_t) juce::jlimit (0, (int) values.size(), n));
    return values;
}

//==============================================================================
WaveformBroadcaster::BroadcasterPropertyObject::BroadcasterPropertyObject (WaveformBroadcaster* b)
    : core (b != nullptr ? b->core : nullptr)
{
}

// Pins both sizes whatever was asked for: false means the value was overwritten, true that the
// property is left alone.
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

    if (b.getNumChannels() <= 0 || b.getNumSamples() < tableSize || core == nullptr)
        return;

    bool whole = false;
    // Read into a local array first, so a table of another size, or an owner that went, leaves the
    // buffer as it was.
    core->read ([&] (WaveformBroadcaster& wb) { whole = wb.copyWaveformTable (0, values, tableSize, normalise) == tableSize; });

    if (whole)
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
    std::vector<float> values;

    if (core != nullptr)
        core->read ([&] (WaveformBroadcaster& wb) { values = wb.copyWaveformTable (0, normalise); });

    juce::Path p;
    p.setUsingNonZeroWinding (true);
    // A path element takes three floats: one per value, plus three sub-path starts, so 128 values
    // need 393.
    p.preallocateSpace ((int) values.size() * 3 + 9);
    p.startNewSubPath (0.0f, 0.0f);
    // The points at 0 and -1 draw nothing but stretch the bounds over the range 0 to 1. A flat
    // table of 0.5 thus lands at mid-height instead of filling the target. Values are negated
    // because y grows downwards.
    p.startNewSubPath (0.0f, -1.0f);
    p.startNewSubPath (0.0f, (float) -startValue);

    for (size_t i = 0; i < values.size(); ++i)
        p.lineTo ((float) i, -values[i]);

    const auto bounds = p.getBounds();

    // Scaling divides by the path's size; without values its width is 0 and it is returned
    // unscaled.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && targetBounds.getWidth() > 0.0f && targetBounds.getHeight() > 0.0f)
        p.scaleToFit (targetBounds.getX(), targetBounds.getY(), targetBounds.getWidth(), targetBounds.getHeight(), false);

    return p;
}

// Ends the events only. A ring buffer keeps its property object, which reads nothing once the
// broadcaster is gone.
void WaveformBroadcaster::disconnectFromData (ComplexDataUIUpdaterBase* data)
{
    if (data != nullptr)
        data->removeEventListener (&dataListener);
}

void WaveformBroadcaster::addWaveformListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void WaveformBroadcaster::removeWaveformListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
    // Also drops entries whose display was deleted without removing itself.
    listeners.removeAllInstancesOf (nullptr);
}
} // namespace norvo

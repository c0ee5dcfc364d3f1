#include "engine/core/controller/PluginBypassHandler.h"

#include <limits>

namespace norvo
{
using PBH = MainController::PluginBypassHandler;

PBH::PluginBypassHandler (MainController& mc)
    : PooledUIUpdater::SimpleTimer (mc.getEngineUpdater(), false), ControlledObject (&mc)
{
    // A host may make the instance on its own thread: started from the base, a tick on the
    // message thread could reach the handler before its flags and broadcaster were made.
    start();
}

PBH::~PluginBypassHandler()
{
    // Out of the updater before the tick could meet the handler half taken down.
    leave();
    bypassBroadcaster.removeAllListeners();
}

int PBH::getThresholdMs (double sampleRate, int blockSize) noexcept
{
    // A slow rate or a long block gives more milliseconds than an int counts: that gap is never
    // waited out, and a count rounded past the range would report a bypass while blocks come.
    const double ms = (double) blockSize / sampleRate * 10000.0;
    return ms < (double) std::numeric_limits<int>::max() ? juce::roundToInt (ms) : std::numeric_limits<int>::max();
}

// Audio thread. Stamps also without listeners: asking for them would take the list's lock, and
// without them the timer never sets the mark, so the stamp alone changes nothing.
void PBH::stampBlock() noexcept
{
    const bool wasBypassed = bypassed.exchange (false);

    if (wasBypassed)
        reset.store (true);

    lastBlockTime.store (juce::Time::getApproximateMillisecondCounter());

    if (resting.exchange (false) || wasBypassed)
        wake();
}

void PBH::watch() noexcept
{
    resting.store (false);
    wake();
}

// Asleep before the mark, so a block stamped meanwhile wakes it.
void PBH::rest() noexcept
{
    sleep();
    resting.store (true);
}

void PBH::timerCallback()
{
    if (bypassBroadcaster.getNumListeners() == 0)
    {
        rest();
        return;
    }

    const auto now = juce::Time::getApproximateMillisecondCounter();
    auto* mc = getMainController();
    const double sampleRate = mc->getHostSampleRate();

    if (sampleRate <= 0.0)
    {
        rest();
        return;
    }

    const int threshold = getThresholdMs (sampleRate, mc->getHostBlockSize());
    const bool isBypassed = (int) (now - lastBlockTime.load()) > threshold;

    if (reset.exchange (false))
    {
        bypassed.store (false);
        send (false);
        return;
    }

    if (isBypassed == bypassed.load())
        return;

    // Reported bypassed, there is nothing to watch until a block comes; asleep before the mark,
    // so the block that clears the mark wakes it.
    if (isBypassed)
        sleep();

    bypassed.store (isBypassed);

    send (isBypassed);
}

void PBH::send (bool isBypassed)
{
    if (bypassBroadcaster.getNumListeners() > 0)
        bypassBroadcaster.sendMessage (juce::sendNotificationSync, isBypassed);
}

ScopedSoftBypassDisabler::ScopedSoftBypassDisabler (MainController& mc)
    : ControlledObject (&mc), previousValue (mc.shouldUseSoftBypassRamps())
{
    mc.setUseSoftBypassRamps (false);
}

ScopedSoftBypassDisabler::~ScopedSoftBypassDisabler()
{
    getMainController()->setUseSoftBypassRamps (previousValue);
}
} // namespace norvo

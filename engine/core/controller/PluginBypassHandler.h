#pragma once

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ControlledObject.h"

namespace norvo
{
/** A host that bypasses the plug-in just stops calling it. Every block stamps the time, and a
    timer of the engine tick reports a bypass once no block came for ten block lengths. It works only while
    somebody listens. While nobody does, before the instance is prepared and once the bypass is
    reported, it sleeps: the next block, or a preparation, wakes it. */
class MainController::PluginBypassHandler : public PooledUIUpdater::SimpleTimer, public ControlledObject
{
public:
    explicit PluginBypassHandler (MainController& mc);
    ~PluginBypassHandler() override;

    // Audio thread, at the start of every block. Allocates nothing and takes no lock.
    void stampBlock() noexcept;

    // Any thread: watches for a bypass from now on (an instance just prepared may get no block).
    void watch() noexcept;

    // Message thread, every engine tick while awake.
    void timerCallback() override;

    // Ten block lengths in milliseconds, rounded.
    static int getThresholdMs (double sampleRate, int blockSize) noexcept;

    // Message thread: adds a listener, which hears the last state at once, and wakes the
    // handler, which may rest while nobody listens.
    template <typename T>
    void addListener (T& object, typename SafeLambda<T, void, bool>::Function f)
    {
        bypassBroadcaster.addListener (object, std::move (f));
        watch();
    }

    // true while the host bypasses the instance.
    LambdaBroadcaster<bool> bypassBroadcaster;

private:
    void send (bool isBypassed);
    void rest() noexcept;

    std::atomic<juce::uint32> lastBlockTime { 0 };
    std::atomic<bool> bypassed { false };
    std::atomic<bool> reset { false };
    std::atomic<bool> resting { false };
};

/** Switches the soft-bypass ramps off for its lifetime, so that bypass states restored while an
    instance is built take effect at once. */
class ScopedSoftBypassDisabler : public ControlledObject
{
public:
    explicit ScopedSoftBypassDisabler (MainController& mc);
    ~ScopedSoftBypassDisabler() override;

private:
    const bool previousValue;
};
} // namespace norvo

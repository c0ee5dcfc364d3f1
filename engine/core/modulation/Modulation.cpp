/*
 * Holds a modulator's intensity, ramps it for the audio thread and passes its values to an
 * attached plotter. setIntensity() only stores an atomic target; the ramp functions pick it up
 * later and alone touch the ramp fields. The plotter pointer is exchanged under a write lock that
 * plotValues() merely tries to read-lock, and a shared link lets modulation and plotter be
 * destroyed in either order.
 */
#include "engine/core/modulation/Modulation.h"

#include "engine/core/modulation/ModulationPlotter.h"

#include <cmath>

namespace norvo
{

Modulation::Modulation (Mode m)
    : mode (m),
      intensity (getInitialIntensity (m)),
      bipolar (isBipolarByDefault (m)),
      rampCurrent (getInitialIntensity (m)),
      rampTarget (getInitialIntensity (m)),
      plotterLink (std::make_shared<PlotterLink>())
{
    plotterLink->owner = this;
    intensityBroadcaster.sendMessage (juce::dontSendNotification, getInitialIntensity (m));
}

Modulation::~Modulation()
{
    // Waits for a deletion callback that is using this object; later ones find no owner and do
    // nothing.
    const std::lock_guard<std::mutex> sl (plotterLink->lock);
    plotterLink->owner = nullptr;
}

void Modulation::setPlotter (ModulationPlotter* p)
{
    if (auto* old = plotter.load())
        old->setDeletionCallback ({});

    {
        // Waits until a running addValues() has finished, so the old plotter is no longer in use
        // once this returns.
        SpinReadWriteLock::WriteScope sl (plotterLock);
        plotter = p;
    }

    if (p == nullptr)
        return;

    p->setPlotterMode ((int) mode);

    if (auto f = getPlotterValueToText())
        p->setValueToText (std::move (f));

    // Runs inside the plotter's destructor: it only forgets the plotter, leaving the callback
    // that is running alone, and only while the modulation still exists and still shows it.
    p->setDeletionCallback ([link = plotterLink] (ModulationPlotter& gone) {
        const std::lock_guard<std::mutex> ll (link->lock);

        if (auto* m = link->owner)
        {
            SpinReadWriteLock::WriteScope sl (m->plotterLock);

            // A plotter that has since been replaced must not clear its successor.
            if (m->plotter.load() == &gone)
                m->plotter = nullptr;
        }
    });
}

void Modulation::plotValues (const float* data, int startSample, int numSamples) noexcept
{
    if (plotter.load() == nullptr || numSamples <= 0)
        return;

    SpinReadWriteLock::TryReadScope sl (plotterLock);

    if (! sl.hasReadAccess())
        return;

    // Loaded again because the pointer may have changed between the first check and the lock.
    if (auto* p = plotter.load())
        p->addValues (data, startSample, numSamples);
}

void Modulation::setMode (Mode newMode)
{
    mode = newMode;
}

void Modulation::setIntensity (float newIntensity)
{
    // The chain multiplies every value with it: no number keeps the one there is.
    if (! std::isfinite (newIntensity))
        return;

    intensity = newIntensity;
    intensityBroadcaster.sendMessage (juce::sendNotificationAsync, newIntensity);
}

void Modulation::setIntensityRampLength (int numSteps) noexcept
{
    // With 0, changes apply at once. A ramp already running keeps its step and remaining count.
    rampLength = juce::jmax (0, numSteps);
}

void Modulation::resetIntensityRamp() noexcept
{
    rampCurrent = rampTarget = intensity.load();
    rampRemaining = 0;
}

void Modulation::updateIntensityRamp() noexcept
{
    const auto target = intensity.load();

    if (target == rampTarget)
        return;

    rampTarget = target;

    if (rampLength == 0)
    {
        rampCurrent = target;
        rampRemaining = 0;
        return;
    }

    rampRemaining = rampLength;
    // Starts from the current value, so a change in mid-ramp causes no jump: from 0 to 1 in 4
    // steps gives 0.25 per step.
    rampStep = (target - rampCurrent) / (float) rampLength;
}

float Modulation::getNextRampedIntensity() noexcept
{
    updateIntensityRamp();

    if (rampRemaining > 0)
    {
        // The last step takes the target itself, so rounding errors in the added steps don't
        // remain.
        rampCurrent = --rampRemaining == 0 ? rampTarget : rampCurrent + rampStep;
        return rampCurrent;
    }

    return rampCurrent;
}

} // namespace norvo

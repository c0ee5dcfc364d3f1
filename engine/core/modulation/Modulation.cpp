#include "engine/core/modulation/Modulation.h"

namespace norvo
{

Modulation::Modulation (Mode m)
    : mode (m),
      intensity (getInitialIntensity (m)),
      bipolar (isBipolarByDefault (m)),
      rampCurrent (getInitialIntensity (m)),
      rampTarget (getInitialIntensity (m))
{
    intensityBroadcaster.sendMessage (juce::dontSendNotification, getInitialIntensity (m));
}

Modulation::~Modulation() = default;

void Modulation::setMode (Mode newMode)
{
    mode = newMode;
}

void Modulation::setIntensity (float newIntensity)
{
    intensity = newIntensity;
    intensityBroadcaster.sendMessage (juce::sendNotificationAsync, newIntensity);
}

void Modulation::setIntensityRampLength (int numSteps) noexcept
{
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
    rampStep = (target - rampCurrent) / (float) rampLength;
}

float Modulation::getNextRampedIntensity() noexcept
{
    updateIntensityRamp();

    if (rampRemaining > 0)
    {
        rampCurrent = --rampRemaining == 0 ? rampTarget : rampCurrent + rampStep;
        return rampCurrent;
    }

    return rampCurrent;
}

} // namespace norvo

/*
 * Copies intensity and the bipolar flag between a modulation and its tree, skipping the flag in
 * gain mode both ways.
 */
#include "engine/core/modulation/ModulationState.h"

#include "engine/core/processors/ProcessorKeys.h"

namespace norvo
{

void ModulationState::writeIntensityAndBipolar (juce::ValueTree& v, const Modulation& m)
{
    v.setProperty (ProcessorKeys::Intensity, m.getIntensity(), nullptr);

    if (m.getMode() != Modulation::GainMode)
        v.setProperty (ProcessorKeys::Bipolar, m.isBipolar(), nullptr);
}

void ModulationState::readIntensityAndBipolar (const juce::ValueTree& v, Modulation& m)
{
    m.setIntensity ((float) v.getProperty (ProcessorKeys::Intensity, 1.0f));

    // The mode must be set beforehand, as it decides whether the flag is read at all.
    if (m.getMode() != Modulation::GainMode)
        m.setIsBipolar (v.getProperty (ProcessorKeys::Bipolar, m.getMode() != Modulation::GainLikeMode));
}

} // namespace norvo

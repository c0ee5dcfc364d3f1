/*
 * Prepares block-rate modulators and stores their common properties, running the Processor step
 * first in each method and the modulation step second.
 */
#include "engine/core/modulation/TimeVariantModulator.h"

#include "engine/core/modulation/ModulationState.h"

namespace norvo
{

// lastValue starts at 0 in offset mode, where adding it changes nothing, and at 1 in the other
// modes, until setLastValue() replaces it.
TimeVariantModulator::TimeVariantModulator (ProcessorModelHost* controller, const juce::String& moduleId, Mode m)
    : Modulation (m), Modulator (controller, moduleId), TimeModulation (m),
      lastValue (m == OffsetMode ? 0.0f : 1.0f)
{
}

void TimeVariantModulator::prepareToPlay (double newSampleRate, int newBlockSize)
{
    Processor::prepareToPlay (newSampleRate, newBlockSize);
    prepareTimeModulation (newSampleRate, newBlockSize);
}

juce::ValueTree TimeVariantModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    ModulationState::writeIntensityAndBipolar (v, *this);
    return v;
}

void TimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    ModulationState::readIntensityAndBipolar (v, *this);
}

} // namespace norvo

/*
 * Hands the constructor's arguments to the voice-start base and names the type; the value is
 * computed inline in the class.
 */
#include "engine/modules/modulators/ConstantModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"

namespace norvo
{
ConstantModulator::ConstantModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Mode m)
    : Modulation (m), VoiceStartModulator (mc, id, numVoices, m)
{
}

juce::Identifier ConstantModulator::getType() const
{
    return ModulatorTypeIds::Constant;
}
} // namespace norvo

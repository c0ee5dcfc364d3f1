#include "engine/core/modulation/Modulator.h"

namespace norvo
{

Modulator::Modulator (ProcessorModelHost* controller, const juce::String& moduleId)
    : Modulation (GainMode), Processor (controller, moduleId)
{
}

} // namespace norvo

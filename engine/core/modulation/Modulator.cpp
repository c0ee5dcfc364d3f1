#include "engine/core/modulation/Modulator.h"

#include "engine/core/dispatch/RootObject.h"

namespace norvo
{

Modulator::Modulator (ProcessorModelHost* controller, const juce::String& moduleId)
    : Modulation (GainMode), Processor (controller, moduleId)
{
    // Intensity changes may come from any thread; the pooled timer spares them a posted message.
    getIntensityBroadcaster().enableLockFreeUpdate (controller->getRootDispatcher().getUpdater());
}

} // namespace norvo

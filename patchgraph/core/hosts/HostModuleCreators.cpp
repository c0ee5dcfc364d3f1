/*
 * Registers one creation function per host module under its type id, so that the factories can
 * build a module from the id alone. Each function returns a new object as a raw pointer, which the
 * caller of the function takes over.
 */
#include "patchgraph/core/hosts/HostModuleCreators.h"

#include "patchgraph/core/hosts/HardcodedMasterFX.h"
#include "patchgraph/core/hosts/HardcodedPolyphonicFX.h"
#include "patchgraph/core/hosts/HardcodedTimeVariantModulator.h"
#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"

namespace norvo::HostModuleCreators
{
void registerAll()
{
    // The factory's signature carries a voice count, which this host has no use for.
    EffectProcessorChainFactoryType::registerType (EffectTypeIds::HardcodedMasterFX, [] (ProcessorModelHost* mc, const juce::String& id, int) -> Processor* {
        return new HardcodedMasterFX (mc, id);
    });

    // Here the voice count is passed on to the constructor.
    EffectProcessorChainFactoryType::registerType (EffectTypeIds::HardcodedPolyphonicFX, [] (ProcessorModelHost* mc, const juce::String& id, int voices) -> Processor* {
        return new HardcodedPolyphonicFX (mc, id, voices);
    });

    // Modulators also receive their mode, which the constructor hands to its Modulation base.
    ModulatorFactoryType::registerType (ModulatorTypeIds::HardcodedTimeVariantModulator,
                                        [] (ProcessorModelHost* mc, const juce::String& id, int, Modulation::Mode m) -> Modulator* {
                                            return new HardcodedTimeVariantModulator (mc, id, m);
                                        });
}
} // namespace norvo::HostModuleCreators

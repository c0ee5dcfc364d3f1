#include "scripting/api/ScriptModuleCreators.h"

#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/midi/MidiKeys.h"
#include "scripting/api/JavascriptMasterEffect.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptVoiceStartModulator.h"

namespace norvo::ScriptModuleCreators
{
void registerAll()
{
    ModuleCreatorTable::setCreator (MidiTypeIds::ScriptProcessor, [] (ProcessorModelHost* host, const juce::String& id) -> Processor* {
        return new JavascriptMidiProcessor (host, id);
    });

    EffectProcessorChainFactoryType::registerType (EffectTypeIds::ScriptFX, [] (ProcessorModelHost* host, const juce::String& id, int) -> Processor* {
        return new JavascriptMasterEffect (host, id);
    });

    ModulatorFactoryType::registerType (ModulatorTypeIds::ScriptVoiceStartModulator,
                                        [] (ProcessorModelHost* host, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* {
                                            return new JavascriptVoiceStartModulator (host, id, voices, m);
                                        });
}
} // namespace norvo::ScriptModuleCreators

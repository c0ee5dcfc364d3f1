/*
 * Ties each type identifier to a function that builds the module, so a modulator can be created
 * from its identifier alone. Two templates supply these functions, one for constructors that take
 * a voice count and one for those that do not. registerBuiltInModulatorTypes runs the whole list
 * under a once flag, so later calls return without registering again.
 */
#include "engine/modules/modulators/BuiltInModulatorTypes.h"

#include "engine/core/modulation/ModulatorFactoryTypes.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/modulators/AhdsrEnvelope.h"
#include "engine/modules/modulators/ArrayModulator.h"
#include "engine/modules/modulators/ConstantModulator.h"
#include "engine/modules/modulators/ControlModulator.h"
#include "engine/modules/modulators/EventDataModulators.h"
#include "engine/modules/modulators/GlobalEnvelopeModulator.h"
#include "engine/modules/modulators/GlobalTimeVariantModulator.h"
#include "engine/modules/modulators/GlobalVoiceStartModulators.h"
#include "engine/modules/modulators/KeyModulator.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/modules/modulators/MacroModulator.h"
#include "engine/modules/modulators/PitchwheelModulator.h"
#include "engine/modules/modulators/RandomModulator.h"
#include "engine/modules/modulators/SimpleEnvelope.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/modules/modulators/VelocityModulator.h"

#include <mutex>

namespace norvo
{
namespace
{
// The lambda captures nothing: the module type is fixed by the template argument, so each
// registration gets a function of its own. The module comes from a plain new, so the caller of
// that function has to take ownership.
template <class ModuleType>
void addWithVoices (const juce::Identifier& typeId)
{
    ModulatorFactoryType::registerType (typeId, [] (ProcessorModelHost* mc, const juce::String& id, int voices, Modulation::Mode m) -> Modulator* { return new ModuleType (mc, id, voices, m); });
}

// Keeps the same parameter list as the function above, so both kinds fit registerType, and drops
// the voice count because these constructors have no parameter for it.
template <class ModuleType>
void addWithoutVoices (const juce::Identifier& typeId)
{
    ModulatorFactoryType::registerType (typeId, [] (ProcessorModelHost* mc, const juce::String& id, int, Modulation::Mode m) -> Modulator* { return new ModuleType (mc, id, m); });
}
} // namespace

void registerBuiltInModulatorTypes()
{
    static std::once_flag once;

    // A second thread arriving during the first run waits here until the list is complete. If the
    // lambda throws, the flag stays unset and the next call runs it again.
    std::call_once (once,
                    [] {
                        namespace ids = ModulatorTypeIds;
                        // A new module needs a line here with the template that matches its
                        // constructor; the wrong template does not compile.
                        addWithVoices<ConstantModulator> (ids::Constant);
                        addWithVoices<VelocityModulator> (ids::Velocity);
                        addWithVoices<KeyModulator> (ids::KeyNumber);
                        addWithVoices<RandomModulator> (ids::Random);
                        addWithVoices<GlobalVoiceStartModulator> (ids::GlobalVoiceStartModulator);
                        addWithVoices<GlobalStaticTimeVariantModulator> (ids::GlobalStaticTimeVariantModulator);
                        addWithVoices<ArrayModulator> (ids::ArrayModulator);
                        addWithVoices<EventDataModulator> (ids::EventDataModulator);

                        // ControlModulator shows the form expected in this group: host, id and
                        // mode, with no voice count.
                        addWithoutVoices<LfoModulator> (ids::LFO);
                        addWithoutVoices<PitchwheelModulator> (ids::PitchWheel);
                        addWithoutVoices<ControlModulator> (ids::MidiController);
                        addWithoutVoices<MacroModulator> (ids::MacroModulator);
                        addWithoutVoices<GlobalTimeVariantModulator> (ids::GlobalTimeVariantModulator);

                        addWithVoices<SimpleEnvelope> (ids::SimpleEnvelope);
                        addWithVoices<AhdsrEnvelope> (ids::AHDSR);
                        addWithVoices<TableEnvelope> (ids::TableEnvelope);
                        addWithVoices<EventDataEnvelope> (ids::EventDataEnvelope);
                        addWithVoices<GlobalEnvelopeModulator> (ids::GlobalEnvelopeModulator);
                        addWithVoices<MPEModulator> (ids::MPEModulator);
                    });
}
} // namespace norvo

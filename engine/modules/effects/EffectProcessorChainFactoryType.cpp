/*
 * Lists the effect types by position and creates an effect from its position in that list. The
 * constructor fills the list in the order of TypeIndex, and createProcessor() first tries the
 * types built in here. What the switch does not make is looked up among the creator functions that
 * registerType() has stored. That store is shared by all factories of the process and guarded by a
 * mutex.
 */
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"

#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EmptyFX.h"
#include "engine/modules/effects/RouteEffect.h"
#include "engine/modules/effects/SendEffect.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/ChorusEffect.h"
#include "engine/modules/effects/fx/ConvolutionEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/effects/fx/DelayEffect.h"
#include "engine/modules/effects/fx/DynamicsEffect.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "engine/modules/effects/fx/HarmonicFilter.h"
#include "engine/modules/effects/fx/MidiMetronome.h"
#include "engine/modules/effects/fx/PhaseFX.h"
#include "engine/modules/effects/fx/PolyFilterEffect.h"
#include "engine/modules/effects/fx/PolyshapeFX.h"
#include "engine/modules/effects/fx/SaturatorEffect.h"
#include "engine/modules/effects/fx/ShapeFX.h"
#include "engine/modules/effects/fx/SimpleReverbEffect.h"
#include "engine/modules/effects/fx/SlotFX.h"
#include "engine/modules/effects/fx/StereoEffect.h"

#include <map>
#include <mutex>

namespace norvo
{
namespace
{
// Creators are keyed by the text of the type identifier. They are plain function pointers, so one
// can be copied out under the mutex and called after it is released.
struct RegisteredTypes
{
    std::mutex mutex;
    std::map<juce::String, EffectProcessorChainFactoryType::Creator> creators;
};

RegisteredTypes& getRegisteredTypes()
{
    // Constructed on first use, so a registration made during static initialisation already finds
    // the map in place.
    static RegisteredTypes types;
    return types;
}
} // namespace

void EffectProcessorChainFactoryType::registerType (const juce::Identifier& typeId, Creator creator)
{
    auto& types = getRegisteredTypes();
    const std::lock_guard<std::mutex> l (types.mutex);
    // Only types the switch in createProcessor() leaves out get as far as this map, so registering
    // one that it builds has no effect. An identifier missing from the constructor's list is never
    // looked up. A null creator counts as not registered.
    types.creators[typeId.toString()] = creator;
}

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int numVoices, Processor* owner)
    : FactoryType (owner), voices (numVoices)
{
    namespace ids = EffectTypeIds;

    // The row number is the type index, so the rows must stand in the order of TypeIndex: Delay is
    // row 8 and enumerator 8. A new type needs both a row and an enumerator at the same position.
    const std::pair<juce::Identifier, const char*> entries[] = {
        { ids::PolyphonicFilter, "Filter" },
        { ids::HarmonicFilter, "Harmonic Filter" },
        { ids::HarmonicFilterMono, "Harmonic Filter Monophonic" },
        { ids::CurveEq, "Parametriq EQ" },
        { ids::StereoFX, "Stereo FX" },
        { ids::SimpleReverb, "Simple Reverb" },
        { ids::SimpleGain, "Simple Gain" },
        { ids::Convolution, "Convolution Reverb" },
        { ids::Delay, "Delay" },
        { ids::Chorus, "Chorus" },
        { ids::PhaseFX, "Phase FX" },
        { ids::RouteFX, "Routing Matrix" },
        { ids::SendFX, "Send Effect" },
        { ids::Saturator, "Saturator" },
        { ids::ScriptFX, "Script FX" },
        { ids::PolyScriptFX, "Polyphonic Script FX" },
        { ids::SlotFX, "Effect Slot" },
        { ids::EmptyFX, "Empty" },
        { ids::Dynamics, "Dynamics" },
        { ids::Analyser, "Analyser" },
        { ids::ShapeFX, "Shape FX" },
        { ids::PolyshapeFX, "Polyshape FX" },
        { ids::HardcodedMasterFX, "HardcodedMasterFX" },
        { ids::HardcodedPolyphonicFX, "Hardcoded Polyphonic FX" },
        { ids::MidiMetronome, "MidiMetronome" },
    };

    // Compares the counts only; two swapped rows would compile and pair a name with the wrong
    // effect.
    static_assert (std::size (entries) == numTypes);

    for (const auto& e : entries)
        typeNames.add ({ e.first, e.second, -1 });
}

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    auto* owner = getOwner();

    // Past this check the index is valid for both the switch and typeNames.
    if (owner == nullptr || ! juce::isPositiveAndBelow (typeIndex, (int) numTypes))
        return nullptr;

    auto* mc = owner->getModelHost();

    // The other types come with their own modules; until then they are listed but not made.
    switch (typeIndex)
    {
        // Each new effect goes through sizeAttributeSlots() once its constructor has returned, and
        // a new case needs the same wrapping.
        case RouteFX: return sizeAttributeSlots (new RouteEffect (mc, id));
        case SendFX: return sizeAttributeSlots (new SendEffect (mc, id));
        // Inside this class the bare name means the enumerator, so an effect class of the same
        // name has to be qualified with the namespace.
        case EmptyFX: return sizeAttributeSlots (new norvo::EmptyFX (mc, id));
        case SimpleGain: return sizeAttributeSlots (new GainEffect (mc, id));
        case Dynamics: return sizeAttributeSlots (new DynamicsEffect (mc, id));
        case Convolution: return sizeAttributeSlots (new ConvolutionEffect (mc, id));
        case Delay: return sizeAttributeSlots (new DelayEffect (mc, id));
        case Chorus: return sizeAttributeSlots (new ChorusEffect (mc, id));
        case PhaseFX: return sizeAttributeSlots (new norvo::PhaseFX (mc, id));
        case Saturator: return sizeAttributeSlots (new SaturatorEffect (mc, id));
        case SimpleReverb: return sizeAttributeSlots (new SimpleReverbEffect (mc, id));
        case CurveEq: return sizeAttributeSlots (new norvo::CurveEq (mc, id));
        // Effects that work per voice also take the voice count given to the factory.
        case StereoFX: return sizeAttributeSlots (new StereoEffect (mc, id, voices));
        case MidiMetronome: return sizeAttributeSlots (new norvo::MidiMetronome (mc, id));
        case Analyser: return sizeAttributeSlots (new AnalyserEffect (mc, id));
        case PolyphonicFilter: return sizeAttributeSlots (new PolyFilterEffect (mc, id, voices));
        case ShapeFX: return sizeAttributeSlots (new norvo::ShapeFX (mc, id));
        case PolyshapeFX: return sizeAttributeSlots (new norvo::PolyshapeFX (mc, id, voices));
        case SlotFX: return sizeAttributeSlots (new norvo::SlotFX (mc, id));
        case HarmonicFilter: return sizeAttributeSlots (new norvo::HarmonicFilter (mc, id, voices));
        case HarmonicFilterMono: return sizeAttributeSlots (new HarmonicMonophonicFilter (mc, id));
        default: break;
    }

    // Four listed types get here: ScriptFX, PolyScriptFX, HardcodedMasterFX and
    // HardcodedPolyphonicFX.
    auto& types = getRegisteredTypes();
    Creator creator = nullptr;

    {
        // The lock covers the lookup only. std::mutex is not recursive, so a creator that itself
        // made an effect through a factory would block if it were called inside this scope.
        const std::lock_guard<std::mutex> l (types.mutex);

        if (auto it = types.creators.find (typeNames[typeIndex].type.toString()); it != types.creators.end())
            creator = it->second;
    }

    // A type without a creator yields null, so callers have to expect null even for an index that
    // is in the list.
    return creator != nullptr ? sizeAttributeSlots (creator (mc, id, voices)) : nullptr;
}

} // namespace norvo

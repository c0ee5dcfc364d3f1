/*
 * Maps type ids to the functions that build modulators, and keeps the ordered type list of each
 * factory. Two things meet in createProcessor(): the factory's own list turns an index into a type
 * id, and a registry shared by the whole process turns that id into a creator. A scoped override
 * takes precedence over the registered creator while it exists. Listing and registering are
 * independent, so a listed type without a creator gives null.
 */
#include "engine/core/modulation/ModulatorFactoryTypes.h"

#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorTypeIds.h"

#include <map>
#include <mutex>
#include <vector>

namespace norvo
{

namespace
{
// One instance serves every factory, and each access in this file holds its lock. Both maps use
// the id's text as key.
struct CreatorRegistry
{
    std::mutex lock;
    std::map<juce::String, ModulatorFactoryType::Creator> creators;
    // A stack per type, so overrides of one type can nest; the last one pushed is the one in use.
    std::map<juce::String, std::vector<ModulatorFactoryType::Creator>> overrides;

    static CreatorRegistry& get()
    {
        // Built on first use, so a registration that runs during static initialisation still finds
        // a constructed registry.
        static CreatorRegistry registry;
        return registry;
    }
};
} // namespace

ModulatorFactoryType::ModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerModule)
    : FactoryType (ownerModule), voiceAmount (voices), chainMode (m)
{
}

void ModulatorFactoryType::addEntry (const juce::Identifier& typeId, const juce::String& displayName)
{
    // The third field is the list size before the add, so the first entry gets 0 and each entry's
    // number equals its position, the index createProcessor() takes.
    typeNames.add ({ typeId, displayName, typeNames.size() });
}

void ModulatorFactoryType::registerType (const juce::Identifier& typeId, Creator creator)
{
    auto& r = CreatorRegistry::get();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.creators[typeId.toString()] = std::move (creator);
}

bool ModulatorFactoryType::isRegistered (const juce::Identifier& typeId)
{
    auto& r = CreatorRegistry::get();
    const std::lock_guard<std::mutex> sl (r.lock);
    // An override alone counts as registered, matching createProcessor(), which can build the type
    // from it.
    return r.creators.count (typeId.toString()) != 0 || r.overrides.count (typeId.toString()) != 0;
}

ModulatorFactoryType::ScopedTypeOverride::ScopedTypeOverride (const juce::Identifier& typeId, Creator creator)
    : overriddenType (typeId)
{
    auto& r = CreatorRegistry::get();
    const std::lock_guard<std::mutex> sl (r.lock);
    r.overrides[typeId.toString()].push_back (std::move (creator));
}

ModulatorFactoryType::ScopedTypeOverride::~ScopedTypeOverride()
{
    auto& r = CreatorRegistry::get();
    const std::lock_guard<std::mutex> sl (r.lock);
    auto& stack = r.overrides[overriddenType.toString()];
    // Removes the top creator without checking whose it is, so overrides of the same type must end
    // in the reverse order of their creation.
    stack.pop_back();

    // An empty stack must not stay in the map: createProcessor() calls back() on whatever it
    // finds, and isRegistered() counts the key alone.
    if (stack.empty())
        r.overrides.erase (overriddenType.toString());
}

Processor* ModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    if (! juce::isPositiveAndBelow (typeIndex, typeNames.size()))
        return nullptr;

    // Copied out under the lock and called after its release, because std::mutex is not recursive:
    // a creator that builds child modules or asks isRegistered() would otherwise lock it twice.
    Creator creator;

    {
        auto& r = CreatorRegistry::get();
        const std::lock_guard<std::mutex> sl (r.lock);
        const auto key = typeNames.getReference (typeIndex).type.toString();

        if (auto o = r.overrides.find (key); o != r.overrides.end())
        {
            creator = o->second.back();
        }
        else
        {
            auto it = r.creators.find (key);

            if (it == r.creators.end())
                return nullptr;

            creator = it->second;
        }
    }

    auto* chainOwner = getOwner();

    if (chainOwner == nullptr)
        return nullptr;

    // A kind that clears passesVoiceCount builds its modules for one voice, whatever the factory's
    // own count: with 64 voices, a time-variant factory passes 1 and an envelope factory 64.
    auto* m = creator (chainOwner->getModelHost(), id, passesVoiceCount ? voiceAmount : 1, chainMode);

    // Done once the creator has returned, when the envelope is complete and virtual calls reach
    // the derived class. Other modulators, and a null result, fail the cast and skip this.
    if (auto* envelope = dynamic_cast<EnvelopeModulator*> (m))
        envelope->ensureStatesCreated();

    return sizeAttributeSlots (m);
}

//==============================================================================
VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerModule)
    : ModulatorFactoryType (voices, m, ownerModule)
{
    addVoiceStartTypes();
}

void ModulatorFactoryType::addVoiceStartTypes()
{
    using namespace ModulatorTypeIds;
    addEntry (Constant, "Constant");
    addEntry (Velocity, "Velocity Modulator");
    addEntry (KeyNumber, "Notenumber Modulator");
    addEntry (Random, "Random Modulator");
    addEntry (GlobalVoiceStartModulator, "Global Voice Start Modulator");
    addEntry (GlobalStaticTimeVariantModulator, "Global Static Time Variant Modulator");
    addEntry (ArrayModulator, "Array Modulator");
    addEntry (ScriptVoiceStartModulator, "Script Voice Start Modulator");
    addEntry (EventDataModulator, "Event Data Modulator");
}

TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerModule)
    : ModulatorFactoryType (voices, m, ownerModule)
{
    // One value stream serves all voices, so these modules are built for a single voice.
    passesVoiceCount = false;
    addTimeVariantTypes();
}

void ModulatorFactoryType::addTimeVariantTypes()
{
    using namespace ModulatorTypeIds;
    addEntry (LFO, "LFO Modulator");
    addEntry (PitchWheel, "Pitch Wheel Modulator");
    addEntry (MidiController, "Midi Controller");
    addEntry (MacroModulator, "Macro Control Modulator");
    addEntry (GlobalTimeVariantModulator, "Global Time Variant Modulator");
    addEntry (ScriptTimeVariantModulator, "Script Time Variant Modulator");
    addEntry (HardcodedTimeVariantModulator, "HardcodedTimeVariantModulator");
}

EnvelopeModulatorFactoryType::EnvelopeModulatorFactoryType (int voices, Modulation::Mode m, Processor* ownerModule)
    : ModulatorFactoryType (voices, m, ownerModule)
{
    addEnvelopeTypes();
}

void ModulatorFactoryType::addEnvelopeTypes()
{
    using namespace ModulatorTypeIds;
    addEntry (SimpleEnvelope, "Simple Envelope");
    addEntry (AHDSR, "AHDSR Envelope");
    addEntry (TableEnvelope, "Table Envelope");
    addEntry (ScriptEnvelopeModulator, "Script Envelope Modulator");
    addEntry (MPEModulator, "MPE Modulator");
    addEntry (EventDataEnvelope, "EventData Envelope");
    addEntry (GlobalEnvelopeModulator, "Global Envelope Modulator");
    addEntry (PatchgraphVoiceKiller, "Patchgraph Voice Killer");
}

ModulatorChainFactoryType::ModulatorChainFactoryType (int voices, Modulation::Mode m, Processor* ownerModule)
    : ModulatorFactoryType (voices, m, ownerModule)
{
    // The order of the three calls fixes the indices: voice-start types take 0 to 8, time-variant
    // types 9 to 15 and envelopes 16 to 23. This factory leaves passesVoiceCount on, so its
    // time-variant creators get the full count too.
    addVoiceStartTypes();
    addTimeVariantTypes();
    addEnvelopeTypes();
}

} // namespace norvo

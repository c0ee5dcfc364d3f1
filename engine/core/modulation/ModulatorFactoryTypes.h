#pragma once

#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/FactoryType.h"

#include <functional>

namespace norvo
{

/** Base of the modulator factory types: a fixed, ordered type list and the creators that the
    module layers register for the types they build.

    The lists are the ones stored trees and menus rely on; a type whose module is not
    registered yet is listed but cannot be created (createProcessor() answers null).
*/
class ModulatorFactoryType : public FactoryType
{
public:
    using Creator = std::function<Modulator*(ProcessorModelHost* controller, const juce::String& id, int numVoices, Modulation::Mode mode)>;

    ModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* ownerModule);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    /** Registers the module of a listed type; a later registration replaces the earlier one.
        Called while the engine starts, before modules are created.
    */
    static void registerType (const juce::Identifier& typeId, Creator creator);
    static bool isRegistered (const juce::Identifier& typeId);

    /** Creates a type with another module while it lives, whatever is registered meanwhile;
        the registered module is used again afterwards. For test doubles that share real ids.
    */
    class ScopedTypeOverride
    {
    public:
        ScopedTypeOverride (const juce::Identifier& typeId, Creator creator);
        ~ScopedTypeOverride();

    private:
        const juce::Identifier overriddenType;
        JUCE_DECLARE_NON_COPYABLE (ScopedTypeOverride)
    };

    int getNumVoices() const noexcept { return voiceAmount; }
    Modulation::Mode getMode() const noexcept { return chainMode; }

protected:
    void addEntry (const juce::Identifier& typeId, const juce::String& displayName);
    void addVoiceStartTypes();
    void addTimeVariantTypes();
    void addEnvelopeTypes();

    /** Whether the kind passes the voice count to its modules. */
    bool passesVoiceCount = true;

private:
    const int voiceAmount;
    const Modulation::Mode chainMode;
    juce::Array<ProcessorEntry> typeNames;
};

class VoiceStartModulatorFactoryType : public ModulatorFactoryType
{
public:
    VoiceStartModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* ownerModule);
};

class TimeVariantModulatorFactoryType : public ModulatorFactoryType
{
public:
    TimeVariantModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* ownerModule);
};

class EnvelopeModulatorFactoryType : public ModulatorFactoryType
{
public:
    EnvelopeModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* ownerModule);
};

/** The factory of an ordinary modulator chain: the voice-start, time-variant and envelope
    lists one after the other.
*/
class ModulatorChainFactoryType : public ModulatorFactoryType
{
public:
    ModulatorChainFactoryType (int numVoices, Modulation::Mode mode, Processor* ownerModule);
};

} // namespace norvo

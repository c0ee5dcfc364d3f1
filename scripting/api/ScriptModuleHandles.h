#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/effects/EffectProcessor.h"
#include "engine/modules/midi/MidiProcessor.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/LinkedModule.h"
#include "scripting/api/ModuleHandler.h"
#include "norvoscript/ScriptingObject.h"

#include <functional>
#include <optional>

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** A module for one use by a script object: held while this lives, so that another thread that
    deletes it (a builder, the tree's owner) leaves it whole until the use is done. Null once the
    module is gone or going. Off an audio thread it is held as a job; on an audio thread it is a
    use of its link, which takes no lock and never waits. */
class HeldModule
{
public:
    HeldModule() = default;
    HeldModule (const LinkedModule& module, bool onAudioThread);

    Processor* get() const noexcept { return module; }
    Processor* operator->() const noexcept { return module; }
    operator Processor*() const noexcept { return module; }

private:
    std::optional<LinkedModule::Use> use;
    Processor* module = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeldModule)
};

/** A held module as the kind a script object uses: null when it is gone, going or another kind. */
template <class Kind>
class HeldModuleOf
{
public:
    HeldModuleOf() = default;
    HeldModuleOf (const LinkedModule& module, bool onAudioThread) : held (module, onAudioThread), typed (dynamic_cast<Kind*> (held.get()))
    {
    }

    Kind* get() const noexcept { return typed; }
    Kind* operator->() const noexcept { return typed; }
    Kind& operator*() const noexcept { return *typed; }
    operator Kind*() const noexcept { return typed; }

private:
    HeldModule held;
    Kind* typed = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeldModuleOf)
};

/** True on the instance's audio or export thread: script objects there take no job. */
bool isAudioThreadOf (Processor* scriptOwner);

/** What the debugger shows as the name of a script object's module: its id, read while it is
    held and under the script lock when that is free (a script's restore sets the id on its own
    thread), else the id read last; "Invalid" once it is gone. */
juce::String moduleDebugName (const HeldModule& held, LastScriptRead<juce::String>& last);

/** The chain's member at the index, looked up while the tree cannot change and held as a job
    while the result lives; null for a module that is no chain or an index outside it. Not for
    the audio thread. */
ModuleJobGate::ScopedJob holdChildAt (Processor& chainModule, int index);

/** The module find answers, asked while the tree of the module given cannot change, and held as
    a job while the result lives. Not for the audio thread. */
ModuleJobGate::ScopedJob holdFoundWhileTreeHeld (Processor& inTree, const std::function<Processor*()>& find);

/** A handle's module, as the methods that several handle kinds share reach it. */
class ModuleReference
{
public:
    virtual ~ModuleReference() = default;

    /** Null once the module is gone. For comparing and checks only: to use the module, hold it,
        as another thread may delete it right after. */
    virtual Processor* getModule() const noexcept = 0;

    /** The module, held while the result lives (null once it is gone or going). */
    virtual HeldModule holdModule() const = 0;
};

/** Registers one of the methods that handles of several kinds share ("getId", "setAttribute",
    "getAttribute", "isBypassed", ...) by its script name. The handle is a ModuleReference; the
    state, control and modulator methods need a ModuleHandle. */
void addSharedModuleFunction (ApiClass& handle, const char* name);

/** What every module handle shares: a weak reference to its module, the attribute constants and
    the methods common to the handle kinds. A handle never keeps its module alive; once the module
    is gone every method gives its default and raises nothing. Handles take no locks.
*/
class ModuleHandle : public ConstScriptingObject,
                     public ModuleReference
{
public:
    ~ModuleHandle() override;

    Processor* getModule() const noexcept override { return module.get(); }
    HeldModule holdModule() const override { return HeldModule (linked, isAudioThreadOf (getOwningProcessor())); }

    bool objectExists() const override { return linked.isLinked(); }
    bool objectDeleted() const override { return ! linked.isLinked(); }

    /** The module's id, "Invalid" once it is gone. Any thread: the debugger reads it on the message
        thread while a script's restore sets the id on its own. */
    juce::String getDebugName() const override;
    juce::String getDebugValue() const override;

    /** The module handler of the handle kinds that add modules (null for the others). */
    ApiHelpers::ModuleHandler* getModuleHandler() noexcept { return moduleHandler.get(); }

    /** Restores the module from a state text, keeping its id. Text that holds no state changes
        nothing. The audio is suspended first (at most 1,000 ms), except on an audio thread. */
    void restoreState (const juce::String& stateText);

protected:
    ModuleHandle (ProcessorWithScriptingContent* owner, Processor* module, const char* invalidName, bool addsModules);

private:
    juce::WeakReference<Processor> module;
    // What the methods read through: a script's audio callback too, while a builder may delete
    // the module on another thread.
    LinkedModule linked;
    std::unique_ptr<ApiHelpers::ModuleHandler> moduleHandler;
    mutable LastScriptRead<juce::String> debugName;
};

/** "ScriptParameters" (the module's interface components by index), then one constant per
    attribute: the constants of every handle that sets attributes by name. */
void addModuleConstants (ApiClass& handle, Processor& module);

/** "MidiProcessor": the handle of a MIDI processor. */
class ScriptingMidiProcessor : public ModuleHandle,
                               public AssignableObject
{
public:
    ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, MidiProcessor* processor);

    juce::Identifier getObjectName() const override { return "MidiProcessor"; }
    juce::String getDebugValue() const override { return {}; }
    juce::String getDataTypeText() const override { return getDebugName(); }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override;
};

/** "Modulator": the handle of a modulator or a modulator chain. */
class ScriptingModulator : public ModuleHandle,
                           public AssignableObject
{
public:
    ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* modulator);

    juce::Identifier getObjectName() const override { return "Modulator"; }
    juce::String getDataTypeText() const override { return "Modulator"; }

    /** The modulator's current level with two decimals, "0.0" once it is gone. */
    juce::String getDebugValue() const override;

    /** Null once the modulator is gone. */
    Modulator* getModulator() const noexcept { return dynamic_cast<Modulator*> (getModule()); }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int getCachedIndex (const juce::var& indexExpression) const override;

    /** Limits the value by the modulation mode: pitch takes semitones (-12 ... 12), gain 0 ... 1,
        the others -1 ... 1. */
    void setIntensity (double value);
    double getIntensity() const;
};

/** "Effect": the handle of an effect. */
class ScriptingEffect : public ModuleHandle
{
public:
    ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* effect);

    juce::Identifier getObjectName() const override { return "Effect"; }
    juce::String getDataTypeText() const override { return "Effect"; }
    juce::String getDebugValue() const override { return {}; }

    class FilterModeObject;
};

/** "ChildSynth": the handle of a sound generator. */
class ScriptingSynth : public ModuleHandle
{
public:
    ScriptingSynth (ProcessorWithScriptingContent* owner, ModulatorSynth* synth);

    juce::Identifier getObjectName() const override { return "ChildSynth"; }
    juce::String getDataTypeText() const override { return "ChildSynth"; }

    /** "<n> voices": the voices playing now, 0 once the synth is gone. */
    juce::String getDebugValue() const override;
};
} // namespace ScriptingObjects
} // namespace norvo

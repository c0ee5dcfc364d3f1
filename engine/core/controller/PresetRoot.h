#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
class Processor;

/** What the preset life cycle needs of the master chain beyond the processor interface. The
    master chain implements it; the controller reaches it through its root processor. */
class PresetRoot
{
public:
    virtual ~PresetRoot() = default;

    // Back to an empty chain: every internal chain (MIDI processors, gain, pitch, effects)
    // emptied, every child sound generator handed to removal on the right thread, routing 0->0
    // and 1->1 with two source channels, transparent icon colour, no uniform voice handler,
    // and the macro slots "Macro 1".."Macro 8" at 0 without connections.
    virtual void resetForPresetClear() = 0;

    // Restores the macro slots stored in a preset tree.
    virtual void restoreMacrosFromPreset (const juce::ValueTree& presetTree) = 0;
};

/** A sound generator, re-applying its soft-bypass state after a load. */
class SoftBypassTarget
{
public:
    virtual ~SoftBypassTarget() = default;

    // Lets every master effect re-apply its stored bypass request and clears the pending tail.
    virtual void resetEffectChainSoftBypass() = 0;
    virtual void setSoftBypass (bool shouldBeBypassed) = 0;
    virtual bool isBypassedForSoftBypass() const = 0;
};

/** A module that connects to a global source by a text stored in the preset. */
class PendingGlobalConnection
{
public:
    virtual ~PendingGlobalConnection() = default;

    virtual juce::String getPendingConnection() const = 0;
    virtual void setPendingConnection (const juce::String& text) = 0;

    // Returns true when the connection was made.
    virtual bool connectToGlobalSource (const juce::String& text) = 0;
};

/** Connects every module at or below the root whose connection waits; one that cannot connect
    yet keeps waiting with its text. Not on the audio thread. */
void connectPendingGlobalConnections (Processor* root);

/** A script module that is compiled once its preset's module tree stands. */
class CompilableScriptModule
{
public:
    virtual ~CompilableScriptModule() = default;
    virtual void compileScript() = 0;

    // The preset load holds back the interface's structure notices while it rebuilds the
    // interface from its stored tree and compiles; ending the delay sends what was held once.
    virtual void setInterfaceUpdatesDelayed (bool /*shouldBeDelayed*/) {}
    virtual void rebuildInterfaceFromData() {}
};
} // namespace norvo

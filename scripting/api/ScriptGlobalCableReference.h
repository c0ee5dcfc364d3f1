#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/core/threading/PublishedSnapshot.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <atomic>
#include <memory>
#include <vector>

namespace norvo::ScriptingObjects
{
/** "GlobalCable": a script's handle of one global cable. It reads and writes the cable in a
    range of its own, calls script functions when the value changes and attaches macro, global
    modulator and module-parameter targets to the cable. Sends run on the calling thread and
    reach every target there; the handle's methods run on the scripting thread. */
class GlobalCableReference : public ConstScriptingObject
{
public:
    using Cable = patchgraph::routing::GlobalRoutingManager::Cable;

    GlobalCableReference (Processor* owner, Cable* cable);
    ~GlobalCableReference() override;

    juce::Identifier getObjectName() const override { return "GlobalCable"; }

    double getValue() const;
    double getValueNormalised() const;
    void setValue (double v);
    void setValueNormalised (double n);

    void setRange (double min, double max);
    void setRangeWithSkew (double min, double max, double middle);
    void setRangeWithStep (double min, double max, double step);

    /** Throws for a synchronous callback whose function could not run on an audio thread. */
    void registerCallback (const juce::var& function, const juce::var& mode);
    bool deregisterCallback (const juce::var& function);

    void connectToMacroControl (int macroIndex, bool macroIsTarget, bool filterRepetitions);
    void connectToGlobalModulator (const juce::String& modulatorId, bool addToMod);
    void connectToModuleParameter (const juce::String& processorId, const juce::var& parameterIndexOrId, const juce::var& targetObject);

    // The conversions between the handle's range and the cable's 0..1. Any thread, the audio
    // thread too: they neither wait nor allocate.
    double toNormalised (double v) const noexcept;
    double fromNormalised (double n) const noexcept;

    Cable* getCable() const noexcept { return cable.get(); }

private:
    class DummyTarget;
    class Callback;
    struct Leftovers;

    void setInputRange (double min, double max, double step, double skew);

    // At its engine's end: the synchronous callbacks run that engine's functions on the sending
    // thread, another module's audio thread too, so they leave the cable before the engine lets
    // go of anything.
    void stopCallingTheScript();

    juce::WeakReference<NorvoJavascriptEngine> engine;
    Cable::Ptr cable;
    std::unique_ptr<DummyTarget> scriptTarget;
    std::vector<std::unique_ptr<Callback>> callbacks;
    struct Conversion
    {
        patchgraph::ParameterRange range { 0.0, 1.0 };
        bool unit = true;
    };

    // Set on the script's thread, read by every thread that sends into the cable (the audio
    // thread too) as its callbacks convert the value.
    PublishedSnapshot<Conversion> conversion;
};
} // namespace norvo::ScriptingObjects

#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "norvoscript/ApiClass.h"

namespace norvo
{
class Modulator;
class ModulatorSynth;
class ScriptModuleBase;
class NorvoJavascriptEngine;

namespace ScriptingApi
{
class Engine;
class Message;
class Synth;

/** The script's "Modulator" object: the intensity and bypass state of its script modulator. */
class ModulatorApi : public ApiClass
{
public:
    explicit ModulatorApi (Modulator* m);

    juce::Identifier getObjectName() const override;

private:
    Modulator* modulator;
};
} // namespace ScriptingApi

/** The "Message", "Engine", "Console", "Modulator" and "Synth" objects that every script
    modulator registers at each compilation, and the event bookkeeping they share. */
class ScriptModulatorObjects
{
public:
    ScriptModulatorObjects();
    ~ScriptModulatorObjects();

    /** Makes the objects anew for the module's fresh engine and registers them; the Synth
        object belongs to the sound generator that owns the modulator. */
    void registerIn (ScriptModuleBase& module, Modulator& modulator, NorvoJavascriptEngine& engine);

    /** Audio thread: the event becomes the Message object's read-only event, and with
        trackKeys a non-artificial one updates the Synth object's key tracking. */
    void beginEvent (const NorvoEvent& e, bool trackKeys = true) noexcept;

    /** Audio thread: the Message object holds no event any more. */
    void endEvent() noexcept;

    /** The sound generator the Synth object belongs to; null before the first compilation. */
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    void release();

private:
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> message;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    ScriptingApi::Synth* synth = nullptr; // the engine holds it
    ModulatorSynth* ownerSynth = nullptr;
};
} // namespace norvo

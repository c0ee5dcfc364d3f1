/*
 * Builds the API objects for a script modulator's engine and points the Message object at the
 * event in hand. registerIn makes new objects on each call and must run before events can reach
 * them; beginEvent and endEvent then bracket one event. After release both pass events over until
 * the next registerIn.
 */
#include "scripting/api/ScriptModulatorObjects.h"

#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/ScriptModuleBase.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace ScriptingApi
{
ModulatorApi::ModulatorApi (Modulator* m) : ApiClass (0), modulator (m)
{
    using A = const juce::var*;

    // One comparison does all the filtering: NaN compares false with the limit, and an infinity or
    // 1e39 exceeds it. The intensity then stays as it was.
    addFunction ("setIntensity", 1, [] (ApiClass& c, A a) -> juce::var {
        // NaN, an infinity or a number past a float's range would scale every value by it for good.
        if (auto* target = static_cast<ModulatorApi&> (c).modulator; target != nullptr && std::abs ((double) a[0]) <= (double) std::numeric_limits<float>::max())
            target->setIntensity ((float) (double) a[0]);

        return {};
    });

    addFunction ("setBypassed", 1, [] (ApiClass& c, A a) -> juce::var {
        if (auto* target = static_cast<ModulatorApi&> (c).modulator)
            target->setBypassed ((bool) a[0], juce::dontSendNotification);

        return {};
    });
}

juce::Identifier ModulatorApi::getObjectName() const
{
    static const juce::Identifier name ("Modulator");
    return name;
}
} // namespace ScriptingApi

ScriptModulatorObjects::ScriptModulatorObjects() = default;
ScriptModulatorObjects::~ScriptModulatorObjects() = default;

void ScriptModulatorObjects::registerIn (ScriptModuleBase& module, Modulator& modulator, NorvoJavascriptEngine& engine)
{
    message = new ScriptingApi::Message (&modulator, &engine);
    engineObject = new ScriptingApi::Engine (&modulator);

    ownerSynth = dynamic_cast<ModulatorSynth*> (findParentProcessor (&modulator, true));
    // Takes the message object and the owner synth, so both must be set by now.
    synth = new ScriptingApi::Synth (&module, message.get(), ownerSynth);

    engine.registerApiClass (message.get());
    engine.registerApiClass (engineObject.get());
    engine.registerApiClass (new ScriptingApi::Console (&modulator));
    engine.registerApiClass (new ScriptingApi::ModulatorApi (&modulator));
    // The member is a plain pointer; it is the engine's hold on the object that keeps it usable in
    // beginEvent.
    engine.registerApiClass (synth);
}

// Audio thread.
void ScriptModulatorObjects::beginEvent (const NorvoEvent& e, bool trackKeys) noexcept
{
    if (message != nullptr)
        message->setNorvoEvent (nullptr, &e);

    if (trackKeys && synth != nullptr && ! e.isArtificial())
        synth->updateKeyState (e);
}

// Audio thread.
void ScriptModulatorObjects::endEvent() noexcept
{
    // The event was handed over by address, so the Message object must let go of it before the
    // caller's event ends.
    if (message != nullptr)
        message->setNorvoEvent (nullptr, nullptr);
}

void ScriptModulatorObjects::release()
{
    message = nullptr;
    engineObject = nullptr;
    // Cleared because this pointer does not keep the object alive, and beginEvent tests it for
    // null. ownerSynth stays set, so getOwnerSynth still answers after a release.
    synth = nullptr;
}
} // namespace norvo

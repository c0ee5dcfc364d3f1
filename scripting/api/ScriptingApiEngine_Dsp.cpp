#include "scripting/api/ScriptingApiEngine.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptNeuralNetwork.h"
#include "norvoscript/fixobj/Factory.h"

namespace norvo::ScriptingApi
{
juce::var Engine::createFixObjectFactory (const juce::var& layoutData)
{
    return juce::var (new fixobj::Factory (getOwningProcessor(), getScriptEngine(), layoutData));
}

// Making or looking the network up writes the holder's lists under its lock: not on an audio thread.
juce::var Engine::createDspNetwork (const juce::String& id)
{
    ApiHelpers::refuseOnAudioThread (getMainController(), "Engine.createDspNetwork");

    if (auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (getOwningProcessor()))
        return juce::var (holder->getOrCreate (id));

    return {};
}

juce::var Engine::createNeuralNetwork (const juce::var& id)
{
    const auto name = id.toString();

    if (name.isEmpty())
        throw juce::String ("A neural network needs an id");

    auto* mc = getMainController();
    auto* factory = mc != nullptr ? dynamic_cast<NeuralNetwork::Factory*> (mc->getNeuralNetworks()) : nullptr;

    if (factory == nullptr)
        return {};

    return juce::var (new ScriptingObjects::ScriptNeuralNetwork (getOwningProcessor(), factory->getOrCreateNetwork (name)));
}

// Only looks the network up: handing out a reference leaves the module's active network as it is.
// The look-up holds each module as a job and waits for a writer of the holder's lock: not on an
// audio thread.
juce::var Engine::getDspNetworkReference (const juce::String& processorId, const juce::String& id) const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    ApiHelpers::refuseOnAudioThread (mc, "Engine.getDspNetworkReference");

    juce::var network;

    forEachHeldModule (mc->getMainSynthChain(), [&] (Processor& p) {
        auto* holder = dynamic_cast<patchgraph::DspNetwork::Holder*> (&p);

        if (holder == nullptr || p.getId() != processorId)
            return false;

        patchgraph::forEachListedNetwork (*holder, [&] (patchgraph::DspNetwork& n) {
            if (n.getId() == id)
                network = juce::var (&n);
        });

        return ! network.isVoid();
    });

    return network;
}
} // namespace norvo::ScriptingApi

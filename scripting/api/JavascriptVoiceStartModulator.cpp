#include "scripting/api/JavascriptVoiceStartModulator.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"

namespace norvo
{
namespace ScriptingApi
{
ModulatorApi::ModulatorApi (Modulator* m) : ApiClass (0), modulator (m)
{
    using A = const juce::var*;

    addFunction ("setIntensity", 1, [] (ApiClass& c, A a) -> juce::var {
        if (auto* m = static_cast<ModulatorApi&> (c).modulator)
            m->setIntensity ((float) (double) a[0]);

        return {};
    });

    addFunction ("setBypassed", 1, [] (ApiClass& c, A a) -> juce::var {
        if (auto* m = static_cast<ModulatorApi&> (c).modulator)
            m->setBypassed ((bool) a[0], juce::dontSendNotification);

        return {};
    });
}

juce::Identifier ModulatorApi::getObjectName() const
{
    static const juce::Identifier name ("Modulator");
    return name;
}
} // namespace ScriptingApi

namespace
{
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptVoiceStartModulator::JavascriptVoiceStartModulator (ProcessorModelHost* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m), JavascriptProcessor (controllerOf (mc)), ProcessorWithScriptingContent (controllerOf (mc)), VoiceStartModulator (mc, id, numVoices, m)
{
    snippets.add (new SnippetDocument (ScriptCallbackIds::onInit));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onVoiceStart, "voiceIndex"));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onVoiceStop, "voiceIndex"));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onController));
    snippets.add (new SnippetDocument (ScriptCallbackIds::onControl, "number value"));

    createContent();
}

JavascriptVoiceStartModulator::~JavascriptVoiceStartModulator()
{
    releaseContent();
    scriptEngine.reset();
    currentMessage = nullptr;
    engineObject = nullptr;
}

juce::Identifier JavascriptVoiceStartModulator::getType() const
{
    return ModulatorTypeIds::ScriptVoiceStartModulator;
}

JavascriptProcessor::SnippetDocument* JavascriptVoiceStartModulator::getSnippet (int index)
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[index] : nullptr;
}

const JavascriptProcessor::SnippetDocument* JavascriptVoiceStartModulator::getSnippet (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numCallbacks) ? snippets[index] : nullptr;
}

void JavascriptVoiceStartModulator::registerApiClasses()
{
    currentMessage = new ScriptingApi::Message (this, scriptEngine.get());
    engineObject = new ScriptingApi::Engine (this);

    auto* owner = dynamic_cast<ModulatorSynth*> (findParentProcessor (this, true));
    auto* synth = new ScriptingApi::Synth (this, currentMessage.get(), owner);
    currentSynth = synth;

    scriptEngine->registerApiClass (currentMessage.get());
    scriptEngine->registerApiClass (engineObject.get());
    scriptEngine->registerApiClass (new ScriptingApi::Console (this));
    scriptEngine->registerApiClass (new ScriptingApi::ModulatorApi (this));
    scriptEngine->registerApiClass (synth);
}

//==============================================================================
float JavascriptVoiceStartModulator::getAttribute (int index) const
{
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentValue (index);

    return 1.0f;
}

void JavascriptVoiceStartModulator::setInternalAttribute (int index, float newValue)
{
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        c->setComponentValue (index, newValue);
}

juce::Identifier JavascriptVoiceStartModulator::getIdentifierForParameterIndex (int index) const
{
    const auto id = const_cast<JavascriptVoiceStartModulator*> (this)->getContentParameterHandler().getParameterId (index);
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}

int JavascriptVoiceStartModulator::getParameterIndexForIdentifier (const juce::Identifier& id) const
{
    return const_cast<JavascriptVoiceStartModulator*> (this)->getContentParameterHandler().findParameterIndex (id.toString());
}

juce::ValueTree JavascriptVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreScriptAndContent (v);
}

//==============================================================================
float JavascriptVoiceStartModulator::getNeutralValue() const noexcept
{
    const auto m = getMode();
    return m == Modulation::GainMode || m == Modulation::GainLikeMode ? 1.0f : 0.0f;
}

// Audio thread.
void JavascriptVoiceStartModulator::handleNorvoEvent (const NorvoEvent& e)
{
    if (currentMessage != nullptr)
        currentMessage->setNorvoEvent (nullptr, &e);

    if (currentSynth != nullptr && ! e.isArtificial())
        currentSynth->updateKeyState (e);

    if (scriptEngine != nullptr && e.getType() == NorvoEvent::Type::Controller && snippets[onController]->isSnippetActive())
        lastResult = scriptEngine->executeCallback (onController);

    if (currentMessage != nullptr)
        currentMessage->setNorvoEvent (nullptr, nullptr);
}

// Audio thread.
void JavascriptVoiceStartModulator::startVoice (int voiceIndex)
{
    if (scriptEngine != nullptr && snippets[onVoiceStart]->isSnippetActive())
    {
        scriptEngine->setCallbackParameter (onVoiceStart, 0, voiceIndex);

        juce::var result;
        lastResult = scriptEngine->executeCallback (onVoiceStart, &result);

        // The error stays in the last result; the voice sounds as if the modulator were not there.
        setPendingValue (lastResult.wasOk() ? (float) (double) result : getNeutralValue());
    }

    VoiceStartModulator::startVoice (voiceIndex);
}

// Audio thread.
void JavascriptVoiceStartModulator::stopVoice (int voiceIndex)
{
    VoiceStartModulator::stopVoice (voiceIndex);

    if (scriptEngine != nullptr && snippets[onVoiceStop]->isSnippetActive())
    {
        scriptEngine->setCallbackParameter (onVoiceStop, 0, voiceIndex);
        lastResult = scriptEngine->executeCallback (onVoiceStop);
    }
}
} // namespace norvo

#include "scripting/api/ScriptModuleBase.h"

#include "scripting/api/AttributeValueSource.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/api/ScriptingApiThreads.h"

namespace norvo
{
ScriptModuleBase::ScriptModuleBase (MainController* mc) : JavascriptProcessor (mc), ProcessorWithScriptingContent (mc)
{
}

ScriptModuleBase::~ScriptModuleBase() = default;

void ScriptModuleBase::addCallback (const juce::Identifier& name, const juce::String& parameters)
{
    snippets.add (new SnippetDocument (name, parameters));
}

JavascriptProcessor::SnippetDocument* ScriptModuleBase::getSnippet (int index)
{
    return snippets[index];
}

const JavascriptProcessor::SnippetDocument* ScriptModuleBase::getSnippet (int index) const
{
    return snippets[index];
}

bool ScriptModuleBase::isCallbackActive (int index) const
{
    auto* s = snippets[index];
    return s != nullptr && s->isSnippetActive();
}

bool ScriptModuleBase::runCallback (int index, bool onlyAfterSuccess, juce::var* returnValue)
{
    if (scriptEngine == nullptr || ! isCallbackActive (index) || (onlyAfterSuccess && lastResult.failed()))
        return false;

    lastResult = scriptEngine->executeCallback (index, returnValue);
    return true;
}

void ScriptModuleBase::releaseScript()
{
    stopScriptCode();
    releaseContent();
    releaseScriptEngine();
    engineObject = nullptr;
}

void ScriptModuleBase::detachVoiceResetter (plexo::Types::VoiceResetter* r)
{
    if (getVoiceResetter() == r)
        setVoiceResetter (nullptr);

    removeFromNetworks (*this, r);
}

void ScriptModuleBase::removeFromNetworks (patchgraph::DspNetwork::Holder& holder, plexo::Types::VoiceResetter* r)
{
    for (const auto* list : { &holder.getNetworks(), &holder.getEmbeddedNetworks() })
        for (auto* n : *list)
            if (auto* h = n->getOutermostNetwork()->getPolyHandler(); h->getVoiceResetter() == r)
                h->setVoiceResetter (nullptr);
}

void ScriptModuleBase::prepareActiveNetwork (double sampleRate, int samplesPerBlock, int numChannels)
{
    if (auto* n = getActiveNetwork())
    {
        n->setNumChannels (numChannels);
        n->prepareToPlay (sampleRate, (double) samplesPerBlock);
    }
}

// Audio thread.
void ScriptModuleBase::processValues (patchgraph::DspNetwork& n, float* values, int numSamples, int voiceIndex)
{
    float* channels[1] = { values };
    patchgraph::BlockData block;
    block.channels = channels;
    block.numChannels = 1;
    block.numSamples = numSamples;
    n.processVoice (voiceIndex, block);
}

// Audio thread.
void ScriptModuleBase::sendEventToVoices (const patchgraph::ActiveVoiceList& voices, const NorvoEvent& e)
{
    if (auto* n = getActiveNetwork())
        voices.distribute (
            e, [n] (const NorvoEvent& ev, int voice) { n->sendEventToVoice (voice, ev); },
            [n] (const NorvoEvent& ev) { n->sendEventToVoice (-1, ev); });
}

void ScriptModuleBase::registerAudioModuleApiClasses()
{
    engineObject = new ScriptingApi::Engine (dynamic_cast<Processor*> (this));

    scriptEngine->registerApiClass (engineObject.get());
    scriptEngine->registerApiClass (new ScriptingApi::Console (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::Settings (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::FileSystem (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::Threads (dynamic_cast<Processor*> (this), scriptEngine.get()));
    registerLibraryLoader (*dynamic_cast<Processor*> (this));
}

//==============================================================================
ScriptParameterHandler& ScriptModuleBase::getCurrentParameterHandler() const
{
    if (auto* n = getParameterNetwork(); n != nullptr && n->isForwardingControlsToParameters())
        return n->getParameterHandler();

    return const_cast<ScriptModuleBase*> (this)->getContentParameterHandler();
}

float ScriptModuleBase::RoutedAttributes::getAppendedValue (int index) const
{
    auto& h = owner.getCurrentParameterHandler();
    return juce::isPositiveAndBelow (index, h.countParameters()) ? h.getParameterValue (index) : 0.0f;
}

void ScriptModuleBase::RoutedAttributes::setAppendedValue (int index, float newValue)
{
    auto& h = owner.getCurrentParameterHandler();

    if (juce::isPositiveAndBelow (index, h.countParameters()))
        h.setParameterValue (index, newValue);
}

juce::Identifier ScriptModuleBase::RoutedAttributes::getAppendedId (int index) const
{
    const auto id = owner.getCurrentParameterHandler().getParameterId (index);
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}

int ScriptModuleBase::RoutedAttributes::getNumAppended() const
{
    if (auto* n = owner.getParameterNetwork())
        return n->getParameterHandler().countParameters();

    return owner.getContentParameterHandler().countParameters();
}

int ScriptModuleBase::RoutedAttributes::findAppended (const juce::Identifier& id) const
{
    if (auto* n = owner.getParameterNetwork())
        return n->getParameterHandler().findParameterIndex (id.toString());

    return owner.getContentParameterHandler().findParameterIndex (id.toString());
}

//==============================================================================
float ScriptModuleBase::getContentAttribute (int index) const
{
    if (auto* c = getScriptingContent(); c != nullptr && juce::isPositiveAndBelow (index, c->getNumComponents()))
        return c->getComponentValue (index);

    return 1.0f;
}

void ScriptModuleBase::setContentAttribute (int index, float newValue)
{
    setControlValue (index, newValue, getAttributeValueSource (getMainControllerForContent()));
}

float ScriptModuleBase::NetworkOrContentAttributes::getAppendedValue (int index) const
{
    if (auto* n = owner.getParameterNetwork())
    {
        auto& h = n->getParameterHandler();
        return juce::isPositiveAndBelow (index, h.countParameters()) ? h.getParameterValue (index) : 0.0f;
    }

    return owner.getContentAttribute (index);
}

void ScriptModuleBase::NetworkOrContentAttributes::setAppendedValue (int index, float newValue)
{
    if (auto* n = owner.getParameterNetwork())
    {
        auto& h = n->getParameterHandler();

        // A value set from outside the voice rendering reaches every voice.
        if (juce::isPositiveAndBelow (index, h.countParameters()))
        {
            const patchgraph::DspNetwork::AllVoicesScope allVoices (n);
            h.setParameterValue (index, newValue);
        }

        return;
    }

    owner.setContentAttribute (index, newValue);
}

juce::Identifier ScriptModuleBase::NetworkOrContentAttributes::getAppendedId (int index) const
{
    auto* n = owner.getParameterNetwork();
    const auto id = n != nullptr ? n->getParameterHandler().getParameterId (index) : owner.getContentParameterHandler().getParameterId (index);
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}
} // namespace norvo

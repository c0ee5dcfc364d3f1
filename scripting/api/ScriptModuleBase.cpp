/*
 * Runs a module's script callbacks and decides whether the active network or the script's
 * interface answers a parameter access. The two attribute adapters hand a pair of lambdas to
 * routeToNetworkOrContent, which takes the network lock, picks one and runs it. Callbacks go
 * through runCallback, which leaves its outcome in lastResult, where later calls look before they
 * run.
 */
#include "scripting/api/ScriptModuleBase.h"

#include "patchgraph/core/ActiveNetworkUse.h"

#include "scripting/api/AttributeValueSource.h"
#include "scripting/api/ModuleHandler.h"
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
    // The position in this array is the index that runCallback passes to the engine, so the order
    // of the calls numbers the callbacks.
    snippets.add (new SnippetDocument (name, parameters));
}

JavascriptProcessor::SnippetDocument* ScriptModuleBase::getSnippet (int index)
{
    // OwnedArray gives null for an index out of range, so callers must test the result.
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
    // A call that is turned away leaves lastResult untouched. After a failure only calls with
    // onlyAfterSuccess false still run; if one of them succeeds, it replaces the failed result and
    // the others may run again.
    if (scriptEngine == nullptr || ! isCallbackActive (index) || (onlyAfterSuccess && lastResult.failed()))
        return false;

    lastResult = scriptEngine->executeCallback (index, returnValue);
    return true;
}

void ScriptModuleBase::releaseScript()
{
    // Script code stops first, as it may use the content and the engine that go next. The Engine
    // object goes last, after the script engine it was registered with.
    stopScriptCode();
    releaseContent();
    releaseScriptEngine();
    engineObject = nullptr;
}

void ScriptModuleBase::removeFromNetworks (patchgraph::DspNetwork::Holder& holder, plexo::Types::VoiceResetter* r)
{
    holder.detachVoiceResetter (r);
}

bool ScriptModuleBase::hasActiveNetwork() const
{
    // The lock is held for this call only, so the answer is true of that moment. Code that goes on
    // to use the network must take its own scope, as prepareActiveNetwork does.
    const patchgraph::ActiveNetworkUse use (const_cast<ScriptModuleBase&> (*this), mayWaitForTheNetworkLock());
    return use.get() != nullptr;
}

void ScriptModuleBase::prepareActiveNetwork (double sampleRate, int samplesPerBlock, int numChannels)
{
    const patchgraph::ActiveNetworkWrite write (*this);

    if (auto* n = write.get())
    {
        // The channel count comes first, so that prepareToPlay already finds the new one.
        n->setNumChannels (numChannels);
        n->prepareToPlay (sampleRate, (double) samplesPerBlock);
    }
}

// Audio thread.
void ScriptModuleBase::processValues (patchgraph::DspNetwork& n, float* values, int numSamples, int voiceIndex)
{
    // The block wants an array of channel pointers, so a one-element array wraps the caller's
    // buffer. It lives on the stack: nothing is allocated, and the block must not be kept after
    // the call.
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
    // With false the scope does not wait for the lock, since this runs on the audio thread.
    const patchgraph::ActiveNetworkUse use (*this, false);

    // The first lambda sends an event to one voice, the second to no particular voice, given as
    // -1.
    if (auto* n = use.get())
        voices.distribute (
            e, [n] (const NorvoEvent& ev, int voice) { n->sendEventToVoice (voice, ev); },
            [n] (const NorvoEvent& ev) { n->sendEventToVoice (-1, ev); });
}

void ScriptModuleBase::registerAudioModuleApiClasses()
{
    // The cast reaches across to the module base that the concrete class adds, so this must not
    // run from this class's own constructor. The script engine must exist as well, as it is used
    // below without a test.
    engineObject = new ScriptingApi::Engine (dynamic_cast<Processor*> (this));

    scriptEngine->registerApiClass (engineObject.get());
    scriptEngine->registerApiClass (new ScriptingApi::Console (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::Settings (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::FileSystem (dynamic_cast<Processor*> (this)));
    scriptEngine->registerApiClass (new ScriptingApi::Threads (dynamic_cast<Processor*> (this), scriptEngine.get()));
    registerLibraryLoader (*dynamic_cast<Processor*> (this));
}

//==============================================================================
bool ScriptModuleBase::mayWaitForTheNetworkLock() const noexcept
{
    auto* mc = getMainControllerForScript();
    return ! isAudioOrExportThread (mc);
}

template <typename Answer, typename OnNetwork, typename OnContent>
Answer ScriptModuleBase::routeToNetworkOrContent (bool onlyWhileForwarding, Answer skipped, OnNetwork&& onNetwork, OnContent&& onContent) const
{
    {
        const patchgraph::ActiveNetworkUse use (const_cast<ScriptModuleBase&> (*this), mayWaitForTheNetworkLock());

        // Having no access is not the same as having no network. Falling through here would apply
        // an index meant for the network's parameters to the interface's controls.
        if (! use.hasAccess())
            return skipped;

        if (auto* n = use.get(); n != nullptr && (! onlyWhileForwarding || n->isForwardingControlsToParameters()))
            return onNetwork (*n);
    }

    return onContent();
}

float ScriptModuleBase::RoutedAttributes::getAppendedValue (int index) const
{
    // The index is checked against the handler in use, as the count may come from the other one:
    // with forwarding off, getNumAppended counts the network's parameters while values come from
    // the interface. With 8 parameters and 3 controls, index 5 then reads 0.
    const auto valueOf = [index] (ScriptParameterHandler& h) {
        return juce::isPositiveAndBelow (index, h.countParameters()) ? h.getParameterValue (index) : 0.0f;
    };

    return owner.routeToNetworkOrContent (
        true, 0.0f, [&] (patchgraph::DspNetwork& n) { return valueOf (n.getParameterHandler()); },
        [&] { return valueOf (owner.getContentParameterHandler()); });
}

void ScriptModuleBase::RoutedAttributes::setAppendedValue (int index, float newValue)
{
    const auto set = [index, newValue] (ScriptParameterHandler& h) {
        if (juce::isPositiveAndBelow (index, h.countParameters()))
            h.setParameterValue (index, newValue);

        // The routing needs an answer from both lambdas. The result is not used here, so a write
        // skipped for want of the lock is dropped silently.
        return true;
    };

    owner.routeToNetworkOrContent (
        true, false, [&] (patchgraph::DspNetwork& n) { return set (n.getParameterHandler()); },
        [&] { return set (owner.getContentParameterHandler()); });
}

juce::Identifier ScriptModuleBase::RoutedAttributes::getAppendedId (int index) const
{
    return owner.routeToNetworkOrContent (
        true, juce::Identifier(), [index] (patchgraph::DspNetwork& n) { return n.getParameterHandler().getParameterIdentifier (index); },
        [&] { return owner.getControlIdentifier (index); });
}

int ScriptModuleBase::RoutedAttributes::getNumAppended() const
{
    return owner.routeToNetworkOrContent (
        false, 0, [] (patchgraph::DspNetwork& n) { return n.getParameterHandler().countParameters(); },
        [&] { return owner.getContentParameterHandler().countParameters(); });
}

int ScriptModuleBase::RoutedAttributes::findAppended (const juce::Identifier& id) const
{
    // The answer without lock access is -1, because 0 would be a valid index.
    return owner.routeToNetworkOrContent (
        false, -1, [&] (patchgraph::DspNetwork& n) { return n.getParameterHandler().findParameterIndex (id.toString()); },
        [&] { return owner.getContentParameterHandler().findParameterIndex (id.toString()); });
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
    // Unlike the base class, this ignores forwarding, as do the inherited count and search, so all
    // of them use the same side. Index 5 of 3 reads 0 from a network but 1 from the interface.
    return owner.routeToNetworkOrContent (
        false, 0.0f,
        [index] (patchgraph::DspNetwork& n) {
            auto& h = n.getParameterHandler();
            return juce::isPositiveAndBelow (index, h.countParameters()) ? h.getParameterValue (index) : 0.0f;
        },
        [&] { return owner.getContentAttribute (index); });
}

void ScriptModuleBase::NetworkOrContentAttributes::setAppendedValue (int index, float newValue)
{
    owner.routeToNetworkOrContent (
        false, false,
        [index, newValue] (patchgraph::DspNetwork& n) {
            auto& h = n.getParameterHandler();

            // A value set from outside the voice rendering reaches every voice.
            if (juce::isPositiveAndBelow (index, h.countParameters()))
            {
                // The scope object needs its name: it must still exist when the next line sets the
                // value.
                const patchgraph::DspNetwork::AllVoicesScope allVoices (&n);
                h.setParameterValue (index, newValue);
            }

            return true;
        },
        [&] {
            owner.setContentAttribute (index, newValue);
            return true;
        });
}

juce::Identifier ScriptModuleBase::NetworkOrContentAttributes::getAppendedId (int index) const
{
    // Passes false like the value functions, so an index names the same parameter that they read
    // and write.
    return owner.routeToNetworkOrContent (
        false, juce::Identifier(), [index] (patchgraph::DspNetwork& n) { return n.getParameterHandler().getParameterIdentifier (index); },
        [&] { return owner.getControlIdentifier (index); });
}
} // namespace norvo

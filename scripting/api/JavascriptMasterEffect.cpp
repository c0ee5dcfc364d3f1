#include "scripting/api/JavascriptMasterEffect.h"

#include "engine/core/debug/DebugLogger.h"
#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/util/FloatSanitizers.h"
#include "engine/modules/effects/EffectKeys.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "scripting/api/ScriptProcessorKeys.h"

#include <optional>

namespace norvo
{
namespace
{
MainController* controllerOf (ProcessorModelHost* mc) { return mc != nullptr ? mc->getMainController() : nullptr; }
} // namespace

JavascriptMasterEffect::JavascriptMasterEffect (ProcessorModelHost* mc, const juce::String& id)
    : ScriptModuleBase (controllerOf (mc)), MasterEffectProcessor (mc, id)
{
    addCallback (ScriptCallbackIds::onInit);
    addCallback (ScriptCallbackIds::prepareToPlay, "sampleRate blockSize");
    addCallback (ScriptCallbackIds::processBlock, "channels");
    addCallback (ScriptCallbackIds::onControl, "number value");

    createContent();
    appendAttributes (getRoutedAttributes());
    finaliseEffectConstruction();

    getMatrix().setNumAllowedConnections (maxChannels);

    for (auto& b : buffers)
        b = new VariantBuffer (0);

    for (int k = 0; k <= maxChannels; ++k)
        channelArrays[(size_t) k] = makeChannelArray (k);

    connectionChanged();
}

JavascriptMasterEffect::~JavascriptMasterEffect()
{
    networkChannelUpdater.cancelAndWait();
    releaseScript();
}

juce::Identifier JavascriptMasterEffect::getType() const
{
    return EffectTypeIds::ScriptFX;
}

void JavascriptMasterEffect::registerApiClasses()
{
    registerAudioModuleApiClasses();
}

void JavascriptMasterEffect::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

//==============================================================================
void JavascriptMasterEffect::connectionChanged()
{
    std::array<int, maxChannels> newIndexes {};
    int newCount = 0;

    const auto& m = getMatrix();

    for (int i = 0; i < m.getNumSourceChannels() && newCount < maxChannels; ++i)
    {
        const auto c = m.getConnectionForSourceChannel (i);

        if (juce::isPositiveAndBelow (c, m.getNumDestinationChannels()))
            newIndexes[(size_t) newCount++] = i;
    }

    // A script may have changed its array. Away from the audio thread a new one replaces it, and
    // the old one is released after the swap, outside the lock; on the audio thread the kept one
    // gets its buffers back where it still has its length.
    const auto mayAllocate = mayWaitForTheNetworkLock();
    auto& kept = channelArrays[(size_t) newCount];
    juce::var fresh;

    if (mayAllocate)
        fresh = makeChannelArray (newCount);

    {
        std::optional<juce::ScopedLock> sl;

        if (auto* mc = getMainController())
            sl.emplace (mc->getLock());

        channelIndexes = newIndexes;
        numChannels.store (newCount);

        if (mayAllocate)
            std::swap (kept, fresh);
        else if (auto* a = kept.getArray(); a != nullptr && a->size() == newCount)
            for (int i = 0; i < newCount; ++i)
                a->getReference (i) = juce::var (buffers[(size_t) i].get());

        channelData = kept;
    }

    // The audio thread neither waits for the networks' lock nor prepares them.
    if (mayAllocate)
        giveNetworksTheChannelCount();
    else
        networkChannelUpdater.triggerAsyncUpdate();
}

juce::var JavascriptMasterEffect::makeChannelArray (int numBuffers) const
{
    juce::Array<juce::var> first;

    for (int i = 0; i < numBuffers; ++i)
        first.add (juce::var (buffers[(size_t) i].get()));

    return first;
}

void JavascriptMasterEffect::giveNetworksTheChannelCount()
{
    // A clear on another thread empties the list under the write side, which the walk holds.
    const norvo::SpinReadWriteLock::WriteScope ws (getNetworkLock());
    const auto count = numChannels.load();

    for (auto* n : getNetworks())
    {
        if (n->getCurrentSpecs().numChannels != count)
        {
            n->setNumChannels (count);
            n->prepareToPlay (n->getPreparedSampleRate(), (double) n->getCurrentSpecs().blockSize);
        }
    }
}

void JavascriptMasterEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    connectionChanged();
    prepareActiveNetwork (sampleRate, samplesPerBlock, numChannels.load());

    if (scriptEngine != nullptr)
    {
        scriptEngine->setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
        scriptEngine->setCallbackParameter (prepareToPlayCallback, 1, samplesPerBlock);
        runCallback (prepareToPlayCallback);
    }
}

//==============================================================================
void JavascriptMasterEffect::resetActiveNetwork()
{
    if (mayWaitForTheNetworkLock())
    {
        const patchgraph::ActiveNetworkWrite write (*this);
        resetKept.store (false);

        if (auto* n = write.get())
            n->reset();

        return;
    }

    // The audio thread tries the read side, as a block does, and waits for no writer: a reset a
    // writer keeps out is made by the next block that runs the network.
    const patchgraph::ActiveNetworkUse use (*this, false);
    resetKept.store (! use.hasAccess());

    if (auto* n = use.get())
        n->resetInRender();
}

void JavascriptMasterEffect::voicesKilled()
{
    resetActiveNetwork();
}

// While a writer holds the network the effect keeps its tail and is not suspended.
bool JavascriptMasterEffect::hasTail() const
{
    const patchgraph::ActiveNetworkUse use (const_cast<JavascriptMasterEffect&> (*this), mayWaitForTheNetworkLock());
    return ! use.hasAccess() || (use.get() != nullptr && use.get()->hasTailFlag());
}

bool JavascriptMasterEffect::isSuspendedOnSilence() const
{
    const patchgraph::ActiveNetworkUse use (const_cast<JavascriptMasterEffect&> (*this), mayWaitForTheNetworkLock());
    return use.get() != nullptr && use.get()->suspendsOnSilence();
}

void JavascriptMasterEffect::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    MasterEffectProcessor::setBypassed (shouldBeBypassed, n);

    if (! shouldBeBypassed)
        resetActiveNetwork();
}

// Audio thread.
void JavascriptMasterEffect::processNetwork (patchgraph::DspNetwork& n, float* const* channels, int numChannelsToUse, int numSamples)
{
    // Until a routing change made on the audio thread reaches the network, it gets no more
    // channels than it was prepared for.
    patchgraph::BlockData block;
    block.channels = channels;
    block.numChannels = juce::jmin (numChannelsToUse, n.getCurrentSpecs().numChannels);
    block.numSamples = numSamples;

    if (auto* events = getEventBuffer(); events != nullptr && ! events->isEmpty())
    {
        block.events = &(*events)[0];
        block.numEvents = events->getNumUsed();
    }

    n.process (block);
}

// Audio thread, under the audio lock, so the channel lists cannot change during the block.
void JavascriptMasterEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    const auto count = numChannels.load();

    if (count == 2)
    {
        MasterEffectProcessor::renderWholeBuffer (buffer);
        return;
    }

    const auto numSamples = buffer.getNumSamples();

    // Connected source channels beyond the bus are left out.
    float* channelPointers[maxChannels] {};
    int numUsable = 0;

    for (int i = 0; i < count; ++i)
        if (channelIndexes[(size_t) i] < buffer.getNumChannels())
            channelPointers[numUsable++] = buffer.getWritePointer (channelIndexes[(size_t) i]);

    {
        const patchgraph::ActiveNetworkUse use (*this, false);

        // While a writer holds the network, the block passes untouched, as the network's own
        // try would leave it; the script's callback never runs in its place.
        if (! use.hasAccess())
            return;

        if (auto* n = use.get())
        {
            if (resetKept.exchange (false))
                n->resetInRender();

            processNetwork (*n, channelPointers, numUsable, numSamples);
            return;
        }
    }

    if (scriptEngine == nullptr || ! isCallbackActive (processBlockCallback) || lastResult.failed())
        return;

    auto* mc = getMainController();

    for (int i = 0; i < count; ++i)
    {
        auto* data = i < numUsable ? channelPointers[i] : nullptr;

        if (mc != nullptr && data != nullptr)
            mc->getDebugLogger().checkSampleData (this, DebugLogger::Location::ScriptFXRendering, i % 2 == 0, data, numSamples);

        buffers[(size_t) i]->referToMemory (data, numSamples);
    }

    scriptEngine->setCallbackParameter (processBlockCallback, 0, channelData);
    runCallback (processBlockCallback);

    // Buffer arithmetic in a script can pass float's range; such a sample would stay in every
    // filter after the effect, so it leaves as silence.
    for (int i = 0; i < numUsable; ++i)
        FloatSanitizers::sanitizeBuffer (channelPointers[i], numSamples);
}

// Audio thread: the stereo path hands over a two-channel view of the selected pair.
void JavascriptMasterEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    {
        const patchgraph::ActiveNetworkUse use (*this, false);

        if (! use.hasAccess())
            return;

        if (auto* n = use.get())
        {
            if (resetKept.exchange (false))
                n->resetInRender();

            processNetwork (*n, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
            return;
        }
    }

    if (scriptEngine == nullptr || ! isCallbackActive (processBlockCallback) || lastResult.failed())
        return;

    if (auto* mc = getMainController())
        mc->getDebugLogger().checkAssertion (this, DebugLogger::Location::ScriptFXRendering, startSample == 0, startSample);

    const auto count = juce::jmin (numChannels.load(), 2);
    const auto numScripted = juce::jmin (count, buffer.getNumChannels());

    for (int i = 0; i < count; ++i)
        buffers[(size_t) i]->referToMemory (i < numScripted ? buffer.getWritePointer (i) : nullptr, numSamples);

    scriptEngine->setCallbackParameter (processBlockCallback, 0, channelData);
    runCallback (processBlockCallback);

    for (int i = 0; i < numScripted; ++i)
        FloatSanitizers::sanitizeBuffer (buffer.getWritePointer (i), numSamples);
}

//==============================================================================
float JavascriptMasterEffect::getAttribute (int index) const
{
    return getAppendedAttribute (index);
}

void JavascriptMasterEffect::setInternalAttribute (int index, float newValue)
{
    setAppendedAttribute (index, newValue);
}

//==============================================================================
juce::ValueTree JavascriptMasterEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptMasterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    if (restoreScriptAndContent (v))
        connectionChanged();
}
} // namespace norvo

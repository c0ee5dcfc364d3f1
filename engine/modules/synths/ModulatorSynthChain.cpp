#include "engine/modules/synths/ModulatorSynthChain.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/synths/ModulatorSynthChainFactoryType.h"
#include "engine/modules/synths/SynthKeys.h"

namespace norvo
{

ModulatorSynthChain::ModulatorSynthChain (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices), MacroControlBroadcaster (static_cast<Processor&> (*this)), handler (*this, *this)
{
    finishChainSetup();
    setFactoryType (new ModulatorSynthChainFactoryType (numVoices, this));
    effectChain->setForceMonophonicProcessing (true);
}

ModulatorSynthChain::~ModulatorSynthChain()
{
    // An instance's tree goes without retire: a cable's send to the macros under way ends, and
    // later ones find the chain gone, before any part of it goes.
    ModuleJobGate::waitForJobsOn (*this);
    handler.clear();
}

juce::Identifier ModulatorSynthChain::getType() const
{
    return SynthTypeIds::SynthChain;
}

Processor* ModulatorSynthChain::getChildProcessor (int index)
{
    if (index < getNumInternalChains())
        return ModulatorSynth::getChildProcessor (index);

    return handler.getProcessor (index - getNumInternalChains());
}

const Processor* ModulatorSynthChain::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthChain*> (this)->getChildProcessor (index);
}

bool ModulatorSynthChain::isMainChain() const
{
    return getModelHost()->getMainSynthChain() == this;
}

//==============================================================================
juce::ValueTree ModulatorSynthChain::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    v.setProperty (SynthKeys::packageName, juce::String(), nullptr);
    saveMacrosToValueTree (v);

    if (auto* h = getAutomationHandler())
    {
        v.addChild (h->exportAsValueTree(), -1, nullptr);
        v.addChild (h->getMPEState().exportAsValueTree(), -1, nullptr);
    }

    return v;
}

MidiAutomationHandlerBase* ModulatorSynthChain::getAutomationHandler() const
{
    auto* mc = getModelHost()->getMainController();
    return mc != nullptr && isMainChain() ? mc->getMidiAutomationHandler() : nullptr;
}

void ModulatorSynthChain::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    // During a preset load the loader restores the learn table and the macros once the whole
    // tree stands.
    if (! isInsidePresetLoad())
        MacroControlBroadcaster::restoreMacrosFromPreset (v, true);

    auto* h = getAutomationHandler();

    if (h == nullptr)
        return;

    if (const auto learn = v.getChildWithName (UserPresetKeys::MidiAutomation); learn.isValid() && ! isInsidePresetLoad())
        h->restoreFromValueTree (learn);

    if (const auto mpe = v.getChildWithName (UserPresetKeys::MPEData); mpe.isValid())
        h->getMPEState().restoreFromValueTree (mpe);
    else
        h->getMPEState().resetUserPresetState();
}

bool ModulatorSynthChain::isInsidePresetLoad() const
{
    auto* mc = getModelHost()->getMainController();
    return mc != nullptr && mc->isBuildingModules();
}

//==============================================================================
void ModulatorSynthChain::resetForPresetClear()
{
    // The pitch chain is emptied too: pitch modulators of the last preset would otherwise
    // detune the next one.
    getMidiProcessorChain().getHandler()->clearAsync (nullptr);
    getGainChain().getHandler()->clearAsync (nullptr);
    getPitchChain().getHandler()->clearAsync (nullptr);
    getEffectChain().getHandler()->clearAsync (nullptr);

    // The children leave one by one, so each is out of the chain before its deletion is queued.
    for (int n = handler.getNumProcessors(); --n >= 0;)
    {
        auto* child = handler.getProcessor (0);

        if (child == nullptr)
            break;

        handler.remove (child, false);
        getModelHost()->getGlobalAsyncModuleHandler().removeAsync (child, {});
    }

    setUseUniformVoiceHandler (false);

    getMatrix().resetToDefault();
    getMatrix().setNumSourceChannels (2);

    setIconColour (juce::Colour (0x00000000));

    // Each slot takes the state of a fresh one: default name, value 0, no connections.
    for (int i = 0; i < getNumMacroControls(); ++i)
    {
        const MacroControlData fresh (i, *this);
        getMacroControlData (i)->restoreFromValueTree (fresh.exportAsValueTree());
        sendMacroChangeMessage();
    }
}

//==============================================================================
void ModulatorSynthChain::prepareToPlay (double newSampleRate, int newBlockSize)
{
    ModulatorSynth::prepareToPlay (newSampleRate, newBlockSize);

    handler.prepareAll (newSampleRate, newBlockSize);
}

void ModulatorSynthChain::setUseUniformVoiceHandler (bool shouldUse, UniformVoiceHandler* externalHandler)
{
    std::unique_ptr<UniformVoiceHandler> own;

    if (shouldUse && externalHandler == nullptr)
        own = std::make_unique<UniformVoiceHandler> (synths);

    UniformVoiceHandler* next = shouldUse ? (externalHandler != nullptr ? externalHandler : own.get()) : nullptr;

    {
        ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
        handler.setUniformVoiceHandler (next);
        std::swap (own, ownUniformVoiceHandler);
    }

    // The handler given up goes here, once no voice start can reach it.
}

void ModulatorSynthChain::numSourceChannelsChanged()
{
    ModulatorSynth::numSourceChannelsChanged();

    auto* mc = getModelHost()->getMainController();

    if (mc == nullptr || ! isMainChain() || mc->getProcessingBlockSize() == -1)
        return;

    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    mc->refreshOversampling();
}

// Audio thread.
void ModulatorSynthChain::filterEventsByChannel (NorvoEventBuffer& events) const noexcept
{
    for (int i = 0; i < events.getNumUsed(); ++i)
        if (! channelFilter.isChannelEnabled (events[i].getChannel()))
            events[i].ignoreEvent (true);
}

// Audio thread. The events come first, so that what the MIDI processors make reaches the
// effects and the children within the same block.
void ModulatorSynthChain::renderNextBlock (juce::AudioSampleBuffer& buffer, NorvoEventBuffer& events)
{
    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    if (! channelFilter.areAllChannelsEnabled())
        filterEventsByChannel (events);

    prepareEventBuffer (events, numSamples);

    NorvoEventBuffer::Iterator it (getEventBuffer());

    while (auto* e = it.next())
        handleNorvoEvent (*e);

    handler.renderAll (buffer, getEventBuffer());

    effectChain->renderNextBlock (buffer, 0, numSamples);
    effectChain->renderMasterEffects (buffer);

    updateDisplayValues (buffer, numSamples);

    const float g = getAttribute (Gain);

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        const float factor = g * getBalanceFactor (c);

        if (factor != 1.0f)
            buffer.applyGain (c, 0, numSamples, factor);
    }
}

// Audio thread.
void ModulatorSynthChain::killAllVoices()
{
    handler.killAll();
    effectChain->killMasterEffects();
}

// Audio thread (the kill-state handler asks it while it suspends audio).
bool ModulatorSynthChain::hasActiveVoicesOrTail() const
{
    if (isSoftBypassed())
        return false;

    for (auto* s : synths)
    {
        if (s->getNumActiveVoices() > 0)
            return true;

        if (auto* c = dynamic_cast<const ModulatorSynthChain*> (s); c != nullptr && c->hasActiveVoicesOrTail())
            return true;
    }

    return getEffectChain().hasTailingEffects();
}

int ModulatorSynthChain::getNumActiveVoices() const
{
    return ModulatorSynth::getNumActiveVoices() + handler.countActiveVoices();
}

} // namespace norvo

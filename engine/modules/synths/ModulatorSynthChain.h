#pragma once

#include "engine/core/controller/AudioChain.h"
#include "engine/core/controller/PresetRoot.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/ChildSynthList.h"
#include "engine/modules/synths/UniformVoiceHandler.h"

#include <array>
#include <atomic>
#include <memory>

namespace norvo
{
class MidiAutomationHandlerBase;

/** The container sound generator: its child generators follow its four internal chains. The
    main chain "Master Chain" roots the module tree, and in this product its effect chain is
    the road of the host audio, processed in place.
*/
class ModulatorSynthChain : public ModulatorSynth,
                            public Chain,
                            public MacroControlBroadcaster,
                            public AudioChain,
                            public PresetRoot
{
public:
    static constexpr int numMasterChainVoices = 256;

    /** Which MIDI channels pass; written on the message thread, read on the audio thread. */
    using ChannelFilterData = NorvoEvent::ChannelFilterData;

    ModulatorSynthChain (ProcessorModelHost* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Container"; }

    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return getNumInternalChains() + handler.getNumProcessors(); }

    /** The generator's tree, "packageName" and "macro_controls"; the main chain adds the learn
        table ("MidiAutomation") and the MPE data ("MPEData"). */
    juce::ValueTree exportAsValueTree() const override;

    /** Outside a preset load also the macros and the learn table; the main chain always takes the
        MPE data, or resets it when the tree has none. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    void prepareToPlay (double newSampleRate, int newBlockSize) override;

    /** One block in place: events, child generators, then the effect chain. The main chain
        gets the controller's master event buffer. Audio thread. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, NorvoEventBuffer& events) override;

    /** Kills every voice below the chain and the master effects' ringing. Audio thread. */
    void killAllVoices() override;

    /** False while soft-bypassed; else whether a child still sounds or an effect still rings. */
    bool hasActiveVoicesOrTail() const override;

    /** The voices of the child generators. */
    int getNumActiveVoices() const override;

    void setActiveInTree (bool shouldBeActive) override { Processor::setActiveInTree (shouldBeActive); }

    int getNumSourceChannels() const override { return getMatrix().getNumSourceChannels(); }
    int getNumDestinationChannels() const override { return getMatrix().getNumDestinationChannels(); }
    int getConnectedDestination (int sourceChannel) const override { return getMatrix().getConnectedDestination (sourceChannel); }

    /** The host bus the matrix routes into; the controller forces two when it prepares. */
    void setNumDestinationChannels (int numChannels) override { getMatrix().setNumDestinationChannels (numChannels); }

    void numSourceChannelsChanged() override;

    //==============================================================================
    /** Empties every internal chain, hands the children to the asynchronous module handler,
        and sets routing, icon colour and macro slots back to an empty preset's.
    */
    void resetForPresetClear() override;

    /** The preset loader's call, once the module tree stands: slots, connections and values. */
    void restoreMacrosFromPreset (const juce::ValueTree& presetTree) override
    {
        MacroControlBroadcaster::restoreMacrosFromPreset (presetTree, true);
    }

    using MacroControlBroadcaster::restoreMacrosFromPreset;

    //==============================================================================
    ChannelFilterData& getChannelFilter() noexcept { return channelFilter; }

    int getNumChildSynths() const noexcept { return handler.getNumProcessors(); }
    ModulatorSynth* getChildSynth (int index) const noexcept { return synths[index]; }

    /** Whether this chain roots its controller's module tree. */
    bool isMainChain() const;

    /** With true the children share voice indices through the given handler, or through one of
        the chain's own when none is given; false stops the sharing. Not on an audio thread. */
    void setUseUniformVoiceHandler (bool shouldUse, UniformVoiceHandler* externalHandler = nullptr);
    UniformVoiceHandler* getUniformVoiceHandler() const noexcept { return handler.getUniformVoiceHandler(); }

private:
    /** Whether the controller's preset loader is building the module tree. */
    bool isInsidePresetLoad() const;

    /** The controller's learn handler, for the main chain only. */
    MidiAutomationHandlerBase* getAutomationHandler() const;

    void filterEventsByChannel (NorvoEventBuffer& events) const noexcept;

    ChildSynthList handler;
    const juce::Array<ModulatorSynth*>& synths = handler.getMembers();
    ChannelFilterData channelFilter;
    std::unique_ptr<UniformVoiceHandler> ownUniformVoiceHandler;
};

} // namespace norvo

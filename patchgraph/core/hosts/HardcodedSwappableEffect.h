#pragma once

#include "patchgraph/core/DllBoundaryTempoSyncer.h"
#include "patchgraph/core/OpaqueNode.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/PolyHandler.h"
#include "patchgraph/core/StaticLibraryHostFactory.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RuntimeTargetHolder.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/effects/HotswappableProcessor.h"
#include "engine/modules/effects/RoutableProcessor.h"

#include <array>
#include <memory>
#include <vector>

namespace norvo
{
class NorvoEventBuffer;

/** The common part of the modules whose processing is a compiled network from the product's
    library: choosing and exchanging the network while audio runs, its parameters as module
    attributes, its preparation and tempo, and the "Network" state.

    The data objects the network's slots name are the module's own, kept across network changes
    and stored with the state (tables, slider packs, audio files). Each slot is bound to its
    object when the network is built and again whenever the object's content or size changes.

    The network is guarded by `lock`: its write side only while a network is put in or taken
    out, its read side on every other use. The audio thread only tries the read side and skips
    what it cannot do at once; nothing here allocates on it.
*/
class HardcodedSwappableEffect : public HotswappableProcessor,
                                 public ProcessorWithDynamicExternalData,
                                 public RuntimeTargetHolder
{
public:
    static constexpr int maxChannels = 16;

    HardcodedSwappableEffect (Processor& module, RoutableProcessor* routing, bool polyphonic);
    ~HardcodedSwappableEffect() override;

    //==============================================================================
    bool setEffect (const juce::String& effectId, bool synchronously) override;
    bool swap (HotswappableProcessor* other) override;
    void clearEffect() override { setEffect ({}, false); }
    juce::StringArray getModuleList() const override;
    Processor* getCurrentEffect() override { return &module; }
    const Processor* getCurrentEffect() const override { return &module; }
    juce::String getCurrentEffectId() const override { return currentEffect; }
    juce::var getParameterProperties() const override;

    /** Filter objects are not counted: a network's filter slots are bound, not stored. */
    int getNumDataObjects (ComplexDataType t) const override;

    /** Under the audio lock: the network's slot of the linked object shows the new one. */
    void linkedDataChanged (ComplexDataType t, int index) override;

    void connectRuntimeTargets (MainController* mc) override;
    void disconnectRuntimeTargets (MainController* mc) override;

    //==============================================================================
    /** The routed buffer channels, in order; true when a network exists and has as many. */
    virtual bool checkChannels();

    /** Prepares and resets the network with the module's rate and block size. */
    virtual juce::String prepareNode (patchgraph::OpaqueNode* node);

    /** Audio thread, under the read side: the network's process call. */
    virtual void processData (patchgraph::BlockData& data);

    //==============================================================================
    /** Runs the network over the routed channels of the buffer (or, with the pair flag, over its
        channels 0 and 1); false without a network or with channels that do not match. Audio
        thread, with the read side held. */
    bool processHardcodedBlock (juce::AudioSampleBuffer& buffer, NorvoEventBuffer* events, int startSample, int numSamples,
                                bool selectedPair = false);

    /** Stores the value and sends it to the network's parameter. */
    void setHardcodedAttribute (int index, float value);
    float getHardcodedAttribute (int index) const;

    void restoreHardcodedData (const juce::ValueTree& v);
    juce::ValueTree writeHardcodedData (juce::ValueTree& v) const;

    bool isPolyphonicHost() const noexcept { return polyphonic; }
    bool hasNetwork() const noexcept { return opaqueNode != nullptr; }
    bool isStateApplied() const noexcept { return stateApplied; }
    int getNumHardcodedParameters() const noexcept { return parameterIds.size(); }
    juce::Identifier getHardcodedParameterIdentifier (int index) const;
    int getHardcodedParameterIndex (const juce::Identifier& id) const { return parameterIds.indexOf (id.toString()); }
    const juce::StringArray& getHardcodedParameterIds() const noexcept { return parameterIds; }
    int getNumRoutedChannels() const noexcept { return numChannelIndexes; }

    /** Announces (network id, data layout changed, has parameters) after every change. */
    LambdaBroadcaster<juce::String, int, bool> effectUpdater;

    /** The text of the last preparation (empty when it went well) or of a failed build. */
    LambdaBroadcaster<juce::String> errorBroadcaster;

protected:
    /** Audio thread: the network's reset, tail and event functions under a tried read side. */
    void resetNetwork();
    bool networkHasTail() const;
    bool networkSuspendsOnSilence() const;
    void sendEventToNetwork (const NorvoEvent& e);

    void setChannelIndexes (std::initializer_list<int> indexes) noexcept;
    void storePreparation (const juce::String& error);

    /** The modules' preparation of the current network, under the read side. */
    void prepareCurrentNetwork();

    Processor& module;
    RoutableProcessor* routing;
    const bool polyphonic;

    mutable SpinReadWriteLock lock;
    std::unique_ptr<patchgraph::OpaqueNode> opaqueNode;
    bool channelsMatch = false;
    std::array<int, maxChannels> channelIndexes {};
    int numChannelIndexes = 0;

    plexo::Types::ModValue modValue;
    plexo::Types::DllBoundaryTempoSyncer tempoSyncer;
    plexo::Types::PolyHandler polyHandler;

private:
    /** Binds one data object to one slot of a network and rebinds it on every content change. */
    class DataWithListener : public ComplexDataUIUpdaterBase::EventListener
    {
    public:
        DataWithListener (patchgraph::OpaqueNode& node, ComplexDataUIBase* object, int absoluteIndex);
        ~DataWithListener() override;

        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var) override;

        /** Hands the node a new view of the object, under the object's write lock. */
        void updateData();

        /** Listens to and shows another object in place of the held one. */
        void showInstead (ComplexDataUIBase& newObject);

        int getIndex() const noexcept { return index; }

    private:
        patchgraph::OpaqueNode& node;
        ComplexDataUIBase::Ptr object;
        const int index;
    };

    /** Binds every slot of the node to the module's object of its type and index. */
    void bindDataObjects (patchgraph::OpaqueNode& node);

    void sendEffectUpdate (bool layoutChanged);
    void writeDataObjects (juce::ValueTree& v) const;
    void restoreDataObjects (const juce::ValueTree& v);

    std::shared_ptr<patchgraph::dll::FactoryBase> library;
    juce::ValueTree storedState;
    bool stateApplied = true;
    juce::String currentEffect { "No network" };
    juce::Array<float> parameterValues;
    juce::Array<patchgraph::ParameterRange> parameterRanges;
    juce::StringArray parameterIds;
    int entryCode = -1;

    // They move with their network: a swap exchanges them with it.
    std::vector<std::unique_ptr<DataWithListener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HardcodedSwappableEffect)
};
} // namespace norvo

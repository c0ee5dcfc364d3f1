#pragma once

#include "engine/core/processors/ModuleAudioLink.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/PolyState.h"

#include <atomic>

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::core
{
/** The part of the nodes that bring modulation the module tree has computed into a network. It
    reads the source at a position that follows the node's own processing (one step of
    positionDelta per sample, wrapped at the source's block length), keeps one value per voice,
    sends a value when it changes and draws it for voice 0. A host block of a new length only
    moves the wrap; the step stays what the last preparation set. Reads stay inside the source's
    buffer. Audio thread for processing, events and reset: no allocation, no lock. The node leaves
    the controller's block-length news before it goes, which waits for a delivery under way. */
class norvo_mod_base : public data::display_buffer_base<true>
{
public:
    static constexpr int numDisplayBuffers = 1;

    ~norvo_mod_base() override;

    void initialise (NodeBase* n);
    void prepare (ProcessSpecs specs) override;
    void reset() noexcept;

    void setExternalData (const plexo::ExternalData& d, int index);

    // Audio thread.
    void handleEvent (norvo::NorvoEvent& e) noexcept;
    void process (BlockData& d) noexcept;
    void processFrame (FrameData& f) noexcept;
    bool handleModulation (double& value) noexcept;

    /** The source at a sample of the current block; -1 asks for the value a reset uses. */
    virtual double getModulationValue (int index) noexcept = 0;

    /** The value the voice last read and offered. */
    float getVoiceValue (int voice) const noexcept { return modValues[voice].value; }
    double getReadPosition (int voice) const noexcept { return readPositions[voice]; }
    double getPositionDelta() const noexcept { return positionDelta.load(); }
    double getPositionWrap() const noexcept { return positionWrap.load(); }

protected:
    virtual void onNoteOn (const norvo::NorvoEvent&) noexcept {}

    /** The step and wrap a source of that rate and block length gives at the specs' rate. */
    void setSourceTiming (double sourceRate, int sourceBlockSize, double rate) noexcept;
    void reportError (const juce::String& message) const;

    /** The module that runs the node's network, or null. */
    norvo::Processor* getHostingProcessor() const;

    juce::WeakReference<NodeBase> parentNode;

private:
    struct ModValue
    {
        bool changed = false;
        float value = 0.0f;
    };

    void read (int numSamples, double advance) noexcept;

    // The controller's, which outlives the node: the module tree goes before it.
    norvo::LambdaBroadcaster<int>* blockSizes = nullptr;

    PolyState<ModValue, 256> modValues;
    PolyState<double, 256> readPositions;
    std::atomic<double> positionDelta { 0.0 }, positionWrap { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (norvo_mod_base)
};

/** Reads a modulator of the first global modulator container of the instance, chosen by
    "Index" from the container's gain chain: a time-variant modulator from the container's
    buffer of the block, a voice-start one by the voice's note (or the value it holds for the
    voice that starts). Without a container it reports so at every preparation and gives 0.
    The index names the modulator at each read, on the audio thread, where the container is
    reached through a link that its deletion clears first; once it is gone the node gives 0. */
class global_mod : public norvo_mod_base
{
public:
    static constexpr bool isPolyphonic = true;
    static constexpr bool isNormalisedModulation = true;

    global_mod();

    void initialise (NodeBase* n);
    void prepare (ProcessSpecs specs) override;
    double getModulationValue (int index) noexcept override;

    // Any thread, the audio thread too: keeps the index only.
    void setIndex (double v);
    void createParameters (ParameterSpecList& list);

    // Whether the last read found a modulator at the index.
    bool isConnected() const noexcept { return connected.load(); }

private:
    void onNoteOn (const norvo::NorvoEvent& e) noexcept override;

    norvo::ModuleAudioLink containerLink;
    std::atomic<int> modulatorIndex { -1 };
    std::atomic<bool> connected { false };
    PolyState<int, 256> noteNumbers;
};

/** Reads the pitch factor of the voice that the hosting sound generator renders (1 is the
    unchanged pitch): per sample inside the generator's block, else the chain's constant value.
    The display draws it on an octave scale. A host that is no sound generator, or a container
    of them, is reported at every preparation. */
class pitch_mod : public norvo_mod_base
{
public:
    static constexpr bool isPolyphonic = true;
    static constexpr bool isNormalisedModulation = false;

    pitch_mod();

    void initialise (NodeBase* n);
    void prepare (ProcessSpecs specs) override;
    void bindExternalData (const plexo::ExternalData& data, int index) override;
    double getModulationValue (int index) noexcept override;

    bool isConnected() const noexcept { return synth.get() != nullptr; }

private:
    juce::WeakReference<norvo::Processor> synth;
    std::atomic<int> validEnd { 0 };
    bool isContainer = false;
};

/** Reads one of the two extra modulation chains ("Index": "Extra 1", "Extra 2") of the
    patchgraph synthesiser that hosts the network, for the voice it renders; inside the chain's
    buffer only. Any other host is reported at every preparation and gives 0, as does the node
    before its index is set. */
class extra_mod : public norvo_mod_base
{
public:
    static constexpr bool isPolyphonic = true;
    static constexpr bool isNormalisedModulation = true;

    extra_mod();

    void initialise (NodeBase* n);
    void prepare (ProcessSpecs specs) override;
    double getModulationValue (int index) noexcept override;

    void setIndex (double v);
    void createParameters (ParameterSpecList& list);

    int getChainIndex() const noexcept { return chainIndex.load(); }
    bool isConnected() const noexcept { return synth.get() != nullptr; }

private:
    juce::WeakReference<norvo::Processor> synth;
    std::atomic<int> chainIndex { -1 };
};
} // namespace patchgraph::core

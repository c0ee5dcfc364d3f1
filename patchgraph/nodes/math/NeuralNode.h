#pragma once

#include "engine/core/neural/NeuralNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/PolyState.h"

#include <array>
#include <mutex>

namespace patchgraph::math
{
/** Runs a registered neural network on every sample: each channel (and, in the polyphonic
    form, each voice) feeds its own instance of a private clone of the network that its "Model"
    property names. The network comes from the instance's neural-network holder as a runtime
    target of kind NeuralNetwork; an empty "Model", a network whose model does not take one value
    to one value, or an unprepared node leave the signal as it is.

    The clone is built on the thread that sets "Model" or prepares the node, and swapped in for
    the audio thread: the old clone is released only once no block runs on it. Each block tries
    the clone's lock once and passes whole when it cannot have it. A clone whose instance
    count does not fit the channels passes the signal; the rest of the network runs on.
    Audio thread: no allocation, no waiting.
*/
template <int NumVoices>
class NeuralNode : public NodeBase,
                   public polyphonic_base
{
public:
    NeuralNode (DspNetwork* network, juce::ValueTree data);
    ~NeuralNode() override;

    static NodeBase* create (DspNetwork* network, juce::ValueTree data) { return new NeuralNode (network, data); }

    void prepare (ProcessSpecs specs) override;
    void process (BlockData& data) override;
    void processFrame (FrameData& data) override;
    void reset() override;

    juce::String getDescriptionText() const override { return "Runs a per-sample inference on the first channel of the signal using a neural network"; }

    /** The network "Model" names now (null when none), and the clone the audio thread runs. */
    norvo::NeuralNetworkHolder::Network* getConnectedNetwork() const noexcept { return connected.get(); }
    norvo::NeuralNetwork* getActiveModel() const noexcept { return active.load(); }

    /** The instance the channel uses in that voice. */
    int getInstanceIndex (int voice, int channel) const noexcept { return firstInstance[(size_t) voice] + channel; }

private:
    using Network = norvo::NeuralNetworkHolder::Network;
    using Model = norvo::NeuralNetwork;

    void selectModel (const juce::String& id);
    void rebuild();
    int requiredInstances (const Model& m) const noexcept;

    /** -1 for every voice, the voice, or outOfRange past the slots. */
    int lookupVoice() const noexcept;

    template <typename F>
    void runOnModel (int numChannels, F&& f);

    NodePropertyT<juce::String> model;

    std::mutex rebuildLock; // between the thread that sets "Model" and the one that prepares
    Network::Ptr connected;
    Model::Ptr clone;
    int expectedHash = -1;
    ProcessSpecs specs;

    std::atomic<Model*> active { nullptr };
    std::atomic<int> activeInstances { 0 };
    std::atomic<bool> audioBusy { false };
    std::atomic<plexo::Types::PolyHandler*> handler { nullptr };
    std::array<RecordField<int>, (size_t) NumVoices> firstInstance {};
};
} // namespace patchgraph::math

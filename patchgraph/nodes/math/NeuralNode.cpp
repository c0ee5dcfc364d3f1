#include "patchgraph/nodes/math/NeuralNode.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/nodes/math/MathNodeIds.h"

#include <thread>

namespace patchgraph::math
{
template <int NumVoices>
NeuralNode<NumVoices>::NeuralNode (DspNetwork* network, juce::ValueTree data)
    : NodeBase (network, data), polyphonic_base (NodeIds::neural, false), model (PropertyIds::Model, juce::String())
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::neural.toString(), NetworkKeys::IsFixRuntimeTarget);
    model.initialise (this);
    model.setAdditionalCallback ([this] (juce::Identifier, const juce::var& v) { selectModel (v.toString()); });
}

template <int NumVoices>
NeuralNode<NumVoices>::~NeuralNode()
{
    model.setAdditionalCallback (nullptr);
    active.store (nullptr);
}

template <int NumVoices>
void NeuralNode<NumVoices>::selectModel (const juce::String& id)
{
    Network::Ptr next;

    if (id.isNotEmpty())
    {
        auto* network = getRootNetwork();
        auto* mc = network != nullptr ? network->getMainController() : nullptr;

        if (auto* holder = mc != nullptr ? mc->getNeuralNetworks() : nullptr)
            next = holder->getOrCreate (id);
    }

    {
        const std::lock_guard<std::mutex> l (rebuildLock);

        if (next != nullptr)
        {
            const auto c = next->createConnection();

            // The same network again keeps the clone and the states of its instances.
            if (c.targetType != norvo::runtime_target::RuntimeTarget::NeuralNetwork || (connected != nullptr && c.sourceHash == expectedHash))
                return;

            expectedHash = c.sourceHash;
        }
        else
        {
            if (connected == nullptr)
                return;

            expectedHash = -1;
        }

        connected = next;
    }

    rebuild();
}

template <int NumVoices>
int NeuralNode<NumVoices>::requiredInstances (const Model& m) const noexcept
{
    const auto perVoice = m.isSingleModel() ? 1 : specs.numChannels;
    return perVoice * NumVoices;
}

template <int NumVoices>
void NeuralNode<NumVoices>::rebuild()
{
    Model::Ptr next;
    int numInstances = 0;

    {
        const std::lock_guard<std::mutex> l (rebuildLock);

        // A connected network waits for the first complete preparation; none drops the clone.
        if (connected != nullptr && ! specs.isComplete())
            return;

        // A clone whose instance count does not match the channels is kept; processing then
        // leaves the block unchanged and the rest of the network runs on.
        if (auto* source = Model::fromSource (connected.get()))
        {
            next = source->clone (requiredInstances (*source));
            numInstances = next->getNumModels();
        }

        handler.store (specs.voiceIndex);

        // Outside voice rendering every voice gets its run of instances, else only the voice
        // that is rendered.
        const auto voice = lookupVoice();

        for (int v = 0; v < NumVoices; ++v)
            if (voice < 0 || v == voice)
                firstInstance[(size_t) v] = v * specs.numChannels;

        // Cleared while only this thread has it, since the audio thread steps it once it is out.
        if (next != nullptr)
            next->reset (-1);

        // Swap, then wait until no block runs on the old clone before it is released.
        activeInstances.store (numInstances);
        active.store (next.get());

        while (audioBusy.load())
            std::this_thread::yield();

        std::swap (clone, next);
    }
}

template <int NumVoices>
int NeuralNode<NumVoices>::lookupVoice() const noexcept
{
    if constexpr (NumVoices == 1)
        return 0;
    else
    {
        auto* h = handler.load();
        const auto index = h != nullptr ? h->getVoiceIndex() : -1;
        return index < 0 ? -1 : (index >= NumVoices ? NumVoices : index);
    }
}

template <int NumVoices>
void NeuralNode<NumVoices>::prepare (ProcessSpecs newSpecs)
{
    NodeBase::prepare (newSpecs);

    if (! newSpecs.isComplete())
        return;

    {
        const std::lock_guard<std::mutex> l (rebuildLock);
        specs = newSpecs;
    }

    rebuild();
}

template <int NumVoices>
template <typename F>
void NeuralNode<NumVoices>::runOnModel (int numChannels, F&& f)
{
    audioBusy.store (true);

    auto* m = active.load();
    const auto voice = lookupVoice();
    const bool fits = numChannels > 0 && activeInstances.load() == numChannels * NumVoices;

    if (m != nullptr && fits && voice != NumVoices)
    {
        const Model::ProcessScope scope (*m);

        // The node feeds one value per step and takes one back.
        if (scope.canProcess() && scope.getNumInputs() == 1 && scope.getNumOutputs() == 1)
            f (scope, firstInstance[(size_t) juce::jmax (0, voice)].get());
    }

    audioBusy.store (false);
}

template <int NumVoices>
void NeuralNode<NumVoices>::process (BlockData& d)
{
    if (d.numSamples == 0)
        return;

    runOnModel (d.numChannels, [&d] (const Model::ProcessScope& m, int first) {
        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* s = d.getChannel (c);

            for (int i = 0; i < d.numSamples; ++i)
                m.process (first + c, s + i, s + i);
        }
    });
}

template <int NumVoices>
void NeuralNode<NumVoices>::processFrame (FrameData& frame)
{
    runOnModel (frame.size(), [&frame] (const Model::ProcessScope& m, int first) {
        for (int c = 0; c < frame.size(); ++c)
            m.process (first + c, &frame[c], &frame[c]);
    });
}

template <int NumVoices>
void NeuralNode<NumVoices>::reset()
{
    const auto numChannels = getCurrentChannelCount();
    const auto voice = lookupVoice();

    runOnModel (numChannels, [&] (const Model::ProcessScope& m, int) {
        for (int v = 0; v < NumVoices; ++v)
            if (voice < 0 || v == voice)
                for (int c = 0; c < numChannels; ++c)
                    m.reset (firstInstance[(size_t) v] + c);
    });
}

template class NeuralNode<1>;
template class NeuralNode<256>;
} // namespace patchgraph::math

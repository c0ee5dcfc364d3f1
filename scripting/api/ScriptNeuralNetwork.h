#pragma once

#include "engine/core/neural/NeuralNetwork.h"
#include "engine/data/VariantBuffer.h"
#include "norvoscript/ScriptingObject.h"

#include <atomic>

namespace norvo::ScriptingObjects
{
/** "NeuralNetwork": a script's handle of the instance's network of one id, which every handle
    and network node naming that id shares. It builds and loads models into the network and runs
    single steps on a number, an array or a float buffer; its buffers are sized when a model is
    built or loaded. process may run in audio callbacks: it allocates nothing and only tries the
    network's lock (and the handle's buffers' one), skipping the step while another thread
    replaces the models or steps them.
    One thread steps the network at a time: a call on a thread that does not render the
    instance, made while another steps it, ends with a script error. The other methods run on
    the scripting or message thread. */
class ScriptNeuralNetwork : public ConstScriptingObject,
                            private NeuralNetwork::SwappedAlongside
{
public:
    ScriptNeuralNetwork (Processor* owner, NeuralNetwork::Ptr network);
    ~ScriptNeuralNetwork() override;

    juce::Identifier getObjectName() const override { return "NeuralNetwork"; }

    // A number for a model of one output, else the output buffer (the same object every call
    // until a model is built or loaded). A number feeds a model of one input; an array of at
    // least as many numbers as inputs (more end with the buffer's index error) or a float buffer
    // of at least that many samples feeds a larger one. Any other input, or a step while another
    // thread replaces the models, leaves the output as it was (0 for one output; undefined in the
    // instant the buffers themselves are swapped).
    juce::var process (const juce::var& input);

    // The methods that change the models return the failure text, empty on success; a failure
    // keeps the models.
    juce::String build (const juce::var& layerList);
    juce::String loadWeights (const juce::var& weights);
    juce::String loadTensorFlowModel (const juce::var& model);
    juce::String loadPytorchModel (const juce::var& model);

    NeuralNetwork& getNetwork() noexcept { return *network; }

private:
    // Buffers for models of two or more inputs or outputs; smaller models keep the old ones.
    // Made on the building thread, swapped in with the models under the network's write side
    // and under buffersLock, so that a step reads the buffers of the models it steps; the
    // handle lets go of the replaced ones on the building thread after the swap (a buffer a
    // script kept from a step stays with the script). Whichever handle builds, every handle of
    // the network is made and swapped so.
    void prepareFor (int numInputs, int numOutputs) override;
    void swapIn() noexcept override;
    void afterSwap() override;

    VariantBuffer::Ptr inputBuffer, outputBuffer, nextInputBuffer, nextOutputBuffer;

    // Held by the swap for two pointer exchanges; a step that did not get the network's read
    // side tries it only to hand out the output buffer.
    SpinReadWriteLock buffersLock;
    NeuralNetwork::Ptr network;

    // The output count of the last step that got the lock: a step that does not get it still
    // answers in the shape the script saw last. Steps on two threads set it.
    std::atomic<int> lastNumOutputs { 0 };
};
} // namespace norvo::ScriptingObjects

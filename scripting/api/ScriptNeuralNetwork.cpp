#include "scripting/api/ScriptNeuralNetwork.h"

#include "engine/core/neural/NeuralLayers.h"
#include "engine/core/util/CheckedClone.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/api/ScriptFile.h"

#include <algorithm>
#include <cmath>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptNeuralNetwork& self (ApiClass& c) { return static_cast<ScriptNeuralNetwork&> (c); }

bool rendersTheOwner (const ConstScriptingObject& object) noexcept
{
    auto* owner = object.getOwningProcessor();
    return owner != nullptr && isAudioOrExportThread (owner->getModelHost());
}

float finiteOrZero (const juce::var& v)
{
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : 0.0f;
}
} // namespace

ScriptNeuralNetwork::ScriptNeuralNetwork (Processor* owner, NeuralNetwork::Ptr n)
    : ConstScriptingObject (owner, 0), network (std::move (n))
{
    using A = const juce::var*;

    addFunction ("process", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).process (a[0]); });
    addFunction ("clearModel", 0, [] (ApiClass& c, A) -> juce::var { self (c).getNetwork().clear(); return {}; });
    addFunction ("build", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).build (a[0]); });
    addFunction ("reset", 0, [] (ApiClass& c, A) -> juce::var { self (c).getNetwork().reset (-1); return {}; });
    addFunction ("loadWeights", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadWeights (a[0]); });

    addFunction ("createModelJSONFromTextFile", 1, [] (ApiClass&, A a) -> juce::var {
        auto* file = ScriptFile::fromVar (a[0]);
        return file != nullptr ? NeuralNetwork::createModelJSONFromText (file->loadAsString()) : juce::var();
    });
    addFunction ("loadTensorFlowModel", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadTensorFlowModel (a[0]); });
    addFunction ("loadPytorchModel", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadPytorchModel (a[0]); });
    addFunction ("getModelJSON", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNetwork().createModelJSON(); });

    // The id's network may hold a model already, and another handle may build the next one:
    // this one gets buffers for each.
    network->addAlongside (*this);
}

ScriptNeuralNetwork::~ScriptNeuralNetwork()
{
    network->removeAlongside (*this);
}

juce::var ScriptNeuralNetwork::process (const juce::var& input)
{
    // One try of the lock for the sizes and the step, so that an audio callback never waits
    // and the step runs the model whose sizes were read.
    const NeuralNetwork::ProcessScope scope (*network);

    // Always got while the scope holds the network's read side, which the swap needs the write
    // side of.
    const SpinReadWriteLock::TryReadScope buffers (buffersLock);

    // Another thread steps the model: the audio thread's call must not wait and answers as it
    // does while the models are replaced; another thread's is refused, since no order of the
    // two threads' steps would be the script's.
    if (scope.isSteppedElsewhere() && ! rendersTheOwner (*this))
        throw juce::String ("NeuralNetwork.process: the model is being stepped on another thread");

    if (scope.canProcess())
        lastNumOutputs.store (scope.getNumOutputs(), std::memory_order_relaxed);

    const auto numInputs = scope.getNumInputs();
    const auto numOutputs = lastNumOutputs.load (std::memory_order_relaxed);

    if (! buffers.hasReadAccess())
        return numOutputs == 1 ? juce::var (0.0f) : juce::var();

    float singleInput = 0.0f;
    const float* in = nullptr;

    if (numInputs == 1)
    {
        singleInput = finiteOrZero (input);
        in = &singleInput;
    }
    else if (auto* given = input.getArray())
    {
        juce::Array<juce::var> ordered;
        const auto* elements = &SharedArrays::forWalk (*given, ordered);

        if (numInputs > 0 && inputBuffer != nullptr && inputBuffer->getSize() >= numInputs && elements->size() >= numInputs)
        {
            // More elements than inputs end with the buffer's index error.
            for (int i = 0; i < elements->size(); ++i)
                inputBuffer->setSample (i, (float) (double) elements->getReference (i));

            in = inputBuffer->getReadPointer();
        }
    }
    else if (auto* b = VariantBuffer::getBuffer (input))
    {
        // A display's samples, which the tick stores meanwhile, are loaded into the network's own.
        if (numInputs > 0 && b->getSize() >= numInputs && b->isWrittenElsewhere() && inputBuffer != nullptr && inputBuffer->getSize() >= numInputs)
        {
            b->copySamplesTo (inputBuffer->getWritePointer(), 0, numInputs);
            in = inputBuffer->getReadPointer();
        }
        else if (numInputs > 0 && b->getSize() >= numInputs)
        {
            in = b->getReadPointer();
        }
    }

    // The step writes memory of this call's own: the output buffer, which other threads read
    // meanwhile (a script's timer, the display of its values), takes the outputs as atomics.
    float outputs[neural::Limits::maxLayerSize];

    if (numOutputs == 1)
    {
        outputs[0] = 0.0f;

        if (in != nullptr)
            scope.process (0, in, outputs);

        return outputs[0];
    }

    if (in != nullptr && numOutputs <= neural::Limits::maxLayerSize && outputBuffer != nullptr && outputBuffer->getSize() >= numOutputs
        && scope.process (0, in, outputs))
        outputBuffer->changeSamples (0, numOutputs, [&outputs] (int offset, float* samples, int n) { std::copy_n (outputs + offset, n, samples); });

    return outputBuffer != nullptr ? juce::var (outputBuffer.get()) : juce::var();
}

juce::String ScriptNeuralNetwork::build (const juce::var& layerList)
{
    return network->build (layerList, this);
}

juce::String ScriptNeuralNetwork::loadWeights (const juce::var& given)
{
    // the dialog's values, which another thread writes, are walked in a copy taken in their order
    const auto weights = forWholeWalk (given);
    throwIfNotCloneable (weights, "the weights");
    return network->loadWeights (juce::JSON::toString (weights, true, 15));
}

juce::String ScriptNeuralNetwork::loadTensorFlowModel (const juce::var& given)
{
    const auto model = forWholeWalk (given);
    throwIfNotCloneable (model, "the model");
    return network->loadKitModel (juce::JSON::toString (model, false, 15), this);
}

juce::String ScriptNeuralNetwork::loadPytorchModel (const juce::var& given)
{
    const auto model = forWholeWalk (given);
    throwIfNotCloneable (model, "the model");
    const auto layerList = NeuralNetwork::createModelJSONFromText (model.getProperty ("layers", {}).toString());

    // A text that names no module would build a model that does nothing in place of this one.
    if (layerList.size() == 0)
        return "The model's \"layers\" text names no modules";

    return network->buildWithWeights (layerList, juce::JSON::toString (model.getProperty ("weights", {}), false, 15), this);
}

void ScriptNeuralNetwork::prepareFor (int numInputs, int numOutputs)
{
    nextInputBuffer = numInputs >= 2 ? new VariantBuffer (numInputs) : inputBuffer;
    nextOutputBuffer = outputBuffer;

    if (numOutputs >= 2)
    {
        nextOutputBuffer = new VariantBuffer (numOutputs);
        nextOutputBuffer->setWrittenElsewhere();
    }
}

void ScriptNeuralNetwork::swapIn() noexcept
{
    const SpinReadWriteLock::WriteScope ws (buffersLock);
    std::swap (inputBuffer, nextInputBuffer);
    std::swap (outputBuffer, nextOutputBuffer);
}

void ScriptNeuralNetwork::afterSwap()
{
    nextInputBuffer = nullptr;
    nextOutputBuffer = nullptr;
}
} // namespace norvo::ScriptingObjects

#pragma once

#include "engine/core/controller/NeuralNetworkHolder.h"
#include "engine/core/threading/SpinReadWriteLock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace norvo
{
namespace neural
{
class LayerStack;
}

/** One neural network of the instance, shared by id: the script handles and the network nodes
    that name the id use it, and nodes run private clones with one model per channel or voice.
    Every model of the list has the same layers and weights.

    The model list is guarded by the network's lock and reached only through the accessors
    below: building, loading, clearing and cloning run on the scripting or message thread, build
    the new models outside the lock and hold the write side only for the swap (and while weights
    load). ProcessScope and process() are for the audio thread: one try of the read side, no
    waiting, no allocation; the step is skipped while a writer holds the lock. */
class NeuralNetwork : public NeuralNetworkHolder::Network
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NeuralNetwork>;

    /** A model: a fixed number of float inputs to a fixed number of float outputs. */
    class ModelBase
    {
    public:
        virtual ~ModelBase() = default;

        // Clears the state of every layer. Audio thread safe.
        virtual void reset() noexcept = 0;

        // One step from getNumInputs() inputs to getNumOutputs() outputs; the output may be the
        // input. Audio thread: allocates nothing.
        virtual void process (const float* input, float* output) noexcept = 0;

        virtual int getNumInputs() const noexcept = 0;
        virtual int getNumOutputs() const noexcept = 0;

        // An independent model with the same layers and weights.
        virtual std::unique_ptr<ModelBase> clone() const = 0;

        // The failure text, empty on success; a failure leaves every weight as it was.
        virtual juce::String loadWeights (const juce::String& jsonText) = 0;

        // The layers of a model that has them, for its layer list.
        virtual const neural::LayerStack* getLayers() const noexcept { return nullptr; }
    };

    using ModelCreator = std::function<std::unique_ptr<ModelBase>()>;

    /** The instance's networks by id, in order of creation; it keeps every network alive until
        it goes. Any thread but the audio thread. */
    class Factory : public NeuralNetworkHolder
    {
    public:
        // Without a creator every new network starts with an empty model.
        explicit Factory (ModelCreator defaultCreator = {});
        ~Factory() override;

        juce::StringArray getNetworkIds() const override;
        Network::Ptr getOrCreate (const juce::String& id) override;

        // getOrCreate with the network's own type.
        NeuralNetwork::Ptr getOrCreateNetwork (const juce::String& id);

        // The creator of the first model of networks created under the id from now on, in
        // place of the default one; a network that exists keeps its models.
        void setCreator (const juce::String& id, ModelCreator creatorForId);

    private:
        ModelCreator creator;
        std::vector<std::pair<juce::String, ModelCreator>> creatorsById;
        juce::CriticalSection lock;
        juce::ReferenceCountedArray<NeuralNetwork> networks;
    };

    // Starts with one model from the creator.
    NeuralNetwork (const juce::String& id, ModelCreator creator);
    ~NeuralNetwork() override;

    // The network behind a runtime-target source, or null when the source is no network.
    static NeuralNetwork* fromSource (runtime_target::source_base* source) noexcept;

    const juce::String& getId() const noexcept { return id; }

    // The id text's hash: h = 31 h + each character's code point, wrapping at 32 bits.
    int getRuntimeHash() const override;

    // Nodes ask for one model (or one per voice) instead of one per channel when this is set.
    bool isSingleModel() const noexcept { return singleModel.load() != 0; }
    void setSingleModel (bool shouldBeSingle) noexcept { singleModel.store (shouldBeSingle ? 1 : 0); }

    /** What a user of the network replaces together with its models, so that a step sees both
        or neither: made for the new model's sizes before the swap (on the thread that builds),
        swapped in under the same write side (no allocation, no freeing there). */
    class SwappedAlongside
    {
    public:
        virtual ~SwappedAlongside() = default;
        virtual void prepareFor (int numInputs, int numOutputs) = 0;
        virtual void swapIn() noexcept = 0;

        // After the swap, on the building thread: what was replaced may be freed.
        virtual void afterSwap() {}
    };

    /** Every user registered here is replaced along with the models whichever user builds or
        loads them, and is made for the present models now. Remove it before it goes. */
    void addAlongside (SwappedAlongside& a);
    void removeAlongside (SwappedAlongside& a);

    // Every model becomes a model of the layer list (see DynamicModel); the failure text, empty
    // on success. A failure keeps the models and leaves the alongside unprepared.
    juce::String build (const juce::var& layerList, SwappedAlongside* alongside = nullptr);

    // As build(), with the weights loaded into the new model before it replaces the old ones,
    // so that weights that do not fit keep the old models too.
    juce::String buildWithWeights (const juce::var& layerList, const juce::String& weightsText, SwappedAlongside* alongside = nullptr);

    // Every model becomes a model of a kit JSON text (see TensorFlowModel); as build().
    juce::String loadKitModel (const juce::String& jsonText, SwappedAlongside* alongside = nullptr);

    // The weights JSON into every model, then a reset; the last model's text.
    juce::String loadWeights (const juce::String& jsonText);

    // Every model becomes an empty model.
    void clear();

    // Resets the model at the index, every model for -1; other indexes do nothing. Waits while a
    // step runs: a reset beside one would write the state it reads.
    void reset (int modelIndex);

    // A network with the same id and creator holding numModels (at least one) clones of this
    // one's first model and its single-model flag. The factory does not list it.
    Ptr clone (int numModels) const;

    // The layer list of the first model, void when it has no layers to list.
    juce::var createModelJSON() const;

    // Under the read side, waiting while a writer swaps.
    int getNumModels() const;
    int getNumInputs() const;
    int getNumOutputs() const;

    /** Audio thread: one try of the read side for a run of steps, and of the network's one
        stepping place: a model's layers keep their outputs and state, so two threads stepping
        at once would mix their steps. When it got both, the models stay as they are and no
        other scope steps them until it ends. */
    class ProcessScope
    {
    public:
        explicit ProcessScope (const NeuralNetwork& n) noexcept;
        ~ProcessScope();
        ProcessScope (const ProcessScope&) = delete;
        ProcessScope& operator= (const ProcessScope&) = delete;

        bool canProcess() const noexcept { return stepsHere; }

        // No writer swaps the models, but another scope steps them now.
        bool isSteppedElsewhere() const noexcept { return scope.hasReadAccess() && ! stepsHere; }

        // 0 when the scope did not get in.
        int getNumModels() const noexcept;

        // The sizes of the first model, 0 when the scope did not get in or there is none.
        int getNumInputs() const noexcept;
        int getNumOutputs() const noexcept;

        // One step of the model at the index; false when the scope did not get in or there is
        // no such model.
        bool process (int modelIndex, const float* input, float* output) const noexcept;

        // Resets the model at the index; false as process() is.
        bool reset (int modelIndex) const noexcept;

    private:
        const NeuralNetwork& network;
        SpinReadWriteLock::TryReadScope scope;
        const bool stepsHere;
    };

    // One step of one model under its own ProcessScope; false when it was skipped.
    bool process (int modelIndex, const float* input, float* output) const noexcept;

    // The layer list a printed layer stack describes: "Sequential(" opens it, lines such as
    // "(0): Linear(in_features=1, out_features=8, bias=True)" and "(1): Tanh()" name its modules
    // and ")" closes it; "(net): Sequential(" names the modules within net.0, net.1, ... A text
    // that is not UTF-8 names none.
    static juce::var createModelJSONFromText (const juce::String& text);

    // The layer list of a stack: types, the layers' own names and their sizes.
    static juce::var createModelJSON (const neural::LayerStack& layers);

private:
    using ModelList = std::vector<std::unique_ptr<ModelBase>>;

    struct NoModel
    {
    };

    NeuralNetwork (const juce::String& id, ModelCreator creator, NoModel);

    // numModels clones of the first one, which it holds already (at least one).
    static void fillWithClones (ModelList& list, size_t numModels);

    // Swaps the list in under the write side; the old models come back for deleting outside it.
    void swapModels (ModelList& newModels, SwappedAlongside* alongside = nullptr);

    // Replaces every model with clones of this one, keeping the number of models.
    void replaceModels (std::unique_ptr<ModelBase> first, SwappedAlongside* alongside = nullptr);

    // Held while users are made for new models and swapped: one build at a time prepares them.
    juce::CriticalSection alongsideLock;
    std::vector<SwappedAlongside*> alongsides;

    mutable SpinReadWriteLock lock;
    mutable std::atomic<bool> stepping { false };
    const juce::String id;
    const ModelCreator creator;
    std::atomic<int> singleModel { 0 };
    ModelList models;
};
} // namespace norvo

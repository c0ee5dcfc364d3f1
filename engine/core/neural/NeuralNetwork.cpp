/*
 * Holds a network as a list of equal models, so that each voice can step its own, and replaces
 * them while audio runs. New models are built, loaded and cloned without the models' lock, then
 * swapped in under its write side together with the objects registered alongside. Stepping goes
 * through a ProcessScope, which needs read access and a flag that one scope holds at a time. The
 * factory keeps one network for each id. The functions at the end turn a layer stack or a printed
 * module text into the layer list that build reads.
 */
#include "engine/core/neural/NeuralNetwork.h"

#include "engine/core/neural/NeuralModels.h"
#include "base/TextValidation.h"

#include <algorithm>
#include <cmath>

namespace norvo
{
NeuralNetwork::Factory::Factory (ModelCreator defaultCreator) : creator (std::move (defaultCreator))
{
    // Calling an empty std::function throws, so a factory without a creator gets one that makes
    // the empty model.
    if (! creator)
        creator = [] { return std::make_unique<EmptyModel>(); };
}

NeuralNetwork::Factory::~Factory() = default;

juce::StringArray NeuralNetwork::Factory::getNetworkIds() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray ids;

    for (auto* n : networks)
        ids.add (n->getId());

    return ids;
}

NeuralNetworkHolder::Network::Ptr NeuralNetwork::Factory::getOrCreate (const juce::String& id)
{
    return getOrCreateNetwork (id).get();
}

// The lock covers both the search and the creation, so two threads asking for the same new id get
// the same network. The creator runs inside the new network's constructor, with this lock held.
NeuralNetwork::Ptr NeuralNetwork::Factory::getOrCreateNetwork (const juce::String& id)
{
    const juce::ScopedLock sl (lock);

    for (auto* n : networks)
        if (n->getId() == id)
            return n;

    // A creator set for this id goes before the default one.
    for (const auto& [creatorId, creatorForId] : creatorsById)
        if (creatorId == id)
            return networks.add (new NeuralNetwork (id, creatorForId));

    return networks.add (new NeuralNetwork (id, creator));
}

// Takes effect when the id is first requested: a network that exists already keeps its models and
// the creator it was made with.
void NeuralNetwork::Factory::setCreator (const juce::String& id, ModelCreator creatorForId)
{
    const juce::ScopedLock sl (lock);

    // Replacing the entry keeps one creator for each id.
    for (auto& [creatorId, existing] : creatorsById)
        if (creatorId == id)
        {
            existing = std::move (creatorForId);
            return;
        }

    creatorsById.emplace_back (id, std::move (creatorForId));
}

//==============================================================================
NeuralNetwork::NeuralNetwork (const juce::String& networkId, ModelCreator modelCreator, NoModel)
    : id (networkId), creator (std::move (modelCreator)) {}

// Leaves at least one model in the list, even when the creator is empty or returns null.
// fillWithClones relies on that first model.
NeuralNetwork::NeuralNetwork (const juce::String& networkId, ModelCreator modelCreator)
    : NeuralNetwork (networkId, std::move (modelCreator), NoModel {})
{
    // Calls the member, since the parameter has been moved from by now.
    auto first = creator ? creator() : nullptr;
    models.push_back (first != nullptr ? std::move (first) : std::make_unique<EmptyModel>());
}

// Takes the models out under the write lock, so a step still running ends first; they are freed
// when the local list goes, after the lock is released.
NeuralNetwork::~NeuralNetwork()
{
    ModelList none;
    swapModels (none);
}

NeuralNetwork* NeuralNetwork::fromSource (runtime_target::source_base* source) noexcept
{
    return dynamic_cast<NeuralNetwork*> (source);
}

// Multiplies by 31 and adds each character: "ab" gives 97 * 31 + 98 = 3105, an empty id 0. The sum
// is unsigned because a long id overflows, which is defined to wrap there but not for int.
// Different ids can share a hash.
int NeuralNetwork::getRuntimeHash() const
{
    juce::uint32 hash = 0;

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
        hash = hash * 31u + (juce::uint32) p.getAndAdvance();

    return (int) hash;
}

// The list must already hold a model, as the clones are made from the first. A list that is long
// enough stays as it is.
void NeuralNetwork::fillWithClones (ModelList& list, size_t numModels)
{
    list.reserve (numModels);

    while (list.size() < numModels)
        list.push_back (list.front()->clone());
}

// After the call newModels holds the old models, so the caller frees them outside the lock.
void NeuralNetwork::swapModels (ModelList& newModels, SwappedAlongside* alongside)
{
    const SpinReadWriteLock::WriteScope ws (lock);
    std::swap (models, newModels);

    if (alongside != nullptr)
        alongside->swapIn();
}

void NeuralNetwork::addAlongside (SwappedAlongside& a)
{
    // Held to the end, so replaceModels can't change the sizes between prepareFor and the
    // registration.
    const juce::ScopedLock sl (alongsideLock);
    a.prepareFor (getNumInputs(), getNumOutputs());

    {
        const SpinReadWriteLock::WriteScope ws (lock);
        a.swapIn();
    }

    a.afterSwap();
    // The list keeps a bare pointer: removeAlongside must be called before the object is
    // destroyed.
    alongsides.push_back (&a);
}

void NeuralNetwork::removeAlongside (SwappedAlongside& a)
{
    // Waits for a replaceModels in progress, so once this returns no swap still uses the object.
    const juce::ScopedLock sl (alongsideLock);
    alongsides.erase (std::remove (alongsides.begin(), alongsides.end(), &a), alongsides.end());
}

// Does the slow work first, then swaps pointers under the write lock, so that audio is kept out
// only briefly. first must not be null, as its sizes are read at once.
void NeuralNetwork::replaceModels (std::unique_ptr<ModelBase> first, SwappedAlongside* alongside)
{
    // Every handle of the network steps the new models, not only the one that built them.
    const juce::ScopedLock sl (alongsideLock);
    // A copy, because the object passed in joins for this call without being registered. The
    // search below keeps a registered one from being called twice.
    auto users = alongsides;

    if (alongside != nullptr && std::find (users.begin(), users.end(), alongside) == users.end())
        users.push_back (alongside);

    // The sizes come from the new model; the network itself still reports the old ones here.
    for (auto* u : users)
        u->prepareFor (first->getNumInputs(), first->getNumOutputs());

    ModelList list;
    list.push_back (std::move (first));
    // Keeps the number of models: with 8 in use, first gets 7 clones.
    fillWithClones (list, (size_t) juce::jmax (1, getNumModels()));

    {
        const SpinReadWriteLock::WriteScope ws (lock);
        std::swap (models, list);

        for (auto* u : users)
            u->swapIn();
    }

    // Runs after the write lock is released. The old models, now in list, are freed on return.
    for (auto* u : users)
        u->afterSwap();
}

juce::String NeuralNetwork::build (const juce::var& layerList, SwappedAlongside* alongside)
{
    // Without a weights text the dense layers keep their starting weights and biases of 0, and so
    // give 0 until loadWeights is called.
    return buildWithWeights (layerList, {}, alongside);
}

juce::String NeuralNetwork::buildWithWeights (const juce::var& layerList, const juce::String& weightsText, SwappedAlongside* alongside)
{
    std::unique_ptr<DynamicModel> first;

    if (const auto r = DynamicModel::create (layerList, first); r.failed())
        return r.getErrorMessage();

    // The weights go into the new model before it is swapped in. If they are refused, the running
    // models stay, and audio doesn't step the new layers with weights of 0.
    if (weightsText.isNotEmpty())
        if (const auto error = first->loadWeights (weightsText); error.isNotEmpty())
            return error;

    replaceModels (std::move (first), alongside);
    return {};
}

juce::String NeuralNetwork::loadKitModel (const juce::String& jsonText, SwappedAlongside* alongside)
{
    std::unique_ptr<TensorFlowModel> first;

    if (const auto r = TensorFlowModel::create (jsonText, first); r.failed())
        return r.getErrorMessage();

    replaceModels (std::move (first), alongside);
    return {};
}

juce::String NeuralNetwork::loadWeights (const juce::String& jsonText)
{
    juce::String result;

    {
        const SpinReadWriteLock::WriteScope ws (lock);

        // Each model reads the text itself. They are clones of one another, so they accept or
        // refuse it alike and the last result speaks for all.
        for (auto& m : models)
            result = m->loadWeights (jsonText);
    }

    // Called after the block above has ended, because reset takes the same write lock. It runs
    // after a refused text too.
    reset (-1);
    return result;
}

void NeuralNetwork::clear()
{
    // Keeps the number of models and tells the objects alongside about 0 inputs and outputs. The
    // network's creator is not asked again.
    replaceModels (std::make_unique<EmptyModel>());
}

// An index of -1 resets every model; any other index outside the list does nothing. This takes the
// write lock, while ProcessScope::reset works with the access its scope already has.
void NeuralNetwork::reset (int modelIndex)
{
    const SpinReadWriteLock::WriteScope ws (lock);

    if (modelIndex == -1)
    {
        for (auto& m : models)
            m->reset();
    }
    else if (juce::isPositiveAndBelow (modelIndex, (int) models.size()))
    {
        models[(size_t) modelIndex]->reset();
    }
}

NeuralNetwork::Ptr NeuralNetwork::clone (int numModels) const
{
    // NoModel skips the creator, whose model would be thrown away here. Objects registered
    // alongside stay with the original.
    Ptr copy (new NeuralNetwork (id, creator, NoModel {}));
    copy->singleModel.store (singleModel.load());

    {
        const SpinReadWriteLock::ReadScope rs (lock);
        copy->models.push_back (models.empty() ? std::make_unique<EmptyModel>() : models.front()->clone());
    }

    // The remaining clones come from the copy's own first model, so the original is locked for one
    // clone only. A numModels below 1 still gives one.
    fillWithClones (copy->models, (size_t) juce::jmax (1, numModels));
    return copy;
}

juce::var NeuralNetwork::createModelJSON() const
{
    const SpinReadWriteLock::ReadScope rs (lock);

    // A model that offers no layer stack gives a void var, while a stack without layers gives an
    // empty array.
    if (! models.empty())
        if (const auto* layers = models.front()->getLayers())
            return createModelJSON (*layers);

    return {};
}

int NeuralNetwork::getNumModels() const
{
    const SpinReadWriteLock::ReadScope rs (lock);
    return (int) models.size();
}

int NeuralNetwork::getNumInputs() const
{
    const SpinReadWriteLock::ReadScope rs (lock);
    // The first model answers for the list, since the others are its clones.
    return models.empty() ? 0 : models.front()->getNumInputs();
}

int NeuralNetwork::getNumOutputs() const
{
    const SpinReadWriteLock::ReadScope rs (lock);
    return models.empty() ? 0 : models.front()->getNumOutputs();
}

bool NeuralNetwork::process (int modelIndex, const float* input, float* output) const noexcept
{
    // Opens a scope for a single step. False means no step was made and output was not written.
    const ProcessScope scope (*this);
    return scope.process (modelIndex, input, output);
}

//==============================================================================
NeuralNetwork::ProcessScope::ProcessScope (const NeuralNetwork& n) noexcept
    : network (n), scope (n.lock), stepsHere (scope.hasReadAccess() && ! n.stepping.exchange (true, std::memory_order_acquire))
{
}

NeuralNetwork::ProcessScope::~ProcessScope()
{
    // Read access can be shared, but stepping changes a model's state, so the flag admits one
    // scope at a time. A scope that was turned away must not clear it, or a third could step
    // beside the first. The release pairs with the acquire in the constructor, so the next scope
    // sees the state this one left.
    if (stepsHere)
        network.stepping.store (false, std::memory_order_release);
}

int NeuralNetwork::ProcessScope::getNumModels() const noexcept
{
    // 0 also when the scope got no access, so a loop over the models then does nothing.
    return canProcess() ? (int) network.models.size() : 0;
}

int NeuralNetwork::ProcessScope::getNumInputs() const noexcept
{
    return canProcess() && ! network.models.empty() ? network.models.front()->getNumInputs() : 0;
}

int NeuralNetwork::ProcessScope::getNumOutputs() const noexcept
{
    return canProcess() && ! network.models.empty() ? network.models.front()->getNumOutputs() : 0;
}

bool NeuralNetwork::ProcessScope::process (int modelIndex, const float* input, float* output) const noexcept
{
    if (! canProcess() || ! juce::isPositiveAndBelow (modelIndex, (int) network.models.size()))
        return false;

    // The network is const here, but a unique_ptr doesn't pass that on to its model, so the model
    // can change its state.
    auto& model = *network.models[(size_t) modelIndex];
    model.process (input, output);

    // Finite weights can still overflow: an output that is not finite is silenced, and the
    // model's state, which it may have reached, starts again.
    for (int i = 0; i < model.getNumOutputs(); ++i)
    {
        // One bad value silences them all: 0.5 and infinity become 0 and 0. The step still counts
        // as done and returns true.
        if (! std::isfinite (output[i]))
        {
            std::fill (output, output + model.getNumOutputs(), 0.0f);
            model.reset();
            break;
        }
    }

    return true;
}

// False means that nothing was reset, for want of access or because of the index.
bool NeuralNetwork::ProcessScope::reset (int modelIndex) const noexcept
{
    if (! canProcess() || ! juce::isPositiveAndBelow (modelIndex, (int) network.models.size()))
        return false;

    network.models[(size_t) modelIndex]->reset();
    return true;
}

//==============================================================================
namespace
{
// A printed size; one with more digits than any layer may have stays too large, so that the
// build refuses it instead of reading a wrapped number.
int readFeatureCount (const juce::String& text)
{
    // "128" gives 128 and text without leading digits 0. "4294967297" has ten digits and would
    // wrap as an int; it gives 4097, one above the limit.
    const auto digits = text.initialSectionContainingOnly ("0123456789");
    return digits.length() > 6 ? neural::Limits::maxLayerSize + 1 : digits.getIntValue();
}
} // namespace

juce::var NeuralNetwork::createModelJSON (const neural::LayerStack& layers)
{
    juce::Array<juce::var> list;

    for (int i = 0; i < layers.size(); ++i)
    {
        const auto& layer = layers.getLayer (i);
        DynamicModel::LayerInfo info;
        info.name = layer.getName();
        info.inputs = layer.getNumInputs();
        info.outputs = layer.getNumOutputs();

        // A layer that is neither dense nor one of the three activations below keeps an empty
        // type, which DynamicModel::create refuses.
        if (dynamic_cast<const neural::DenseLayer*> (&layer) != nullptr)
        {
            info.type = "Linear";
        }
        else if (const auto* a = dynamic_cast<const neural::ActivationLayer*> (&layer))
        {
            using F = neural::ActivationLayer::Function;
            // The reverse of the table in NeuralModels.cpp; the spellings must agree for build to
            // read the list back.
            const std::pair<F, const char*> names[] = { { F::tanh, "Tanh" }, { F::relu, "ReLU" }, { F::sigmoid, "Sigmoid" } };

            for (const auto& [function, type] : names)
                if (a->getFunction() == function)
                {
                    info.type = type;
                    info.isActivation = true;
                }
        }

        list.add (info.toJSON());
    }

    return list;
}

// Reads one module from each line that starts with a bracket. "(0): Linear(in_features=4,
// out_features=8, bias=True)" gives name "0", type Linear, 4 inputs and 8 outputs; "(1): Tanh()"
// after it gets 8 and 8 from the pass below. The outermost "Sequential(" line has no bracket in
// front and is skipped.
juce::var NeuralNetwork::createModelJSONFromText (const juce::String& text)
{
    std::vector<DynamicModel::LayerInfo> entries;
    juce::String prefix;

    // The string functions below walk past the end of malformed UTF-8.
    if (! isValidUtf8 (text))
        return juce::Array<juce::var>();

    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();

        if (line.startsWithChar (')'))
        {
            // A closing line drops the whole prefix, so the names after it start without one.
            prefix = {};
            continue;
        }

        if (! line.startsWithChar ('('))
            continue;

        const auto tokens = juce::StringArray::fromTokens (line, ":", "");
        DynamicModel::LayerInfo info;
        // Inside "(net): Sequential(" the line "(0): Linear(...)" gets the name "net.0", to which
        // loadWeights adds ".weight" and ".bias".
        info.name = (prefix.isNotEmpty() ? prefix + "." : juce::String()) + tokens[0].removeCharacters ("()");

        // A line without a colon has no second token; the array then returns empty text and the
        // type stays unset.
        const auto module = tokens[1];
        const auto typeText = module.upToFirstOccurrenceOf ("(", false, false).trim();

        if (typeText.isNotEmpty())
            info.type = juce::Identifier (typeText);

        const auto arguments = module.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false).trim();

        for (const auto& argument : juce::StringArray::fromTokens (arguments, ",", ""))
        {
            const auto key = argument.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto value = argument.fromFirstOccurrenceOf ("=", false, false).trim();

            if (key == "in_features")
                info.inputs = readFeatureCount (value);
            else if (key == "out_features")
                info.outputs = readFeatureCount (value);
        }

        if (typeText == "Sequential")
            prefix = info.name;

        entries.push_back (info);
    }

    // Must come before the sizes are passed on: a Sequential has sizes of 0, so it would be taken
    // for an activation and stand in the chain.
    std::erase_if (entries, [] (const auto& e) { return e.type == juce::Identifier ("Sequential"); });

    // Activations print no sizes: they pass on what the module before gives.
    for (size_t j = 0; j + 1 < entries.size(); ++j)
    {
        auto& next = entries[j + 1];

        // Going forward lets a size travel through several activations: after a Linear of 4 to 8,
        // two in a row both get 8. The first entry has none before it, so an activation there
        // keeps 0 and build refuses it.
        if (next.inputs == 0)
        {
            next.isActivation = true;
            next.inputs = entries[j].outputs;
            next.outputs = entries[j].outputs;
        }
    }

    juce::Array<juce::var> list;

    for (const auto& e : entries)
        list.add (e.toJSON());

    return list;
}
} // namespace norvo

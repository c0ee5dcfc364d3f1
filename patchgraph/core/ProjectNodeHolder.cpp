#include "patchgraph/core/ProjectNodeHolder.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace
{
void copyParameters (const norvo::ScriptParameterHandler& source, norvo::ScriptParameterHandler& destination)
{
    for (int i = 0; i < destination.countParameters(); ++i)
        destination.setParameterValue (i, source.getParameterValue (i));
}
} // namespace

ProjectNodeHolder::ProjectNodeHolder (DspNetwork& owner) : network (owner)
{
}

ProjectNodeHolder::~ProjectNodeHolder() = default;

void ProjectNodeHolder::setLoaded (std::shared_ptr<Library> libraryThatBuiltTheNode)
{
    library = std::move (libraryThatBuiltTheNode);
    loaded = compiledNode.holdsObject();
}

void ProjectNodeHolder::prepare (const ProcessSpecs& specs)
{
    const auto libraryLoaded = library != nullptr && library->isStillLoaded();

    if (libraryLoaded)
        library->clearError();

    compiledNode.prepare (specs);
    compiledNode.reset();

    if (libraryLoaded)
        if (const auto e = library->getError(); e.error != Error::OK)
            throw e;

    compiledNode.reset();
}

void ProjectNodeHolder::setEnabled (bool shouldBeEnabled)
{
    if (! loaded || active.load() == shouldBeEnabled)
        return;

    // The check comes first: a compiled node that fails it must not be left switched on.
    if (shouldBeEnabled && network.getCurrentSpecs().isComplete())
        prepare (network.getCurrentSpecs());

    active.store (shouldBeEnabled);

    auto& interpreted = network.getInterpretedParameterHandler();

    if (shouldBeEnabled)
        copyParameters (interpreted, *this);
    else
        copyParameters (*this, interpreted);
}

juce::String ProjectNodeHolder::getParameterId (int index) const
{
    return network.getInterpretedParameterHandler().getParameterId (index);
}

int ProjectNodeHolder::findParameterIndex (const juce::String& id) const
{
    return network.getInterpretedParameterHandler().findParameterIndex (id);
}

int ProjectNodeHolder::countParameters() const
{
    return compiledNode.parameters.size();
}

void ProjectNodeHolder::setParameterValue (int index, float newValue)
{
    if (! juce::isPositiveAndBelow (index, countParameters()))
        return;

    if (index < numCachedValues)
        cache[(size_t) index].store (newValue);

    const auto& p = compiledNode.parameters.getReference (index);

    if (p.callbackFunction != nullptr)
        p.callbackFunction (p.callbackObject, (double) newValue);
}

float ProjectNodeHolder::getParameterValue (int index) const
{
    return juce::isPositiveAndBelow (index, numCachedValues) ? cache[(size_t) index].load() : 0.0f;
}
} // namespace patchgraph

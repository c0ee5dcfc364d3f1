/*
 * Runs the compiled form of a network in place of its interpreted nodes and tells whether that
 * form still fits the network's tree. A library fills the compiled node and calls setLoaded, which
 * also stores a fingerprint of the tree; matchesSource later hashes the tree again and compares.
 * setEnabled moves control between the two forms: it prepares the compiled node, flips the active
 * flag, then copies the parameter values to the side that takes over. Parameter names come from
 * the interpreted handler, while the count and the callbacks come from the compiled node.
 */
#include "patchgraph/core/ProjectNodeHolder.h"

#include "patchgraph/core/DspNetwork.h"

#include <algorithm>
#include <cmath>

namespace patchgraph
{
namespace
{
namespace Keys = NetworkKeys;

// Values are matched by index alone, so both handlers must list their parameters in the same
// order. The destination's count bounds the loop.
void copyParameters (const norvo::ScriptParameterHandler& source, norvo::ScriptParameterHandler& destination)
{
    for (int i = 0; i < destination.countParameters(); ++i)
        destination.setParameterValue (i, source.getParameterValue (i));
}

// Takes the running hash, so calls can be chained; an empty text returns it unchanged. The cast to
// an unsigned byte matters where char is signed: 0xC3 would otherwise widen to a negative number
// and flip the upper bits too.
juce::uint64 hashText (juce::uint64 h, const juce::String& text)
{
    // FNV-1a over the UTF-8 bytes.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        h = (h ^ (juce::uint8) *p) * 0x100000001b3ull;

    return h;
}

bool isEditorOnly (const juce::Identifier& id)
{
    static const juce::Identifier ids[] = { Keys::Name, Keys::NodeColour, Keys::Comment, Keys::Folded, Keys::Locked, Keys::ShowParameters,
                                            Keys::ShowComments, Keys::ShowClones, Keys::DisplayedClones, Keys::Frozen, Keys::Automated };

    return std::find (std::begin (ids), std::end (ids), id) != std::end (ids);
}

// Values are hashed as text, so a number and the same number read back from XML as a string count
// as equal. Properties may come in any order, but children are folded in one after another:
// swapping two nodes changes the result.
juce::uint64 hashTree (const juce::ValueTree& t, const juce::ValueTree& rootNode)
{
    auto h = hashText (0xcbf29ce484222325ull, t.getType().toString());

    // The values of the root's parameters and of modulated ones come in at run time; the
    // others are compiled in.
    const auto skipValue = t.hasType (Keys::Parameter) && ((bool) t[Keys::Automated] || t.getParent().getParent() == rootNode);

    // Summed, so that the order in which properties were added does not count.
    juce::uint64 properties = 0;

    for (int i = 0; i < t.getNumProperties(); ++i)
    {
        const auto id = t.getPropertyName (i);

        if (isEditorOnly (id) || (skipValue && id == Keys::Value))
            continue;

        properties += hashText (hashText (0xcbf29ce484222325ull, id.toString()), t[id].toString());
    }

    h = (h ^ properties) * 0x100000001b3ull;

    for (const auto& child : t)
    {
        if (child.hasType (Keys::Bookmarks))
            continue;

        h = (h ^ hashTree (child, rootNode)) * 0x100000001b3ull;
    }

    return h;
}
} // namespace

juce::uint64 ProjectNodeHolder::getFingerprint (const juce::ValueTree& networkTree)
{
    return hashTree (networkTree, networkTree.getChild (0));
}

void ProjectNodeHolder::rememberSource()
{
    sourceFingerprint = getFingerprint (network.getValueTree());
}

bool ProjectNodeHolder::matchesSource() const
{
    return getFingerprint (network.getValueTree()) == sourceFingerprint;
}

ProjectNodeHolder::ProjectNodeHolder (DspNetwork& owner) : network (owner)
{
}

ProjectNodeHolder::~ProjectNodeHolder() = default;

// The compiled node must be filled before this call, because loaded is taken from whether it holds
// an object.
void ProjectNodeHolder::setLoaded (std::shared_ptr<Library> libraryThatBuiltTheNode)
{
    library = std::move (libraryThatBuiltTheNode);
    loaded = compiledNode.holdsObject();
    rememberSource();
}

void ProjectNodeHolder::prepare (const ProcessSpecs& specs)
{
    const auto libraryLoaded = library != nullptr && library->isStillLoaded();

    // An error left from an earlier run would otherwise be taken for a failure of this one.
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
    // Also makes a repeated call harmless: values are copied only on a real change of side.
    if (! loaded || active.load() == shouldBeEnabled)
        return;

    // The check comes first: a compiled node that fails it must not be left switched on.
    if (shouldBeEnabled && network.getCurrentSpecs().isComplete())
        prepare (network.getCurrentSpecs());

    // Not reached when prepare throws, so the flag and the parameter values of both sides stay as
    // they were. With incomplete specs the node is switched on unprepared, and a later prepare has
    // to follow.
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

juce::Identifier ProjectNodeHolder::getParameterIdentifier (int index) const
{
    return network.getInterpretedParameterHandler().getParameterIdentifier (index);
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
    // As the interpreted targets do: one such value would stay in the node's state.
    if (! juce::isPositiveAndBelow (index, countParameters()) || ! std::isfinite (newValue))
        return;

    if (index < numCachedValues)
        cache[(size_t) index].store (newValue);

    const auto& p = compiledNode.parameters.getReference (index);

    // A compiled parameter may have no callback; its value is then only cached.
    if (p.callbackFunction != nullptr)
        p.callbackFunction (p.callbackObject, (double) newValue);
}

float ProjectNodeHolder::getParameterValue (int index) const
{
    return juce::isPositiveAndBelow (index, numCachedValues) ? cache[(size_t) index].load() : 0.0f;
}
} // namespace patchgraph

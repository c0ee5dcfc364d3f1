/*
 * Publishes the node methods that scripts can call, by name and argument count. The handlers are
 * captureless lambdas passed as template arguments: they get the object as its API base class and
 * the arguments as a plain array, recover the node through nodeOf and forward to its members.
 * Every entry is wrapped in callWholeOrGone or changeWholeOrGone, so a new one has to choose
 * between them. canTakeId guards the id changes made through "set".
 */
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/PartScriptCalls.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// The cast has no runtime check: self must be a NodeBase, as it is for handlers registered by
// NodeBase itself.
NodeBase& nodeOf (norvo::ApiClass& self)
{
    return static_cast<NodeBase&> (self);
}
} // namespace

// Only decides and reports; the caller writes the id. With a node "b" in the network, renaming "a"
// to "b" reports an error and returns false, while giving "a" its own id again passes without a
// lookup.
bool NodeBase::canTakeId (const juce::String& newId) const
{
    auto* network = getRootNetwork();

    if (network == nullptr || newId == getId())
        return true;

    // A restored network keeps only the first node of an id, and a node without one is found by none.
    const auto* other = newId.isNotEmpty() ? network->getNodeWithId (newId) : nullptr;

    if (newId.isNotEmpty() && (other == nullptr || other == this))
        return true;

    network->reportError ("Can't change the id of node `" + getId() + "` to `" + newId + "`: "
                          + (newId.isEmpty() ? juce::String ("a node's id can't be empty") : "network `" + network->getId() + "` has a node of that id"));
    return false;
}

void NodeBase::registerScriptApi()
{
    using A = norvo::ApiClass;

    addFunction ("reset", 0, callWholeOrGone<NodeBase, [] (A& self, const juce::var*) {
                     nodeOf (self).reset();
                     return juce::var::undefined();
                 }>);

    // Tries two places in turn: an entry of the Properties child, then an attribute of the node's
    // own tree. The first doesn't end the call, so a name found in both is written in both.
    addFunction ("set", 2, changeWholeOrGone<NodeBase, [] (A& self, const juce::var* a) {
                     auto& n = nodeOf (self);
                     const auto id = a[0].toString();

                     // Has to come before the Identifier constructions below, since JUCE doesn't
                     // allow an empty Identifier.
                     if (id.isEmpty())
                         return juce::var::undefined();

                     if (n.getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, id).isValid())
                         n.setNodeProperty (juce::Identifier (id), a[1]);

                     if (id == Keys::ID.toString() && ! n.canTakeId (a[1].toString()))
                         return juce::var::undefined();

                     // Passing the present path again is no error; only a differing one is
                     // reported and refused.
                     if (const auto path = n.getValueTree()[Keys::FactoryPath].toString(); id == Keys::FactoryPath.toString() && a[1].toString() != path)
                     {
                         if (auto* network = n.getRootNetwork())
                             network->reportError ("Can't change the type of node `" + n.getId() + "` from `" + path + "`: create a node of `"
                                                   + a[1].toString() + "` instead");

                         return juce::var::undefined();
                     }

                     // A name that the tree doesn't have yet is ignored, so scripts can't add
                     // attributes of their own.
                     if (n.getValueTree().hasProperty (juce::Identifier (id)))
                         n.getValueTree().setProperty (juce::Identifier (id), a[1], n.getUndoManager());

                     return juce::var::undefined();
                 }>);

    // Looks only in Properties, not at the tree's own attributes that "set" can also write.
    // Reading may add an empty Properties child, through the undo manager. An unknown name gives a
    // void var.
    addFunction ("get", 1, callWholeOrGone<NodeBase, [] (A& self, const juce::var* a) -> juce::var {
                     auto& n = nodeOf (self);
                     auto properties = n.getValueTree().getOrCreateChildWithName (Keys::Properties, n.getUndoManager());
                     const auto property = properties.getChildWithProperty (Keys::ID, a[0].toString());
                     return property.isValid() ? property[Keys::Value] : juce::var();
                 }>);

    addFunction ("setBypassed", 1, callWholeOrGone<NodeBase, [] (A& self, const juce::var* a) {
                     nodeOf (self).setBypassed ((bool) a[0]);
                     return juce::var::undefined();
                 }>);

    addFunction ("isBypassed", 0, callWholeOrGone<NodeBase, [] (A& self, const juce::var*) { return juce::var (nodeOf (self).isBypassed()); }>);

    addFunction ("setParent", 2, changeWholeOrGone<NodeBase, [] (A& self, const juce::var* a) {
                     nodeOf (self).setParent (a[0], norvo::saturatingInt (a[1]));
                     return juce::var::undefined();
                 }>);

    addFunction ("getParameter", 1, callWholeOrGone<NodeBase, [] (A& self, const juce::var* a) { return nodeOf (self).getParameterAsVar (a[0]); }>);

    // The target must be a Parameter object. For a number, a string or another kind of object the
    // cast gives null, and the script gets a void var with no connection made.
    addFunction ("connectTo", 2, changeWholeOrGone<NodeBase, [] (A& self, const juce::var* a) -> juce::var {
                     if (auto* target = dynamic_cast<Parameter*> (a[0].getObject()))
                         return nodeOf (self).connectTo (target, a[1]);

                     return {};
                 }>);

    // The argument may be an object or text; one that resolves to no source disconnects the node.
    addFunction ("connectToBypass", 1, changeWholeOrGone<NodeBase, [] (A& self, const juce::var* a) {
                     nodeOf (self).connectToBypass (a[0]);
                     return juce::var::undefined();
                 }>);

    addFunction ("setComplexDataIndex", 3, changeWholeOrGone<NodeBase, [] (A& self, const juce::var* a) {
                     return juce::var (nodeOf (self).setComplexDataIndex (a[0].toString(), norvo::saturatingInt (a[1]), norvo::saturatingInt (a[2])));
                 }>);

    addFunction ("getNumParameters", 0, callWholeOrGone<NodeBase, [] (A& self, const juce::var*) { return juce::var (nodeOf (self).countParameters()); }>);
    addFunction ("getChildNodes", 1, callWholeOrGone<NodeBase, [] (A& self, const juce::var* a) { return nodeOf (self).getChildNodesAsVar ((bool) a[0]); }>);
}
} // namespace patchgraph

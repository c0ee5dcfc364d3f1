/*
 * Keeps a node parameter's value in step between its value tree, an atomic copy and the target
 * that writes into the node's object. A tree change runs the listeners synchronously, which
 * refresh the copy and pass the value on; a connection or setValueAsync reaches the target without
 * touching the tree, so the two may differ. The parameter can outlive its node: once the parent
 * pointer is null, network lookups give null and callers must allow for it. Scripts reach the same
 * methods through the wrappers registered at the end.
 */
#include "patchgraph/core/Parameter.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/PartScriptCalls.h"
#include "patchgraph/core/EndBetweenMessages.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeBase.h"

#include <cmath>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// The cast is unchecked, so functions using it may be registered on a Parameter and on no other
// class.
Parameter& parameterOf (norvo::ApiClass& self)
{
    return static_cast<Parameter&> (self);
}

// Walks the tree's parents for the network tree.
bool isInsideNetworkTree (juce::ValueTree t)
{
    for (; t.isValid(); t = t.getParent())
        if (t.hasType (Keys::Network))
            return true;

    return false;
}

// Depth first, testing the tree itself before its children, and ending at the first match. An
// invalid tree means that nothing was found.
juce::ValueTree findConnection (const juce::ValueTree& tree, const juce::String& nodeId, const juce::String& parameterId)
{
    if (tree.hasType (Keys::Connection) && tree[Keys::NodeId].toString() == nodeId && tree[Keys::ParameterId].toString() == parameterId)
        return tree;

    for (const auto& child : tree)
        if (auto found = findConnection (child, nodeId, parameterId); found.isValid())
            return found;

    return {};
}
} // namespace

Parameter::Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree, std::optional<double> nodeDefault)
    : ConstScriptingObject (parentNode->getOwningProcessor(), 4),
      parent (parentNode),
      networkGate (parentNode->getNetworkGate()),
      data (parameterTree)
{
    // First: the repair's report names the parameter.
    idListener.setCallback (data, { Keys::ID }, norvo::valuetree::AsyncMode::Synchronously,
                            [this] (const juce::Identifier&, const juce::var& newValue) {
                                // Keeps copies of the ID outside the tree, so getId needs no tree
                                // access. An empty text maps to the null identifier because
                                // juce::Identifier asserts on an empty string.
                                const auto text = newValue.toString();
                                publishedId.set (text);
                                publishedIdentifier.set (text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier());
                            });

    registerScriptApi();
    repairStoredValue (nodeDefault);
    // Read after the repair, so the copy does not start from a stored NaN or infinity. A tree
    // without the value property gives 0.
    storedValue.store ((double) data[Keys::Value]);

    valueListener.setCallback (data, { Keys::Value }, norvo::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var& newValue) {
                                   storedValue.store ((double) newValue);

                                   if (targetCallback != nullptr)
                                       sendToTarget ((double) newValue);
                               });

    rangeListener.setCallback (data, { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor },
                               norvo::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var&) {
                                   // Without a target there is nothing to update:
                                   // setTargetCallback reads the range from the tree when one
                                   // arrives.
                                   if (targetCallback != nullptr)
                                       targetCallback->readRangeFrom (data);
                               });
}

Parameter::~Parameter()
{
    // Weak references turn null before any member is destroyed.
    masterReference.clear();
}

void* Parameter::operator new (std::size_t size)
{
    return ::operator new (size);
}

// Frees the memory if a constructor throws. A delete expression picks the destroying form below
// instead.
void Parameter::operator delete (void* allocation) noexcept
{
    ::operator delete (allocation);
}

// As a destroying delete, this is entered before the destructor has run, so the gate and the shown
// flag can still be read. Whatever ends the object from here must also run the destructor.
void Parameter::operator delete (Parameter* parameter, std::destroying_delete_t)
{
    waitForTheNetworksEnd (parameter->networkGate);

    // True means the object has been handed over, so it must not be touched again here.
    if (handEndToTheMessageThread (parameter, parameter->shown.load()))
        return;

    endBetweenMessages (parameter, parameter->shown.load());
}

// Afterwards getValue answers from the stored copy, and a value change no longer goes further than
// the tree and that copy.
void Parameter::leaveParentNode (bool shownBetweenMessages) noexcept
{
    shown.store (shownBetweenMessages);
    parent.store (nullptr);

    // The target wrote into the node's object, which went with it.
    targetCallback = nullptr;
}

void Parameter::leaveShownList()
{
    // The callbacks capture this, so they are replaced by one that does nothing, on an empty tree.
    // The published ID and stored value then keep their last state, whatever happens to the tree.
    const auto none = [] (const juce::Identifier&, const juce::var&) {};

    for (auto* l : { &idListener, &valueListener, &rangeListener })
        l->setCallback ({}, {}, norvo::valuetree::AsyncMode::Synchronously, none);

    shown.store (true);
}

void Parameter::leaveItsNode()
{
    // The target stays: a knob may read it on another thread, and it writes only into the node's
    // object, which stands until the node's end; only a container's parameters leave a list.
    parent.store (nullptr);
}

DspNetwork* Parameter::getNetwork() const
{
    auto* node = getParentNode();
    return node != nullptr ? node->getRootNetwork() : nullptr;
}

juce::Identifier Parameter::getObjectName() const
{
    static const juce::Identifier name ("Parameter");
    return name;
}

juce::String Parameter::getId() const
{
    return publishedId.get();
}

// Replaces a NaN or infinite value by the first finite one of the node's default, the stored
// default, the minimum and 0. With no node default, an infinite stored default and a minimum of
// 20, the value becomes 20.
void Parameter::repairStoredValue (std::optional<double> nodeDefault)
{
    if (! data.hasProperty (Keys::Value))
        return;

    if (std::isfinite ((double) data[Keys::Value]))
        return;

    const auto finiteOr = [this] (const juce::Identifier& id, double fallback) {
        const auto v = (double) data.getProperty (id, fallback);
        return std::isfinite (v) ? v : fallback;
    };

    const auto storedDefault = finiteOr (Keys::DefaultValue, finiteOr (Keys::MinValue, 0.0));
    const auto value = nodeDefault.has_value() && std::isfinite (*nodeDefault) ? *nodeDefault : storedDefault;
    // Taken before the write, as the report quotes the value that is about to be lost.
    const auto text = data[Keys::Value].toString();
    data.setProperty (Keys::Value, value, nullptr);

    if (auto* network = getNetwork())
        network->reportError (getParentNode()->getId() + "." + getId() + ": the stored value " + text + " is not a finite number, "
                              + juce::String (value) + " is used instead");
}

// For a range of 0 to 1, a stored 1.5 becomes 1 and is reported, but stays 1.5 if that is the
// node's own default. A non-finite value is left to repairStoredValue.
void Parameter::clampStoredValueToItsRange (std::optional<double> nodeDefault)
{
    if (! data.hasProperty (Keys::Value) || ! data.hasProperty (Keys::MinValue) || ! data.hasProperty (Keys::MaxValue))
        return;

    // The bounds as the range reads them, so that a value is never clamped into another range.
    const auto r = readRangeFromTree (data, RangeKeySet::NetworkKeys);
    const auto a = r.rng.start, b = r.rng.end;

    const auto stored = (double) data[Keys::Value];

    // Some nodes start outside their own range; a stored copy of that start is theirs to keep.
    if (! std::isfinite (stored) || (nodeDefault.has_value() && stored == *nodeDefault))
        return;

    // Sorted because jlimit requires the lower limit first: start 1, end 0 and a stored 1.5 still
    // give 1.
    const auto clamped = juce::jlimit (juce::jmin (a, b), juce::jmax (a, b), stored);

    if (clamped == stored)
        return;

    data.setProperty (Keys::Value, clamped, nullptr);

    if (auto* network = getNetwork())
        network->reportError (getParentNode()->getId() + "." + getId() + ": the stored value " + juce::String (stored) + " is outside "
                              + juce::String (juce::jmin (a, b)) + " to " + juce::String (juce::jmax (a, b)) + ", "
                              + juce::String (clamped) + " is used instead");
}

// Callers must have checked that a target is set; it is used here without a test.
void Parameter::sendToTarget (double value)
{
    const DspNetwork::AllVoicesScope allVoices (getNetwork());
    targetCallback->send (value);
}

void Parameter::setTargetCallback (parameter::dynamic_base::Ptr newTarget)
{
    auto* network = getNetwork();
    auto* holder = network != nullptr ? network->getNetworkHolder() : nullptr;

    if (holder == nullptr)
    {
        targetCallback = newTarget;
    }
    else
    {
        const auto shared = isInsideNetworkTree (data) && network->isInitialised();
        const norvo::SpinReadWriteLock::WriteOrMarkScope guard (holder->getNetworkLock(), shared);
        targetCallback = newTarget;
    }

    // The range goes first, so the target has it when the value arrives. Both happen after the
    // lock is released, and a tree without a value sends none.
    if (newTarget != nullptr)
    {
        newTarget->readRangeFrom (data);

        if (data.hasProperty (Keys::Value))
            newTarget->send ((double) data[Keys::Value]);
    }
}

// The target is asked first because a connection may have moved it away from what the tree holds.
double Parameter::getValue() const
{
    if (targetCallback != nullptr)
        return targetCallback->getLastValue();

    return storedValue.load();
}

// Leaves the tree and the stored copy as they are, so the value is not undoable and is dropped
// when there is no target.
void Parameter::setValueAsync (double newValue)
{
    if (targetCallback != nullptr)
        sendToTarget (newValue);
}

void Parameter::setValueSync (double newValue)
{
    if (! std::isfinite (newValue))
        return;

    auto* network = getNetwork();
    // Compared before the write, since afterwards both would be equal. A missing property also
    // reads as 0, so the second test makes setting 0 for the first time count as a change. If the
    // tree holds 0.5 and a connection moved the target to 0.8, setting 0.5 triggers no listener
    // and is sent by hand below.
    const auto unchanged = (double) data[Keys::Value] == newValue && data.hasProperty (Keys::Value);
    data.setProperty (Keys::Value, newValue, network != nullptr ? network->getUndoManager() : nullptr);

    // A connection sends to the target past the tree, so the node may hold another value than the
    // tree, which then tells no listener of an equal one.
    if (unchanged && targetCallback != nullptr && targetCallback->getLastValue() != newValue)
        sendToTarget (newValue);
}

// Replaces the whole range rather than merging: an object holding just a maximum of 10 gives 0 to
// 10 with skew 1, step 0 and no inversion. A value that is no object gives all the defaults.
void Parameter::setRangeFromObject (const juce::var& rangeObject)
{
    const auto read = [&rangeObject] (const juce::Identifier& id, const juce::var& fallback) {
        return rangeObject.hasProperty (id) ? rangeObject[id] : fallback;
    };

    ParameterRange r;
    r.rng.start = (double) read (Keys::MinValue, 0.0);
    r.rng.end = (double) read (Keys::MaxValue, 1.0);
    r.rng.skew = (double) read (Keys::SkewFactor, 1.0);
    r.rng.interval = (double) read (Keys::StepSize, 0.0);
    r.inverted = (bool) read (Keys::Inverted, false);

    auto* network = getNetwork();
    writeRangeToTree (data, r, network != nullptr ? network->getUndoManager() : nullptr);
}

juce::var Parameter::getRangeObject() const
{
    const auto r = readRangeFromTree (data, RangeKeySet::NetworkKeys);
    // The returned var takes shared ownership by reference count. The keys are the five that
    // setRangeFromObject reads, so the result can be passed back to it.
    auto* o = new juce::DynamicObject();
    o->setProperty (Keys::MinValue, r.rng.start);
    o->setProperty (Keys::MaxValue, r.rng.end);
    o->setProperty (Keys::SkewFactor, r.rng.skew);
    o->setProperty (Keys::StepSize, r.rng.interval);
    o->setProperty (Keys::Inverted, r.inverted);
    return juce::var (o);
}

// Searches the whole network tree, as the connection is stored under its source and names this
// parameter by node and parameter ID. A detached parameter gets an invalid tree.
juce::ValueTree Parameter::findIncomingConnection() const
{
    auto* node = getParentNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return {};

    return findConnection (network->getValueTree(), node->getId(), getId());
}

juce::ValueTree Parameter::findShownIncomingConnection() const
{
    auto* node = getParentNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    const auto* relay = network != nullptr ? network->getTreeRelay().get() : nullptr;

    if (relay == nullptr)
        return findIncomingConnection();

    // The connection is looked for in the copy even for a parameter the relay does not hold (its
    // node taken out of the tree): the network's tree is written on other threads.
    const auto nodeId = node->getShownId();
    // A parameter the relay does not hold falls back on its published ID, which also needs no tree
    // read.
    const auto parameterId = relay->contains (data) ? relay->getProperty (data, Keys::ID).toString() : getId();

    return relay->findInside (network->getValueTree(), [&] (const juce::Identifier& type, const juce::NamedValueSet& properties) {
        return type == Keys::Connection && properties[Keys::NodeId].toString() == nodeId && properties[Keys::ParameterId].toString() == parameterId;
    });
}

// A source description that is an object connects, anything else disconnects. The result is an
// empty var without a parameter or network, undefined when nothing was connected, and otherwise
// what the source's connectTo returned.
juce::var Parameter::addConnectionFrom (Parameter* parameter, const juce::var& sourceDescription)
{
    if (parameter == nullptr)
        return {};

    auto* node = parameter->getParentNode();
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return {};

    auto* um = network->getUndoManager();
    auto tree = parameter->getTreeWithValue();

    if (! sourceDescription.isObject())
    {
        // The flag and the connection change through the same undo manager, and the flag is left
        // alone when no connection is found.
        if (auto c = parameter->findIncomingConnection(); c.isValid())
        {
            tree.setProperty (Keys::Automated, false, um);
            c.getParent().removeChild (c, um);
        }

        return juce::var::undefined();
    }

    // An automated parameter refuses a second source here; the existing connection has to be
    // removed first.
    if ((bool) tree[Keys::Automated])
        return juce::var::undefined();

    const auto sourceId = sourceDescription[Keys::ID].toString();
    const auto sourceParameterId = sourceDescription[Keys::ParameterId].toString();

    // "Automated" follows a connection that was made, so a missing source leaves it clear.
    const auto connected = [&] (juce::var result) {
        if (result.isObject())
            tree.setProperty (Keys::Automated, true, um);

        return result;
    };

    // If no modulation source has that ID, control falls through and the ID is tried as an
    // ordinary node.
    if ((bool) sourceDescription.getProperty (Keys::Automated, false))
    {
        for (auto* n : network->getNodeList())
            if (auto* mod = dynamic_cast<ModulationSourceNode*> (n); mod != nullptr && mod->getId() == sourceId)
                return connected (mod->connectTo (parameter, 0));
    }

    // A parameter may not drive itself, though another parameter of the same node may.
    if (sourceId == node->getId() && sourceParameterId == parameter->getId())
        return juce::var::undefined();

    if (auto* source = network->getNodeWithId (sourceId))
        return connected (source->connectTo (parameter, sourceParameterId));

    return juce::var::undefined();
}

// The lambdas are template arguments and so cannot capture; they find their object through self.
// The number after each name is the argument count, which bounds the entries of a that its lambda
// may read.
void Parameter::registerScriptApi()
{
    using A = norvo::ApiClass;

    addFunction ("addConnectionFrom", 1, changeWholeOrGone<Parameter, [] (A& self, const juce::var* a) { return addConnectionFrom (&parameterOf (self), a[0]); }>);

    addFunction ("getValue", 0, callWholeOrGone<Parameter, [] (A& self, const juce::var*) { return juce::var (parameterOf (self).getValue()); }>);

    addFunction ("setValueAsync", 1, callWholeOrGone<Parameter, [] (A& self, const juce::var* a) {
                     parameterOf (self).setValueAsync ((double) a[0]);
                     return juce::var::undefined();
                 }>);

    addFunction ("setValueSync", 1, callWholeOrGone<Parameter, [] (A& self, const juce::var* a) {
                     parameterOf (self).setValueSync ((double) a[0]);
                     return juce::var::undefined();
                 }>);

    addFunction ("setRangeProperty", 2, changeWholeOrGone<Parameter, [] (A& self, const juce::var* a) {
                     // Any other key is ignored without a report, and the write bypasses the undo
                     // manager, unlike setRangeFromObject.
                     const juce::Identifier rangeKeys[] = { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor };
                     const auto key = a[0].toString();

                     for (const auto& id : rangeKeys)
                         if (id.toString() == key)
                             parameterOf (self).data.setProperty (id, a[1], nullptr);

                     return juce::var::undefined();
                 }>);

    addFunction ("getId", 0, callWholeOrGone<Parameter, [] (A& self, const juce::var*) { return juce::var (parameterOf (self).getId()); }>);

    addFunction ("setRangeFromObject", 1, changeWholeOrGone<Parameter, [] (A& self, const juce::var* a) {
                     parameterOf (self).setRangeFromObject (a[0]);
                     return juce::var::undefined();
                 }>);

    addFunction ("getRangeObject", 0, callWholeOrGone<Parameter, [] (A& self, const juce::var*) { return parameterOf (self).getRangeObject(); }>);

    // Each constant's value is its own name as text, the form in which setRangeProperty compares
    // its key.
    for (const auto& id : { Keys::MinValue, Keys::MaxValue, Keys::MidPoint, Keys::StepSize })
        addConstant (id.toString(), id.toString());
}
} // namespace patchgraph

/*
 * Keeps a container's list of child nodes in step with its value tree and passes preparation,
 * audio, events and resets down that list. Edits go to the tree first; its synchronous listeners
 * then update childList or the parameters, and a change of children prepares the container again
 * under the network lock. Preparation errors are caught and recorded with the network's error
 * handler. The rest measures the container for the editor, with SerialNode and ParallelNode
 * choosing the direction. Derived classes call attachTreeListeners in their constructors and
 * normally prepareContainer in prepare.
 */
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/core/NodeController.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/InterpretedNode.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/KillStateHandler.h"
#include "patchgraph/core/containers/NodeContainerFactory.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

NodeContainer::NodeContainer() = default;

NodeContainer::~NodeContainer()
{
    // The node part may be going too: from here on the cast decides again.
    wholeNode.store (nullptr, std::memory_order_relaxed);
    childStrongRefs.clear();
    // Weak references to this container read null from here on.
    masterReference.clear();
}

NodeBase* NodeContainer::asNode() const noexcept
{
    // Every block asks; the cast is found once the object is whole (during construction it
    // finds none, and that is not kept).
    if (auto* n = wholeNode.load (std::memory_order_relaxed))
        return n;

    auto* n = dynamic_cast<NodeBase*> (const_cast<NodeContainer*> (this));

    if (n != nullptr)
        wholeNode.store (n, std::memory_order_relaxed);

    return n;
}

void NodeContainer::assign (int index, const juce::var& newValue)
{
    auto* self = asNode();

    // A node moves here (out of wherever it was, its connections kept); anything else removes
    // the child at the index.
    if (auto* node = dynamic_cast<NodeBase*> (newValue.getObject()))
    {
        node->setParent (juce::var (self), index);
        return;
    }

    auto* network = self->getRootNetwork();
    // Only the tree is edited, with undo; the Nodes listener runs synchronously and takes the
    // child out of childList.
    getNodeTree().removeChild (index, network != nullptr ? network->getUndoManager() : nullptr);
}

juce::var NodeContainer::getAssignedValue (int index) const
{
    if (auto* child = childList[index].get())
        return juce::var (child);

    return {};
}

int NodeContainer::getCachedIndex (const juce::var& indexExpression) const
{
    return norvo::saturatingInt (indexExpression, -1);
}

// Climbs to the outermost container, whose network gives the answer. Without a network the result
// is false.
bool NodeContainer::isPolyphonic() const
{
    auto* node = asNode();

    if (auto* parent = dynamic_cast<NodeContainer*> (node->getParentNode()))
        return parent->isPolyphonic();

    auto* network = node->getRootNetwork();
    return network != nullptr && network->isPolyphonic();
}

juce::ValueTree NodeContainer::getNodeTree()
{
    auto* node = asNode();
    auto* network = node->getRootNetwork();
    // Creates the Nodes child when it is missing, so even asking for the tree can edit it, as an
    // undoable step if there is a network.
    return node->getValueTree().getOrCreateChildWithName (Keys::Nodes, network != nullptr ? network->getUndoManager() : nullptr);
}

// Children are followed in either case. watchParameters is for containers whose parameters come
// and go with the tree, each one becoming a MacroParameter; a container with fixed parameters
// passes false and calls createFixedParameters.
void NodeContainer::attachTreeListeners (bool watchParameters)
{
    nodeListener.setCallback (getNodeTree(), norvo::valuetree::AsyncMode::Synchronously,
                              [this] (const juce::ValueTree& child, bool wasAdded) { onChildTreeChanged (child, wasAdded); });

    if (watchParameters)
    {
        auto* node = asNode();
        auto* network = node->getRootNetwork();
        auto parameterTree = node->getValueTree().getOrCreateChildWithName (Keys::Parameters, network != nullptr ? network->getUndoManager() : nullptr);

        parameterListener.setCallback (parameterTree, norvo::valuetree::AsyncMode::Synchronously,
                                       [this] (const juce::ValueTree& child, bool wasAdded) { onParameterTreeChanged (child, wasAdded); });
    }
}

// Called from a constructor, the virtual getParameterSpecs resolves to the class under
// construction, so the class that overrides it has to make this call itself.
void NodeContainer::createFixedParameters()
{
    auto* node = asNode();
    node->addParametersFromSpecs (node->getParameterSpecs());
}

void NodeContainer::onChildTreeChanged (const juce::ValueTree& child, bool wasAdded)
{
    auto* self = asNode();
    auto* network = self->getRootNetwork();

    if (network == nullptr)
        return;

    if (auto* node = network->getNodeForValueTree (child))
    {
        int index = -1;

        if (wasAdded)
        {
            // The list may already hold the node, and a second entry would process it twice per
            // block.
            if (childList.contains (node))
                return;

            node->setParentNode (self);
            // The tree's order is the processing order, so the list position is taken from it.
            index = getNodeTree().indexOf (child);
        }
        else
        {
            node->setParentNode (nullptr);
        }

        {
            auto* holder = network->getNetworkHolder();
            std::optional<norvo::SpinReadWriteLock::WriteOrMarkScope> guard;

            // One guard spans the list edit and refreshLayout, so the new list and its preparation
            // count as one change under the network lock.
            if (holder != nullptr)
                guard.emplace (holder->getNetworkLock(), network->isInitialised());

            if (wasAdded)
            {
                // An index at or past the end appends: a child at tree position 3 goes last while
                // the list holds 2.
                if (juce::isPositiveAndBelow (index, childList.size()))
                    childList.insert (index, node);
                else
                    childList.add (node);
            }
            else
            {
                for (int i = childList.size(); --i >= 0;)
                    if (childList.getReference (i).get() == node)
                        childList.remove (i);
            }

            refreshLayout (self->getValueTree());
        }

        // Held as the list holds it: one change at a time, not gathered anew from the list.
        if (wasAdded)
            childStrongRefs.addIfNotAlreadyThere (node);
        else
            childStrongRefs.removeObject (node);

        // The guard's scope has closed, so the callbacks run outside it.
        network->runPostInitCallbacks();
    }
}

// A container parameter that drives the targets named in its Connections tree. The holder stays in
// place as the parameter's target while rebuildConnections swaps what is inside it, so a changed
// connection does not touch the parameter itself.
NodeContainer::MacroParameter::MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree)
    : Parameter (container, parameterTree),
      ConnectionSourceManager (container->getRootNetwork(),
                               juce::ValueTree (parameterTree).getOrCreateChildWithName (Keys::Connections, container->getRootNetwork() != nullptr ? container->getRootNetwork()->getUndoManager() : nullptr)),
      holder (new parameter::dynamic_base_holder())
{
    // Must be the base version: the override below would put the holder inside itself.
    Parameter::setTargetCallback (holder);

    rangeListener.setCallback (getTreeWithValue(), { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor },
                               norvo::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var&) { rebuildConnections(); });

    initConnectionSourceListeners();
}

NodeContainer::MacroParameter::~MacroParameter() = default;

void NodeContainer::MacroParameter::leaveShownList()
{
    // An empty tree and an empty callback detach the range listener, so a later range edit no
    // longer rebuilds the connections.
    rangeListener.setCallback ({}, {}, norvo::valuetree::AsyncMode::Synchronously, [] (const juce::Identifier&, const juce::var&) {});
    stopFollowingConnections();
    Parameter::leaveShownList();
}

void NodeContainer::MacroParameter::leaveItsNode()
{
    Parameter::leaveItsNode();

    // Its connections are no longer rebuilt from here on, so the targets they named, which may
    // go with their nodes, are let go of now; a send meanwhile finishes first (the holder's lock).
    holder->setParameter (nullptr, nullptr);
}

// The target goes into the holder, not into the parameter. The base is set again only if its
// target is no longer the holder.
void NodeContainer::MacroParameter::setTargetCallback (parameter::dynamic_base::Ptr newTarget)
{
    holder->setParameter (nullptr, newTarget);

    if (getDynamicParameter() != holder.get())
        Parameter::setTargetCallback (holder);
}

void NodeContainer::MacroParameter::rebuildConnections()
{
    auto* container = getParentNode();

    // A script may hold the parameter past its container, which leaves it nothing to drive.
    if (container == nullptr)
        return;

    auto* network = container->getRootNetwork();
    const auto& connections = getConnectionsTree();
    auto chain = parameter::buildTargetChain (container, connections, true);
    auto* firstTarget = network != nullptr ? network->getNodeWithId (connections.getChild (0)[Keys::NodeId].toString()) : nullptr;
    holder->setParameter (firstTarget, chain);
}

juce::Component* NodeContainer::createToolbarComponent()
{
    return NodeEditorMakers::createToolbar (*asNode());
}

bool NodeContainer::isShownLocked() const
{
    return ! ignoreLockedState && (bool) asNode()->getShownProperty (Keys::Locked);
}

// Lists the children as the editor sees them. A tree known to the relay is read there, leaving out
// children whose node is not listed; otherwise childList is used, leaving out those already gone.
NodeBase::List NodeContainer::getShownChildNodes() const
{
    auto* node = asNode();
    auto* network = node->getRootNetwork();
    const auto* relay = network != nullptr ? network->getTreeRelay().get() : nullptr;
    NodeBase::List shown;

    if (relay == nullptr || ! relay->contains (node->getValueTree()))
    {
        for (const auto& c : childList)
            if (auto* child = c.get())
                shown.add (child);

        return shown;
    }

    for (const auto& childTree : relay->getChildren (relay->getChildWithName (node->getValueTree(), Keys::Nodes)))
        if (auto child = network->getListedNodeForTree (childTree))
            shown.add (child);

    return shown;
}

// Measures the container by measuring each displayed child, which recurses through nested
// containers. Take children of 200 x 50 and 300 x 80, parameters not shown, no clones hidden and a
// minimum width below 300: vertical gives height 58 + 60 + 90 + 24 = 232 and width 320; horizontal
// gives width 10 + 210 + 310 = 530 and height 58 + 80 + 34 = 172.
juce::Rectangle<int> NodeContainer::getContainerBounds (bool vertical, juce::Point<int> topLeft)
{
    auto* node = asNode();

    const juce::Font bold (norvo::CompiledTypefaces::getLatoBold());
    const auto headerWidth = juce::roundToInt (std::ceil (bold.withHeight (14.0f).getStringWidthFloat (node->getShownId()))) + 96;

    const std::unique_ptr<juce::Component> toolbar (createToolbarComponent());
    const auto parameterWidth = (toolbar != nullptr ? toolbar->getWidth() : 0) + 100 * node->getShownNumParameters();
    const auto minWidth = juce::jmax (headerWidth, parameterWidth, 128);
    const auto top = (bool) node->getShownProperty (Keys::ShowParameters) ? 164 : 58;

    auto* clone = dynamic_cast<CloneNode*> (node);
    const auto showsAllClones = clone == nullptr || (bool) node->getShownProperty (Keys::ShowClones);

    // clone is not null when it is used here, because a null clone already counts as showing all.
    const auto displayed = showsAllClones ? juce::BigInteger() : clone->getShownDisplayedClones();

    const auto isDisplayed = [&] (int index) {
        if (showsAllClones)
            return true;

        // With no bit set, the first child alone is displayed.
        return displayed.isZero() ? index == 0 : displayed[index];
    };

    auto width = minWidth, height = top, x = 10;
    auto hidden = 0;

    const auto children = getShownChildNodes();

    for (int i = 0; i < children.size(); ++i)
    {
        auto* child = children.getUnchecked (i).get();

        if (! isDisplayed (i))
        {
            ++hidden;
            continue;
        }

        if (vertical)
        {
            const auto b = child->getBoundsInCanvas ({ 10, height });
            width = juce::jmax (width, b.getWidth());
            height += b.getHeight() + 10;
        }
        else
        {
            const auto b = child->getBoundsInCanvas ({ x, top });
            x += b.getWidth() + 10;
            width = juce::jmax (width, x);
            height = juce::jmax (height, top + b.getHeight());
        }
    }

    // Room for the display of the hidden clones.
    if (hidden > 0 || (! (bool) node->getShownProperty (Keys::ShowClones) && ! node->getShownProperty (Keys::DisplayedClones).isVoid()))
        (vertical ? height : width) += 128;

    return vertical ? juce::Rectangle<int> (topLeft.x, topLeft.y, width + 20, height + 24)
                    : juce::Rectangle<int> (topLeft.x, topLeft.y, width, height + 34);
}

// A direct child that is a modulation source with "locked_mod" in its factory path asks for 256 x
// 70; the first match decides, otherwise 128 x 32 is used.
juce::Rectangle<int> getLockedContainerExtraBounds (const NodeContainer& container)
{
    for (const auto& child : container.getShownChildNodes())
        if (dynamic_cast<ModulationSourceNode*> (child) != nullptr
            && child->getShownProperty (Keys::FactoryPath).toString().replace (".", "::").contains ("locked_mod"))
            return { 0, 0, 256, 70 };

    return { 0, 0, 128, 32 };
}

bool NodeContainer::isDirectlyInsideClone() const
{
    // Read from the tree, so a stored container is checked while it is built, before its
    // parent has taken it in.
    const auto parentTree = asNode()->getValueTree().getParent().getParent();

    // Two steps up lead from the node over its Nodes list to the outer node. At the root the tree
    // is invalid and has no type.
    if (! parentTree.hasType (Keys::Node))
        return false;

    const auto path = splitFactoryPath (parentTree);
    return path.namespaces.size() == 1 && path.namespaces[0] == FactoryIds::container && path.id == NodeContainerFactory::cloneId;
}

void NodeContainer::onParameterTreeChanged (const juce::ValueTree& child, bool wasAdded)
{
    auto* self = asNode();
    auto* network = self->getRootNetwork();

    if (network != nullptr)
        network->getErrorHandler().removeError (self, Error::CloneMismatch);

    // Recorded, but the parameter is made all the same.
    if (wasAdded)
        reportParametersInsideClone (true);

    if (! wasAdded)
    {
        for (int i = 0; i < self->getNumParameters(); ++i)
        {
            // Value trees compare by identity, not by content, so a twin with equal properties is
            // not removed by mistake.
            if (auto* p = self->getParameterFromIndex (i); p->getTreeWithValue() == child)
            {
                self->removeParameter (p);
                break;
            }
        }

        return;
    }

    self->addParameter (new MacroParameter (self, child));
}

void NodeContainer::reportParametersInsideClone (bool hasParameters)
{
    auto* self = asNode();
    auto* network = self->getRootNetwork();

    if (network != nullptr && hasParameters && isDirectlyInsideClone())
        network->getErrorHandler().addError (self, { Error::CloneMismatch, 0, 0 }, "A cloned container must not have any parameters of its own");
}

// Prepares again after a change of layout. The container's own tree stands for a changed child
// list; the tree of a direct child stands for a change in that child, and other trees are ignored.
void NodeContainer::refreshLayout (const juce::ValueTree& changed)
{
    auto* self = asNode();
    const bool ownTree = changed == self->getValueTree();

    // layoutGuard drops a child's report that arrives while an earlier one is being handled, so
    // the two cannot call each other without end.
    if (! ownTree && (changed.getParent() != getNodeTree() || layoutGuard))
        return;

    auto* network = self->getRootNetwork();

    try
    {
        if (network != nullptr)
            network->getErrorHandler().removePreparationErrors (self);

        // Restored when the try block is left, also by an exception, so a failed preparation does
        // not block later reports.
        std::optional<juce::ScopedValueSetter<bool>> guard;

        if (! ownTree)
            guard.emplace (layoutGuard, true);

        childStructureChanged (ownTree || network == nullptr ? nullptr : network->getNodeForValueTree (changed));
        prepareWithStoredSpecs();
    }
    catch (const Error& e)
    {
        if (network != nullptr)
            network->getErrorHandler().addError (self, e);
    }
}

void NodeContainer::prepareWithStoredSpecs()
{
    // Not prepared yet: there are no specs to repeat, and the first prepare will bring them.
    if (lastSpecs.sampleRate <= 0.0 || lastSpecs.blockSize <= 0)
        return;

    // The channels the node itself was prepared with: a node may report more for its children.
    auto* self = asNode();
    auto specs = lastSpecs;
    specs.numChannels = self->getLastSpecs().numChannels;
    // Virtual, so the derived class repeats its own checks and may throw an Error, which
    // refreshLayout and prepareAgain catch.
    self->prepare (specs);
}

// Built as a member of the node, whose node base already stands.
NodeContainer::DeferredPrepare::DeferredPrepare (NodeContainer& c)
    : LockfreeAsyncUpdater (mainControllerOf (c.asNode())), owner (c)
{
}

// On the message thread the container has been prepared again when this returns; elsewhere the
// work is only scheduled, so the caller goes on with the old preparation for now.
void NodeContainer::DeferredPrepare::request()
{
    // The framework's question which thread is the message thread takes a mutex: the instance
    // tells a known audio thread apart without it.
    using Thread = norvo::MainController::KillStateHandler::TargetThread;
    auto* mc = mainControllerOf (owner.asNode());
    const bool onMessageThread = mc != nullptr ? mc->getKillStateHandler().getCurrentThread() == Thread::MessageThread
                                               : juce::MessageManager::existsAndIsCurrentThread();

    if (onMessageThread)
        owner.prepareAgain();
    else
        triggerAsyncUpdate();
}

// Prepares the container with its last specs, for a change that alters what the children are told,
// such as FixedBlockNode's bypass. An Error ends up in the error handler and does not reach the
// caller. Does nothing without a network.
void NodeContainer::prepareAgain()
{
    auto* self = asNode();
    auto* network = self->getRootNetwork();

    if (network == nullptr)
        return;

    {
        std::optional<norvo::SpinReadWriteLock::WriteOrMarkScope> guard;

        if (auto* holder = network->getNetworkHolder())
            guard.emplace (holder->getNetworkLock(), network->isInitialised());

        try
        {
            network->getErrorHandler().removePreparationErrors (self);
            prepareWithStoredSpecs();
        }
        catch (const Error& e)
        {
            network->getErrorHandler().addError (self, e);
        }
    }

    network->runPostInitCallbacks();
}

void NodeContainer::prepareContainer (const ProcessSpecs& specs)
{
    // The parent's preparation has just cleared the node's errors.
    reportParametersInsideClone (asNode()->getNumParameters() > 0);
    // Stored before the two virtual getters are asked, because overrides read it: with 512 stored,
    // FixedBlockNode<32> answers 32 for its children, and lastSpecs keeps the outer 512.
    lastSpecs = specs;

    auto childSpecs = specs;
    childSpecs.sampleRate = getChildSampleRate();
    childSpecs.blockSize = getChildBlockSize();

    auto* network = asNode()->getRootNetwork();

    for (auto& c : childList)
    {
        // A counted reference keeps the child alive through its prepare and reset.
        NodeBase::Ptr child (c.get());

        if (child == nullptr)
            continue;

        // Caught per child, so a failing one gets its own error and misses its reset, while the
        // siblings are still prepared.
        try
        {
            if (network != nullptr)
                network->getErrorHandler().removeError (child.get(), Error::AnyError);

            child->prepare (childSpecs);
            child->reset();
        }
        catch (const Error& e)
        {
            if (network != nullptr)
                network->getErrorHandler().addError (child.get(), e);
        }
    }
}

// The children work on the same buffer one after another, so list order is signal order. The input
// peak has to be taken before the first child overwrites the buffer.
void NodeContainer::processChildren (BlockData& data)
{
    // The peaks feed the signal arrows of the editor.
    auto* self = asNode();
    self->storeSignalPeaks (false, data);

    for (auto& c : childList)
    {
        if (auto* child = c.get())
        {
            child->process (data);
            child->storeSignalPeaks (true, data);
        }
    }

    self->storeSignalPeaks (true, data);
}

void NodeContainer::processChildrenFrame (FrameData& data)
{
    for (auto& c : childList)
        if (auto* child = c.get())
            child->processFrame (data);
}

// One event object goes through all children, so a change made by one is seen by the next and by
// the caller. MultiChannelNode copies it instead.
void NodeContainer::sendEventToChildren (norvo::NorvoEvent& e)
{
    for (auto& c : childList)
        if (auto* child = c.get())
            child->processEvent (e);
}

void NodeContainer::resetChildren()
{
    for (auto& c : childList)
        if (auto* child = c.get())
            child->reset();
}

SerialNode::SerialNode (DspNetwork* network, juce::ValueTree data)
    : NodeBase (network, data), verticalProperty (Keys::IsVertical, true)
{
    verticalProperty.initialise (this);
}

bool SerialNode::isShownVertical() const
{
    return (bool) getShownNodePropertyValue (Keys::IsVertical, true);
}

// Visits the container itself, then its children in order, depth first. The first true from f ends
// the walk and is returned; false means that no call returned true.
bool NodeContainer::forEachNodeBelow (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    if (f (juce::WeakReference<NodeBase> (asNode())))
        return true;

    for (auto& c : childList)
        if (auto* child = c.get(); child != nullptr && child->forEachNode (f))
            return true;

    return false;
}

bool SerialNode::forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    return forEachNodeBelow (f);
}

ParallelNode::ParallelNode (DspNetwork* network, juce::ValueTree data) : NodeBase (network, data)
{
}

juce::Rectangle<int> SerialNode::getBoundsInCanvas (juce::Point<int> topLeft) const
{
    auto* self = const_cast<SerialNode*> (this);
    // A locked container is measured by its parameter grid, so its children are not asked for
    // their bounds here. The cast above is needed because getContainerBounds is not const.
    const auto b = isShownLocked() ? getParameterGridBounds (*this, topLeft) : self->getContainerBounds (isShownVertical(), topLeft);
    return addHelpAndErrorArea (*this, b);
}

juce::Rectangle<int> SerialNode::getExtraComponentBounds() const
{
    return isShownLocked() ? getLockedContainerExtraBounds (*this) : juce::Rectangle<int>();
}

juce::Rectangle<int> ParallelNode::getBoundsInCanvas (juce::Point<int> topLeft) const
{
    auto* self = const_cast<ParallelNode*> (this);
    // The direction is fixed to horizontal: unlike SerialNode, no property turns the layout.
    const auto b = isShownLocked() ? getParameterGridBounds (*this, topLeft) : self->getContainerBounds (false, topLeft);
    return addHelpAndErrorArea (*this, b);
}

juce::Rectangle<int> ParallelNode::getExtraComponentBounds() const
{
    return isShownLocked() ? getLockedContainerExtraBounds (*this) : juce::Rectangle<int>();
}

bool ParallelNode::forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    return forEachNodeBelow (f);
}
} // namespace patchgraph

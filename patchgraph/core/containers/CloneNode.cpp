/*
 * Runs a row of equal child containers in series or side by side and keeps their trees alike.
 * Parameter callbacks may come from any thread: they store atomics, and prepare turns the
 * requested split type into buffers and a prepared type, which process then follows. Tree
 * listeners mirror an edit in one clone to the same position in the others, found by a path of
 * child indices, and guards stop mirrored edits from being mirrored again. duplicateClones
 * rebuilds the row from its first clone.
 */
#include "patchgraph/core/containers/CloneNode.h"

#include "base/SaturatingCast.h"
#include "patchgraph/core/NodeController.h"

#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/BlockChunks.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace wrap
{
clone_manager::Listener::~Listener()
{
    masterReference.clear();
}

clone_manager::~clone_manager() = default;

void clone_manager::addListener (Listener* l)
{
    if (l == nullptr)
        return;

    // Listeners are held weakly, so removing null drops the entries of those that have died.
    listeners.remove (nullptr);
    listeners.add (l);
    // Registered first, told second: a count change between the two steps still reaches the
    // listener through the list, where the reverse order could lose it.
    l->numClonesChanged (runningClones.load());
}

void clone_manager::removeListener (Listener* l)
{
    listeners.remove (l);
    listeners.remove (nullptr);
}

// Any thread, the audio thread too.
void clone_manager::setNumRunning (int n)
{
    // The exchange lets just the caller that really changed the count notify; setting 4 over 4
    // stays silent.
    if (runningClones.exchange (n) == n)
        return;

    listeners.forEach ([n] (Listener& l) { l.numClonesChanged (n); });
}
} // namespace wrap

CloneNode::CloneNode (DspNetwork* network, juce::ValueTree data) : SerialNode (network, data)
{
    auto* um = getUndoManager();

    if (! data.hasProperty (Keys::ShowClones))
        data.setProperty (Keys::ShowClones, true, um);

    attachTreeListeners (false);
    createFixedParameters();

    auto nodes = getNodeTree();
    // Synchronous callbacks run inside the edit that triggers them, so the other clones already
    // match when that edit returns.
    const auto sync = norvo::valuetree::AsyncMode::Synchronously;

    cloneListListener.setCallback (nodes, sync, [this] (const juce::ValueTree&, bool) { updateNumClonesRange(); });

    valueSync.setCallback (nodes, { Keys::MinValue, Keys::MaxValue, Keys::StepSize, Keys::SkewFactor, Keys::Value, Keys::Automated, Keys::Bypassed }, sync,
                           [this] (const juce::ValueTree& t, const juce::Identifier& id) { syncCloneProperty (t, id); });

    structureListener.setTypesToWatch ({ Keys::Nodes });
    {
        // The stored clones are replayed as additions: checked, but the stored count stays.
        const juce::ScopedValueSetter<bool> svs (replayingStoredClones, true);
        structureListener.setCallback (nodes, sync, [this] (const juce::ValueTree& c, bool wasAdded) { checkValidClones (c, wasAdded); });
    }

    layoutSync.setCallback (nodes, { Keys::NodeColour, Keys::Folded, Keys::ShowParameters, Keys::IsVertical, Keys::Comment, Keys::Frozen }, sync,
                            [this] (const juce::ValueTree& t, const juce::Identifier& id) { syncCloneProperty (t, id); });

    connectionListener.setTypesToWatch ({ Keys::Connections, Keys::ModulationTargets });
    connectionListener.setCallback (nodes, sync, [this] (const juce::ValueTree& c, bool wasAdded) { syncCloneConnections (c, wasAdded); });

    displayedListener.setCallback (data, { Keys::DisplayedClones }, sync, [this] (const juce::Identifier&, const juce::var& v) { updateDisplayedClones (v); });

    dataSync.setCallback (nodes, { Keys::Index, Keys::EmbeddedData }, sync,
                          [this] (const juce::ValueTree& t, const juce::Identifier& id) { syncCloneProperty (t, id); });

    // A tree that brings its own clones skips this; an empty one gets a chain, since a clone's
    // root has to be a container.
    if (network != nullptr && nodes.getNumChildren() == 0)
    {
        if (auto* first = dynamic_cast<NodeBase*> (network->createNode ("container.chain", getId() + "_child").getObject()))
        {
            auto t = first->getValueTree();
            t.setProperty (Keys::NodeColour, (juce::int64) frameColour, um);
            // Added after the listeners are attached, so this child goes through the same range
            // update and structure check as one added later.
            nodes.addChild (t, -1, um);
        }
    }

    updateDisplayedClones (data[Keys::DisplayedClones]);
}

CloneNode::~CloneNode()
{
    // Waits here although the updater's own destructor waits too: members are destroyed in reverse
    // order, so the buffers and listeners declared after the updater would be gone before its
    // destructor ran, while a pending update could still use them.
    splitUpdater.cancelAndWait();
}

juce::UndoManager* CloneNode::getUndoManager()
{
    // Without a network this is null, and the tree edits in this class are then made without undo.
    auto* network = getRootNetwork();
    return network != nullptr ? network->getUndoManager() : nullptr;
}

ParameterSpecList CloneNode::getParameterSpecs() const
{
    auto* self = const_cast<CloneNode*> (this);

    // The maximum of 16 is a starting value; updateNumClonesRange replaces it with the number of
    // children. Index 0 matters, because checkValidClones looks this parameter up by it.
    ParameterSpec n (Keys::NumClones.toString(), ParameterRange (1.0, (double) maxClones, 1.0));
    n.index = 0;
    n.defaultValue = 1.0f;
    n.callbackObject = self;
    n.callbackFunction = setNumClones;

    ParameterSpec s (Keys::SplitSignal.toString(), ParameterRange (0.0, 2.0, 1.0));
    s.index = 1;
    // The names follow the order of CloneProcessType from 0 to 2, since the value is compared with
    // that enum. Dynamic is not offered here.
    s.setValueNames ({ "Serial", "Parallel", "Copy" });
    s.defaultValue = 2.0f;
    s.callbackObject = self;
    s.callbackFunction = setSplitSignal;

    return { n, s };
}

void CloneNode::setNumClones (void* obj, double value)
{
    auto& self = *static_cast<CloneNode*> (obj);

    if (std::isnan (value))
        return;

    // With five clones and a value of 3, indices 0 to 2 are switched on and 3 and 4 are bypassed.
    for (int i = 0; i < self.childList.size(); ++i)
        if (auto* c = self.childList[i].get())
            c->setBypassed ((double) i >= value);

    // Without this return the limit below would publish a count of 0 for an empty row; instead the
    // last count stays.
    if (self.childList.isEmpty())
        return;

    // The value is limited before the cast, because casting a double outside the int range is
    // undefined. With five clones, 1e12 becomes 1000000 and then 5.
    const auto n = juce::jmin (juce::jmax (1, (int) juce::jlimit (-1.0e6, 1.0e6, value)), self.childList.size());
    self.setNumRunning (n);
}

void CloneNode::setSplitSignal (void* obj, double value)
{
    auto& self = *static_cast<CloneNode*> (obj);

    if (! std::isfinite (value))
        return;

    const auto type = juce::jlimit (0, 2, norvo::saturatingCast<int> (value));

    // An unchanged request may be dropped only if it has also been prepared. If Serial was
    // requested but is still waiting for its buffers, asking for Serial again goes on and triggers
    // the update once more.
    if (self.requestedType.exchange (type) == type && type == self.preparedType.load())
        return;

    // prepare itself sent this value. It is already stored in requestedType, which prepare loads
    // further down, so preparing again from here would be needless recursion.
    if (self.preparingThread.load() == std::this_thread::get_id())
        return;

    // The buffers and the layout property are changed where that may allocate.
    if (juce::MessageManager::existsAndIsCurrentThread())
        self.applySplitSignal();
    else
        self.splitUpdater.triggerAsyncUpdate();
}

CloneNode::SplitUpdater::SplitUpdater (CloneNode& o) : LockfreeAsyncUpdater (mainControllerOf (&o)), owner (o) {}

void CloneNode::applySplitSignal()
{
    // Serial clones are laid out one under the other.
    const auto serial = requestedType.load() == (int) CloneProcessType::Serial;

    for (auto p : getValueTree().getChildWithName (Keys::Properties))
        if (p[Keys::ID].toString() == Keys::IsVertical.toString())
            p.setProperty (Keys::Value, serial, getUndoManager());

    // Compared again because requests may have changed since the update was triggered: going from
    // Copy to Serial and back to Copy before it runs leaves nothing to prepare.
    if (requestedType.load() != preparedType.load())
        prepareAgain();
}

int CloneNode::getNumRunning() const noexcept
{
    // The published count can exceed the list for a while after clones are removed, so the smaller
    // of the two bounds the loops over childList.
    return juce::jmin (getNumClones(), childList.size());
}

void CloneNode::prepare (ProcessSpecs specs)
{
    refuseTooManyChannels (specs);

    {
        // Marks this thread while NodeBase::prepare runs, so that a setSplitSignal call from
        // inside it just stores its request. The previous id is put back afterwards, which keeps
        // an outer prepare marked when calls nest.
        const auto previous = preparingThread.exchange (std::this_thread::get_id());
        NodeBase::prepare (specs);
        preparingThread.store (previous);
    }

    prepareContainer (specs);

    // The enclosing container's preparation has just cleared this node's errors.
    reportStructureErrors();

    // Loaded once, after NodeBase::prepare may have changed it, so that the buffer sizes and
    // preparedType agree even if another thread sends a new request meanwhile.
    const auto type = requestedType.load();
    const auto numChannels = juce::jmax (1, specs.numChannels);
    const auto numSamples = juce::jmax (1, specs.blockSize);

    // Serial works in place and needs no buffer, Parallel needs the scratch buffer, and Copy needs
    // the saved input as well. Two channels at 512 samples in Copy give two buffers of 2 x 512.
    scratch.setSize (type != (int) CloneProcessType::Serial ? numChannels : 0, type != (int) CloneProcessType::Serial ? numSamples : 0);
    inputCopy.setSize (type == (int) CloneProcessType::Copy ? numChannels : 0, type == (int) CloneProcessType::Copy ? numSamples : 0);
    scratch.clear();
    inputCopy.clear();
    preparedBlockSize = specs.blockSize;
    // Stored once the buffers have their size. process goes by this value and not by
    // requestedType, so a request that is still waiting can't lead it to buffers that were not
    // sized for it.
    preparedType.store (type);
}

// Gives each running clone its own audio in scratch and sums the results into data. Take three
// clones that pass their signal unchanged and an input of 0.5: Copy gives 1.5, because each gets
// the input and the sum replaces it; Parallel gives 0.5, because each gets silence and the input
// stays in data. The block must fit the prepared channels and length, which process ensures.
void CloneNode::processSplit (BlockData& data, int numRunning)
{
    const auto numSamples = data.numSamples;
    const auto copy = preparedType.load (std::memory_order_relaxed) == (int) CloneProcessType::Copy;
    float* channels[maxContainerChannels];

    for (int c = 0; c < data.numChannels; ++c)
    {
        channels[c] = scratch.getWritePointer (c);

        if (copy)
        {
            // The input is saved before data is cleared, because data then collects the sum.
            juce::FloatVectorOperations::copy (inputCopy.getWritePointer (c), data.getChannel (c), numSamples);
            juce::FloatVectorOperations::clear (data.getChannel (c), numSamples);
        }
    }

    for (int i = 0; i < numRunning; ++i)
    {
        auto* clone = childList[i].get();

        if (clone == nullptr)
            continue;

        // Refilled for each clone, since the one before has left its output in scratch.
        for (int c = 0; c < data.numChannels; ++c)
        {
            if (copy)
                juce::FloatVectorOperations::copy (channels[c], inputCopy.getReadPointer (c), numSamples);
            else
                juce::FloatVectorOperations::clear (channels[c], numSamples);
        }

        // The audio pointers lead to scratch, while the events are those of the original block.
        BlockData piece { channels, data.events, numSamples, data.numEvents, data.numChannels };
        clone->process (piece);

        for (int c = 0; c < data.numChannels; ++c)
            juce::FloatVectorOperations::add (data.getChannel (c), channels[c], numSamples);
    }
}

void CloneNode::process (BlockData& data)
{
    const DspNetwork::ProfilingScope profiling (*this, data.numSamples);

    if (isBypassed())
    {
        // Runs in place on the caller's block, so it needs neither the split buffers nor a
        // prepared type.
        if (auto* first = childList.isEmpty() ? nullptr : childList.getFirst().get())
            first->process (data);

        return;
    }

    const auto numRunning = getNumRunning();

    if (preparedType.load (std::memory_order_relaxed) == (int) CloneProcessType::Serial)
    {
        // Each clone works on the output of the one before, as in a chain.
        for (int i = 0; i < numRunning; ++i)
            if (auto* clone = childList[i].get())
                clone->process (data);

        return;
    }

    // Only the prepared channels fit the buffers.
    if (data.numChannels > scratch.getNumChannels() || preparedBlockSize < 1)
        return;

    // With 512 samples prepared, a block of 1200 goes through as 512, 512 and 176.
    forEachChunk (data, preparedBlockSize, [this, numRunning] (BlockData& piece) { processSplit (piece, numRunning); });
}

void CloneNode::processEvent (norvo::NorvoEvent& e)
{
    // The clones receive the same event object in turn, so a change made by one is seen by the
    // next.
    for (int i = 0; i < getNumRunning(); ++i)
        if (auto* clone = childList[i].get())
            clone->processEvent (e);
}

void CloneNode::reset()
{
    for (int i = 0; i < getNumRunning(); ++i)
        if (auto* clone = childList[i].get())
            clone->reset();
}

void CloneNode::updateNumClonesRange()
{
    // At least 1, the parameter's minimum, so an empty row doesn't turn the range upside down.
    const auto n = juce::jmax (1, getNodeTree().getNumChildren());
    auto parameterTree = getValueTree().getOrCreateChildWithName (Keys::Parameters, getUndoManager());
    auto p = parameterTree.getChildWithProperty (Keys::ID, Keys::NumClones.toString());

    if (p.isValid())
        p.setProperty (Keys::MaxValue, n, getUndoManager());
}

// Compares factory paths and child order recursively; ids, parameters and values play no part. A
// chain holding A then B differs from one holding B then A. Two nodes without a child list both
// count zero children and so match.
bool CloneNode::sameNodeStructure (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a[Keys::FactoryPath].toString() != b[Keys::FactoryPath].toString())
        return false;

    const auto na = a.getChildWithName (Keys::Nodes), nb = b.getChildWithName (Keys::Nodes);

    if (na.getNumChildren() != nb.getNumChildren())
        return false;

    for (int i = 0; i < na.getNumChildren(); ++i)
        if (! sameNodeStructure (na.getChild (i), nb.getChild (i)))
            return false;

    return true;
}

void CloneNode::reportStructureErrors()
{
    auto* network = getRootNetwork();

    if (network == nullptr)
        return;

    auto& errors = network->getErrorHandler();
    // Old mismatches are removed first, so a row that has been put right ends up without an error.
    errors.removeError (this, Error::CloneMismatch);

    const auto nodes = getNodeTree();
    const auto first = nodes.getChild (0);

    if (first.isValid() && ! first[Keys::FactoryPath].toString().startsWith ("container."))
        errors.addError (this, { Error::CloneMismatch, 0, 0 }, "clone root element must be a container");

    // The first clone is the reference. Numbers in the error count from one: a mismatch at child
    // index 2 is reported as clone 3.
    for (int i = 1; i < nodes.getNumChildren(); ++i)
        if (! sameNodeStructure (first, nodes.getChild (i)))
            errors.addError (this, { Error::CloneMismatch, i + 1, 1 }, "clone doesn't match");
}

void CloneNode::checkValidClones (const juce::ValueTree&, bool wasAdded)
{
    if (getRootNetwork() == nullptr)
        return;

    reportStructureErrors();
    cloneChangeBroadcaster.sendMessage (juce::sendNotificationAsync, this);

    // A container that ran all its clones keeps running all of them.
    const auto nodes = getNodeTree();
    const auto n = nodes.getNumChildren();

    if (auto* countParameter = replayingStoredClones ? nullptr : getParameterFromIndex (0))
    {
        const auto v = countParameter->getValue();

        // With 4 of 4 running, an added clone makes n 5, and the value 4 equals n - 1, so it
        // becomes 5. Removing one again makes n 4, and 5 equals n + 1, so it returns to 4. With 2
        // of 4 running, an addition leaves the value at 2.
        if ((wasAdded && v == n - 1) || (! wasAdded && v == n + 1))
            countParameter->getTreeWithValue().setProperty (Keys::Value, (double) n, getUndoManager());
    }

    // Parsed again because flags are kept just for existing clones, and their number has changed.
    updateDisplayedClones (getValueTree()[Keys::DisplayedClones]);
}

// Climbs from tree to the clone list and notes the child index at each level, putting it in front
// so that the path reads downwards. [2, 0, 1] means third clone, its first child tree, and that
// tree's second child.
juce::Array<int> CloneNode::getPathBelowNodes (juce::ValueTree tree) const
{
    juce::Array<int> path;
    const auto nodes = const_cast<CloneNode*> (this)->getNodeTree();

    while (tree.isValid() && tree != nodes)
    {
        auto parent = tree.getParent();
        path.insert (0, parent.indexOf (tree));
        tree = parent;
    }

    // The climb ran past the root, so tree lies outside the clones. The clone list itself gives an
    // empty path too.
    if (tree != nodes)
        path.clear();

    return path;
}

juce::Array<juce::ValueTree> CloneNode::collectCloneTrees (const juce::ValueTree& tree, int& cloneIndex) const
{
    juce::Array<juce::ValueTree> result;
    auto path = getPathBelowNodes (tree);
    cloneIndex = path.isEmpty() ? -1 : path[0];

    if (path.isEmpty())
        return result;

    const auto nodes = const_cast<CloneNode*> (this)->getNodeTree();

    for (int clone = 0; clone < nodes.getNumChildren(); ++clone)
    {
        auto t = nodes.getChild (clone);

        // Starts at 1 because the first entry names the clone, which the outer loop supplies: [2,
        // 0, 1] is looked up as [0, 0, 1], [1, 0, 1] and so on.
        for (int i = 1; i < path.size() && t.isValid(); ++i)
            t = t.getChild (path[i]);

        // An invalid tree holds the place of a missing counterpart, so that an index in the result
        // stays the clone's index.
        result.add (t.isValid() && t.getType() == tree.getType() ? t : juce::ValueTree());
    }

    return result;
}

juce::Array<juce::ValueTree> CloneNode::collectCounterparts (const juce::ValueTree& tree) const
{
    int own = -1;
    auto trees = collectCloneTrees (tree, own);

    // Must come before the invalid trees are dropped, since that shifts the indices and own would
    // then name another clone.
    if (own >= 0)
        trees.remove (own);

    trees.removeAllInstancesOf (juce::ValueTree());
    return trees;
}

void CloneNode::syncCloneProperty (const juce::ValueTree& tree, const juce::Identifier& id)
{
    // A clone's own bypass belongs to "NumClones".
    if (id == Keys::Bypassed && tree.getParent() == getNodeTree())
        return;

    // Setting the property on a counterpart calls this method again at once, and the guard ends
    // that round. It is kept per property, so a different property that changes in the course of
    // it is still mirrored.
    if (propertySyncGuard.contains (id))
        return;

    propertySyncGuard.add (id);
    const auto value = tree[id];

    for (auto t : collectCounterparts (tree))
        t.setProperty (id, value, getUndoManager());

    propertySyncGuard.removeAllInstancesOf (id);
}

void CloneNode::syncCloneConnections (const juce::ValueTree& child, bool wasAdded)
{
    if (connectionSyncGuard)
        return;

    const juce::ScopedValueSetter<bool> guard (connectionSyncGuard, true);
    auto* network = getRootNetwork();
    // A removed child no longer has a parent, so the listener supplies the list it was taken from.
    const auto list = wasAdded ? child.getParent() : connectionListener.getLastParent();

    if (network == nullptr || ! list.isValid())
        return;

    const auto nodes = getNodeTree();

    for (auto counterpart : collectCounterparts (list))
    {
        if (! wasAdded)
        {
            // Found by position, as the connection lists of matching clones run in the same order.
            counterpart.removeChild (connectionListener.getLastRemoveIndex(), getUndoManager());
            continue;
        }

        // A ValueTree can have one parent at a time, so each counterpart needs its own copy.
        auto copy = child.createCopy();
        const auto cloneIndex = getPathBelowNodes (counterpart)[0];

        // The copy points at the node at the same place in its own clone.
        if (auto* target = network->getNodeWithId (child[Keys::NodeId].toString()))
        {
            auto path = getPathBelowNodes (target->getValueTree());

            // An empty path means the target lies outside the clones; the copy then keeps its id,
            // and the connections of all clones lead to that same node. Otherwise a target at [0,
            // 0, 2] becomes [3, 0, 2] for the clone at index 3.
            if (! path.isEmpty())
            {
                auto t = nodes.getChild (cloneIndex);

                for (int i = 1; i < path.size() && t.isValid(); ++i)
                    t = t.getChild (path[i]);

                // No undo manager here: the copy isn't in the tree yet, and adding it below is the
                // step to undo.
                if (t.isValid())
                    copy.setProperty (Keys::NodeId, t[Keys::ID], nullptr);
            }
        }

        counterpart.addChild (copy, -1, getUndoManager());
    }
}

void CloneNode::updateDisplayedClones (const juce::var& value)
{
    displayedClones = parseDisplayedClones (value, getNodeTree().getNumChildren());
}

// Accepts commas and semicolons, single numbers and ranges, all counted from one. "1-3;5" with
// four clones sets bits 0, 1 and 2 and drops the 5.
juce::BigInteger CloneNode::parseDisplayedClones (const juce::var& value, int numExisting)
{
    juce::BigInteger displayed;

    auto entries = juce::StringArray::fromTokens (value.toString().replaceCharacter (';', ','), ",", "");
    entries.trim();
    entries.removeEmptyStrings();

    // Only clones that exist are flagged.
    const auto flag = [&displayed, numExisting] (int clone) {
        if (clone >= 1 && clone <= juce::jmin (numExisting, maxDuplicates))
            displayed.setBit (clone - 1);
    };

    for (const auto& e : entries)
    {
        if (e.containsChar ('-'))
        {
            auto pieces = juce::StringArray::fromTokens (e, "-", "");
            pieces.removeEmptyStrings();
            // A missing end reads as 0, so "3-" flags nothing. The end is capped before the loop,
            // which keeps a huge number from making it long.
            const auto start = pieces[0].getIntValue(), end = juce::jmin (pieces[1].getIntValue(), maxDuplicates);

            for (int i = juce::jmax (1, start); i <= end; ++i)
                flag (i);
        }
        else
        {
            flag (e.getIntValue());
        }
    }

    if (displayed.isZero())
        displayed.setBit (0);

    return displayed;
}

juce::BigInteger CloneNode::getShownDisplayedClones() const
{
    // Both the text and the clone count come from the shown tree, so the bits match the children
    // on display.
    return parseDisplayedClones (getShownProperty (Keys::DisplayedClones), getShownChildNodes().size());
}

int CloneNode::parseCloneCount (const juce::String& answer)
{
    const auto trimmed = answer.trimStart();

    // Catches an empty text as well as a sign: "-3" gives 0.
    if (! juce::CharacterFunctions::isDigit (trimmed[0]))
        return 0;

    // Read as 64 bits and limited before the cast, so "5000000000" gives 128 instead of wrapping;
    // "12 copies" gives 12.
    return (int) juce::jmin ((juce::int64) maxDuplicates, trimmed.getLargeIntValue());
}

void CloneNode::setShowClones (bool shouldShowAll)
{
    getValueTree().setProperty (Keys::ShowClones, shouldShowAll, getUndoManager());
}

void CloneNode::duplicateClones (int count)
{
    auto* network = getRootNetwork();

    if (network == nullptr || count < 1)
        return;

    count = juce::jmin (count, maxDuplicates);
    auto nodes = getNodeTree();
    const auto first = nodes.getChild (0);

    if (! first.isValid())
        return;

    // The clones after the first go, and their nodes with them once nothing refers to them:
    // they make room for the new ones.
    int leaving = 0;

    for (int i = 1; i < nodes.getNumChildren(); ++i)
        if (const auto clone = nodes.getChild (i); clone.hasType (Keys::Node))
            leaving += sizeOf (clone);

    // Asked before anything is changed, so a refusal leaves the clones and the undo history as
    // they were. The first clone stays, hence count - 1 insertions.
    if (const auto exceeded = network->findInsertionPastBounds (getValueTree(), { first }, count - 1, leaving); exceeded.isNotEmpty())
    {
        network->reportError ("Can't make " + juce::String (count) + " clones in `" + getId() + "`: " + exceeded);
        return;
    }

    auto* um = getUndoManager();

    if (um != nullptr)
        um->beginNewTransaction ("duplicate clones");

    // The new clones' slots bind once the network's lock is let go: their look-ups of the
    // holder's objects take the audio lock, under which other threads add to the holder's lists,
    // and which preparing takes before the network's.
    data::pimpl::dynamic_base::LaterBinds binds;

    {
        const DspNetwork::StructureScope sl (network);
        // Without the property, parsing falls back to showing clone 1, so no flags of the old
        // clones carry over.
        getValueTree().removeProperty (Keys::DisplayedClones, um);

        // Removes index 1 repeatedly, because the rest move up each time; index 0, the source of
        // the copies, is left alone.
        while (nodes.getNumChildren() > 1)
            nodes.removeChild (1, um);

        // A count of 1 adds nothing, which is how deleteClones gets its result.
        for (int i = 1; i < count; ++i)
        {
            juce::Array<DspNetwork::IdChange> changes;
            auto copy = network->cloneValueTreeWithNewIds (first, changes, true);
            // A tree without its node would be a clone that never runs.
            if (network->createFromValueTree (isPolyphonic(), copy, true) != nullptr)
                nodes.addChild (copy, -1, um);
        }
    }

    // A failed bind is reported on this node, and the new clones stay in the tree.
    try
    {
        binds.bindNow();
    }
    catch (const Error& e)
    {
        network->getErrorHandler().addError (this, e);
    }

    // The removed clones' nodes go once nothing refers to them, outside the lock: the network
    // posts their removal to the message thread.
    network->clear (false, true);
}
} // namespace patchgraph

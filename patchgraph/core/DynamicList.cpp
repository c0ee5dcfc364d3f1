/*
 * Keeps the outputs of a node in step with its value tree and delivers values to them while they
 * are being replaced. Changes to the children or their number lead to rebuildOrRetry, which builds
 * fresh slots and asks the network for a later attempt when a connection does not resolve. The
 * editing thread and the senders share the atomic recorded values and the slot list behind
 * slotLock. A sender records first and tries the lock second, while a rebuild publishes its slots
 * first and compares the recorded values second; this pairing keeps the latest value from getting
 * lost.
 */
#include "patchgraph/core/DynamicList.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"

#include <cmath>

namespace patchgraph::parameter
{
namespace Keys = NetworkKeys;

namespace
{
// Null without a node or network; tree edits made with a null undo manager still take place but
// cannot be undone.
juce::UndoManager* undoManagerOf (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    return network != nullptr ? network->getUndoManager() : nullptr;
}

juce::ValueTree connectionsOf (juce::ValueTree switchTarget, juce::UndoManager* um)
{
    // A ValueTree is a handle to shared data, so a child added to this by-value copy also appears
    // in the caller's tree.
    auto c = switchTarget.getChildWithName (Keys::Connections);

    if (! c.isValid())
    {
        c = juce::ValueTree (Keys::Connections);
        switchTarget.addChild (c, -1, um);
    }

    return c;
}
} // namespace

dynamic_list::MultiOutputSlot::MultiOutputSlot (NodeBase* n, const juce::ValueTree& target, double initialValue)
    : ConnectionSourceManager (n != nullptr ? n->getRootNetwork() : nullptr, connectionsOf (target, undoManagerOf (n))),
      switchTarget (target),
      node (n)
{
    // Without a target the holder only keeps it: the first target then receives it.
    holder->send (initialValue);
    // Listening starts in the body because rebuildConnections uses holder, switchTarget and node,
    // which are constructed only after the base class.
    initConnectionSourceListeners();
}

dynamic_list::MultiOutputSlot::~MultiOutputSlot()
{
    masterReference.clear();
}

void dynamic_list::MultiOutputSlot::rebuildConnections()
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    auto connections = connectionsOf (switchTarget, undoManagerOf (n));
    // A null chain is installed too: the holder then keeps the current value and passes it to the
    // next target it gets.
    holder->setParameter (n, buildTargetChain (n, connections, true));
}

bool dynamic_list::MultiOutputSlot::hasUnresolvedConnections() const
{
    // One bad connection among several is enough, as buildTargetChain then returns null for the
    // whole output.
    return holder->getTarget() == nullptr && switchTarget.getChildWithName (Keys::Connections).getNumChildren() > 0;
}

//==============================================================================
dynamic_list::dynamic_list() = default;

dynamic_list::~dynamic_list()
{
    // Turns weak references null before anything is torn down, so a retry still queued in the
    // network finds no list and ends.
    masterReference.clear();

    // Declared outside the locked scope, so the slots are destroyed after the lock has been
    // released.
    std::vector<std::unique_ptr<MultiOutputSlot>> gone;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (slotLock);
        std::swap (gone, slots);
        numOutputs.store (0);
    }
}

void dynamic_list::initialise (NodeBase* node)
{
    parentNode = node;

    if (node == nullptr)
        return;

    auto* um = undoManagerOf (node);
    auto tree = node->getValueTree();
    switchTargets = tree.getChildWithName (Keys::SwitchTargets);

    if (! switchTargets.isValid())
    {
        switchTargets = juce::ValueTree (Keys::SwitchTargets);
        tree.addChild (switchTargets, -1, um);
    }

    if (auto old = tree.getChildWithName (Keys::ModulationTargets); old.isValid())
        tree.removeChild (old, um);

    // The listener reports every stored child at once; one rebuild below covers them all.
    updating = true;
    switchTargetListener.setCallback (switchTargets, norvo::valuetree::AsyncMode::Synchronously,
                                      [this] (const juce::ValueTree& c, bool added) { onSwitchTargetChange (c, added); });
    updating = false;

    // At load the stored children rule; "NumParameters" only counts once it changes.
    numParameters.initialise (node);
    // The flag is set only after this call, so a callback that runs while it is being registered
    // does not resize the stored children.
    numParameters.setAdditionalCallback ([this] (const juce::Identifier& id, const juce::var& v) {
        if (followingNumParameters)
            updateNumParameters (id, v);
    });
    followingNumParameters = true;

    rebuildOrRetry();
}

void dynamic_list::setFixedNumOutputs (int n)
{
    numParameters.storeValue (n, undoManagerOf (getParentNode()));
    // The arguments are unused: the count is read from numParameters, which has just been stored.
    updateNumParameters ({}, {});
}

void dynamic_list::updateNumParameters (const juce::Identifier&, const juce::var&)
{
    if (! switchTargets.isValid())
        return;

    countProblem = numParameters.getValue() > maxRecordedOutputs ? "\"NumParameters\" of " + juce::String (numParameters.getValue())
                                                                       + " is more than the " + juce::String (maxRecordedOutputs)
                                                                       + " outputs a node can have"
                                                                 : juce::String();
    // Comes before the early return, so that an excessive count is reported even when the children
    // already match the limit.
    reportIfAny (countProblem);

    // A count of 200 becomes 128 and a negative one becomes 0.
    const auto wanted = juce::jlimit (0, maxRecordedOutputs, numParameters.getValue());
    const auto current = switchTargets.getNumChildren();

    if (wanted == current)
        return;

    auto* um = undoManagerOf (getParentNode());
    // Holds back the child listener, so going from 2 to 6 outputs causes one rebuild at the end
    // and not four.
    const juce::ScopedValueSetter<bool> svs (updating, true);

    // Removes from the end, so the remaining outputs keep their index and connections.
    while (switchTargets.getNumChildren() > wanted)
        switchTargets.removeChild (switchTargets.getNumChildren() - 1, um);

    while (switchTargets.getNumChildren() < wanted)
    {
        juce::ValueTree t (Keys::SwitchTarget);
        // Needs no undo step of its own: the new child is not in the tree yet, and adding it below
        // is the undoable action.
        t.addChild (juce::ValueTree (Keys::Connections), -1, nullptr);
        switchTargets.addChild (t, -1, um);
    }

    rebuildOrRetry();
}

void dynamic_list::onSwitchTargetChange (const juce::ValueTree&, bool)
{
    if (! updating)
        rebuildOrRetry();
}

void dynamic_list::rebuildOrRetry()
{
    // The rebuild stands first so that it runs even while a retry is pending; only a second
    // registration is skipped.
    if (rebuildMultiOutputSlots() || retryPending)
        return;

    auto* network = getParentNode() != nullptr ? getParentNode()->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    retryPending = true;
    juce::WeakReference<dynamic_list> safeThis (this);
    // The network may hold this function longer than the list lives, hence the weak reference; a
    // list that is gone counts as done.
    network->addPostInitFunction ([safeThis] { return safeThis == nullptr || safeThis->retryRebuild(); });
}

bool dynamic_list::retryRebuild()
{
    if (rebuildMultiOutputSlots())
    {
        retryPending = false;
        return true;
    }

    if (getParentNode() == nullptr || getParentNode()->getRootNetwork() == nullptr)
        return true;

    juce::StringArray outputs;

    // Outputs are counted from 1 in the message: indices 0 and 2 are reported as "1, 3".
    for (int i = 0; i < getNumOutputs(); ++i)
        if (auto* s = getSlot (i); s != nullptr && s->hasUnresolvedConnections())
            outputs.add (juce::String (i + 1));

    report ("Output " + outputs.joinIntoString (", ") + " is connected to a parameter that does not exist");
    return false;
}

void dynamic_list::reportIfAny (const juce::String& message) const
{
    if (message.isNotEmpty())
        report (message);
}

void dynamic_list::reportProblems() const
{
    reportIfAny (childProblem);
    reportIfAny (countProblem);
}

void dynamic_list::report (const juce::String& message) const
{
    auto* node = getParentNode();

    if (auto* network = node != nullptr ? node->getRootNetwork() : nullptr)
        network->getErrorHandler().addError (node, Error { Error::InitialisationError, 0, 0 }, message + " (" + node->getId() + ")");
}

bool dynamic_list::rebuildMultiOutputSlots()
{
    auto* node = getParentNode();

    // The write lock is held just for the swap, and the old slots are destroyed outside it. Until
    // the new list is published, senders find no slot and only record their values.
    std::vector<std::unique_ptr<MultiOutputSlot>> replaced;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (slotLock);
        std::swap (replaced, slots);
        numOutputs.store (0);
    }

    // The old outputs go before the new ones connect: going, they unmark their targets.
    while (! replaced.empty())
        replaced.pop_back();

    // With nothing to build there is nothing to resolve, so true keeps rebuildOrRetry from
    // queueing a retry.
    if (node == nullptr || ! switchTargets.isValid())
        return true;

    std::vector<std::unique_ptr<MultiOutputSlot>> built;
    std::vector<double> firstValues;
    childProblem = {};
    built.reserve ((size_t) switchTargets.getNumChildren());

    for (const auto& child : switchTargets)
    {
        // A child left out takes no index: the next "SwitchTarget" gets the number it would have
        // had.
        if (! child.hasType (Keys::SwitchTarget) || (int) built.size() == maxRecordedOutputs)
        {
            childProblem = "A \"" + child.getType().toString() + "\" child in place of an output is left out";
            continue;
        }

        // The new output takes over the value recorded for its index. It is kept in firstValues so
        // that the resend below can tell whether a newer one has arrived since.
        firstValues.push_back (getLastValue ((int) built.size()));
        built.push_back (std::make_unique<MultiOutputSlot> (node, child, firstValues.back()));
    }

    {
        const norvo::SpinReadWriteLock::WriteScope ws (slotLock);
        std::swap (built, slots);
        numOutputs.store ((int) slots.size());
    }

    bool resolved = true;

    // Reads slots without the lock, since only the thread that edits the tree, which runs this,
    // swaps them. The resend is a statement of its own, so it also reaches outputs that follow an
    // unresolved one.
    for (int i = 0; i < (int) slots.size(); ++i)
    {
        resendUntilStable (*slots[(size_t) i], i, firstValues[(size_t) i]);
        resolved = resolved && ! slots[(size_t) i]->hasUnresolvedConnections();
    }

    reportIfAny (childProblem);

    // Runs after the new slots are published, so the callback can already reach them through
    // getSlot.
    if (rebuildCallback)
        rebuildCallback ((int) slots.size());

    return resolved;
}

// A send that came while the outputs were swapped was skipped, and one that raced with the
// new output's first value may have been overtaken by it: send again until the recorded value
// is the one that went out last.
void dynamic_list::resendUntilStable (MultiOutputSlot& slot, int index, double sent)
{
    if (index >= maxRecordedOutputs)
        return;

    // If a slot was built with 0.2 and 0.7 was recorded during the swap, 0.7 is sent and the
    // record is read again; the loop ends once both agree. A NaN would never compare equal and
    // would keep it running, so it depends on sendTo recording finite values only.
    for (auto v = lastValues[(size_t) index].load(); v != sent; v = lastValues[(size_t) index].load())
    {
        slot.getHolder().send (v);
        sent = v;
    }
}

void dynamic_list::sendTo (int index, double v) noexcept
{
    // No target takes a non-finite value; recording one would only come back with a rebuild.
    if (index < 0 || ! std::isfinite (v))
        return;

    // Must come before the lock attempt: if that fails, the rebuild finds the value here and sends
    // it.
    if (index < maxRecordedOutputs)
        lastValues[(size_t) index].store (v);

    const norvo::SpinReadWriteLock::TryReadScope rs (slotLock);

    if (rs.hasReadAccess() && index < (int) slots.size())
        slots[(size_t) index]->getHolder().send (v);
}

double dynamic_list::getLastValue (int index) const noexcept
{
    return (index >= 0 && index < maxRecordedOutputs) ? lastValues[(size_t) index].load() : 0.0;
}

double dynamic_list::getDisplayValue (int index) const
{
    // Waits for the lock, unlike sendTo, and keeps the slot alive while its holder is read.
    const norvo::SpinReadWriteLock::ReadScope rs (slotLock);

    if (index >= 0 && index < (int) slots.size())
        return slots[(size_t) index]->getHolder().getLastValue();

    return getLastValue (index);
}

// Takes no lock, and the pointer is valid only until the next rebuild, so fetch it again rather
// than keep it.
dynamic_list::MultiOutputSlot* dynamic_list::getSlot (int index) const
{
    return (index >= 0 && index < (int) slots.size()) ? slots[(size_t) index].get() : nullptr;
}
} // namespace patchgraph::parameter

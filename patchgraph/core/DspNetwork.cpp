#include "patchgraph/core/DspNetwork.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/LockFreeDispatcher.h"
#include "engine/core/controller/WorkerMessageLock.h"

#include "patchgraph/core/ActiveNetworkUse.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/EndBetweenMessages.h"
#include "patchgraph/core/FrontendHostFactory.h"
#include "patchgraph/core/ScriptLockWithin.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/core/routing/GlobalRoutingManager.h"
#include "patchgraph/core/routing/LocalCable.h"
#include "engine/core/processors/Processor.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
norvo::ProcessorModelHost* getHostOf (norvo::Processor* p)
{
    return p != nullptr ? p->getModelHost() : nullptr;
}

void setDefault (juce::ValueTree& tree, const juce::Identifier& id, const juce::var& value)
{
    if (! tree.hasProperty (id))
        tree.setProperty (id, value, nullptr);
}

// Walked without recursion and before any node is made, so that a tree past a bound costs no
// more than its walk and leaves nothing half-built. The top node sits in that many containers,
// and room nodes may come in; tooMany says what one more would do. Counts the nodes it walks.
juce::String findBoundExceeded (const juce::ValueTree& topTree, int containersAbove, int room, const juce::String& tooMany, int& numNodes)
{
    struct Entry
    {
        juce::ValueTree node;
        int depth;
    };

    std::vector<Entry> pending { { topTree, containersAbove } };
    numNodes = 0;

    while (! pending.empty())
    {
        const auto [node, depth] = pending.back();
        pending.pop_back();

        if (depth > DspNetwork::maxNestingDepth)
            return "the nodes are nested deeper than " + juce::String (DspNetwork::maxNestingDepth) + " containers";

        if (++numNodes > room)
            return tooMany;

        if (node.getChildWithName (Keys::Parameters).getNumChildren() > DspNetwork::maxNumParameters)
            return "node `" + node[Keys::ID].toString() + "` has more than " + juce::String (DspNetwork::maxNumParameters) + " parameters";

        for (const auto& child : node.getChildWithName (Keys::Nodes))
            if (child.hasType (Keys::Node))
                pending.push_back ({ child, depth + 1 });
    }

    return {};
}

juce::String tooManyNodes()
{
    return "it would hold more than " + juce::String (DspNetwork::maxNumNodes) + " nodes";
}

// Audio thread: the lock an audio access reads, so an owner's call made inside the render
// finds that read rather than take it again.
const norvo::SpinReadWriteLock* lockReadBy (DspNetwork::Holder* h, bool reads) noexcept
{
    return reads && h != nullptr ? &h->getNetworkLock() : nullptr;
}
} // namespace

DspNetwork::DspNetwork (norvo::Processor* owner, juce::ValueTree networkTree, bool isPolyphonic,
                        plexo::ExternalDataHolder* dataHolder)
    : ConstScriptingObject (owner, 2),
      ControlledObject (getHostOf (owner)),
      polyphonic (isPolyphonic),
      holder (dynamic_cast<Holder*> (owner)),
      data (networkTree),
      treeRelay (TreeRelay::make (data))
{
    // First: the reports below name the network.
    idListener.setCallback (data, { Keys::ID }, norvo::valuetree::AsyncMode::Synchronously,
                            [this] (const juce::Identifier&, const juce::var& newValue) { publishedId.set (newValue.toString()); });

    polyHandler.setEnabled (polyphonic);
    polyHandler.setTempoSyncer (&tempoSyncer);
    tempoSyncer.modValue = &networkModValue;

    if (auto* mc = getMainController())
        mc->addTempoListener (&tempoSyncer);

    addPostInitFunction ([this] { return connectEventDataBroadcaster(); });

    auto* controller = getMainController();
    localCableManager = juce::var (new routing::local_cable_base::Manager (controller != nullptr ? controller->getGlobalUIUpdater() : nullptr, getUndoManager()));

    setDefault (data, Keys::AllowCompilation, false);
    setDefault (data, Keys::AllowPolyphonic, polyphonic);
    setDefault (data, Keys::CompileChannelAmount, 2);
    setDefault (data, Keys::HasTail, true);
    setDefault (data, Keys::SuspendOnSilence, false);
    hasTail.referTo (data, Keys::HasTail, &undoManager, true);
    suspendOnSilence.referTo (data, Keys::SuspendOnSilence, &undoManager, false);
    setDefault (data, Keys::Version, "0.0.0");

    externalDataHolder = dataHolder != nullptr ? dataHolder : dynamic_cast<plexo::ExternalDataHolder*> (owner);

    ownedFactories = NodeFactory::createLibraryFactories (this);

    if (holder != nullptr)
        ownedFactories.push_back (std::make_unique<norvo::FrontendHostFactory> (this));

    for (auto& f : ownedFactories)
        factories.add (f.get());

    const auto rootTree = data.getChild (0);
    int numNodes = 0;
    const auto exceeded = findBoundExceeded (rootTree, 0, maxNumNodes, "it holds more than " + juce::String (maxNumNodes) + " nodes", numNodes);
    NodeBase* newRoot = nullptr;

    if (exceeded.isEmpty())
    {
        newRoot = createFromValueTree (true, rootTree);
    }

    if (newRoot != nullptr)
    {
        root = newRoot;
        parameterHandler.root = newRoot;
    }
    else if (exceeded.isNotEmpty())
    {
        // The tree is kept as it came, so that saving the instance loses nothing of it.
        reportError ("DSP network `" + getId() + "` is not built: " + exceeded);
    }
    else if (rootTree.isValid())
    {
        // Nothing would tell the user why the network stays silent otherwise.
        reportError ("DSP network `" + getId() + "`: can't create the root node with factory path `"
                     + rootTree[Keys::FactoryPath].toString() + "`");
    }

    // Checked on the message thread, where the network is found through its target. The change
    // is posted from the changing thread rather than through the listener's own queue: that
    // queue's delivery may run while the listener goes with the network on a script's thread.
    if (root != nullptr)
        rootIdListener.setCallback (root->getValueTree(), { Keys::ID }, norvo::valuetree::AsyncMode::Synchronously,
                                    [target = messageThreadTarget.getHandle()] (const juce::Identifier& id, const juce::var& v) {
                                        juce::MessageManager::callAsync ([target, id, v] {
                                            target.call ([&] (DspNetwork& n) { n.checkRootId (id, v); });
                                        });
                                    });

    // The views' writes through the relay are the user's edits.
    treeRelay->setEditRunner ([target = messageThreadTarget.getHandle()] (std::function<void()> edit) {
        target.call ([&edit] (DspNetwork& n) { n.performUserEdit (std::move (edit)); });
    });

    // The views' reads of trees the relay does not hold: other threads write them only under
    // the script lock, so they are read under one try of it, which never waits.
    treeRelay->setOutsideReader ([mc = getMainController()] (const std::function<void()>& read) {
        const ScriptLockWithin sl (mc, 0);

        if (! sl.isHeld())
            return false;

        read();
        return true;
    });

    registerScriptApi();
    selectionUpdater = std::make_unique<SelectionUpdater> (*this);

    // The network may go on a script's thread before this runs: it is found through the target.
    juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle()] {
        target.call ([] (DspNetwork& n) { n.selectionUpdater->startListening(); });
    });

    stopTimer();

    // The listener replays every node tree as it starts: the list is ordered once after that,
    // not once for each of them.
    nodeOrderListener.setTypesToWatch ({ Keys::Nodes });
    replayingNodeTrees = true;
    nodeOrderListener.setCallback (data, norvo::valuetree::AsyncMode::Synchronously, [this] (const juce::ValueTree&, bool) {
        if (! replayingNodeTrees)
            nodeOrderStale.store (true);
    });
    replayingNodeTrees = false;
    reorderNodeList();

    nodeRemovalListener.setTypesToWatch ({ Keys::Nodes });
    nodeRemovalListener.setCallback (data, norvo::valuetree::AsyncMode::Synchronously,
                                     [this] (const juce::ValueTree& child, bool wasAdded) {
                                         if (! wasAdded && child.hasType (Keys::Node))
                                             if (auto* n = getNodeForValueTree (child))
                                                 errorHandler.removeError (n, Error::AnyError);
                                     });

    runPostInitCallbacks();

    // A compiled form handed over while the factories were made came from the tree as the
    // nodes have now completed it.
    if (projectNodeHolder.isLoaded())
        projectNodeHolder.rememberSource();
}

juce::String DspNetwork::findInsertionPastBounds (const juce::ValueTree& containerTree, const juce::Array<juce::ValueTree>& nodeTrees, int copies,
                                                  int nodesLeaving) const
{
    if (copies < 1)
        return {};

    const auto containersAbove = NodeBase::nestingOf (containerTree) + 1;
    auto room = juce::jlimit (0, maxNumNodes, maxNumNodes - nodes.size() + juce::jmax (0, nodesLeaving));

    for (const auto& t : nodeTrees)
    {
        if (! t.hasType (Keys::Node))
            continue;

        // Walked once for all its copies: each node of it counts that many times.
        int numNodes = 0;
        const auto exceeded = findBoundExceeded (t, containersAbove, room / copies, tooManyNodes(), numNodes);

        if (exceeded.isNotEmpty())
            return exceeded;

        room -= copies * numNodes;
    }

    return {};
}

void* DspNetwork::operator new (std::size_t size)
{
    return ::operator new (size);
}

void DspNetwork::operator delete (void* allocation) noexcept
{
    ::operator delete (allocation);
}

void DspNetwork::operator delete (DspNetwork* network, std::destroying_delete_t)
{
    // Once no posted call finds it (the selection's set-up is one), whether an editor may have
    // found it is known for good.
    network->messageThreadTarget.clear();

    // Its last hold may be a script's variable let go of under the script lock, while the message
    // thread waits for that lock: the end here would wait for that thread for good. While the
    // instance goes, its queue of jobs goes too, and the end stays here.
    auto* instance = network->getMainController();

    if (detail::handsItsEnd (network->mayBeReachedByViews()) && (instance == nullptr || ! instance->isBeingDeleted()))
    {
        juce::ReferenceCountedArray<DspNetwork> hold;
        hold.add (network);

        if (instance != nullptr)
            letGoOnTheMessageThread (*instance, std::move (hold));
        else
            detail::postLastHold ([h = std::move (hold)]() mutable { h.clear(); });

        return;
    }

    auto* allocation = dynamic_cast<void*> (network);
    network->~DspNetwork();
    ::operator delete (allocation);
}

void DspNetwork::letGoOnTheMessageThread (norvo::MainController& instance, juce::ReferenceCountedArray<DspNetwork> going)
{
    instance.getLockFreeDispatcher().dispatchOnMessageThread (instance.getMainSynthChain(), [going] (norvo::Dispatchable*) mutable {
        while (! going.isEmpty())
            going.remove (0);

        return norvo::Dispatchable::Status::Done;
    });
}

DspNetwork::~DspNetwork()
{
    // Before anything, and before the message thread's lock below: a script's call of one of its
    // parts may run beside this end (on the message thread it takes no script lock, as a script
    // holding that may wait for the message thread). Such a call under way finishes first.
    partsGate.beginEnd();

    // Next: a call posted to the message thread that has found the network finishes before
    // anything of it goes, and none finds it from now on. Only then does the network know for
    // good whether an editor may have found it: the selection's set-up is such a call.
    messageThreadTarget.clear();

    // Elsewhere than on the message thread, a network an editor may have found goes whole under
    // that thread's lock: its views read the network, its root and its nodes between messages,
    // and must find them whole or gone, never half freed. The updater below took that lock anyway.
    // So does one whose timers ran: a timer stopped from another thread does not wait for its
    // callback, which may be under way on the message thread, or about to begin there.
    const bool shown = selectionUpdater != nullptr && selectionUpdater->isListening();

    if (mayBeReachedByViews() && ! juce::MessageManager::existsAndIsCurrentThread())
        goingUnderMessageLock.emplace();

    // A node held elsewhere (a script's variable) outlives the network and goes the same way.
    if (shown)
    {
        if (root != nullptr)
            root->markShown();

        for (auto* list : { &nodes, &releasedNodes })
            for (auto* n : *list)
                n->markShown();
    }

    treeRelay->leaveTree();
    stopTimer();
    retryTimer.stopTimer();
    root = nullptr;
    selectionUpdater = nullptr;

    if (auto* cables = routing::local_cable_base::Manager::getFor (this))
        cables->setClosing();

    releasedNodes.clear();

    while (! nodes.isEmpty())
    {
        removeFromIdIndex (nodes.getLast().get());
        nodes.removeLast();
    }

    if (auto* mc = getMainController())
        mc->removeTempoListener (&tempoSyncer);

    masterReference.clear();
    factories.clear();

    while (! ownedFactories.empty())
        ownedFactories.pop_back();
}

juce::Identifier DspNetwork::getObjectName() const
{
    static const juce::Identifier name ("DspNetwork");
    return name;
}

void DspNetwork::assign (int, const juce::var&)
{
}

juce::String DspNetwork::getDebugValue() const
{
    return getId();
}

juce::var DspNetwork::getAssignedValue (int index) const
{
    if (auto* n = getNodeList()[index].get())
        return juce::var (n);

    return juce::var (new juce::DynamicObject());
}

int DspNetwork::getCachedIndex (const juce::var& indexExpression) const
{
    if (indexExpression.isString())
    {
        const auto id = indexExpression.toString();
        const auto& list = getNodeList();

        for (int i = 0; i < list.size(); ++i)
            if (list[i]->getId() == id)
                return i;
    }

    return (int) indexExpression;
}

bool DspNetwork::performUserEdit (std::function<void()> edit)
{
    return runUserEdit (nullptr, std::move (edit), userEditWaitMs);
}

bool DspNetwork::performUserValueEdit (const void* key, std::function<void()> edit)
{
    return runUserEdit (key, std::move (edit), 0);
}

bool DspNetwork::runUserEdit (const void* key, std::function<void()> edit, int waitMs)
{
    if (! edit)
        return true;

    // A part of an edit that runs, or the first edit while none is kept, goes at once if it can.
    if (runningUserEdit || pendingUserEdits.empty())
    {
        const ScriptLockWithin sl (getMainController(), waitMs);

        if (sl.isHeld())
        {
            const juce::ScopedValueSetter<bool> running (runningUserEdit, true);
            edit();
            return true;
        }
    }

    if (key != nullptr)
    {
        const auto kept = std::find_if (pendingUserEdits.begin(), pendingUserEdits.end(), [key] (const auto& p) { return p.key == key; });

        if (kept != pendingUserEdits.end())
        {
            kept->edit = std::move (edit);
            return false;
        }
    }

    pendingUserEdits.push_back ({ key, std::move (edit) });
    postUserEditRetry();
    return false;
}

bool DspNetwork::isUserValueEditKept (const void* key) const noexcept
{
    return key != nullptr && std::any_of (pendingUserEdits.begin(), pendingUserEdits.end(), [key] (const auto& p) { return p.key == key; });
}

void DspNetwork::postUserEditRetry()
{
    if (std::exchange (userEditRetryPosted, true))
        return;

    // Through a timer rather than the queue: a call posted again and again would keep a pass of
    // the message loop from ending while a script holds the lock.
    startRetryTimer();
}

void DspNetwork::startRetryTimer()
{
    timersStarted.store (true);

    if (! retryTimer.isTimerRunning())
        retryTimer.startTimer (retryDelayMs);
}

void DspNetwork::RetryTimer::timerCallback()
{
    stopTimer();

    // Found through the target like the posted calls: none runs once the network began to go.
    network.messageThreadTarget.getHandle().call ([] (DspNetwork& n) { n.runRetries(); });
}

void DspNetwork::runRetries()
{
    if (std::exchange (userEditRetryPosted, false))
        runPendingUserEdits();

    if (std::exchange (releaseRetryPosted, false))
        performUserEdit ([this] { releaseNodesHeldNowhereElse(); });
}

void DspNetwork::runPendingUserEdits()
{
    if (pendingUserEdits.empty())
        return;

    // A retry only tries: while a compilation holds the lock, every turn that waited would take
    // that wait from the editor's frames.
    const ScriptLockWithin sl (getMainController(), 0);

    if (! sl.isHeld())
    {
        postUserEditRetry();
        return;
    }

    const juce::ScopedValueSetter<bool> running (runningUserEdit, true);

    while (! pendingUserEdits.empty())
    {
        auto edit = std::move (pendingUserEdits.front().edit);
        pendingUserEdits.pop_front();
        edit();
    }
}

void DspNetwork::timerCallback()
{
    // A script's write may be recording into the history: the step starts at a later tick then.
    if (undoGestures == 0)
        if (const ScriptLockWithin sl (getMainController(), 0); sl.isHeld())
            undoManager.beginNewTransaction();
}

void DspNetwork::beginUndoGesture()
{
    if (undoGestures++ == 0)
        performUserEdit ([this] { undoManager.beginNewTransaction(); });
}

void DspNetwork::endUndoGesture()
{
    if (undoGestures > 0 && --undoGestures == 0)
        performUserEdit ([this] { undoManager.beginNewTransaction(); });
}

void DspNetwork::UndoGesture::begin (DspNetwork* network)
{
    end();
    held = network;

    if (network != nullptr)
        network->beginUndoGesture();
}

void DspNetwork::UndoGesture::end()
{
    if (auto* network = held.get())
        network->endUndoGesture();

    held = nullptr;
}

juce::UndoManager* DspNetwork::getUndoManager()
{
    // Edits made while an undo or redo runs must not record steps of their own, nor do nodes built
    // for another holder (a preview), which undo would take back out of sight.
    if (! undoEnabled || undoManager.isPerformingUndoRedo() || currentNodeHolder != nullptr)
        return nullptr;

    return &undoManager;
}

bool DspNetwork::stepThroughHistory (bool forward)
{
    // A step rewrites data slots' "Index" as the slot menu and a script's choice do.
    const juce::ScopedLock choice (data::pimpl::dynamic_base::getChoiceLock());
    auto* um = getUndoManager();

    if (um == nullptr || ! (forward ? um->redo() : um->undo()))
        return false;

    // A step replays the tree as it was, but the places around it may have changed unrecorded
    // since: the whole tree is checked, once per step.
    const auto rootTree = root != nullptr ? root->getValueTree() : juce::ValueTree();
    int numNodes = 0;
    const auto exceeded = rootTree.isValid() ? findBoundExceeded (rootTree, 0, maxNumNodes, tooManyNodes(), numNodes) : juce::String();

    if (exceeded.isEmpty())
        return true;

    if (forward)
        um->undo();
    else
        um->redo();

    reportError (juce::String (forward ? "Can't redo" : "Can't undo") + " the last step in network `" + getId() + "`: " + exceeded);
    return false;
}

void DspNetwork::setUndoEnabled (bool shouldBeEnabled)
{
    undoEnabled = shouldBeEnabled;

    // Edits that come within one tick belong to one step.
    if (undoEnabled)
    {
        timersStarted.store (true);
        startTimer (1500);
    }
    else
        stopTimer();
}

DspNetwork* DspNetwork::getOutermostNetwork() noexcept
{
    auto* n = this;

    while (auto* p = n->getParentNetwork())
        n = p;

    return n;
}

void DspNetwork::prepareToPlay (double sampleRate, double blockSize)
{
    runPostInitCallbacks();

    // A host's or a script's numbers: a rate that is no positive number prepares nothing, and a
    // rate or block past its bound is refused, the network kept as it was prepared.
    if (! (sampleRate > 0.0))
        return;

    if (! (sampleRate <= ProcessSpecs::maxSampleRate))
    {
        reportError ("DSP network `" + getId() + "` can't be prepared for a sample rate of " + juce::String (sampleRate)
                     + ": the highest sample rate is " + juce::String (ProcessSpecs::maxSampleRate, 0, false));
        return;
    }

    if (blockSize > (double) maxBlockSize)
    {
        reportError ("DSP network `" + getId() + "` can't be prepared for a block size of " + juce::String (blockSize, 0, false)
                     + ": the largest block size is " + juce::String (maxBlockSize));
        return;
    }

    std::optional<norvo::SpinReadWriteLock::WriteOrMarkScope> guard;

    if (auto* h = holder.get())
        guard.emplace (h->getNetworkLock(), isInitialised());

    // Made once and kept: a script's block on another thread may be using it.
    if (asideRoomStorage == nullptr)
    {
        asideRoomStorage = std::make_unique<AsideRoom>();
        asideRoom.store (asideRoomStorage.get(), std::memory_order_release);
    }

    preparedSampleRate = sampleRate;
    currentSpecs.sampleRate = sampleRate;
    currentSpecs.blockSize = norvo::saturatingCast<int> (blockSize);

    if (currentSpecs.numChannels == 0)
        return;

    try
    {
        if (root != nullptr)
        {
            errorHandler.removePreparationErrors (root.get());
            currentSpecs.voiceIndex = getOutermostNetwork()->getPolyHandler();
            root->prepare (currentSpecs);
            runPostInitCallbacks();
            root->reset();
        }
    }
    catch (const Error& e)
    {
        // Containers record their children's errors; what reaches here belongs to the root.
        errorHandler.addError (root.get(), e);
    }

    // A failing check of the frozen node reaches the caller; the guard is released on the way.
    if (projectNodeHolder.isActive())
        projectNodeHolder.prepare (currentSpecs);

    initialised.store (true);
}

void DspNetwork::process (BlockData& block)
{
    if (! isInitialised())
        return;

    if (projectNodeHolder.isActive())
    {
        std::optional<ProfilingScope> profiling;

        if (root != nullptr)
            profiling.emplace (*root, block.numSamples);

        projectNodeHolder.process (block);
        return;
    }

    const AudioAccess access (*this);
    const NetworkLockRead readHere (lockReadBy (holder.get(), access.reader.has_value() && access.granted));

    if (access.granted && errorHandler.getNumErrors() == 0 && root != nullptr)
        root->process (block);
}

DspNetwork::AudioAccess::AudioAccess (DspNetwork& n)
{
    if (auto* h = n.holder.get())
    {
        reader.emplace (h->getNetworkLock());
        granted = reader->hasReadAccess();
    }
}

void DspNetwork::passEvent (norvo::NorvoEvent& e)
{
    if (projectNodeHolder.isActive())
        projectNodeHolder.getCompiledNode().handleEvent (e);
    else if (root != nullptr)
        root->processEvent (e);
}

void DspNetwork::reset()
{
    std::optional<norvo::SpinReadWriteLock::WriteScope> writer;

    if (auto* h = holder.get())
        writer.emplace (h->getNetworkLock());

    resetInRender();
}

void DspNetwork::resetInRender()
{
    if (projectNodeHolder.isActive())
        projectNodeHolder.reset();
    else if (root != nullptr)
        root->reset();
}

DspNetwork::VoiceScope::VoiceScope (DspNetwork& n, int voiceIndex) noexcept
{
    if (auto* outer = n.getOutermostNetwork(); outer->isPolyphonic())
    {
        handler = outer->getPolyHandler();
        handler->setVoiceIndex (voiceIndex);
    }
}

DspNetwork::VoiceScope::~VoiceScope()
{
    if (handler != nullptr)
        handler->setVoiceIndex (-1);
}

// Audio thread. Only the read side is tried: a voice start never waits for an edit.
void DspNetwork::startVoice (int voiceIndex, const norvo::NorvoEvent& e)
{
    if (! isInitialised())
        return;

    const AudioAccess access (*this);
    const NetworkLockRead readHere (lockReadBy (holder.get(), access.reader.has_value() && access.granted));

    if (! access.granted || errorHandler.getNumErrors() != 0 || (root == nullptr && ! projectNodeHolder.isActive()))
        return;

    const VoiceScope voice (*this, voiceIndex);

    {
        auto* resetter = getOutermostNetwork()->getPolyHandler()->getVoiceResetter();
        const auto previous = resetter != nullptr ? std::exchange (resetter->voiceStarting, voiceIndex) : -1;

        if (projectNodeHolder.isActive())
            projectNodeHolder.reset();
        else
            root->reset();

        if (resetter != nullptr)
            resetter->voiceStarting = previous;
    }

    auto copy = e;
    passEvent (copy);
}

// Audio thread.
void DspNetwork::sendEventToVoice (int voiceIndex, const norvo::NorvoEvent& e)
{
    if (! isInitialised())
        return;

    const AudioAccess access (*this);
    const NetworkLockRead readHere (lockReadBy (holder.get(), access.reader.has_value() && access.granted));

    if (! access.granted || errorHandler.getNumErrors() != 0)
        return;

    std::optional<VoiceScope> voice;

    if (voiceIndex >= 0)
        voice.emplace (*this, voiceIndex);

    auto copy = e;
    passEvent (copy);
}

// Audio thread.
void DspNetwork::processVoice (int voiceIndex, BlockData& block)
{
    const VoiceScope voice (*this, voiceIndex);
    process (block);
}

norvo::ScriptParameterHandler& DspNetwork::getParameterHandler() noexcept
{
    if (projectNodeHolder.isActive())
        return projectNodeHolder;

    return parameterHandler;
}

void DspNetwork::setUseFrozenNode (bool shouldBeFrozen)
{
    if (! projectNodeHolder.isLoaded() || projectNodeHolder.isActive() == shouldBeFrozen)
        return;

    projectNodeHolder.setEnabled (shouldBeFrozen);
    reset();
}

bool DspNetwork::hashMatches() const
{
    return ! projectNodeHolder.isLoaded() || projectNodeHolder.matchesSource();
}

void DspNetwork::checkRootId (const juce::Identifier&, const juce::var& newValue)
{
    if (root == nullptr)
        return;

    if (newValue.toString() == getId())
    {
        errorHandler.removeError (root.get(), Error::RootIdMismatch);
        return;
    }

    errorHandler.addError (root.get(), Error { Error::RootIdMismatch, 0, 0 },
                           "ID mismatch between DSP network file and root container.  \n> Rename the root container back to `"
                               + getId() + "` in order to clear this error.");
}

void DspNetwork::refreshNodeOrder() const
{
    if (! nodeOrderStale.load())
        return;

    // Two readers must not sort at once; the second finds the list in order.
    const juce::SpinLock::ScopedLockType sl (nodeOrderLock);

    if (nodeOrderStale.exchange (false))
        const_cast<DspNetwork*> (this)->reorderNodeList();
}

void DspNetwork::reorderNodeList()
{
    // Positions in a map: the listener replays every node of a loaded tree, so this runs often.
    std::unordered_map<NodeBase*, int> order;

    if (root != nullptr)
        root->forEachNode ([&order] (juce::WeakReference<NodeBase> n) {
            order.emplace (n.get(), (int) order.size());
            return false;
        });

    struct ByTreeOrder
    {
        const std::unordered_map<NodeBase*, int>& order;

        int positionOf (NodeBase* n) const
        {
            const auto it = order.find (n);
            return it != order.end() ? it->second : -1;
        }

        int compareElements (NodeBase* a, NodeBase* b) const { return positionOf (a) - positionOf (b); }
    };

    ByTreeOrder sorter { order };
    nodes.sort (sorter, false);
}

bool DspNetwork::isSelected (NodeBase* node) const
{
    return selection.isSelected (node);
}

void DspNetwork::addToSelection (NodeBase* node, juce::ModifierKeys modifiers)
{
    const auto anyModifier = modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown();

    if (anyModifier && node != nullptr)
        for (auto* p = node->getParentNode(); p != nullptr; p = p->getParentNode())
            if (isSelected (p))
                return;

    if (selection.getNumSelected() == 1 && selection.getSelectedItem (0).get() == node)
    {
        selection.deselectAll();
        return;
    }

    if (node == nullptr)
        return;

    if (modifiers.isShiftDown())
    {
        if (! isSelected (node))
            selection.addToSelection (node);
    }
    else if (modifiers.isCommandDown())
    {
        if (isSelected (node))
            selection.deselect (node);
        else
            selection.addToSelection (node);
    }
    else if (isSelected (node))
    {
        for (int i = selection.getNumSelected(); --i >= 0;)
            if (selection.getSelectedItem (i).get() != node)
                selection.deselect (selection.getSelectedItem (i));
    }
    else
    {
        selection.selectOnly (node);
    }
}

DspNetwork::SelectionUpdater::SelectionUpdater (DspNetwork& n) : network (n)
{
}

void DspNetwork::SelectionUpdater::startListening()
{
    network.selection.addChangeListener (this);
    registered = true;
}

DspNetwork::SelectionUpdater::~SelectionUpdater()
{
    if (! registered.load())
        return;

    // The selection's listener list belongs to the message thread.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        network.selection.removeChangeListener (this);
    }
    else
    {
        const norvo::WorkerMessageLock mm;
        network.selection.removeChangeListener (this);
    }
}

void DspNetwork::SelectionUpdater::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto& items = network.selection.getItemArray();

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->selectionChanged (items);
}

DspNetwork::AllVoicesScope::AllVoicesScope (DspNetwork* n)
    : mark (n != nullptr ? n->getOutermostNetwork()->getPolyHandler() : nullptr)
{
}

DspNetwork::ProfilingScope::ProfilingScope (NodeBase& n, int samples) : node (n), numSamples (samples)
{
    if (auto* network = n.getRootNetwork(); network != nullptr && network->isCpuProfilingEnabled())
    {
        active = true;
        start = juce::Time::getMillisecondCounterHiRes();
    }
}

DspNetwork::ProfilingScope::~ProfilingScope()
{
    if (active)
        node.addProfilingTime (juce::Time::getMillisecondCounterHiRes() - start, numSamples);
}

void DspNetwork::refuseChangeInsideABlock() const
{
    if (auto* h = holder.get(); h != nullptr && NetworkLockRead::isReadHere (h->getNetworkLock()))
        throw juce::String ("DSP network `" + getId() + "` can't be changed while a block of its module's networks runs");

    if (routing::GlobalRoutingManager::Cable::isDeliveringOnThisThread())
        throw juce::String ("DSP network `" + getId() + "` can't be changed inside a synchronous cable callback");
}

DspNetwork::StructureScope::StructureScope (DspNetwork* n)
{
    if (auto* h = n != nullptr ? n->getNetworkHolder() : nullptr)
        guard.emplace (h->getNetworkLock(), n->isInitialised());
}

DspNetwork::ScopedNodeHolder::ScopedNodeHolder (DspNetwork& n, NodeBase::Holder* holderToUse)
    : network (n), previous (n.currentNodeHolder)
{
    network.currentNodeHolder = holderToUse == static_cast<NodeBase::Holder*> (&n) ? nullptr : holderToUse;
}

DspNetwork::ScopedNodeHolder::~ScopedNodeHolder()
{
    network.currentNodeHolder = previous;
}

bool DspNetwork::connectEventDataBroadcaster()
{
    auto* mc = getMainController();
    auto* manager = mc != nullptr ? dynamic_cast<routing::GlobalRoutingManager*> (mc->getGlobalRoutingManager()) : nullptr;

    if (manager == nullptr)
        return false;

    routingManager = manager;
    tempoSyncer.routing = &manager->getEventDataBroadcaster();
    tempoSyncer.eventData = &manager->getEventDataTable();
    return true;
}
} // namespace patchgraph

/*
 * Keeps a node's live state in step with its value tree while the message, scripting and audio
 * threads use it. Changes are written to the tree, and a synchronous listener carries bypass, id
 * and name from there into state that other threads can read. What the editor shows comes from the
 * network's tree relay, or from the tree itself when the relay does not hold it. Changes of the
 * parameter list take the network's structure scope first and the list's spin lock second. A
 * node's end is staged before its destructor, so that links from outside are cut while it is still
 * whole.
 */
#include "patchgraph/core/NodeBase.h"

#include "base/SaturatingCast.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/EndBetweenMessages.h"
#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/core/PartScriptCalls.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/processors/Processor.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace patchgraph
{
namespace Keys = NetworkKeys;

NodeBase::Holder::~Holder()
{
    // The nodes go before the weak references are cleared, so a node that ends here can still
    // reach its holder through one.
    root = nullptr;
    nodes.clear();
    masterReference.clear();
}

void NodeBase::BypassLink::setBypassed (bool shouldBeBypassed) noexcept
{
    // Only leave() takes the write side, so a failed try means that the node is going and the
    // value has nobody left to reach. The scope spans the call below, which keeps the node whole
    // until setBypassed returns.
    const norvo::SpinReadWriteLock::TryReadScope rs (lock);

    if (rs.hasReadAccess() && node != nullptr)
        node->setBypassed (shouldBeBypassed);
}

void NodeBase::BypassLink::leave() noexcept
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    node = nullptr;
}

NodeBase::DynamicBypassParameter::DynamicBypassParameter (NodeBase* targetNode, double lowerLimit, double upperLimit)
    : link (targetNode != nullptr ? targetNode->bypassLink : nullptr), lower (lowerLimit), upper (upperLimit)
{
}

void NodeBase::DynamicBypassParameter::send (double value)
{
    lastValue.store (value);

    // NaN fails both comparisons, so it has to be caught on its own.
    const auto shouldBeBypassed = std::isnan (value) || value < lower || value > upper;
    // Both limits belong to the range in which the node runs: with 0.5 and 1.0, the values 0.5 and
    // 1.0 leave it running, while 0.49 and 1.01 bypass it.
    lastBypassState.store (shouldBeBypassed);

    if (link != nullptr)
        link->setBypassed (shouldBeBypassed);
}

NodeBase::NodeBase (DspNetwork* rootNetwork, juce::ValueTree data)
    : ConstScriptingObject (rootNetwork != nullptr ? rootNetwork->getScriptProcessor() : nullptr, 8),
      v_data (data),
      ownerNetwork (rootNetwork),
      networkGate (rootNetwork != nullptr ? rootNetwork->getPartsGate() : norvo::EndGate::Handle())
{
    // Lets getId() answer from here on, before the listener below is attached.
    publishedId.set (v_data[Keys::ID].toString());
    auto* um = getUndoManager();

    // The missing defaults are written before the listener is attached, so it starts on a complete
    // tree and does not hear them as changes.
    if (! v_data.hasProperty (Keys::Bypassed))
        v_data.setProperty (Keys::Bypassed, false, um);

    if (! v_data.hasProperty (Keys::Name))
        v_data.setProperty (Keys::Name, v_data[Keys::ID], um);

    // Synchronous: the current state arrives at once, while only the base setBypassed exists.
    // The id rides on the same listener: the network files its nodes by id, and a listener
    // of its own on every node would hear every change below that node once more.
    ownPropertyListener.setCallback (v_data, { Keys::Bypassed, Keys::ID, Keys::Name }, norvo::valuetree::AsyncMode::Synchronously,
                                     [this] (const juce::Identifier& id, const juce::var& newValue) {
                                         if (id == Keys::Bypassed)
                                         {
                                             setBypassed ((bool) newValue);
                                             return;
                                         }

                                         if (id == Keys::Name)
                                         {
                                             publishedName.set (newValue.toString());
                                             return;
                                         }

                                         publishedId.set (newValue.toString());

                                         if (auto* n = ownerNetwork.get())
                                             n->nodeIdChanged (*this);
                                     });

    // Unlike the defaults above, these two are written without the undo manager, so filling them
    // in leaves no undo step.
    if (! v_data.hasProperty (Keys::NodeColour))
        v_data.setProperty (Keys::NodeColour, 0, nullptr);

    if (! v_data.hasProperty (Keys::Comment))
        v_data.setProperty (Keys::Comment, "", nullptr);

    helpManager = std::make_unique<HelpManager> (this, v_data);

    registerScriptApi();

    auto properties = v_data.getOrCreateChildWithName (Keys::Properties, um);

    // The same 8 that the base class was given above: properties past the eighth get no constant.
    for (int i = 0; i < juce::jmin (8, properties.getNumChildren()); ++i)
    {
        const auto id = properties.getChild (i)[Keys::ID].toString();
        addConstant (id, id);
    }
}

NodeBase::~NodeBase()
{
    // The list lets go of its parameters while weak references to this node still resolve; after
    // the next line they give null.
    parameters.clear();
    masterReference.clear();
}

void* NodeBase::operator new (std::size_t size)
{
    return ::operator new (size);
}

void NodeBase::operator delete (void* allocation) noexcept
{
    ::operator delete (allocation);
}

// A destroying delete is called before the destructor, so the members can still be read here to
// choose the thread and the locks for the end.
void NodeBase::operator delete (NodeBase* node, std::destroying_delete_t)
{
    waitForTheNetworksEnd (node->networkGate);

    // Once the end has been handed over, this call must not touch the node again.
    if (handEndToTheMessageThread (node, node->shown.load()))
        return;

    // A script's variable may be the last hold of a node whose network went, and it lets go on
    // the script's thread. A parameter it holds outlives the node: it names no node from then on.
    const auto end = [node] {
        // What is needed after endBetweenMessages is copied out of the node first, because from
        // that call on the node must not be read.
        const auto shown = node->shown.load();
        const EndBetweenMessages scope (shown);
        // Cut before the destructor runs: a bypass send on another thread has then either finished
        // or finds no node.
        node->bypassLink->leave();
        // Held until the parameters kept below went: with the node's own hold gone, the network's
        // tree relay may hold the last of a tree above theirs and let go of it on the message
        // thread, which then walks their listener lists while they leave them here.
        const auto tree = node->v_data;
        // The copy holds a reference to each parameter, so the pointers in the loop below stay
        // valid although the node's own list is gone.
        const auto parameters = node->parameters;
        endBetweenMessages (node, shown);

        for (auto* p : parameters)
            p->leaveParentNode (shown);
    };

    // Past its network, a view's hold may be the last and end on the message thread while a
    // script's variable holds one of the node's parameters or children, which name it by plain
    // and weak pointers. While the network lives, it lets its nodes go under the script lock.
    if (juce::MessageManager::existsAndIsCurrentThread() && node->ownerNetwork == nullptr)
    {
        if (auto* processor = node->getOwningProcessor())
        {
            endUnderScriptLock (processor->getMainController(), end);
            return;
        }
    }

    // Reached off the message thread, while the network still lives, or when there is no processor
    // whose script lock could be taken.
    end();
}

juce::Identifier NodeBase::getObjectName() const
{
    static const juce::Identifier name ("Node");
    return name;
}

DspNetwork* NodeBase::getRootNetwork() const noexcept
{
    return ownerNetwork.get();
}

// Gives null once the network is gone; the tree edits that pass it on then still happen, but
// cannot be undone.
juce::UndoManager* NodeBase::getUndoManager() const
{
    return ownerNetwork != nullptr ? ownerNetwork->getUndoManager() : nullptr;
}

juce::String NodeBase::getId() const
{
    return publishedId.get();
}

juce::String NodeBase::getName() const
{
    const auto name = publishedName.get();
    return name.isNotEmpty() ? name : getId();
}

namespace
{
// Null when there is no network, no relay, or a relay that does not hold this node's tree. The
// callers take null as the sign to use readOutsideTheRelay instead.
const TreeRelay* relayHolding (const NodeBase& node)
{
    auto* network = node.getRootNetwork();
    const auto* relay = network != nullptr ? network->getTreeRelay().get() : nullptr;
    return relay != nullptr && relay->contains (node.getValueTree()) ? relay : nullptr;
}

// A tree the relay does not hold (a node taken out of its network's tree, a preview) is read
// itself, under the lock its writers hold (see TreeRelay::readOutside): while another thread
// holds it, it reads as a tree outside the relay does, empty.
template <typename Read, typename Result = std::invoke_result_t<Read>>
Result readOutsideTheRelay (const NodeBase& node, Read&& read, Result empty)
{
    auto* network = node.getRootNetwork();
    return TreeRelay::readOutside (network != nullptr ? network->getTreeRelay().get() : nullptr, std::forward<Read> (read), std::move (empty));
}
} // namespace

juce::var NodeBase::getShownProperty (const juce::Identifier& id, const juce::var& fallback) const
{
    if (const auto* relay = relayHolding (*this))
        return relay->getProperty (v_data, id, fallback);

    return readOutsideTheRelay (
        *this, [&] { return v_data.getProperty (id, fallback); }, fallback);
}

juce::String NodeBase::getShownId() const
{
    return getShownProperty (Keys::ID).toString();
}

juce::String NodeBase::getShownName() const
{
    const auto name = getShownProperty (Keys::Name).toString();
    return name.isNotEmpty() ? name : getShownId();
}

juce::ValueTree NodeBase::getShownChild (const juce::Identifier& type) const
{
    if (const auto* relay = relayHolding (*this))
        return relay->getChildWithName (v_data, type);

    return readOutsideTheRelay (
        *this, [&] { return v_data.getChildWithName (type); }, juce::ValueTree());
}

int NodeBase::getShownNumParameters() const
{
    if (const auto* relay = relayHolding (*this))
        return relay->getChildren (relay->getChildWithName (v_data, Keys::Parameters)).size();

    return readOutsideTheRelay (
        *this, [&] { return v_data.getChildWithName (Keys::Parameters).getNumChildren(); }, 0);
}

juce::var NodeBase::getShownNodePropertyValue (const juce::Identifier& propertyId, const juce::var& fallback) const
{
    const auto* relay = relayHolding (*this);

    if (relay == nullptr)
        return readOutsideTheRelay (
            *this,
            [&] { return v_data.getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, propertyId.toString()).getProperty (Keys::Value, fallback); },
            fallback);

    const auto properties = relay->getChildWithName (v_data, Keys::Properties);

    // Ids are compared as text, and the first match decides. A property without a value and a
    // property that is missing both give the fallback.
    for (const auto& p : relay->getChildren (properties))
        if (relay->getProperty (p, Keys::ID).toString() == propertyId.toString())
            return relay->getProperty (p, Keys::Value, fallback);

    return fallback;
}

NodeBase::Ptr NodeBase::getShownParentNode() const
{
    const auto* relay = relayHolding (*this);

    // The parent is set where the tree is written, so a node outside the relay reads it as it
    // reads its tree.
    if (relay == nullptr || ownerNetwork == nullptr)
        return readOutsideTheRelay (
            *this, [this] { return Ptr (getParentNode()); }, Ptr());

    // Two levels up, because a node's tree lies in a list of nodes, which lies in the enclosing
    // node's tree. Anything else found there, an invalid tree included, gives null.
    const auto enclosing = relay->getParent (relay->getParent (v_data));
    return enclosing.hasType (Keys::Node) ? ownerNetwork->getListedNodeForTree (enclosing) : nullptr;
}

void NodeBase::prepare (ProcessSpecs specs)
{
    // Zero channels mark a node that has not been prepared yet. The listener's first call came
    // from the base constructor, where a subclass's setBypassed could not be reached, so the state
    // is applied again here. This has to come before lastSpecs is overwritten.
    if (lastSpecs.numChannels == 0)
        setBypassed (isBypassed());

    lastSpecs = specs;
    preparedSampleRate.store (specs.sampleRate, std::memory_order_relaxed);
    preparedBlockSize.store (specs.blockSize, std::memory_order_relaxed);
    preparedNumChannels.store (specs.numChannels, std::memory_order_relaxed);
    // Starts the average afresh, so times measured with the old block size do not linger in it.
    cpuUsage.store (0.0, std::memory_order_relaxed);

    // Has to stay open until the loop is done, since the values sent there are meant for every
    // voice.
    const DspNetwork::AllVoicesScope allVoices (ownerNetwork.get());

    for (auto* p : parameters)
    {
        if ((bool) p->getTreeWithValue()[Keys::Automated])
            continue;

        if (auto* target = p->getDynamicParameter())
            target->send (target->getLastValue());
    }
}

ProcessSpecs NodeBase::getPreparedSpecs() const noexcept
{
    ProcessSpecs s;
    s.sampleRate = preparedSampleRate.load (std::memory_order_relaxed);
    s.blockSize = preparedBlockSize.load (std::memory_order_relaxed);
    s.numChannels = preparedNumChannels.load (std::memory_order_relaxed);
    return s;
}

bool NodeBase::forEachNode (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    return f (juce::WeakReference<NodeBase> (this));
}

// Wraps the caller's samples without copying them, so a subclass that writes only processFrame
// handles single frames too. The stereo form below does the same with two channels.
void NodeBase::processFrameMono (float* frame)
{
    FrameData fd (frame, 1);
    processFrame (fd);
}

void NodeBase::processFrameStereo (float* frame)
{
    FrameData fd (frame, 2);
    processFrame (fd);
}

juce::Rectangle<int> NodeBase::getBoundsInCanvas (juce::Point<int> topLeft) const
{
    return { topLeft.x + 10, topLeft.y + 10, 108, 28 };
}

juce::Component* NodeBase::createEditorComponent()
{
    return NodeEditorMakers::createNodeComponent (*this);
}

// Seven knobs without an extra component or an embedded network take 4 columns and (7 + 3) / 4 = 2
// rows. That makes 400 wide and 14 + 2 * 76 = 166 high, and 420 by 186 with the margin.
juce::Rectangle<int> NodeBase::getParameterGridBounds (const NodeBase& node, juce::Point<int> topLeft)
{
    const auto n = node.getShownNumParameters();
    const auto extra = node.getExtraComponentBounds();
    const auto embedded = node.getEmbeddedNetwork() != nullptr;
    const auto header = embedded ? 38 : 14;

    int width = 0, height = 0;

    if (n == 0)
    {
        // Without knobs or an extra component, the node still gets 256 by 24, which the margin
        // turns into 276 by 44.
        width = extra.getWidth() > 0 ? extra.getWidth() : 256;
        height = extra.getHeight() + (embedded ? 48 : 24);
    }
    else
    {
        // The first count that matches decides; seven knobs look better as four over three.
        const auto [columns, cap] = [n]() -> std::pair<int, int> {
            if (n == 7)
                return { 4, 400 };
            // The order of the tests matters: 20 knobs could stand in four columns as well, but
            // five is asked first. Likewise 6 knobs get three columns, not two.
            if (n % 5 == 0)
                return { 5, 500 };
            if (n % 4 == 0)
                return { 4, 400 };
            if (n % 3 == 0)
                return { 3, 300 };
            if (n % 2 == 0)
                return { 2, 200 };
            if (n == 1)
                return { 1, 100 };
            // Reached by counts such as 11 or 13, whose last row stays partly empty: 11 knobs take
            // (11 + 4) / 5 = 3 rows.
            return { 5, 500 };
        }();

        width = juce::jmax (juce::jmin (n * 100, cap), extra.getWidth());
        height = extra.getHeight() + header + ((n + columns - 1) / columns) * 76;
    }

    // The limit of -20 cancels against the margin, so a negative extent from an extra component
    // ends as a size of zero and not below it.
    return { topLeft.x, topLeft.y, juce::jmax (-20, width) + 20, juce::jmax (-20, height) + 20 };
}

namespace
{
// A horizontal serial container stacks its children, so their comments go below them.
bool commentGoesBelow (const NodeBase& node)
{
    // The held pointer has to live as long as the cast one below, which takes no reference of its
    // own.
    const auto parent = node.getShownParentNode();
    auto* serial = dynamic_cast<const SerialNode*> (parent.get());
    return serial != nullptr && ! serial->isShownVertical();
}
} // namespace

juce::Rectangle<int> NodeBase::addHelpAndErrorArea (const NodeBase& node, juce::Rectangle<int> bounds)
{
    const juce::Font idFont (norvo::CompiledTypefaces::getLatoBold());
    // Room for the id's row: a text 50 wide asks for 146, while one 20 wide would ask for 116 and
    // gets the minimum of 128.
    const auto w0 = juce::jmax (128, (int) (idFont.withHeight (14.0f).getStringWidthFloat (node.getShownId()) + 96.0f));

    int width = 0, height = 0;

    if ((bool) node.getShownProperty (Keys::Folded))
    {
        width = w0;
        height = 24;
    }
    else
    {
        width = juce::jmax (bounds.getWidth(), w0);
        height = bounds.getHeight();
    }

    // Added to a folded node as well. A node of 200 by 100 with a comment of 150 by 300 becomes
    // 350 by 300 when the comment stands beside it, and 200 by 400 when it goes below.
    const auto comment = node.getHelpManager().getHelpSize();

    if (comment.x >= 1 && comment.y >= 1)
    {
        if (commentGoesBelow (node))
        {
            width = juce::jmax (width, comment.x);
            height += comment.y;
        }
        else
        {
            width += comment.x;
            height = juce::jmax (height, comment.y);
        }
    }

    // An error asks for a height of 150 in total, not on top of the rest, so a node that is
    // already taller does not grow.
    if (auto* network = node.getRootNetwork(); network != nullptr && network->getErrorHandler().getErrorMessage (&node).isNotEmpty())
        height = juce::jmax (height, 150);

    return bounds.withSize (width, height);
}

// Takes away only the side on which addHelpAndErrorArea added the comment. The other side keeps
// the larger of node and comment: 350 by 300 with a comment of 150 by 300 beside it gives 200 by
// 300.
juce::Rectangle<int> NodeBase::getBoundsWithoutHelp (const NodeBase& node, juce::Rectangle<int> canvasBounds)
{
    const auto comment = node.getHelpManager().getHelpSize();

    if (comment.x >= 1 && comment.y >= 1)
    {
        if (commentGoesBelow (node))
            canvasBounds.removeFromBottom (comment.y);
        else
            canvasBounds.removeFromRight (comment.x);
    }

    // Comes after the comment was cut off, because a comment below the node is removed from the
    // full height.
    if ((bool) node.getShownProperty (Keys::Folded))
        canvasBounds.setHeight (24);

    return canvasBounds;
}

NodeBase* NodeBase::getParentNode() const
{
    if (auto* p = parentNode.get())
        return p;

    // For a node whose container has not set a parent, or whose parent is gone. This reads the
    // live tree, so it belongs on the thread that writes it or under its lock; getShownParentNode
    // is the way for the editor.
    const auto enclosing = v_data.getParent().getParent();

    if (ownerNetwork != nullptr && enclosing.hasType (Keys::Node))
        return ownerNetwork->getNodeForValueTree (enclosing);

    return nullptr;
}

void NodeBase::setParentNode (juce::WeakReference<NodeBase> newParent)
{
    // Found from the few entries there are, not from a walk of every node below.
    if (newParent.get() == nullptr && ownerNetwork != nullptr)
        ownerNetwork->getErrorHandler().removeErrorsWithin (v_data);

    // A weak reference whose node has already gone counts as null here and above, just like an
    // empty one.
    if (newParent.get() != parentNode.get())
        parentNode = newParent;
}

void NodeBase::setNodeProperty (const juce::Identifier& id, const juce::var& newValue)
{
    auto* um = getUndoManager();
    auto property = v_data.getOrCreateChildWithName (Keys::Properties, um).getChildWithProperty (Keys::ID, id.toString());

    if (property.isValid())
        property.setProperty (Keys::Value, newValue, um);
}

void NodeBase::setEmbeddedNetwork (DspNetwork* n)
{
    // Has to be set before the listener below is attached, because its first call already reads it
    // in onFrozenChanged.
    embeddedNetwork = n;

    if (n == nullptr || ! n->getProjectNodeHolder().isLoaded())
        return;

    if (! v_data.hasProperty (Keys::Frozen))
        v_data.setProperty (Keys::Frozen, true, getUndoManager());

    // Attached after the default was written. Being synchronous, it applies the current state
    // within this call, so the embedded network is switched before setEmbeddedNetwork returns.
    frozenListener.setCallback (v_data, { Keys::Frozen }, norvo::valuetree::AsyncMode::Synchronously,
                                [this] (const juce::Identifier&, const juce::var& v) { onFrozenChanged (v); });
}

void NodeBase::onFrozenChanged (const juce::var& value)
{
    // Asked anew on each change: the reference is weak, and the listener may outlast the embedded
    // network.
    auto* n = embeddedNetwork.get();

    if (n == nullptr || ! n->getProjectNodeHolder().isLoaded())
        return;

    try
    {
        n->setUseFrozenNode ((bool) value);
    }
    catch (const Error& e)
    {
        // The error is shown at this node in the outer network. Catching it here keeps it from
        // travelling out through the tree's listener call into whatever code changed the property.
        if (ownerNetwork != nullptr)
            ownerNetwork->getErrorHandler().addError (this, e);
    }
}

Parameter* NodeBase::getParameterFromName (const juce::String& id) const
{
    for (auto* p : parameters)
        if (p->getId() == id)
            return p;

    return nullptr;
}

// The list must already be in tree order, as the search halves it. With tree indices 0, 2, 3 and a
// new 1, the middle entry 2 moves hi to 1, then entry 0 moves lo to 1, and the parameter goes
// between 0 and 2. A parameter whose tree has no parent has index -1 and goes to the front.
void NodeBase::insertParameterByTreeIndex (juce::ReferenceCountedArray<Parameter>& list, Parameter* p)
{
    const auto indexOf = [] (Parameter* q) {
        const auto tree = q->getTreeWithValue();
        return tree.getParent().indexOf (tree);
    };

    const auto key = indexOf (p);
    int lo = 0, hi = list.size();

    // Upper bound: equal keys go after the ones already there.
    while (lo < hi)
    {
        const auto mid = (lo + hi) / 2;

        if (indexOf (list.getUnchecked (mid).get()) <= key)
            lo = mid + 1;
        else
            hi = mid;
    }

    list.insert (lo, p);
}

void NodeBase::addParameter (Parameter* p)
{
    // The write side too: the owner's attribute calls and the preparations read the list under
    // the read side, on the audio thread as well, which cannot take the list's own lock.
    const DspNetwork::StructureScope structure (ownerNetwork.get());
    // Taken inside the structure scope, in the same order as in removeParameter; two paths that
    // took the locks in opposite orders could wait for each other forever.
    const juce::SpinLock::ScopedLockType sl (parameterListLock);
    insertParameterByTreeIndex (parameters, p);
}

void NodeBase::removeParameter (Parameter* p)
{
    // Its end runs outside the locks. A knob reads it on the message thread through a weak
    // reference, so there it must be whole or gone.
    const Parameter::Ptr leaving (p);

    // The flag speaks for a node its network has let go of, while a living network is asked
    // directly. Either answer means that a view may hold a weak reference to the parameter.
    if (shown.load() || (ownerNetwork != nullptr && ownerNetwork->mayBeReachedByViews()))
        leaving->leaveShownList();

    {
        const DspNetwork::StructureScope structure (ownerNetwork.get());
        const juce::SpinLock::ScopedLockType sl (parameterListLock);
        // Drops only the list's reference. The one held above keeps the parameter alive, so its
        // destructor cannot run under the spin lock.
        parameters.removeObject (p);
        parameters.minimiseStorageOverheads();
    }

    // Only listed parameters hear of the node's end.
    leaving->leaveItsNode();
}

// The copy takes its references under the lock, so a parameter removed right afterwards stays
// alive for as long as the caller keeps the result.
juce::ReferenceCountedArray<Parameter> NodeBase::getParameterList() const
{
    const juce::SpinLock::ScopedLockType sl (parameterListLock);
    return parameters;
}

int NodeBase::countParameters() const
{
    const juce::SpinLock::ScopedLockType sl (parameterListLock);
    return parameters.size();
}

Parameter::Ptr NodeBase::getParameterHeld (int index) const
{
    const juce::SpinLock::ScopedLockType sl (parameterListLock);
    // An index out of range, -1 included, gives null.
    return parameters[index];
}

// The held pointer is made before the lock is released; a plain pointer could lose its parameter
// between the return and the caller's first use.
Parameter::Ptr NodeBase::getParameterHeld (const juce::String& id) const
{
    const juce::SpinLock::ScopedLockType sl (parameterListLock);

    for (auto* p : parameters)
        if (p->getId() == id)
            return p;

    return nullptr;
}

// Starting from the zero that prepare() stores, blocks of 1 ms each give 0.1, 0.19 and 0.271. It
// takes about 22 such blocks to reach 0.9, so a single slow block shows only faintly.
void NodeBase::addProfilingTime (double milliseconds, int numSamples)
{
    // The audio thread is the only writer.
    cpuUsage.store (0.9 * cpuUsage.load (std::memory_order_relaxed) + 0.1 * milliseconds, std::memory_order_relaxed);
    setLastBlockSize (numSamples);
}

float NodeBase::getSignalPeak (bool output, int channel) const noexcept
{
    // Turns away negative channels as well as those past the stored ones, before the index is cast
    // to an unsigned type.
    if (! juce::isPositiveAndBelow (channel, numPeakChannels))
        return 0.0f;

    return (output ? outputPeaks : inputPeaks)[(size_t) channel].load (std::memory_order_relaxed);
}

void NodeBase::storeSignalPeaks (bool output, const BlockData& data) noexcept
{
    if (auto* n = getRootNetwork(); n == nullptr || ! n->wantsSignalPeaks())
        return;

    auto& peaks = output ? outputPeaks : inputPeaks;
    // Channels the block does not have keep the peak stored last, and so do all of them while the
    // network wants no peaks.
    const auto numChannels = juce::jmin (data.numChannels, numPeakChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (data.getChannel (c), data.numSamples);
        // The peak is the larger magnitude of the two ends: a block between -0.8 and 0.5 stores
        // 0.8.
        peaks[(size_t) c].store (juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())), std::memory_order_relaxed);
    }
}

// Counts the node trees above this one and not the node itself, so a root node gives 0 and its
// direct children give 1. The list trees in between are passed over.
int NodeBase::nestingOf (const juce::ValueTree& nodeTree)
{
    int depth = 0;

    for (auto t = nodeTree.getParent(); t.isValid(); t = t.getParent())
        if (t.hasType (Keys::Node))
            ++depth;

    return depth;
}

// A node without children has height 0, and a container that holds only such nodes has height 1.
// Each pending entry carries its own depth, since the order of the visits says nothing about it.
int NodeBase::heightOf (const juce::ValueTree& nodeTree)
{
    // Without recursion: the tree may come from anywhere.
    std::vector<std::pair<juce::ValueTree, int>> pending { { nodeTree, 0 } };
    int height = 0;

    while (! pending.empty())
    {
        const auto [t, depth] = pending.back();
        pending.pop_back();
        height = juce::jmax (height, depth);

        for (const auto& child : t.getChildWithName (Keys::Nodes))
            if (child.hasType (Keys::Node))
                pending.emplace_back (child, depth + 1);
    }

    return height;
}

// Walks the same way as heightOf but needs no depths. A container with two plain nodes gives 3.
int NodeBase::sizeOf (const juce::ValueTree& nodeTree)
{
    std::vector<juce::ValueTree> pending { nodeTree };
    int size = 0;

    while (! pending.empty())
    {
        const auto t = pending.back();
        pending.pop_back();
        ++size;

        for (const auto& child : t.getChildWithName (Keys::Nodes))
            if (child.hasType (Keys::Node))
                pending.push_back (child);
    }

    return size;
}

void NodeBase::setParent (const juce::var& newParent, int index)
{
    if (ownerNetwork == nullptr)
        return;

    // Keeps isMoving() true through the whole call and puts the former value back on each way out,
    // the refusals below included.
    const juce::ScopedValueSetter<bool> svs (moving, true);
    auto target = newParent;

    // The network itself may be named as the target and then stands for its root node.
    if (dynamic_cast<DspNetwork*> (newParent.getObject()) == ownerNetwork.get())
        target = juce::var (ownerNetwork->getRootNode());

    // Null for a target that is no container. The checks on the target are then skipped, and the
    // node is only taken out of its place.
    auto* container = dynamic_cast<NodeContainer*> (ownerNetwork->getNodeFromVar (target));

    // The tree would refuse these after the node had left its place, and the node would be lost.
    if (this == ownerNetwork->getRootNode())
    {
        ownerNetwork->reportError ("Can't move `" + getId() + "`: it is the root node of the network");
        return;
    }

    if (container != nullptr)
    {
        if (container->asNode()->getRootNetwork() != ownerNetwork.get())
        {
            ownerNetwork->reportError ("Can't move `" + getId() + "` into `" + container->asNode()->getId() + "`: it belongs to another network");
            return;
        }

        const auto targetTree = container->asNode()->getValueTree();

        // Refuses the node itself as well as a container at any depth below it.
        if (targetTree == v_data || targetTree.isAChildOf (v_data))
        {
            ownerNetwork->reportError ("Can't move `" + getId() + "` into `" + container->asNode()->getId() + "`: a node can't contain itself");
            return;
        }

        // The sum is the nesting the deepest moved node would have. A container of plain nodes
        // moved into a target that has 3 containers around it gives 3 + 1 + 1 = 5.
        if (nestingOf (targetTree) + 1 + heightOf (v_data) > DspNetwork::maxNestingDepth)
        {
            ownerNetwork->reportError ("Can't move `" + getId() + "` into `" + container->asNode()->getId() + "`: the nodes would be nested deeper than "
                                       + juce::String (DspNetwork::maxNestingDepth) + " containers");
            return;
        }
    }

    // One write scope for both edits, so no block runs without the node in between.
    std::optional<norvo::SpinReadWriteLock::WriteOrMarkScope> guard;

    if (auto* holder = ownerNetwork->getNetworkHolder())
        guard.emplace (holder->getNetworkLock(), ownerNetwork->isInitialised());

    auto* um = getUndoManager();
    // A tree has one parent at a time, so it leaves the old one first. This node's own reference
    // keeps it alive in between.
    v_data.getParent().removeChild (v_data, um);

    if (container != nullptr)
        container->getNodeTree().addChild (v_data, index, um);
}

void NodeBase::addParametersFromSpecs (const ParameterSpecList& specs)
{
    auto* um = getUndoManager();
    auto parameterTree = v_data.getOrCreateChildWithName (Keys::Parameters, um);

    for (const auto& spec : specs)
    {
        // A stored tree of the same id keeps its value.
        auto pTree = parameterTree.getChildWithProperty (Keys::ID, spec.getId());
        // Noted before pTree is replaced, because afterwards a stored tree and a new one look
        // alike.
        const bool restored = pTree.isValid();

        if (! restored)
        {
            pTree = spec.createValueTree();
            parameterTree.addChild (pTree, -1, um);
        }

        Parameter::Ptr p (new Parameter (this, pTree, (double) spec.defaultValue));

        // Only a stored value needs this, since a new tree has just been made from the spec
        // itself.
        if (restored)
            p->clampStoredValueToItsRange ((double) spec.defaultValue);

        // The callback and the value names are set before the parameter joins the list, where
        // other threads can find it.
        p->setTargetCallback (new parameter::dynamic_base (spec.callbackObject, spec.callbackFunction));
        p->setValueNames (spec.valueNames);
        addParameter (p.get());
    }
}

juce::var NodeBase::getParameterAsVar (const juce::var& idOrIndex)
{
    // Held: another thread than the script's may change the list meanwhile (the editor's
    // macro edits, another script's removal).
    const auto find = [this, &idOrIndex]() -> Parameter::Ptr {
        if (idOrIndex.isString())
            return getParameterHeld (idOrIndex.toString());

        // A value that cannot be read as a number becomes -1, for which the list has no entry.
        return getParameterHeld (norvo::saturatingInt (idOrIndex, -1));
    };

    if (auto p = find())
        return juce::var (p.get());

    // Containers of a fixed parameter set make no parameters by name, and an index names none
    // to make.
    auto* container = dynamic_cast<NodeContainer*> (this);

    if (container == nullptr || container->usesFixedParameters() || ! idOrIndex.isString() || idOrIndex.toString().isEmpty())
        return {};

    if (v_data.getChildWithName (Keys::Parameters).getNumChildren() >= DspNetwork::maxNumParameters)
    {
        if (ownerNetwork != nullptr)
            ownerNetwork->reportError ("Can't add the parameter `" + idOrIndex.toString() + "` to `" + getId() + "`: a node has no more than "
                                       + juce::String (DspNetwork::maxNumParameters) + " parameters");

        return {};
    }

    juce::ValueTree pTree (Keys::Parameter);
    // Filled without the undo manager while the tree stands alone. Only adding it below is
    // recorded, so one undo step takes the whole parameter away.
    pTree.setProperty (Keys::ID, idOrIndex.toString(), nullptr);
    pTree.setProperty (Keys::MinValue, 0.0, nullptr);
    pTree.setProperty (Keys::MaxValue, 1.0, nullptr);
    pTree.setProperty (Keys::StepSize, 0.0, nullptr);
    pTree.setProperty (Keys::SkewFactor, 1.0, nullptr);
    pTree.setProperty (Keys::Value, 1.0, nullptr);

    auto* um = getUndoManager();
    v_data.getOrCreateChildWithName (Keys::Parameters, um).addChild (pTree, -1, um);

    // No parameter is made here: adding the tree has to bring it into the list before this second
    // lookup. If none has arrived, the script gets an undefined value.
    if (auto p = getParameterHeld (idOrIndex.toString()))
        return juce::var (p.get());

    return {};
}

bool NodeBase::setComplexDataIndex (const juce::String& typeName, int slotIndex, int dataIndex)
{
    const auto complexData = v_data.getChildWithName (Keys::ComplexData);

    if (! complexData.isValid() || typeName.isEmpty())
        return false;

    // The lists are named in the plural, so "Table" looks in "Tables". A slot index out of range
    // gives an invalid tree, which the next check turns into false.
    auto slot = complexData.getChildWithName (juce::Identifier (typeName + "s")).getChild (slotIndex);

    if (! slot.isValid())
        return false;

    // Taken after the checks and held over the write, so synchronous listeners of the index run
    // under it too.
    const juce::ScopedLock sl (data::pimpl::dynamic_base::getChoiceLock());
    slot.setProperty (Keys::Index, dataIndex, getUndoManager());
    return true;
}

// The order is depth first: with B, which holds C, and D in this container, the recursive call
// gives B, C, D and the plain one B, D. A node that is no container gives an empty array, not an
// undefined value.
juce::var NodeBase::getChildNodesAsVar (bool recursive)
{
    juce::Array<juce::var> list;

    if (auto* container = dynamic_cast<NodeContainer*> (this))
    {
        for (auto& child : container->getChildNodes())
        {
            if (auto* c = child.get())
            {
                list.add (juce::var (c));

                if (recursive)
                {
                    const auto grandChildren = c->getChildNodesAsVar (true);

                    if (auto* a = grandChildren.getArray())
                        list.addArray (*a);
                }
            }
        }
    }

    return juce::var (list);
}
} // namespace patchgraph

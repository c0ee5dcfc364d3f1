/*
 * Joins nodes to named signal slots that are shared through a routing manager, so audio written by
 * a send node can be read by a receive node elsewhere. The base class leaves and joins slots when
 * the connection property changes and joins again when new specs arrive, holding the node lock for
 * writing meanwhile. Processing only tries that lock and works on the slot pointer it guards. The
 * send node writes a block times its gain; the receive node reads from a stored position and keeps
 * the one returned for the next block. Subclass constructors must call initialiseConnection() to
 * finish the setup.
 */
#include "patchgraph/core/routing/GlobalSignalNodes.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeTraitRegistry.h"

#include <cmath>

namespace patchgraph::routing
{
GlobalRoutingNodeBase::GlobalRoutingNodeBase (DspNetwork* network, juce::ValueTree data, bool isSenderNode)
    : NodeBase (network, data), connection (NetworkKeys::Connection, juce::String()), sender (isSenderNode)
{
    // Without a network or a main controller the manager stays null. The node still works as an
    // object, but setConnection() then leaves it without a slot and stores an error text.
    if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
        manager = GlobalRoutingManager::obtain (mc);

    connection.initialise (this);
    NodeTraitRegistry::addNodeIdToTrait (isSenderNode ? RoutingNodeIds::global_send.toString() : RoutingNodeIds::global_receive.toString(),
                                         NetworkKeys::UncompileableNode);
}

GlobalRoutingNodeBase::~GlobalRoutingNodeBase()
{
    {
        const norvo::SpinReadWriteLock::WriteScope ws (lock);

        leaveSignal();

        signal = nullptr;
    }

    // Done after the scope above has ended, so the node has left its slot, dropped its pointer and
    // released its lock before the manager looks for slots nobody uses.
    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Signal);
}

juce::Rectangle<int> GlobalRoutingNodeBase::getBoundsInCanvas (juce::Point<int> topLeft) const
{
    return addHelpAndErrorArea (*this, getParameterGridBounds (*this, topLeft));
}

void GlobalRoutingNodeBase::leaveSignal()
{
    if (signal == nullptr)
        return;

    if (sender)
        signal->disconnectSender (this);
    else
        signal->disconnectReceiver (this);
}

void GlobalRoutingNodeBase::initialiseConnection()
{
    // Both callbacks lead into the finished object: the parameter's ends in setGainValue(), which
    // is pure virtual here and has no body to run until the subclass part exists. That is why the
    // base constructor doesn't do this itself.
    connection.setAdditionalCallback ([this] (const juce::Identifier& id, const juce::var& v) { setConnection (id, v); });
    addParametersFromSpecs (getParameterSpecs());
}

ParameterSpecList GlobalRoutingNodeBase::getParameterSpecs() const
{
    ParameterSpec p ("Value", ParameterRange (0.0, 1.0));
    p.index = 0;
    p.defaultValue = 1.0f;
    p.callbackObject = const_cast<GlobalRoutingNodeBase*> (this);
    p.callbackFunction = [] (void* o, double v) { static_cast<GlobalRoutingNodeBase*> (o)->setGainValue (v); };

    ParameterSpecList list;
    list.add (p);
    return list;
}

juce::String GlobalRoutingNodeBase::getDisplayId() const
{
    auto* network = getRootNetwork();
    return (network != nullptr ? network->getId() : juce::String()) + "." + getId() + " (Node)";
}

juce::String GlobalRoutingNodeBase::getConnectionMessage() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return connectionMessage;
}

GlobalRoutingManager::Signal::Ptr GlobalRoutingNodeBase::getSignal() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return signal;
}

void GlobalRoutingNodeBase::prepare (ProcessSpecs newSpecs)
{
    // processFrame() is empty for these nodes, so frame processing, with a block size of 1, would
    // move no signal and is reported as an error.
    if (newSpecs.blockSize == 1)
        Error::raise (Error::IllegalFrameCall);

    NodeBase::prepare (newSpecs);

    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    specs = newSpecs;

    // A slot chosen before this call was joined with the older specs, so the node connects again
    // and the message shows the result for the new ones.
    if (signal != nullptr)
    {
        const auto r = sender ? signal->connectSender (this, specs) : signal->connectReceiver (this, specs);
        connectionMessage = r.getErrorMessage();
    }
}

void GlobalRoutingNodeBase::setConnection (const juce::Identifier&, const juce::var& newValue)
{
    const auto id = newValue.toString();

    storeSlotColour (getValueTree(), id, getUndoManager());

    {
        const norvo::SpinReadWriteLock::WriteScope ws (lock);

        // The old slot has to be left while signal still points to it, even if the new name is the
        // same. Once the pointer is replaced there is no way to reach it from here.
        leaveSignal();

        if (id.isEmpty() || manager == nullptr)
        {
            signal = nullptr;
            connectionMessage = manager == nullptr ? DspNetwork::ErrorHandler::getErrorText ({ Error::NoGlobalRoutingManager, 0, 0 }) : "Unconnected";
        }
        else
        {
            signal = manager->getSignal (id);
            const auto r = sender ? signal->connectSender (this, specs) : signal->connectReceiver (this, specs);
            connectionMessage = r.getErrorMessage();
        }
    }

    if (manager != nullptr)
        manager->removeUnconnectedSlots (GlobalRoutingManager::SlotType::Signal);
}

//==============================================================================
GlobalSendNode::GlobalSendNode (DspNetwork* network, juce::ValueTree data) : GlobalRoutingNodeBase (network, data, true)
{
    initialiseConnection();
}

void GlobalSendNode::process (BlockData& data)
{
    const norvo::SpinReadWriteLock::TryReadScope trs (lock);

    if (trs.hasReadAccess() && signal != nullptr && ! isBypassed())
        signal->writeBlock (data, getGain());
}

void GlobalSendNode::reset()
{
    const norvo::SpinReadWriteLock::TryReadScope trs (lock);

    if (trs.hasReadAccess() && signal != nullptr)
        signal->clear();
}

//==============================================================================
template <int NumVoices>
GlobalReceiveNode<NumVoices>::GlobalReceiveNode (DspNetwork* network, juce::ValueTree data) : GlobalRoutingNodeBase (network, data, false)
{
    initialiseConnection();
}

template <int NumVoices>
void GlobalReceiveNode<NumVoices>::prepare (ProcessSpecs newSpecs)
{
    // The base call stores the specs and connects again, then the voices are prepared, and only
    // then does reset() set read positions back to 0.
    GlobalRoutingNodeBase::prepare (newSpecs);
    voices.prepare (newSpecs);
    reset();
}

template <int NumVoices>
void GlobalReceiveNode<NumVoices>::setGainValue (double v)
{
    voices.forEachSelected ([v] (Voice& s) { s.gain.store ((float) v, std::memory_order_relaxed); });
}

template <int NumVoices>
void GlobalReceiveNode<NumVoices>::process (BlockData& data)
{
    const norvo::SpinReadWriteLock::TryReadScope trs (lock);

    // A skipped block leaves both the data and the read position as they were, so reading goes on
    // from the same place later.
    if (! trs.hasReadAccess() || signal == nullptr || isBypassed())
        return;

    auto& v = voices.getForAudio();
    v.position = signal->readInto (data, v.position, v.gain.load (std::memory_order_relaxed), &specs);
}

template <int NumVoices>
void GlobalReceiveNode<NumVoices>::processEvent (norvo::NorvoEvent& e)
{
    if constexpr (NumVoices > 1)
    {
        if (! e.isNoteOn())
            return;

        // Time stamps count at the host rate, positions at this node's rate. With specs at 88200
        // and a host rate of 44100 the ratio is 2, so a note at 100 starts reading at 200. If the
        // host rate isn't known, the ratio is 1.
        auto* network = getRootNetwork();
        const auto hostRate = network != nullptr ? network->getPreparedSampleRate() : 0.0;
        const auto ratio = hostRate > 0.0 ? specs.sampleRate / hostRate : 1.0;
        voices.getForAudio().position = (int) std::nearbyint ((double) e.getTimeStamp() * ratio);
    }
}

template <int NumVoices>
void GlobalReceiveNode<NumVoices>::reset()
{
    voices.forEachSelected ([] (Voice& s) { s.position = 0; });
}

// The template's member functions are defined in this source file, so only the voice counts
// instantiated here can be linked. A new count needs a line here and an extern one in the header.
template class GlobalReceiveNode<1>;
template class GlobalReceiveNode<256>;
} // namespace patchgraph::routing

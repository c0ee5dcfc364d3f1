/*
 * Hosts one compiled network from the project library and keeps its parameters, data objects,
 * channel list and saved state in step with it. setEffect builds, binds and prepares the new
 * network aside, then puts it in under the write side of lock. Processing, parameter access and
 * queries rely on the read side, which audio-thread calls only try to get. A network in use goes
 * back to the library that built it, after the listeners that refer to it are gone. A restored
 * state that could not be applied is kept and written out again as it came.
 */
#include "patchgraph/core/hosts/HardcodedSwappableEffect.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "patchgraph/core/ExternalData.h"

#include <cmath>

namespace norvo
{
namespace Keys = patchgraph::NetworkKeys;

namespace
{
// Two write sides in one order, whichever module asks: crossed swaps cannot deadlock.
class OrderedWriteScope
{
public:
    OrderedWriteScope (SpinReadWriteLock& a, SpinReadWriteLock& b)
        : first (std::less<SpinReadWriteLock*>() (&a, &b) ? a : b), second (std::less<SpinReadWriteLock*>() (&a, &b) ? b : a)
    {
    }

private:
    // The references must stay declared above the two scopes: members are constructed in
    // declaration order, and the scopes lock through them.
    SpinReadWriteLock& first;
    SpinReadWriteLock& second;
    SpinReadWriteLock::WriteScope w1 { first };
    SpinReadWriteLock::WriteScope w2 { second };
};
} // namespace

HardcodedSwappableEffect::HardcodedSwappableEffect (Processor& m, RoutableProcessor* r, bool isPolyphonic)
    : ProcessorWithDynamicExternalData (m), module (m), routing (r), polyphonic (isPolyphonic), polyHandler (isPolyphonic), library (patchgraph::dll::FactoryBase::createProjectLibrary())
{
    tempoSyncer.modValue = &modValue;
    polyHandler.setTempoSyncer (&tempoSyncer);

    if (auto* mc = module.getMainController())
        mc->addTempoListener (&tempoSyncer);
}

HardcodedSwappableEffect::~HardcodedSwappableEffect()
{
    // The module is still usable here, because HardcodedModule lists ModuleBase as its first base,
    // which is therefore destroyed after this one.
    auto* mc = module.getMainController();

    if (mc != nullptr)
        mc->removeTempoListener (&tempoSyncer);

    // The listeners hold a plain reference to the network and could still bind data to it, so they
    // go before it does.
    listeners.clear();

    if (opaqueNode != nullptr)
    {
        if (mc != nullptr)
            mc->connectToRuntimeTargets (opaqueNode->getRuntimeTargetNode(), false);

        // Release needs the library that built the network, so the library pointer is cleared only
        // after the network is gone.
        if (library != nullptr)
            library->releaseOpaqueNode (opaqueNode.get());

        opaqueNode = nullptr;
    }

    library = nullptr;
    masterReference.clear();
}

namespace
{
struct StoredDataType
{
    ComplexDataType type;
    const juce::Identifier& listKey;
    const juce::Identifier& childKey;
};

// Only these three kinds are saved with the state; data of the other kinds is bound to the network
// but not written. The keys are held by reference, so they must outlive the table.
const StoredDataType storedDataTypes[] = { { ComplexDataType::Table, Keys::Tables, Keys::Table },
                                           { ComplexDataType::SliderPack, Keys::SliderPacks, Keys::SliderPack },
                                           { ComplexDataType::AudioFile, Keys::AudioFiles, Keys::AudioFile } };
} // namespace

// Filter slots are reported as none, whatever the base class would answer.
int HardcodedSwappableEffect::getNumDataObjects (ComplexDataType t) const
{
    return t == ComplexDataType::Filter ? 0 : ProcessorWithDynamicExternalData::getNumDataObjects (t);
}

// Needs a current network, since its counts decide how many slots are visited; writeHardcodedData
// checks this and holds the read side. Kinds without a stored object add no list to the tree.
void HardcodedSwappableEffect::writeDataObjects (juce::ValueTree& v) const
{
    auto& self = const_cast<HardcodedSwappableEffect&> (*this);

    for (const auto& d : storedDataTypes)
    {
        const auto numSlots = opaqueNode->numDataObjects[(size_t) d.type];

        if (numSlots <= 0)
            continue;

        juce::ValueTree list (d.listKey);

        for (int i = 0; i < numSlots; ++i)
        {
            auto* object = self.getDataObject (d.type, i);

            if (object == nullptr)
                continue;

            juce::ValueTree child (d.childKey);
            child.setProperty (Keys::EmbeddedData, object->exportContentAsString(), nullptr);

            if (auto* audio = dynamic_cast<MultiChannelAudioBuffer*> (object))
            {
                child.setProperty (Keys::MinValue, audio->getCurrentRange().getStart(), nullptr);
                child.setProperty (Keys::MaxValue, audio->getCurrentRange().getEnd(), nullptr);
            }

            list.addChild (child, -1, nullptr);
        }

        if (list.getNumChildren() > 0)
            v.addChild (list, -1, nullptr);
    }
}

// The position of a child in its list is its slot number. A list that is absent has no children,
// so that kind of data stays as it is.
void HardcodedSwappableEffect::restoreDataObjects (const juce::ValueTree& v)
{
    for (const auto& d : storedDataTypes)
    {
        const auto list = v.getChildWithName (d.listKey);

        for (int i = 0; i < list.getNumChildren(); ++i)
        {
            const auto child = list.getChild (i);
            auto* object = getDataObject (d.type, i);

            if (object == nullptr)
                continue;

            object->restoreContentFromString (child[Keys::EmbeddedData].toString());

            if (auto* audio = dynamic_cast<MultiChannelAudioBuffer*> (object))
            {
                // The end is never below the start: a stored pair of 500 and 200 becomes the empty
                // range 500 to 500.
                const auto start = saturatingInt (child[Keys::MinValue]);
                audio->setRange ({ start, juce::jmax (start, saturatingInt (child[Keys::MaxValue])) });
            }
        }
    }
}

//==============================================================================
HardcodedSwappableEffect::DataWithListener::DataWithListener (patchgraph::OpaqueNode& n, ComplexDataUIBase* o, int absoluteIndex)
    : node (n), object (o), index (absoluteIndex)
{
    object->addEventListener (this);
}

HardcodedSwappableEffect::DataWithListener::~DataWithListener()
{
    // Waits for a delivery in progress, so the node is never bound by a gone listener.
    object->removeEventListener (this);
}

void HardcodedSwappableEffect::DataWithListener::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // Only a change of the content needs a new binding; other events leave the network's view as
    // it is.
    if (t == ComplexDataUIUpdaterBase::EventType::ContentEdited || t == ComplexDataUIUpdaterBase::EventType::ContentReplaced)
        updateData();
}

void HardcodedSwappableEffect::DataWithListener::updateData()
{
    // The object's write lock keeps its readers out while the network takes its new view of the
    // data.
    const SpinReadWriteLock::WriteScope ws (object->getDataLock());
    node.bindExternalData (plexo::ExternalData (object.get()), index);

    if (auto* rb = dynamic_cast<SimpleRingBuffer*> (object.get()))
        rb->refreshPropertyObject();
}

void HardcodedSwappableEffect::DataWithListener::showInstead (ComplexDataUIBase& newObject)
{
    if (object.get() == &newObject)
        return;

    // Leaves the old object before the pointer moves on, because the destructor removes the
    // listener only from the object held at that time.
    object->removeEventListener (this);
    object = &newObject;
    object->addEventListener (this);
    updateData();
}

void HardcodedSwappableEffect::linkedDataChanged (ComplexDataType t, int index)
{
    if (opaqueNode == nullptr || (int) t >= patchgraph::OpaqueNode::numDataTypes || index >= opaqueNode->numDataObjects[(size_t) t])
        return;

    auto* object = getDataObject (t, index);
    int absoluteIndex = index;

    // Turns a slot within one kind into the running number over all kinds that bindDataObjects
    // gave out. With two slots of kind 0, slot 0 of kind 1 has the number 0 + 2 = 2.
    for (int i = 0; i < (int) t; ++i)
        absoluteIndex += opaqueNode->numDataObjects[(size_t) i];

    for (auto& l : listeners)
        if (object != nullptr && l->getIndex() == absoluteIndex)
            l->showInstead (*object);
}

void HardcodedSwappableEffect::bindDataObjects (patchgraph::OpaqueNode& node)
{
    int absoluteIndex = 0;

    for (int t = 0; t < patchgraph::OpaqueNode::numDataTypes; ++t)
    {
        // The running number also advances over a slot without an object, so later slots keep the
        // numbers the network knows them by.
        for (int i = 0; i < node.numDataObjects[(size_t) t]; ++i, ++absoluteIndex)
        {
            if (auto* object = getDataObject ((ComplexDataType) t, i))
            {
                // A listener only reacts to later changes, so the first binding is made by hand
                // right after it is created.
                listeners.push_back (std::make_unique<DataWithListener> (node, object, absoluteIndex));
                listeners.back()->updateData();
            }
        }
    }
}

juce::StringArray HardcodedSwappableEffect::getModuleList() const
{
    juce::StringArray ids;

    if (library != nullptr)
        for (int i = 0; i < library->countNodes(); ++i)
            ids.add (library->getNodeId (i));

    return ids;
}

void HardcodedSwappableEffect::sendEffectUpdate (bool layoutChanged)
{
    const auto hasParameters = opaqueNode != nullptr && ! opaqueNode->parameters.isEmpty();
    effectUpdater.sendMessage (juce::sendNotificationAsync, currentEffect, layoutChanged ? 1 : 0, hasParameters);
}

bool HardcodedSwappableEffect::setEffect (const juce::String& effectId, bool)
{
    if (effectId == currentEffect)
        return true;

    auto* mc = module.getMainController();

    if (opaqueNode != nullptr && mc != nullptr)
        mc->connectToRuntimeTargets (opaqueNode->getRuntimeTargetNode(), false);

    // Gives -1 for an empty or unknown id, and also without a library, as the list is empty then.
    // An index of zero or more therefore implies that library is set.
    const auto index = effectId.isEmpty() ? -1 : getModuleList().indexOf (effectId);
    std::unique_ptr<patchgraph::OpaqueNode> newNode;

    // The old network keeps the views it has until it is taken out; it only stops following.
    while (! listeners.empty())
        listeners.pop_back();

    if (index >= 0)
    {
        newNode = std::make_unique<patchgraph::OpaqueNode>();
        // No channel list has a count of -1, so checkChannels refuses the network unless the build
        // fills in a real number.
        newNode->numChannels = -1;
        newNode->hasTail = true;

        if (! library->buildIntoOpaqueNode (newNode.get(), index, polyphonic))
            newNode = nullptr;
    }

    std::unique_ptr<patchgraph::OpaqueNode> oldNode;

    if (newNode == nullptr)
    {
        // An unknown id clears the choice; an entry that cannot be built keeps its name, so the
        // state still says what was asked for.
        if (index < 0)
            currentEffect = {};
        else
            errorBroadcaster.sendMessage (juce::sendNotificationAsync, "The network `" + effectId + "` can't be built");

        {
            // Taking the old network out under the write side means no reader is still inside it
            // when it is released below, after the lock is free again.
            const SpinReadWriteLock::WriteScope ws (lock);
            oldNode = std::move (opaqueNode);
            channelsMatch = false;
        }

        if (index >= 0)
            currentEffect = effectId;

        sendEffectUpdate (true);

        if (oldNode != nullptr && library != nullptr)
            library->releaseOpaqueNode (oldNode.get());

        // Clearing a chosen network with an empty id ends here too, so false does not by itself
        // mean an error.
        return false;
    }

    currentEffect = effectId;
    entryCode = library->getEntryCode (index);

    if (mc != nullptr)
        mc->connectToRuntimeTargets (newNode->getRuntimeTargetNode(), true);

    // Without an old network the counts are all zero, so a first network that has no data slots
    // does not count as a layout change.
    const auto oldCounts = opaqueNode != nullptr ? opaqueNode->numDataObjects : std::array<int, patchgraph::OpaqueNode::numDataTypes> {};
    const auto layoutChanged = oldCounts != newNode->numDataObjects;

    // The audio thread cannot see the new network yet, so the slow binding and preparing happen
    // before the lock is taken.
    bindDataObjects (*newNode);
    storePreparation (prepareNode (newNode.get()));

    {
        const SpinReadWriteLock::WriteScope ws (lock);

        // The defaults go in after the preparation and before the network becomes current, so the
        // first block already runs with them.
        for (const auto& p : newNode->parameters)
            if (p.callbackObject != nullptr && p.callbackFunction != nullptr)
                p.callbackFunction (p.callbackObject, (double) p.defaultValue);

        oldNode = std::move (opaqueNode);
        opaqueNode = std::move (newNode);

        // Sized anew for this network: places start at zero and get their default by the
        // parameter's own index, while an index outside the array is passed over.
        parameterValues.clearQuick();
        parameterValues.insertMultiple (0, 0.0f, opaqueNode->parameters.size());

        for (const auto& p : opaqueNode->parameters)
            if (juce::isPositiveAndBelow (p.index, parameterValues.size()))
                parameterValues.set (p.index, p.defaultValue);

        // Must follow the exchange, because it compares the routing with the channel count of the
        // current network.
        channelsMatch = checkChannels();
    }

    parameterIds.clear();

    for (const auto& p : opaqueNode->parameters)
    {
        if (p.index >= 0)
        {
            const auto r = p.toRange();

            if (p.index < parameterRanges.size())
                parameterRanges.set (p.index, r);
            else
                parameterRanges.add (r);

            if (auto* chain = dynamic_cast<ModulatorChain*> (module.getChildProcessor (p.index)))
            {
                const auto& stored = parameterRanges.getReference (juce::jmin (p.index, parameterRanges.size() - 1));
                // A range from -1 to 1 has zero inside and gives OffsetMode; 0 to 1 only touches
                // zero and gives GainMode. Hosts whose getChildProcessor returns null, as in
                // HardcodedModule, never get here.
                const auto bipolar = stored.rng.start < 0.0 && stored.rng.end > 0.0;
                chain->setMode (bipolar ? Modulation::OffsetMode : Modulation::GainMode, juce::sendNotificationAsync);
            }
        }

        parameterIds.add (p.getId());
    }

    module.setNumAttributeSlots (parameterIds.size());
    sendEffectUpdate (layoutChanged);

    // A new network needs a tempo at once, not at the next tempo change; 120 stands in when there
    // is no controller or no positive tempo.
    tempoSyncer.tempoChanged (mc != nullptr && mc->getBpm() > 0.0 ? mc->getBpm() : 120.0);

    if (oldNode != nullptr)
        library->releaseOpaqueNode (oldNode.get());

    return true;
}

bool HardcodedSwappableEffect::swap (HotswappableProcessor* otherProcessor)
{
    auto* other = dynamic_cast<HardcodedSwappableEffect*> (otherProcessor);

    // The networks were built for one setting of polyphonic, so both hosts must agree on it.
    // Refusing the object itself also keeps OrderedWriteScope from taking one lock twice.
    if (other == nullptr || other == this || other->polyphonic != polyphonic)
        return false;

    std::swap (storedState, other->storedState);
    std::swap (stateApplied, other->stateApplied);
    std::swap (currentEffect, other->currentEffect);
    std::swap (parameterIds, other->parameterIds);
    std::swap (parameterRanges, other->parameterRanges);
    std::swap (entryCode, other->entryCode);
    // The library moves along with its network, so that each network is later released by the one
    // that built it.
    std::swap (library, other->library);
    // The listeners can change hosts because they refer to the network object itself, which stays
    // at its address when the owning pointers are exchanged.
    std::swap (listeners, other->listeners);
    swapDataObjects (*other);

    {
        const OrderedWriteScope ws (lock, other->lock);
        std::swap (opaqueNode, other->opaqueNode);
        std::swap (parameterValues, other->parameterValues);
        channelsMatch = checkChannels();
        other->channelsMatch = other->checkChannels();
    }

    {
        const OrderedWriteScope ws (lock, other->lock);
        // polyHandler is not exchanged, so each network has to be prepared again to get the
        // handler, rate and block size of its new host.
        module.prepareToPlay (module.getSampleRate(), module.getLargestBlockSize());
        other->module.prepareToPlay (other->module.getSampleRate(), other->module.getLargestBlockSize());
    }

    sendEffectUpdate (true);
    other->sendEffectUpdate (true);
    return true;
}

juce::var HardcodedSwappableEffect::getParameterProperties() const
{
    juce::Array<juce::var> list;
    const SpinReadWriteLock::ReadScope rs (lock);

    if (opaqueNode == nullptr)
        return juce::var (list);

    for (const auto& p : opaqueNode->parameters)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("text", p.getId());
        o->setProperty ("min", (double) p.min);
        o->setProperty ("max", (double) p.max);
        o->setProperty ("stepSize", (double) p.interval);
        // The value at half of the slider's travel. For 0 to 100 with a skew of 0.5 it is 100 *
        // 0.5^2 = 25, and with a skew of 1 it is 50.
        o->setProperty ("middlePosition", (double) p.min + ((double) p.max - (double) p.min) * std::pow (0.5, 1.0 / (double) p.skew));
        o->setProperty ("defaultValue", (double) p.defaultValue);
        list.add (juce::var (o));
    }

    return juce::var (list);
}

void HardcodedSwappableEffect::connectRuntimeTargets (MainController* mc)
{
    if (mc != nullptr && opaqueNode != nullptr)
        mc->connectToRuntimeTargets (opaqueNode->getRuntimeTargetNode(), true);
}

void HardcodedSwappableEffect::disconnectRuntimeTargets (MainController* mc)
{
    if (mc != nullptr && opaqueNode != nullptr)
        mc->connectToRuntimeTargets (opaqueNode->getRuntimeTargetNode(), false);
}

//==============================================================================
bool HardcodedSwappableEffect::checkChannels()
{
    // Rebuilds the list even without a network, since prepareNode passes its length on. Callers
    // hold the write side, because the audio thread reads the list while processing.
    numChannelIndexes = 0;

    if (routing != nullptr)
    {
        const auto& m = routing->getMatrix();

        for (int s = 0; s < m.getNumSourceChannels() && numChannelIndexes < maxChannels; ++s)
        {
            const auto d = m.getConnectionForSourceChannel (s);

            // Unconnected sources are left out and the order of the sources is kept: 0 to 2, 1 to
            // nothing and 2 to 3 give the list 2, 3. That suits only a network with two channels.
            if (d >= 0 && d < m.getNumDestinationChannels())
                channelIndexes[(size_t) numChannelIndexes++] = d;
        }
    }

    return opaqueNode != nullptr && opaqueNode->numChannels == numChannelIndexes;
}

void HardcodedSwappableEffect::setChannelIndexes (std::initializer_list<int> indexes) noexcept
{
    // Replaces the list without updating channelsMatch. Callers must pass no more than maxChannels
    // indexes.
    numChannelIndexes = 0;

    for (auto i : indexes)
        channelIndexes[(size_t) numChannelIndexes++] = i;
}

juce::String HardcodedSwappableEffect::prepareNode (patchgraph::OpaqueNode* node)
{
    // Before the module has a sample rate and block size nothing is prepared;
    // prepareCurrentNetwork catches up later.
    if (node != nullptr && module.getSampleRate() > 0.0 && module.getLargestBlockSize() > 0)
    {
        patchgraph::ProcessSpecs specs;
        specs.sampleRate = module.getSampleRate();
        specs.blockSize = module.getLargestBlockSize();
        specs.numChannels = numChannelIndexes;
        // The network gets a pointer to this host's handler, through which it can tell which voice
        // is running.
        specs.voiceIndex = &polyHandler;
        node->prepare (specs);
        node->reset();
    }

    return {};
}

juce::Identifier HardcodedSwappableEffect::getHardcodedParameterIdentifier (int index) const
{
    // An index out of range reads as an empty string, and that becomes a null Identifier, because
    // JUCE does not accept an empty name for one.
    const auto id = parameterIds[index];
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}

void HardcodedSwappableEffect::prepareCurrentNetwork()
{
    juce::String error;

    {
        // The read side keeps setEffect and swap from taking the network away during the
        // preparation. The message goes out after the lock is free.
        const SpinReadWriteLock::ReadScope rs (lock);
        error = prepareNode (opaqueNode.get());
    }

    storePreparation (error);
}

void HardcodedSwappableEffect::storePreparation (const juce::String& error)
{
    errorBroadcaster.sendMessage (juce::sendNotificationAsync, error);
}

void HardcodedSwappableEffect::processData (patchgraph::BlockData& data)
{
    opaqueNode->process (data);
}

bool HardcodedSwappableEffect::processHardcodedBlock (juce::AudioSampleBuffer& buffer, NorvoEventBuffer* events, int startSample, int numSamples,
                                                      bool selectedPair)
{
    // The caller must hold the read side until this returns. A result of false means that the
    // network did not run and the buffer is unchanged.
    if (opaqueNode == nullptr || ! channelsMatch)
        return false;

    float* channels[maxChannels] {};
    const auto n = selectedPair ? 2 : juce::jmin (numChannelIndexes, maxChannels);

    for (int i = 0; i < n; ++i)
    {
        const auto c = selectedPair ? i : channelIndexes[(size_t) i];

        // The routing may name a channel this buffer lacks: the list 2, 3 on a stereo buffer ends
        // here, before any sample is touched.
        if (! juce::isPositiveAndBelow (c, buffer.getNumChannels()))
            return false;

        channels[i] = buffer.getWritePointer (c, startSample);
    }

    patchgraph::BlockData d;
    d.channels = channels;
    d.numChannels = n;
    d.numSamples = numSamples;

    if (events != nullptr)
    {
        // An empty event buffer has no first element to point to, so the network gets null and a
        // count of zero.
        d.events = events->getNumUsed() > 0 ? &(*events)[0] : nullptr;
        d.numEvents = events->getNumUsed();
    }

    processData (d);
    return true;
}

void HardcodedSwappableEffect::setHardcodedAttribute (int index, float value)
{
    // As the interpreted targets do: one such value would stay in the node's state and be saved.
    if (! std::isfinite (value))
        return;

    // Under the read side: the values are resized while a new network goes in.
    const SpinReadWriteLock::ReadScope rs (lock);

    // The value is kept even when the parameter has no callback, so reading it back and saving it
    // still work.
    if (juce::isPositiveAndBelow (index, parameterValues.size()))
        parameterValues.set (index, value);

    if (opaqueNode != nullptr && juce::isPositiveAndBelow (index, opaqueNode->parameters.size()))
    {
        const auto& p = opaqueNode->parameters.getReference (index);

        if (p.callbackObject != nullptr && p.callbackFunction != nullptr)
            p.callbackFunction (p.callbackObject, (double) value);
    }
}

float HardcodedSwappableEffect::getHardcodedAttribute (int index) const
{
    const SpinReadWriteLock::ReadScope rs (lock);
    return juce::isPositiveAndBelow (index, parameterValues.size()) ? parameterValues[index] : 0.0f;
}

//==============================================================================
void HardcodedSwappableEffect::resetNetwork()
{
    // Only tries the lock, as the audio thread must not wait for an exchange of networks; the call
    // is dropped then.
    const SpinReadWriteLock::TryReadScope rs (lock);

    if (rs.hasReadAccess() && opaqueNode != nullptr)
        opaqueNode->reset();
}

bool HardcodedSwappableEffect::networkHasTail() const
{
    const SpinReadWriteLock::TryReadScope rs (lock);
    return rs.hasReadAccess() && opaqueNode != nullptr && opaqueNode->hasTail;
}

bool HardcodedSwappableEffect::networkSuspendsOnSilence() const
{
    const SpinReadWriteLock::TryReadScope rs (lock);

    if (! rs.hasReadAccess())
        return false;

    // Without a network silence may suspend the host, as nothing could still sound. While a writer
    // is busy the answer is false, the cautious one.
    return opaqueNode == nullptr || opaqueNode->suspendOnSilence;
}

void HardcodedSwappableEffect::sendEventToNetwork (const NorvoEvent& e)
{
    const SpinReadWriteLock::TryReadScope rs (lock);

    if (rs.hasReadAccess() && opaqueNode != nullptr)
    {
        // The network works on a copy, so the caller's event stays as it was.
        auto copy = e;
        opaqueNode->handleEvent (copy);
    }
}

//==============================================================================
void HardcodedSwappableEffect::restoreHardcodedData (const juce::ValueTree& v)
{
    // Copied before anything can fail, so writeHardcodedData can return the complete tree if the
    // network turns out to be unavailable.
    storedState = v.createCopy();
    const auto id = v.getProperty (Keys::Network, juce::String()).toString();

    if ((library == nullptr || library->countNodes() == 0) && id.isNotEmpty())
    {
        stateApplied = false;
        return;
    }

    setEffect (id, false);

    patchgraph::ParameterSpecList specs;

    {
        const SpinReadWriteLock::ReadScope rs (lock);

        if (opaqueNode == nullptr)
        {
            // An empty id asks for no network, and that has been fulfilled. With any other id the
            // network is absent, and later exports return the stored tree.
            stateApplied = id.isEmpty();
            return;
        }

        // The list is copied so that the values can be set after the lock is free;
        // setHardcodedAttribute takes the read side by itself.
        specs = opaqueNode->parameters;
        restoreDataObjects (v);
    }

    // A good restore makes later exports write the module's own state again.
    stateApplied = true;

    for (const auto& p : specs)
    {
        // A property absent from the tree sets the default, so no value from before the restore
        // remains, even if setEffect kept the same network.
        const juce::Identifier pid (p.getId().isNotEmpty() ? p.getId() : juce::String ("unnamed"));
        setHardcodedAttribute (p.index, (float) v.getProperty (pid, (double) p.defaultValue));
    }
}

juce::ValueTree HardcodedSwappableEffect::writeHardcodedData (juce::ValueTree& v) const
{
    // Returns the stored tree in place of v, which is why callers must use the result and not the
    // tree they passed in.
    if (! stateApplied)
        return storedState.createCopy();

    v.setProperty (Keys::Network, currentEffect, nullptr);

    const SpinReadWriteLock::ReadScope rs (lock);

    if (opaqueNode != nullptr)
    {
        // Parameters without a name cannot be found again in the tree, so they are not written.
        for (const auto& p : opaqueNode->parameters)
            if (juce::isPositiveAndBelow (p.index, parameterValues.size()) && p.getId().isNotEmpty())
                v.setProperty (juce::Identifier (p.getId()), (double) parameterValues[p.index], nullptr);

        writeDataObjects (v);
    }

    return v;
}
} // namespace norvo

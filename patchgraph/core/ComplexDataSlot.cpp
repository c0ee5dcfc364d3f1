#include "patchgraph/core/ComplexDataSlot.h"

#include "base/SaturatingCast.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/ScriptLockWithin.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/data/AudioFileProviderSource.h"

#include <optional>

namespace patchgraph::data::pimpl
{
namespace Keys = NetworkKeys;
using EventType = norvo::ComplexDataUIUpdaterBase::EventType;

namespace
{
// "-1" is what a new entry holds: no text.
juce::String textOf (const juce::var& v)
{
    const auto t = v.toString();
    return t == "-1" ? juce::String() : t;
}

// A missing "Index" is the embedded object.
int indexOf (const juce::var& v)
{
    return v.isVoid() ? -1 : norvo::saturatingInt (v, -1);
}

bool isOffMessageThread()
{
    // Without a message manager there is no other thread to hand the work to.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && ! mm->isThisTheMessageThread();
}

// A script's module adds objects to its lists, and swaps them, under the audio lock on the
// script's thread: read under it, a list is read whole.
template <typename Read>
auto readUnderTheAudioLock (DspNetwork& network, Read&& read)
{
    std::optional<norvo::ScopedModelLock> audioLock;

    if (auto* mc = network.getMainController())
        audioLock.emplace (*mc, norvo::ProcessorModelHost::LockType::AudioLock, true);

    return read();
}
} // namespace

dynamic_base::dynamic_base (data::base& d, DataType t, int slotIndex) : nodeData (d), dataType (t), index (slotIndex) {}

dynamic_base::~dynamic_base()
{
    stopUpdates();
    masterReference.clear();
}

void dynamic_base::stopUpdates()
{
    updater.cancelAndWait();
    laterBind.cancelAndWait();

    if (auto* source = dynamic_cast<plexo::ExternalDataHolderWithForcedUpdate*> (forcedUpdateSource.get()))
        source->removeForcedUpdateListener (this);

    forcedUpdateSource = nullptr;

    // Waits for a delivery in progress on another thread.
    if (currentData != nullptr)
        currentData->removeEventListener (this);
}

norvo::ComplexDataUIBase::Ptr dynamic_base::holdCurrentData() const
{
    const juce::SpinLock::ScopedLockType sl (currentDataLock);
    return currentData;
}

norvo::ComplexDataUIBase* dynamic_base::getCurrentData() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (currentDataLock);
    return currentData.get();
}

juce::CriticalSection& dynamic_base::getChoiceLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void dynamic_base::swapCurrentData (norvo::ComplexDataUIBase* newData)
{
    // The old object's last hold may end here, outside the lock.
    norvo::ComplexDataUIBase::Ptr old (newData);
    const juce::SpinLock::ScopedLockType sl (currentDataLock);
    std::swap (currentData, old);
}

void dynamic_base::bindEmbeddedData()
{
    setIndex (-1, true);
}

NodeBase* dynamic_base::getParentNode() const
{
    return parentNode.get();
}

DspNetwork* dynamic_base::getNetwork() const
{
    auto* n = getParentNode();
    return n != nullptr ? n->getRootNetwork() : nullptr;
}

juce::UndoManager* dynamic_base::getNetworkUndoManager() const
{
    auto* network = getNetwork();
    return network != nullptr ? network->getUndoManager() : nullptr;
}

void dynamic_base::initialise (NodeBase* node)
{
    parentNode = node;
    updater.bindTo (*node);
    laterBind.bindTo (*node);
    auto* network = getNetwork();
    auto* um = getNetworkUndoManager();

    if (network != nullptr)
    {
        forcedUpdateSource = network->getExternalDataHolder();

        if (auto* source = dynamic_cast<plexo::ExternalDataHolderWithForcedUpdate*> (forcedUpdateSource.get()))
            source->addForcedUpdateListener (this);
    }

    auto nodeTree = node->getValueTree();
    auto complexData = nodeTree.getChildWithName (Keys::ComplexData);

    if (! complexData.isValid())
    {
        complexData = juce::ValueTree (Keys::ComplexData);
        nodeTree.addChild (complexData, -1, um);
    }

    const juce::Identifier listId (plexo::ExternalData::typeName (dataType, true));
    auto list = complexData.getChildWithName (listId);

    if (! list.isValid())
    {
        list = juce::ValueTree (listId);
        complexData.addChild (list, -1, um);
    }

    const juce::Identifier entryId (plexo::ExternalData::typeName (dataType, false));

    while (index >= 0 && list.getNumChildren() <= index)
    {
        juce::ValueTree entry (entryId);
        entry.setProperty (Keys::Index, -1, nullptr);
        entry.setProperty (Keys::EmbeddedData, -1, nullptr);
        list.addChild (entry, -1, um);
    }

    slotTree = list.getChild (index);

    dataListener.setCallback (slotTree, { Keys::Index, Keys::EmbeddedData }, norvo::valuetree::AsyncMode::Synchronously,
                              [this] (const juce::Identifier& id, const juce::var& v) { dataPropertyChanged (id, v); });

    if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
        getEmbeddedData()->setGlobalUIUpdater (mc->getGlobalUIUpdater());

    setIndex (indexOf (slotTree[Keys::Index]), true);
}

void dynamic_base::setIndex (int newIndex, bool force)
{
    chosenIndex = newIndex;
    bindPendingChoices (force);
}

void dynamic_base::bindCurrentData()
{
    bindPendingChoices (true);
}

norvo::ComplexDataUIBase::Ptr dynamic_base::holdHolderObject (int holderIndex) const
{
    auto* network = getNetwork();
    auto* holder = network != nullptr ? network->getExternalDataHolder() : nullptr;

    if (holder == nullptr)
        return nullptr;

    return readUnderTheAudioLock (*network, [&] { return norvo::ComplexDataUIBase::Ptr (holder->getComplexBaseType (dataType, holderIndex)); });
}

int dynamic_base::countHolderObjects() const
{
    auto* network = getNetwork();
    auto* holder = network != nullptr ? network->getExternalDataHolder() : nullptr;
    return holder != nullptr ? readUnderTheAudioLock (*network, [&] { return holder->getNumDataObjects (dataType); }) : -1;
}

bool dynamic_base::networkWrittenHere() const
{
    auto* network = getNetwork();
    auto* holder = network != nullptr ? network->getNetworkHolder() : nullptr;
    return holder != nullptr && holder->getNetworkLock().isWrittenByCurrentThread();
}

bool dynamic_base::audioLockedHere() const
{
    auto* network = getNetwork();
    auto* mc = network != nullptr ? network->getMainController() : nullptr;
    return mc == nullptr || norvo::LockHelpers::isLockedBySameThread (*mc, norvo::LockHelpers::Type::AudioLock);
}

dynamic_base::LaterBinds::LaterBinds() : outer (innermost)
{
    innermost = this;
}

dynamic_base::LaterBinds::~LaterBinds()
{
    innermost = outer;
}

bool dynamic_base::LaterBinds::leave (dynamic_base& slot)
{
    if (innermost == nullptr)
        return false;

    innermost->slots.addIfNotAlreadyThere (&slot);
    return true;
}

void dynamic_base::LaterBinds::bindNow()
{
    while (! slots.isEmpty())
        if (auto* slot = slots.removeAndReturn (0).get())
            slot->bindPendingChoices (false);
}

void dynamic_base::bindPendingChoices (bool force)
{
    if (force)
        forcePending = true;

    bindPending = true;

    // Marked pending, the choice is bound once the writer lets go of the network's lock. With no
    // LaterBinds open, the look-up's audio lock would invert there the order preparing takes
    // the two in, unless this thread holds it already: the bind is made on a later turn then.
    if (networkWrittenHere())
    {
        if (LaterBinds::leave (*this))
            return;

        if (! audioLockedHere())
        {
            laterBind.triggerAsyncUpdate();
            return;
        }
    }

    // A choice marked after the binder's last look, before it let go, is taken by looking again.
    while (bindPending.load())
    {
        if (binding.exchange (true))
            return;

        // Let go of when a bind throws too (a node refusing the object).
        struct EndsBinding
        {
            ~EndsBinding() { flag = false; }
            std::atomic<bool>& flag;
        } const endsBinding { binding };

        while (bindPending.exchange (false))
            bindChosen (chosenIndex.load(), forcePending.exchange (false));
    }
}

// The binding thread: the only one that writes currentData, so its own reads need no lock.
void dynamic_base::bindChosen (int newIndex, bool force)
{
    norvo::ComplexDataUIBase::Ptr chosen;

    // Under the network's lock only while this thread holds the audio lock already.
    if (newIndex != -1)
        chosen = holdHolderObject (newIndex);

    if (chosen == nullptr)
        chosen = getEmbeddedData();

    if (chosen == currentData && ! force)
        return;

    // The node may be reading the old object in a block: it goes once the node holds the new one.
    const norvo::ComplexDataUIBase::Ptr previous = currentData;

    if (currentData != chosen)
    {
        if (currentData != nullptr)
            currentData->removeEventListener (this);

        chosen->addEventListener (this);
        swapCurrentData (chosen.get());
    }

    handOverCurrentData();
}

void dynamic_base::handOverCurrentData()
{
    auto* network = getNetwork();
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    if (mc != nullptr)
    {
        currentData->setGlobalUIUpdater (mc->getGlobalUIUpdater());
        currentData->setUndoManager (mc->getUndoManager());
    }

    {
        // Built before the locks below, which silence blocks while they are held.
        const norvo::SpinReadWriteLock::ReadScope rs (currentData->getDataLock());
        nodeData.prepareToBind (plexo::ExternalData (currentData.get(), plexo::ExternalData::ReadLockHeld {}), index);
    }

    {
        // Handed over while no block reads the node, as a block may read the object it held. A
        // structural change holds the network's lock, which keeps blocks out already; the audio
        // lock inside it would invert the order in which preparing takes the two. And under the
        // object's write lock, so no resize comes between reading the view and handing it over.
        const bool networkHeld = networkWrittenHere();
        std::optional<norvo::ScopedModelLock> audioLock;

        if (mc != nullptr && ! networkHeld)
            audioLock.emplace (*mc, norvo::ProcessorModelHost::LockType::AudioLock, true);

        const norvo::SpinReadWriteLock::WriteScope ws (currentData->getDataLock());
        nodeData.bindExternalData (plexo::ExternalData (currentData.get()), index);

        if (auto* rb = dynamic_cast<norvo::SimpleRingBuffer*> (currentData.get()))
            rb->refreshPropertyObject();
    }

    sourceListeners.setSource (currentData.get());
}

void dynamic_base::bindLeftForLater()
{
    try
    {
        bindPendingChoices (false);
    }
    catch (const Error& e)
    {
        if (auto* network = getNetwork())
            network->getErrorHandler().addError (getParentNode(), e);
    }
}

void dynamic_base::dataPropertyChanged (const juce::Identifier& id, const juce::var& value)
{
    if (id == Keys::Index)
    {
        setIndex (indexOf (value), false);
    }
    else if (id == Keys::EmbeddedData && indexOf (slotTree[Keys::Index]) == -1)
    {
        auto* embedded = getEmbeddedData();
        const auto text = textOf (value);

        // No text is nothing stored yet (a new entry, or the undo of the first edit), not bad text.
        if (text != textOf (embedded->exportContentAsString()) && ! embedded->restoreContentFromString (text) && text.isNotEmpty())
            reportError ("The embedded data of " + plexo::ExternalData::typeName (dataType, false) + " " + juce::String (index + 1)
                         + " can't be read");
    }

    if (auto* source = dynamic_cast<plexo::ExternalDataHolderWithForcedUpdate*> (forcedUpdateSource.get()))
        source->sendForcedUpdate (this, dataType, indexOf (slotTree[Keys::Index]));
}

void dynamic_base::reportError (const juce::String& message)
{
    if (auto* network = getNetwork())
        network->getErrorHandler().addError (getParentNode(), { Error::InitialisationError, 0, 0 }, message);
}

void dynamic_base::onComplexDataEvent (EventType t, juce::var)
{
    if (t != EventType::ContentEdited && t != EventType::ContentReplaced)
        return;

    if (isOffMessageThread())
    {
        updater.triggerAsyncUpdate();
        return;
    }

    // The text records into the network's history, which a script's undoable writes fill under
    // the script lock, taken before the choice lock as they take it. Both are only tried inside
    // the delivery: a choice that holds the choice lock may be leaving this object's events,
    // which waits for the delivery to end; the change is then written later, as the user's edit.
    auto* network = getNetwork();
    const ScriptLockWithin script (network != nullptr ? network->getMainController() : nullptr, 0);

    if (! script.isHeld())
    {
        updater.triggerAsyncUpdate();
        return;
    }

    const juce::ScopedTryLock choice (getChoiceLock());

    if (! choice.isLocked())
    {
        updater.triggerAsyncUpdate();
        return;
    }

    handleDataChange();
}

void dynamic_base::handleDataChangeAsUserEdit()
{
    auto* network = getNetwork();

    if (network == nullptr)
    {
        const juce::ScopedLock choice (getChoiceLock());
        handleDataChange();
        return;
    }

    // Kept for a later turn, the edit may find the slot gone with its node; a slot goes on this
    // thread or under the script lock only.
    network->performUserEdit ([target = juce::WeakReference<dynamic_base> (this)] {
        if (auto* s = target.get())
        {
            const juce::ScopedLock choice (getChoiceLock());
            s->handleDataChange();
        }
    });
}

void dynamic_base::handleDataChange()
{
    auto* embedded = getEmbeddedData();

    if (getCurrentData() == embedded && getParentNode() != nullptr && slotTree.isValid())
        slotTree.setProperty (Keys::EmbeddedData, embedded->exportContentAsString(), getNetworkUndoManager());

    bindCurrentData();
}

void dynamic_base::onForcedUpdate (plexo::ExternalDataHolderWithForcedUpdate*, DataType t, int)
{
    // The chosen index, not the tree: the update may come on a thread that does not write it.
    const auto current = chosenIndex.load();

    if (current != -1 && t == dataType)
        setIndex (current, false);
}
} // namespace patchgraph::data::pimpl

namespace patchgraph::data::dynamic
{
namespace Keys = NetworkKeys;

sliderpack::sliderpack (data::base& ownerData, int slotIndex) : dynamicT (ownerData, slotIndex)
{
    embeddedData->setNumSliders (defaultNumSliders);
}

sliderpack::~sliderpack()
{
    stopUpdates();
}

void sliderpack::initialise (NodeBase* node)
{
    dynamicT::initialise (node);

    sizeListener.setCallback (slotTree, { Keys::NumParameters }, norvo::valuetree::AsyncMode::Synchronously,
                              [this] (const juce::Identifier&, const juce::var& v) {
                                  const auto n = norvo::saturatingInt (v);

                                  // The pack refuses a count it cannot hold; no count at all (0, text) says nothing.
                                  if (auto* pack = getSliderPack (0); pack != nullptr && ! pack->setNumSliders (n) && n > 0)
                                      reportError ("SliderPack " + juce::String (getSlotIndex() + 1) + ": a slider pack holds 1 to "
                                                   + juce::String (norvo::SliderPackData::maxNumSliders) + " sliders, not " + v.toString());
                              });
}

displaybuffer::~displaybuffer()
{
    stopUpdates();
}

void displaybuffer::initialise (NodeBase* node)
{
    dynamicT::initialise (node);

    juce::Array<juce::Identifier> ids;

    if (auto* rb = getDisplayBuffer (0))
        if (auto p = rb->getPropertyObject())
            ids = p->getPropertyList();

    propertyListener.setCallback (slotTree, ids, norvo::valuetree::AsyncMode::Synchronously,
                                  [this] (const juce::Identifier& id, const juce::var& v) {
                                      if (v.isVoid())
                                          return;

                                      if (auto* rb = getDisplayBuffer (0))
                                          if (auto p = rb->getPropertyObject())
                                              p->setProperty (id, v);
                                  });
}

audiofile::audiofile (data::base& ownerData, int slotIndex) : dynamicT (ownerData, slotIndex)
{
    addSourceListener (this);
}

audiofile::~audiofile()
{
    stopUpdates();
    removeSourceListener (this);
}

void audiofile::initialise (NodeBase* node)
{
    // The embedded file loads through the instance's audio-file pool and XYZ providers, before
    // the tree names it.
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (auto* source = dynamic_cast<norvo::AudioFileProviderSource*> (network != nullptr ? network->getMainController() : nullptr))
        source->attachBuffer (*embeddedData);

    dynamicT::initialise (node);
    initialised = true;

    rangeListener.setCallback (slotTree, { Keys::MinValue, Keys::MaxValue }, norvo::valuetree::AsyncMode::Synchronously,
                               [this] (const juce::Identifier&, const juce::var&) {
                                   auto* buffer = getAudioFile (0);
                                   const auto start = norvo::saturatingInt (slotTree[Keys::MinValue]);
                                   const auto end = norvo::saturatingInt (slotTree[Keys::MaxValue]);

                                   if (buffer != nullptr && start < end)
                                       buffer->setRange ({ start, end });
                               });
}

void audiofile::handleDataChange()
{
    dynamicT::handleDataChange();
    sourceHasChanged (nullptr, holdCurrentData().get());
}

void audiofile::sourceHasChanged (norvo::ComplexDataUIBase*, norvo::ComplexDataUIBase* newSource)
{
    auto* buffer = dynamic_cast<norvo::MultiChannelAudioBuffer*> (newSource);

    if (buffer == nullptr || ! initialised)
        return;

    const auto range = buffer->getCurrentRange();
    slotTree.setProperty (Keys::MinValue, range.getStart(), buffer->getUndoManager());
    slotTree.setProperty (Keys::MaxValue, range.getEnd(), buffer->getUndoManager());
}

std::unique_ptr<pimpl::dynamic_base> createSlot (plexo::ExternalData::DataType t, data::base& nodeData, int index)
{
    using DataType = plexo::ExternalData::DataType;

    switch (t)
    {
        case DataType::Table: return std::make_unique<table> (nodeData, index);
        case DataType::SliderPack: return std::make_unique<sliderpack> (nodeData, index);
        case DataType::AudioFile: return std::make_unique<audiofile> (nodeData, index);
        case DataType::FilterCoefficients: return std::make_unique<filter> (nodeData, index);
        case DataType::DisplayBuffer: return std::make_unique<displaybuffer> (nodeData, index);
        case DataType::numDataTypes:
        case DataType::ConstantLookUp: break;
    }

    return nullptr;
}
} // namespace patchgraph::data::dynamic

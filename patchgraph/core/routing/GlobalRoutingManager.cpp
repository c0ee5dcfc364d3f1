/*
 * Keeps the named slots through which networks exchange audio and control values. Slots are found
 * or created by id under the list lock, and removeUnconnectedSlots drops those whose own pruning
 * reports them unused. A signal has one sender whose blocks go into shared storage, from which
 * receivers mix; the block calls use try-locks and give up instead of waiting. A cable stores one
 * value and delivers it synchronously to its targets under its read lock, with a depth and a send
 * limit that end cycles. Compiled nodes join a cable through a single relay target.
 */
#include "patchgraph/core/routing/GlobalRoutingManager.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/ProcessorChangeHandler.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/routing/OSCConnection.h"

#include <algorithm>
#include <mutex>

namespace patchgraph::routing
{
// Polynomial hash with factor 31; unsigned arithmetic wraps on long ids. "ab" gives 31 * 97 + 98 =
// 3105, an empty id gives 0.
juce::uint32 hashSlotId (const juce::String& id) noexcept
{
    juce::uint32 h = 0;

    for (auto p = id.getCharPointer(); ! p.isEmpty();)
        h = 31u * h + (juce::uint32) p.getAndAdvance();

    return h;
}

juce::uint32 getSlotColour (const juce::String& id)
{
    if (id.isEmpty())
        return 0;

    // The hash bits are read as an ARGB colour. Fixing saturation, brightness and alpha afterwards
    // leaves mainly the hue to tell ids apart, and the same id gets the same colour each time.
    return juce::Colour (hashSlotId (id)).withSaturation (0.6f).withAlpha ((juce::uint8) 0xFF).withBrightness (0.7f).getARGB();
}

void storeSlotColour (juce::ValueTree nodeTree, const juce::String& id, juce::UndoManager* um)
{
    // Full alpha sets the top bit of the 32-bit colour, so a signed 32-bit value would turn
    // negative; 64 bits keep it positive.
    nodeTree.setProperty (NetworkKeys::NodeColour, (juce::int64) getSlotColour (id), um);
}

//==============================================================================
// Each list holds slots of its own type only. A cast by the type, not a search of the classes:
// the lists are walked once per id, and with thousands of slots the search was most of the work.
GlobalRoutingManager::SlotBase& GlobalRoutingManager::slotOf (norvo::GlobalRoutingSlot* s, SlotType type) noexcept
{
    if (type == SlotType::Cable)
        return *static_cast<Cable*> (s);

    return *static_cast<Signal*> (s);
}

GlobalRoutingManager::Ptr GlobalRoutingManager::obtain (norvo::MainController* mc)
{
    jassert (mc != nullptr);

    // Two threads asking for the first time get one manager.
    static std::mutex creationLock;
    // Held over both the lookup and the creation, or a second thread could pass the check before
    // the first has set its manager.
    const std::lock_guard<std::mutex> sl (creationLock);

    if (auto* existing = dynamic_cast<GlobalRoutingManager*> (mc->getGlobalRoutingManager()))
        return existing;

    Ptr m (new GlobalRoutingManager());
    mc->setGlobalRoutingManager (m.get());
    mc->getProcessorChangeHandler().sendProcessorChangeMessage (mc->getMainSynthChain(), norvo::MainController::ProcessorChangeHandler::EventType::TreeRebuilt,
                                                                false);
    return m;
}

GlobalRoutingManager::GlobalRoutingManager() = default;

GlobalRoutingManager::~GlobalRoutingManager()
{
    // Weak references to the manager turn null before its members are taken down.
    masterReference.clear();

    // The receive thread may be reporting under the OSC lock: it is joined outside it.
    std::unique_ptr<NorvoOSCReceiver> receiver;

    {
        const juce::ScopedLock sl (oscLock);
        receiver = std::move (oscReceiver);
    }

    // Joins the receive thread before the sender, the settings and the error function are dropped.
    receiver = nullptr;
    oscSender = nullptr;
    oscSettings = nullptr;
    oscErrorFunction = nullptr;

    slotListBroadcaster.removeAllListeners();
    oscSettingsBroadcaster.removeAllListeners();
}

juce::ReferenceCountedArray<norvo::GlobalCableSlot> GlobalRoutingManager::getCableSlots() const
{
    // The returned list holds its own references, so the slots outlive the lock and a removal that
    // follows.
    juce::ReferenceCountedArray<norvo::GlobalCableSlot> list;
    const juce::ScopedLock sl (listLock);

    for (auto* s : cableSlots)
        list.add (static_cast<Cable*> (s));

    return list;
}

// Returns null for an unknown id. The same id may exist once as a cable and once as a signal,
// since each type has its own list.
norvo::GlobalRoutingSlot::Ptr GlobalRoutingManager::findSlot (const juce::String& id, SlotType type) const
{
    const juce::ScopedLock sl (listLock);

    for (auto* s : listOf (type))
        if (slotOf (s, type).id == id)
            return s;

    return nullptr;
}

norvo::GlobalRoutingSlot::Ptr GlobalRoutingManager::findOrCreateSlot (const juce::String& id, SlotType type)
{
    norvo::GlobalRoutingSlot::Ptr slot;

    {
        // Search and insertion share one lock, so two threads asking for a new id get the same
        // slot. findSlot locks again on this thread, which a juce::CriticalSection permits.
        const juce::ScopedLock sl (listLock);

        if (auto existing = findSlot (id, type))
            return existing;

        if (type == SlotType::Cable)
            slot = new Cable (id);
        else
            slot = new Signal (id);

        listOf (type).add (slot.get());
    }

    // Reached just by the thread that created the slot, and after the list lock is released, so
    // neither the OSC hookup nor the listeners run under it.
    if (type == SlotType::Cable)
        connectCableToOSCOutput (static_cast<Cable*> (slot.get()));

    announce (type);
    return slot;
}

GlobalRoutingManager::Cable::Ptr GlobalRoutingManager::getCable (const juce::String& id)
{
    return static_cast<Cable*> (findOrCreateSlot (id, SlotType::Cable).get());
}

GlobalRoutingManager::Signal::Ptr GlobalRoutingManager::getSignal (const juce::String& id)
{
    return static_cast<Signal*> (findOrCreateSlot (id, SlotType::Signal).get());
}

void GlobalRoutingManager::removeUnconnectedSlots (SlotType type)
{
    // Holds a reference to each removed slot until the function returns, so no slot is destroyed
    // inside the loop.
    juce::ReferenceCountedArray<norvo::GlobalRoutingSlot> removed;

    {
        const juce::ScopedLock sl (listLock);
        auto& list = listOf (type);

        // The index stays put after a removal because the next slot moves into the gap.
        for (int i = 0; i < list.size();)
        {
            // This call prunes the slot's dead references as well as answering whether it can go,
            // so the surviving slots are tidied too.
            if (slotOf (list[i].get(), type).removeDeadTargets())
                removed.add (list.removeAndReturn (i));
            else
                ++i;
        }
    }

    // The slots go outside the list lock: a cable's OSC output may be released with it.
    if (! removed.isEmpty())
        announce (type);
}

juce::StringArray GlobalRoutingManager::getSlotIds (SlotType type) const
{
    juce::StringArray ids;
    const juce::ScopedLock sl (listLock);

    for (auto* s : listOf (type))
        ids.add (slotOf (s, type).id);

    return ids;
}

void GlobalRoutingManager::announce (SlotType type)
{
    // Listeners run on the calling thread before this returns. The ids are copied first, and the
    // list lock is free again by the time they are called.
    slotListBroadcaster.sendMessage (juce::sendNotificationSync, type, getSlotIds (type));
}

//==============================================================================
juce::Result GlobalRoutingManager::Signal::connectSender (NodeBase* node, const ProcessSpecs& newSpecs)
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);

    // A slot has one live sender. A second node is refused but remembered as waiting, which keeps
    // the slot from being removed; the same node may connect again to change its specs. A null
    // node passes this check, which is how disconnectSender empties the slot.
    if (node != nullptr && sender.get() != nullptr && sender.get() != node)
    {
        waitingSenders.addIfNotAlreadyThere (node);
        return juce::Result::fail ("Slot already has a send node");
    }

    waitingSenders.removeAllInstancesOf (node);
    sender = node;
    specs = newSpecs;
    // Keeps the channel index below within the fixed array of channel pointers.
    specs.numChannels = juce::jlimit (0, maxChannels, specs.numChannels);
    // Pointers from the earlier layout are cleared first, so channels beyond the new count stay
    // null.
    channels.fill (nullptr);

    if (isPreparedUnlocked())
    {
        const auto needed = preparedSize();

        // Storage grows but does not shrink: going from 512 to 256 samples with the same channels
        // reuses the memory, and just a larger need allocates.
        if (capacity < needed)
        {
            storage.calloc (needed);
            capacity = needed;
        }

        // Every channel count up to 16 gets its own stretch of storage.
        for (int c = 0; c < specs.numChannels; ++c)
            channels[(size_t) c] = storage.get() + c * specs.blockSize;

        // Reused storage still holds samples laid out for the earlier specs, which a reader would
        // otherwise hear.
        zeroPreparedPart();
    }

    return juce::Result::ok();
}

void GlobalRoutingManager::Signal::disconnectSender (NodeBase* node)
{
    {
        const norvo::SpinReadWriteLock::WriteScope ws (lock);
        waitingSenders.removeAllInstancesOf (node);

        // A node that was merely waiting is done here; the active sender and its specs stay as
        // they are.
        if (sender.get() != node)
            return;
    }

    connectSender (nullptr, {});
}

juce::Result GlobalRoutingManager::Signal::connectReceiver (NodeBase* node, const ProcessSpecs& readerSpecs)
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);

    // Registered before the checks, so a receiver that gets an error is still listed and still
    // keeps the slot in use.
    if (! receivers.contains (node))
        receivers.add (node);

    if (sender == nullptr)
        return juce::Result::fail ("Unconnected");

    // The error text takes the reader's value as the actual one and the sender's as the expected
    // one.
    const auto mismatch = [] (int code, int actual, int expected) {
        return juce::Result::fail (DspNetwork::ErrorHandler::getErrorText ({ code, actual, expected }));
    };

    // The sender's block may be larger than the reader's, not smaller: 512 written and 128 read
    // passes, 64 written and 128 read fails. Channel count and sample rate must match exactly.
    if (specs.blockSize < readerSpecs.blockSize)
        return mismatch (Error::BlockSizeMismatch, readerSpecs.blockSize, specs.blockSize);

    if (specs.numChannels != readerSpecs.numChannels)
        return mismatch (Error::ChannelMismatch, readerSpecs.numChannels, specs.numChannels);

    if (specs.sampleRate != readerSpecs.sampleRate)
        return mismatch (Error::SampleRateMismatch, juce::roundToInt (readerSpecs.sampleRate), juce::roundToInt (specs.sampleRate));

    return juce::Result::ok();
}

void GlobalRoutingManager::Signal::disconnectReceiver (NodeBase* node)
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    receivers.removeAllInstancesOf (node);
}

void GlobalRoutingManager::Signal::zeroPreparedPart() noexcept
{
    juce::FloatVectorOperations::clear (storage.get(), preparedSize());
}

void GlobalRoutingManager::Signal::writeBlock (const BlockData& block, float gain) noexcept
{
    // Does not wait for a connection change in progress; the block is dropped instead, since
    // storage and channel pointers may be moving.
    const norvo::SpinReadWriteLock::TryReadScope trs (lock);

    if (! trs.hasReadAccess() || ! isPreparedUnlocked())
        return;

    // A second lock guards the samples themselves. If a reader holds it, this block is skipped and
    // the slot is marked silent, so later reads add nothing until a block is written.
    const norvo::SpinReadWriteLock::TryWriteScope tws (blockLock);

    if (! tws.hasWriteAccess())
    {
        silent.store (true, std::memory_order_release);
        return;
    }

    // Limits the copy to the channel's stretch of storage; a longer block would run into the next
    // channel.
    const auto n = juce::jlimit (0, specs.blockSize, block.numSamples);
    const auto numChannels = juce::jmin (block.numChannels, specs.numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* dst = channels[(size_t) c];
        juce::FloatVectorOperations::copyWithMultiply (dst, block.getChannel (c), gain, n);
        peaks[(size_t) c].store (n > 0 ? juce::FloatVectorOperations::findMaximum (dst, n) : 0.0f, std::memory_order_relaxed);
    }

    // Set after the samples are in place; the release pairs with the acquire in readInto.
    silent.store (false, std::memory_order_release);
}

void GlobalRoutingManager::Signal::clear() noexcept
{
    // A reset may come from another network's preparation on the message thread while a reader
    // renders: the storage stays untouched and readers take it as silence until the next block.
    silent.store (true, std::memory_order_release);
}

// Adds the stored signal to the block, leaving what is already there, and returns the position for
// the next call. A read that cannot take place returns 0 and leaves the block untouched.
int GlobalRoutingManager::Signal::readInto (BlockData& block, int position, float gain, const ProcessSpecs* readerSpecs) const noexcept
{
    const norvo::SpinReadWriteLock::TryReadScope trs (lock);

    if (! trs.hasReadAccess() || ! isPreparedUnlocked() || block.numSamples <= 0)
        return 0;

    // Repeats the checks of connectReceiver, because the sender may have been prepared with other
    // specs since then. A null pointer skips them.
    if (readerSpecs != nullptr
        && (specs.blockSize < readerSpecs->blockSize || specs.numChannels != readerSpecs->numChannels || specs.sampleRate != readerSpecs->sampleRate))
        return 0;

    const norvo::SpinReadWriteLock::TryReadScope blockRead (blockLock);

    if (! blockRead.hasReadAccess())
        return 0;

    const auto size = specs.blockSize;
    // Silence is handled as zero channels: the loop below still advances the position, so the
    // reader keeps its place in the block.
    const auto numChannels = silent.load (std::memory_order_acquire) ? 0 : juce::jmin (block.numChannels, specs.numChannels);

    // Positions from a note-on or a reader of another block size may lie anywhere: every read
    // wraps inside the written block.
    auto start = block.numSamples == size ? 0 : ((position % size) + size) % size;
    // Adding size before the second modulo handles negative positions: with size 512, -64 becomes
    // 448. A block of the full size ignores the position and starts at 0.
    auto done = 0;

    // With size 512, position 448 and 128 samples, the first pass adds 64 samples from 448, the
    // second 64 from 0, and 64 is returned.
    while (done < block.numSamples)
    {
        const auto chunk = juce::jmin (block.numSamples - done, size - start);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::addWithMultiply (block.getChannel (c) + done, channels[(size_t) c] + start, gain, chunk);

        done += chunk;
        start = (start + chunk) % size;
    }

    return start;
}

bool GlobalRoutingManager::Signal::isPrepared() const noexcept
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return isPreparedUnlocked();
}

ProcessSpecs GlobalRoutingManager::Signal::getSpecs() const noexcept
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return specs;
}

float GlobalRoutingManager::Signal::getPeak (int channel) const noexcept
{
    // A channel outside the range reads as 0. The peaks are atomics, so a meter can poll them
    // without the lock.
    return juce::isPositiveAndBelow (channel, maxChannels) ? peaks[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
}

juce::String GlobalRoutingManager::Signal::getSenderId() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    auto* node = sender.get();
    return node != nullptr ? node->getId() : juce::String();
}

// A null node asks whether the slot has no live sender, because a deleted sender also reads as
// null; isConnected relies on this.
bool GlobalRoutingManager::Signal::isWrittenBy (const NodeBase* node) const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    return sender.get() == node;
}

int GlobalRoutingManager::Signal::getNumReceivers() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    int n = 0;

    // Deleted receivers leave null entries until removeDeadTargets runs, so they are not counted.
    for (const auto& r : receivers)
        n += r != nullptr ? 1 : 0;

    return n;
}

juce::StringArray GlobalRoutingManager::Signal::getReceiverIds() const
{
    juce::StringArray ids;
    const norvo::SpinReadWriteLock::ReadScope rs (lock);

    for (const auto& r : receivers)
        if (auto* node = r.get())
            ids.add (node->getId());

    return ids;
}

bool GlobalRoutingManager::Signal::removeDeadTargets()
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    receivers.removeAllInstancesOf (nullptr);
    waitingSenders.removeAllInstancesOf (nullptr);
    // Waiting senders count as users, so a slot another node still wants is kept even when its
    // sender is gone.
    return receivers.isEmpty() && waitingSenders.isEmpty() && sender == nullptr;
}

bool GlobalRoutingManager::Signal::isConnected() const
{
    return ! isWrittenBy (nullptr) && getNumReceivers() > 0;
}

//==============================================================================
/** Stands in the target list for the runtime targets of compiled nodes and passes each value on
    to all of them. The list changes under the cable's write lock and is walked under its read
    lock, so a value may arrive on any thread while nodes connect. */
class GlobalRoutingManager::Cable::RuntimeTarget : public CableTargetBase
{
public:
    // Lists read it on their own thread, outside the cable's lock.
    juce::String getDisplayId() const override { return "RuntimeTargets (" + juce::String (numTargets.load()) + ")"; }

    // Any thread, the audio thread too: allocates nothing and takes no lock.
    void sendValue (double v) override
    {
        // The cable's lock is held by whichever cable method calls this, so the list cannot change
        // during the walk.
        for (auto* t : targets)
            t->onValue (v);
    }

    juce::Path getIconPath() const override
    {
        // A chip with a pin on either side.
        juce::Path p;
        p.addRoundedRectangle (2.0f, 1.0f, 6.0f, 8.0f, 1.0f);

        for (const auto y : { 2.5f, 5.0f, 7.5f })
        {
            p.addRectangle (0.0f, y - 0.5f, 2.0f, 1.0f);
            p.addRectangle (8.0f, y - 0.5f, 2.0f, 1.0f);
        }

        return p;
    }

    // Both change under the cable's write lock.
    std::vector<norvo::runtime_target::target_base*> targets;
    // Atomic because getDisplayId reads it without the lock, where the vector's size could be
    // changing.
    std::atomic<int> numTargets { 0 };
};

GlobalRoutingManager::Cable::Cable (const juce::String& slotId) : SlotBase (slotId, SlotType::Cable) {}

GlobalRoutingManager::Cable::~Cable()
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    targets.clear();
}

void GlobalRoutingManager::Cable::attachTarget (norvo::GlobalCableTarget* target)
{
    if (target == nullptr)
        return;

    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    attachTargetUnlocked (target);
}

void GlobalRoutingManager::Cable::attachTargetUnlocked (norvo::GlobalCableTarget* target)
{
    if (! targets.contains (target))
        targets.add (target);

    // The target gets the current value at once and need not wait for the next send. This also
    // happens when it was attached already, while the list keeps one entry for it.
    target->sendValue (value.load());
}

void GlobalRoutingManager::Cable::detachTarget (norvo::GlobalCableTarget* target)
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);

    // Walks backwards so that a removal does not shift the entries still to be checked.
    for (int i = targets.size(); --i >= 0;)
        if (targets.getReference (i).get() == target)
            targets.remove (i);
}

namespace
{
// Cables passed on this thread in the delivery that is running: a cycle would recurse until the
// stack runs out. Any thread, the audio thread too: no allocation.
thread_local int cableDeliveryDepth = 0;

// The sends of the delivery that is running: a ring of cables with several targets each branches
// out to targets^depth sends below the depth limit, so a delivery also ends after this many.
constexpr int maxDeliverySends = 4096;
// Shared by the nested deliveries on this thread, so the limit covers the whole tree of sends and
// not each cable.
thread_local int cableDeliverySends = 0;
} // namespace

// True while a target is being called from sendToAll on the current thread, for whichever cable
// started it; other threads do not affect the answer.
bool GlobalRoutingManager::Cable::isDeliveringOnThisThread() noexcept
{
    return cableDeliveryDepth > 0;
}

void GlobalRoutingManager::Cable::sendToAll (double v, norvo::GlobalCableTarget* source)
{
    // A nested send that reaches the depth limit is dropped and counted. The deliveries around it
    // carry on with their remaining targets.
    if (cableDeliveryDepth >= maxDeliveryDepth)
    {
        cutDeliveries.fetch_add (1);
        return;
    }

    // Just the outermost delivery resets the budget; a reset in nested ones would let a cycle
    // renew it.
    if (cableDeliveryDepth == 0)
        cableDeliverySends = 0;

    ++cableDeliveryDepth;

    {
        // Keeps the target list fixed while targets are called, so attaching or detaching on
        // another thread waits for the delivery to end.
        const norvo::SpinReadWriteLock::ReadScope rs (lock);

        for (const auto& t : targets)
        {
            // Once the budget is spent, the enclosing deliveries stop here too, as they test the
            // same counter.
            if (cableDeliverySends >= maxDeliverySends)
                break;

            // Leaving out the source keeps a sender from hearing its own value straight back.
            // Targets deleted since the last pruning read as null and are skipped.
            if (auto* target = t.get(); target != nullptr && target != source)
            {
                // The send that uses up the budget counts the delivery as cut, once.
                if (++cableDeliverySends == maxDeliverySends)
                    cutDeliveries.fetch_add (1);

                target->sendValue (v);
            }
        }
    }

    // The break above leaves just the loop, so this line still runs and balances the increment.
    --cableDeliveryDepth;
}

void GlobalRoutingManager::Cable::sendValueFrom (norvo::GlobalCableTarget* source, double newValue)
{
    // Clamps to 0..1 and turns NaN and infinities into 0: 1.7 becomes 1.0, -0.2 becomes 0.0,
    // infinity becomes 0.0.
    const auto v = juce::jlimit (0.0, 1.0, std::isfinite (newValue) ? newValue : 0.0);
    // Stored before the delivery, so a target that reads the cable while it is called sees the new
    // value.
    value.store (v);
    sendToAll (v, source);
}

void GlobalRoutingManager::Cable::receiveFromOSC (double unclamped)
{
    // A value equal to the stored one ends here: 0.5 arriving twice in a row is delivered once.
    if (value.load() == unclamped)
        return;

    const auto v = juce::jlimit (0.0, 1.0, unclamped);
    value.store (v);
    // No source is named, so no live target is left out on that account.
    sendToAll (v, nullptr);
}

bool GlobalRoutingManager::Cable::containsTarget (norvo::GlobalCableTarget* target) const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);

    for (const auto& t : targets)
        if (t.get() == target)
            return true;

    return false;
}

int GlobalRoutingManager::Cable::getNumTargets() const
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);
    // Counts list entries, which include deleted targets until the next pruning.
    return targets.size();
}

juce::Array<juce::WeakReference<GlobalRoutingManager::SelectableTargetBase>> GlobalRoutingManager::Cable::getTargetList() const
{
    juce::Array<juce::WeakReference<SelectableTargetBase>> list;
    const norvo::SpinReadWriteLock::ReadScope rs (lock);

    // A deleted target, or one that is not selectable, becomes a null entry, so callers must check
    // each reference before use.
    for (const auto& t : targets)
        list.add (dynamic_cast<SelectableTargetBase*> (t.get()));

    return list;
}

bool GlobalRoutingManager::Cable::hasUsersUnlocked() const
{
    // The cable's own OSC output does not count as a use.
    for (const auto& t : targets)
        if (t.get() != nullptr && t.get() != oscOutput.get())
            return true;

    return false;
}

void GlobalRoutingManager::Cable::setValueIfUnused (double v)
{
    const norvo::SpinReadWriteLock::ReadScope rs (lock);

    // Stores without sending, because there is no user to tell; a target attached afterwards
    // receives this value. Once the cable has a user, its value is left alone.
    if (! hasUsersUnlocked())
        value.store (juce::jlimit (0.0, 1.0, std::isfinite (v) ? v : 0.0));
}

bool GlobalRoutingManager::Cable::removeDeadTargets()
{
    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    targets.removeAllInstancesOf (nullptr);
    // True means the cable can be dropped, even if its own OSC output is still in the list.
    return ! hasUsersUnlocked();
}

void GlobalRoutingManager::Cable::attachOwnedTarget (std::unique_ptr<CableTargetBase> target)
{
    if (target == nullptr)
        return;

    const norvo::SpinReadWriteLock::WriteScope ws (lock);
    // The target list refers to its targets weakly, so the cable also takes ownership below. The
    // target then lives until removeOwnedTargets picks it or the cable goes.
    attachTargetUnlocked (target.get());
    ownedTargets.push_back (std::move (target));
}

void GlobalRoutingManager::Cable::removeOwnedTargets (const std::function<bool (CableTargetBase&)>& shouldRemove)
{
    // Declared outside the locked scope, so its contents are destroyed after the lock is released.
    std::vector<std::unique_ptr<CableTargetBase>> removed;

    {
        const norvo::SpinReadWriteLock::WriteScope ws (lock);

        for (auto it = ownedTargets.begin(); it != ownedTargets.end();)
        {
            // The predicate runs with the write lock held.
            if (shouldRemove (**it))
            {
                // Taken out of the target list before the owner moves, so later deliveries no
                // longer find it.
                targets.removeAllInstancesOf (it->get());
                removed.push_back (std::move (*it));
                it = ownedTargets.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Deleted outside the lock, once no send can reach them.
}

bool GlobalRoutingManager::Cable::isConnected() const
{
    // Any entry counts, the OSC output included, which differs from the test that decides about
    // removal.
    return getNumTargets() > 0;
}

norvo::runtime_target::connection GlobalRoutingManager::Cable::createConnection()
{
    // Starts from the base connection and replaces its three functions. They are static and get
    // the cable back as their source argument, so the cast to Cable in them depends on the
    // connection coming from here.
    auto c = GlobalCableSlot::createConnection();
    c.connectFunction = &Cable::connectRuntimeTarget;
    c.disconnectFunction = &Cable::disconnectRuntimeTarget;
    c.valueFunction = &Cable::sendRuntimeValue;
    return c;
}

GlobalRoutingManager::Cable::RuntimeTarget& GlobalRoutingManager::Cable::getRuntimeTarget()
{
    // The check and the creation share the write lock, so two nodes connecting at once get the
    // same relay.
    const norvo::SpinReadWriteLock::WriteScope ws (lock);

    if (runtimeTarget == nullptr)
    {
        runtimeTarget = std::make_unique<RuntimeTarget>();
        attachTargetUnlocked (runtimeTarget.get());
    }

    return *runtimeTarget;
}

bool GlobalRoutingManager::Cable::connectRuntimeTarget (norvo::runtime_target::source_base* source, norvo::runtime_target::target_base* target)
{
    auto& cable = *static_cast<Cable*> (source);
    // Fetched before the lock below is taken, because getRuntimeTarget takes the same lock itself.
    auto& entry = cable.getRuntimeTarget();
    auto& list = entry.targets;
    const norvo::SpinReadWriteLock::WriteScope ws (cable.lock);

    // Refusing duplicates means a target hears each value once and a single disconnect removes it.
    // Null is refused because the relay calls its entries unchecked.
    if (target == nullptr || std::find (list.begin(), list.end(), target) != list.end())
        return false;

    list.push_back (target);
    // Updated with the list under the lock, so the displayed count follows each change.
    entry.numTargets.store ((int) list.size());
    return true;
}

bool GlobalRoutingManager::Cable::disconnectRuntimeTarget (norvo::runtime_target::source_base* source, norvo::runtime_target::target_base* target)
{
    auto& cable = *static_cast<Cable*> (source);
    auto& entry = cable.getRuntimeTarget();
    auto& list = entry.targets;
    const norvo::SpinReadWriteLock::WriteScope ws (cable.lock);
    const auto before = list.size();
    list.erase (std::remove (list.begin(), list.end(), target), list.end());
    entry.numTargets.store ((int) list.size());
    // False tells the caller that the target was not connected.
    return list.size() != before;
}

// Values from compiled nodes pass through sendValueFrom and so get the same clamping as those from
// other nodes.
void GlobalRoutingManager::Cable::sendRuntimeValue (norvo::runtime_target::source_base* source, double v)
{
    // The node that sends is among the runtime targets and hears its value too.
    static_cast<Cable*> (source)->sendValueFrom (nullptr, v);
}
} // namespace patchgraph::routing

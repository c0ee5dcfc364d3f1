#include "engine/data/SliderPackData.h"

#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/util/FloatSanitizers.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/threading/PauseBriefly.h"
#include "base/Base64Text.h"
#include "base/NeverDestroyed.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace norvo
{
namespace
{
constexpr int defaultNumSliders = 16;

// A reader that meets writers edits this often in a row gives up (keeping what it had).
constexpr int maxReadAttempts = 16;

float cleaned (float v)
{
    FloatSanitizers::sanitizeSingle (v);
    return v;
}

// Values that readers load while a writer stores are loaded and stored whole; plain moves on x86.
float loadValue (const float* values, int i) noexcept
{
    return std::atomic_ref<float> (const_cast<float&> (values[i])).load (std::memory_order_acquire);
}

void storeValue (float* values, int i, float v) noexcept
{
    std::atomic_ref<float> (values[i]).store (v, std::memory_order_release);
}

/** How undo steps reach their pack. A step runs on the message thread while a script's builder
    may let the pack go on its thread, so it works on the pack under the pack's target lock,
    which the pack's end takes: whole or gone, never going. Only packs with steps are listed. */
class UndoTargets
{
public:
    using Target = LockedTarget<SliderPackData>;

    static Target::Handle of (SliderPackData& pack)
    {
        auto& t = get();
        const std::lock_guard<std::mutex> sl (t.lock);
        auto& target = t.targets[&pack];

        if (target == nullptr)
            target = std::make_unique<Target> (pack);

        return target->getHandle();
    }

    // Once it returns no step is inside the pack and none comes.
    static void clear (const SliderPackData& pack)
    {
        std::unique_ptr<Target> target;

        {
            auto& t = get();
            const std::lock_guard<std::mutex> sl (t.lock);

            if (const auto it = t.targets.find (&pack); it != t.targets.end())
            {
                target = std::move (it->second);
                t.targets.erase (it);
            }
        }

        // Outside the list's lock: this waits for a step inside the pack.
        target = nullptr;
    }

private:
    // Never destroyed: packs may go in static destructors.
    static UndoTargets& get()
    {
        static NeverDestroyed<UndoTargets> t;
        static const AtEnd end { t.get(), giveBackRoom };
        return t.get();
    }

    static void giveBackRoom (UndoTargets& t)
    {
        const std::lock_guard<std::mutex> sl (t.lock);

        if (t.targets.empty())
            decltype (t.targets)().swap (t.targets);
    }

    std::mutex lock;
    std::unordered_map<const SliderPackData*, std::unique_ptr<Target>> targets;
};
} // namespace

class SliderPackData::SliderPackAction : public juce::UndoableAction
{
public:
    SliderPackAction (SliderPackData& p, int i, float oldV, float newV, juce::NotificationType n)
        : pack (UndoTargets::of (p)), index (i), oldValue (oldV), newValue (newV), notification (n), singleValue (true)
    {
    }

    SliderPackAction (SliderPackData& p, juce::Array<float> oldV, juce::Array<float> newV, juce::NotificationType n)
        : pack (UndoTargets::of (p)), notification (n), singleValue (false), oldValues (std::move (oldV)), newValues (std::move (newV))
    {
    }

    bool perform() override { return apply (newValue, newValues); }
    bool undo() override { return apply (oldValue, oldValues); }

private:
    bool apply (float value, const juce::Array<float>& values)
    {
        return pack.call ([&] (SliderPackData& p) {
            if (singleValue)
            {
                p.setValueDirect (index, value, notification);
            }
            else
            {
                auto copy = values;
                p.setFromFloatArrayDirect (copy, notification);
            }
        });
    }

    UndoTargets::Target::Handle pack;
    int index = 0;
    float oldValue = 0.0f;
    float newValue = 0.0f;
    juce::NotificationType notification;
    bool singleValue;
    juce::Array<float> oldValues;
    juce::Array<float> newValues;
};

SliderPackData::Listener::~Listener()
{
    leave();
}

void SliderPackData::Listener::leave()
{
    const auto left = std::exchange (link, {});

    left.call ([this, &left] (SliderPackData& p) {
        p.removeEventListener (this);
        p.removeListenerLink (left);
    });

    listenedPack = nullptr;
}

void SliderPackData::Listener::connectToSliderPack (SliderPackData* pack)
{
    leave();

    if (pack == nullptr)
        return;

    link = pack->addListenerLink();
    listenedPack = pack;
    pack->addEventListener (this);
}

void SliderPackData::Listener::onComplexDataEvent (EventType t, juce::var data)
{
    auto* pack = listenedPack;

    switch (t)
    {
        case EventType::DisplayPosition: displayedIndexChanged (pack, eventIndex (data, -1)); break;
        case EventType::ContentEdited: sliderPackChanged (pack, eventIndex (data, -1)); break;
        case EventType::ContentReplaced: sliderAmountChanged (pack); break;
        case EventType::NoEvent: break;
    }
}

/** The pack's place among the owners of the buffer it shows: a whole write into the buffer
    enters the pack's edit through it. The buffer lists it until the pack lets the buffer go. */
class SliderPackData::BufferShare : public VariantBuffer::WholeWrites
{
public:
    explicit BufferShare (SliderPackData& p) noexcept : WholeWrites (&p), pack (p) {}

    void enter() noexcept override { pack.openEdit(); }
    bool tryEnter() noexcept override { return pack.tryOpenEdit(); }
    void exit() noexcept override { pack.closeEdit(); }

    // While kept to be left later: the buffer let go of, and the next share kept so.
    VariantBuffer::Ptr leftBuffer;
    std::unique_ptr<BufferShare> nextLeft;

private:
    SliderPackData& pack;
};

SliderPackData::ListenerLink::Handle SliderPackData::addListenerLink()
{
    auto made = std::make_unique<ListenerLink> (*this);
    auto handle = made->getHandle();
    const std::lock_guard<std::mutex> sl (listenerLinksLock);
    listenerLinks.push_back (std::move (made));
    return handle;
}

// Inside the link's lock, which the link's end takes again on this thread.
void SliderPackData::removeListenerLink (const ListenerLink::Handle& link)
{
    std::unique_ptr<ListenerLink> removed;

    {
        const std::lock_guard<std::mutex> sl (listenerLinksLock);
        const auto it = std::find_if (listenerLinks.begin(), listenerLinks.end(), [&] (const auto& l) { return l->getHandle().s == link.s; });

        if (it == listenerLinks.end())
            return;

        removed = std::move (*it);
        listenerLinks.erase (it);
    }
}

SliderPackData::SliderPackData() : share (std::make_unique<BufferShare> (*this)), dataBuffer (new VariantBuffer (defaultNumSliders))
{
    dataBuffer->setWrittenElsewhere();
    dataBuffer->addWholeWrites (*share);
    juce::FloatVectorOperations::fill (dataBuffer->getWritePointer(), 1.0f, defaultNumSliders);
    dataBuffer->setNotClear();
}

SliderPackData::~SliderPackData()
{
    // A buffer's write inside an edit is waited for; later ones no longer reach the pack.
    for (auto* left = sharesToLeave.get(); left != nullptr; left = left->nextLeft.get())
        left->leftBuffer->removeWholeWrites (*left);

    sharesToLeave = nullptr;

    if (dataBuffer != nullptr)
        dataBuffer->removeWholeWrites (*share);

    // A listener's call may read the values, and a builder deletes the pack on its thread.
    stopDeliveries();

    // Each waits for a listener leaving through it on another thread; later ones find no pack.
    std::vector<std::unique_ptr<ListenerLink>> links;

    {
        const std::lock_guard<std::mutex> sl (listenerLinksLock);
        links.swap (listenerLinks);
    }

    links.clear();

    // Waits for an undo step inside the pack, after the change messages stopped: such a step may
    // still call the event listeners, which must not wait for the thread that lets the pack go.
    UndoTargets::clear (*this);
    masterReference.clear();
    preallocatedStorage = nullptr;
    dataBuffer = nullptr;
}

bool SliderPackData::tryEnterEdit() const noexcept
{
    const auto me = std::this_thread::get_id();

    if (editor.load (std::memory_order_relaxed) == me)
    {
        ++editDepth;
        return true;
    }

    std::thread::id none;

    if (! editor.compare_exchange_strong (none, me, std::memory_order_acquire, std::memory_order_relaxed))
        return false;

    editDepth = 1;
    return true;
}

void SliderPackData::enterEdit() const noexcept
{
    while (! tryEnterEdit())
        pauseBriefly();
}

void SliderPackData::exitEdit() const noexcept
{
    if (--editDepth == 0)
        editor.store ({}, std::memory_order_release);
}

void SliderPackData::beginEdit() noexcept
{
    // The set from before the edit, for the readers that meet it.
    spareCount.fetch_add (1, std::memory_order_acq_rel);
    const int n = dataBuffer != nullptr ? juce::jmin (dataBuffer->getSize(), maxNumSliders) : 0;

    for (int i = 0; i < n; ++i)
        storeValue (spare.data(), i, loadValue (dataBuffer->getReadPointer(), i));

    spareSize.store (n, std::memory_order_relaxed);
    spareCount.fetch_add (1, std::memory_order_release);

    // Sequentially consistent with the readers' own count, so that a writer waiting for them to
    // leave the buffer misses none that will read it.
    valueCount.fetch_add (1, std::memory_order_seq_cst);
}

void SliderPackData::endEdit() noexcept
{
    valueCount.fetch_add (1, std::memory_order_release);
}

void SliderPackData::waitForLiveReaders() const noexcept
{
    while (liveReaders.load (std::memory_order_seq_cst) != 0)
        pauseBriefly();
}

void SliderPackData::openEdit() noexcept
{
    enterEdit();

    if (editDepth == 1)
        beginEdit();
}

bool SliderPackData::tryOpenEdit() noexcept
{
    if (! tryEnterEdit())
        return false;

    if (editDepth == 1)
        beginEdit();

    return true;
}

void SliderPackData::closeEdit() noexcept
{
    if (editDepth == 1)
        endEdit();

    exitEdit();
}

bool SliderPackData::tryEnterEach (const VariantBuffer::HeldShares& held, int& numEntered) noexcept
{
    numEntered = 0;
    bool entered = true;

    held.forEach ([&] (VariantBuffer::WholeWrites& w) {
        entered = entered && w.tryEnter();
        numEntered += entered ? 1 : 0;
    });

    if (entered)
        return true;

    exitShares (held, numEntered);
    numEntered = 0;
    return false;
}

void SliderPackData::exitShares (const VariantBuffer::HeldShares& held, int numToExit) noexcept
{
    int i = 0;

    held.forEach ([&] (VariantBuffer::WholeWrites& w) {
        if (i++ < numToExit)
            w.exit();
    });
}

SliderPackData::ValueWriteScope::ValueWriteScope (SliderPackData& p) noexcept : pack (p)
{
    for (;;)
    {
        pack.openEdit();
        const auto* b = pack.dataBuffer.get();

        // Alone with its buffer, or inside its edit already: the pack's own edit is all. A pack
        // that lists a share meanwhile waits for this edit before it shows the buffer.
        if (pack.editDepth > 1 || b == nullptr || b->isWrittenWholeOnlyThrough (*pack.share))
        {
            ownEdit = true;
            return;
        }

        others.emplace (*b);

        if (others->isHeld())
        {
            if (others->lists (*pack.share))
            {
                // Every pack's edit in the one order, this one's among them. The shares held keep
                // the buffer: the pack leaves its share, which waits for this, before it lets go.
                pack.closeEdit();
                numEntered = 0;

                others->forEach ([this] (VariantBuffer::WholeWrites& w) {
                    w.enter();
                    ++numEntered;
                });

                if (pack.dataBuffer.get() == b)
                    return;

                exitShares (*others, numEntered);
            }
            else if (tryEnterEach (*others, numEntered))
            {
                // A buffer shown without the pack's share (a view pointed elsewhere meanwhile):
                // the others are only tried, as this thread holds its own edit.
                ownEdit = true;
                return;
            }
            else
            {
                pack.closeEdit();
            }
        }
        else
        {
            pack.closeEdit();
        }

        others.reset();
        numEntered = 0;
        pauseBriefly();
    }
}

SliderPackData::ValueWriteScope::~ValueWriteScope()
{
    if (others.has_value())
        exitShares (*others, numEntered);

    if (ownEdit)
        pack.closeEdit();
}

template <typename Read>
bool SliderPackData::readWhole (Read&& read) const noexcept
{
    // The thread inside an edit reads what it has written so far.
    if (editor.load (std::memory_order_relaxed) == std::this_thread::get_id())
    {
        const auto* b = dataBuffer.get();
        const int n = b != nullptr ? b->getSize() : 0;
        read (n > 0 ? b->getReadPointer() : nullptr, n);
        return true;
    }

    for (int attempt = 0; attempt < maxReadAttempts; ++attempt)
    {
        const auto seen = valueCount.load (std::memory_order_seq_cst);

        if ((seen & 1u) == 0)
        {
            // Counted in before the count is checked again: a writer that replaces the buffer
            // after this waits for the read to end, one that began before is seen.
            liveReaders.fetch_add (1, std::memory_order_seq_cst);
            bool whole = false;

            if (valueCount.load (std::memory_order_seq_cst) == seen)
            {
                const auto* b = dataBuffer.get();
                const int n = b != nullptr ? b->getSize() : 0;
                read (n > 0 ? b->getReadPointer() : nullptr, n);
                whole = valueCount.load (std::memory_order_acquire) == seen;
            }

            liveReaders.fetch_sub (1, std::memory_order_release);

            if (whole)
                return true;
        }
        else if (const auto spareSeen = spareCount.load (std::memory_order_acquire); (spareSeen & 1u) == 0)
        {
            // The copy made as the edit under way began.
            read (spare.data(), spareSize.load (std::memory_order_relaxed));

            if (spareCount.load (std::memory_order_acquire) == spareSeen && valueCount.load (std::memory_order_acquire) == seen)
                return true;
        }

        pauseBriefly();
    }

    return false;
}

int SliderPackData::getNumSliders() const
{
    int num = 0;
    readWhole ([&num] (const float*, int n) { num = n; });
    return num;
}

bool SliderPackData::readValue (int index, float& value) const noexcept
{
    bool inside = false;
    float v = 0.0f;

    readWhole ([&] (const float* values, int n) {
        inside = (unsigned int) index < (unsigned int) n;
        v = inside ? loadValue (values, index) : 0.0f;
    });

    if (inside)
        value = v;

    return inside;
}

float SliderPackData::getValue (int index) const
{
    float v = getDefaultValue();
    readValue (index, v);
    return v;
}

bool SliderPackData::copyWholeValues (float* dest, int maxValues, int& numValues) const noexcept
{
    const int limit = juce::jmax (0, maxValues);
    int taken = 0;

    const bool whole = readWhole ([&] (const float* values, int n) {
        taken = juce::jmin (n, limit);

        for (int i = 0; i < taken; ++i)
            dest[i] = loadValue (values, i);
    });

    numValues = taken;
    return whole;
}

bool SliderPackData::setValuesIfFree (const float* values, int numValues, juce::NotificationType n)
{
    if (! tryOpenEdit())
        return false;

    // The other packs that show the buffer are tried too, none waited for.
    std::optional<VariantBuffer::HeldShares> others;
    int numEntered = 0;

    if (const auto* b = dataBuffer.get(); editDepth == 1 && b != nullptr && ! b->isWrittenWholeOnlyThrough (*share))
    {
        others.emplace (*b);

        if (! others->isHeld() || ! tryEnterEach (*others, numEntered))
        {
            closeEdit();
            return false;
        }
    }

    const int count = dataBuffer != nullptr ? juce::jmin (dataBuffer->getSize(), numValues) : 0;

    for (int i = 0; i < count; ++i)
        storeValue (dataBuffer->getSamplesToStoreInto(), i, cleaned (values[i]));

    if (others.has_value())
        exitShares (*others, numEntered);

    closeEdit();
    sendComplexDataEvent (EventType::ContentEdited, -1, n);
    return true;
}

void SliderPackData::setValue (int index, float value, juce::NotificationType n, bool useUndo)
{
    if (const ScopedUndo history (useUndo ? getUndoManager() : nullptr); history.get() != nullptr)
    {
        history->perform (new SliderPackAction (*this, index, getValue (index), value, n));
        return;
    }

    setValueDirect (index, value, n);
}

void SliderPackData::setValueDirect (int index, float value, juce::NotificationType n)
{
    value = cleaned (value);

    {
        const ValueWriteScope scope (*this);

        if (dataBuffer != nullptr && (unsigned int) index < (unsigned int) dataBuffer->getSize())
            storeValue (dataBuffer->getSamplesToStoreInto(), index, value);
    }

    sendComplexDataEvent (EventType::ContentEdited, index, n);
}

juce::Array<float> SliderPackData::getValuesCopy() const
{
    juce::Array<float> values;

    // No writer may change the values or their buffer while they are copied, and the audio
    // thread's whole writes wait for that edit: the room is made before it, and again for a
    // count grown meanwhile.
    for (;;)
    {
        const int room = getNumSliders();
        values.ensureStorageAllocated (room);

        enterEdit();
        const int n = dataBuffer != nullptr ? dataBuffer->getSize() : 0;

        if (n <= room)
        {
            if (n > 0)
                values.addArray (dataBuffer->getReadPointer(), n);

            exitEdit();
            return values;
        }

        exitEdit();
    }
}

void SliderPackData::setFromFloatArray (juce::Array<float>& values, juce::NotificationType n, bool useUndo)
{
    if (const ScopedUndo history (useUndo ? getUndoManager() : nullptr); history.get() != nullptr)
    {
        history->perform (new SliderPackAction (*this, getValuesCopy(), values, n));
        return;
    }

    setFromFloatArrayDirect (values, n);
}

void SliderPackData::setFromFloatArrayDirect (juce::Array<float>& values, juce::NotificationType n)
{
    // An empty array has no storage to clean.
    if (const int count = juce::jmin (getNumSliders(), values.size()); count > 0)
        FloatSanitizers::sanitizeBuffer (values.getRawDataPointer(), count);

    setFromValues (values.begin(), values.size(), n);
}

void SliderPackData::setFromValues (const float* values, int numValues, juce::NotificationType n)
{
    struct Floats : public ValueSource
    {
        explicit Floats (const float* v) : values (v) {}
        float valueAt (int index) const override { return values[index]; }
        const float* values;
    };

    setFromEach (Floats (values), values != nullptr ? numValues : 0, n);
}

void SliderPackData::setFromEach (const ValueSource& source, int numValues, juce::NotificationType n)
{
    {
        const ValueWriteScope scope (*this);
        const int count = dataBuffer != nullptr ? juce::jmin (dataBuffer->getSize(), numValues) : 0;

        for (int i = 0; i < count; ++i)
            storeValue (dataBuffer->getSamplesToStoreInto(), i, cleaned (source.valueAt (i)));
    }

    sendComplexDataEvent (EventType::ContentEdited, -1, n);
}

void SliderPackData::setAllValuesTo (float value, juce::NotificationType n)
{
    FloatSanitizers::sanitizeSingle (value);

    {
        const ValueWriteScope scope (*this);
        const int count = dataBuffer != nullptr ? dataBuffer->getSize() : 0;

        for (int i = 0; i < count; ++i)
            storeValue (dataBuffer->getSamplesToStoreInto(), i, value);
    }

    sendComplexDataEvent (EventType::ContentEdited, -1, n);
}

void SliderPackData::bindToStorage (int numValues)
{
    const SpinReadWriteLock::WriteScope sl (getDataLock());
    const ValueWriteScope scope (*this);
    waitForLiveReaders();
    dataBuffer->referToData (preallocatedStorage.get(), 0, juce::jmin (preallocatedLength.load(), numValues));
}

std::unique_ptr<SliderPackData::BufferShare> SliderPackData::makeShareForATake()
{
    return preallocatedLength > 0 ? nullptr : std::make_unique<BufferShare> (*this);
}

bool SliderPackData::replaceBuffer (VariantBuffer::Ptr& other, std::unique_ptr<BufferShare>& newShare)
{
    const SpinReadWriteLock::WriteScope sl (getDataLock());

    // A replacement inside the pack's edit (a resize within a writer's scope) leaves the buffer
    // it lets go of later. A buffer a pack shows is refused there: listing the share could wait
    // for this thread's own hold of the shares, and a write under way into it could not be
    // waited for, as it may wait for this edit.
    const bool insideEdit = editor.load (std::memory_order_relaxed) == std::this_thread::get_id();

    if (insideEdit && other != nullptr && other->isShownByAnOwner())
        return false;

    // Made before the lock by every caller but one that found preallocation on meanwhile.
    if (newShare == nullptr)
        newShare = std::make_unique<BufferShare> (*this);

    // Nodes write the storage through the views they were handed, which never mark it. Scripts
    // read the values the pack's writers store on other threads as they do a display's. The
    // buffer lists the pack before the pack shows it, and a write under way by a pack that
    // showed it alone, or through the buffer a view went through before, ends first, so every
    // write the pack's readers meet is inside its edit.
    if (other != nullptr)
    {
        other->setNotClear();
        other->setWrittenElsewhere();
        const auto* bearerBefore = other->addWholeWrites (*newShare);

        if (! insideEdit)
        {
            if (bearerBefore != nullptr)
                VariantBuffer::waitForWritesThrough (*bearerBefore);

            other->waitForWritesBesides (*newShare);
        }
    }

    {
        const ValueWriteScope scope (*this);
        waitForLiveReaders();
        std::swap (dataBuffer, other);
        std::swap (share, newShare);
    }

    leaveShare (other, newShare, insideEdit);
    return true;
}

void SliderPackData::leaveShare (VariantBuffer::Ptr old, std::unique_ptr<BufferShare>& oldShare, bool insideEdit)
{
    if (old == nullptr)
        return;

    if (insideEdit)
    {
        oldShare->leftBuffer = std::move (old);
        oldShare->nextLeft = std::move (sharesToLeave);
        sharesToLeave = std::move (oldShare);
        return;
    }

    for (auto* left = sharesToLeave.get(); left != nullptr; left = left->nextLeft.get())
        left->leftBuffer->removeWholeWrites (*left);

    old->removeWholeWrites (*oldShare);
    oldShare->nextLeft = std::move (sharesToLeave);
}

bool SliderPackData::setNumSliders (int numSliders, juce::NotificationType n)
{
    if (numSliders <= 0 || numSliders > maxNumSliders)
        return false;

    if (setNumSlidersWithinStorage (numSliders, n))
        return true;

    // Made before the lock, which the other threads' reads spin on; taken only without
    // preallocation. It holds the buffer let go of until the listeners took the new one.
    VariantBuffer::Ptr newBuffer = new VariantBuffer (numSliders);
    auto newShare = makeShareForATake();
    const auto valueOfNew = cleaned (getDefaultValue());
    newBuffer->setNotClear();

    {
        const SpinReadWriteLock::WriteScope sl (getDataLock());

        if (preallocatedLength > 0)
        {
            bindToStorage (numSliders);
        }
        else
        {
            // The values are copied inside the edit that swaps the buffer in: a value another
            // thread writes meanwhile waits for it and goes into the new buffer, instead of into
            // the old one after the copy.
            const ValueWriteScope scope (*this);
            int numOld = 0;
            const auto* old = getValuesWhileLocked (numOld);
            const int numToKeep = juce::jmin (numOld, numSliders);
            auto* data = newBuffer->getWritePointer();

            if (numToKeep > 0)
                juce::FloatVectorOperations::copy (data, old, numToKeep);
            juce::FloatVectorOperations::fill (data + numToKeep, valueOfNew, numSliders - numToKeep);

            swapDataWhileLocked (newBuffer, newShare);
        }
    }

    sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    return true;
}

bool SliderPackData::setNumSlidersWithinStorage (int numSliders, juce::NotificationType n)
{
    if (numSliders <= 0 || numSliders > maxNumSliders)
        return false;

    return numSliders == getNumSliders() || rebindWithinStorage ([this, numSliders] { bindToStorage (numSliders); }, n);
}

bool SliderPackData::swapData (VariantBuffer::Ptr& other, juce::NotificationType n)
{
    // A buffer that another pack shows writes inside both packs' edits from now on. With
    // preallocation the values are only copied, and the buffer stays with its owners.
    auto newShare = makeShareForATake();

    {
        const SpinReadWriteLock::WriteScope sl (getDataLock());

        if (! swapDataWhileLocked (other, newShare))
            return false;
    }

    if (n != juce::dontSendNotification)
        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);

    return true;
}

bool SliderPackData::swapDataWhileLocked (VariantBuffer::Ptr& other, std::unique_ptr<BufferShare>& newShare)
{
    if (preallocatedLength <= 0)
        return replaceBuffer (other, newShare);

    storeInStorage (other != nullptr ? other->getReadPointer() : nullptr, other != nullptr ? other->getSize() : 0);
    return true;
}

void SliderPackData::storeInStorage (const float* values, int numValues)
{
    const ValueWriteScope scope (*this);
    const int count = juce::jmin (numValues, preallocatedLength.load());

    // The storage is what readers read, so the values go in as an edit.
    for (int i = 0; i < count; ++i)
        storeValue (preallocatedStorage->getSamplesToStoreInto(), i, values[i]);

    bindToStorage (count);
}

template <typename Rebind>
bool SliderPackData::rebindWithinStorage (Rebind&& rebind, juce::NotificationType n)
{
    {
        const SpinReadWriteLock::WriteScope sl (getDataLock());

        if (preallocatedLength <= 0)
            return false;

        rebind();
    }

    // The pack keeps its buffer, only rebound, so a later telling lets nothing go too early.
    sendComplexDataEvent (EventType::ContentReplaced, {}, n == juce::sendNotificationAsync ? n : juce::sendNotificationSync);
    return true;
}

void SliderPackData::Replacement::announce()
{
    if (pack != nullptr)
        pack->sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);

    letGo = nullptr;
    pack = nullptr;
}

void SliderPackData::setFromArrayOrBuffer (const juce::var& value)
{
    replaceFromArrayOrBuffer (value).announce();
}

SliderPackData::Replacement SliderPackData::replaceFromArrayOrBuffer (const juce::var& value)
{
    VariantBuffer::Ptr newBuffer;

    if (auto* b = VariantBuffer::getBuffer (value))
    {
        newBuffer = b;
    }
    else if (auto* a = value.getArray())
    {
        newBuffer = new VariantBuffer (a->size());

        for (int i = 0; i < a->size(); ++i)
            newBuffer->setSample (i, (float) a->getUnchecked (i));
    }
    else
    {
        return {};
    }

    // Announced as a resize is.
    swapData (newBuffer, juce::dontSendNotification);
    return { *this, std::move (newBuffer) };
}

bool SliderPackData::setUsePreallocatedLength (int length)
{
    if (length > maxNumSliders)
        return false;

    replaceForPreallocatedLength (length).announce();
    return true;
}

SliderPackData::Replacement SliderPackData::replaceForPreallocatedLength (int length)
{
    if (length > maxNumSliders)
        return {};

    length = juce::jmax (0, length);
    auto newShare = std::make_unique<BufferShare> (*this);
    const SpinReadWriteLock::WriteScope sl (getDataLock());

    if (length == preallocatedLength)
        return {};

    // Copied and swapped inside one edit, as a resize is: a value written meanwhile is kept.
    const ValueWriteScope scope (*this);
    const auto current = getValuesCopy();

    if (length == 0)
    {
        VariantBuffer::Ptr ownCopy = new VariantBuffer (current.size());

        if (! current.isEmpty())
        {
            juce::FloatVectorOperations::copy (ownCopy->getWritePointer(), current.begin(), current.size());
            ownCopy->setNotClear();
        }

        preallocatedLength = 0;
        swapDataWhileLocked (ownCopy, newShare);
        preallocatedStorage = nullptr;
        return { *this, std::move (ownCopy) };
    }

    VariantBuffer::Ptr newStorage = new VariantBuffer (length);
    newStorage->setWrittenElsewhere();
    const int numToKeep = juce::jmin (length, current.size());
    if (numToKeep > 0)
        juce::FloatVectorOperations::copy (newStorage->getWritePointer(), current.begin(), numToKeep);

    preallocatedStorage = newStorage;
    preallocatedLength = length;

    // The pack's buffer becomes a view of the storage; with preallocation just switched on it
    // may own its memory or share a script's buffer, so it is replaced rather than rebound.
    VariantBuffer::Ptr view = new VariantBuffer (0);
    view->referToData (preallocatedStorage.get(), 0, numToKeep);
    replaceBuffer (view, newShare);
    return { *this, std::move (view) };
}

VariantBuffer::Ptr SliderPackData::getDataBuffer() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return dataBuffer;
}

const float* SliderPackData::getValuesWhileLocked (int& numValues) const noexcept
{
    numValues = dataBuffer != nullptr ? dataBuffer->getSize() : 0;
    return numValues > 0 ? dataBuffer->getReadPointer() : nullptr;
}

juce::String SliderPackData::toBase64() const
{
    const auto values = getValuesCopy();
    return Base64Text::encode (values.begin(), sizeof (float) * (size_t) values.size());
}

SliderPackData::StorageRestore SliderPackData::fromBase64IntoStorage (const juce::String& text, juce::NotificationType n)
{
    // Decoded on the stack: with preallocation on, that is all the restore needs.
    std::array<float, maxNumSliders> decoded;
    const auto numBytes = Base64Text::decodeInto (text, decoded.data(), sizeof (decoded));

    if (numBytes < (juce::int64) sizeof (float))
        return StorageRestore::undecodable;

    // Stored presets may carry NaN or infinity; DSP code must never read them.
    const int numDecoded = (int) juce::jmin (numBytes / (juce::int64) sizeof (float), (juce::int64) maxNumSliders);
    FloatSanitizers::sanitizeBuffer (decoded.data(), numDecoded);

    return rebindWithinStorage ([this, &decoded, numDecoded] { storeInStorage (decoded.data(), numDecoded); }, n)
               ? StorageRestore::restored
               : StorageRestore::noStorage;
}

bool SliderPackData::fromBase64 (const juce::String& text, juce::NotificationType n)
{
    if (const auto r = fromBase64IntoStorage (text, n); r != StorageRestore::noStorage)
        return r == StorageRestore::restored;

    const int numValues = (int) (Base64Text::decodeInto (text, nullptr, 0) / (juce::int64) sizeof (float));
    VariantBuffer::Ptr newBuffer = new VariantBuffer (numValues);
    Base64Text::decodeInto (text, newBuffer->getWritePointer(), sizeof (float) * (size_t) numValues);
    FloatSanitizers::sanitizeBuffer (newBuffer->getWritePointer(), numValues);
    newBuffer->setNotClear();

    swapData (newBuffer, juce::sendNotification);
    return true;
}

void SliderPackData::setRange (double minValue, double maxValue, double newStepSize)
{
    changeValueRange ([&] (ValueRange& r) { r = { minValue, maxValue, newStepSize }; });
}

void SliderPackData::setDisplayedIndex (int index)
{
    displayedIndex.store (index);
    sendComplexDataEvent (EventType::DisplayPosition, (double) index, juce::sendNotificationAsync);
}

bool SliderPackBlockReader::take (const SliderPackData& pack) noexcept
{
    auto& next = buffers[current == buffers[0].data() ? 1 : 0];
    int n = 0;

    // The last block's values stand in only for the same pack's.
    if (! pack.copyWholeValues (next.data(), (int) next.size(), n))
    {
        if (source != &pack)
        {
            current = nullptr;
            numValues = 0;
        }

        return current != nullptr;
    }

    current = next.data();
    numValues = n;
    source = &pack;
    return true;
}
} // namespace norvo

/*
 * Publishes a module's changes through four built-in senders and, beyond the first 32 attributes,
 * through extra senders of up to 32 slots each. setNumAttributes makes the extra senders and
 * publishes them in a table that getSlotSender reads, possibly on another thread. Sending a change
 * and adding a listener find an attribute's sender in the same way, so the attribute count has to
 * be set first: an attribute without a sender is passed over.
 */
#include "engine/core/dispatch/library/Processor.h"

#include "engine/core/dispatch/library/ProcessorHandler.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <algorithm>

namespace norvo::dispatch::library
{
Processor::Processor (ProcessorHandler& handler, SourceOwner& o, const HashedName& sourceId)
    : Source (handler, o, sourceId),
      nameAndColour (*this, NameAndColour, HashedName (NotificationKeys::namecolour)),
      bypassSender (*this, Bypassed, HashedName (NotificationKeys::bypassed)),
      other (*this, Other, HashedName (NotificationKeys::other)),
      attributes (*this, Attributes, HashedName (NotificationKeys::attribute))
{
    nameAndColour.setNumSlots (2);
    bypassSender.setNumSlots (1);
    other.setNumSlots (numOtherSlots);

    // Modules are made on a script's thread too, while the message thread flushes.
    addToManager();
}

Processor::~Processor()
{
    // Must stay first: it waits for a walk inside this source, so no flush is using the senders
    // when they are shut down.
    removeFromManager();

    nameAndColour.shutdown();
    bypassSender.shutdown();
    other.shutdown();
    attributes.shutdown();

    extraSenderTable.store (nullptr, std::memory_order_release);

    for (auto& s : extraSenders)
        s->destroyListenerQueues();
}

int Processor::getNumSlotSenders() const
{
    const auto* table = extraSenderTable.load (std::memory_order_acquire);
    return numBuiltInSenders + (table != nullptr ? (int) table->size() : 0);
}

SlotSender* Processor::getSlotSender (std::uint8_t index)
{
    switch (index)
    {
        case NameAndColour: return &nameAndColour;
        case Bypassed: return &bypassSender;
        case Other: return &other;
        case Attributes: return &attributes;
        default: break;
    }

    const auto* table = extraSenderTable.load (std::memory_order_acquire);
    const auto extraIndex = (size_t) (index - numBuiltInSenders);
    return table != nullptr && extraIndex < table->size() ? (*table)[extraIndex] : nullptr;
}

SlotSender* Processor::getSenderForAttribute (std::uint16_t attributeIndex)
{
    // Extra senders follow directly after the attribute sender: attribute 70 gives 70 / 32 = 2,
    // hence the second extra one. The range check keeps the cast from wrapping round to a built-in
    // sender.
    const auto senderIndex = Attributes + attributeIndex / 32;
    return senderIndex <= 255 ? getSlotSender ((std::uint8_t) senderIndex) : nullptr;
}

void Processor::setNumAttributes (std::uint16_t n)
{
    // Slot counts never fall, so a smaller count than before leaves the existing slots and extra
    // senders in place.
    if (n <= 31)
    {
        attributes.setNumSlots (n);
        return;
    }

    attributes.setNumSlots (32);

    // Sender indexes end at 255, so attributes beyond the last extra sender get no slots.
    const auto numExtra = std::min ((size_t) (n / 32), (size_t) maxNumExtraSenders);

    if (extraSenders.size() < numExtra)
    {
        while (extraSenders.size() < numExtra)
        {
            const auto index = (std::uint8_t) (numBuiltInSenders + extraSenders.size());
            extraSenders.push_back (std::make_unique<SlotSender> (*this, index, HashedName (NotificationKeys::attribute)));
        }

        // Another thread may be reading the current table, so a new one is filled completely and
        // then swapped in. Replaced tables stay owned by publishedTables, which keeps a pointer
        // loaded earlier valid.
        auto table = std::make_unique<SenderTable>();

        for (auto& s : extraSenders)
            table->push_back (s.get());

        extraSenderTable.store (table.get(), std::memory_order_release);
        publishedTables.push_back (std::move (table));
    }

    // With n = 70 there are two extra senders: the first gets 70 - 32 = 38, limited to 32 slots,
    // the second 70 - 64 = 6.
    for (size_t i = 0; i < extraSenders.size(); ++i)
    {
        const auto firstAttribute = (int) (i + 1) * 32;
        extraSenders[i]->setNumSlots (juce::jlimit (0, 32, (int) n - firstAttribute));
    }
}

void Processor::setBypassed (bool shouldBeBypassed, DispatchType n)
{
    // The exchange returns the former value, so when threads set the same state at once, only the
    // one that changed it sends.
    if (bypassed.exchange (shouldBeBypassed) != shouldBeBypassed)
        bypassSender.sendChangeMessage (0, n);
}

void Processor::sendAttributeChangeMessage (std::uint16_t attributeIndex, DispatchType n)
{
    if (auto* sender = getSenderForAttribute (attributeIndex))
        sender->sendChangeMessage (getSlotForAttribute (attributeIndex), n);
}

bool Processor::addAttributeListener (Listener* l, const std::uint16_t* attributeIndexes, int count, DispatchType n)
{
    if (l == nullptr || attributeIndexes == nullptr || count <= 0)
        return false;

    if (count == 1)
    {
        auto* sender = getSenderForAttribute (attributeIndexes[0]);

        if (sender == nullptr)
            return true;

        return l->addListenerToSingleSlot (*this, sender->getIndex(), getSlotForAttribute (attributeIndexes[0]), n);
    }

    // Sorting puts the attributes of one sender side by side, so one pass can group them: 40, 3, 5
    // becomes 3 and 5 in one registration and 40 in another, on the first extra sender.
    std::vector<std::uint16_t> sorted (attributeIndexes, attributeIndexes + count);
    std::sort (sorted.begin(), sorted.end());

    bool ok = true;
    SlotSender* groupSender = nullptr;
    SlotBitMap group;
    int groupSize = 0;
    int lastSlot = 0;

    auto registerGroup = [&] {
        if (groupSender == nullptr || groupSize == 0)
            return;

        // The call stands before "&& ok", so later groups are still registered after one has
        // failed.
        if (groupSize == 1)
            ok = l->addListenerToSingleSlot (*this, groupSender->getIndex(), (std::uint8_t) lastSlot, n) && ok;
        else
            ok = l->addListenerToSlots (*this, groupSender->getIndex(), group, n) && ok;
    };

    for (auto a : sorted)
    {
        auto* sender = getSenderForAttribute (a);

        if (sender == nullptr)
            continue;

        if (sender != groupSender)
        {
            registerGroup();
            groupSender = sender;
            group = {};
            groupSize = 0;
        }

        lastSlot = getSlotForAttribute (a);
        group.set (lastSlot);
        ++groupSize;
    }

    // The loop registers a group only when the next sender begins, so the last one is still open
    // here.
    registerGroup();
    return ok;
}

bool Processor::addBypassListener (Listener* l, DispatchType n)
{
    return l != nullptr && l->addListenerToSingleSlot (*this, Bypassed, 0, n);
}

bool Processor::addOtherChangeListener (Listener* l, std::uint8_t slot, DispatchType n)
{
    if (l == nullptr)
        return false;

    return slot == 0 ? l->addListenerToAllSlots (*this, Other, n) : l->addListenerToSingleSlot (*this, Other, slot, n);
}
} // namespace norvo::dispatch::library

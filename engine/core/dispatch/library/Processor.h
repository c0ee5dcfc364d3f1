#pragma once

#include "engine/core/dispatch/Listener.h"

#include <memory>
#include <vector>

namespace norvo::dispatch::library
{
class ProcessorHandler;

/** The notification source of one module: its name and colour, bypass state, other structural
    changes and its attributes. Attribute a lives in sender 3 + (a div 32), slot a mod 32. Any
    thread, the audio thread too, may send its changes. */
class Processor : public Source
{
public:
    enum SenderIndex : std::uint8_t
    {
        NameAndColour = 0,
        Bypassed = 1,
        Other = 2,
        Attributes = 3
    };

    static constexpr int numBuiltInSenders = 4;
    static constexpr int numOtherSlots = 5;
    static constexpr int maxNumExtraSenders = 255 - Attributes;

    Processor (ProcessorHandler& handler, SourceOwner& owner, const HashedName& id);
    ~Processor() override;

    int getNumSlotSenders() const override;
    SlotSender* getSlotSender (std::uint8_t index) override;

    // The sender of an attribute (null when it does not exist) and the slot inside it.
    SlotSender* getSenderForAttribute (std::uint16_t attributeIndex);
    static std::uint8_t getSlotForAttribute (std::uint16_t attributeIndex) noexcept
    {
        return (std::uint8_t) (attributeIndex % 32);
    }

    // Makes slots exist for attributes 0 to n - 1. Never removes senders or lowers counts.
    // Not concurrently with itself.
    void setNumAttributes (std::uint16_t numAttributes);

    // Audio thread. Any thread. An unchanged value sends nothing.
    void setBypassed (bool shouldBeBypassed, DispatchType n);
    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_acquire); }

    // Audio thread. Any thread: marks an attribute change; attributes without a slot are ignored.
    void sendAttributeChangeMessage (std::uint16_t attributeIndex, DispatchType n);

    // Registers the listener for these attributes: one record per group of attributes that
    // share a sender. Attributes without a sender are skipped. Answers false when a record
    // could not be made.
    bool addAttributeListener (Listener* l, const std::uint16_t* attributeIndexes, int count, DispatchType n);

    // Slot 0 of the bypass sender.
    bool addBypassListener (Listener* l, DispatchType n);

    // One slot of the "other" sender, or every slot with slot 0.
    bool addOtherChangeListener (Listener* l, std::uint8_t slot, DispatchType n);

private:
    std::atomic<bool> bypassed { false };
    SlotSender nameAndColour;
    SlotSender bypassSender;
    SlotSender other;
    SlotSender attributes;

    // Senders 4 and up. Flushing threads read the published table without a lock; growing
    // publishes a new table and keeps the old ones until the source goes, so a reader never
    // sees freed memory.
    using SenderTable = std::vector<SlotSender*>;
    std::vector<std::unique_ptr<SlotSender>> extraSenders;
    std::vector<std::unique_ptr<const SenderTable>> publishedTables;
    std::atomic<const SenderTable*> extraSenderTable { nullptr };
};
} // namespace norvo::dispatch::library

/*
 * Turns slot events from a module's senders into std::function callbacks for bypass, attribute and
 * other changes. Each slotChanged casts the event's source to Processor and calls nothing when the
 * cast fails or the callback is empty. Attribute events carry only a sender and a slot, so the
 * attribute index is rebuilt here first.
 */
#include "engine/core/dispatch/library/ProcessorHandler.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::dispatch::library
{
ProcessorHandler::ProcessorHandler (RootObject& r) : SourceManager (r, HashedName (NotificationKeys::modules))
{
    addToRoot();
}

ProcessorHandler::BypassListener::BypassListener (RootObject& r, ListenerOwner& o, Callback f)
    : Listener (r, o), callback (std::move (f))
{
}

void ProcessorHandler::BypassListener::slotChanged (const EventData& e)
{
    if (auto* p = dynamic_cast<Processor*> (e.source); p != nullptr && callback)
        callback (p, p->isBypassed());
}

ProcessorHandler::AttributeListener::AttributeListener (RootObject& r, ListenerOwner& o, Callback f)
    : Listener (r, o), callback (std::move (f))
{
}

void ProcessorHandler::AttributeListener::slotChanged (const EventData& e)
{
    auto* p = dynamic_cast<Processor*> (e.source);

    if (p == nullptr || ! callback || e.senderIndex < Processor::Attributes)
        return;

    // Reverses the layout of 32 attributes per sender: sender 5 gives offset 64, so its slot 7 is
    // attribute 71.
    const auto offset = (std::uint16_t) ((e.senderIndex - Processor::Attributes) * 32);

    if (e.kind == EventData::SingleSlot)
    {
        callback (p, (std::uint16_t) (offset + e.slot));
        return;
    }

    if (e.isAllClear())
        return;

    // One event may cover several slots; each set bit gets its own callback, in rising index
    // order.
    for (int n = 0; n < SlotBitMap::numSlots; ++n)
    {
        if (! e.changes.isSet (n))
            continue;

        callback (p, (std::uint16_t) (offset + n));

        // A callback that destroyed this listener left its deliveries first; the callback is gone.
        if (signals::Deliveries::Call::innermostLeft())
            return;
    }
}

ProcessorHandler::OtherChangeListener::OtherChangeListener (RootObject& r, ListenerOwner& o, Callback f,
                                                            std::uint32_t filter)
    : Listener (r, o), callback (std::move (f)), slotFilter (filter)
{
}

void ProcessorHandler::OtherChangeListener::slotChanged (const EventData& e)
{
    if (e.senderIndex != Processor::Other)
        return;

    // Filter 0 lets every slot pass, so slot 0 cannot be singled out; filter 2 stops an event for
    // slot 3.
    if (slotFilter != 0 && e.slot != slotFilter)
        return;

    if (auto* p = dynamic_cast<Processor*> (e.source); p != nullptr && callback)
        callback (p);
}
} // namespace norvo::dispatch::library

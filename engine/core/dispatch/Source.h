#pragma once

#include "engine/core/dispatch/RootObject.h"
#include "engine/core/dispatch/SlotSender.h"

namespace norvo::dispatch
{
class SourceManager;

/** A publisher of changes (a module, a custom automation slot), registered with its manager.
    Subclasses own the slot senders and join the manager's list last in their constructor
    (addToManager), so a flush on another thread never reaches one whose senders are not made. */
class Source : public Suspendable
{
public:
    Source (SourceManager& manager, SourceOwner& owner, const HashedName& id);
    ~Source() override;

    HashedName getDispatchId() const override
    {
        const juce::SpinLock::ScopedLockType sl (idLock);
        return id;
    }
    bool matchesPath (const HashedPath& path) const override;

    // Stores the state and passes it to every listener queue of the senders the path names.
    void setState (const HashedPath& path, State newState) override;
    State getState() const noexcept { return (State) state.load (std::memory_order_acquire); }

    virtual int getNumSlotSenders() const = 0;
    virtual SlotSender* getSlotSender (std::uint8_t index) = 0;

    // Calls f (sender index, dispatch type, queue) for every queue that the type selects on
    // every sender; sendNotification visits all three queues of each sender.
    template <typename Function>
    void forEachListenerQueue (DispatchType n, Function&& f)
    {
        for (int i = 0; i < getNumSlotSenders(); ++i)
        {
            auto* sender = getSlotSender ((std::uint8_t) i);

            if (sender == nullptr)
                continue;

            if (n == DispatchType::sendNotification)
            {
                f ((std::uint8_t) i, DispatchType::sendNotificationSync,
                   sender->getListenerQueue (DispatchType::sendNotificationSync));
                f ((std::uint8_t) i, DispatchType::sendNotificationAsync,
                   sender->getListenerQueue (DispatchType::sendNotificationAsync));
                f ((std::uint8_t) i, DispatchType::sendNotificationAsyncHighPriority,
                   sender->getListenerQueue (DispatchType::sendNotificationAsyncHighPriority));
            }
            else
            {
                f ((std::uint8_t) i, n, sender->getListenerQueue (n));
            }
        }
    }

    // The id of a module changes with the module's id, also from a preset load on the
    // sample-loading thread while the message thread matches paths against it.
    void setId (const HashedName& newId)
    {
        const juce::SpinLock::ScopedLockType sl (idLock);
        id = newId;
    }

    SourceManager& getManager() const noexcept { return manager; }
    SourceOwner& getOwner() const noexcept { return owner; }

protected:
    // Joins the manager's list: the last step of the most derived constructor.
    void addToManager();

    // Leaves the manager's list; waits for a flush that is walking it. Subclasses call it first
    // in their destructor, before their senders go, so no flush reaches a half-destroyed source.
    void removeFromManager();

private:
    std::atomic<int> state { (int) State::Running };
    SourceManager& manager;
    mutable juce::SpinLock idLock;
    HashedName id;
    SourceOwner& owner;
    bool registered = false;
};
} // namespace norvo::dispatch

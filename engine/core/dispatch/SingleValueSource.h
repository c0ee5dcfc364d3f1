#pragma once

#include "engine/core/dispatch/Listener.h"
#include "engine/core/dispatch/SourceManager.h"

#include <functional>

namespace norvo::dispatch
{
/** A source that publishes one value through a single slot sender. Any thread may set the value. */
template <typename T>
class SingleValueSource : public Source
{
public:
    /** Follows the value of a single-value source as a whole. */
    class Listener : public dispatch::Listener
    {
    public:
        using Callback = std::function<void (SingleValueSource*, T)>;

        Listener (RootObject& rootObject, ListenerOwner& listenerOwner, Callback f)
            : dispatch::Listener (rootObject, listenerOwner), callback (std::move (f))
        {
        }

        // A delivery on another thread may be inside the callback: leaves before it goes.
        ~Listener() override { leave(); }

        bool registerAt (SingleValueSource& s, DispatchType n) { return addListenerToSingleSource (s, n); }

        void slotChanged (const EventData& e) override
        {
            if (auto* s = dynamic_cast<SingleValueSource*> (e.source); s != nullptr && callback)
                callback (s, s->getValue());
        }

    private:
        Callback callback;
    };

    SingleValueSource (SourceManager& sourceManager, SourceOwner& sourceOwner, const HashedName& sourceId,
                       T initialValue = {})
        : Source (sourceManager, sourceOwner, sourceId), value (initialValue), sender (*this, 0, sourceId)
    {
        sender.setNumSlots (1);
        addToManager();
    }

    ~SingleValueSource() override
    {
        removeFromManager();
        sender.destroyListenerQueues();
    }

    int getNumSlotSenders() const override { return 1; }
    SlotSender* getSlotSender (std::uint8_t) override { return &sender; }

    // Any thread.
    void setValue (T newValue, DispatchType n)
    {
        value.store (newValue);
        sender.sendChangeMessage (0, n);
    }

    T getValue() const noexcept { return value.load(); }

private:
    std::atomic<T> value;
    SlotSender sender;
};

/** The base of the source managers of single-value sources of type T; the named manager derived
    from it joins the root (SourceManager::addToRoot). */
template <typename T>
class SingleValueSourceManager : public SourceManager
{
protected:
    using SourceManager::SourceManager;
};
} // namespace norvo::dispatch

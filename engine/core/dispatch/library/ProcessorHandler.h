#pragma once

#include "engine/core/dispatch/SourceManager.h"
#include "engine/core/dispatch/library/Processor.h"

#include <functional>

namespace norvo::dispatch::library
{
/** The source manager of every module of an instance ("modules"), with the listener types
    through which modules, widgets and scripts follow a module. */
class ProcessorHandler final : public SourceManager, public ListenerOwner
{
public:
    explicit ProcessorHandler (RootObject& root);
    ~ProcessorHandler() override { removeFromRoot(); }

    /** Called with the source and its current bypass flag (not a value from the event). */
    class BypassListener : public Listener
    {
    public:
        using Callback = std::function<void (Processor*, bool)>;

        BypassListener (RootObject& root, ListenerOwner& owner, Callback f);

        // A delivery on another thread may be inside the callback: leaves before it goes.
        ~BypassListener() override { leave(); }

        void slotChanged (const EventData& e) override;

    private:
        Callback callback;
    };

    /** Called once per changed attribute with its 16-bit index. */
    class AttributeListener : public Listener
    {
    public:
        using Callback = std::function<void (Processor*, std::uint16_t)>;

        AttributeListener (RootObject& root, ListenerOwner& owner, Callback f);
        ~AttributeListener() override { leave(); }

        void slotChanged (const EventData& e) override;

    private:
        Callback callback;
    };

    /** Called for changes of the "other" sender; a non-zero slot filter lets only that slot
        through (the slot is known for single-slot registrations only). */
    class OtherChangeListener : public Listener
    {
    public:
        using Callback = std::function<void (Processor*)>;

        OtherChangeListener (RootObject& root, ListenerOwner& owner, Callback f, std::uint32_t slotFilter = 0);
        ~OtherChangeListener() override { leave(); }

        void slotChanged (const EventData& e) override;

        std::uint32_t getSlotFilter() const noexcept { return slotFilter; }

    private:
        Callback callback;
        std::uint32_t slotFilter;
    };
};
} // namespace norvo::dispatch::library

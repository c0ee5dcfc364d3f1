#pragma once

#include <memory>

namespace norvo
{
class MainController;

/** An object of an interface layer that belongs to one controller and goes with it (the queue
    of background tasks shown over its editors). The controller cannot derive from interface
    classes, so those layers keep such objects here, one per kind and controller, and cast them
    back; the controller's destructor deletes them before its own services go. Any thread. */
class InterfaceSlot
{
public:
    enum class Kind
    {
        progressQueue,
        scriptEditState
    };

    virtual ~InterfaceSlot() = default;

    /** The controller's object of that kind; null when none was set. */
    static InterfaceSlot* get (const MainController& mc, Kind kind);

    /** Replaces (and deletes) the controller's object of that kind. */
    static void set (const MainController& mc, Kind kind, std::unique_ptr<InterfaceSlot> object);

    /** Deletes every object of the controller. */
    static void releaseAll (const MainController& mc);
};
} // namespace norvo

#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{

class MainController;
class ProcessorModelHost;

/** Base of every object that belongs to one instance.

    It holds the instance's controller and can be observed through weak references. An object
    that asks for it at construction is registered with the controller and told through
    controllerHook() before the controller goes away. Registration and removal run on the
    message thread; objects built or destroyed elsewhere must not register.
*/
class ControlledObject
{
public:
    explicit ControlledObject (ProcessorModelHost* controller, bool registerWithController = false);
    virtual ~ControlledObject();

    /** Called once, on the message thread, when the controller shuts down. */
    virtual void controllerHook() {}

    MainController* getMainController() noexcept;
    const MainController* getMainController() const noexcept;

    /** The controller services the processor model relies on. */
    ProcessorModelHost* getModelHost() const noexcept { return modelHost; }

    bool isRegisteredWithController() const noexcept { return registered; }

private:
    ProcessorModelHost* const modelHost;
    const bool registered;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ControlledObject)
    JUCE_DECLARE_NON_COPYABLE (ControlledObject)
};

} // namespace norvo

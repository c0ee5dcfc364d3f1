/*
 * Ties an object to its instance's controller for its whole lifetime: construction may register
 * it, destruction undoes that, and main controller lookups go through the stored host.
 */
#include "engine/core/processors/ControlledObject.h"

#include "engine/core/processors/ProcessorModelHost.h"

namespace norvo
{

// A null controller turns registration off, so wherever registered is true modelHost can be used
// without a check.
ControlledObject::ControlledObject (ProcessorModelHost* controller, bool registerWithController)
    : modelHost (controller), registered (registerWithController && controller != nullptr)
{
    if (registered)
        modelHost->registerControlledObject (this);
}

ControlledObject::~ControlledObject()
{
    // The list compares weak references, which still point here until the master is cleared.
    if (registered)
        modelHost->removeControlledObject (this);

    masterReference.clear();
}

MainController* ControlledObject::getMainController() noexcept
{
    return modelHost != nullptr ? modelHost->getMainController() : nullptr;
}

const MainController* ControlledObject::getMainController() const noexcept
{
    return modelHost != nullptr ? modelHost->getMainController() : nullptr;
}

} // namespace norvo

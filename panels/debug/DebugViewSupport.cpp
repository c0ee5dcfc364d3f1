/*
 * Finds the list holder and the updater over the same path, from the object to its owning
 * processor, and answers null as soon as a link is absent.
 */
#include "panels/debug/DebugViewSupport.h"

#include "engine/core/controller/MainController.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
namespace
{
Processor* processorOf (DebugableObjectBase* object)
{
    auto* so = dynamic_cast<ScriptingObject*> (object);
    return so != nullptr ? so->getOwningProcessor() : nullptr;
}
} // namespace

DebugListHolder* DebugViewSupport::getHolder (DebugableObjectBase* object)
{
    // A cast to the holder interface: a processor that is no holder gives null, just like no
    // processor.
    return dynamic_cast<DebugListHolder*> (processorOf (object));
}

PooledUIUpdater* DebugViewSupport::getUpdater (DebugableObjectBase* object)
{
    auto* p = processorOf (object);
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

void DebugViewSupport::addToRepaintUpdater (DebugableObjectBase* object, juce::Component& view)
{
    if (auto* h = getHolder (object))
        h->getRepaintUpdater().addView (&view);
}
} // namespace norvo

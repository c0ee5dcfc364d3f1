#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "norvoscript/ComponentForDebugInformation.h"

namespace norvo
{
/** What the debugger's live views of a script object share: the list holder of the script that
    made it, whose lock the views read under and whose repaint updater refreshes them, and the
    instance's pooled UI updater that ticks them. Message thread. */
struct DebugViewSupport
{
    /** The script processor of a script object as a debug-list holder; null for other objects or
        when it has gone. */
    static DebugListHolder* getHolder (DebugableObjectBase* object);

    /** The pooled UI updater of the instance the object belongs to; null without one. */
    static PooledUIUpdater* getUpdater (DebugableObjectBase* object);

    /** Adds the view to the holder's repaint updater, so that a stop of the script (a
        breakpoint, Console.stop) repaints it. */
    static void addToRepaintUpdater (DebugableObjectBase* object, juce::Component& view);
};
} // namespace norvo

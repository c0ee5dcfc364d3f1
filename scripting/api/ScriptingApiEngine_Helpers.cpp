/*
 * Serves a few small Engine calls: zoom and disk mode, which pass on to Settings, sorting with a
 * script function, and makers of filter mode and transport objects. The passed-on calls post a
 * notice first and then do the work through a temporary Settings object.
 */
#include "scripting/api/ScriptingApiEngine.h"

#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFilterModes.h"
#include "scripting/api/ScriptSortComparator.h"
#include "scripting/api/ScriptTransportHandler.h"
#include "scripting/api/ScriptingApiSettings.h"

namespace norvo::ScriptingApi
{
namespace
{
// The calls went to Settings; the old names still work but say where they went.
void postDeprecationNotice (const Processor* caller, const juce::String& methodName)
{
    // One name fills both places, so it must exist in both classes: "setDiskMode" gives
    // "Engine.setDiskMode() is deprecated. Use Settings.setDiskMode() instead."
    reportScriptError (caller, "Engine.", methodName, "() is deprecated. Use Settings.", methodName, "() instead.");
}
} // namespace

double Engine::getZoomLevel() const
{
    postDeprecationNotice (getOwningProcessor(), "getZoomLevel");
    return Settings (getOwningProcessor()).getZoomLevel();
}

void Engine::setZoomLevel (double zoom)
{
    postDeprecationNotice (getOwningProcessor(), "setZoomLevel");
    Settings (getOwningProcessor()).setZoomLevel (zoom);
}

void Engine::setDiskMode (int mode)
{
    postDeprecationNotice (getOwningProcessor(), "setDiskMode");
    Settings (getOwningProcessor()).setDiskMode (mode);
}

juce::var Engine::getFilterModeList() const
{
    return juce::var (new ScriptingObjects::ScriptingEffect::FilterModeObject (getOwningProcessor()));
}

bool Engine::sortWithFunction (const juce::var& arrayValue, const juce::var& function)
{
    auto* elements = arrayValue.getArray();

    if (elements == nullptr)
        return false;

    ScriptSortComparator comparator (getScriptEngine(), function, arrayValue);

    if (! comparator.isValid())
        return false;

    // Sorts the script's own array in place, with no copy returned. False means that the array or
    // the function was unusable and nothing was moved.
    comparator.sort (*elements);
    return true;
}

juce::var Engine::createTransportHandler() const
{
    return juce::var (new TransportHandler (getOwningProcessor()));
}
} // namespace norvo::ScriptingApi

/*
 * Registers view factories for script objects under their names, a JSON editor for plain values
 * and a double-click handler that selects a script component. A factory casts the object it is
 * handed to the type it expects and answers null when the cast fails. A static flag lets the
 * registrations run once per process.
 */
#include "panels/debug/DebugViews.h"

#include "engine/core/controller/MainController.h"
#include "patchgraph/editor/GlobalRoutingViewer.h"
#include "scripting/api/ScriptGlobalRoutingManagerReference.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptComponentEditState.h"
#include "scripting/content/ScriptingApiContent.h"
#include "norvoscript/DebugViewRegistry.h"
#include "panels/JSONEditor.h"
#include "panels/debug/BroadcasterDisplay.h"
#include "panels/debug/FFTDebugComponent.h"
#include "panels/debug/StackViewer.h"
#include "panels/debug/TaskViewer.h"
#include "ui/toolkit/panels/ModuleConnectedPanel.h"

namespace norvo
{
namespace
{
constexpr int jsonPopupSize = 500;

// The view takes its object by reference, so the cast must succeed before a view is made.
template <typename ObjectType, typename ViewType>
void registerViewOf (const juce::Identifier& objectName)
{
    DebugViewRegistry::registerView (objectName, [] (DebugableObjectBase& o, juce::Component*) -> std::unique_ptr<juce::Component> {
        if (auto* typed = dynamic_cast<ObjectType*> (&o))
            return std::make_unique<ViewType> (*typed);

        return nullptr;
    });
}

// A debugger inside a panel that shows one module edits that module, not the interface.
bool isInsideModulePanel (juce::Component* c)
{
    // Without a component the answer is false, so the selection goes ahead.
    return c != nullptr && (dynamic_cast<ModuleConnectedPanel*> (c) != nullptr || ModuleConnectedPanel::findAbove (*c) != nullptr);
}

void selectComponent (const juce::var& value, juce::Component* componentToNotify)
{
    // A number or string holds no object: the pointer is null, the cast passes it on, and the
    // check below ends the call.
    auto* sc = dynamic_cast<ScriptingApi::Content::ScriptComponent*> (value.getObject());

    if (sc == nullptr || isInsideModulePanel (componentToNotify))
        return;

    auto* content = sc->getContent();

    if (auto* mc = content != nullptr ? content->getMainController() : nullptr)
        ScriptComponentEditState::getOrCreate (*mc).setSelection (sc);
}
} // namespace

void registerDebugViews()
{
    static bool registered = false;

    if (registered)
        return;

    // A plain bool is enough here because the calls come on the message thread.
    registered = true;

    registerViewOf<fixobj::Stack, fixobj::Stack::Viewer> ("FixObjectStack");
    registerViewOf<ScriptingObjects::ScriptBackgroundTask, ScriptingObjects::ScriptBackgroundTask::TaskViewer> ("BackgroundTask");
    registerViewOf<ScriptingObjects::ScriptFFT, ScriptingObjects::ScriptFFT::FFTDebugComponent> ("FFT");
    registerViewOf<ScriptingObjects::ScriptBroadcaster, ScriptingObjects::ScriptBroadcaster::Display> ("Broadcaster");

    // Registered by hand, as this view is built from the main controller and not from the script
    // object, so the template above does not fit it.
    DebugViewRegistry::registerView ("GlobalRoutingManager", [] (DebugableObjectBase& o, juce::Component*) -> std::unique_ptr<juce::Component> {
        auto* ref = dynamic_cast<ScriptingObjects::GlobalRoutingManagerReference*> (&o);
        auto* owner = ref != nullptr ? ref->getOwningProcessor() : nullptr;

        if (owner == nullptr || owner->getMainController() == nullptr)
            return nullptr;

        return std::make_unique<patchgraph::routing::GlobalRoutingManager::DebugComponent> (owner->getMainController());
    });

    // The editor works on the copy it is handed. The title becomes the component's name, and the
    // size is set here because no script object's view is there to choose one.
    DebugViewRegistry::setValueViewFactory ([] (const juce::String& title, const juce::var& displayCopy) -> std::unique_ptr<juce::Component> {
        auto editor = std::make_unique<JSONEditor> (displayCopy);
        editor->setName (title);
        editor->setSize (jsonPopupSize, jsonPopupSize);
        return editor;
    });

    DebugViewRegistry::setValueDoubleClick (selectComponent);
}
} // namespace norvo

/*
 * Gives the view a wrapper whose widget is the backdrop made by the dialog's own script component.
 * A script component of another type gets a plain empty juce::Component, so the wrapper still has
 * a widget when initAllProperties() runs.
 */
#include "scripting/content/views/MultipageDialogWrapper.h"

#include "scripting/content/ScriptMultipageDialog.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptMultipageDialog::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::MultipageDialogWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
MultipageDialogWrapper::MultipageDialogWrapper (ScriptContentComponent* view, int componentIndex)
    : ScriptCreatedComponentWrapper (view, componentIndex)
{
    if (auto* sc = dynamic_cast<ScriptingApi::Content::ScriptMultipageDialog*> (getScriptComponent()))
        component = sc->createBackdrop();
    else
        component = std::make_unique<juce::Component>();

    initAllProperties();
}
} // namespace norvo::ScriptCreatedComponentWrappers

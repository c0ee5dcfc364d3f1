#include "scripting/content/views/PanelWrapper.h"

#include "scripting/engine/ApiClass.h"
#include "ui/css/widgets/BorderPanel.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptPanel::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::PanelWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;
} // namespace

PanelWrapper::PanelWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* panel = getPanel();
    auto widget = std::make_unique<BorderPanel> (panel != nullptr ? &panel->getGraphics().getRecordingHandler() : nullptr);

    if (panel != nullptr)
    {
        widget->setName (panel->getName().toString());
        widget->isUsingCustomPaintRoutine = panel->getPaintRoutine().isObject() || panel->isUsingFixedImage();
    }

    component = std::move (widget);

    if (panel != nullptr)
    {
        panel->addAnimationListener (this);
        animationChanged();
    }

    initAllProperties();

    // The drawing the view replays is recorded by the paint routine, which runs for it now.
    if (panel != nullptr)
        panel->repaint();
}

PanelWrapper::~PanelWrapper()
{
    if (auto* panel = getPanel())
        panel->removeAnimationListener (this);
}

ScriptingApi::Content::ScriptPanel* PanelWrapper::getPanel() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptPanel*> (getScriptComponent());
}

BorderPanel* PanelWrapper::getBorderPanel() const
{
    return dynamic_cast<BorderPanel*> (getComponent());
}

void PanelWrapper::updateComponent()
{
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    updateColours();
    widget->setOpaque ((bool) sc->getScriptObjectProperty (K::opaque));
    widget->setTooltip (sc->getScriptObjectProperty (K::tooltip).toString());
    widget->repaint();
}

void PanelWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    const auto id = sc->getIdFor (propertyIndex);

    if (id == K::tooltip)
        widget->setTooltip (newValue.toString());
    else if (id == K::opaque)
        widget->setOpaque ((bool) newValue);
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour || id == K::borderSize
             || id == K::borderRadius)
        updateColours();
}

void PanelWrapper::updateColours()
{
    auto* widget = getBorderPanel();
    auto* sc = getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    widget->colour1 = juce::Colour (getColourValueFromVar (sc->getScriptObjectProperty (K::itemColour)));
    widget->colour2 = juce::Colour (getColourValueFromVar (sc->getScriptObjectProperty (K::itemColour2)));
    widget->borderColour = juce::Colour (getColourValueFromVar (sc->getScriptObjectProperty (K::textColour)));
    widget->borderRadius = (float) sc->getScriptObjectProperty (K::borderRadius);
    widget->borderSize = (float) sc->getScriptObjectProperty (K::borderSize);
    widget->repaint();
}

void PanelWrapper::animationChanged()
{
    auto* widget = getBorderPanel();
    auto* panel = getPanel();

    if (widget == nullptr || panel == nullptr)
        return;

    auto animation = panel->getAnimation();
    widget->animation = animation.get();
}

void PanelWrapper::paintRoutineChanged()
{
    auto* widget = getBorderPanel();
    auto* panel = getPanel();

    if (widget == nullptr || panel == nullptr)
        return;

    widget->isUsingCustomPaintRoutine = panel->getPaintRoutine().isObject() || panel->isUsingFixedImage();
    SafeAsyncCall::repaint (widget);
}
} // namespace norvo::ScriptCreatedComponentWrappers

/*
 * Keeps a SliderPack widget in step with its script component. The constructor binds the widget to
 * the data the script pack resolves, copies name and widths and registers the inlet as a source
 * listener; the destructor takes that registration back. Later property changes arrive in
 * updateComponent() by index and go to the one setter or helper they concern, while updateValue()
 * reapplies the widths. Flash and overlay switches are written to the SliderPackData, colours to
 * the widget, and the range to both.
 */
#include "scripting/content/views/SliderPackWrapper.h"

#include "norvoscript/ApiClass.h"

#include <cmath>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptSliderPack::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::SliderPackWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;
} // namespace

SliderPackWrapper::SliderPackWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* sp = getPack();
    // The local keeps its hold until the constructor ends, so the data stays alive while the new
    // pack takes its pointer. Without a script pack, or with data of another type, the pack is
    // built on a null pointer.
    const auto shown = sp != nullptr ? sp->holdShownData() : nullptr;
    auto pack = std::make_unique<SliderPack> (dynamic_cast<SliderPackData*> (shown.get()));

    if (sp != nullptr)
    {
        pack->setName (sp->getName().toString());
        pack->setSliderWidths (sp->getWidthArray());
        sp->addSourceListener (&getInlet());
    }

    component = std::move (pack);
    initAllProperties();

    if (auto* laf = findEditorLookAndFeel<SliderPack::LookAndFeelMethods>())
        getSliderPack()->setEditorLookAndFeel (laf, false);
}

SliderPackWrapper::~SliderPackWrapper()
{
    // Mirrors the registration in the constructor; if the cast yields null there is no script pack
    // left to unregister from.
    if (auto* sp = getPack())
        sp->removeSourceListener (&getInlet());
}

ScriptingApi::Content::ScriptSliderPack* SliderPackWrapper::getPack() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (getScriptComponent());
}

void SliderPackWrapper::updateValue (const juce::var&)
{
    if (auto* pack = getSliderPack(); pack != nullptr && getPack() != nullptr)
        pack->setSliderWidths (getPack()->getWidthArray());
}

void SliderPackWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* pack = getSliderPack();
    auto* sp = getPack();

    if (pack == nullptr || sp == nullptr)
        return;

    const auto id = sp->getIdFor (propertyIndex);
    // May be null, so the flash and overlay switches are applied only with data present; a skipped
    // one falls through the chain and changes nothing.
    auto* data = pack->getData();

    if (id == K::processorId || id == K::SliderPackIndex)
        updateComplexDataConnection();
    else if (id == K::min || id == K::max || id == K::stepSize)
        updateRange();
    else if (id == K::tooltip)
        pack->setTooltip (newValue.toString());
    // The background is part of the colours: a change of it alone recolours the pack too.
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour)
        updateColours();
    else if (id == K::flashActive && data != nullptr)
        data->setFlashActive ((bool) newValue);
    else if (id == K::showValueOverlay && data != nullptr)
        data->setShowValueOverlay ((bool) newValue);
    else if (id == K::mouseUpCallback)
        pack->setCallbackOnMouseUp ((bool) newValue);
    else if (id == K::stepSequencerMode)
        pack->setStepSequencerMode ((bool) newValue);
}

void SliderPackWrapper::updateColours()
{
    auto* pack = getSliderPack();
    auto* sc = getScriptComponent();

    if (pack == nullptr || sc == nullptr)
        return;

    const auto colour = [this] (const juce::Identifier& id) { return getColourProperty (id); };

    pack->setColour (juce::Slider::thumbColourId, colour (K::itemColour));
    pack->updateSliderColours();
    pack->setColour (juce::Slider::textBoxOutlineColourId, colour (K::itemColour2));
    pack->setColour (juce::Slider::backgroundColourId, colour (K::bgColour));
    pack->setColour (juce::Slider::trackColourId, colour (K::textColour));
    pack->updateSliderColours();
    pack->repaint();
}

void SliderPackWrapper::updateRange()
{
    auto* pack = getSliderPack();
    auto* sp = getPack();
    auto* data = pack != nullptr ? pack->getData() : nullptr;

    // A pack connected to a module keeps that module's range.
    if (data == nullptr || sp == nullptr || sp->getConnectedProcessor() != nullptr)
        return;

    const auto min = (double) sp->getScriptObjectProperty (K::min);
    // A maximum below the minimum is raised to it: min 5 and max 2 give the range 5 to 5, never a
    // reversed one.
    const auto max = juce::jmax (min, (double) sp->getScriptObjectProperty (K::max));
    data->setRange (min, max, (double) sp->getScriptObjectProperty (K::stepSize));

    // One read: the script may set another range on its thread meanwhile.
    const auto range = data->getValueRange();

    for (int i = 0; i < pack->getNumSliders(); ++i)
    {
        auto* s = pack->getSlider (i);
        // The new range replaces the slider's whole mapping, so the skew is read first and handed
        // back with it.
        const auto skew = s->getSkewFactor();
        s->setNormalisableRange ({ range.minimum, range.maximum, range.stepSize, skew });

        const auto v = data->getValue (i);
        // NaN, infinity and denormal numbers are shown as 0. No notification is sent, so redrawing
        // the stored values does not count as an edit.
        s->setValue (std::isnormal (v) ? (double) v : 0.0, juce::dontSendNotification);
        s->repaint();
    }

    pack->repaint();
}
} // namespace norvo::ScriptCreatedComponentWrappers

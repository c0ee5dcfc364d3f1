/*
 * Creates the toggle button for a script button and keeps it in step with the script's properties.
 * Changes arrive one at a time through updateComponent with an index, while the version without
 * arguments reads the main properties in one pass. Values are set without notification, but a
 * change of radio group does notify. The button may draw with a filmstrip look owned by the
 * wrapper, which must outlive its use by the button; updateFilmstrip and the destructor keep that
 * order.
 */
#include "scripting/content/views/ButtonWrapper.h"

#include "base/SaturatingCast.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptButton::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::ButtonWrapper (view, index);
}

namespace ScriptCreatedComponentWrappers
{
namespace K = ContentKeys;

ButtonWrapper::ButtonWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* sc = dynamic_cast<ScriptingApi::Content::ScriptButton*> (getScriptComponent());
    jassert (sc != nullptr);

    auto widget = std::make_unique<NvToggleButton> (sc->getName().toString());
    // A plain pointer for typed access; ownership moves to component below, and the pointer stays
    // valid as long as component holds the widget.
    button = widget.get();
    button->setup (view->getModule(), componentIndex, sc->getName().toString());

    // The popup is the one set before the widget was made; later calls reach the next widget.
    if (auto popupData = sc->getPopupData(); popupData.isObject())
    {
        button->popupData = popupData;
        button->popupPosition = sc->getPopupPosition();
    }

    component = std::move (widget);
    initAllProperties();
    button->updateValue (juce::dontSendNotification);

    // Comes after the properties, so a cursor found here replaces one that updateCursor has set.
    if (juce::MouseCursor cursor; getMouseCursorFor (sc, cursor))
        button->setMouseCursor (cursor);
}

// Clears the look only if the button is drawing with the filmstrip; any other look is left alone.
ButtonWrapper::~ButtonWrapper()
{
    // The filmstrip goes before the widget does.
    if (filmstripLookAndFeel != nullptr && &button->getLookAndFeel() == filmstripLookAndFeel.get())
        button->setLookAndFeel (nullptr);
}

// Reads all four colours from the script component, so it needs no new value passed in. Note the
// mapping: bgColour becomes the outline, and the two item colours become the top and bottom of the
// gradient.
void ButtonWrapper::updateColours (juce::Component& widget, const ScriptComponent& sc)
{
    const auto colour = [&sc] (const juce::Identifier& id) { return juce::Colour (getColourValueFromVar (sc.getScriptObjectProperty (id))); };

    widget.setColour (widgetTextColourId, colour (K::textColour));
    widget.setColour (widgetOutlineColourId, colour (K::bgColour));
    widget.setColour (widgetGradientTopColourId, colour (K::itemColour));
    widget.setColour (widgetGradientBottomColourId, colour (K::itemColour2));
}

void ButtonWrapper::updateComponent()
{
    auto& sc = *getScriptComponent();

    button->enabled = (bool) sc.getScriptObjectProperty (K::enabled);
    button->useUndoManager = (bool) sc.getScriptObjectProperty (K::useUndoManager);

    // The cast fails when another look draws the button, and the scale is then left for
    // updateFilmstrip to set.
    if (auto* filmstrip = dynamic_cast<FilmstripLookAndFeel*> (&button->getLookAndFeel()))
        filmstrip->scaleFactor = (float) (double) sc.getScriptObjectProperty (K::scaleFactor);

    button->isMomentary = (bool) sc.getScriptObjectProperty (K::isMomentary);
    updateColours (*button, sc);
    button->setButtonText (sc.getScriptObjectProperty (K::text).toString());
    // The state goes in before the group, because JUCE's setRadioGroupId checks whether the button
    // is on to decide if the others must go off.
    button->setToggleState ((bool) sc.getValue(), juce::dontSendNotification);
    updateRadioGroup (saturatingInt (sc.getScriptObjectProperty (K::radioGroup)));
}

// Most branches use newValue directly. Colours and the filmstrip are read again from the
// component, since each depends on several properties, so the component must already hold the new
// value.
void ButtonWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto& sc = *getScriptComponent();
    const auto id = sc.getIdFor (propertyIndex);

    if (id == K::text)
        button->setButtonText (newValue.toString());
    else if (id == K::enabled)
        button->enabled = (bool) newValue;
    else if (id == K::tooltip)
        button->setTooltip (newValue.toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour)
        updateColours (*button, sc);
    else if (id == K::useUndoManager)
        button->useUndoManager = (bool) newValue;
    else if (id == K::filmstripImage || id == K::numStrips || id == K::scaleFactor)
        updateFilmstrip();
    else if (id == K::radioGroup)
        updateRadioGroup (saturatingInt (newValue));
    else if (id == K::isMomentary)
        button->isMomentary = (bool) newValue;
    else if (id == K::enableMidiLearn)
        button->midiLearnEnabled = (bool) newValue;
    else if (id == K::setValueOnClick)
        button->setTriggeredOnMouseDown ((bool) newValue);
    else if (id == K::mouseCursor)
        updateCursor (newValue.toString());
}

// The argument is not used: the button refreshes itself, without notification, so the refresh is
// not reported as a user's change.
void ButtonWrapper::updateValue (const juce::var&)
{
    button->updateValue (juce::dontSendNotification);
}

// In JUCE, group 0 means no group, and only buttons under the same parent are affected. A button
// that is on and moves from group 1 to 2 turns off the one that was on in 2; setting 2 again
// changes nothing.
void ButtonWrapper::updateRadioGroup (int newGroup)
{
    // A button that is on turns the others of its new group off, and they tell their module.
    button->setRadioGroupId (newGroup, juce::sendNotification);
}

// Builds a complete new look from the current properties rather than changing the one in use.
// Without a valid image the button keeps the look it has.
void ButtonWrapper::updateFilmstrip()
{
    auto& sc = *getScriptComponent();
    const auto image = dynamic_cast<const ScriptingApi::Content::ScriptButton&> (sc).getFilmstrip();

    if (! image.isValid())
        return;

    auto next = std::make_unique<FilmstripLookAndFeel>();
    // Takes only the leading digits of the property's text: "64 frames" gives 64, "12.5" gives 12,
    // and "-2" or an empty text gives 0.
    const int numStrips = sc.getScriptObjectProperty (K::numStrips).toString().initialSectionContainingOnly ("0123456789").getIntValue();
    next->setFilmstripImage (image, numStrips, (bool) sc.getScriptObjectProperty (K::isVertical));
    next->scaleFactor = (float) (double) sc.getScriptObjectProperty (K::scaleFactor);

    // A scripted or style-sheet look keeps drawing the button; the filmstrip waits behind it.
    auto* own = getOwnedLookAndFeel();

    if (own == nullptr || &button->getLookAndFeel() != own)
        button->setLookAndFeel (next.get());

    // Must come last: the assignment deletes the previous filmstrip, which the button may have
    // been using until the setLookAndFeel call above.
    filmstripLookAndFeel = std::move (next);
}

// The name is mapped to an index in JUCE's StandardCursorType, which is why a plain cast is enough
// below.
void ButtonWrapper::updateCursor (const juce::String& cursorName)
{
    const auto type = ScriptingApi::Content::ScriptButton::getStandardCursorIndex (cursorName);

    if (type == juce::MouseCursor::NormalCursor)
        button->setMouseCursor (juce::MouseCursor());
    else
        button->setMouseCursor (juce::MouseCursor ((juce::MouseCursor::StandardCursorType) type));
}
} // namespace ScriptCreatedComponentWrappers
} // namespace norvo

/*
 * Builds the widget for a script combo box and keeps its items, colours, font and popup style in
 * step with the component. A property change goes to the base first and then to the one setter or
 * helper that belongs to its id. A value change takes another way: the value handed in is ignored
 * and the widget brings itself up to date without notifying. The helpers read what they need from
 * the component and work on a widget that must already exist.
 */
#include "scripting/content/views/ComboBoxWrapper.h"

#include "base/SaturatingCast.h"
#include "ui/toolkit/ScreenLimits.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "scripting/content/views/ButtonWrapper.h"
#include "scripting/content/views/ScriptContentComponent.h"

#include <cmath>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptComboBox::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::ComboBoxWrapper (view, index);
}

namespace ScriptCreatedComponentWrappers
{
namespace K = ContentKeys;

namespace
{
const juce::Identifier popupAlignmentProperty ("popupAlignment");
} // namespace

ComboBoxWrapper::ComboBoxWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    auto* sc = getScriptComponent();
    auto widget = std::make_unique<NvComboBox> (sc->getName().toString());
    // The raw pointer is taken before the widget moves into the base's component, which owns it
    // from then on.
    comboBox = widget.get();
    comboBox->setup (view->getModule(), componentIndex, sc->getName().toString());

    component = std::move (widget);
    // Must follow the assignment of comboBox, which the property handler dereferences without a
    // test.
    initAllProperties();

    // The font reaches the text only through the look that draws it: where no style sheet or
    // scripted look took the box, the wrapper's own popup look draws it as the global one would.
    auto* current = &comboBox->getLookAndFeel();

    if (current != getOwnedLookAndFeel() && dynamic_cast<ScriptingObjects::LafBase*> (current) == nullptr)
        comboBox->setLookAndFeel (&popupLookAndFeel);

    comboBox->updateValue (juce::dontSendNotification);

    if (juce::MouseCursor cursor; getMouseCursorFor (sc, cursor))
        comboBox->setMouseCursor (cursor);
}

ComboBoxWrapper::~ComboBoxWrapper()
{
    // The popup look is a member of this class and dies before the base releases the widget, so
    // the widget has to let go of it here. Another look on the box stays untouched.
    if (&comboBox->getLookAndFeel() == &popupLookAndFeel)
        comboBox->setLookAndFeel (nullptr);
}

void ComboBoxWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto& sc = *getScriptComponent();
    const auto id = sc.getIdFor (propertyIndex);

    if (id == K::text)
        comboBox->setTextWhenNothingSelected (newValue.toString());
    else if (id == K::enabled)
        comboBox->enabled = (bool) newValue;
    else if (id == K::tooltip)
        comboBox->setTooltip (newValue.toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour)
        ButtonWrapper::updateColours (*comboBox, sc);
    else if (id == K::useUndoManager)
        comboBox->useUndoManager = (bool) newValue;
    else if (id == K::items)
        updateItems();
    else if (id == K::fontName || id == K::fontSize || id == K::fontStyle)
        updateFont();
    else if (id == K::enableMidiLearn)
        comboBox->midiLearnEnabled = (bool) newValue;
    else if (id == K::popupAlignment)
        comboBox->getProperties().set (popupAlignmentProperty, newValue);
    else if (id == K::useCustomPopup)
        updateCustomPopup ((bool) newValue);
}

void ComboBoxWrapper::updateValue (const juce::var&)
{
    comboBox->updateValue (juce::dontSendNotification);
}

void ComboBoxWrapper::updateItems()
{
    auto& sc = dynamic_cast<ScriptingApi::Content::ScriptComboBox&> (*getScriptComponent());

    comboBox->clear (juce::dontSendNotification);
    // Numbers start at 1 because a JUCE combo box keeps 0 for "nothing selected". With the items
    // Sine, Saw and Square, the value 2 shows Saw; if the list shrinks to Sine alone, 2 matches no
    // item and nothing is selected.
    comboBox->addItemList (sc.getItemList(), 1);
    comboBox->rebuildPopupMenu();

    // The number that selected an item before selects the one of that number now.
    comboBox->setSelectedId (saturatingRound<int> (sc.getValueAsFloat()), juce::dontSendNotification);
}

void ComboBoxWrapper::updateFont()
{
    auto& sc = *getScriptComponent();
    const auto name = sc.getScriptObjectProperty (K::fontName).toString();
    const auto style = sc.getScriptObjectProperty (K::fontStyle).toString();
    // A huge size becomes the cap, while NaN passes through jmin unchanged and is turned away by
    // the test below, as are zero and negative sizes.
    const auto size = juce::jmin ((float) (double) sc.getScriptObjectProperty (K::fontSize), (float) maxScreenPixels);

    // A size no font can have keeps the font shown.
    if (! std::isfinite (size) || size <= 0.0f)
        return;

    // The font is kept in the popup look even while another look draws the box. Setting it there
    // tells no widget, hence the layout and repaint that follow.
    popupLookAndFeel.setFont (getFontFor (getMainController(), name, style, size));
    comboBox->resized();
    comboBox->repaint();
}

void ComboBoxWrapper::updateCustomPopup (bool shouldBeOn)
{
    // The menu is built from the plain items, so building it twice would lose its markup.
    if (comboBox->useCustomPopup == shouldBeOn)
        return;

    // The flag is set before the items are rebuilt, so the new menu is made under the new mode.
    comboBox->useCustomPopup = shouldBeOn;
    updateItems();
}
} // namespace ScriptCreatedComponentWrappers
} // namespace norvo

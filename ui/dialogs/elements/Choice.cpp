/*
 * Keeps a combo box and one value of the dialog's state in step. The value mode, read once in the
 * constructor, decides the form in which postInit reads the stored pick and writeValue stores it.
 * A pick by the user goes through the box's onChange to writeValue and then on to the "change"
 * callback, while checkGlobalState writes the current selection without that callback.
 */
#include "ui/dialogs/elements/Choice.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

Choice::Choice (Dialog& dialog, int width, const juce::var& description) : LabelledComponent (dialog, width, description, new SubmenuComboBox (juce::String()))
{
    // The position in the array is the mode, so "Index" gives 1 and an unknown text gives -1.
    // Without the property the mode stays 0, the item's text.
    if (auto* o = description.getDynamicObject(); o != nullptr && o->hasProperty (D::ValueMode))
        valueMode = juce::StringArray { "Text", "Index", "ID" }.indexOf (o->getProperty (D::ValueMode).toString());

    // Fills the items while custom is still false, so the popup menu is not rebuilt here; that
    // follows below once the flag is known.
    applyInfoObject (description);

    auto& box = getComboBox();
    custom = (bool) description.getProperty (D::Custom, false);

    if (custom != box.useCustomPopup)
    {
        box.useCustomPopup = custom;
        box.rebuildPopupMenu();
    }

    box.setColour (buttonBackgroundColourId, juce::Colour (0x00000000));
    box.setColour (widgetGradientTopColourId, juce::Colour (0x66333333));
    box.setColour (widgetGradientBottomColourId, juce::Colour (0xfb111111));
    box.setColour (widgetOutlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    box.setColour (widgetTextColourId, juce::Colour (0xffffffff));
    resized();
}

juce::Result Choice::applyInfoObject (const juce::var& info)
{
    LabelledComponent::applyInfoObject (info);
    auto& box = getComboBox();
    box.clear (juce::dontSendNotification);
    // Ids start at 1 because a combo box reserves id 0 for "nothing selected". The third item
    // therefore has index 2 and id 3.
    box.addItemList (getItemsAsStringArray (*this), 1);

    if (custom)
        box.rebuildPopupMenu();

    return juce::Result::ok();
}

void Choice::postInit()
{
    if (! runAndStay ([this] { LabelledComponent::postInit(); }))
        return;

    auto& box = getComboBox();
    const auto value = getValueFromStateObject();

    if (const auto emptyText = infoObject.getProperty (D::EmptyText, {}).toString(); emptyText != box.getTextWhenNothingSelected())
    {
        box.setTextWhenNothingSelected (emptyText);
        box.repaint();
    }

    // The write may remove this element, so the callback runs only after writeValue reports that
    // it is still there.
    box.onChange = [this] {
        if (writeValue())
            callOnValueChange ("change");
    };

    // The selection is restored without notification, otherwise loading a page would count as a
    // pick and write the value back.
    switch (valueMode)
    {
        case 0: box.setText (value.toString(), juce::dontSendNotification); break;
        // A missing value selects nothing, rather than the first item.
        case 1: box.setSelectedItemIndex (value.isVoid() ? -1 : saturatingInt (value, -1), juce::dontSendNotification); break;
        case 2: box.setSelectedId (saturatingInt (value), juce::dontSendNotification); break;
        default: box.setSelectedId (0, juce::dontSendNotification); break;
    }

    box.refreshTickState();
}

bool Choice::writeValue()
{
    auto& box = getComboBox();

    switch (valueMode)
    {
        case 0: return writeState (box.getText());
        case 1: return writeState (box.getSelectedItemIndex());
        case 2: return writeState (box.getSelectedId());
        // Nothing is stored in this mode, but true lets the "change" callback still go out.
        default: return true;
    }
}

juce::Result Choice::checkGlobalState (juce::var)
{
    // Stores the shown selection even if the user never touched the box.
    writeValue();
    return juce::Result::ok();
}

juce::Array<std::pair<juce::Identifier, juce::var>> Choice::getDefaultPropertyValues() const
{
    return makeDefaultProperties ({ { D::Text, "Label" }, { D::ID, "choiceId" }, { D::Help, "" }, { D::Items, juce::Array<juce::var> { "Option 1", "Option 2" } } });
}
} // namespace norvo::multipage::factory

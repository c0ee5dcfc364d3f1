/*
 * Implements a combo box with nested menus and, on top of it, one bound to a module attribute.
 * Item ids are one-based and serve directly as attribute values. updateValue brings the attribute
 * into the box silently, while a user's choice goes through comboBoxChanged to the macro and then
 * to the attribute. A second listener, the updater, keeps the ticks on submenu entries in step
 * with the selection.
 */
#include "ui/toolkit/widgets/NvComboBox.h"

#include "ui/toolkit/lookandfeel/PopupMenuMarkup.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
namespace
{
// Searches nested menus too, so an id is found at any depth.
bool containsId (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == id)
            return true;

    return false;
}

} // namespace

SubmenuComboBox::SubmenuComboBox (const juce::String& name) : juce::ComboBox (name)
{
    addListener (&updater);
}

SubmenuComboBox::~SubmenuComboBox()
{
    removeListener (&updater);
}

void SubmenuComboBox::Updater::comboBoxChanged (juce::ComboBox*)
{
    // The ticks are worked out from the selected id when the call runs, not from the one at the
    // time of the change.
    SafeAsyncCall::call<Updater> (this, [] (Updater& u) { u.box.refreshTickState(); });
}

void SubmenuComboBox::createPopupMenu (juce::PopupMenu& menuToFill, const juce::StringArray& itemTexts,
                                       const juce::Array<int>& tickedIds)
{
    juce::Array<int> ticked;

    // The markup ticks by position: an id is one past its position.
    for (auto id : tickedIds)
        ticked.add (id - 1);

    juce::PopupMenu m;
    PopupMenuMarkup::buildPopupMenuFromMarkup (m, itemTexts, ticked, &getLookAndFeel());
    menuToFill = std::move (m);
}

void SubmenuComboBox::rebuildPopupMenu()
{
    if (! useCustomPopup)
        return;

    // The texts are gathered before anything is written, because the same root menu is both the
    // source and the target.
    auto* menu = getRootMenu();
    juce::StringArray texts;
    juce::Array<int> ticked;
    const int selected = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator it (*menu, true); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            continue;

        texts.add (item.text);

        // The id is passed on as it is; createPopupMenu turns it into a position, so id 3 ticks
        // position 2.
        if (selected != 0 && item.itemID == selected)
            ticked.add (selected);
    }

    createPopupMenu (*menu, texts, ticked);
    refreshTickState();
}

void SubmenuComboBox::refreshTickState()
{
    const int selected = getSelectedId();

    // Visits the top level alone and ticks an entry when the selected id lies anywhere in its
    // submenu. With no selection, id 0, these ticks are cleared.
    for (juce::PopupMenu::MenuItemIterator it (*getRootMenu()); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
            it.getItem().isTicked = selected != 0 && containsId (*sub, selected);
}

//==============================================================================
NvComboBox::NvComboBox (const juce::String& name) : SubmenuComboBox (name), MacroControlledComponent (static_cast<juce::Component&> (*this), true)
{
    addListener (this);
    setWantsKeyboardFocus (false);
}

NvComboBox::~NvComboBox()
{
    removeListener (this);
}

void NvComboBox::updateValue (juce::NotificationType)
{
    const auto job = holdProcessor();
    auto* p = job.getModule();

    if (p == nullptr)
        return;

    setEnabled (isEditable());
    // Sent without notification, or comboBoxChanged would write the value straight back to the
    // macro and the attribute.
    setSelectedId (juce::roundToInt (p->getAttribute (getParameterIndex())), juce::dontSendNotification);
}

RangeMapping::Range NvComboBox::getRange() const
{
    return RangeMapping::makeRange (1.0, (double) getNumItems(), 1.0);
}

ValueToTextConverter NvComboBox::getValueToTextConverter() const
{
    ValueToTextConverter c;
    c.active = true;
    // Fills index 0, which no item uses, so that an id indexes the list directly: id 1 finds the
    // first item.
    c.itemList.add ("Nothing");

    for (int i = 0; i < getNumItems(); ++i)
        c.itemList.add (getItemText (i));

    return c;
}

void NvComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    checkLearnMode();
    juce::ComboBox::mouseDown (e);
}

void NvComboBox::resized()
{
    juce::ComboBox::resized();
    placeNumberTag();
}

void NvComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();

    // Id 0 means no selection, which has no attribute value to write.
    if (id == 0 || getProcessor() == nullptr)
        return;

    // A single item spans no range: it sits at the start.
    const int n = getNumItems();
    // Spreads the ids evenly over 0 to 1: with 5 items, id 3 gives 2 / 4 = 0.5 and the macro gets
    // 63.5. The limit catches ids larger than the item count.
    const double p = n > 1 ? juce::jlimit (0.0, 1.0, (double) (id - 1) / (double) (n - 1)) : 0.0;
    writeToMacro ((float) (127.0 * p));

    // When checkLearnMode returns true the attribute is left as it was.
    if (! checkLearnMode())
        setAttributeWithUndo ((float) id);
}
} // namespace norvo

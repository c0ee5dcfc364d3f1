/*
 * Turns a dialog description into a text, icon or toggle button and keeps its state in step with
 * the dialog's shared state object. The constructor counts the button's id at the root dialog, and
 * postInit uses that count to decide whether a search for buttons with the same id is worthwhile.
 * What it finds is kept in group, which settles how clicks and checks work later: an empty group
 * means a stored tick state, a filled one a stored index. Trigger buttons take a path of their
 * own: they store true and then run an action. Writes and actions may delete the button, so the
 * code tests for that before it touches members again.
 */
#include "ui/dialogs/elements/Button.h"

#include "base/SaturatingCast.h"
#include "base/StoredPathData.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/Action.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
juce::Button* createButton (const juce::var& description, PathFactory& icons)
{
    const auto type = description.getProperty (D::ButtonType, {}).toString();

    if (type == "Text")
    {
        const auto text = description.getProperty (D::Text, {}).toString();
        // TextButton takes the label first and the tooltip second, so the same text serves as
        // both.
        return new juce::TextButton (text, text);
    }

    if (type == "Icon")
        return new NorvoShapeButton ("icon", nullptr, icons);

    // A missing or unknown "ButtonType" ends here as well, as a plain tick box.
    return new juce::ToggleButton();
}

bool isIconButton (juce::Button& b)
{
    return dynamic_cast<NorvoShapeButton*> (&b) != nullptr;
}
} // namespace

juce::Path Button::IconFactory::createPath (const juce::String&)
{
    auto text = info.getProperty (D::Icon, {}).toString();

    // Without a dialog, or while it has no state, the text is taken as it stands in the
    // description.
    if (dialog != nullptr)
        if (auto* s = dialog->getState())
            text = s->loadText (text, false);

    juce::Path p;

    // An empty result from loadCheckedPathText means the path was accepted; an empty text or a
    // rejected path falls through to the built-in icon.
    if (text.isNotEmpty() && loadCheckedPathText (p, text).isEmpty())
        return p;

    return createDefaultIcon();
}

juce::Path Button::IconFactory::createDefaultIcon()
{
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.0f, 24.0f, 24.0f, 4.0f);
    p.addEllipse (7.0f, 7.0f, 10.0f, 10.0f);
    // Even-odd filling makes the circle a hole: it spans 7 to 17 in a 24 unit square, so it sits
    // centred with 7 units on each side.
    p.setUsingNonZeroWinding (false);
    return p;
}

//==============================================================================
Button::Button (Dialog& dialog, int width, const juce::var& description)
    : LabelledComponent (dialog, width, description, createButton (description, *std::make_unique<IconFactory> (&dialog, description)))
{
    auto& b = getButton();
    b.setWantsKeyboardFocus (false);

    const bool isText = description.getProperty (D::ButtonType, {}).toString() == "Text";
    simple_css::writeClassSelectors (b, { isText ? ".text-button" : ".toggle-button" }, true);
    applyInfoObject (description);
    // The id is remembered as it was counted, because the destructor must take the count back
    // under the same id even if the element's id has changed since.
    rootDialog.countButton (countedId = id, 1);
}

Button::~Button()
{
    rootDialog.countButton (countedId, -1);
    getButton().removeListener (this);
}

juce::Result Button::applyInfoObject (const juce::var& info)
{
    LabelledComponent::applyInfoObject (info);
    trigger = (bool) info.getProperty (D::Trigger, false);
    // A trigger acts as a push button and holds no tick; the other kinds flip their toggle state
    // before buttonClicked reads it.
    getButton().setClickingTogglesState (! trigger);

    if (auto* o = info.getDynamicObject(); o != nullptr && o->hasProperty (D::Required))
        tickRequired = true;

    return juce::Result::ok();
}

void Button::postInit()
{
    // The base initialisation may remove this element; a false result means no member may be
    // touched any more.
    if (! runAndStay ([this] { LabelledComponent::postInit(); }))
        return;

    auto& b = getButton();

    if (auto* icon = dynamic_cast<NorvoShapeButton*> (&b))
    {
        icon->onColour = rootDialog.styleData.headlineColour;
        icon->offColour = rootDialog.styleData.textColour;
        icon->enableToggleMode();
    }

    if (const auto text = infoObject.getProperty (D::Text, {}).toString(); b.getButtonText() != text && ! isIconButton (b))
        b.setButtonText (text);

    // The group lives in the page around this element: walk up past the enclosing elements.
    juce::Component* groupRoot = getParentComponent();

    // Stops at the first ancestor that is not a page element, so buttons nested in different lists
    // of one page still find each other.
    while (groupRoot != nullptr && dynamic_cast<Dialog::PageBase*> (groupRoot) != nullptr)
        groupRoot = groupRoot->getParentComponent();

    group.clearQuick();
    juce::Array<juce::Component::SafePointer<Button>> members;

    // Only another button of the id makes a group: one alone looks for none, so a page of many
    // buttons is not walked once for each.
    const auto mayHaveGroup = id != countedId || rootDialog.getNumButtons (id) > 1;

    if (groupRoot != nullptr && mayHaveGroup)
    {
        // The walk meets this button too, so a group of two or more means that another one shares
        // the id. Returning false keeps the walk going through the whole page.
        callRecursive (groupRoot, [this, &members] (Dialog::PageBase* p) {
            if (auto* other = dynamic_cast<Button*> (p); other != nullptr && other->id == id)
            {
                group.add (&other->getButton());
                members.add (other);
            }

            return false;
        });
    }

    // A member built before this one (outside the list that holds this one) did not see it: it
    // takes the group as it is now.
    if (group.size() >= 2)
    {
        for (auto& m : members)
        {
            if (auto* other = m.getComponent(); other != nullptr && other != this)
            {
                other->group = group;
                other->groupIndex = group.indexOf (&other->getButton());
            }
        }
    }

    // A lone button clears the group again, since the click and check code take an empty group to
    // mean "stands alone".
    if (group.size() < 2)
    {
        group.clearQuick();
        groupIndex = -1;
        b.setToggleState ((bool) getValueFromStateObject(), juce::dontSendNotification);
    }
    else
    {
        groupIndex = group.indexOf (&b);
        // A missing or void value becomes -1, which matches no index and leaves the whole group
        // off. With three members and a stored 1, the second is switched on and the other two off.
        const auto v = stateObject.getProperty (id, -1);
        const auto selected = v.isVoid() ? -1 : saturatingInt (v, -1);

        for (int i = 0; i < group.size(); ++i)
            if (auto* member = group[i].getComponent())
                member->setToggleState (i == selected, juce::dontSendNotification);
    }

    if (auto* icon = dynamic_cast<NorvoShapeButton*> (&b))
        icon->refreshShape();

    b.removeListener (this);
    b.addListener (this);
    b.setColour (juce::ToggleButton::tickColourId, Dialog::getDefaultFont (*this).second);
}

void Button::buttonClicked (juce::Button* b)
{
    // The trigger's value is written before the action runs, so the action can already read it
    // from the state.
    if (trigger)
    {
        // The value's log line, or the action's work, may remove this button with its list.
        const juce::Component::SafePointer<Button> self (this);

        if (! writeState (true))
            return;

        callRecursive (&rootDialog, [this] (Dialog::PageBase* p) {
            if (auto* a = dynamic_cast<Action*> (p); a != nullptr && a->id == id)
            {
                a->perform();
                // Ends the walk right after the action, whose work may have deleted the components
                // being walked.
                return true;
            }

            return false;
        });

        if (self == nullptr)
            return;
    }
    else if (group.isEmpty())
    {
        if (! writeState (b->getToggleState()))
            return;
    }
    else
    {
        // Stores the position of the clicked button, for example 2 for the third of three, and
        // goes on only if this element survived the write.
        if (! writeState (group.indexOf (b)))
            return;

        for (auto& entry : group)
        {
            auto* member = entry.getComponent();

            if (member == nullptr)
                continue;

            // Set by comparison with the clicked button, so clicking the chosen option again
            // leaves it on instead of switching it off.
            member->setToggleState (member == b, juce::dontSendNotification);

            if (auto* icon = dynamic_cast<NorvoShapeButton*> (member))
                icon->refreshShape();
        }
    }

    callOnValueChange ("click");
}

juce::Result Button::checkGlobalState (juce::var)
{
    // A trigger has no lasting value, so a page check neither demands nor writes anything for it.
    if (trigger)
        return juce::Result::ok();

    auto& b = getButton();

    if (required)
    {
        if (group.isEmpty() && b.getToggleState() != tickRequired)
            return juce::Result::fail ("You need to tick this button");

        // Members removed since the group was built are null here and count as not chosen.
        if (! group.isEmpty() && std::none_of (group.begin(), group.end(), [] (const auto& m) { return m != nullptr && m->getToggleState(); }))
            return juce::Result::fail ("You need to select one option");
    }

    // In a group only the member that is on writes its index; if the others wrote too, the last
    // one checked would overwrite the choice. With nothing chosen the state stays as it was.
    if (group.isEmpty())
        writeState (b.getToggleState());
    else if (b.getToggleState())
        writeState (groupIndex);

    return juce::Result::ok();
}

juce::Array<std::pair<juce::Identifier, juce::var>> Button::getDefaultPropertyValues() const
{
    return makeDefaultProperties ({ { D::Text, "Label" }, { D::ID, "tickId" }, { D::Help, "" }, { D::Required, false } });
}
} // namespace norvo::multipage::factory

/*
 * Builds page elements from the "Children" list of a description, hands them the shared state
 * object and lays them out as flexbox items. Container creates the children first and initialises
 * them afterwards, one by one; a page check visits them in the same order and stops at the first
 * failure. List adds a bar that folds its content, Column lays out in a row, and Branch keeps just
 * the child that a stored index selects. Initialising or checking a child can run an action that
 * deletes it or its container, so these steps hold weak pointers and test them before going on.
 */
#include "ui/dialogs/elements/Container.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;
using Property = std::pair<juce::Identifier, juce::var>;

namespace
{
using Visibility = simple_css::FlexboxComponent::ChildVisibility;

// "Default" follows the style, "Hidden" takes no space, "Placeholder" keeps it; anything else
// shows the child whatever its style says.
Visibility visibilityFor (const juce::String& text)
{
    if (text == "Default")
        return { false, false, false };

    if (text == "Hidden")
        return { false, true, false };

    if (text == "Placeholder")
        return { false, true, true };

    return { true, false, false };
}
} // namespace

Container::Container (Dialog& dialog, int width, const juce::var& description) : PageBase (dialog, width, description) {}

Container::~Container()
{
    masterReference.clear();
    staticPages.clear();

    // Going from last to first keeps the remaining indices valid while the list shrinks.
    for (int i = childItems.size(); --i >= 0;)
        childItems.remove (i);
}

// Counts this container and the page elements above it. A container at level maxPageNesting - 1
// still takes children, one at level maxPageNesting takes none, which puts an end to descriptions
// that nest without limit.
bool Container::nestsTooDeep() const
{
    int depth = 0;

    for (const auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        depth += dynamic_cast<const PageBase*> (c) != nullptr ? 1 : 0;

    if (depth < maxPageNesting)
        return false;

    if (auto* s = rootDialog.getState())
        s->logMessage (ProgressMessage, "ERROR: Pages nest deeper than " + juce::String (maxPageNesting) + " levels: the deeper ones are not shown");

    return true;
}

// Only creates the element and places it in the layout; state and initialisation are left to the
// caller, which does both later for the finished list.
void Container::addChild (const Dialog::PageInfo& info)
{
    if (nestsTooDeep())
        return;

    if (auto page = info.create (rootDialog, getWidth()))
    {
        addFlexItem (*page);
        childItems.add (page.release());
    }
}

// Compares the identity of the description objects, not their content. A description that contains
// itself would otherwise build itself again inside each copy; two equal but separate objects may
// still nest. A description that is no object never matches.
bool Container::isShownHereOrAbove (const juce::var& description) const
{
    const auto* o = description.getDynamicObject();

    for (const auto* c = static_cast<const juce::Component*> (this); c != nullptr && o != nullptr; c = c->getParentComponent())
        if (auto* page = dynamic_cast<const PageBase*> (c); page != nullptr && page->infoObject.getDynamicObject() == o)
            return true;

    return false;
}

// Adds one element to a container that is already running, so unlike the other overload it also
// passes on the style sheet and the state and initialises the element.
void Container::addChild (const juce::var& childObject, bool relayout)
{
    if (isShownHereOrAbove (childObject) || nestsTooDeep())
        return;

    int position = -1;

    // Looks up the child's place in the description so that the element list keeps the same order.
    // With A, B and C described and A and C present, B is found at 1 and inserted between them.
    if (auto* list = infoObject.getProperty (D::Children, {}).getArray())
        for (int i = 0; i < list->size() && position < 0; ++i)
            if ((*list)[i].getDynamicObject() == childObject.getDynamicObject())
                position = i;

    auto info = factory.create (childObject);

    if (info == nullptr)
        return;

    auto page = info->create (rootDialog, getWidth());

    if (page == nullptr)
        return;

    auto* p = page.release();

    // A child that is not in the description, or whose place lies past the end of the current
    // list, is appended.
    if (juce::isPositiveAndBelow (position, childItems.size()))
        childItems.insert (position, p);
    else
        childItems.add (p);

    addFlexItem (*p);

    if (auto* root = simple_css::CSSRootComponent::find (this))
        p->setCSS (root->css);

    // The state must be set before postInit, which reads the element's value from it.
    p->setStateObject (stateObject);

    // An action that runs as it is built may remove this container.
    const juce::Component::SafePointer<Container> self (this);
    p->postInit();

    if (relayout && self != nullptr)
    {
        refreshChildVisibility();
        relayoutUpwards();
    }
}

void Container::rebuildChildren()
{
    // This copy holds a reference to the list, which keeps it alive while the old elements are
    // destroyed.
    const auto children = infoObject.getProperty (D::Children, {});

    for (int i = childItems.size(); --i >= 0;)
        childItems.remove (i);

    childItems.clear();

    if (auto* list = children.getArray())
    {
        for (const auto& child : *list)
            if (! isShownHereOrAbove (child))
                if (auto info = factory.create (child))
                    addChild (*info);

        return;
    }

    // Leaves an empty list in a description that had none, so there is an array to look at from
    // now on.
    if (auto* o = infoObject.getDynamicObject())
        o->setProperty (D::Children, juce::Array<juce::var>());
}

void Container::addStaticPages()
{
    for (auto* info : staticPages)
        addChild (*info);
}

void Container::postInit()
{
    if (! initAndStay())
        return;

    // With "UseChildState" the children work on an object of their own below this id: with the id
    // "audio" and the state { audio: { gain: 1 } } they see { gain: 1 }. A missing object is
    // created and stored first, so their values end up inside the parent's state.
    if ((bool) infoObject.getProperty (D::UseChildState, false) && id.isValid())
    {
        if (stateObject.isObject() && stateObject.hasProperty (id))
        {
            stateObject = stateObject.getProperty (id, {});
        }
        else
        {
            juce::var child (new juce::DynamicObject());

            // Goes through the dialog's state if there is one; the direct write to the object is
            // the fallback.
            if (auto* s = rootDialog.getState())
                s->writeValue (stateObject, id, child);
            else if (auto* o = stateObject.getDynamicObject())
                o->setProperty (id, child);

            // values shared with a script store an object of their own in its place
            stateObject = stateObject.getProperty (id, child);
        }
    }

    rebuildChildren();
    addStaticPages();

    const juce::Component::SafePointer<Container> self (this);

    // Walks a snapshot, because a child's initialisation may add or remove elements in childItems.
    for (auto& entry : getChildSnapshot())
    {
        auto* child = entry.getComponent();

        if (self == nullptr)
            return;

        if (child == nullptr)
            continue;

        child->setStateObject (stateObject);

        // A value that is already in the state takes precedence over the child's initial value,
        // which is therefore cleared before postInit.
        if (child->id.isValid() && stateObject.isObject() && stateObject.hasProperty (child->id))
            child->clearInitValue();

        child->postInit();
    }

    if (self != nullptr)
        refreshChildVisibility();
}

void Container::refreshChildVisibility()
{
    for (auto* child : childItems)
    {
        // An element that is not a direct child component at the moment has no place in this
        // layout and is skipped.
        if (getIndexOfChildComponent (child) < 0)
            continue;

        auto text = child->infoObject.getProperty (D::Visibility, {}).toString();

        // Actions hide themselves through their style: without a "Visibility" of their own
        // they follow it, or every page would show its invisible actions.
        if (text.isEmpty() && factory.getCategory (child->infoObject.getProperty (D::Type, {}).toString()) == "Actions")
            text = "Default";

        setChildVisibility (*child, visibilityFor (text));
    }

    rebuildLayout();
}

void Container::clearInitValue()
{
    PageBase::clearInitValue();

    for (auto* child : childItems)
        child->clearInitValue();
}

// Each child is checked against its own state object, and the first failure is returned at once,
// so children after it are not checked. If a child's check removes this container, the loop ends
// without a failure.
juce::Result Container::checkGlobalState (juce::var)
{
    const juce::Component::SafePointer<Container> self (this);

    for (auto& child : getChildSnapshot())
    {
        if (self == nullptr)
            break;

        if (auto* c = child.getComponent())
            if (auto r = c->check (c->stateObject); r.failed())
                return r;
    }

    return juce::Result::ok();
}

// The pointers turn null when a child is deleted, so a caller can walk the list while elements
// disappear.
juce::Array<juce::Component::SafePointer<Dialog::PageBase>> Container::getChildSnapshot() const
{
    juce::Array<juce::Component::SafePointer<PageBase>> children;

    for (auto* child : childItems)
        children.add (child);

    return children;
}

juce::Result Container::applyInfoObject (PageBase* page, const juce::var& object)
{
    if (auto* c = dynamic_cast<Container*> (page))
        c->checkGlobalState (object);

    relayoutUpwards();
    return juce::Result::ok();
}

// Works from the inside out, since the automatic height of an outer container depends on the
// containers within it.
void Container::relayoutUpwards()
{
    for (auto* c = static_cast<juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (auto* container = dynamic_cast<simple_css::FlexboxContainer*> (c))
            container->rebuildLayout();
}

//==============================================================================
List::List (Dialog& dialog, int width, const juce::var& description) : Container (dialog, width, description)
{
    simple_css::setBaseStyle (*this, "display:flex; flex-direction: column; flex-wrap: nowrap;height: auto;width:100%; gap: 10px;");

    foldable = (bool) infoObject.getProperty (D::Foldable, false);
    folded = (bool) infoObject.getProperty (D::Folded, false);
    title = infoObject.getProperty (D::Text, {}).toString();

    if (foldable)
    {
        foldBar = std::make_unique<juce::TextButton> (title);
        foldBar->setClickingTogglesState (true);
        // On means folded: refreshFolding reads the bar's toggle state to decide whether the
        // content is hidden.
        foldBar->setToggleState (folded, juce::dontSendNotification);
        foldBar->setWantsKeyboardFocus (false);
        foldBar->onClick = [this] { refreshFolding(); };
        simple_css::writeSelectorsToComponent (*foldBar, { ".fold-bar" });
        addFlexItem (*foldBar);
    }

    setSize (width, 0);
}

List::~List()
{
    foldBar.reset();
}

void List::postInit()
{
    // A child's action may remove this list as it is built.
    const juce::Component::SafePointer<List> self (this);
    Container::postInit();

    // The pointer is tested first, because foldable is a member and may be gone along with the
    // list.
    if (self != nullptr && foldable)
    {
        foldBar->setToggleState (folded, juce::dontSendNotification);
        refreshFolding();
    }
}

juce::Array<std::pair<juce::Identifier, juce::var>> List::getDefaultPropertyValues() const
{
    return { Property { D::Text, "Title" }, Property { D::Foldable, false }, Property { D::Folded, false } };
}

void List::refreshFolding()
{
    if (! foldable)
        return;

    const bool hide = foldBar->getToggleState();

    // The bar and the help button are left out by identity, wherever they sit.
    for (auto* child : getChildren())
        if (child != foldBar.get() && child != getHelpButton())
            setChildVisibility (*child, { false, hide, false });

    // The order matters: the first layout applies the new visibilities, the automatic height is
    // then measured from it, and the second layout places the children within the new bounds. The
    // ancestors come last, once this list has its final height.
    rebuildLayout();
    setBounds (getX(), getY(), getWidth(), (int) getAutoHeightForWidth ((float) getWidth()));
    rebuildLayout();
    relayoutUpwards();
}

juce::Result List::applyInfoObject (PageBase* page, const juce::var& object)
{
    Container::applyInfoObject (page, object);

    foldable = (bool) object.getProperty (D::Foldable, false);
    folded = (bool) object.getProperty (D::Folded, false);
    title = object.getProperty (D::Text, {}).toString();
    return juce::Result::ok();
}

//==============================================================================
Column::Column (Dialog& dialog, int width, const juce::var& description) : Container (dialog, width, description)
{
    simple_css::setBaseStyle (*this, "display:flex; flex-direction: row; flex-wrap: nowrap;height: auto;width:100%; gap: 10px;");
    setSize (width, 0);
}

juce::Array<std::pair<juce::Identifier, juce::var>> Column::getDefaultPropertyValues() const
{
    return { Property { D::ID, "columnId" } };
}

//==============================================================================
Branch::Branch (Dialog& dialog, int width, const juce::var& description) : Container (dialog, width, description)
{
    simple_css::setBaseStyle (*this, "display:flex; flex-direction: column; flex-wrap: nowrap;height: auto;width:100%; gap: 10px;");
    setSize (width, 0);
}

// Builds all candidates, keeps the selected one and deletes the rest before any is initialised, so
// actions in the branches not chosen don't run through their postInit.
void Branch::postInit()
{
    if (! initAndStay())
        return;

    // Without an id there is no stored choice, and the first child is used.
    branchIndex = id.isValid() ? saturatingInt (stateObject.getProperty (id, {})) : 0;

    rebuildChildren();
    addStaticPages();

    if (juce::isPositiveAndBelow (branchIndex, childItems.size()))
    {
        // Taken out without being deleted, so that the loop below can clear the others. With three
        // children and index 1, the second ends up as the sole entry, at position 0.
        auto* chosen = childItems.removeAndReturn (branchIndex);

        for (int i = childItems.size(); --i >= 0;)
            childItems.remove (i);

        childItems.add (chosen);

        // An action in the branch may remove the branch as it is built.
        const juce::Component::SafePointer<Branch> self (this);
        chosen->postInit();

        if (self == nullptr)
            return;
    }
    else
    {
        // An index outside the list, such as 5 with three children, leaves the branch empty, and
        // the page check then reports that no branch is selected.
        for (int i = childItems.size(); --i >= 0;)
            childItems.remove (i);
    }

    rebuildLayout();
}

juce::Result Branch::checkGlobalState (juce::var)
{
    // After postInit the list holds the chosen child or nothing, so the first entry is the branch
    // to check.
    if (auto* child = childItems.getFirst())
        return child->check (child->stateObject);

    return juce::Result::fail ("No branch selected");
}

juce::Array<std::pair<juce::Identifier, juce::var>> Branch::getDefaultPropertyValues() const
{
    return { Property { D::ID, "branchId" } };
}
} // namespace norvo::multipage::factory

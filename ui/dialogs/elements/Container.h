#pragma once

#include "ui/dialogs/core/Factory.h"
#include "ui/dialogs/core/PageBase.h"

namespace norvo::multipage::factory
{
/** The base of the elements that hold other elements: it builds its children from "Children"
    and from the child infos code attached, hands them their state object (a child object named
    by its id with "UseChildState"), applies their "Visibility", checks them in order and lays
    them out by its flex-box rules. Message thread. */
class Container : public Dialog::PageBase
{
public:
    Container (Dialog& dialog, int width, const juce::var& description);
    ~Container() override;

    /** How deep pages may stand inside pages; a container that deep adds no children. */
    static constexpr int maxPageNesting = 128;

    void postInit() override;
    void clearInitValue() override;
    juce::Result checkGlobalState (juce::var stateObject) override;

    virtual juce::String getDescription() const = 0;

    /** Re-checks the given container against the object and re-runs the layout of this one and
        of every flex-box container above it. */
    virtual juce::Result applyInfoObject (PageBase* page, const juce::var& object);

    /** Deletes the children and makes them again from "Children"; entries without a known
        "Type", and descriptions shown here or above, make none. */
    void rebuildChildren();

    /** Applies each child's "Visibility" and lays the children out again. */
    void refreshChildVisibility();

    /** Makes the page of one child description (already in "Children", or appended) at its
        place among the children, styled, bound to this container's state object and started;
        with relayout the layouts from here upwards run again. */
    void addChild (const juce::var& childObject, bool relayout);

    /** Child infos added in code; they follow the children of "Children". */
    void addChildInfo (Dialog::PageInfo::Ptr info) { staticPages.add (info); }

    int getNumChildItems() const noexcept { return childItems.size(); }

    /** The child pages as they are now: a child's script may rebuild or remove them while a
        loop over them runs. */
    juce::Array<juce::Component::SafePointer<Dialog::PageBase>> getChildSnapshot() const;

    PageBase* getChildItem (int index) const noexcept { return childItems[index]; }

protected:
    /** Creates the pages of the child infos added in code. */
    void addStaticPages();

    /** Runs the layout of every flex-box container from this one upwards. */
    void relayoutUpwards();

    juce::OwnedArray<PageBase> childItems;
    Dialog::PageInfo::List staticPages;
    Factory factory;

private:
    void addChild (const Dialog::PageInfo& info);

    /** A description made to hold itself would build pages without end: one that this page or
        one above it shows makes none again. */
    bool isShownHereOrAbove (const juce::var& description) const;

    /** Each page inside a page is built, laid out and painted by calling the builder again, and
        every step walks the pages above it: past this depth no child is added, and the state's
        log says why. */
    bool nestsTooDeep() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Container)
};

/** Stacks its children in a column; with "Foldable" a bar titled by "Text" hides and shows
    them ("Folded" starts it closed). */
class List : public Container
{
public:
    List (Dialog& dialog, int width, const juce::var& description);
    ~List() override;

    void postInit() override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::String getDescription() const override { return "List"; }
    juce::Result applyInfoObject (PageBase* page, const juce::var& object) override;

    /** Shows or hides every child but the fold bar and the help button, by the bar's state. */
    void refreshFolding();

    juce::TextButton* getFoldBar() const noexcept { return foldBar.get(); }

private:
    juce::String title;
    bool foldable = false, folded = false;
    std::unique_ptr<juce::TextButton> foldBar;
};

/** Lays its children out side by side in one row. */
class Column : public Container
{
public:
    Column (Dialog& dialog, int width, const juce::var& description);

    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::String getDescription() const override { return "Column"; }
};

/** Shows the one child whose index the state holds under the branch's id; none, and no
    moving on, when the index is out of range. */
class Branch : public Container
{
public:
    Branch (Dialog& dialog, int width, const juce::var& description);

    void postInit() override;
    juce::Result checkGlobalState (juce::var stateObject) override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;
    juce::String getDescription() const override { return "Branch"; }

private:
    int branchIndex = 0;
};
} // namespace norvo::multipage::factory

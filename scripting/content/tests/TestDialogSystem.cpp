/*
 * Keeps a dialog's state in memory and records what a dialog is asked to do, so that tests can
 * read it back. A dialog attaches itself to its state when it is made and detaches when it is
 * destroyed, and it moves between pages through the page index held there. The state's methods
 * take its lock for short stretches; bound functions, and the marking of stopped dialogs, run
 * outside it.
 */
#include "scripting/content/tests/TestDialogSystem.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::test
{
namespace D = multipage::DialogKeys;

void TestDialogState::reset (const juce::var& description)
{
    // Comes before the lock is taken, because it takes the lock itself and may mark dialogs, which
    // is done unlocked. It also means that each reset raises numStops as well as numResets.
    stopAndDetach();

    const juce::ScopedLock sl (lock);
    ++numResets;
    const auto g = description.getProperty (D::GlobalState, {});
    // The clone keeps later writes to the state out of the description. Anything that is not an
    // object is replaced by an empty one, so the global state can take properties after a reset.
    globalState = g.getDynamicObject() != nullptr ? g.clone() : juce::var (new juce::DynamicObject());
    assets.clear();

    // getArray() is null when there is no asset list, and the assets then stay empty. If two
    // entries share an ID, the later one wins.
    if (auto* list = description.getProperty (D::Assets, {}).getArray())
        for (const auto& a : *list)
            assets[a.getProperty (D::ID, {}).toString()] = a.getProperty (D::Data, {}).toString();
}

void TestDialogState::stopAndDetach()
{
    juce::Array<juce::Component::SafePointer<multipage::DialogBase>> shown;
    {
        const juce::ScopedLock sl (lock);
        ++numStops;
        functions.clear();
        // The swap empties the state's list and leaves the dialogs in the local one, so they can
        // be marked after the lock is released.
        shown.swapWith (dialogs);
        shownDescription = juce::var();
    }

    // The list is captured by value because the lambda may run after this function has returned. A
    // dialog deleted by then gives a null SafePointer, and the cast skips it.
    auto detachAll = [shown] {
        for (const auto& d : shown)
            if (auto* t = dynamic_cast<TestDialog*> (d.getComponent()))
                t->detached = true;
    };

    // Dialogs are touched on the message thread only. Called from another thread, this returns
    // before they are marked as detached.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        detachAll();
    else
        juce::MessageManager::callAsync (detachAll);
}

juce::var TestDialogState::getGlobalState() const
{
    const juce::ScopedLock sl (lock);
    // A var that holds an object shares it, so the lock covers handing it over, not what the
    // caller then reads or writes in it.
    return globalState;
}

void TestDialogState::setGlobalState (const juce::var& newState)
{
    const juce::ScopedLock sl (lock);
    globalState = newState;
}

int TestDialogState::getCurrentPageIndex() const
{
    const juce::ScopedLock sl (lock);
    return currentPage;
}

void TestDialogState::setCurrentPageIndex (int newIndex)
{
    const juce::ScopedLock sl (lock);
    currentPage = newIndex;
}

void TestDialogState::bindFunction (const juce::String& name, BoundFunction f)
{
    const juce::ScopedLock sl (lock);
    // Binding a name again replaces the earlier function.
    functions[name] = std::move (f);
}

bool TestDialogState::hasBound (const juce::String& name) const
{
    const juce::ScopedLock sl (lock);
    return functions.count (name) > 0;
}

bool TestDialogState::callBound (const juce::String& name, const std::vector<juce::var>& args)
{
    // The function is copied under the lock and called after its release, so it may take its time,
    // or bind and reset, without holding up other threads.
    BoundFunction f;
    {
        const juce::ScopedLock sl (lock);

        if (auto it = functions.find (name); it != functions.end())
            f = it->second;
    }

    if (! f)
        return false;

    // The arguments point into the caller's vector and are valid only during the call.
    f (juce::var::NativeFunctionArgs ({}, args.data(), (int) args.size()));
    return true;
}

juce::Array<juce::Component::SafePointer<multipage::DialogBase>> TestDialogState::getDialogs() const
{
    const juce::ScopedLock sl (lock);
    return dialogs;
}

juce::var TestDialogState::getShownDescription() const
{
    const juce::ScopedLock sl (lock);
    return shownDescription;
}

// When the asset is unknown, text is left untouched.
bool TestDialogState::getAssetText (const juce::String& assetId, juce::String& text) const
{
    const juce::ScopedLock sl (lock);

    if (auto it = assets.find (assetId); it != assets.end())
    {
        text = it->second;
        return true;
    }

    return false;
}

void TestDialogState::attach (TestDialog& d)
{
    const juce::ScopedLock sl (lock);

    // Only the first dialog sets the shown description. Others attached while it is there leave it
    // alone, and it is cleared when the last one goes.
    if (dialogs.isEmpty())
        shownDescription = d.description;

    dialogs.add (&d);
}

void TestDialogState::detach (TestDialog& d)
{
    const juce::ScopedLock sl (lock);
    // Entries whose dialog is already gone are dropped too, so they cannot keep the list from
    // becoming empty.
    dialogs.removeIf ([&d] (const auto& p) { return p.getComponent() == &d || p.getComponent() == nullptr; });

    if (dialogs.isEmpty())
        shownDescription = juce::var();
}

//==============================================================================
TestDialog::TestDialog (const juce::var& d, TestDialogState& s, const juce::StringArray& types)
    : DialogBase (false), description (d), state (&s), pageTypes (types)
{
    state->attach (*this);
}

TestDialog::~TestDialog()
{
    // The counted pointer to the state keeps it alive until the dialog has detached.
    state->detach (*this);
}

juce::String TestDialog::getStyleSheetName() const
{
    return description[D::LayoutData][D::StyleSheet].toString();
}

juce::String TestDialog::getStyle() const
{
    return description[D::LayoutData][D::Style].toString();
}

juce::Rectangle<int> TestDialog::getDialogBounds() const
{
    const auto layout = description[D::LayoutData];
    // Sizes missing from the layout read as 0.
    return { (int) layout["DialogWidth"], (int) layout["DialogHeight"] };
}

void TestDialog::navigate (bool forward)
{
    const int next = state->getCurrentPageIndex() + (forward ? 1 : -1);

    // With three pages, going forward from index 2 gives 3, so the dialog finishes and the index
    // stays at 2. Going back from 0 gives -1, which is raised to 0, and the first page is loaded
    // again.
    if (next >= description[D::Children].size())
    {
        finish();
        return;
    }

    state->setCurrentPageIndex (juce::jmax (0, next));
    refreshCurrentPage();
}

bool TestDialog::refreshCurrentPage()
{
    const int page = state->getCurrentPageIndex();
    // Recorded before the load function runs, and also when none is set.
    shownPages.add (page);

    if (pageLoadFunction)
        pageLoadFunction (page);

    return true;
}

bool TestDialog::showModalPage (const ModalPage& page)
{
    // A page of a type the system does not list is refused and not recorded.
    if (! pageTypes.contains (page.description[D::Type].toString()))
        return false;

    modalPages.add (page);
    return true;
}

void TestDialog::elementChanged (const juce::var& element, const juce::Identifier& propertyId)
{
    // Leaves entries such as "Text=Hello", with the value read from the element at the time of the
    // call.
    changes.add (propertyId.toString() + "=" + element[propertyId].toString());
}

void TestDialog::elementValueChanged (const juce::var& element)
{
    changes.add ("value of " + element[D::ID].toString());
}

void TestDialog::finish()
{
    if (finishFunction)
        finishFunction();
}

//==============================================================================
std::unique_ptr<multipage::DialogBase> TestDialogSystem::createDialog (const juce::var& description, multipage::StateBase& s)
{
    ++numDialogsCreated;
    // The cast to a reference throws std::bad_cast for a state of another class. The dialog gets
    // this system's page types, which showModalPage checks against.
    return std::make_unique<TestDialog> (description, dynamic_cast<TestDialogState&> (s), getPageTypes());
}
} // namespace norvo::test

/*
 * Builds the filter controls of the preset browser: a text field and a row of buttons, one for
 * each preset tag the UserPresetHandler reports. Loaded presets and list changes come in from that
 * handler and end in currentPresetChanged() or rebuildTags(), which bring the buttons in line with
 * the stored arrays. Clicks go the other way: a Tag hands itself to tagClicked(), which changes
 * either the current file or the filter, depending on the edit mode, and then tells the listeners.
 */
#include "panels/frontend/presetbrowser/PresetBrowserSearchBar.h"

#include "engine/resources/PresetFileHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "ui/css/Selector.h"
#include "panels/frontend/presetbrowser/PresetBrowser.h"
#include "panels/frontend/presetbrowser/PresetBrowserKeys.h"

namespace norvo
{
PresetBrowserSearchBar::PresetBrowserSearchBar (PresetBrowser* browser)
    : PresetBrowserChildComponentBase (browser), inputLabel (std::make_unique<BetterLabel> (browser))
{
    addAndMakeVisible (*inputLabel);
    inputLabel->setUpAsBrowserField();
    simple_css::writeSelectorsToComponent (*inputLabel, { PresetBrowserKeys::searchClass });
}

void PresetBrowserSearchBar::paint (juce::Graphics& g)
{
    getPresetBrowserLookAndFeel().drawPresetBrowserSearchBar (g, *inputLabel, getLocalBounds());
}

void PresetBrowserSearchBar::resized()
{
    // The first 24 pixels stay free for what paint() draws beside the label: in a bar 200 wide the
    // label runs from 24 to 200.
    inputLabel->setBounds (24, 0, getWidth() - 24, getHeight());
}

//==============================================================================
TagList::Tag::Tag (TagList& o, const juce::String& n) : owner (o), name (n)
{
    simple_css::writeSelectorsToComponent (*this, { PresetBrowserKeys::tagButtonClass });
    // paint() reads isMouseOver(), so the mouse entering or leaving has to cause a repaint.
    setRepaintsOnMouseActivity (true);
}

void TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    owner.tagClicked (*this);
}

void TagList::Tag::paint (juce::Graphics& g)
{
    owner.getPresetBrowserLookAndFeel().drawPresetBrowserTag (g, *this, isMouseOver(), owner.blink, active, selected, name,
                                                              getLocalBounds());
}

TagList::TagList (MainController* mc, PresetBrowser* browser) : PresetBrowserChildComponentBase (browser), ControlledObject (mc)
{
    addAndMakeVisible (editButton);
    editButton.addListener (this);

    // The buttons must exist before currentPresetChanged() runs, because it sets the active flag
    // only on those already in the array. Without a handler both calls still run and leave an
    // empty row with the edit button hidden.
    if (auto* handler = getHandler())
    {
        handler->addListener (this);
        rebuildTags();
        currentPresetChanged (handler->getCurrentlyLoadedFile());
    }
    else
    {
        rebuildTags();
        currentPresetChanged ({});
    }
}

TagList::~TagList()
{
    if (auto* handler = getHandler())
        handler->removeListener (this);

    editButton.removeListener (this);
    listeners.clear();
    tags.clear();
}

// Gives null when the main controller is no ResourceHost or the host returns no handler, so
// callers test the result each time.
UserPresetHandler* TagList::getHandler() const
{
    auto* host = dynamic_cast<ResourceHost*> (const_cast<TagList*> (this)->getMainController());
    return host != nullptr ? host->getUserPresetHandler() : nullptr;
}

void TagList::addTagSelectionListener (Listener* l)
{
    for (const auto& w : listeners)
        if (w.get() == l)
            return;

    listeners.add (l);
}

void TagList::removeListener (Listener* l)
{
    // Also sweeps out references to listeners that were deleted without being removed.
    listeners.removeIf ([l] (const juce::WeakReference<Listener>& w) { return w.get() == nullptr || w.get() == l; });
}

template <typename F>
void TagList::callListeners (F&& f)
{
    // Walks a copy, so a callback may add or remove listeners without disturbing the loop. A
    // listener deleted by an earlier callback reads as null and is skipped.
    for (auto w : juce::Array<juce::WeakReference<Listener>> (listeners))
        if (auto* l = w.get())
            f (*l);
}

void TagList::rebuildTags()
{
    // Deletes the old buttons, so a pointer obtained from getTag() is no longer valid after this.
    tags.clear();
    auto* handler = getHandler();

    for (const auto& name : handler != nullptr ? handler->getPresetTags() : juce::StringArray())
    {
        auto* t = tags.add (new Tag (*this, name));
        addAndMakeVisible (t);
        t->active = currentFileTags.contains (name);

        // The filter keeps its names across a rebuild, so the buttons show them too.
        t->selected = selectedTags.contains (name);
        t->repaint();
    }

    resized();
}

void TagList::currentPresetChanged (const juce::File& f)
{
    currentFile = f;
    const bool valid = f != juce::File() && f.existsAsFile();
    editButton.setVisible (valid);
    // With no file, or one that is gone from disk, the array is empty and the loop below turns
    // each button inactive.
    currentFileTags = valid ? readPresetFileTags (f) : juce::StringArray();

    for (auto* t : tags)
    {
        t->active = currentFileTags.contains (t->getTagName());
        t->repaint();
    }
}

void TagList::buttonClicked (juce::Button*)
{
    // The new mode is the inverse of the toggle state. It is written back without a notification,
    // since a notified change would count as a click and come back into this method.
    editMode = ! editButton.getToggleState();
    editButton.setToggleState (editMode, juce::dontSendNotification);

    if (editMode)
    {
        startTimer (500);
    }
    else
    {
        // Reset before the repaint, or the tags could stay drawn in the blink state they had when
        // the timer stopped.
        blink = false;
        stopTimer();

        for (auto* t : tags)
            t->repaint();
    }
}

void TagList::timerCallback()
{
    blink = ! blink;

    for (auto* t : tags)
        t->repaint();
}

void TagList::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto left = w;

    if (editButton.isVisible())
    {
        // The edit button gets a slot of up to 80 pixels at the right, less a margin of 3: in a
        // row 300 wide the slot starts at 220 and the button covers 223 to 297.
        const auto e = juce::jmin (w, 80);
        editButton.setBounds (w - e + 3, 3, juce::jmax (0, e - 6), juce::jmax (0, h - 6));
        left = w - e;
    }

    auto x = 0;

    for (auto* t : tags)
    {
        const auto font = getPresetBrowserLookAndFeel().getTagFont (*t);
        // Text width plus 20, cut to what is left: a text 40 wide gets a slot of 60 and, after the
        // margin of 5 on both sides, a button 50 wide. Once the row is full, further tags get a
        // width of 0.
        const auto slot = juce::jmin (left, (int) font.getStringWidthFloat (t->getTagName()) + 20);
        const auto r = juce::Rectangle<int> (x, 0, slot, h).reduced (5);
        t->setBounds (r.getX(), r.getY(), juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));
        x += slot;
        left -= slot;
    }
}

void TagList::tagClicked (Tag& t)
{
    auto* handler = getHandler();
    const auto& name = t.getTagName();

    if (editMode)
    {
        // The file can disappear after it was loaded; then the flag and the array both stay as
        // they are.
        if (! currentFile.existsAsFile())
            return;

        if (currentFileTags.contains (name))
        {
            currentFileTags.removeString (name);
            t.active = false;
        }
        else
        {
            currentFileTags.add (name);
            t.active = true;
        }

        t.repaint();
        // The file is written before the database rebuild and the callbacks, so both come after
        // the change on disk.
        writePresetFileTags (currentFile, currentFileTags);

        if (handler != nullptr)
            handler->getTagDatabase().rebuild (true);

        callListeners ([] (Listener& l) { l.presetTagsEdited(); });
        // An edit ends here and leaves the filter alone.
        return;
    }

    if (handler != nullptr)
        handler->getTagDatabase().rebuild (false);

    t.selected = ! t.selected;
    t.repaint();

    if (selectedTags.contains (name))
        selectedTags.removeString (name);
    else
        selectedTags.add (name);

    // Sent once the array has changed, so a listener that calls getSelectedTags() sees the same
    // names as in the argument.
    callListeners ([this] (Listener& l) { l.selectedTagsChanged (selectedTags); });
}
} // namespace norvo

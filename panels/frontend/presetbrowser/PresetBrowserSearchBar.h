/*
 * Declares the two filter controls of the preset browser. TagList keeps its state in arrays of
 * names and treats the buttons as a view of them: a rebuild throws the buttons away and sets the
 * flags of the new ones from the arrays. Other components register a TagList::Listener to hear of
 * filter changes and tag edits.
 */
#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/resources/UserPresetHandler.h"
#include "panels/frontend/presetbrowser/PresetBrowserChildComponentBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The text field whose text filters the preset column; the browser and the preset column listen
    to its label. */
class PresetBrowserSearchBar : public juce::Component, public PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserSearchBar (PresetBrowser* browser);

    void paint (juce::Graphics& g) override;
    void resized() override;

    BetterLabel& getLabel() noexcept { return *inputLabel; }

private:
    std::unique_ptr<BetterLabel> inputLabel;
};

/** The row of the project's tags: a click selects tags to filter by, or, in edit mode, gives the
    current preset a tag or takes it away. Message thread. */
class TagList : public juce::Component,
                public PresetBrowserChildComponentBase,
                public ControlledObject,
                public UserPresetHandler::Listener,
                public juce::Button::Listener,
                private juce::Timer
{
public:
    class Listener
    {
    public:
        // Turns the weak references held by TagList into null, so a listener may be deleted
        // without being removed first.
        virtual ~Listener() { masterReference.clear(); }
        // The argument is the list's own array and changes with later clicks; copy it to keep it.
        virtual void selectedTagsChanged (const juce::StringArray& selectedTags) = 0;
        // Called after the preset file was written and, if there is a handler, its tag database
        // was rebuilt.
        virtual void presetTagsEdited() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    // One button of the row. It holds display flags only; what a click means is decided by the
    // owner.
    class Tag : public juce::Component
    {
    public:
        Tag (TagList& owner, const juce::String& name);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        const juce::String& getTagName() const noexcept { return name; }

        // True while the current preset carries this tag.
        bool active = false;
        // True while the tag is part of the filter, whatever the value of active.
        bool selected = false;

    private:
        TagList& owner;
        const juce::String name;
    };

    TagList (MainController* mc, PresetBrowser* browser);
    ~TagList() override;

    /** Adds a listener once. */
    void addTagSelectionListener (Listener* l);
    void removeListener (Listener* l);

    void presetLoaded (const juce::File& f) override { currentPresetChanged (f); }
    void presetListUpdated() override { rebuildTags(); }

    void currentPresetChanged (const juce::File& f);
    void rebuildTags();

    void buttonClicked (juce::Button* b) override;
    void resized() override;

    int getNumTags() const noexcept { return tags.size(); }
    // Null for an index out of range.
    Tag* getTag (int index) const noexcept { return tags[index]; }
    juce::TextButton& getEditButton() noexcept { return editButton; }
    const juce::StringArray& getSelectedTags() const noexcept { return selectedTags; }
    bool isInEditMode() const noexcept { return editMode; }

private:
    friend class Tag;

    void tagClicked (Tag& t);
    void timerCallback() override;
    UserPresetHandler* getHandler() const;
    // Defined in the .cpp file, so it can be used there only.
    template <typename F>
    void callListeners (F&& f);

    juce::File currentFile;
    // The tags of currentFile as last read or edited; an edit changes this array first and then
    // writes it out whole.
    juce::StringArray currentFileTags;
    juce::StringArray selectedTags;
    // Flipped by the timer in edit mode, false outside it.
    bool blink = false;
    bool editMode = false;
    juce::TextButton editButton { "Edit Tags" };
    juce::OwnedArray<Tag> tags;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (TagList)
};
} // namespace norvo

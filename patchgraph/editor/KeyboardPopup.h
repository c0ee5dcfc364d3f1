#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The searchable list through which a node is added to a container: the node tree on the
    clipboard, the network's detached nodes and every factory path, filtered by typing or by a
    factory tag, with a preview snapshot and the description of the selected entry. Accepting
    an entry inserts its node at the insert index, selects it and closes the popup. Message
    thread. */
class KeyboardPopup : public juce::Component,
                      public juce::TextEditor::Listener,
                      public juce::KeyListener,
                      public juce::Button::Listener
{
public:
    /** The help icon. */
    struct Factory : public norvo::PathFactory
    {
        juce::Path createPath (const juce::String& name) override;
    };

    class PopupList : public juce::Component
    {
    public:
        struct Entry
        {
            int kind = 0; // 0 clipboard, 1 detached node, 2 factory path
            juce::String data, display;
        };

        class Item : public juce::Component,
                     public juce::Button::Listener
        {
        public:
            Item (const Entry& e, bool selected);

            void mouseDown (const juce::MouseEvent& e) override;
            void mouseDoubleClick (const juce::MouseEvent& e) override;
            bool keyPressed (const juce::KeyPress& k) override;
            void paint (juce::Graphics& g) override;
            void resized() override;
            void buttonClicked (juce::Button* b) override;

            bool selected;
            Entry entry;
            juce::Path icon;
            NodeComponentFactory factory;
            norvo::NorvoShapeButton deleteButton;
        };

        explicit PopupList (KeyboardPopup& owner, DspNetwork* network);

        void rebuildEntries();
        void rebuildItems (int width, bool force);
        void setSelected (Item* item, bool force);
        void selectIndex (int index, bool scroll);

        int getSelectedIndex() const noexcept { return selectedIndex; }
        const juce::Array<Entry>& getEntries() const noexcept { return entries; }
        const juce::OwnedArray<Item>& getItems() const noexcept { return items; }
        Item* getItem (int index) const noexcept { return items[index]; }

        juce::String searchText;

    private:
        KeyboardPopup& popup;
        juce::Array<Entry> entries;
        juce::WeakReference<DspNetwork> network;
        int selectedIndex = 0;
        int listWidth = 0;

        // The width last asked for; a wide entry makes listWidth larger than it.
        int askedWidth = 0;
        juce::OwnedArray<Item> items;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PopupList)
    };

    class TagList : public juce::Component
    {
    public:
        struct Tag : public juce::Component
        {
            Tag (TagList& owner, const juce::String& name, int index, int numTags);

            void mouseDown (const juce::MouseEvent&) override;
            void paint (juce::Graphics& g) override;

            TagList& list;
            bool active = false;
            juce::Colour colour;
        };

        explicit TagList (KeyboardPopup& owner);

        void toggle (const juce::String& name);
        void resized() override;

        KeyboardPopup& popup;
        juce::String selectedTag;
        int totalWidth = 0;
        juce::OwnedArray<Tag> tags;
    };

    struct OneLiner : public juce::Component
    {
        void paint (juce::Graphics& g) override;
        juce::String text;
    };

    /** Builds a throw-away node of the selected entry that never enters the network, and
        snapshots its editor 60 ms later. */
    struct ImagePreviewCreator : public juce::Timer
    {
        ImagePreviewCreator (KeyboardPopup& owner, const juce::String& displayText);
        ~ImagePreviewCreator() override;

        void timerCallback() override;

        KeyboardPopup& popup;
        NodeBase::Holder holder;
        juce::WeakReference<DspNetwork> network;
        juce::WeakReference<NodeBase> node;
        std::unique_ptr<juce::Component> component;
        juce::String display;

    private:
        // The node is built as a user's edit, which may run later, beside a script.
        void build();

        JUCE_DECLARE_WEAK_REFERENCEABLE (ImagePreviewCreator)
    };

    KeyboardPopup (NodeBase* container, int insertIndex);
    ~KeyboardPopup() override;

    /** Inserts the entry's node later on the message thread; empty data inserts nothing. */
    void addNodeAndClose (const juce::String& data);
    void setSearchText (const juce::String& text);

    /** Gives the search field the keyboard focus. */
    void grabSearchFocus();

    void textEditorTextChanged (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress& k, juce::Component*) override;
    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The documentation address of the selected entry. */
    juce::URL getHelpURL() const;

    /** The display texts of the rows, in row order. */
    juce::StringArray getRowTexts() const;

    PopupList& getList() noexcept { return list; }
    TagList& getTagList() noexcept { return tagList; }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    const juce::Image& getPreviewImage() const noexcept { return previewImage; }
    ImagePreviewCreator* getPreviewCreator() const noexcept { return previewCreator.get(); }
    OneLiner* getOneLiner() const noexcept { return oneLiner.get(); }

    static constexpr int rowHeight = 24;

private:
    friend struct ImagePreviewCreator;

    juce::Rectangle<int> getPreviewArea() const;
    void moveSelection (int delta);

    Factory factory;
    int insertIndex;
    juce::Image previewImage;
    std::unique_ptr<OneLiner> oneLiner;
    std::unique_ptr<ImagePreviewCreator> previewCreator;
    juce::WeakReference<NodeBase> container;
    juce::WeakReference<DspNetwork> network;
    juce::TextEditor searchField;
    TagList tagList;
    PopupList list;
    juce::Viewport viewport;
    norvo::ScrollbarFader::Laf scrollbarLaf;
    norvo::NorvoShapeButton helpButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeyboardPopup)
};
} // namespace patchgraph

#pragma once

#include "ui/dialogs/elements/LabelledComponent.h"

namespace norvo::multipage::factory
{
/** A labelled text field bound to the value under its "ID": single- or multi-line, stored as
    text or, with "ParseArray", as the trimmed comma-separated parts. It offers the "Items" in
    a popup list below the field while the user types (the word after the last comma counts),
    sends "change" 400 ms after the last edit with "CallOnTyping" and "submit" on Return, and
    with "Required" refuses an empty text. Message thread. */
class TextInput : public LabelledComponent, public juce::TextEditor::Listener, public juce::Timer
{
public:
    /** The field: in single-line mode Up and Down travel on to the enclosing components. */
    class Editor : public juce::TextEditor
    {
    public:
        Editor() : juce::TextEditor (juce::String()) {}

        bool keyPressed (const juce::KeyPress& key) override;

        bool passesUpAndDown = true;
    };

    /** The floating list of matching items below the field; its selected row goes into the
        text on Return, Tab or a double click. */
    class Autocomplete : public juce::Component, public juce::ScrollBar::Listener, public juce::ComponentMovementWatcher
    {
    public:
        explicit Autocomplete (TextInput& owner);
        ~Autocomplete() override;

        /** The items holding the text after its last comma (all for an empty one), in order;
            none left dismisses the popup. */
        void applyFilter (const juce::String& text);

        /** The selected item into the text, then dismisses. Without a match the text stays.
            Tells whether the field is still there after it. */
        bool acceptSelection();

        /** Closes the popup in a later turn of the message loop. */
        void dismiss();

        /** Moves the selection by one row; false at either end. */
        bool moveSelection (int delta);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;
        void scrollBarMoved (juce::ScrollBar*, double) override { repaint(); }

        void componentMovedOrResized (bool wasMoved, bool wasResized) override;
        void componentPeerChanged() override {}
        void componentVisibilityChanged() override;

        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;

        /** The first visible row, the scroll bar's range start rounded. */
        int getFirstVisibleRow() const;

        static constexpr int rowHeight = 28, numVisibleRows = 4, popupHeight = 137;

        juce::ScrollBar scrollbar { true };
        ScrollbarFader fader;
        juce::Font font;
        int selectedIndex = 0;
        juce::StringArray allItems, visibleItems;
        juce::WeakReference<TextInput> textInput;

    private:
        // Lower-cased once: every key filters all of them again.
        std::vector<std::string> lowerItems;

        void scrollToShow (int row);
    };

    /** Sees the field's keys first: Up and Down move through an open popup, Tab closes it and
        moves the focus on. */
    class AutocompleteNavigator : public juce::KeyListener
    {
    public:
        explicit AutocompleteNavigator (TextInput& owner) : parent (owner) {}

        bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

        TextInput& parent;
    };

    TextInput (Dialog& dialog, int width, const juce::var& infoObject);
    ~TextInput() override;

    void postInit() override;
    juce::Result applyInfoObject (const juce::var& info) override;
    juce::Result checkGlobalState (juce::var) override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void timerCallback() override;

    /** Stops the timer, fades the popup out and deletes it; a "change" the stopped typing pause
        still owed goes out now, and the element's code it runs may delete this field. */
    void closePopup();

    Editor& getEditor() const { return getComponent<Editor>(); }

    /** The parts between commas, trimmed; empty ones stay, an empty text gives none. */
    static juce::var textToArray (const juce::String& text);

    AutocompleteNavigator navigator { *this };
    bool dynamicItems = false;
    bool callOnTyping = false;
    juce::String emptyText;
    std::unique_ptr<Autocomplete> popup;
    juce::StringArray items;
    bool parseArray = false;

private:
    /** Tells whether the field is still there after the write. */
    bool writeValue();
    void showPopup();

    JUCE_DECLARE_WEAK_REFERENCEABLE (TextInput)
};
} // namespace norvo::multipage::factory

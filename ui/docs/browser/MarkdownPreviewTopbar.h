#pragma once

#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/database/MarkdownDataBase.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"

namespace norvo
{
/** The strip across the browser's top: contents, history, colour scheme, select/drag mode,
    rebuild and editing buttons and the search field, whose editor opens the search popup.
    Message thread. */
class MarkdownPreview::Topbar : public juce::Component,
                                public juce::Button::Listener,
                                public juce::Label::Listener,
                                public juce::TextEditor::Listener,
                                public MarkdownDatabaseHolder::Listener,
                                public juce::KeyListener
{
public:
    static constexpr int height = 46;

    /** The icons of the bar, by sanitised name. */
    class TopbarPaths : public PathFactory
    {
    public:
        juce::String getId() const override { return "Markdown Preview"; }
        juce::Path createPath (const juce::String& name) override;
    };

    class SearchResults;

    explicit Topbar (MarkdownPreview& parent);
    ~Topbar() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Asks the browser for a rebuild when the holder's cache is missing. */
    void databaseWasRebuilt() override;

    void labelTextChanged (juce::Label* label) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void editorHidden (juce::Label* label, juce::TextEditor& editor) override;
    void buttonClicked (juce::Button* b) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** Opens the search popup under the field, unless one is shown. */
    void showPopup();

    /** The popup of the browser, when it is a search popup. */
    SearchResults* getPopup() const;

    /** The style of the pages for the scheme: dark by default, light when on. */
    static MarkdownLayout::StyleData createStyle (bool light);

    MarkdownDataBase* database;
    MarkdownPreview& parent;
    TopbarPaths factory;
    NorvoShapeButton contentsButton;
    NorvoShapeButton homeButton;
    NorvoShapeButton backButton;
    NorvoShapeButton forwardButton;
    NorvoShapeButton schemeButton;
    NorvoShapeButton dragModeButton;
    NorvoShapeButton rebuildButton;
    NorvoShapeButton editButton;
    juce::Label searchField;
    juce::Path searchIcon;

private:
    juce::Component::SafePointer<juce::TextEditor> listenedEditor;
};
} // namespace norvo

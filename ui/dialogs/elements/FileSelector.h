#pragma once

#include "ui/dialogs/elements/LabelledComponent.h"

namespace norvo::multipage::factory
{
/** A path field and a "Browse" button in a flex row: it keeps the current file, shows its path,
    lets the user choose a file or folder or type a path (Return takes a text that starts with
    "~" or "/"), and broadcasts each new file. Message thread. */
class BetterFileSelector : public simple_css::FlexboxComponent, public juce::TextEditor::Listener
{
public:
    /** Where choices and questions go: the system's file chooser and message box, or a fake
        that answers in tests. Each answer arrives later, through its callback. */
    struct Browser
    {
        virtual ~Browser() = default;

        /** The chosen file or folder; an empty file when the user cancelled. */
        virtual void choose (juce::Component& owner, const juce::String& title, const juce::File& start, const juce::String& wildcard,
                             int flags, std::function<void (juce::File)> done) = 0;

        /** OK (true) or Cancel. */
        virtual void confirm (juce::Component& owner, const juce::String& title, const juce::String& text, std::function<void (bool)> done) = 0;
    };

    BetterFileSelector (const juce::String& name, const juce::File& initialFile, bool directoryMode, bool save, const juce::String& wildcard);
    ~BetterFileSelector() override;

    /** Shows the file; a new one is broadcast as asked. The same path again changes nothing. */
    void setCurrentFile (const juce::File& f, juce::NotificationType notification);

    /** Opens the chooser for the mode; a non-empty folder chosen for saving asks first. */
    void browse();

    /** What Return in the path field does with the typed text. */
    void textEditorReturnKeyPressed (juce::TextEditor&) override;

    juce::File getCurrentFile() const { return currentFile; }

    LambdaBroadcaster<juce::File> fileBroadcaster;
    juce::TextEditor pathField;
    juce::TextButton browseButton { "Browse" };
    std::shared_ptr<Browser> browser;

    const bool directoryMode, save;
    const juce::String wildcard;

private:
    void acceptDirectory (const juce::File& dir);
    void focusDialog();

    juce::File currentFile;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BetterFileSelector)
};

/** Asks for a file or folder ("Directory") and stores its full path under the "ID", sending
    "submit" on each choice. With "Required" the page moves on only with an existing path (a
    missing absolute folder is made first), or with "SaveFile" any path. Message thread. */
class FileSelector : public LabelledComponent
{
public:
    FileSelector (Dialog& dialog, int width, const juce::var& infoObject);
    ~FileSelector() override;

    void postInit() override;
    juce::Result checkGlobalState (juce::var) override;
    juce::Array<std::pair<juce::Identifier, juce::var>> getDefaultPropertyValues() const override;

    BetterFileSelector& getSelector() const { return getComponent<BetterFileSelector>(); }

    /** The file a typed text names: "~" and "/" paths only, else none. */
    static juce::File fileForText (const juce::String& text);

    bool directoryMode = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (FileSelector)
};
} // namespace norvo::multipage::factory

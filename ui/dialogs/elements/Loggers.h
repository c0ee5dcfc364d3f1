#pragma once

#include "ui/dialogs/core/Constants.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace norvo::multipage
{
/** A dark, read-only console that shows every message of a state as a line while it lives,
    starting with the state's last message; a clear message (type 0) or its "Clear console" item
    empties it. It keeps the newest text only, about maxCharacters. Message thread. */
class EventConsole : public juce::Component
{
public:
    class ConsoleEditor : public juce::CodeEditorComponent
    {
    public:
        explicit ConsoleEditor (juce::CodeDocument& document);
        ~ConsoleEditor() override;

        void addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e) override;
        void performPopupMenuAction (int menuItemID) override;

        static constexpr int clearConsoleId = 90001;

    private:
        ScrollbarFader fader;
    };

    explicit EventConsole (State* state);
    ~EventConsole() override;

    void resized() override;

    void onMessage (MessageType type, const juce::String& text);

    juce::String getText() const { return document.getAllContent(); }

    static constexpr int maxCharacters = 200000;

    juce::CodeDocument document;
    ConsoleEditor editor { document };

private:
    juce::WeakReference<State> state;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EventConsole)
};

namespace factory
{
/** A 200 pixel high event console of the dialog's state. */
class EventLogger : public Dialog::PageBase
{
public:
    EventLogger (Dialog& dialog, int width, const juce::var& infoObject);

    void resized() override;
    juce::Result checkGlobalState (juce::var) override { return juce::Result::ok(); }

    EventConsole console;
};

/** Makes the state write its messages into the file "Filename" names (variables expanded,
    "~" or "/" first); the first logger of a state with a valid path wins. */
class FileLogger : public Constants
{
public:
    using Constants::Constants;

    juce::String getDescription() const override { return "File Logger"; }
    void loadConstants() override;
};
} // namespace factory
} // namespace norvo::multipage

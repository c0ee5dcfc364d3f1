#include "ui/dialogs/elements/Loggers.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo::multipage
{
namespace D = DialogKeys;

EventConsole::ConsoleEditor::ConsoleEditor (juce::CodeDocument& d) : juce::CodeEditorComponent (d, nullptr)
{
    setFont (ToolkitFonts::code (14.0f));
    setLineNumbersShown (false);
    setReadOnly (true);
    setColour (backgroundColourId, juce::Colour (0xFF161616));
    setColour (defaultTextColourId, juce::Colour (0xFF999999));
    setColour (highlightColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x4C));

    for (auto* c : getChildren())
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (c); bar != nullptr && bar->isVertical())
            fader.addScrollBar (bar);
}

EventConsole::ConsoleEditor::~ConsoleEditor() = default;

void EventConsole::ConsoleEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    menu.addItem (clearConsoleId, "Clear console", true, false);
    juce::CodeEditorComponent::addPopupMenuItems (menu, e);
}

void EventConsole::ConsoleEditor::performPopupMenuAction (int menuItemID)
{
    juce::CodeEditorComponent::performPopupMenuAction (menuItemID);

    if (menuItemID == clearConsoleId)
        getDocument().replaceAllContent ({});
}

//==============================================================================
EventConsole::EventConsole (State* s) : state (s)
{
    setName ("Console");
    document.clearUndoHistory();
    document.getUndoManager().setMaxNumberOfStoredUnits (0, 0);
    addAndMakeVisible (editor);

    if (s != nullptr)
        s->eventLogger.addListener (*this, [] (EventConsole& c, MessageType type, const juce::String& text) { c.onMessage (type, text); });
}

EventConsole::~EventConsole()
{
    if (auto* s = state.get())
        s->eventLogger.removeListener (*this);
}

void EventConsole::resized()
{
    editor.setBounds (getLocalBounds());
}

void EventConsole::onMessage (MessageType type, const juce::String& text)
{
    if (type == Clear)
    {
        document.replaceAllContent ({});
        return;
    }

    juce::CodeDocument::Position end (document, document.getNumCharacters());
    document.insertText (end, "\n" + text);

    // The oldest lines go once the text grows past its bound, whole lines at a time.
    if (const auto excess = document.getNumCharacters() - maxCharacters; excess > 0)
    {
        const juce::CodeDocument::Position cut (document, excess + maxCharacters / 4);
        const juce::CodeDocument::Position nextLine (document, cut.getLineNumber() + 1, 0);
        const bool hasNextLine = nextLine.getLineNumber() == cut.getLineNumber() + 1;
        document.deleteSection (0, hasNextLine ? nextLine.getPosition() - 1 : cut.getPosition());
    }

    editor.moveCaretTo (juce::CodeDocument::Position (document, document.getNumCharacters()), false);
    editor.scrollToKeepCaretOnScreen();
}

//==============================================================================
namespace factory
{
EventLogger::EventLogger (Dialog& dialog, int width, const juce::var& description)
    : PageBase (dialog, width, description), console (dialog.getState())
{
    addAndMakeVisible (console);
    setSize (width, 200);
}

void EventLogger::resized()
{
    console.setBounds (getLocalBounds());
}

void FileLogger::loadConstants()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return;

    const auto name = s->replaceVariables (infoObject.getProperty (D::Filename, {}).toString());

    if (! name.startsWith ("~") && ! name.startsWith ("/"))
        return;

    if (s->getLogFile() == juce::File())
        s->setLogFile (FileHandlerBase::fileFromAbsolutePath (name));
}
} // namespace factory
} // namespace norvo::multipage

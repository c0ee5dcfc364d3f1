/*
 * Turns a value or a panel's properties into JSON text, lets the text be edited and sends the
 * parsed result back. Both constructors end in setup(), which builds the child components and
 * loads the text. F5 and the button meet in apply(), which prefers a callback over the panel; both
 * routes go through parse(), so text that fails to parse reaches neither. The panel is held
 * through a SafePointer, which turns null if the panel is deleted while the editor is still open.
 */
#include "panels/JSONEditor.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "base/CheckedJson.h"
#include "engine/resources/ResourceHost.h"
#include "panels/FloatingTile.h"
#include "norvoscript/DebugInformation.h"

namespace norvo
{
namespace
{
// A script's value may hold itself or nest past what the writer's stack takes: the copy marks both.
// A panel's text holds its whole layout, which nests as deep as the reader reads, so applying the
// text as it stands builds the same tiles again.
juce::String toText (const juce::var& value, int maxDepth = maxDisplayCopyDepth)
{
    // The arguments after the copy ask for text over several lines and at most 8 decimal places.
    return juce::JSON::toString (createDisplayCopy (value, maxDepth), false, 8);
}
} // namespace

JSONEditor::JSONEditor (const juce::var& value) : createdAt (juce::Time::getMillisecondCounter())
{
    setup (toText (value), false);
}

// A null panel gives an empty text and a null editedPanel, so apply() has no target until a
// callback is set.
JSONEditor::JSONEditor (ObjectWithDefaultProperties* panel)
    : createdAt (juce::Time::getMillisecondCounter()), editedPanel (dynamic_cast<juce::Component*> (panel))
{
    setName ("JSON Editor");
    setup (panel != nullptr ? toText (panel->toDynamicObject(), JsonLimits {}.maxDepth) : juce::String(), true);
}

JSONEditor::~JSONEditor()
{
    document.removeListener (this);
}

void JSONEditor::setup (const juce::String& text, bool editable)
{
    // The editor refers to the document and the tokeniser; being declared after them, it is
    // destroyed before them.
    editor = std::make_unique<juce::CodeEditorComponent> (document, &tokeniser);
    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));
    editor->setFont (juce::Font (CompiledTypefaces::getCodeRegular()).withHeight (17.0f));
    addAndMakeVisible (*editor);

    status.setColour (juce::Label::backgroundColourId, juce::Colour (0xff363636));
    status.setColour (juce::Label::textColourId, juce::Colours::white);
    status.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    status.setEditable (false);
    addAndMakeVisible (status);

    applyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xa2616161));
    applyButton.addListener (this);
    addAndMakeVisible (applyButton);

    constrainer.setMinimumSize (200, 300);
    addAndMakeVisible (resizer);

    // The order matters: the listener comes last, so loading sends no change to this class, and
    // the undo history is cleared after the load, so undo cannot go back to an empty document.
    document.replaceAllContent (text);
    document.setSavePoint();
    document.clearUndoHistory();
    document.addListener (this);

    setEditable (editable);
}

void JSONEditor::setEditable (bool shouldBeEditable)
{
    editor->setReadOnly (! shouldBeEditable);
}

void JSONEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A panel of 300 by 200 gives the editor 300 by 176, the label 250 by 24 and the button the
    // last 50. Below 50 wide the button takes the whole strip and the label shrinks to nothing.
    const auto strip = juce::jmin (h, bottomStripHeight);
    editor->setBounds (0, 0, w, juce::jmax (0, h - bottomStripHeight));
    status.setBounds (0, h - strip, juce::jmax (0, w - applyButtonWidth), strip);
    applyButton.setBounds (w - juce::jmin (w, applyButtonWidth), h - strip, juce::jmin (w, applyButtonWidth), strip);
    resizer.setBounds (w - 12, h - 12, 12, 12);
}

void JSONEditor::showChangeHint()
{
    // Loading the text is no change to point out.
    if (juce::Time::getMillisecondCounter() - createdAt < hintDelayMs)
        return;

    status.setColour (juce::Label::backgroundColourId, juce::Colour (0x22ff0000));
    status.setText ("Press F5 or Apply to apply the changes", juce::dontSendNotification);
}

void JSONEditor::codeDocumentTextInserted (const juce::String&, int)
{
    showChangeHint();
}

void JSONEditor::codeDocumentTextDeleted (int, int)
{
    showChangeHint();
}

bool JSONEditor::parse (juce::var& result)
{
    juce::String error;

    if (parseCheckedJson (document.getAllContent(), result, error) == JsonFailure::none)
        return true;

    // The editor's own parents are searched first, then those of the edited panel. Without a tile
    // whose controller is a ResourceHost no window opens, and only the result tells of the
    // failure.
    auto* tile = findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr && editedPanel != nullptr)
        tile = editedPanel->findParentComponentOfClass<FloatingTile>();

    if (auto* host = tile != nullptr ? dynamic_cast<ResourceHost*> (tile->getMainController()) : nullptr)
        host->showMessageWindow ("JSON Parser Error", error, 3);

    return false;
}

bool JSONEditor::executeCallback()
{
    juce::var value;

    if (! parse (value))
        return false;

    if (callback)
        callback (value);

    return true;
}

void JSONEditor::applyToPanel (const juce::var& value)
{
    // The pointer is kept as a component, so this casts across to the panel's other base class.
    auto* panel = dynamic_cast<ObjectWithDefaultProperties*> (editedPanel.getComponent());

    if (panel == nullptr)
        return;

    panel->fromDynamicObject (value);

    if (auto* tile = editedPanel->findParentComponentOfClass<FloatingTile>())
        tile->panelDescriptionApplied();

    editedPanel->repaint();
}

// The result says whether there was a target, not whether the text parsed: with a parse error it
// is still true, so keyPressed() counts F5 as used.
bool JSONEditor::apply()
{
    if (callback)
    {
        executeCallback();
        return true;
    }

    if (editedPanel == nullptr)
        return false;

    juce::var value;

    if (parse (value))
        applyToPanel (value);

    return true;
}

bool JSONEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::F5Key && ! key.getModifiers().isAnyModifierKeyDown())
        return apply();

    return false;
}

void JSONEditor::buttonClicked (juce::Button* b)
{
    if (b == &applyButton)
        apply();
}
} // namespace norvo

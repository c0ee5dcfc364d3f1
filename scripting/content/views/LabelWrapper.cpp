/*
 * Shows a script label as a text widget and sends what the user types back to the script.
 * Properties and values flow in through updateComponent() and updateValue(). Text flows out
 * through sendEditedText(), called when the label reports a finished edit or, with updateEachKey
 * on, by a timer that polls the open editor. That timer object, valueChecker, is also the sign of
 * a live edit: it is made when the editor opens, dropped when it closes, and while it exists
 * incoming values do not touch the label.
 */
#include "scripting/content/views/LabelWrapper.h"

#include "ui/toolkit/ScreenLimits.h"

#include "engine/core/controller/MainController.h"
#include "scripting/content/ScriptComponentTypes.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/widgets/MultilineLabel.h"

#include <cmath>

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptLabel::createComponentWrapper (ScriptContentComponent* view, int index)
{
    return new ScriptCreatedComponentWrappers::LabelWrapper (view, index);
}
} // namespace norvo

namespace norvo::ScriptCreatedComponentWrappers
{
namespace
{
namespace K = ContentKeys;
using SC = ScriptingApi::Content::ScriptComponent;

bool isBuiltInFontName (const juce::String& name)
{
    return name == "Default" || name == "Oxygen" || name == "Source Code Pro";
}

juce::Colour colourOf (const SC& sc, const juce::Identifier& id)
{
    return juce::Colour (getColourValueFromVar (sc.getScriptObjectProperty (id)));
}

// Gives null when there is no component or its content cannot be held, so callers have to allow
// for null.
MainController* mainControllerOf (const SC* sc)
{
    if (sc == nullptr)
        return nullptr;

    const SC::HeldContent c (*sc);
    return c ? c->getMainController() : nullptr;
}
} // namespace

LabelWrapper::LabelWrapper (ScriptContentComponent* view, int componentIndex) : ScriptCreatedComponentWrapper (view, componentIndex)
{
    // The label names its element type "label" for style sheets itself.
    auto label = std::make_unique<MultilineLabel> (getScriptComponent()->getName().toString());
    label->addListener (this);
    labelForFocus = label.get();
    component = std::move (label);

    initAllProperties();
    updateValue (getScriptComponent()->getValue());
}

LabelWrapper::~LabelWrapper()
{
    // The checker's timer keeps a reference to this wrapper, so it is stopped before anything else
    // goes.
    valueChecker.reset();
}

MultilineLabel* LabelWrapper::getLabel() const
{
    return dynamic_cast<MultilineLabel*> (getComponent());
}

void LabelWrapper::updateComponent()
{
    if (auto* label = getLabel())
        label->setTooltip (getScriptComponent()->getScriptObjectProperty (K::tooltip).toString());

    updateFont();
    updateColours();
    updateEditability();
}

void LabelWrapper::updateComponent (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponent (propertyIndex, newValue);

    auto* sc = getScriptComponent();
    auto* label = getLabel();

    if (sc == nullptr || label == nullptr)
        return;

    const auto id = sc->getIdFor (propertyIndex);

    if (id == K::tooltip)
        label->setTooltip (sc->getScriptObjectProperty (K::tooltip).toString());
    else if (id == K::bgColour || id == K::itemColour || id == K::itemColour2 || id == K::textColour)
        updateColours();
    else if (id == K::fontName || id == K::fontSize || id == K::fontStyle || id == K::alignment)
        updateFont();
    else if (id == K::editable)
    {
        // Whether the widget takes clicks depends on "editable" too.
        updateEditability();
        updateVisibility();
    }
    else if (id == K::multiline)
        label->setMultiline ((bool) newValue);
    else if (id == K::updateEachKey)
        updateEachKey = (bool) newValue;
}

void LabelWrapper::updateValue (const juce::var& newValue)
{
    // During a live edit the label's text belongs to the user. A value set now, even one that
    // repeats the text just sent, would disturb the typing.
    if (valueChecker != nullptr)
        return;

    if (auto* label = getLabel())
        label->setText (newValue.toString(), juce::dontSendNotification);
}

// Picks black or white for selected text, whose background is the text colour itself. The weights
// add up to 1 and favour green as the eye does: pure red gives the root of 0.241, about 0.49, and
// so white; pure green gives about 0.83 and so black. Alpha plays no part.
juce::Colour LabelWrapper::getHighlightedTextColour (juce::Colour textColour)
{
    const float r = textColour.getFloatRed();
    const float g = textColour.getFloatGreen();
    const float b = textColour.getFloatBlue();
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

void LabelWrapper::updateFont()
{
    auto* sc = getScriptComponent();
    auto* label = getLabel();

    if (sc == nullptr || label == nullptr)
        return;

    const auto name = sc->getScriptObjectProperty (K::fontName).toString();
    const auto style = sc->getScriptObjectProperty (K::fontStyle).toString();
    const auto requestedSize = (float) (double) sc->getScriptObjectProperty (K::fontSize);
    // A size that is no number keeps the size shown.
    const auto size = std::isfinite (requestedSize) ? screenLength (requestedSize) : label->getFont().getHeight();
    auto* mc = mainControllerOf (sc);

    // Only a changed name is checked, so moving the size or style does not repeat the console
    // warning.
    if (name != checkedFontName)
        checkFontName (name);

    label->setFont (getFontFor (mc, name, style, size));
    // "Password" is a style name that also masks the text; any other style shows it plainly again.
    label->setShowsPassword (style == "Password");
    label->repaint();

    const int justification = getJustification (sc->getScriptObjectProperty (K::alignment).toString());
    label->justification = justification;

    if (label->getJustificationType().getFlags() != justification)
    {
        label->setJustificationType (juce::Justification (justification));
        label->repaint();
    }
}

void LabelWrapper::checkFontName (const juce::String& name)
{
    // Noted before the tests below, so that a name counts as checked whatever they find.
    checkedFontName = name;

    auto* sc = getScriptComponent();
    // A missing component also gives a null controller, so the first test below guards the later
    // uses of sc. The search through the system's fonts comes last, as it is the costly one.
    auto* mc = mainControllerOf (sc);

    // The default name is left to the system's stand-in quietly; a name the script gave is told.
    if (mc == nullptr || isBuiltInFontName (name) || ! sc->hasStoredProperty (K::fontName)
        || mc->findTypefaceByName (name) != nullptr || juce::Font::findAllTypefaceNames().contains (name))
        return;

    // The hold taken inside mainControllerOf() ended when it returned, so the content is held
    // again while its processor is used.
    if (const SC::HeldContent c (*sc); c)
        mc->postConsoleMessage (sc->getName().toString() + ": there is no font \"" + name + "\"; the system's stand-in shows the text",
                                ProcessorModelHost::ConsoleLevel::Warning, c->getProcessor());
}

void LabelWrapper::updateColours()
{
    auto* sc = getScriptComponent();
    auto* label = getLabel();

    if (sc == nullptr || label == nullptr)
        return;

    const auto text = colourOf (*sc, K::textColour);
    const auto background = colourOf (*sc, K::bgColour);
    const auto outline = colourOf (*sc, K::itemColour);

    label->setColour (juce::Label::textColourId, text);
    label->setColour (juce::Label::backgroundColourId, background);
    label->setColour (juce::Label::backgroundWhenEditingColourId, background);
    label->setColour (juce::Label::textWhenEditingColourId, text);
    // The editor and caret colours are set on the label because a JUCE Label hands its own colours
    // to the editor it opens.
    label->setColour (juce::TextEditor::highlightColourId, text);
    label->setColour (juce::TextEditor::highlightedTextColourId, getHighlightedTextColour (text));
    label->setColour (juce::TextEditor::focusedOutlineColourId, outline);
    label->setColour (juce::CaretComponent::caretColourId, text);
    label->setColour (juce::Label::outlineColourId, outline);
}

void LabelWrapper::updateEditability()
{
    auto* sc = getScriptComponent();
    auto* label = getLabel();

    if (sc == nullptr || label == nullptr)
        return;

    // Shows the component's stored value again, without a notification that would send it back as
    // an edit.
    label->setText (sc->getValue().toString(), juce::dontSendNotification);
    // A single click opens the editor and a double click is not asked for. The last false means
    // that losing the focus keeps the typed text.
    label->setEditable ((bool) sc->getScriptObjectProperty (K::editable), false, false);
    label->setMultiline ((bool) sc->getScriptObjectProperty (K::multiline));
}

void LabelWrapper::grabFocus()
{
    auto* sc = getScriptComponent();

    if (sc == nullptr || ! (bool) sc->getScriptObjectProperty (K::editable))
        return;

    if (auto* l = labelForFocus.getComponent())
    {
        // The editor has to be open before the focus is asked for, so that typing goes into it.
        l->showEditor();
        l->grabKeyboardFocus();
    }
}

void LabelWrapper::labelTextChanged (juce::Label* labelThatHasChanged)
{
    sendEditedText (labelThatHasChanged->getText());
}

void LabelWrapper::sendEditedText (const juce::String& text)
{
    auto* sc = getScriptComponent();

    if (sc == nullptr)
        return;

    // Holds the content for the whole call, since the control callback below runs through it. If
    // it cannot be held, the text is dropped and the value stays as it was.
    const ScriptingApi::Content::ScriptComponent::HeldContent c (*sc);

    if (! c)
        return;

    sc->setValue (text);
    // The value is read back from the component, so the callback gets what was stored and not the
    // raw text.
    c->controlCallback (sc, sc->getValue(), ValueSource::Interface);
}

void LabelWrapper::editorShown (juce::Label*, juce::TextEditor& editor)
{
    auto* sc = getScriptComponent();

    // Both options are read when the editor opens. Switching updateEachKey during an edit
    // therefore leaves that editor as it is and counts from the next one.
    if ((sc != nullptr && sc->hasKeyPressCallback()) || updateEachKey)
        editor.addKeyListener (this);

    if (updateEachKey)
        valueChecker = std::make_unique<ValueChecker> (*this, editor);
}

void LabelWrapper::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // Removed without asking whether it was added, as JUCE ignores a listener it does not know.
    editor.removeKeyListener (this);
    // From here on updateValue() reaches the label again. Text typed after the last tick is still
    // sent, because the label reports a kept edit through labelTextChanged().
    valueChecker.reset();
}

//==============================================================================
LabelWrapper::ValueChecker::ValueChecker (LabelWrapper& owner, juce::TextEditor& e)
    : parent (owner), lastText (e.getText()), editor (&e)
{
    // lastText starts as the text the editor opened with, so nothing is sent until the user
    // changes it.
    startTimer (valueCheckIntervalMs);
}

// Sends the state at each tick, not each key: "a", "ab" and "abc" typed within one interval reach
// the script once, as "abc". Text changed and restored between two ticks sends nothing.
void LabelWrapper::ValueChecker::timerCallback()
{
    auto* e = editor.getComponent();

    // The pointer reads null once the editor has been deleted, and the tick then does nothing.
    if (e == nullptr || e->getText() == lastText)
        return;

    lastText = e->getText();
    parent.sendEditedText (lastText);
}
} // namespace norvo::ScriptCreatedComponentWrappers

/*
 * Follows focus changes of the whole desktop and hands the controller the last text target focused
 * inside one window; a static call later inserts text there. The desktop keeps a plain pointer to
 * the listener, so the destructor must take it off.
 */
#include "panels/CodeEditorFocusTracker.h"

#include "engine/core/controller/MainController.h"
#include "ui/toolkit/widgets/TextInsertionTarget.h"

namespace norvo
{
CodeEditorFocusTracker::CodeEditorFocusTracker (MainController& controller, juce::Component& w) : mc (controller), window (w)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

CodeEditorFocusTracker::~CodeEditorFocusTracker()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void CodeEditorFocusTracker::globalFocusChanged (juce::Component* focused)
{
    // Focus moving elsewhere keeps the editor: the double click that wants it takes the focus.
    if (focused == nullptr || ! window.isParentOf (focused))
        return;

    // The focus may land on a child of the editor, so the parents are searched when the component
    // itself is no target.
    auto* target = dynamic_cast<TextInsertionTarget*> (focused);

    if (target == nullptr)
        target = focused->findParentComponentOfClass<TextInsertionTarget>();

    if (auto* editor = dynamic_cast<juce::Component*> (target))
        mc.setLastActiveCodeEditor (editor);
}

bool CodeEditorFocusTracker::insertIntoLastActiveEditor (MainController* mc, const juce::String& text)
{
    auto* target = dynamic_cast<TextInsertionTarget*> (mc != nullptr ? mc->getLastActiveCodeEditor() : nullptr);

    if (target == nullptr)
        return false;

    target->insertText (text);
    return true;
}
} // namespace norvo

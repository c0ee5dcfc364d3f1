#pragma once

#include "scripting/content/ScriptingApiContent.h"

namespace norvo
{
/** A line of text asked of the user over the interface. The content sends the request to its
    views; one of them shows the editor on the message thread, and the script callback hears
    (ok, text) exactly once: true on return, false on escape, a lost focus or a newer request.
*/
class TextInputData : public ScriptingApi::Content::TextInputDataBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TextInputData>;

    /** Makes the content's new request from a copy of the properties, ending an open one, and
        sends it to the views; properties that cannot be copied are reported and ask nothing. */
    static void showFor (ScriptingApi::Content& content, const juce::var& properties, const juce::var& callback);

    /** Any thread. The view and its editor read a request through weak references on the
        message thread, so a count let go of elsewhere (a newer request, the content's end) ends
        there, after the broadcaster let go of its own. */
    static void letGoOnTheMessageThread (TextInputDataBase::Ptr request);

    /** The properties are the request's own, which nothing else changes. */
    TextInputData (MainController* mc, const juce::var& properties, std::unique_ptr<WeakCallbackHolder> callback);
    ~TextInputData() override;

    /** Message thread. */
    void show (juce::Component* parent) override;

    /** Any thread: the callback hears false, on the message thread. */
    void cancel() override;

    /** Message thread: closes the editor and calls back once. */
    void finish (bool ok);

    juce::TextEditor* getEditor() const noexcept { return editor.get(); }

    juce::Justification alignment { juce::Justification::centred };

private:
    // A separate object, so an editor whose deletion waits for the message thread never calls
    // a request that has gone. It also keeps the keys with the editor: a window that gets the
    // keyboard back (from a pop-up menu that closed) gives them to the component that had them
    // before, without telling the editor, which would then take no key until clicked. The focus
    // comes back to the editor once the change is heard; keys that come first are handed to it
    // from the window. A click elsewhere in the window ends the input by itself: where none of
    // the components the click climbs through takes the keyboard, the focus stays in the editor.
    struct EditorListener : public juce::TextEditor::Listener, private juce::FocusChangeListener, private juce::KeyListener, private juce::MouseListener
    {
        explicit EditorListener (TextInputData& p) : parent (&p) {}
        ~EditorListener() override;

        void keepTheKeys (juce::TextEditor& e);

        void textEditorReturnKeyPressed (juce::TextEditor&) override { call (true); }
        void textEditorEscapeKeyPressed (juce::TextEditor&) override { call (false); }
        void textEditorFocusLost (juce::TextEditor& e) override;
        void globalFocusChanged (juce::Component* focused) override;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        void mouseDown (const juce::MouseEvent& e) override;

        void call (bool ok)
        {
            if (auto* p = parent.get())
                p->finish (ok);
        }

        juce::TextEditor* shownEditor() const;

        juce::Component::SafePointer<juce::Component> window;
        juce::WeakReference<TextInputData> parent;
        // Another control of the window took the keys since the editor last had them: its loss,
        // heard late, ends the input though the editor has taken them back by then.
        bool takenByAnotherControl = false;
    };

    void closeEditor();

    MainController* mainController;
    juce::var properties;
    std::unique_ptr<WeakCallbackHolder> callback;
    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<EditorListener> listener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TextInputData)
};
} // namespace norvo

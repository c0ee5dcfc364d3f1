/*
 * Opens a one-line text editor over the interface at a script's request and hands the typed text
 * to the script's callback. showFor clones the properties, cancels a request that is still open
 * and sends the new one to the views, and show then builds the editor on the message thread. The
 * editor's keys, focus changes and clicks reach a nested listener, which ends the request through
 * finish. finish reads the text, closes the editor, calls back and sets done, after which show and
 * finish return at once. Whichever thread drops the last reference, the editor is destroyed on the
 * message thread.
 */
#include "scripting/content/TextInputData.h"
#include "scripting/api/WholeWalk.h"

#include "base/SaturatingCast.h"
#include "engine/core/threading/MessageThreadDeleter.h"
#include "engine/core/util/CheckedClone.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponent.h"
#include "norvoscript/ApiClass.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/EmbeddedKeyboard.h"
#include "ui/toolkit/widgets/FocusHandOver.h"

namespace norvo
{
namespace
{
juce::var property (const juce::var& properties, const juce::Identifier& id)
{
    return properties.getProperty (id, juce::var());
}

// The fallback replaces a missing property only: a value that is present, 0 included, goes through
// the conversion.
juce::Colour colourProperty (const juce::var& properties, const juce::Identifier& id, juce::uint32 fallback)
{
    const auto v = property (properties, id);
    return juce::Colour (v.isVoid() ? fallback : getColourValueFromVar (v));
}

// The justification flags a script names ("centred", "left", "topRight", ...), or none.
std::optional<juce::Justification> justificationFromName (const juce::String& name)
{
    static const std::pair<const char*, int> names[] = {
        { "left", juce::Justification::left }, { "right", juce::Justification::right }, { "horizontallyCentred", juce::Justification::horizontallyCentred }, { "top", juce::Justification::top }, { "bottom", juce::Justification::bottom }, { "verticallyCentred", juce::Justification::verticallyCentred }, { "horizontallyJustified", juce::Justification::horizontallyJustified }, { "centred", juce::Justification::centred }, { "centredLeft", juce::Justification::centredLeft }, { "centredRight", juce::Justification::centredRight }, { "centredTop", juce::Justification::centredTop }, { "centredBottom", juce::Justification::centredBottom }, { "topLeft", juce::Justification::topLeft }, { "topRight", juce::Justification::topRight }, { "bottomLeft", juce::Justification::bottomLeft }, { "bottomRight", juce::Justification::bottomRight }
    };

    // The comparison is exact, so "Centred" finds nothing and the request keeps its default
    // alignment.
    for (const auto& [n, flags] : names)
        if (name == n)
            return juce::Justification (flags);

    return std::nullopt;
}
} // namespace

void TextInputData::showFor (ScriptingApi::Content& content, const juce::var& given, const juce::var& callback)
{
    // A copy: the script may change its object while the editor reads it on the message thread.
    juce::var properties;

    if (const auto r = cloneChecked (forWholeWalk (given), properties, "the properties object"); r.failed())
    {
        content.reportScriptError ("showModalTextInput: " + r.getErrorMessage());
        return;
    }

    // Without an owner or a script processor this holder stays, with no engine and no function:
    // the request can still be shown and ended, and finish checks isEmpty before it calls.
    auto holder = std::make_unique<WeakCallbackHolder> (content.getProcessor(), nullptr, juce::var(), 2);

    if (auto* jp = content.getOwner() != nullptr ? content.getOwner()->getJavascriptProcessor() : nullptr)
        holder = std::make_unique<WeakCallbackHolder> (content.getProcessor(), jp->getScriptEngine(), callback, 2);

    // Scripts pass function literals that nothing else holds.
    holder->keepCountedReference();

    Ptr request (new TextInputData (content.getMainController(), properties, std::move (holder)));

    if (properties.hasProperty (ContentKeys::alignment))
        if (const auto j = justificationFromName (property (properties, ContentKeys::alignment).toString()))
            request->alignment = *j;

    // Moved out of the content first, so this reference keeps the old request alive through its
    // own cancel, which on the message thread runs the old callback at once.
    auto previous = std::move (content.currentTextInput);

    if (previous != nullptr && ! previous->done)
        previous->cancel();

    content.currentTextInput = request.get();
    // The message carries a counted reference of its own, so a request replaced before delivery is
    // still a valid object when a view receives it.
    content.textInputBroadcaster.sendMessage (juce::sendNotificationAsync, TextInputDataBase::Ptr (request.get()));
    letGoOnTheMessageThread (std::move (previous));
}

void TextInputData::letGoOnTheMessageThread (TextInputDataBase::Ptr request)
{
    // The reference moves into a Ptr on the heap, and deleting that Ptr is what drops the count.
    // Null is left out, as it is for a content's first request.
    if (request != nullptr)
        MessageThreadDeleter() (new TextInputDataBase::Ptr (std::move (request)));
}

TextInputData::TextInputData (MainController* mc, const juce::var& p, std::unique_ptr<WeakCallbackHolder> cb)
    : TextInputDataBase (property (p, ContentKeys::parentComponent).toString()),
      mainController (mc),
      properties (p),
      callback (std::move (cb))
{
}

TextInputData::~TextInputData()
{
    // Cleared before anything else, so a listener or a waiting click that asks for the request
    // from now on gets null and not an object half destroyed.
    masterReference.clear();

    if (editor == nullptr)
        return;

    done = true;

    // The editor belongs to the message thread; it goes there, without a callback.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        closeEditor();
        return;
    }

    // callAsync takes a std::function, which has to be copyable, and a unique_ptr is not. The
    // shared wrappers let the lambda own both objects.
    auto e = std::make_shared<std::unique_ptr<juce::TextEditor>> (std::move (editor));
    auto l = std::make_shared<std::unique_ptr<EditorListener>> (std::move (listener));

    juce::MessageManager::callAsync ([e, l] {
        if (auto* ed = e->get())
            if (auto* parent = ed->getParentComponent())
                parent->removeChildComponent (ed);

        // The editor goes before its listener: the listener was not removed from it here, so it
        // still holds the raw pointer.
        e->reset();
        l->reset();
    });
}

void TextInputData::show (juce::Component* parent)
{
    if (done || parent == nullptr)
        return;

    // A second show replaces the editor and leaves the request open, without a callback. The new
    // editor starts from the text property again, not from what was typed.
    closeEditor();

    editor = std::make_unique<juce::TextEditor>();
    listener = std::make_unique<EditorListener> (*this);
    editor->setVisible (true);
    parent->addAndMakeVisible (*editor);
    editor->toFront (false);
    editor->addListener (listener.get());

    const int x = saturatingInt (property (properties, ContentKeys::x));
    const int y = saturatingInt (property (properties, ContentKeys::y));
    const int w = saturatingInt (property (properties, ContentKeys::width));
    const int h = saturatingInt (property (properties, ContentKeys::height));

    // Without a width and height of at least 1 the position is ignored too, and a strip 20 px high
    // is centred over the parent's full width: a parent of 400 x 300 gives (0, 140, 400, 20).
    if (w < 1 || h < 1)
        editor->setBounds (juce::Rectangle<int> (parent->getWidth(), 20).withCentre (parent->getLocalBounds().getCentre()));
    else
        editor->setBounds (x, y, w, h);

    // Serves the caret and, with its alpha set to 0x80, the selection as well. Selected text is
    // drawn black over it.
    const auto textColour = colourProperty (properties, ContentKeys::textColour, 0xaaffffff);
    editor->setColour (juce::TextEditor::backgroundColourId, colourProperty (properties, ContentKeys::bgColour, 0x88000000));
    editor->setColour (juce::TextEditor::textColourId, textColour);
    editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xff000000));
    editor->setColour (juce::TextEditor::highlightColourId, textColour.withAlpha ((juce::uint8) 0x80));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    editor->setColour (juce::CaretComponent::caretColourId, textColour);

    const auto fontName = property (properties, ContentKeys::fontName).toString();
    const auto fontStyleValue = property (properties, ContentKeys::fontStyle);
    const auto fontStyle = fontStyleValue.isVoid() ? juce::String ("plain") : fontStyleValue.toString();
    const auto fontSizeValue = property (properties, ContentKeys::fontSize);
    const float fontSize = fontSizeValue.isVoid() ? 13.0f : (float) fontSizeValue;

    // Stays in use when no font name is given, and fontSize and fontStyle then have no effect.
    auto font = ToolkitFonts::latoBold (14.0f);

    if (fontName.isNotEmpty())
    {
        // A typeface the controller finds comes first and takes the size but not fontStyle. Other
        // names are left to JUCE's own font lookup.
        if (auto* t = mainController != nullptr ? mainController->findTypefaceByName (fontName) : nullptr)
            font = juce::Font (juce::Typeface::Ptr (t)).withHeight (fontSize);
        else
            font = juce::Font (fontName, fontStyle, fontSize);
    }

    // Set before the text, like the text colour: a juce::TextEditor applies both to text inserted
    // afterwards, not to text it already holds.
    editor->setFont (font);
    editor->setBorder (juce::BorderSize<int> (0));
    editor->setJustification (alignment);
    editor->setText (property (properties, ContentKeys::text).toString(), juce::dontSendNotification);
    editor->moveCaretToEnd();
    editor->grabKeyboardFocus();
    // Comes after the editor has its parent, because the window is looked up by climbing from the
    // editor.
    listener->keepTheKeys (*editor);
}

TextInputData::EditorListener::~EditorListener()
{
    // The desktop and the window hold raw pointers to this listener, so what keepTheKeys
    // registered is undone here. The window may have been destroyed first, and then the
    // SafePointer is null.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* w = window.getComponent())
    {
        w->removeKeyListener (this);
        w->removeMouseListener (this);
    }
}

void TextInputData::EditorListener::keepTheKeys (juce::TextEditor& e)
{
    window = e.getTopLevelComponent();

    if (auto* w = window.getComponent())
    {
        w->addKeyListener (this);
        // The true asks for the clicks on nested children as well; a click on a control goes to
        // that control and not to the window.
        w->addMouseListener (this, true);
    }

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// The input stays open while its window is without the keyboard (an embedder handing it on, another
// program), and when the window has it back by the time the loss is heard: the keys come back
// with the window. Another control taking them ends it, even where the editor has taken them
// back since (globalFocusChanged).
void TextInputData::EditorListener::textEditorFocusLost (juce::TextEditor& e)
{
    if (takenByAnotherControl || ! EmbeddedKeyboard::fieldKeepsItsKeys (e))
        call (false);
}

// Null when the request has gone, when it has no editor, and when the editor is not on screen, so
// callers need a single test.
juce::TextEditor* TextInputData::EditorListener::shownEditor() const
{
    auto* p = parent.get();
    auto* e = p != nullptr ? p->editor.get() : nullptr;
    return e != nullptr && e->isShowing() ? e : nullptr;
}

void TextInputData::EditorListener::globalFocusChanged (juce::Component* focused)
{
    auto* e = shownEditor();

    if (e == nullptr)
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        return;
    }

    if (focused == e)
        takenByAnotherControl = false;

    // A click elsewhere ends the input through the focus loss before this is heard; what comes
    // here is the window handing its keys back to the component that had them before.
    if (focused != nullptr && focused != e && focused->getTopLevelComponent() == e->getTopLevelComponent())
    {
        takenByAnotherControl = true;
        e->grabKeyboardFocus();
    }
}

// The window's keys that no component took while the editor was without the focus. The editor
// may close (and this go) inside its keyPressed: nothing here is touched after it.
bool TextInputData::EditorListener::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    auto* e = shownEditor();

    // An editor with the focus was offered the key before the window was, and passing it on would
    // offer it twice.
    if (e == nullptr || e->hasKeyboardFocus (false))
        return false;

    e->grabKeyboardFocus();
    return e->keyPressed (key);
}

// Ends the input after the click is handled: the input's end lets go of this listener.
void TextInputData::EditorListener::mouseDown (const juce::MouseEvent& e)
{
    auto* ed = shownEditor();

    if (ed == nullptr || e.eventComponent == ed || ed->isParentOf (e.eventComponent))
        return;

    // Captures the weak reference and not this, since the listener may be gone when the message
    // arrives. A request that has ended by then gives null or is turned away by done.
    juce::MessageManager::callAsync ([p = parent] {
        if (auto* data = p.get())
            data->finish (false);
    });
}

void TextInputData::cancel()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        finish (false);
        return;
    }

    // Counted, so the request survives until the message is handled even if the caller lets go of
    // it straight away.
    Ptr self (this);
    juce::MessageManager::callAsync ([self] { self->finish (false); });
}

void TextInputData::finish (bool ok)
{
    if (done)
        return;

    // Never shown: a replaced request still tells its script, with no text.
    const juce::String text = editor != nullptr ? editor->getText() : juce::String();

    // Without an editor there is no text to confirm, so such a call is ignored and the request
    // stays open.
    if (editor == nullptr && ok)
        return;

    // Destroys the editor, so the text had to be read above. If the listener made this call it is
    // destroyed as well, with its method still on the stack: nothing there may touch a member
    // after finish returns.
    closeEditor();

    if (callback != nullptr && ! callback->isEmpty())
    {
        const juce::var args[2] = { ok, text };
        callback->call (args, 2);
    }

    // Lets go of the script's values now, as the content may hold the finished request until the
    // next one replaces it.
    properties = juce::var();
    done = true;
}

void TextInputData::closeEditor()
{
    if (editor == nullptr)
        return;

    // The listener is taken off first, so the focus loss caused by the hand-over does not come
    // back as a second end of the input.
    editor->removeListener (listener.get());
    handFocusUpFrom (*editor);

    if (auto* parent = editor->getParentComponent())
        parent->removeChildComponent (editor.get());

    editor.reset();
    listener.reset();
}
} // namespace norvo

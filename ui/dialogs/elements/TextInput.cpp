/*
 * Turns typing into stored state and, after a pause, into script calls and an autocomplete list.
 * Each reported text change writes the value and restarts a timer, whose end sends "change" when
 * asked for and then opens, filters or closes the popup. The field owns the popup, but the popup
 * sits in a component further out, refers back weakly and asks for its own closing through a
 * queued call. State writes and script calls may delete the field, so code that goes on after them
 * first finds out whether it is still there.
 */
#include "ui/dialogs/elements/TextInput.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/dialogs/core/HardcodedDialogWithStateBase.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

namespace
{
constexpr int typingPauseMs = 400;

bool isUpOrDown (const juce::KeyPress& key)
{
    // isKeyCode ignores modifiers, so the callers test those themselves.
    return key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey);
}

void focusLater (juce::Component* c)
{
    // The component may be deleted before the queued call runs, and only a showing one can take
    // the focus.
    juce::Component::SafePointer<juce::Component> target (c);
    juce::MessageManager::callAsync ([target] {
        if (auto* t = target.getComponent(); t != nullptr && t->isShowing())
            t->grabKeyboardFocus();
    });
}
} // namespace

bool TextInput::Editor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers().withoutMouseButtons();

    // Returning false sends plain and Ctrl arrows on to the parent components, where a TextEditor
    // would use them to move the caret. Shift+Up still belongs to the editor.
    if (passesUpAndDown && isUpOrDown (key) && (mods.isCtrlDown() || ! mods.isAnyModifierKeyDown()))
        return false;

    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
TextInput::TextInput (Dialog& dialog, int width, const juce::var& description)
    : LabelledComponent (dialog, width, description, new Editor())
{
    parseArray = (bool) description.getProperty (D::ParseArray, false);
    masksLoggedValues = true;

    auto& editor = getEditor();
    applyLightTextEditorStyle (editor);

    if (auto* o = description.getDynamicObject(); o != nullptr && o->hasProperty (D::EmptyText))
    {
        emptyText = o->getProperty (D::EmptyText).toString();
        // The colour is worked out once, at half opacity, from the text colour the editor has now;
        // a later change of that colour is not followed.
        editor.setTextToShowWhenEmpty (emptyText, editor.findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 0x80));
    }

    // The editor inside takes the focus, not the component around it.
    setWantsKeyboardFocus (false);
    editor.addKeyListener (&navigator);
    editor.setSelectAllWhenFocused (false);
    editor.setTabKeyUsedAsCharacter (false);

    if (auto* root = simple_css::CSSRootComponent::find (&dialog))
        root->stateWatcher.registerComponent (&editor);

    // This decides whether the editor is multi-line, which the height branch below depends on.
    applyInfoObject (description);
    editor.addListener (this);

    if (editor.isMultiLine())
        appendToStyleProperty (editor, "height:" + juce::String (saturatingInt (description.getProperty (D::Height, 80))) + "px;");
    else
        resized();
}

TextInput::~TextInput()
{
    // Weak references to the field read null from here on, so a call still queued by the popup
    // finds nothing. The popup goes next, while the field it watches still exists.
    masterReference.clear();
    popup.reset();
    stopTimer();
    // The editor was handed to the base class and outlives the navigator, so both listeners must
    // be taken off here.
    getEditor().removeKeyListener (&navigator);
    getEditor().removeListener (this);
}

juce::Result TextInput::applyInfoObject (const juce::var& info)
{
    LabelledComponent::applyInfoObject (info);
    auto& editor = getEditor();

    if ((bool) info.getProperty (D::Multiline, false))
    {
        // Return now adds a line instead of reaching textEditorReturnKeyPressed, so it sends no
        // "submit" in a multi-line field.
        editor.setReturnKeyStartsNewLine (true);
        editor.setMultiLine (true, true);
        editor.setFont (ToolkitFonts::code (14.0f));
        editor.setTabKeyUsedAsCharacter (true);
        // Up and down have to move the caret between lines here, so the editor keeps them.
        editor.passesUpAndDown = false;
    }

    if (auto* o = info.getDynamicObject(); o != nullptr && o->hasProperty (D::Items))
    {
        // No host supplies dynamic items: such a field offers none.
        dynamicItems = o->getProperty (D::Items).toString() == "{DYNAMIC}";

        // Dynamic items are fetched in timerCallback instead, when a typing pause ends with the
        // focus in the editor.
        if (! dynamicItems)
            items = getItemsAsStringArray (*this);
    }

    return juce::Result::ok();
}

void TextInput::postInit()
{
    if (! runAndStay ([this] { LabelledComponent::postInit(); }))
        return;

    callOnTyping = (bool) infoObject.getProperty (D::CallOnTyping, false);
    auto& editor = getEditor();

    if (editor.isMultiLine())
    {
        // At least 80, also when "Height" asks for less: 40 gives "height:80px;" and 200 gives
        // "height:200px;".
        const auto h = juce::jmax (saturatingInt (infoObject.getProperty (D::Height, 80)), 80);
        const auto heightText = "height:" + juce::String (h) + "px;";
        writeInlineStyle (this, heightText);

        // The new height is appended because the last declaration of a property wins in CSS; it
        // overrides the one the constructor wrote. Without a label the editor gets the full pixel
        // height itself, otherwise it fills its parent.
        auto style = editor.getProperties()[simple_css::ComponentPropertyIds::inlineStyle].toString().trim() + "vertical-align:top;";
        style << ((bool) infoObject.getProperty (D::NoLabel, false) ? heightText : juce::String ("height:100%;"));
        writeInlineStyle (&editor, style);
    }
    else
    {
        editor.setFont (Dialog::getDefaultFont (*this).first);
    }

    const auto value = stateObject.getProperty (id, juce::String());
    juce::String text;

    // The reverse of textToArray: ["a", "b"] shows as "a, b". An entry that contains a comma
    // itself comes back as two entries at the next write.
    if (parseArray && value.isArray())
    {
        juce::StringArray parts;

        for (const auto& v : *value.getArray())
            parts.add (v.toString());

        text = parts.joinIntoString (", ");
    }
    else
    {
        text = value.toString();

        if (text.startsWith ("${"))
            if (auto* s = rootDialog.getState())
                text = s->loadText (text, true);
    }

    // With the notification, a text that differs from the editor's comes back through
    // textEditorTextChanged: it is written to the state and starts a typing pause, just as typing
    // does.
    editor.setText (text, juce::sendNotification);

    if (auto* d = findParentComponentOfClass<Dialog>())
    {
        const auto c = d->styleData.headlineColour;
        editor.setColour (juce::TextEditor::focusedOutlineColourId, c);
        editor.setColour (juce::Label::outlineWhenEditingColourId, c);
        editor.setColour (juce::TextEditor::highlightColourId, c);
    }

    if ((bool) infoObject.getProperty (D::Autofocus, false))
    {
        // Selected as a whole, so that the first key typed replaces the old text. The focus is
        // queued because the field may not be showing yet.
        editor.selectAll();
        focusLater (&editor);
    }

    editor.repaint();
}

bool TextInput::writeValue()
{
    const auto text = getEditor().getText();
    // On false the field may be gone: callers must return without touching a member.
    return writeState (parseArray ? textToArray (text) : juce::var (text));
}

void TextInput::textEditorTextChanged (juce::TextEditor&)
{
    // Starting a running timer again moves its end, so the pause counts from the last change:
    // changes at 0, 150 and 300 ms give one callback at about 700 ms.
    if (writeValue())
        startTimer (typingPauseMs);
}

void TextInput::timerCallback()
{
    // A juce::Timer repeats until stopped, and one pause must give one callback.
    stopTimer();

    if (callOnTyping)
    {
        // The script may remove this field with its list.
        const juce::Component::SafePointer<TextInput> self (this);
        callOnValueChange ("change");

        if (self == nullptr)
            return;
    }

    auto& editor = getEditor();

    // Without the focus no list opens, so a text set by postInit does not bring one up in a field
    // nobody is typing in.
    if (! editor.hasKeyboardFocus (false))
        return;

    const auto text = editor.getText();

    if (dynamicItems)
    {
        // Asked anew after each pause. Without such a host the items become empty and no new popup
        // opens.
        auto* host = findParentComponentOfClass<HardcodedDialogWithStateBase>();
        items = host != nullptr ? host->getDynamicItems (id) : juce::StringArray();
    }

    if (! items.isEmpty() && popup == nullptr)
    {
        if (text.isNotEmpty())
            showPopup();
    }
    else if (popup != nullptr)
    {
        // An emptied field closes the list, whereas an empty part after a comma, as in "red,",
        // keeps it open with all items.
        if (text.isNotEmpty())
            popup->applyFilter (text);
        else
            popup.reset();
    }
}

void TextInput::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // A choice in the open list is taken first, so that "submit" carries it. On false the field
    // may no longer exist.
    if (popup != nullptr && ! popup->acceptSelection())
        return;

    // The focus move is queued before the call because the script may remove this field; nothing
    // is touched afterwards.
    focusLater (&rootDialog);
    callOnValueChange ("submit");
}

void TextInput::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape also opens the list without typing: in an empty field it offers all items. When
    // nothing matches, the new popup queues its own closing.
    if (popup != nullptr)
        closePopup();
    else
        showPopup();
}

void TextInput::showPopup()
{
    popup = std::make_unique<Autocomplete> (*this);
}

void TextInput::closePopup()
{
    // A typing pause cut short by the close still owes its "change".
    const bool changeOwed = callOnTyping && isTimerRunning();
    // Stopping the timer clears isTimerRunning, so the owed "change" had to be worked out before
    // this.
    stopTimer();

    if (popup != nullptr)
    {
        // The animator fades a snapshot of the popup, which is why the popup itself can be deleted
        // right away.
        if (popup->isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut (popup.get(), 150);

        popup->setVisible (false);
        popup.reset();
    }

    // This comes last, as the script may delete the field. Callers that go on afterwards hold a
    // SafePointer.
    if (changeOwed)
        callOnValueChange ("change");
}

juce::Result TextInput::checkGlobalState (juce::var)
{
    // Only a text without any characters fails; spaces count as filled in.
    if (required && getEditor().getText().isEmpty())
        return juce::Result::fail (labelText + " must not be empty");

    // Stores the text even if the field was never edited.
    writeValue();
    return juce::Result::ok();
}

juce::Array<std::pair<juce::Identifier, juce::var>> TextInput::getDefaultPropertyValues() const
{
    return makeDefaultProperties ({ { D::Text, "Label" },
                                    { D::ID, "textId" },
                                    { D::Help, "" },
                                    { D::Required, false },
                                    { D::Multiline, false },
                                    { D::Items, juce::Array<juce::var> { "Autocomplete 1", "Autocomplete 2" } } });
}

juce::var TextInput::textToArray (const juce::String& text)
{
    juce::Array<juce::var> parts;

    if (text.isEmpty())
        return parts;

    // Empty parts are kept and quotes do not protect a comma: "a, b," gives ["a", "b", ""].
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");

    for (const auto& t : tokens)
        parts.add (t.trim());

    return parts;
}

//==============================================================================
bool TextInput::AutocompleteNavigator::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Shift+Tab and other combinations are left to the editor and its parents.
    if (key.getModifiers().withoutMouseButtons().isAnyModifierKeyDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // Closing may send an owed "change" whose script deletes the field, and this navigator
        // with it; parent may only be used again once the pointer has been checked. Tab closes the
        // list here without taking the selected item.
        const juce::Component::SafePointer<TextInput> field (&parent);
        parent.closePopup();

        if (field != nullptr)
            parent.getEditor().moveKeyboardFocusToSibling (true);

        return true;
    }

    // At either end of the list moveSelection gives false, and the key travels on as if no list
    // were open.
    if (parent.popup != nullptr && isUpOrDown (key))
        return parent.popup->moveSelection (key.isKeyCode (juce::KeyPress::downKey) ? 1 : -1);

    return false;
}

//==============================================================================
TextInput::Autocomplete::Autocomplete (TextInput& owner) : juce::ComponentMovementWatcher (&owner), textInput (&owner)
{
    font = Dialog::getDefaultFont (owner).first;

    scrollbar.addListener (this);
    addAndMakeVisible (scrollbar);
    fader.addScrollBar (&scrollbar);

    // A copy: dynamic items fetched while this popup is open reach only the next one.
    allItems = owner.items;

    // Lower-cased once per popup, not per search. The two lists share their indices, which
    // applyFilter relies on.
    for (const auto& item : allItems)
        lowerItems.push_back (item.toLowerCase().toStdString());

    // The scrollbar counts in rows, so a step is a fifth of a row.
    scrollbar.setSingleStepSize (0.2);

    auto& editor = owner.getEditor();
    applyFilter (editor.getText());
    // The extra 20 leaves a margin of 10 on each side for the shadow. An editor 200 wide gives a
    // popup of 220 whose box is 200 wide again, and the 10 taken off x below lines it up with the
    // editor's left edge.
    setSize (editor.getWidth() + 20, popupHeight);
    setWantsKeyboardFocus (true);

    // The editor's window is the host; else the dialog; else whatever is outermost.
    juce::Component* host = nullptr;

    if (auto* w = ModalBaseWindow::findFor (&owner))
        host = w->asComponent();

    if (host == nullptr)
        host = owner.findParentComponentOfClass<Dialog>();

    // An owner without a parent is its own top-level component, so host is not null after this.
    if (host == nullptr)
        host = owner.getTopLevelComponent();

    host->addChildComponent (this);
    const auto p = host->getLocalPoint (&editor, juce::Point<int>());
    setTopLeftPosition (p.x - 10, p.y + editor.getHeight());

    if (! isVisible() || getAlpha() < 1.0f)
    {
        setAlpha (0.0f);
        setVisible (true);
        juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), 1.0f, 150, false, 1.0, 1.0);
    }
}

TextInput::Autocomplete::~Autocomplete()
{
    scrollbar.removeListener (this);
}

// Only the part after the last comma is searched, whatever its case: "red, Gr" looks for "gr" and
// keeps "Green". A text without a comma is searched whole.
void TextInput::Autocomplete::applyFilter (const juce::String& text)
{
    // A byte search of lower-cased UTF-8 finds the same matches as a search by characters.
    const auto search = text.fromLastOccurrenceOf (",", false, false).toLowerCase().trim().toStdString();

    visibleItems.clearQuick();

    for (int i = 0; i < allItems.size(); ++i)
        if (search.empty() || lowerItems[(size_t) i].find (search) != std::string::npos)
            visibleItems.add (allItems.getReference (i));

    // The limits come first because the current range is clipped to them. With fewer items than
    // numVisibleRows the range shrinks to the items there are.
    scrollbar.setRangeLimits (0.0, (double) visibleItems.size(), juce::dontSendNotification);
    scrollbar.setCurrentRange (0.0, (double) numVisibleRows, juce::dontSendNotification);

    // Each filtering puts the selection back on the first match, as the old index would point at
    // another item.
    selectedIndex = 0;
    scrollToShow (0);

    // The close is queued, so this also works from the constructor, when the owner's popup pointer
    // is not yet set.
    if (visibleItems.isEmpty())
        dismiss();
}

void TextInput::Autocomplete::scrollToShow (int row)
{
    const auto start = scrollbar.getCurrentRangeStart();
    const auto end = start + scrollbar.getCurrentRangeSize();

    // Scrolls no further than needed: a row above the view becomes the first one shown, a row
    // below it the last. If five rows fit and the view starts at 0, row 5 moves the start to 1.
    if (row < start || row >= end)
        scrollbar.setCurrentRangeStart (row < start ? (double) row : (double) (row - (numVisibleRows - 1)), juce::sendNotificationAsync);

    repaint();
}

bool TextInput::Autocomplete::moveSelection (int delta)
{
    const auto r = selectedIndex + delta;

    // The selection does not wrap round, and in an empty list no move succeeds.
    if (! juce::isPositiveAndBelow (r, visibleItems.size()))
        return false;

    selectedIndex = r;
    scrollToShow (r);
    return true;
}

int TextInput::Autocomplete::getFirstVisibleRow() const
{
    // The scrollbar can stop between rows, while paint draws whole ones: a start of 1.4 shows row
    // 1 first, 1.6 row 2.
    return juce::roundToInt (scrollbar.getCurrentRangeStart());
}

// True means that the field still exists and the caller may go on, also when nothing was chosen.
// On false neither the field nor this popup may be touched.
bool TextInput::Autocomplete::acceptSelection()
{
    auto* owner = textInput.get();

    // Nothing matched: the typed text stays as it is.
    if (owner == nullptr || ! juce::isPositiveAndBelow (selectedIndex, visibleItems.size()))
    {
        dismiss();
        return owner != nullptr;
    }

    const auto item = visibleItems[selectedIndex];
    auto& editor = owner->getEditor();
    const auto text = editor.getText();
    // Only the part being typed is replaced: "red, gr" with "Green" chosen becomes "red, Green",
    // while "gr" alone becomes "Green".
    const auto newText = text.containsChar (',') ? text.upToLastOccurrenceOf (",", false, false) + ", " + item : item;

    editor.setText (newText, juce::sendNotification);

    // The editor tells of the new text in a later turn: a "submit" after Return must carry it.
    // The write's log line may take the field away, and this list with it.
    if (! owner->writeValue())
        return false;

    // Queued after the editor's own message about the new text. That message starts a typing
    // pause, which closePopup then stops: the owed "change" goes out at once, and the list does
    // not open again over the accepted text.
    dismiss();
    return true;
}

void TextInput::Autocomplete::dismiss()
{
    // Closing deletes this popup, whose own methods may still be running, so it waits for a later
    // turn. The weak pointer drops the call if the field has gone by then.
    juce::MessageManager::callAsync (SafeAsyncCall::SafeAsyncCaller<TextInput> { textInput, [] (TextInput& t) {
                                                                                    const juce::Component::SafePointer<TextInput> self (&t);
                                                                                    t.closePopup();

                                                                                    if (self != nullptr)
                                                                                        focusLater (&t.getEditor());
                                                                                } });
}

void TextInput::Autocomplete::mouseDown (const juce::MouseEvent& e)
{
    const auto row = (e.y - 15) / rowHeight;
    const auto index = (double) row + scrollbar.getCurrentRangeStart();

    if (index >= 0.0 && index < (double) visibleItems.size())
    {
        selectedIndex = (int) index;
        scrollToShow (selectedIndex);
    }
}

void TextInput::Autocomplete::mouseDoubleClick (const juce::MouseEvent&)
{
    // The mouseDown of the same click has already set the selection. The result is not needed,
    // since nothing is touched afterwards.
    acceptSelection();
}

void TextInput::Autocomplete::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Handed to the scrollbar, so that the wheel works over the whole list.
    scrollbar.mouseWheelMove (e.getEventRelativeTo (&scrollbar), wheel);
}

bool TextInput::Autocomplete::keyPressed (const juce::KeyPress& key)
{
    // Serves the popup while it holds the focus itself; from the editor, AutocompleteNavigator
    // moves the selection.
    if (key.getModifiers().withoutMouseButtons().isAnyModifierKeyDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::tabKey) || key.isKeyCode (juce::KeyPress::returnKey))
    {
        // Unlike Tab in the editor, Tab here takes the selected item. The popup may be gone after
        // the call, so no member is used after it.
        acceptSelection();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        dismiss();
        return true;
    }

    if (isUpOrDown (key))
        return moveSelection (key.isKeyCode (juce::KeyPress::downKey) ? 1 : -1);

    return false;
}

void TextInput::Autocomplete::resized()
{
    // The lower limits keep a popup smaller than its margins from giving the scrollbar a negative
    // size.
    const auto w = juce::jmax (getWidth() - 20, 0);
    const auto h = getHeight() - 20;
    const auto m = juce::jmin (w, 16);
    scrollbar.setBounds (w - m + 11, 11, juce::jmax (0, m - 2), juce::jmax (0, h - 2));
}

void TextInput::Autocomplete::componentMovedOrResized (bool, bool)
{
    // The popup lies in another component and would stay behind, so it closes when the field or a
    // parent moves.
    dismiss();
}

void TextInput::Autocomplete::componentVisibilityChanged()
{
    if (auto* t = textInput.get(); t != nullptr && t->isShowing())
        dismiss();
}

void TextInput::Autocomplete::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> box (10.0f, 10.0f, (float) juce::jmax (0, getWidth() - 20), (float) juce::jmax (0, getHeight() - 20));

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 10, {}).drawForRectangle (g, box.toNearestInt());
    g.setColour (juce::Colour (0xff222222));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (box, 5.0f, 2.0f);
    g.setFont (font);

    // Seen only until the close that applyFilter queued has run.
    if (visibleItems.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.drawText ("No items found", getLocalBounds().toFloat(), juce::Justification::centred, true);
        return;
    }

    auto list = box;
    list.removeFromLeft (juce::jmin (10.0f, list.getWidth()));
    list.removeFromTop (juce::jmin (2.5f, list.getHeight()));
    list.removeFromRight (juce::jmin ((float) scrollbar.getWidth(), list.getWidth()));

    const auto first = getFirstVisibleRow();

    for (int k = 0; k < numVisibleRows; ++k)
    {
        auto row = list.removeFromTop (juce::jmin ((float) rowHeight, list.getHeight()));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));

        if (selectedIndex == first + k)
        {
            // The selected row gets a light bar, then dark text on top of it; the colour is set
            // anew for each row.
            g.fillRoundedRectangle (13.0f, row.getY() + 1.0f, juce::jmax (0.0f, list.getWidth() - 6.0f), juce::jmax (0.0f, row.getHeight() - 2.0f), 3.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
        }

        // With fewer items than rows the index runs past the end, where a StringArray gives an
        // empty string, so nothing is drawn.
        g.drawText (visibleItems[first + k], row, juce::Justification::centredLeft, true);
    }
}
} // namespace norvo::multipage::factory

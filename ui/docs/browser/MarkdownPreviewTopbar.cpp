/*
 * Draws the bar's icons as vector paths, lays out its buttons by the browser's view options and
 * turns clicks, keys and typed text into calls on the browser. Typing runs through the search
 * field's text editor: editorShown registers the bar as its listener and opens the popup, text
 * changes go on to the popup, and editorHidden takes the registration back. The popup belongs to
 * the browser, so the bar looks it up again through getPopup for each event instead of keeping a
 * pointer. The holder's rebuild notice refreshes the database pointer and the popup.
 */
#include "ui/docs/browser/MarkdownPreviewTopbar.h"

#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewSearchResults.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"

namespace norvo
{
using Topbar = MarkdownPreview::Topbar;

namespace
{
// Drawn in a box of 100 by 100, tip on the left. The shaft starts at x = 45, five units inside the
// head, so that no seam shows between the two.
juce::Path arrow (bool pointsLeft)
{
    juce::Path p;
    p.addTriangle (0.0f, 50.0f, 50.0f, 0.0f, 50.0f, 100.0f);
    p.addRectangle (45.0f, 35.0f, 55.0f, 30.0f);

    // Mirrors about x = 50: a point at x becomes 100 - x, so the tip moves from 0 to 100.
    if (! pointsLeft)
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 50.0f, 50.0f));

    return p;
}

juce::Path magnifier()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 70.0f, 70.0f);
    p.addEllipse (12.0f, 12.0f, 46.0f, 46.0f);
    // With the even-odd rule the inner ellipse cuts a hole into the outer one, which leaves a ring
    // 12 units wide. Non-zero winding would fill the whole disc.
    p.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addRoundedRectangle (55.0f, 45.0f, 20.0f, 60.0f, 6.0f);
    // The pivot (65, 75) is the middle of the handle, so it turns in place and runs from upper
    // left to lower right.
    handle.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f, 65.0f, 75.0f));
    p.addPath (handle);
    return p;
}

juce::Path sun()
{
    juce::Path p;
    p.addEllipse (30.0f, 30.0f, 40.0f, 40.0f);

    for (int i = 0; i < 8; ++i)
    {
        juce::Path ray;
        ray.addRoundedRectangle (46.0f, 0.0f, 8.0f, 20.0f, 4.0f);
        // Each ray is drawn at the top and turned about the centre of the box in steps of 45
        // degrees: i = 2 gives 90 degrees, the ray on the right.
        ray.applyTransform (juce::AffineTransform::rotation ((float) i * juce::MathConstants<float>::pi / 4.0f, 50.0f, 50.0f));
        p.addPath (ray);
    }

    return p;
}

juce::Path moon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 100.0f, 100.0f);
    p.addEllipse (30.0f, -10.0f, 90.0f, 90.0f);
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path padlock (bool open)
{
    juce::Path p;
    p.addRoundedRectangle (10.0f, 45.0f, 80.0f, 55.0f, 8.0f);
    juce::Path shackle;
    // Angles count clockwise from the top: -halfPi to halfPi runs from the left over the top to
    // the right. An open shackle sits 10 units higher and ends at the top, so its right leg is
    // gone.
    shackle.addCentredArc (50.0f, open ? 35.0f : 45.0f, 28.0f, 28.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                           open ? 0.0f : juce::MathConstants<float>::halfPi, true);
    // The stroke may be written back into its own source path; JUCE allows both to be the same
    // object.
    juce::PathStrokeType (10.0f).createStrokedPath (shackle, shackle);
    p.addPath (shackle);
    return p;
}
} // namespace

// Returns the icon for a button name, or an empty path for a name it does not know; callers have
// to expect that. The id is noted down before the match, so unknown names are registered as well.
juce::Path Topbar::TopbarPaths::createPath (const juce::String& name)
{
    // The branches below compare lower-case ids, so a name such as "TOC" from the constructor has
    // to come out of sanitizeName as "toc" to be found.
    const auto id = DocumentationLink::sanitizeName (name);
    registeredIds.addIfNotAlreadyThere (id);
    juce::Path p;

    if (id == "back")
        return arrow (true);
    if (id == "forward")
        return arrow (false);
    if (id == "search")
        return magnifier();
    if (id == "sun")
        return sun();
    if (id == "night")
        return moon();
    if (id == "lock")
        return padlock (false);

    if (id == "home")
    {
        p.addTriangle (0.0f, 50.0f, 50.0f, 0.0f, 100.0f, 50.0f);
        p.addRectangle (15.0f, 50.0f, 70.0f, 50.0f);
    }
    else if (id == "drag")
    {
        p.addRectangle (40.0f, 0.0f, 20.0f, 100.0f);
        p.addRectangle (0.0f, 40.0f, 100.0f, 20.0f);
    }
    else if (id == "select")
    {
        p.addTriangle (10.0f, 0.0f, 10.0f, 90.0f, 75.0f, 60.0f);
    }
    else if (id == "book" || id == "toc")
    {
        // Four bars 16 units high at y = 0, 27, 54 and 81; the last one ends at 97, just inside
        // the box.
        for (int i = 0; i < 4; ++i)
            p.addRoundedRectangle (0.0f, (float) i * 27.0f, 100.0f, 16.0f, 4.0f);
    }
    else if (id == "rebuild")
    {
        juce::Path arc;
        // The arc leaves a gap of 0.8 radians at the top, 0.4 on either side, where the arrow head
        // goes.
        arc.addCentredArc (50.0f, 50.0f, 40.0f, 40.0f, 0.0f, 0.4f, juce::MathConstants<float>::twoPi - 0.4f, true);
        // createStrokedPath replaces what its target holds, so the stroke has to come before the
        // arrow head is added to p.
        juce::PathStrokeType (12.0f).createStrokedPath (p, arc);
        p.addTriangle (50.0f, -5.0f, 75.0f, 10.0f, 50.0f, 25.0f);
    }
    else if (id == "edit")
    {
        p.addRectangle (0.0f, 0.0f, 20.0f, 80.0f);
        p.addTriangle (0.0f, 80.0f, 20.0f, 80.0f, 10.0f, 100.0f);
        // Bar and tip together are 100 units long, so (10, 50) is the middle of the pencil and it
        // tilts in place.
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 10.0f, 50.0f));
    }

    return p;
}

// Dark is simply what a new StyleData holds; light replaces five of its colours. Everything else,
// the font size included, is at its default, so a caller with a zoomed page has to set the size
// again.
MarkdownLayout::StyleData Topbar::createStyle (bool light)
{
    MarkdownLayout::StyleData s;

    if (light)
    {
        s.textColour = juce::Colour (0xff333333);
        s.codeColour = juce::Colour (0xff333333);
        s.linkColour = juce::Colour (0xff000044);
        s.headlineColour = juce::Colour (0xff444444);
        s.bgColour = juce::Colour (0xffeeeeee);
    }

    return s;
}

// The browser's page component has to exist before the bar, as its style is read here for the font
// of the search field. The database pointer is null when the holder's database is not a
// MarkdownDataBase.
Topbar::Topbar (MarkdownPreview& p)
    : database (dynamic_cast<MarkdownDataBase*> (p.getHolder().getDatabase())), parent (p), contentsButton ("TOC", this, factory),
      homeButton ("Home", this, factory), backButton ("Back", this, factory), forwardButton ("Forward", this, factory),
      schemeButton ("Sun", this, factory, "Night"), dragModeButton ("Select", this, factory, "Drag"), rebuildButton ("Rebuild", this, factory),
      editButton ("Edit", this, factory, "Lock")
{
    dragModeButton.enableToggleMode();
    editButton.enableToggleMode();
    // The button flips its own state before the click is reported, so buttonClicked already reads
    // the new scheme.
    schemeButton.setClickingTogglesState (true);

    for (auto* b : { &contentsButton, &homeButton, &backButton, &forwardButton, &schemeButton, &dragModeButton, &rebuildButton, &editButton })
        addAndMakeVisible (*b);

    addAndMakeVisible (searchField);

    const auto& style = parent.internalComponent->styleData;
    searchField.setColour (juce::Label::backgroundColourId, juce::Colour (0x22000000));
    searchField.setFont (style.normalFont.withHeight (style.fontSize));
    // One click opens the editor. The last argument keeps the text when the focus is lost, so
    // leaving the field counts as a change and reaches labelTextChanged.
    searchField.setEditable (true, false, false);
    searchField.setColour (juce::Label::textColourId, juce::Colours::white);
    searchField.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    searchField.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    searchField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    searchField.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    searchField.addListener (this);

    searchIcon = factory.createPath ("Search");

    // A rebuild that ended before this registration was not reported to the bar, hence the direct
    // call that follows.
    parent.getHolder().addDatabaseListener (this);
    databaseWasRebuilt();
}

Topbar::~Topbar()
{
    // An editor may still be open when the bar goes; it must not keep a listener that no longer
    // exists. The SafePointer is null if the editor went first.
    if (auto* editor = listenedEditor.getComponent())
    {
        editor->removeListener (this);
        editor->removeKeyListener (this);
    }

    // Asks for the holder as a pointer, as it can be null by the time the bar is destroyed.
    if (auto* h = parent.getDatabaseHolder())
        h->removeDatabaseListener (this);
}

// Null both when no popup is open and when the open one is of another kind, so key and text events
// are not sent to a foreign popup.
Topbar::SearchResults* Topbar::getPopup() const
{
    return dynamic_cast<SearchResults*> (parent.currentPopup.get());
}

void Topbar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));

    if (! searchIcon.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        g.fillPath (searchIcon);
    }
}

// Hands out square slots from the left in the order of the calls below, so that order is the order
// on screen. A hidden button takes no slot and the next ones move up.
void Topbar::resized()
{
    for (auto* b : { &contentsButton, &schemeButton, &dragModeButton })
        b->setColours (juce::Colours::white.withAlpha ((juce::uint8) 0xcc), juce::Colours::white, juce::Colours::white);

    homeButton.setVisible (false);

    const auto options = parent.viewOptions;
    auto area = getLocalBounds();
    const auto h = area.getHeight();
    // A slot is as wide as the bar is high, or whatever width is left, so a narrow bar gives thin
    // or empty slots and not negative ones.
    const auto slot = [&] { return area.removeFromLeft (juce::jmin (area.getWidth(), h)); };
    // The margin is 12 pixels but at most half the side: a slot of 46 by 46 leaves a button of 22
    // by 22, and one 10 wide shrinks to width 0.
    const auto place = [] (juce::Component& c, juce::Rectangle<int> s) { c.setBounds (s.reduced (juce::jmin (12, s.getWidth() / 2), juce::jmin (12, s.getHeight() / 2))); };

    contentsButton.setVisible ((options & TableOfContents) != 0);

    if (contentsButton.isVisible())
        place (contentsButton, slot());

    rebuildButton.setVisible (true);

    if ((options & EditingButtons) != 0)
        place (rebuildButton, slot());

    const auto navigation = (options & Navigation) != 0;
    backButton.setVisible (navigation);
    forwardButton.setVisible (navigation);

    if (navigation)
    {
        place (backButton, slot());
        place (forwardButton, slot());
    }

    schemeButton.setVisible ((options & (ColourSchemeButton | TopBar)) != 0);

    if (schemeButton.isVisible())
        place (schemeButton, slot());

    place (dragModeButton, slot());

    editButton.setVisible ((options & EditingButtons) != 0);

    // Taken from the right end before the search field is laid out, as the field uses all the
    // width that remains.
    if (editButton.isVisible())
        place (editButton, area.removeFromRight (juce::jmin (area.getWidth(), h)));

    if ((options & Search) != 0)
    {
        const auto iconSlot = slot();
        const auto iconArea = iconSlot.reduced (juce::jmin (12, iconSlot.getWidth() / 2), juce::jmin (12, iconSlot.getHeight() / 2)).toFloat();

        if (searchIcon.isEmpty())
            searchIcon = factory.createPath ("Search");

        // The path itself is transformed, not a copy. Repeated layouts still fit, because the
        // transform is worked out from the path's present bounds.
        if (! iconArea.isEmpty() && ! searchIcon.isEmpty())
            searchIcon.applyTransform (searchIcon.getTransformToScaleToFit (iconArea, true));

        searchField.setVisible (true);
        searchField.setBounds (iconSlot.getRight() + 5, 5, juce::jmax (0, area.getWidth() - 10), juce::jmax (0, h - 10));
    }
    else
    {
        searchField.setVisible (false);
        // paint takes an empty path as the sign to draw no icon; the next layout with search
        // switched on creates it again.
        searchIcon.clear();
    }
}

void Topbar::databaseWasRebuilt()
{
    auto* holder = parent.getDatabaseHolder();

    if (holder == nullptr)
        return;

    // The pointer is fetched again before the popup is told, since a rebuild may have left the
    // holder with another database.
    database = dynamic_cast<MarkdownDataBase*> (holder->getDatabase());

    if (auto* popup = getPopup())
        popup->databaseChanged();

    if (! holder->isCacheMissing())
        return;

    juce::WeakReference<MarkdownDatabaseHolder> safeHolder (holder);
    juce::Component::SafePointer<MarkdownPreview> safeBrowser (&parent);

    // The request is posted, so a new rebuild does not start in the middle of the holder's
    // notification. Holder or browser may be gone when the message runs, and both are checked
    // then.
    juce::MessageManager::callAsync ([safeHolder, safeBrowser] {
        if (safeHolder.get() != nullptr)
            if (auto* b = safeBrowser.getComponent())
                b->rebuildDatabaseRequested();
    });
}

// Runs when the field takes over its editor's text, for instance on losing the focus. Text without
// a leading slash is a search term and leads nowhere from here.
void Topbar::labelTextChanged (juce::Label* label)
{
    if (const auto text = label->getText(); text.startsWithChar ('/'))
        parent.renderer.resolveLinkText (DocumentationLink (parent.getHolder().getDocumentationRootFolder(), text));
}

void Topbar::textEditorTextChanged (juce::TextEditor& editor)
{
    if (auto* popup = getPopup())
        popup->setSearchText (editor.getText());
}

void Topbar::editorShown (juce::Label*, juce::TextEditor& editor)
{
    // Registers once per editor; the label may make a new one each time it is edited.
    if (listenedEditor.getComponent() != &editor)
    {
        editor.addListener (this);
        editor.addKeyListener (this);
        listenedEditor = &editor;
    }

    showPopup();
}

void Topbar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    parent.closePopup();
}

void Topbar::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    editor.removeListener (this);
    editor.removeKeyListener (this);

    // Cleared just for the editor that is tracked, so a late notice about an older one does not
    // drop the current one.
    if (listenedEditor.getComponent() == &editor)
        listenedEditor = nullptr;
}

void Topbar::buttonClicked (juce::Button* b)
{
    if (b == &rebuildButton)
    {
        parent.rebuildDatabaseRequested();
    }
    else if (b == &editButton)
    {
        // Passes on the state the click has produced. A browser that cannot follow puts the button
        // back itself, as NorvoMarkdownPreview does in resetEditButton.
        parent.enableEditing (editButton.getToggleState());
    }
    else if (b == &forwardButton)
    {
        parent.renderer.navigationHistory.redo();
    }
    else if (b == &backButton)
    {
        parent.renderer.navigationHistory.undo();
    }
    else if (b == &contentsButton)
    {
        parent.toc->setVisible (! parent.toc->isVisible());
        // Showing or hiding the contents changes the room left for the page, so the browser has to
        // lay itself out again.
        parent.resized();
    }
    else if (b == &schemeButton)
    {
        const auto light = schemeButton.getToggleState();
        auto& page = *parent.internalComponent;
        page.styleData = createStyle (light);
        // createStyle starts from default values, so the zoom is applied anew: a factor of 1.5
        // gives a font size of 27.
        page.styleData.fontSize = 18.0f * page.zoomFactor;
        parent.renderer.setStyleData (page.styleData);
        parent.repaint();
        schemeButton.refreshShape();
    }
    else if (b == &dragModeButton)
    {
        const auto on = dragModeButton.getToggleState();
        // Selecting text and scrolling by dragging use the same gesture, so one is switched off
        // when the other is switched on.
        parent.viewport->setScrollOnDragMode (on ? juce::Viewport::ScrollOnDragMode::never : juce::Viewport::ScrollOnDragMode::all);
        parent.internalComponent->selectMode = on;
    }
}

// As a key listener on the editor this sees a key before the editor does; returning true keeps it
// from the editor, false lets it through.
bool Topbar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    if (mods.isCommandDown() && (key.getKeyCode() == 'F' || key.getKeyCode() == 'f'))
    {
        showPopup();
        return true;
    }

    // Combinations such as Shift with an arrow key stay with the editor for selecting and copying
    // text.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    auto* popup = getPopup();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::tabKey)
    {
        if (popup != nullptr)
            popup->nextButton.triggerClick();

        // Consumed without a popup too, so Tab does not move the focus out of the field.
        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        auto* editor = listenedEditor.getComponent();
        // While the editor is open, the label still holds the text from before the edit, so the
        // editor is asked first.
        const auto text = editor != nullptr ? editor->getText() : searchField.getText();

        // A leading slash marks a path to open directly; other text is a search, where Return
        // follows the selected result and leaves the editor open.
        if (! text.startsWithChar ('/'))
        {
            if (popup != nullptr)
                if (auto* selected = popup->getSelectedItem())
                    selected->gotoLink();

            return true;
        }

        // The editor's text is dropped, not taken over: the field would follow the link a
        // second time, one more step for Back to undo.
        parent.navigateTo (text);
        searchField.hideEditor (true);
        searchField.setText ({}, juce::dontSendNotification);
        parent.closePopup();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (popup != nullptr)
            popup->selectNextItem (code == juce::KeyPress::downKey);

        return true;
    }

    return false;
}

void Topbar::showPopup()
{
    // Any open popup blocks a new one, also one of another kind.
    if (parent.currentPopup != nullptr)
        return;

    auto popup = std::make_unique<SearchResults> (*this);
    auto* p = popup.get();
    // Ownership goes to the browser; p stays valid as long as currentPopup holds the object.
    parent.currentPopup = std::move (popup);
    parent.addAndMakeVisible (*p);

    p->setSize (searchField.getWidth(), 24);
    // The field's position is relative to the bar, while the popup is a child of the browser, so
    // the point has to be converted.
    p->setTopLeftPosition (parent.getLocalPoint (this, juce::Point<int> (searchField.getX(), searchField.getHeight())));

    auto* editor = searchField.getCurrentTextEditor();
    // The popup may open over a field that already has text, so it gets that text at once and its
    // timer callback is run directly, without waiting for a tick.
    p->setSearchText (editor != nullptr ? editor->getText() : searchField.getText());
    p->timerCallback();
}
} // namespace norvo

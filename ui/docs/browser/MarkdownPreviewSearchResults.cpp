/*
 * Runs the search for the typed text and shows what it finds in the popup. setSearchText stores
 * the text and restarts a timer; when that fires, timerCallback collects the matches in the shown
 * page, fills the list and fits the popup's height to both. The list search compares normalised
 * texts with candidates that are made on first use and kept until databaseChanged drops them.
 * ownedItems owns the entries and displayedItems holds bare pointers to them, so the two are
 * emptied together. A chosen entry finds the browser through its parent components and opens its
 * page there.
 */
#include "ui/docs/browser/MarkdownPreviewSearchResults.h"

#include "engine/core/CompiledTypefaces.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"

#include <algorithm>

namespace norvo
{
using SearchResults = MarkdownPreview::Topbar::SearchResults;

namespace
{
// Shared by layoutItems, which measures the titles, and paint, which draws them; with two
// different fonts the title boxes would not fit their text.
juce::Font titleFont()
{
    return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
}
} // namespace

// Makes "Foo Bar/[x]" into "foobarx". Both sides of a comparison have to pass through here.
// Dropped characters do not count towards the limit, and whatever follows the 64th kept one cannot
// be found.
juce::String SearchResults::normalise (const juce::String& text)
{
    // One pass that stops at the 64th kept character: descriptions are long and every search
    // normalises every candidate of every item.
    constexpr int maxLength = 64;
    juce::juce_wchar kept[maxLength];
    int n = 0;

    for (auto p = text.getCharPointer(); n < maxLength && ! p.isEmpty();)
    {
        const auto c = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());

        switch (c)
        {
            case '\\':
            case '/':
            case '[':
            case ']':
            case '(':
            case ')':
            case '`':
            case '*':
            case ' ': break;
            default: kept[n++] = c;
        }
    }

    // The array has no terminating zero, so the count n is what ends the string.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (kept)), (size_t) n);
}

SearchResults::ItemComponent::ItemComponent (const MarkdownDataBase::Item& i) : renderer (i.description), item (i)
{
    // Parsed once, up front, because layoutItems asks the renderer for a height before the entry
    // is painted.
    renderer.parse();
    setInterceptsMouseClicks (true, false);
}

void SearchResults::ItemComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void SearchResults::ItemComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SearchResults::ItemComponent::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    repaint();

    if (e.mods.isRightButtonDown())
        if (auto* browser = findParentComponentOfClass<MarkdownPreview>())
            browser->showContextMenu (this, item.link);
}

void SearchResults::ItemComponent::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();

    // The viewport scrolls when its content is dragged, so a press that became a drag must not
    // open the page. The right button already showed its menu in mouseDown.
    if (! e.mouseWasDraggedSinceMouseDown() && ! e.mods.isRightButtonDown())
        gotoLink();
}

void SearchResults::ItemComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080).withAlpha (pressed ? 0.6f : (hover ? 0.3f : 0.1f)));

    g.setColour (item.colour);
    g.fillRect (0, 0, 3, getHeight());

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (titleArea);
    g.setColour (juce::Colours::white);
    g.setFont (titleFont());
    g.drawText (item.keywords[0], titleArea, juce::Justification::centred, true);

    // Splits the width as layoutItems does: in an entry 400 wide with a title 100 wide, the text
    // starts at 105 and is 290 wide, the width its height was measured for. The lower limit of 0
    // keeps narrow entries from asking for a negative size.
    const auto t = juce::jmin (getWidth(), titleArea.getWidth());
    renderer.draw (g, juce::Rectangle<int> (t + 5, 0, juce::jmax (getWidth() - t - 10, 0), juce::jmax (getHeight() - 10, 0)).toFloat(), {});
}

void SearchResults::ItemComponent::gotoLink()
{
    auto* browser = findParentComponentOfClass<MarkdownPreview>();

    if (browser == nullptr)
        return;

    browser->renderer.resolveLinkText (browser->makePageLink (item.link));

    // This runs inside a handler of the popup's own entry: the popup goes afterwards.
    juce::Component::SafePointer<MarkdownPreview> safe (browser);

    juce::MessageManager::callAsync ([safe] {
        if (auto* b = safe.getComponent())
        {
            b->closePopup();
            // Cleared without a notification, so that listeners of the field do not take this for
            // typing.
            b->toolbar->searchField.setText ({}, juce::dontSendNotification);
        }
    });
}

SearchResults::SearchResults (Topbar& o)
    : shadow (juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 10, { 0, 0 })), nextButton ("Forward", this, paths), prevButton ("Back", this, paths), owner (o)
{
    // The style comes from the page component, which therefore has to exist before the popup is
    // made.
    const auto& style = owner.parent.internalComponent->styleData;
    statusLabel.setFont (style.normalFont.withHeight (style.fontSize));
    statusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xffff0000).withSaturation (0.3f));

    addAndMakeVisible (nextButton);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (statusLabel);

    // content is a member, so the viewport is told not to delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    addAndMakeVisible (viewport);

    shadow.setOwner (this);
}

SearchResults::~SearchResults() = default;

void SearchResults::setSearchText (const juce::String& text)
{
    searchText = text;
    // Starting a running timer begins the wait again, so a quick run of keystrokes ends in one
    // search.
    startTimer (debounceMs);
    selectedIndex = 0;
}

void SearchResults::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
}

void SearchResults::resized()
{
    auto area = getLocalBounds();
    const auto withMatches = ! pageMatches.isEmpty();

    nextButton.setVisible (withMatches);
    prevButton.setVisible (withMatches);
    statusLabel.setVisible (withMatches);

    if (withMatches)
    {
        auto bar = area.removeFromTop (juce::jmin (area.getHeight(), barHeight));
        // Takes cells from the right end of bar, which shrinks with each call: nextButton is
        // outermost, prevButton sits beside it and the label gets the rest. A full cell is 32
        // square and leaves a button of 20 by 20 inside the margin of 6.
        const auto cellButton = [&bar] (juce::Button& b) {
            const auto cell = bar.removeFromRight (juce::jmin (bar.getWidth(), barHeight));
            b.setBounds (cell.getX() + 6, cell.getY() + 6, juce::jmax (cell.getWidth() - 12, 0), juce::jmax (cell.getHeight() - 12, 0));
        };

        cellButton (nextButton);
        cellButton (prevButton);
        statusLabel.setBounds (bar);
    }

    viewport.setBounds (area);
}

// currentMatch counts from 0 and is -1 before the first step, so a fresh search with five matches
// shows 0/5 and the first press of nextButton shows 1/5.
void SearchResults::refreshStatus()
{
    if (pageMatches.isEmpty())
        statusLabel.setText ("No matches", juce::dontSendNotification);
    else
        statusLabel.setText ("Search in current page:" + juce::String (currentMatch + 1) + "/" + juce::String (pageMatches.size()), juce::dontSendNotification);
}

void SearchResults::searchInPage()
{
    pageMatches = owner.parent.renderer.searchInContent (searchText);

    // A new search starts before its first match, not at the old search's position.
    currentMatch = -1;
    owner.parent.internalComponent->highlightArea = {};

    refreshStatus();
    owner.parent.repaint();
}

// Only drops the candidates; the next list search reads the database again.
void SearchResults::databaseChanged()
{
    candidates.clear();
    candidatesMade = false;
}

void SearchResults::makeCandidates()
{
    auto flat = owner.database->getFlatList();
    candidates.clear();
    candidates.reserve ((size_t) flat.size());

    for (auto& item : flat)
    {
        Candidate c;

        for (const auto& k : item.keywords)
            c.texts.add (normalise (k));

        c.texts.add (normalise (item.description));
        c.texts.add (normalise (item.tocString));
        c.weight = item.getSearchWeight();
        // Moved last, since the texts and the weight above are still read from item.
        c.item = std::move (item);
        candidates.push_back (std::move (c));
    }

    // With the heaviest in front, the cut at maxResults in searchList loses the lightest matches.
    // The stable sort leaves items of equal weight in the order of the flat list.
    std::stable_sort (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) { return a.weight > b.weight; });
    candidatesMade = true;
}

// Needs a database, which timerCallback checks first. Deleting the old entries also clears the
// weak reference in selection, so the next selectNextItem starts at the top.
void SearchResults::searchList()
{
    ownedItems.clear();
    displayedItems.clear();

    const auto add = [this] (const MarkdownDataBase::Item& item) {
        auto c = std::make_unique<ItemComponent> (item);
        content.addAndMakeVisible (*c);
        ownedItems.add (c.release());
    };

    if (! searchText.startsWithChar ('/'))
    {
        if (! candidatesMade)
            makeCandidates();

        const auto term = normalise (searchText);

        // Only the entries that are shown are made; the rest are not looked at once 50 match.
        for (const auto& c : candidates)
        {
            if (ownedItems.size() == maxResults)
                break;

            // One matching text is enough; leaving this loop at the first keeps an item from being
            // listed once per matching text.
            for (const auto& t : c.texts)
            {
                if (t.contains (term))
                {
                    add (c.item);
                    break;
                }
            }
        }
    }
    else
    {
        // The typed path becomes a link under the same root, so that both sides are compared in
        // the same written form. The loop ends at the first equal item, even when its link is not
        // valid and nothing is listed.
        const auto link = DocumentationLink (owner.parent.rootDirectory, searchText).toString (DocumentationLink::PathAnchorExtra);

        for (const auto& item : owner.database->getFlatList())
        {
            if (item.link.toString (DocumentationLink::PathAnchorExtra) == link)
            {
                if (item.link.isValid())
                    add (item);

                break;
            }
        }
    }

    for (auto* c : ownedItems)
        displayedItems.addIfNotAlreadyThere (c);

    layoutItems();
}

// Stacks the entries with gaps of 2: heights of 40 and 60 put the second entry at 42 and make
// content 104 high. timerCallback takes the popup's height from that result.
void SearchResults::layoutItems()
{
    const auto w = viewport.getMaximumVisibleWidth();
    content.setSize (w, 20);
    int y = 0;

    for (auto* c : displayedItems)
    {
        const auto titleWidth = juce::roundToInt (titleFont().getStringWidthFloat (c->item.keywords[0])) + 20;
        c->titleArea = { 0, 0, titleWidth, 0 };

        // A height of 0 stands for "not measured yet". An entry that really measures 0 takes no
        // room, not even the gap.
        if (c->cachedHeight == 0)
            c->cachedHeight = (int) c->renderer.getHeightForWidth ((float) (w - 10 - titleWidth), false);

        c->titleArea.setHeight (c->cachedHeight);
        c->setBounds (0, y, w, c->cachedHeight);

        if (c->cachedHeight != 0)
            y += c->cachedHeight + 2;
    }

    content.setSize (w, y);
}

// Runs once per pause in typing, as it stops its own timer. The list has to be laid out before the
// size is worked out, because the height of content is read below.
void SearchResults::timerCallback()
{
    searchInPage();

    if (owner.database != nullptr)
    {
        if (searchText.isEmpty())
        {
            ownedItems.clear();
            displayedItems.clear();
            content.setSize (viewport.getMaximumVisibleWidth(), 20);
        }
        else
        {
            searchList();
        }
    }

    // The bar comes on top of the limit for the list: content 900 high gives 382 with matches in
    // the page and 350 without.
    const auto listHeight = juce::jmin (content.getHeight(), maxListHeight);
    setSize (getWidth(), pageMatches.isEmpty() ? listHeight : listHeight + barHeight);
    // setSize calls resized only when the size changes, but the bar may have to appear or go while
    // the size stays the same.
    resized();
    stopTimer();
}

// Both directions wrap: with 3 matches, nextButton goes from 2 to 0, and prevButton goes to 2 from
// 0 or from the -1 of a fresh search.
void SearchResults::buttonClicked (juce::Button* b)
{
    const auto num = pageMatches.size();

    if (b == &nextButton)
        currentMatch = currentMatch + 1 < num ? currentMatch + 1 : 0;
    else if (b == &prevButton)
        currentMatch = currentMatch > 0 ? currentMatch - 1 : num - 1;
    else
        return;

    // Folds the popup down to its bar while the user steps through the page; the next search sets
    // the full height again.
    setSize (getWidth(), barHeight);

    auto& page = *owner.parent.internalComponent;
    // Without matches the index is out of range, and an empty area takes the highlight away.
    page.highlightArea = juce::isPositiveAndBelow (currentMatch, num) ? pageMatches[currentMatch] : juce::Rectangle<float>();
    page.scrollToPosition (juce::jmax (page.highlightArea.getY() - (float) barHeight, 0.0f));
    page.repaint();

    refreshStatus();
}

void SearchResults::selectNextItem (bool next)
{
    const auto num = displayedItems.size();
    int index = 0;

    if (selection.get() != nullptr)
    {
        if (next)
            index = selectedIndex + 1 < num ? selectedIndex + 1 : 0;
        else
            index = selectedIndex <= 0 ? num : selectedIndex - 1;
    }

    selectedIndex = index;
    selection = juce::isPositiveAndBelow (index, num) ? displayedItems[index] : nullptr;

    auto* selected = selection.get();

    if (selected == nullptr)
        return;

    // The keyboard position is drawn with the same flag as the mouse hover, so it is cleared on
    // the other entries.
    for (auto* c : displayedItems)
    {
        c->hover = c == selected;
        c->repaint();
    }

    const auto visible = viewport.getViewArea();

    // With a view from 0 to 350, an entry at 400 that is 60 high moves the view to 110, which puts
    // its bottom edge at the bottom of the view. An entry above the view is put at its top.
    if (! visible.contains (selected->getPosition()))
    {
        if (selected->getY() > visible.getBottom())
            viewport.setViewPosition (0, selected->getBottom() - visible.getHeight());
        else
            viewport.setViewPosition (0, selected->getY());
    }
}
} // namespace norvo

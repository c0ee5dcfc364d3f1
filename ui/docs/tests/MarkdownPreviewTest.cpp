/*
 * Drives a documentation browser built on JUCE through its own widgets and checks search, contents
 * tree, page drawing, zoom, selection, context menu and history. A test builds a ValueTree of
 * entries with node() and hands it to a TreeHolder, which makes the database and resolves links
 * from that same tree; the Browser fixture owns the holder and the browser over it. Button clicks
 * and several other reactions arrive through the message loop, so the order is to act, run the
 * loop and then check. Calling timerCallback() directly runs a pending search without its delay.
 * The system clipboard is shared with the whole machine, so a known text is put there before its
 * content is judged.
 */
#include "tests/support/MessageLoop.h"
#include "tests/support/WindowInput.h"
#include "ui/docs/browser/MarkdownPreview.h"
#include "ui/docs/browser/MarkdownPreviewPage.h"
#include "ui/docs/browser/MarkdownPreviewSearchResults.h"
#include "ui/docs/browser/MarkdownPreviewToc.h"
#include "ui/docs/browser/MarkdownPreviewTopbar.h"
#include "ui/docs/database/DocumentationIds.h"
#include "ui/docs/markdown/MarkdownElements.h"

#include "ui/docs/markdown/ContentFooter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace norvo
{
namespace
{
namespace Ids = DocumentationIds;
using Item = MarkdownDataBase::Item;
using L = DocumentationLink;
using SearchResults = MarkdownPreview::Topbar::SearchResults;
using TreeItem = MarkdownPreview::MarkdownDatabaseTreeview::Item;

// Lets Item write its own tree first and then sets further properties on it. A weight of -1 and an
// empty content both mean "not given": the property is then left as toValueTree() wrote it. A
// weight of 0 can be set, a weight of -1 cannot.
juce::ValueTree node (const juce::String& url, const juce::String& title, const juce::String& keywords = {}, const juce::String& description = {},
                      int weight = -1, const juce::String& content = {})
{
    Item item;
    item.link = L ({}, url);
    item.tocString = title;
    auto v = item.toValueTree();
    // Set after toValueTree(), so these replace whatever the item itself stored under the same
    // names.
    v.setProperty (Ids::LinkType, (int) L::MarkdownFile, nullptr);
    v.setProperty (Ids::Keywords, keywords, nullptr);
    v.setProperty (Ids::Description, description, nullptr);
    v.setProperty (Ids::Colour, "ff3366cc", nullptr);

    if (weight != -1)
        v.setProperty (Ids::AbsoluteWeight, weight, nullptr);

    if (content.isNotEmpty())
        v.setProperty (Ids::Content, content, nullptr);

    return v;
}

// Carries nothing but the link "/"; the entries of a test hang below it.
juce::ValueTree rootNode()
{
    Item root;
    root.link = L ({}, "/");
    return root.toValueTree();
}

// A holder over a content tree in memory, which gives the pages and the items.
struct TreeHolder : public MarkdownDatabaseHolder
{
    // The content is moved in before the body runs, and virtual calls made from this body already
    // reach the overrides below. The database can therefore be built during construction, and a
    // new TreeHolder is ready to be browsed.
    explicit TreeHolder (juce::ValueTree t) : content (std::move (t))
    {
        setDatabase (std::make_unique<MarkdownDataBase>());
        rebuildDatabase();
    }

    // Adds exactly two resolvers. The test that swaps resolvers from another thread asserts this
    // count, so it has to change along with this method.
    void addResolversTo (ContentProcessor& p) override
    {
        p.addLinkResolver (p.createDefaultLinkResolver());
        p.addLinkResolver (p.createContentTreeResolver (content));
    }

    void addItemGenerators() override {}
    // A default-constructed File names no path, so neither folder points at anything on the disk.
    juce::File getCachedDocumentationFolder() const override { return {}; }
    juce::File getDocumentationRootFolder() const override { return {}; }
    bool usesCachedDatabase() const override { return true; }
    juce::ValueTree getEmbeddedContent() const override { return content; }

    // A ValueTree is a handle to shared data: copies refer to the same node. A child appended here
    // after construction is therefore also seen through the tree the test passed in and through
    // what getEmbeddedContent() returns.
    juce::ValueTree content;
};

// A guide with two chapters of pages, each page with its text.
juce::ValueTree guideTree()
{
    auto root = rootNode();
    auto guide = node ("/guide", "Guide", "guide", "The guide", -1, "# Guide\nThe guide");
    guide.appendChild (node ("/guide/setup", "Setup", "setup", "Plug it in", -1, "# Setup\nPlug it in"), nullptr);
    guide.appendChild (node ("/guide/play", "Play", "play", "Play a note", -1, "# Play\nPlay a note"), nullptr);
    // The empty title keeps this page out of the contents tree, which shows two entries for the
    // guide although it has three children.
    guide.appendChild (node ("/guide/hidden", "", "hidden", "No title", -1, "# Hidden"), nullptr);
    root.appendChild (guide, nullptr);
    return root;
}

// The size is fixed because the layout tests compare with it, for example a bar 1000 pixels wide.
struct Browser
{
    explicit Browser (juce::ValueTree t) : holder (std::move (t))
    {
        browser.setSize (1000, 600);
        // The contents tree gets its root item only once messages are handled. Tests go through
        // toc->rootItem straight after construction, so the wait belongs here.
        brindle::test::runMessageLoopUntil ([this] { return browser.toc->rootItem != nullptr; });
    }

    // Puts the text in without a notification, so that showPopup() alone brings up the popup. The
    // list is already filled for this text on return, which lets callers read displayedItems
    // without running the message loop. Do not use the reference once the popup has been closed.
    SearchResults& openSearch (const juce::String& text)
    {
        auto& bar = *browser.toolbar;
        bar.searchField.setText (text, juce::dontSendNotification);
        bar.showPopup();
        auto* popup = bar.getPopup();
        EXPECT_NE (popup, nullptr);
        return *popup;
    }

    // Returns the first keyword of each entry in display order, not its title. That is why
    // expectations read "lfomodulator" for the entry titled "LFO".
    juce::StringArray listedTitles (const SearchResults& r) const
    {
        juce::StringArray titles;

        for (auto* c : r.displayedItems)
            titles.add (c->item.keywords[0]);

        return titles;
    }

    // Must stay declared before the browser, which takes the holder in its constructor. Members
    // are destroyed in reverse order, so the browser goes first and never outlives its holder.
    TreeHolder holder;
    MarkdownPreview browser { holder };
};
} // namespace

TEST (DocumentationSearchTest, TheListFindsNormalisedTermsHeaviestFirstAtMostFifty)
{
    auto root = rootNode();
    root.appendChild (node ("/lfo", "LFO", "lfomodulator", "A modulator", 10), nullptr);
    // Matches "lfomodulator" by its description alone, which normalises to
    // "thelfomodulatorswingsavalue". Its weight of 20 puts it ahead of the entry with the matching
    // keyword, which has 10.
    root.appendChild (node ("/modulators", "Modulators", "modulators", "The LFO modulator swings a value", 20), nullptr);
    // The 70 letters push the term beyond the 64 characters that normalising keeps. With a weight
    // of 30 this entry would lead the list if it matched, so a missing cut shows at once.
    root.appendChild (node ("/late", "Late", "late", juce::String::repeatedString ("x", 70) + " LFO modulator", 30), nullptr);

    // Weights of 100 to 159 lie above those of the three entries before, so a term that matches
    // everything still lists filters only.
    for (int i = 0; i < 60; ++i)
        root.appendChild (node ("/filters/f" + juce::String (i), "Filter " + juce::String (i), "filter" + juce::String (i), "A filter", 100 + i), nullptr);

    Browser b (root);

    // The expectedFirst field holds just the head of the list, in order; the entries after it are
    // covered by the count.
    struct Case
    {
        juce::String text;
        int expectedCount;
        juce::StringArray expectedFirst;
    };

    // The last two rows are links. Normalising drops "/", so "/lfo" treated as a plain term would
    // also find "/modulators"; the count of 1 shows that a text starting with "/" is compared with
    // the address instead.
    const Case cases[] = {
        // Lower case and without blanks, both the keyword and the description contain the term;
        // a mention after the 64th normalised character does not count.
        { "LFO Modulator", 2, { "modulators", "lfomodulator" } },
        // The 50 heaviest of 60 matches, heaviest first.
        { "filter", 50, { "filter59", "filter58", "filter57" } },
        // Only removed characters: every item matches, and the heaviest 50 show.
        { "  ", 50, { "filter59" } },
        { "/lfo", 1, { "lfomodulator" } },
        { "/nowhere", 0, {} },
    };

    for (const auto& c : cases)
    {
        auto& popup = b.openSearch (c.text);
        const auto titles = b.listedTitles (popup);

        EXPECT_EQ (titles.size(), c.expectedCount) << c.text;

        // Every entry shows its description, one below the other.
        for (int i = 0; i < popup.displayedItems.size(); ++i)
        {
            EXPECT_GT (popup.displayedItems[i]->getHeight(), 0) << c.text;

            if (i > 0)
            {
                // Entries are stacked with a gap of 2 pixels: one at y 0 with a height of 40 puts
                // the next at y 42.
                EXPECT_EQ (popup.displayedItems[i]->getY(), popup.displayedItems[i - 1]->getBottom() + 2) << c.text;
            }
        }

        // An empty list collapses the popup to height 0. Otherwise it is as tall as its content up
        // to 350: content of 200 gives 200, content of 900 gives 350.
        EXPECT_EQ (popup.getHeight(), c.expectedCount == 0 ? 0 : juce::jmin (popup.content.getHeight(), 350)) << c.text;

        for (int i = 0; i < c.expectedFirst.size(); ++i)
            EXPECT_EQ (titles[i], c.expectedFirst[i]) << c.text;

        // The 50 heaviest run from 159 down to 110, so "filter10" is the last one in and
        // "filter9", with 109, the first one out.
        if (c.text == "filter")
        {
            EXPECT_FALSE (titles.contains ("filter9")) << "the 51st match is listed";
            EXPECT_TRUE (titles.contains ("filter10"));
        }

        // The popup is closed so that the next case opens one for its own text.
        b.browser.closePopup();
    }
}

// In the second case backticks, brackets, parentheses, slash, backslash, asterisks and blanks go,
// while the dot stays. The third shows that the cut comes after the removal: 120 characters lose
// 40 blanks, and the remaining 80 are cut to 64, which is "ab" 32 times. Cutting first would leave
// only 43.
TEST (DocumentationSearchTest, NormalisingLowersRemovesMarkupAndBlanksAndKeeps64Characters)
{
    const struct
    {
        juce::String text, expected;
    } cases[] = {
        { "LFO Modulator", "lfomodulator" },
        { "`Synth.addNote()` [see](/x) \\ *B*", "synth.addnoteseexb" },
        { juce::String::repeatedString ("Ab ", 40), juce::String::repeatedString ("ab", 32) },
        { "   ", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SearchResults::normalise (c.text), c.expected) << c.text;
}

TEST (DocumentationSearchTest, StepsThroughThePageMatchesAndANewSearchStartsAtTheFirst)
{
    juce::String page = "# Long page\n\n";

    for (int i = 0; i < 80; ++i)
        page << "A line of text number " << i << "\n\n";

    auto root = rootNode();
    root.appendChild (node ("/long", "Long", "long", "A long page", -1, page), nullptr);
    Browser b (root);
    b.browser.navigateTo ("/long");
    // Lays the page out now, so that its height is known before the next check.
    b.browser.resized();
    // A viewport cannot scroll past the end of its content. The position checked below is only
    // reachable on a page much taller than the 600-pixel browser.
    ASSERT_GT (b.browser.internalComponent->getHeight(), 1000);

    auto& popup = b.openSearch ("text");
    // Replaces the matches found by ten made-up areas 100 pixels apart, the first at y 100 and the
    // tenth at y 1000. The expected positions then depend neither on fonts nor on line breaks.
    const auto tenMatches = [&popup] {
        popup.pageMatches.clearQuick();

        for (int i = 0; i < 10; ++i)
            popup.pageMatches.add ({ 10.0f, 100.0f + 100.0f * (float) i, 40.0f, 12.0f });
    };

    tenMatches();

    // triggerClick() only posts the click, so all three arrive while the message loop runs below,
    // and the label is read after that.
    for (int i = 0; i < 3; ++i)
        popup.nextButton.triggerClick();

    brindle::test::runMessageLoopFor (50);

    EXPECT_TRUE (popup.statusLabel.getText().endsWith ("3/10")) << popup.statusLabel.getText();
    EXPECT_TRUE (popup.statusLabel.getText().startsWith ("Search in current page:"));
    // No entry of the database matches "text", so the popup lists nothing and is just as high as
    // its row for the page matches.
    EXPECT_EQ (popup.getHeight(), 32);
    EXPECT_EQ (b.browser.internalComponent->highlightArea, popup.pageMatches[2]);
    // The third match lies at y 300. The view stops 32 pixels above it, the height of the popup,
    // so the popup does not cover the match.
    EXPECT_EQ (b.browser.viewport->getViewPositionY(), 300 - 32);

    // A new search forgets the position of the last one.
    popup.setSearchText ("line");
    // Runs the pending search at once. The search fills pageMatches anew, so the made-up areas
    // have to be put back after it and not before.
    popup.timerCallback();
    tenMatches();
    popup.nextButton.triggerClick();
    brindle::test::runMessageLoopFor (50);
    EXPECT_TRUE (popup.statusLabel.getText().endsWith ("1/10")) << popup.statusLabel.getText();

    // Back before any step of a new search goes to the last match.
    popup.timerCallback();
    tenMatches();
    // With no match chosen yet, Back wraps to the end of the list and shows 10/10.
    popup.prevButton.triggerClick();
    brindle::test::runMessageLoopFor (50);
    EXPECT_TRUE (popup.statusLabel.getText().endsWith ("10/10")) << popup.statusLabel.getText();
}

// Uses the real page search, where the test before works on made-up areas.
TEST (DocumentationSearchTest, FindsEachMatchOfThePageInOrderAndClosingClearsTheHits)
{
    juce::String page = "# Needles\n\n";

    for (int i = 0; i < 10; ++i)
        page << "Paragraph " << i << " hides a needle in its text.\n\n";

    auto root = rootNode();
    root.appendChild (node ("/needles", "Needles", "needles", "Ten needles", -1, page), nullptr);
    Browser b (root);
    b.browser.navigateTo ("/needles");
    b.browser.resized();

    auto& popup = b.openSearch ("needle");
    popup.timerCallback();
    // One match for each paragraph; the headline "Needles" adds none. The count is asserted
    // because the code below reads index 2.
    ASSERT_EQ (popup.pageMatches.size(), 10);

    // Stepping follows the order of the array, so each match has to lie strictly below the one
    // before for Next to move down the page.
    for (int i = 1; i < popup.pageMatches.size(); ++i)
        EXPECT_GT (popup.pageMatches[i].getY(), popup.pageMatches[i - 1].getY());

    for (int i = 0; i < 3; ++i)
        popup.nextButton.triggerClick();

    brindle::test::runMessageLoopFor (50);
    EXPECT_TRUE (popup.statusLabel.getText().endsWith ("3/10")) << popup.statusLabel.getText();
    EXPECT_EQ (b.browser.internalComponent->highlightArea, popup.pageMatches[2]);

    // Closing has to clean up in two places: the highlighted area of the page and the hits kept in
    // each element. Hits left behind would still belong to a search that is over.
    b.browser.closePopup();
    EXPECT_TRUE (b.browser.internalComponent->highlightArea.isEmpty());

    for (auto* e : b.browser.renderer.getElements())
        EXPECT_TRUE (e->searchResults.isEmpty());
}

TEST (DocumentationSearchTest, ABurstOfTypingSearchesOnceForItsLastText)
{
    auto root = rootNode();

    for (const auto* k : { "alpha", "alps", "beta" })
        root.appendChild (node ("/" + juce::String (k), k, k, "", -1), nullptr);

    Browser b (root);
    auto& popup = b.openSearch ("");
    // An empty field lists nothing, unlike a field of blanks, which matches every entry.
    ASSERT_TRUE (popup.displayedItems.isEmpty());

    // Each keystroke puts the search off again. The four texts would give different lists: "a"
    // matches all three entries, "al" and "alp" match two, and "alph" matches only "alpha", so the
    // result tells which text was searched.
    for (const auto* t : { "a", "al", "alp", "alph" })
        popup.setSearchText (t);

    EXPECT_TRUE (popup.isTimerRunning());
    EXPECT_TRUE (popup.displayedItems.isEmpty()) << "a keystroke searched at once";

    // The timer stops itself in its callback, so its end marks the moment the search has run.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&popup] { return ! popup.isTimerRunning(); }));
    EXPECT_EQ (b.listedTitles (popup), juce::StringArray ({ "alpha" }));

    // Stopped after the one search: nothing further comes.
    brindle::test::runMessageLoopFor (300);
    EXPECT_FALSE (popup.isTimerRunning());
}

TEST (DocumentationSearchTest, AnOpenPopupSearchesTheRebuiltDatabase)
{
    auto root = rootNode();
    root.appendChild (node ("/alpha", "Alpha", "alpha", "", -1), nullptr);
    Browser b (root);
    auto& popup = b.openSearch ("alpha");
    ASSERT_EQ (b.listedTitles (popup), juce::StringArray ({ "alpha" }));

    // Goes into the holder's own tree, which the rebuild reads. The weight of 500 makes the new
    // entry lead, so the order also shows that its weight was taken up.
    b.holder.content.appendChild (node ("/alphabet", "Alphabet", "alphabet", "", 500), nullptr);
    ASSERT_TRUE (b.holder.rebuildDatabase().wasOk());

    // Sets the same text a second time, and the popup has stayed open. The search must neither be
    // skipped as unchanged nor work on entries remembered from before the rebuild.
    popup.setSearchText ("alpha");
    popup.timerCallback();
    EXPECT_EQ (b.listedTitles (popup), juce::StringArray ({ "alphabet", "alpha" }));
}

TEST (DocumentationSearchTest, UpAndDownWalkTheListAndReturnOpensTheSelectedPage)
{
    auto root = rootNode();

    // Weights of 30, 29 and 28 fix the order of the list as p0, p1, p2, on which the steps below
    // rely.
    for (int i = 0; i < 3; ++i)
        root.appendChild (node ("/p" + juce::String (i), "P" + juce::String (i), "page" + juce::String (i), "", 30 - i, "# Page " + juce::String (i)), nullptr);

    Browser b (root);
    auto& bar = *b.browser.toolbar;
    auto& popup = b.openSearch ("page");
    ASSERT_EQ (popup.displayedItems.size(), 3);

    const auto down = juce::KeyPress (juce::KeyPress::downKey);
    const auto up = juce::KeyPress (juce::KeyPress::upKey);
    // Nothing is selected when the popup opens, so the first Down takes the first entry rather
    // than the second.
    EXPECT_TRUE (bar.keyPressed (down, nullptr));
    EXPECT_EQ (popup.getSelectedItem(), popup.displayedItems[0]);
    bar.keyPressed (down, nullptr);
    EXPECT_EQ (popup.getSelectedItem(), popup.displayedItems[1]);
    // The selection by key uses the same hover mark as the mouse, so it must leave the old entry
    // when it reaches the new one.
    EXPECT_TRUE (popup.displayedItems[1]->hover);
    EXPECT_FALSE (popup.displayedItems[0]->hover);
    bar.keyPressed (up, nullptr);
    EXPECT_EQ (popup.getSelectedItem(), popup.displayedItems[0]);
    bar.keyPressed (up, nullptr);
    // Up from the first entry gives up the selection instead of wrapping to the last one, and the
    // next Down starts at the top again.
    EXPECT_EQ (popup.getSelectedItem(), nullptr);
    bar.keyPressed (down, nullptr);
    EXPECT_EQ (popup.getSelectedItem(), popup.displayedItems[0]);

    // The text "page" is no link, so Return opens a page here only because an entry is selected.
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr));
    EXPECT_EQ (b.browser.renderer.getLastLink().toString (L::Path), "/p0");
    EXPECT_TRUE (b.browser.renderer.getText().startsWith ("# Page 0"));

    // The popup goes afterwards, not inside the key handler of its own entry.
    EXPECT_NE (b.browser.currentPopup, nullptr);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&b] { return b.browser.currentPopup == nullptr; }));
}

TEST (DocumentationContentsTest, ShowsTitledEntriesOpensASingleChapterAndFollowsThePage)
{
    Browser b (guideTree());
    auto& toc = *b.browser.toc;

    ASSERT_EQ (toc.rootItem->getNumSubItems(), 1);
    auto* guide = toc.rootItem->getSubItem (0);
    // The guide is the only chapter and opens by itself. The count below depends on that, since a
    // closed entry holds no sub items.
    EXPECT_TRUE (guide->isOpen());
    ASSERT_EQ (guide->getNumSubItems(), 2) << "an entry without a title is shown";

    b.browser.navigateTo ("/guide/play");
    // The tree hands out its base item type; the cast reaches the database item behind it and
    // gives null when nothing is selected.
    auto* selected = dynamic_cast<TreeItem*> (toc.tree.getSelectedItem (0));
    ASSERT_NE (selected, nullptr);
    EXPECT_EQ (selected->item.tocString, "Play");
    EXPECT_EQ (b.browser.renderer.getText(), "# Play\nPlay a note");

    // A link no entry has leaves the selection.
    b.browser.navigateTo ("/nowhere");
    EXPECT_EQ (toc.tree.getSelectedItem (0), selected);

    EXPECT_GE (b.browser.toc->getWidth(), 300);
}

// The database's switch decides whether a page shown ends with the footer to the next page.
TEST (DocumentationContentsTest, APageEndsWithTheContentFooterOnlyWhenTheDatabaseSwitchesItOn)
{
    // The switch is set before a preview exists and before a page is shown. The Browser fixture
    // creates the holder and the preview in one go, so it cannot be used here.
    for (const bool footerOn : { false, true })
    {
        TreeHolder holder (guideTree());
        holder.setCreateFooter (footerOn);
        MarkdownPreview preview (holder);
        preview.setSize (1000, 600);
        preview.navigateTo ("/guide/setup");

        auto& renderer = preview.renderer;
        ASSERT_FALSE (renderer.getElements().isEmpty());
        // The footer counts as an element of the page and must be the last one; without it the
        // cast gives null.
        auto* footer = dynamic_cast<MarkdownParser::ContentFooter*> (renderer.getElements().getLast());
        EXPECT_EQ (footer != nullptr, footerOn);

        if (footer != nullptr)
        {
            // "Play" follows "Setup" in the guide, so the footer of the setup page has to name it.
            EXPECT_EQ (MarkdownParser::ContentFooter::getFooterData (renderer).nextTitle, "Play");
        }
    }
}

TEST (DocumentationContentsTest, ReturnOpensTheSelectedEntryNotTheNewest)
{
    Browser b (guideTree());
    auto& toc = *b.browser.toc;
    auto* guide = toc.rootItem->getSubItem (0);
    auto* setup = guide->getSubItem (0);

    // The newest entry is "Play"; the selection is "Setup".
    setup->setSelected (true, true);
    EXPECT_TRUE (toc.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &toc.tree));
    EXPECT_EQ (b.browser.renderer.getLastLink().toString (L::Path), "/guide/setup");
    EXPECT_EQ (b.browser.renderer.getText(), "# Setup\nPlug it in");

    // Opening from the contents tree goes through the history like any other navigation, so a
    // single undo has to leave the page.
    b.browser.renderer.navigationHistory.undo();
    EXPECT_NE (b.browser.renderer.getText(), "# Setup\nPlug it in");

    // A key the tree has no use for must be reported as not handled, so that it can reach other
    // components.
    EXPECT_FALSE (toc.keyPressed (juce::KeyPress ('a'), &toc.tree));
}

TEST (DocumentationBrowserTest, ResolversFromAnotherThreadAreSwappedOnTheMessageThread)
{
    Browser b (guideTree());
    auto& renderer = b.browser.renderer;
    const auto expected = renderer.getNumLinkResolvers();
    ASSERT_EQ (expected, 2);

    // Emptying the renderer first makes the swap visible: the count can only return to 2 when the
    // resolvers are added again.
    renderer.clearResolvers();
    std::thread worker ([&b] { b.browser.resolversChanged(); });
    worker.join();

    // The worker has ended and the message loop has not run since, so a count other than 0 could
    // only come from the worker thread itself.
    EXPECT_EQ (renderer.getNumLinkResolvers(), 0) << "the renderer was changed on the worker";

    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&renderer, expected] { return renderer.getNumLinkResolvers() == expected; }));
    EXPECT_TRUE (b.browser.navigateTo ("/guide/setup"));
    EXPECT_EQ (renderer.getText(), "# Setup\nPlug it in");
}

TEST (DocumentationBrowserTest, LaysOutItsPartsByTheViewOptions)
{
    Browser b (guideTree());
    auto& browser = b.browser;
    auto& bar = *browser.toolbar;

    // With all options on, the bar takes the top 46 pixels over the full width and the contents
    // column starts right below it. The page begins 32 pixels to the right of that column.
    browser.setViewOptions (MarkdownPreview::All);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1000, 46));
    EXPECT_EQ (browser.toc->getY(), 46);
    EXPECT_EQ (browser.viewport->getX(), browser.toc->getRight() + 32);
    // 800 pixels is the page width at a zoom of 1; a narrower viewport makes it smaller.
    EXPECT_LE (browser.internalComponent->getWidth(), 800);

    // The contents button hides the column and lays the browser out at once.
    bar.contentsButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    // Without the column only the margin of 32 pixels is left of the page.
    EXPECT_EQ (browser.viewport->getX(), 32);
    bar.contentsButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (browser.viewport->getX(), browser.toc->getRight() + 32);

    // The bar alone: the scheme and drag-mode buttons only.
    browser.setViewOptions (MarkdownPreview::TopBar);
    EXPECT_TRUE (bar.schemeButton.isVisible());
    EXPECT_TRUE (bar.dragModeButton.isVisible());

    // The casts give the buttons and the field one common type, which the braced list needs.
    for (auto* c : { (juce::Component*) &bar.contentsButton, (juce::Component*) &bar.backButton, (juce::Component*) &bar.forwardButton,
                     (juce::Component*) &bar.editButton, (juce::Component*) &bar.searchField, (juce::Component*) &bar.homeButton })
        EXPECT_FALSE (c->isVisible()) << c->getName();

    EXPECT_EQ (browser.toc->getWidth(), 0);

    // Without the bar the page starts at the top; a browser too narrow gives it no width.
    browser.setViewOptions (0);
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (browser.viewport->getY(), 16);
    // At a width of 40 the margins leave no room for the page. Both widths have to stop at 0 and
    // must not turn negative.
    browser.setSize (40, 100);
    EXPECT_EQ (browser.viewport->getWidth(), 0);
    EXPECT_EQ (browser.internalComponent->getWidth(), 0);
}

TEST (DocumentationBrowserTest, ALinkTypedInTheFieldOpensOnReturn)
{
    Browser b (guideTree());
    auto& bar = *b.browser.toolbar;
    const auto ret = juce::KeyPress (juce::KeyPress::returnKey);

    // Without "/" and without a selected result Return does nothing.
    b.openSearch ("setup");
    const auto before = b.browser.renderer.getText();
    // Return counts as handled even when it opens nothing, so the key does not travel on to other
    // components.
    EXPECT_TRUE (bar.keyPressed (ret, nullptr));
    EXPECT_EQ (b.browser.renderer.getText(), before);
    b.browser.closePopup();

    b.openSearch ("/guide/setup");
    // A text starting with "/" is opened as a link without a selected result. The field and the
    // popup are cleared within the call, so no message loop is run before the checks.
    EXPECT_TRUE (bar.keyPressed (ret, nullptr));
    EXPECT_EQ (b.browser.renderer.getText(), "# Setup\nPlug it in");
    EXPECT_EQ (bar.searchField.getText(), "");
    EXPECT_EQ (b.browser.currentPopup, nullptr);

    // Escape closes the popup.
    b.openSearch ("x");
    // Serves only as the argument of the callback; it is not the editor of the search field.
    juce::TextEditor editor;
    bar.textEditorEscapeKeyPressed (editor);
    EXPECT_EQ (b.browser.currentPopup, nullptr);
}

TEST (DocumentationBrowserTest, TheCopyKeyCopiesTheSelectedElementsOnly)
{
    Browser b (guideTree());
    b.browser.navigateTo ("/guide/play");
    const auto copyKey = juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0);

    // A known text makes it visible when the copy key leaves the clipboard alone.
    juce::SystemClipboard::copyTextToClipboard ("kept");
    // With nothing selected the key is still taken, but the clipboard must not be emptied.
    EXPECT_TRUE (b.browser.keyPressed (copyKey));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "kept");

    const auto& elements = b.browser.renderer.getElements();
    ASSERT_EQ (elements.size(), 2);
    // Sets the flag that dragging in select mode would set. Element 0 is the headline, element 1
    // the paragraph, and the copied text ends with a line break.
    elements[1]->selected = true;
    EXPECT_TRUE (b.browser.keyPressed (copyKey));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Play a note\n");

    // Without the command modifier the letter is an ordinary key and is passed on.
    EXPECT_FALSE (b.browser.keyPressed (juce::KeyPress ('c')));
}

TEST (DocumentationBrowserTest, TheDragModeButtonSwitchesBetweenSelectingAndScrolling)
{
    Browser b (guideTree());
    auto& bar = *b.browser.toolbar;
    auto& page = *b.browser.internalComponent;

    EXPECT_FALSE (page.selectMode);
    bar.dragModeButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_TRUE (page.selectMode);
    // Selecting and scrolling both use a drag, so switching one on has to switch the other off.
    EXPECT_EQ (b.browser.viewport->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
    bar.dragModeButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_FALSE (page.selectMode);
    EXPECT_EQ (b.browser.viewport->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);

    // The scheme button turns the page light and back.
    bar.schemeButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (page.styleData.bgColour, juce::Colour (0xffeeeeee));
    EXPECT_EQ (b.browser.renderer.getStyleData().textColour, juce::Colour (0xff333333));
    bar.schemeButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    // Compares with a freshly made style, so the second click has to restore the default
    // background itself.
    EXPECT_EQ (b.browser.renderer.getStyleData().bgColour, MarkdownLayout::StyleData().bgColour);
}

TEST (DocumentationPageTest, ZoomIsClampedAndNarrowsThePageToTheViewport)
{
    Browser b (guideTree());
    auto& page = *b.browser.internalComponent;
    // The room next to the scroll bar is the upper limit for the page width at any zoom.
    const auto available = b.browser.viewport->getWidth() - b.browser.viewport->getScrollBarThickness();

    struct Case
    {
        float request, expectedZoom;
    };

    // A gesture that is no number leaves the zoom as it was.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // The order matters, since the zoom carries over from one row to the next: the row that is no
    // number expects the 0.75 set before it. Such a value compares false with both limits and
    // would slip through a plain clamp.
    for (const auto c : { Case { 0.1f, 0.5f }, Case { 0.75f, 0.75f }, Case { nan, 0.75f }, Case { 9.0f, 3.0f } })
    {
        page.setZoomFactor (c.request);
        EXPECT_FLOAT_EQ (page.getZoomFactor(), c.expectedZoom) << c.request;
        EXPECT_FLOAT_EQ (page.styleData.fontSize, 18.0f * c.expectedZoom);
        // The page wants 800 pixels times the zoom. At 0.5 that is 400; at 3.0 it is 2400, more
        // than the whole browser, so the available width decides.
        EXPECT_EQ (page.getWidth(), juce::jmin (juce::roundToInt (800.0f * c.expectedZoom), available)) << c.request;
    }
}

TEST (DocumentationPageTest, ZoomKeepsTheSourceLineAtTheTopOfTheView)
{
    Browser b (guideTree());
    auto& page = *b.browser.internalComponent;
    auto& r = b.browser.renderer;

    juce::StringArray lines { "# Page", "" };

    for (int i = 0; i < 40; ++i)
        lines.addArray ({ "## Part " + juce::String (i), "", "Text of part " + juce::String (i) + ".", "" });

    // A last element taller than the view.
    lines.add (juce::String::repeatedString ("closing words ", 1500));

    page.setNewText (lines.joinIntoString ("\n"), true);
    brindle::test::runMessageLoopFor (50);

    const auto lastStart = r.getElements().getLast()->lineNumber;

    struct Case
    {
        const char* name;
        int line;
        float zoom;
    };

    for (const auto& c : { Case { "a headline", 2 + 4 * 20, 1.5f }, Case { "the last element", lastStart, 2.0f } })
    {
        SCOPED_TRACE (c.name);
        // Rounds up because the view moves in whole pixels. For a line at 1234.3 a position of
        // 1234 would still lie in the element above, and the line read back would be the wrong
        // one.
        b.browser.viewport->setViewPosition (0, (int) std::ceil (r.getYForLineNumber (c.line)));
        ASSERT_GT (b.browser.viewport->getViewPositionY(), 0);
        ASSERT_EQ (r.getLineNumberForY ((float) b.browser.viewport->getViewPositionY()), c.line);

        // The page grows or shrinks around the line: the view keeps it at the top, to the pixel.
        const auto before = b.browser.viewport->getViewPositionY();
        page.setZoomFactor (c.zoom);
        brindle::test::runMessageLoopFor (50);
        // Guards the next check: had the view not moved at all, the zoom would not have been put
        // to the test.
        EXPECT_NE (b.browser.viewport->getViewPositionY(), before);
        EXPECT_NEAR ((float) b.browser.viewport->getViewPositionY(), r.getYForLineNumber (c.line), 1.0f);
        // Returns to a zoom of 1, so that the next case measures its position under the same
        // conditions.
        page.setZoomFactor (1.0f);
        brindle::test::runMessageLoopFor (50);
    }
}
} // namespace norvo

namespace norvo
{
TEST (DocumentationPageTest, TheLinkOfAPositionTakesTheAnchorOfTheHeadlineAboveIt)
{
    auto root = rootNode();
    root.appendChild (node ("/page", "Page", "page", "", -1, "# First\n\nSome text\n\n## Second part\n\nMore text\n\nAnd more"), nullptr);
    Browser b (root);
    b.browser.navigateTo ("/page");
    auto& page = *b.browser.internalComponent;
    const auto& elements = b.browser.renderer.getElements();
    ASSERT_GE (elements.size(), 4);

    const auto width = (float) page.getWidth();
    // Adds up margins and heights from the top and drops the fraction at each step. A margin of
    // 10.5 and a height of 20.7 give 10 + 20 = 30, not 31.
    const auto bottomOf = [&] (int index) {
        int y = 0;

        for (int i = 0; i <= index; ++i)
            y = (int) ((float) y + elements[i]->getTopMargin()) + (int) elements[i]->getHeightForWidth (width);

        return y;
    };

    // Above the second headline the first counts, which starts the page: no anchor.
    EXPECT_EQ (page.getLinkAtY (1).anchor, "");
    // The bottom of "Some text" is the last position above the second headline, so the first
    // headline still counts there.
    EXPECT_EQ (page.getLinkAtY (bottomOf (1)).anchor, "");
    // One pixel below the second headline its anchor applies. The anchor is the title in lower
    // case with a hyphen for the blank.
    EXPECT_EQ (page.getLinkAtY (bottomOf (2) + 1).toString (L::PathAnchor), "/page#second-part");
}

TEST (DocumentationBrowserTest, AMissingCacheAsksTheBrowserForARebuild)
{
    // Claims to use a cache but names a folder that is not expected to exist, and has no content
    // tree to fall back on as TreeHolder does.
    struct MissingCacheHolder : public MarkdownDatabaseHolder
    {
        MissingCacheHolder() { setDatabase (std::make_unique<MarkdownDataBase>()); }
        void addResolversTo (ContentProcessor&) override {}
        void addItemGenerators() override {}
        juce::File getCachedDocumentationFolder() const override { return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-docs"); }
        juce::File getDocumentationRootFolder() const override { return {}; }
        bool usesCachedDatabase() const override { return true; }
    };

    // Counts the requests instead of acting on them. The override is not in effect while the base
    // constructor runs, so a request is only counted when it comes later, from the message loop.
    struct CountingBrowser : public MarkdownPreview
    {
        using MarkdownPreview::MarkdownPreview;
        void rebuildDatabaseRequested() override { ++requests; }
        int requests = 0;
    };

    MissingCacheHolder holder;
    holder.rebuildDatabase();
    // The rebuild has to record the missing cache before a browser is made, because the browser is
    // expected to react to that state.
    ASSERT_TRUE (holder.isCacheMissing());

    CountingBrowser browser (holder);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&browser] { return browser.requests > 0; }));
    EXPECT_EQ (browser.requests, 1);
}
} // namespace norvo

namespace norvo
{
namespace
{
// Makes an event to be passed straight to a mouse handler, so no real pointer moves. Both
// positions are relative to the component. The dragged flag is given separately because JUCE reads
// it, and not the distance, when asked whether the mouse was dragged since the press.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPos, now, 1, dragged };
}
} // namespace

TEST (DocumentationSearchTest, AClickOpensTheEntryButADraggedOneDoesNot)
{
    auto root = rootNode();
    root.appendChild (node ("/p", "P", "page", "A page", -1, "# The page"), nullptr);
    Browser b (root);
    auto& popup = b.openSearch ("page");
    ASSERT_EQ (popup.displayedItems.size(), 1);
    auto& entry = *popup.displayedItems[0];
    const juce::Point<float> p (20.0f, 5.0f);

    entry.mouseDown (mouseAt (entry, p, p, false));
    EXPECT_TRUE (entry.pressed);
    // Released 40 pixels below the press and flagged as dragged: the entry lets go of its pressed
    // state but opens nothing.
    entry.mouseUp (mouseAt (entry, p + juce::Point<float> (0.0f, 40.0f), p, true));
    EXPECT_FALSE (entry.pressed);
    EXPECT_NE (b.browser.renderer.getText(), "# The page");

    entry.mouseDown (mouseAt (entry, p, p, false));
    entry.mouseUp (mouseAt (entry, p, p, false));
    EXPECT_EQ (b.browser.renderer.getText(), "# The page");
}

TEST (DocumentationPageTest, DraggingInSelectModeSelectsTheElementsItSpans)
{
    auto root = rootNode();
    root.appendChild (node ("/page", "Page", "page", "", -1, "# Top\n\nFirst text\n\nSecond text\n\nThird text"), nullptr);
    Browser b (root);
    b.browser.navigateTo ("/page");
    auto& page = *b.browser.internalComponent;
    page.selectMode = true;

    const auto& elements = b.browser.renderer.getElements();
    ASSERT_EQ (elements.size(), 4);
    const auto width = (float) page.getWidth();
    juce::Array<int> tops;
    int top = 0;

    // Notes where each element starts by adding the margins and heights of those before it, so the
    // drag below can aim inside chosen elements whatever the fonts measure.
    for (auto* e : elements)
    {
        tops.add (top);
        top += (int) (e->getTopMargin() + e->getHeightForWidth (width));
    }

    // From inside the second element to inside the third.
    const juce::Point<float> from (30.0f, (float) tops[1] + 3.0f);
    const juce::Point<float> to (200.0f, (float) tops[2] + 3.0f);
    page.mouseDown (mouseAt (page, from, from, false));
    page.mouseDrag (mouseAt (page, to, from, true));
    // From x 30 to x 200 makes a width of 170. Both ends lie 3 pixels into their element, so the
    // height is just the distance between the two tops.
    EXPECT_EQ (page.selectionArea, juce::Rectangle<int> (30, tops[1] + 3, 170, tops[2] - tops[1]));

    for (int i = 0; i < elements.size(); ++i)
        EXPECT_EQ (elements[i]->selected, i == 1 || i == 2) << i;

    // Releasing keeps the selection for the copy key; a new press without a drag clears it.
    page.mouseUp (mouseAt (page, to, from, true));
    // The drawn area and the selected flags end at different times: the area goes on release, the
    // flags stay until the next press.
    EXPECT_TRUE (page.selectionArea.isEmpty());
    EXPECT_TRUE (elements[1]->selected);

    page.mouseDown (mouseAt (page, from, from, false));

    for (auto* e : elements)
        EXPECT_FALSE (e->selected);
}
} // namespace norvo

namespace norvo
{
TEST (DocumentationBrowserTest, TheLinkMenuOffersTheEditingToolsOnlyWhileEditing)
{
    struct EditingBrowser : public MarkdownPreview
    {
        using MarkdownPreview::MarkdownPreview;

        // Records the call instead of opening an editor. The suffix shows whether the page of the
        // link or the text currently shown was to be edited.
        void editPage (const DocumentationLink& l, bool shownText) override
        {
            edits.add (l.toString (DocumentationLink::PathAnchor) + (shownText ? " (shown text)" : ""));
        }

        juce::StringArray edits;
    };

    TreeHolder holder (guideTree());
    EditingBrowser browser (holder);

    const auto menu = [&browser] {
        juce::PopupMenu m;
        browser.addContextMenuItems (m);
        juce::StringArray entries;

        // Lists each entry as its ID and text. A section heading has the ID 0, which is where "0
        // Editing Tools" comes from.
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            entries.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);

        return entries;
    };

    EXPECT_EQ (menu(), juce::StringArray ({ "1002 Copy link" }));

    browser.editingEnabled = true;
    EXPECT_EQ (menu(), juce::StringArray ({ "1002 Copy link", "0 Editing Tools", "1000 Edit this page in new editor tab",
                                            "1001 Create markdown formatted link", "1003 Show file", "1004 Debug current content" }));

    const L link ({}, "/guide/setup#intro");

    struct Case
    {
        int result;
        juce::String clipboard;
        juce::StringArray edits;
    };

    // "kept" stands for an untouched clipboard. Editing passes the link on with its anchor, while
    // debugging passes an empty link and asks for the shown text, so only the suffix is recorded.
    const Case cases[] = {
        { MarkdownPreview::CopyLink, "/guide/setup#intro", {} },
        { MarkdownPreview::EditPage, "kept", { "/guide/setup#intro" } },
        { MarkdownPreview::DebugContent, "kept", { " (shown text)" } },
        // Results the browser does not know, such as the page's own Back, change nothing.
        { 1, "kept", {} },
        { 0, "kept", {} },
    };

    for (const auto& c : cases)
    {
        // Both records are reset for each case, so that a leftover from the row before cannot pass
        // as a result.
        juce::SystemClipboard::copyTextToClipboard ("kept");
        browser.edits.clear();
        browser.performContextMenuAction (c.result, link);
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), c.clipboard) << c.result;
        EXPECT_EQ (browser.edits, c.edits) << c.result;
    }

    browser.performContextMenuAction (MarkdownPreview::CreateMarkdownLink, link);
    const auto reference = juce::SystemClipboard::getTextFromClipboard();
    // Only the frame and the target are checked; the title between the brackets is left open.
    EXPECT_TRUE (reference.startsWith ("[") && reference.endsWith ("](/guide/setup#intro)")) << reference;
}

TEST (DocumentationPageTest, AFailedParseShowsItsMessageUntilTheNextPageAndTheContentsKeepTheirEntry)
{
    auto root = guideTree();
    // The code block is never closed, which makes the parser fail. getChild() returns a handle to
    // the guide itself, so the page is added to the tree in use.
    root.getChild (0).appendChild (node ("/guide/broken", "Broken", "broken", "", -1, "# Broken\n\n```cpp\nint x;\n"), nullptr);
    Browser b (root);
    auto& page = *b.browser.internalComponent;
    auto& toc = *b.browser.toc;

    b.browser.navigateTo ("/guide/setup");
    auto* setup = toc.tree.getSelectedItem (0);
    ASSERT_NE (setup, nullptr);

    b.browser.navigateTo ("/guide/broken");
    EXPECT_EQ (page.errorMessage, "end tag ``` missing");
    // The broken page has an entry of its own in the contents, yet the selection stays with the
    // last page that could be shown.
    EXPECT_EQ (toc.tree.getSelectedItem (0), setup);

    // White and headline pixels in the view.
    const auto count = [&] {
        const auto shot = page.createComponentSnapshot (b.browser.viewport->getViewArea());
        std::pair<int, int> n;

        for (int y = 0; y < shot.getHeight(); ++y)
        {
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto c = shot.getPixelAt (x, y);
                n.first += c.getBrightness() > 0.9f && c.getSaturation() < 0.1f ? 1 : 0;
                n.second += c == page.styleData.headlineColour ? 1 : 0;
            }
        }

        return n;
    };

    // The message stands alone, white in the middle of the view: no headline is drawn.
    const auto [white, headline] = count();
    EXPECT_GT (white, 20);
    EXPECT_EQ (headline, 0);

    b.browser.navigateTo ("/guide/play");
    EXPECT_EQ (page.errorMessage, "");
    EXPECT_EQ (dynamic_cast<TreeItem*> (toc.tree.getSelectedItem (0))->item.tocString, "Play");
    // Also proves that the method finds headline pixels when there are some, which gives the count
    // of 0 above its meaning.
    EXPECT_GT (count().second, 20) << "the page is drawn again";
}

TEST (DocumentationContentsTest, AnAlwaysOpenEntryKeepsItsChildrenWhenClosed)
{
    auto root = rootNode();

    // Two chapters are needed: a single one would open by itself, and the effect of the property
    // could not be told apart from that.
    for (const auto& [url, alwaysOpen] : { std::pair { "/fixed", true }, std::pair { "/loose", false } })
    {
        auto chapter = node (url, juce::String (url).substring (1), "", "", -1);
        chapter.setProperty (Ids::AlwaysOpen, alwaysOpen, nullptr);
        chapter.appendChild (node (juce::String (url) + "/page", "Page", "page", "", -1), nullptr);
        root.appendChild (chapter, nullptr);
    }

    Browser b (root);
    auto& toc = *b.browser.toc;
    ASSERT_EQ (toc.rootItem->getNumSubItems(), 2);
    auto* fixed = toc.rootItem->getSubItem (0);
    auto* loose = toc.rootItem->getSubItem (1);

    EXPECT_TRUE (fixed->isOpen()) << "an always-open entry opens by itself";
    EXPECT_EQ (fixed->getNumSubItems(), 1);
    // Opening creates the sub items, so the entry has something to lose when it is closed below.
    loose->setOpen (true);
    EXPECT_EQ (loose->getNumSubItems(), 1);

    fixed->setOpen (false);
    loose->setOpen (false);
    // Both were closed in the same way. The always-open entry keeps its sub item, while the other
    // drops its own and would have to create them again.
    EXPECT_EQ (fixed->getNumSubItems(), 1);
    EXPECT_EQ (loose->getNumSubItems(), 0);
}
} // namespace norvo

namespace norvo
{
TEST (DocumentationPageTest, ALinkWithAnAnchorLandsOnItsHeadlineAndScrollingMovesTheContentsEntry)
{
    juce::String text = "# Long\n\n";

    for (int i = 0; i < 40; ++i)
        text << "## Part " << i << "\n\nThe text of part " << i << ".\n\n";

    auto root = rootNode();
    auto long_ = node ("/long", "Long", "long", "", -1, text);

    // These entries link to headlines inside the long page and have no content of their own, so
    // the contents tree can follow the position within a single page.
    for (const auto* anchor : { "part-10", "part-30" })
        long_.appendChild (node ("/long#" + juce::String (anchor), anchor, "", "", -1), nullptr);

    root.appendChild (long_, nullptr);
    root.appendChild (node ("/short", "Short", "short", "", -1, "# Short\n\nA short page"), nullptr);
    Browser b (root);
    auto& viewport = *b.browser.viewport;
    auto& toc = *b.browser.toc;

    // Looks a headline up by its anchor, which includes the "#", and returns -1 when there is
    // none. The check for a value above 0 therefore also covers a missing headline.
    const auto anchorY = [&b] (const juce::String& anchor) {
        for (auto* e : b.browser.renderer.getElements())
            if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e); h != nullptr && h->getAnchor() == anchor)
                return (int) h->anchorY;

        return -1;
    };

    const auto selectedTitle = [&toc] {
        auto* item = dynamic_cast<TreeItem*> (toc.tree.getSelectedItem (0));
        return item != nullptr ? item->item.tocString : juce::String();
    };

    b.browser.navigateTo ("/long#part-30");
    brindle::test::runMessageLoopFor (50);
    ASSERT_GT (anchorY ("#part-30"), 0);
    // Near the end the headline cannot reach the top of the view. With an anchor at 3000, a page
    // of 3300 and a view of 550 the position stops at 2750.
    EXPECT_EQ (viewport.getViewPositionY(), juce::jmin (anchorY ("#part-30"), b.browser.internalComponent->getHeight() - viewport.getViewHeight()));
    EXPECT_EQ (selectedTitle(), "part-30");

    // Scrolling to a headline selects its entry; the headline at the top counts once passed.
    viewport.setViewPosition (0, anchorY ("#part-10") + 5);
    EXPECT_EQ (selectedTitle(), "part-10");

    // A page without an anchor starts at the top.
    b.browser.navigateTo ("/short");
    // The view was far down the long page, so position 0 shows that it was moved back and not
    // merely left alone.
    brindle::test::runMessageLoopFor (50);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_EQ (selectedTitle(), "Short");
}
} // namespace norvo

namespace norvo
{
TEST (DocumentationBrowserTest, ALinkTypedIntoTheFieldIsOneStepOfTheHistory)
{
    Browser b (guideTree());
    auto& bar = *b.browser.toolbar;
    b.browser.navigateTo ("/guide/play");

    // Opening the editor also brings up the popup, as a click into the field would; openSearch()
    // sets the text without an editor.
    bar.searchField.showEditor();
    auto* editor = bar.searchField.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (b.browser.currentPopup, nullptr);
    editor->setText ("/guide/setup", true);

    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor));
    EXPECT_EQ (b.browser.renderer.getText(), "# Setup\nPlug it in");
    // The editor closes while the key is handled, which must not open the typed link a second
    // time.
    EXPECT_EQ (bar.searchField.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (bar.searchField.getText(), "");
    EXPECT_EQ (b.browser.currentPopup, nullptr);

    // One Back leads to the page before.
    bar.backButton.triggerClick();
    brindle::test::runMessageLoopFor (20);
    EXPECT_EQ (b.browser.renderer.getText(), "# Play\nPlay a note");
}
} // namespace norvo

namespace norvo
{
TEST (DocumentationBrowserTest, TheMouseSideButtonsGoBackAndForwardAndCloseTheSearch)
{
    Browser b (guideTree());
    // Gives the browser a native window, so that the clicks can arrive the way those of a real
    // mouse do.
    b.browser.addToDesktop (0);
    b.browser.setVisible (true);
    b.browser.navigateTo ("/guide/setup");
    b.browser.navigateTo ("/guide/play");
    b.openSearch ("setup");
    ASSERT_NE (b.browser.currentPopup, nullptr);

    // low on the page, clear of the popup under the search field
    const auto onPage = b.browser.viewport->getBounds().getBottomLeft() + juce::Point<int> (20, -20);
    auto* under = b.browser.getComponentAt (onPage);
    ASSERT_NE (under, nullptr);
    // A click on the popup itself would not show that a side button pressed over the page closes
    // the search.
    ASSERT_FALSE (under == b.browser.currentPopup.get() || b.browser.currentPopup->isParentOf (under));

    struct Step
    {
        unsigned int button;
        const char* text;
    };

    // The history holds Setup and then Play, so button 8 goes back to Setup, 9 forward to Play and
    // 8 back again. Only the first step finds the popup open; the later ones check that it stays
    // closed.
    for (const auto& [button, text] : { Step { 8, "# Setup\nPlug it in" }, Step { 9, "# Play\nPlay a note" }, Step { 8, "# Setup\nPlug it in" } })
    {
        SCOPED_TRACE (button);
        ASSERT_TRUE (brindle::test::clickXButton (b.browser, onPage, button));
        // The click travels through the window system, so the page is awaited rather than read at
        // once.
        EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return b.browser.renderer.getText() == text; }));
        EXPECT_EQ (b.browser.currentPopup.get(), nullptr);
    }

    b.browser.removeFromDesktop();
}
} // namespace norvo

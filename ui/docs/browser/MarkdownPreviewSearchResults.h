#pragma once

#include "ui/docs/browser/MarkdownPreviewTopbar.h"

#include <vector>

namespace norvo
{
/** The popup under the search field: the matches of the typed text in the shown page, stepped
    through with two buttons, and the heaviest pages (at most 50) whose keywords, description or
    title contain it; a text starting with "/" lists the one page of that link. The search runs
    200 ms after the last keystroke. Message thread. */
class MarkdownPreview::Topbar::SearchResults : public juce::Component,
                                               public juce::Timer,
                                               public juce::Button::Listener
{
public:
    static constexpr int maxResults = 50;
    static constexpr int debounceMs = 200;
    static constexpr int barHeight = 32;
    static constexpr int maxListHeight = 350;

    /** One listed page: its first keyword as title and its description as markdown. */
    class ItemComponent : public juce::Component
    {
    public:
        explicit ItemComponent (const MarkdownDataBase::Item& item);

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

        /** Opens the page in the enclosing browser and closes the popup afterwards. */
        void gotoLink();

        bool hover = false;
        bool pressed = false;
        juce::Rectangle<int> titleArea;
        MarkdownRenderer renderer;
        int cachedHeight = 0;
        MarkdownDataBase::Item item;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ItemComponent)
    };

    /** What the list search compares: lower case without "\/[]()`* ", at most 64 characters. */
    static juce::String normalise (const juce::String& text);

    explicit SearchResults (Topbar& owner);
    ~SearchResults() override;

    /** Sets the text and restarts the 200 ms wait; the keyboard position goes back to the top. */
    void setSearchText (const juce::String& text);

    /** Down (next) or Up through the list, wrapping. */
    void selectNextItem (bool next);

    ItemComponent* getSelectedItem() const { return selection.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    /** Forgets the items read from the database, which was rebuilt. */
    void databaseChanged();

    /** Shows the status of the in-page matches: "No matches" or "Search in current page:n/m". */
    void refreshStatus();

    juce::String searchText;
    juce::Array<ItemComponent*> displayedItems;
    juce::OwnedArray<ItemComponent> ownedItems;
    juce::Viewport viewport;
    juce::Component content;
    juce::DropShadower shadow;
    TopbarPaths paths;
    NorvoShapeButton nextButton;
    NorvoShapeButton prevButton;
    juce::Label statusLabel;
    int currentMatch = -1;
    int selectedIndex = 0;
    juce::WeakReference<ItemComponent> selection;
    juce::Array<juce::Rectangle<float>> pageMatches;
    Topbar& owner;

private:
    // An item with its normalised keywords, description and title, heaviest first; read once
    // per popup, as every keystroke searches the same items again.
    struct Candidate
    {
        MarkdownDataBase::Item item;
        int weight = 0;
        juce::StringArray texts;
    };

    void makeCandidates();
    void searchInPage();
    void searchList();
    void layoutItems();

    std::vector<Candidate> candidates;
    bool candidatesMade = false;
};
} // namespace norvo

#pragma once

#include "ui/css/StyleSheetLookAndFeel.h"
#include "ui/dialogs/core/State.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"
#include "ui/toolkit/lookandfeel/ScrollbarFader.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <map>

namespace norvo::multipage
{
namespace factory
{
class List;
class MarkdownText;
} // namespace factory

class PlaceholderContentBase;

/** A host that shows dialogs beside a side tab; the dialog asks it to refresh on F5 and pages
    take their state from it. */
class ComponentWithSideTab
{
public:
    virtual ~ComponentWithSideTab() = default;

    virtual State* getMainState() = 0;
    virtual void refreshDialog() = 0;
};

/** A multi-page dialog on screen: one page of a JSON-described sequence at a time, in a
    header/content/footer frame that style sheets lay out and paint. It moves between pages
    (checking the page it leaves), builds every page through the page-type factory, shows help and
    errors under an element and pages in a modal popup, and supplies icons, fonts and assets to
    its style sheets. It holds its state weakly. Message thread throughout. */
class Dialog : public DialogBase, public PathFactory, public juce::ScrollBar::Listener
{
public:
    class PageBase;
    class ModalPopup;

    using CreatorFunction = std::function<PageBase*(Dialog&, int width, const juce::var& description)>;

    /** What a page is made from: its description, the creator of its type, the state object it
        binds to, a custom check and the child infos a container page takes. */
    struct PageInfo : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<PageInfo>;
        using List = juce::ReferenceCountedArray<PageInfo>;
        using CustomCheck = std::function<juce::Result (PageBase*, const juce::var&)>;

        /** The new page, owned by the caller; null without a creator. */
        std::unique_ptr<PageBase> create (Dialog& dialog, int width) const;

        /** An info for a new element of the page class: a description with its "Type" and
            the class's default properties. */
        template <typename PageType>
        static Ptr createInfo();

        /** The description's value under the key, added as void when missing; a shared void
            value when the description is no object. */
        juce::var& operator[] (const juce::Identifier& key);

        bool useGlobalState = false;
        juce::var stateObject;
        juce::var data;
        CreatorFunction pageCreator;
        List childItems;
        CustomCheck customCheck;
    };

    /** The sizes and behaviour a description's "LayoutData" sets. */
    struct LayoutData
    {
        int dialogWidth = 800;
        int dialogHeight = 600;
        bool confirmClose = true;
        juce::String styleSheet { "Dark" };
        juce::String style;
        juce::String closeMessage { "Do you want to close this popup?" };
        bool useViewport = true;
    };

    /** Builds the frame and one page info per page of the description, and attaches to the
        state. With suppressFinishCallback a normal finish calls no finish callback. */
    Dialog (const juce::var& description, State& state, bool suppressFinishCallback = false);
    ~Dialog() override;

    //==============================================================================
    // DialogBase
    juce::var getDescription() const override { return description; }
    juce::String getStyleSheetName() const override { return layoutData.styleSheet; }
    juce::String getStyle() const override { return layoutData.style; }
    juce::Rectangle<int> getDialogBounds() const override { return { 0, 0, layoutData.dialogWidth, layoutData.dialogHeight }; }
    void setStyleSheetCollection (const simple_css::StyleSheet::Collection& newCss) override;
    void setFinishFunction (std::function<void()> f) override { finishCallback = std::move (f); }
    void setPageLoadFunction (std::function<void (int)> f) override { pageLoadFunction = std::move (f); }
    void navigate (bool forward) override;
    bool refreshCurrentPage() override;

    /** Buttons count themselves in under their id while they live: a button alone with its id
        groups with no other, so it need not look through the whole page for them. */
    void countButton (const juce::Identifier& id, int delta);
    int getNumButtons (const juce::Identifier& id) const;
    bool showModalPage (const ModalPage& page) override;
    void elementChanged (const juce::var& element, const juce::Identifier& propertyId) override;
    void elementValueChanged (const juce::var& element) override;

    //==============================================================================
    // juce::Component
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    juce::Path createPath (const juce::String& name) override;
    std::unique_ptr<simple_css::StyleSheet::Collection::DataProvider> createDataProvider() override;
    void scrollBarMoved (juce::ScrollBar*, double) override { repaint(); }

    //==============================================================================
    /** Moves the ".error" mark to the page (none clears it). */
    void setCurrentErrorPage (PageBase* page);
    PageBase* getCurrentErrorPage() const;

    /** Shows the page in a modal popup over the dialog; false when no page is made for it. */
    bool showModalPopup (PageInfo::Ptr info);

    /** The description as it stands: a deep copy without "onValue" handlers, so the live
        objects keep theirs, with font names of font assets written as their references. */
    juce::var exportAsJSON() const;

    /** The state already gone: hands out the finish callback once. */
    void onStateDestroy();

    State* getState() const { return state.get(); }
    PageBase* getCurrentPage() const { return currentPage.get(); }
    ModalPopup* getPopup() const { return popup.get(); }
    int getNumPages() const { return pages.size(); }

    /** What the header's progress bar shows: "Step n / N" and the page's position, 0 to 1. */
    juce::String getProgressText() const { return progressText; }
    double getPageProgress() const noexcept { return pageProgress; }
    juce::Component& getContentComponent() const { return dynamic_cast<juce::Component&> (*content); }

    /** The first element, depth first, whose description is the same object (two non-objects
        count as the same), or whose id is the text. */
    PageBase* findPageBaseForInfoObject (const juce::var& infoObject) const;
    PageBase* findPageBaseForID (const juce::String& id) const;

    /** The nearest dialog's font at its font size and text colour; a plain font and white
        outside a dialog. The component's own type is not looked at. */
    static std::pair<juce::Font, juce::Colour> getDefaultFont (const juce::Component& c);

    //==============================================================================
    LambdaBroadcaster<int> pageBroadcaster;
    std::function<void()> valueChangeCallback;
    juce::UndoManager undoManager;
    LambdaBroadcaster<bool> modeBroadcaster;
    juce::var customIcons;
    bool navigateForward = true;
    // While set, elements hold their dialog-wide style refreshes back.
    bool suspendStyleUpdates = false;
    MarkdownDisplay::StyleData styleData;
    // The image asset the "Image" property names; null for none.
    juce::Image headerImage;
    LayoutData layoutData;
    // Shared with the description: edits through either are seen by both.
    juce::var properties, pageList;
    PageInfo::List pages;

    /** No page holds more elements than this: a description that places one element in many
        containers, and those in many more, stands for exponentially many. */
    static constexpr int maxElementsPerPage = 4096;

    juce::TextButton cancelButton { "Cancel" }, nextButton { "Next" }, prevButton { "Previous" };

    using PlaceholderCreator = std::function<PlaceholderContentBase*(Dialog&, const juce::var& description)>;

    /** Lets "Placeholder" elements of the content type host what the creator makes; call it
        before the pages are built. A later creator for the same type replaces the earlier. */
    void addPlaceholderCreator (const juce::Identifier& contentType, PlaceholderCreator creator);

    /** The creators, searched in order; empty until the application adds some. */
    std::vector<std::pair<juce::Identifier, PlaceholderCreator>> placeholderCreators;

private:
    class TabTraverser;
    class DialogDataProvider;

    void cancel();
    void finishCancelled();
    void resolveStyleSheets (simple_css::StyleSheet::Collection& collection);
    void applyStyleSheets();

    juce::var description;
    const bool suppressFinish;

    juce::WeakReference<State> state;
    // The elements that live, counted by their own constructors and destructors; declared before
    // the page, so it outlives them.
    int numElements = 0;
    bool elementBoundReported = false;
    std::map<juce::Identifier, int> numButtonsById;
    std::unique_ptr<PageBase> currentPage;
    std::function<void()> finishCallback;
    std::function<void (int)> pageLoadFunction;
    juce::WeakReference<PageBase> currentErrorPage;
    std::unique_ptr<ModalPopup> popup;
    ScrollbarFader fader;
    double pageProgress = 0.0;
    juce::String progressText;
    juce::ProgressBar totalProgressBar { pageProgress };
    simple_css::StyleSheet::Ptr firstSheet;
    int numStyleSheetInstalls = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Dialog)
};

template <>
Dialog::PageInfo::Ptr Dialog::PageInfo::createInfo<factory::List>();
template <>
Dialog::PageInfo::Ptr Dialog::PageInfo::createInfo<factory::MarkdownText>();

/** The walk over a component and everything in it, parents first, that calls f on every page
    element until f answers true; whether one did. */
bool callRecursive (juce::Component* root, const std::function<bool (Dialog::PageBase*)>& f);
} // namespace norvo::multipage

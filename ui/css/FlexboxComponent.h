#pragma once

#include "ui/css/CSSRootComponent.h"

#include <map>
#include <unordered_map>

namespace norvo::simple_css
{
/** What every style-sheet container answers: its base style, its sheets from a collection, its
    children and a fresh layout. Message thread. */
class FlexboxContainer
{
public:
    virtual ~FlexboxContainer() = default;

    virtual void setBaseStyle (const juce::String& css) = 0;

    /** Reads the sheets again and lays out once when anything they say changed. */
    virtual void setCSS (StyleSheet::Collection& css) = 0;

    /** Reads the sheets of the container, its children and the containers it holds and applies
        their visibility, laying out only the hidden containers inside, which no layout of this one
        reaches; true when anything read differs from the last time. A parent reads its whole tree
        this way before it lays it out once. */
    virtual bool readCSS (StyleSheet::Collection& css) = 0;

    virtual void addFlexItem (juce::Component& child) = 0;
    virtual void rebuildLayout() = 0;

    /** While set, the next layout pass also lays out child containers whose size stays. */
    bool needsRelayout = true;

    /** A transparent wrapper: its only child fills it, and its parent lays it out as that child. */
    bool wrapsSingleChild = false;
};

/** A component that lays out its children by the flex-box rules of its style sheet and paints
    its box from it. Sheets come from the nearest style-sheet root's collection; the layout reads
    only the plain state, so pseudo classes never move anything. Message thread. */
class FlexboxComponent : public juce::Component, public FlexboxContainer
{
public:
    /** The largest side a laid-out child or a content takes: far past any screen, with room left
        for the scroll position and the sums the framework makes of bounds. */
    static constexpr int maxLayoutSize = 1 << 24;

    /** A laid-out edge from a sheet in whole pixels, held within maxLayoutSize either way before it
        is rounded: lengths from a sheet may pass an int. NaN gives 0. */
    static int toLayoutEdge (float v);

    /** As toLayoutEdge, for a size or an inset, which is never below 0. */
    static int toLayoutSize (float v);

    /** A box with each edge as toLayoutEdge gives it. */
    static juce::Rectangle<int> toLayoutBounds (juce::Rectangle<float> b);

    /** A child shown or hidden by its owner's rules rather than by its sheet's "display". */
    struct ChildVisibility
    {
        bool forceVisible = true;
        bool forceHidden = false;
        bool keepInLayout = false;
    };

    /** A text element styled by its own type selector; never takes pseudo classes. */
    class SimpleTextDisplay : public juce::Component
    {
    public:
        explicit SimpleTextDisplay (ElementType type);

        void paint (juce::Graphics& g) override;

        /** A new text re-lays out the nearest root and repaints; an equal one changes nothing. */
        void setText (const juce::String& newText);

        const ElementType elementType;
        juce::String text;
    };

    /** One layout pass: the content area, the flex box with one item per flowing child and the
        children placed absolutely. */
    struct FlexLayout
    {
        /** Lays the items out in the area and gives each child its box with every edge rounded
            to the nearest pixel, so that neighbours meet and none ends past the area. */
        void place (juce::Rectangle<float> target);

        juce::Rectangle<float> area;
        juce::FlexBox flexBox;
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> positionedChildren;
    };

    explicit FlexboxComponent (const Selector& s);
    ~FlexboxComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A child was added, removed or moved in front: measured heights are stale. */
    void childrenChanged() override;

    void setBaseStyle (const juce::String& css) override;
    void setCSS (StyleSheet::Collection& css) override;
    bool readCSS (StyleSheet::Collection& css) override;
    void addFlexItem (juce::Component& child) override;
    void rebuildLayout() override;

    juce::Component& addSpacer();
    SimpleTextDisplay& addTextElement (const juce::StringArray& selectors, const juce::String& text);

    /** Sets the owner's override for a child; the next layout of the container is due. */
    void setChildVisibility (juce::Component& child, const ChildVisibility& v);

    /** Whether the child takes part in the layout (its visibility, or the override). */
    bool isLaidOut (juce::Component* child) const;

    /** The first and last child in flex order, both null when none flows. */
    std::pair<juce::Component*, juce::Component*> getFirstAndLastChild();

    /** Reads the sheets into a layout; writes the children's "first-child" and "last-child". */
    FlexLayout createFlexLayout();

    /** The flex item of a wrapper's child, made as the wrapper's own. */
    juce::FlexItem getWrappedChildItem (juce::Rectangle<float> area);

    /** The height the container needs at the width. Within one layout pass (a layout or a
        measurement and everything it asks of the containers inside) the answer for a width and
        size is measured once: a container nested n deep is asked by each of the n above it. */
    float getAutoHeightForWidth (float width);

    /** The nearest root at or above, found once. */
    CSSRootComponent* getRoot();

    StyleSheet::Ptr getChildSheet (juce::Component* child);

    ElementType textElementType = ElementType::Paragraph;
    bool applyMargin = true;
    const Selector selector;
    StyleSheet::Ptr styleSheet;

private:
    /** Marks the outermost layout or measurement in progress on this thread, so that heights
        measured inside it can be kept until it ends. Anything that changes what a height depends
        on (sheets, children, their visibility, a text) starts a new one. */
    struct LayoutPass
    {
        LayoutPass() noexcept;
        ~LayoutPass();

        static std::uint64_t current() noexcept;
        static void invalidate() noexcept;
    };

    struct MeasuredHeight
    {
        std::uint64_t pass = 0;
        float width = 0.0f;
        juce::Rectangle<int> bounds;
        float height = 0.0f;
    };

    /** What a child's sheet says about its place in the layout, read once for each state of the
        sheet: whether it is positioned, its order and, where nothing but the sheet and the area
        shape it, its flex item (for the last two areas, where its sizes read it: a container
        resized back and forth meets both). Every layout pass asks it of every child. */
    struct ChildStyle
    {
        struct SizedItem
        {
            juce::Rectangle<float> area;
            juce::FlexItem item;
        };

        const StyleSheet* sheet = nullptr;
        std::uint64_t stamp = 0;
        float fontSize = 0.0f;
        bool positioned = false;
        int order = -1;
        bool itemReadsArea = false;

        /** No text, button or content-sized container: only the sheet and the area shape the
            item (a container, unless it wraps a single child). */
        bool sizedBySheet = false;
        FlexboxContainer* container = nullptr;

        // the item last made first
        int numItems = 0;
        SizedItem items[2];
    };

    ChildStyle& getChildStyle (juce::Component* child, const StyleSheet& sheet);

    /** What the container's own sheet makes of its box at a size: the content area, the flex
        settings and half the gap. Every layout pass reads it; it is kept for the last two sizes
        (a container resized back and forth meets both) while the sheet stays as it was. */
    struct OwnBox
    {
        const StyleSheet* sheet = nullptr;
        std::uint64_t stamp = 0;
        float fontSize = 0.0f;
        bool withMargin = true;
        juce::Rectangle<int> bounds;

        juce::Rectangle<float> area;
        juce::FlexBox settings; // without items
        float halfGap = 0.0f;
    };

    const OwnBox& getOwnBox (const StyleSheet& sheet);

    /** The child's flex item against the area, without margin. */
    juce::FlexItem getChildFlexItem (juce::Component* child, const StyleSheet& sheet, juce::Rectangle<float> area);

    float measureAutoHeightForWidth (float width);

    // Shows each child as its sheet's "display" and the owner's override say.
    void applyChildVisibility();

    std::map<juce::Component*, ChildVisibility> childVisibility;
    std::map<juce::Component*, StyleSheet::Ptr> childSheets;
    std::unordered_map<juce::Component*, ChildStyle> childStyles;
    OwnBox ownBoxes[2];
    const StyleSheet::Collection* readFrom = nullptr;
    std::uint64_t readAtGeneration = 0;
    MeasuredHeight measuredHeight;
    CSSRootComponent* cssRoot = nullptr;
    juce::OwnedArray<juce::Component> spacers;
    juce::OwnedArray<SimpleTextDisplay> textElements;

    JUCE_DECLARE_NON_COPYABLE (FlexboxComponent)
};

/** Gives the component its "style" text unless it has one, dropping its cached sheet. */
void setBaseStyle (juce::Component& c, const juce::String& css);

/** Calls f on the component if it is a container, then on its descendants in child order,
    until f gives true; whether any call did. */
bool forEachFlexboxContainer (juce::Component* c, const std::function<bool (FlexboxContainer*)>& f);
} // namespace norvo::simple_css

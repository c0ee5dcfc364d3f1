/*
 * Turns style-sheet values into JUCE flex layouts and measures containers whose size follows their
 * content. createFlexLayout reads the container's own box and an item for each child in the flow,
 * and FlexLayout::place then runs the flex box and gives the children whole-pixel bounds.
 * Measuring recurses through the same items: getFlexItem on a container of auto height calls
 * getAutoHeightForWidth, which builds the items of that container's children in turn. Own boxes
 * and child styles are cached by sheet, change stamp and default font size, while measured heights
 * last for one LayoutPass.
 */
#include "ui/css/FlexboxComponent.h"

#include "ui/css/Animator.h"
#include "ui/css/ComponentPropertyIds.h"
#include "ui/css/HeightForWidth.h"
#include "ui/css/KeywordTable.h"
#include "ui/css/Length.h"

namespace norvo::simple_css
{
namespace
{
// The numbers 2 and 3 are the places of "absolute" and "fixed" in the keyword table's "position"
// list, so that list and this test must change together.
bool isPositioned (const StyleSheet& sheet)
{
    const auto p = sheet.getPositionType ({});
    return p == 2 || p == 3;
}

bool isColumn (juce::FlexBox::Direction d)
{
    return d == juce::FlexBox::Direction::column || d == juce::FlexBox::Direction::columnReverse;
}

// The value text of the plain state when it says something, else empty.
juce::String getSetValue (const StyleSheet& sheet, const char* name)
{
    const auto v = sheet.getPropertyValue ({ name });
    return v.isSet() ? v.resolveVariables (sheet.getVariables()) : juce::String();
}

float getGap (const StyleSheet& sheet, juce::Rectangle<float> area)
{
    const auto text = getSetValue (sheet, "gap");
    return text.isEmpty() ? 0.0f : evaluateLength (text, { true, area, 16.0f });
}

// Shrinking takes from each item in proportion to its shrink factor times its base size, and no
// item shrinks below nothing (an unset minimum would let it go negative and push the next one on).
void weightShrinkBySize (juce::FlexItem& item, bool column)
{
    // A reference, so raising the minimum below changes the item itself.
    auto& minSize = column ? item.minHeight : item.minWidth;
    const auto size = column ? item.height : item.width;

    if (minSize < 0.0f)
        minSize = 0.0f;

    // An explicit basis wins, then the set size, then the minimum, which is at least 0 by now.
    // With widths of 200 and 100 and a shrink factor of 1 each, the factors become 200 and 100, so
    // an overflow of 30 takes 20 from the first item and 10 from the second.
    const auto base = item.flexBasis > 0.0f ? item.flexBasis : (size >= 0.0f ? size : minSize);
    item.flexShrink *= juce::jmax (0.0f, base);
}

// The maximum is applied last and so beats the minimum: a height of 20 with a minimum of 50 and a
// maximum of 30 gives 50, then 30. A limit of 0 or less counts as unset.
float getClampedHeight (const juce::FlexItem& item)
{
    auto h = item.height;

    if (item.minHeight > 0.0f && h < item.minHeight)
        h = item.minHeight;

    if (item.maxHeight > 0.0f)
        h = juce::jmin (h, item.maxHeight);

    return h;
}
} // namespace

// Decides whether a child takes part in layout. keepInLayout beats the other flags, forceHidden
// beats forceVisible, and a child without an entry goes by its plain visibility.
bool FlexboxComponent::isLaidOut (juce::Component* child) const
{
    const auto it = childVisibility.find (child);

    if (it == childVisibility.end())
        return child->isVisible();

    if (it->second.keepInLayout)
        return true;

    return (child->isVisible() || it->second.forceVisible) && ! it->second.forceHidden;
}

// Finds the ends of the flow as it is laid out, not as the children were added: with orders 2, 1
// and 1, the first is the earlier child of order 1 and the last is the child of order 2. A single
// child is returned as both. Positioned children are left out, since they take no place in the
// flow.
std::pair<juce::Component*, juce::Component*> FlexboxComponent::getFirstAndLastChild()
{
    struct Record
    {
        juce::Component* child;
        int order;
    };

    std::vector<Record> records;

    for (auto* child : getChildren())
    {
        if (! isLaidOut (child))
            continue;

        auto sheet = getChildSheet (child);
        const auto* style = sheet != nullptr ? &getChildStyle (child, *sheet) : nullptr;

        if (style != nullptr && style->positioned)
            continue;

        records.push_back ({ child, style != nullptr ? style->order : -1 });
    }

    if (records.empty())
        return { nullptr, nullptr };

    // Stable, so children of equal order keep their child order.
    std::stable_sort (records.begin(), records.end(), [] (const Record& a, const Record& b) { return a.order < b.order; });
    return { records.front().child, records.back().child };
}

// Gathers the children without moving them: those in the flow become flex items, positioned ones
// go to a separate list with their bounds already worked out. It does write the first-child and
// last-child properties on the children it visits, so it is not free of side effects.
FlexboxComponent::FlexLayout FlexboxComponent::createFlexLayout()
{
    FlexLayout layout;
    layout.area = getLocalBounds().toFloat();

    // Without a sheet the layout keeps the full local bounds and holds no items, so placing it
    // moves nothing.
    if (styleSheet == nullptr)
        return layout;

    const auto& own = getOwnBox (*styleSheet);
    layout.area = own.area;
    // A copy of the cached settings, so the items added below do not end up in the cache.
    layout.flexBox = own.settings;
    auto& box = layout.flexBox;
    const auto half = own.halfGap;
    const auto [first, last] = getFirstAndLastChild();
    const auto column = isColumn (box.flexDirection);

    for (auto* child : getChildren())
    {
        if (! isLaidOut (child))
            continue;

        child->getProperties().set (ComponentPropertyIds::firstChild, child == first);
        child->getProperties().set (ComponentPropertyIds::lastChild, child == last);

        // Each neighbour brings half of the gap: a gap of 10 gives 5 + 5 between two items. The
        // outer ends along the main axis are then set to 0, while the cross-axis sides keep their
        // halves.
        juce::FlexItem::Margin margin (half, half, half, half);

        if (child == first)
            (column ? margin.top : margin.left) = 0.0f;

        if (child == last)
            (column ? margin.bottom : margin.right) = 0.0f;

        auto childSheet = getChildSheet (child);

        if (childSheet == nullptr)
        {
            box.items.add (juce::FlexItem (*child).withMargin (margin));
            continue;
        }

        // A positioned child is resolved against the padded area and skips the flex box, so it
        // neither takes space from its siblings nor receives a gap margin.
        if (getChildStyle (child, *childSheet).positioned)
        {
            const auto b = childSheet->getBounds (layout.area, {});
            layout.positionedChildren.push_back (
                { child, { FlexboxComponent::toLayoutEdge (b.getX()), FlexboxComponent::toLayoutEdge (b.getY()), FlexboxComponent::toLayoutEdge (b.getWidth()), FlexboxComponent::toLayoutEdge (b.getHeight()) } });
            continue;
        }

        box.items.add (getChildFlexItem (child, *childSheet, layout.area).withMargin (margin));
    }

    // Runs once per layout on the box's own copies. The items cached in childStyles must keep
    // their unweighted factors, or each layout would multiply them by the size again.
    for (auto& item : box.items)
        weightShrinkBySize (item, column);

    return layout;
}

// Keeps the last two results, the most recent in front, so a container that alternates between two
// bounds does not read its sheet again each time. The returned reference is to the front slot,
// which the next call may overwrite.
const FlexboxComponent::OwnBox& FlexboxComponent::getOwnBox (const StyleSheet& sheet)
{
    const auto bounds = getLocalBounds();
    auto isFor = [&] (const OwnBox& b) {
        return b.sheet == &sheet && b.stamp == sheet.getChangeStamp() && b.fontSize == sheet.defaultFontSize && b.withMargin == applyMargin
               && b.bounds == bounds;
    };

    // a running transition moves values without touching the sheet
    const bool keep = sheet.animator == nullptr || sheet.animator->items.isEmpty();

    if (keep && isFor (ownBoxes[0]))
        return ownBoxes[0];

    if (keep && isFor (ownBoxes[1]))
    {
        std::swap (ownBoxes[0], ownBoxes[1]);
        return ownBoxes[0];
    }

    OwnBox b;
    b.sheet = &sheet;
    b.stamp = sheet.getChangeStamp();
    b.fontSize = sheet.defaultFontSize;
    b.withMargin = applyMargin;
    b.bounds = bounds;
    b.area = bounds.toFloat();

    // The order matters: the margin is cut from the bounds first, the padding from what is left,
    // and the gap is then resolved against the remaining area.
    if (applyMargin)
        b.area = sheet.getArea (b.area, { "margin" });

    b.area = sheet.getArea (b.area, { "padding" });

    // Without "display: flex" the settings stay at JUCE's defaults. The values are cast straight
    // to JUCE's enums, so the keyword lists for these properties have to follow the order of those
    // enums. In AlignItems and AlignContent, 3 is center.
    if (auto& box = b.settings; sheet.getPropertyValueString ({ "display" }) == "flex")
    {
        box.flexDirection = (juce::FlexBox::Direction) sheet.getAsEnum ({ "flex-direction" }, 0);
        box.flexWrap = (juce::FlexBox::Wrap) sheet.getAsEnum ({ "flex-wrap" }, 0);
        box.justifyContent = (juce::FlexBox::JustifyContent) sheet.getAsEnum ({ "justify-content" }, 0);
        box.alignItems = (juce::FlexBox::AlignItems) sheet.getAsEnum ({ "align-items" }, 3);
        box.alignContent = (juce::FlexBox::AlignContent) sheet.getAsEnum ({ "align-content" }, 3);
    }

    b.halfGap = getGap (sheet, b.area) * 0.5f;
    ownBoxes[1] = ownBoxes[0];
    ownBoxes[0] = b;
    return ownBoxes[0];
}

// Holds what can be read from a child's sheet once per change stamp. The returned reference points
// into childStyles, and an entry is made on first use.
FlexboxComponent::ChildStyle& FlexboxComponent::getChildStyle (juce::Component* child, const StyleSheet& sheet)
{
    auto& style = childStyles[child];

    if (style.sheet != &sheet || style.stamp != sheet.getChangeStamp() || style.fontSize != sheet.defaultFontSize)
    {
        // Clearing the whole entry also drops its cached flex items, which were built from the old
        // values.
        style = {};
        style.sheet = &sheet;
        style.stamp = sheet.getChangeStamp();
        style.fontSize = sheet.defaultFontSize;
        style.positioned = isPositioned (sheet);
        const auto order = getSetValue (sheet, "order");
        style.order = order.isEmpty() ? -1 : order.getIntValue();

        // Only percentages, viewport heights and "auto" inside an expression read the area.
        for (const auto* name : { "width", "height", "min-width", "max-width", "min-height", "max-height" })
        {
            const auto text = sheet.getPropertyValueString ({ name });
            style.itemReadsArea = style.itemReadsArea || text.containsChar ('%') || text.contains ("vh") || text.contains ("auto");
        }

        // A container sizes by its content where its width or height is "auto".
        auto* container = dynamic_cast<FlexboxComponent*> (child);
        const bool sizedByContent = container != nullptr
                                    && (sheet.getPropertyValueString ({ "width" }) == "auto" || sheet.getPropertyValueString ({ "height" }) == "auto");
        // The container is kept rather than its wrapsSingleChild flag, so getChildFlexItem reads
        // the flag's present value on each call.
        style.container = container;
        style.sizedBySheet = dynamic_cast<juce::Button*> (child) == nullptr && dynamic_cast<HeightForWidth*> (child) == nullptr
                             && dynamic_cast<SimpleTextDisplay*> (child) == nullptr && ! sizedByContent;
    }

    return style;
}

// A cached front for StyleSheet::getFlexItem. It falls through to the sheet whenever the result
// depends on something the cache key does not cover.
juce::FlexItem FlexboxComponent::getChildFlexItem (juce::Component* child, const StyleSheet& sheet, juce::Rectangle<float> area)
{
    auto& style = getChildStyle (child, sheet);

    // Texts, buttons, wrappers and content-sized containers size by more than their sheet, and a
    // running transition moves a value without touching the sheet.
    const bool sheetAlone = style.sizedBySheet && (style.container == nullptr || ! style.container->wrapsSingleChild)
                            && (sheet.animator == nullptr || sheet.animator->items.isEmpty());

    if (! sheetAlone)
        return sheet.getFlexItem (child, area);

    // When no length reads the area, the front item fits whatever area is asked for. Otherwise, as
    // with a width of 50%, it fits only the area it was built for, and the second slot is tried
    // next.
    auto* found = style.numItems > 0 && (! style.itemReadsArea || style.items[0].area == area) ? &style.items[0] : nullptr;

    if (found == nullptr && style.itemReadsArea && style.numItems > 1 && style.items[1].area == area)
    {
        std::swap (style.items[0], style.items[1]);
        found = &style.items[0];
    }

    if (found == nullptr)
    {
        // The front item moves back and the older one is dropped; numItems counts the filled slots
        // and stops at 2.
        style.items[1] = std::move (style.items[0]);
        style.items[0] = { area, sheet.getFlexItem (child, area) };
        style.numItems = juce::jmin (2, style.numItems + 1);
        found = &style.items[0];
    }

    // A copy, so callers can add margins and weight the shrink factor without changing the cached
    // item.
    auto item = found->item;
    item.associatedComponent = child;
    return item;
}

// Takes the components off the items, lets the flex box compute bounds only, then places the
// components itself. The items stay without components afterwards, so a second call on the same
// layout would move nothing. Positioned children are not handled here.
void FlexboxComponent::FlexLayout::place (juce::Rectangle<float> target)
{
    std::vector<juce::Component*> components;
    components.reserve ((size_t) flexBox.items.size());

    // The flex box would truncate each edge; the items are placed here instead.
    for (auto& item : flexBox.items)
    {
        components.push_back (item.associatedComponent);
        item.associatedComponent = nullptr;
    }

    flexBox.performLayout (target);

    // The index pairs an item with the component taken from it, so nothing may add, remove or
    // reorder items between the two loops.
    for (int i = 0; i < flexBox.items.size(); ++i)
    {
        if (auto* c = components[(size_t) i])
        {
            c->setBounds (toLayoutBounds (flexBox.items.getReference (i).currentBounds));
        }
    }
}

// The item of a wrapper's first child, built from that child's sheet. Without a child or a sheet
// it is a default item, whose width and height are -1, JUCE's value for unset.
juce::FlexItem FlexboxComponent::getWrappedChildItem (juce::Rectangle<float> area)
{
    auto* c = getChildComponent (0);

    if (c == nullptr)
        return {};

    auto sheet = getChildSheet (c);

    // A sheet not held yet is fetched from the root and kept in childSheets.
    if (sheet == nullptr && getRoot() != nullptr)
    {
        sheet = getRoot()->css.getForComponent (c);
        childSheets[c] = sheet;
    }

    return sheet != nullptr ? sheet->getFlexItem (c, area) : juce::FlexItem();
}

namespace
{
// The nesting depth of passes on this thread and the id that marks measurements as belonging
// together.
struct PassState
{
    int depth = 0;
    std::uint64_t id = 0;
};

PassState& passState() noexcept
{
    // One state per thread, so passes on different threads neither nest in each other nor need a
    // lock.
    thread_local PassState state;
    return state;
}
} // namespace

FlexboxComponent::LayoutPass::LayoutPass() noexcept
{
    // Only the outermost pass opens a new id. From depth 0 and id 7 it goes to depth 1 and id 8; a
    // pass nested inside goes to depth 2 and still sees 8.
    if (passState().depth++ == 0)
        ++passState().id;
}

FlexboxComponent::LayoutPass::~LayoutPass()
{
    --passState().depth;
}

std::uint64_t FlexboxComponent::LayoutPass::current() noexcept
{
    return passState().id;
}

// Makes the heights measured so far in a running pass stale, without ending the pass.
void FlexboxComponent::LayoutPass::invalidate() noexcept
{
    ++passState().id;
}

// Remembers the last height, since nested auto containers can ask for the same one repeatedly in
// one pass. Called outside a pass, it opens its own and so measures afresh.
float FlexboxComponent::getAutoHeightForWidth (float width)
{
    const LayoutPass pass;
    // Read before measuring: if invalidate() runs meanwhile, the result is stored under the old id
    // and is not reused.
    const auto id = LayoutPass::current();
    const auto bounds = getLocalBounds();

    if (measuredHeight.pass == id && measuredHeight.width == width && measuredHeight.bounds == bounds)
        return measuredHeight.height;

    const auto height = measureAutoHeightForWidth (width);
    measuredHeight = { id, width, bounds, height };
    return height;
}

// Picks the cheapest way to get the height: a wrapper takes its child's, a row without wrapping
// its tallest child's, a column without wrapping the sum. Only wrapping containers have to place
// their children, as the line breaks are not known before that.
float FlexboxComponent::measureAutoHeightForWidth (float width)
{
    if (wrapsSingleChild)
        return getClampedHeight (getWrappedChildItem ({ 0.0f, 0.0f, width, 0.0f }));

    auto tallestChild = [this] {
        float h = 0.0f;

        for (auto* child : getChildren())
            if (isLaidOut (child))
                if (auto s = getChildSheet (child))
                    h = juce::jmax (h, getClampedHeight (getChildFlexItem (child, *s, getLocalBounds().toFloat())));

        return h;
    };

    if (styleSheet == nullptr)
        return tallestChild();

    auto& sheet = *styleSheet;
    const auto wrap = (juce::FlexBox::Wrap) sheet.getAsEnum ({ "flex-wrap" }, 0);
    const auto direction = (juce::FlexBox::Direction) sheet.getAsEnum ({ "flex-direction" }, 0);
    float result = 0.0f;

    auto measure = [this] {
        // Both start at 0, so space above the first child counts: a child from 5 to 45 gives 45,
        // not 40.
        float top = 0.0f, bottom = 0.0f;

        for (auto* child : getChildren())
        {
            if (! isLaidOut (child))
                continue;

            top = juce::jmin (top, (float) child->getY());
            bottom = juce::jmax (bottom, (float) child->getBottom());
        }

        return bottom - top;
    };

    if (wrap != juce::FlexBox::Wrap::noWrap)
    {
        if (isColumn (direction))
        {
            // Lays the children out at a tall size to read their extent, then gives the bounds back.
            const auto before = getBounds();
            setBounds (before.withHeight (1000));
            resized();
            result = measure();
            setBounds (before);
        }
        else
        {
            // This moves the children for real, and they stay where this puts them until the next
            // layout.
            auto layout = createFlexLayout();
            layout.place (layout.area.withWidth (width));
            result = measure();
        }
    }
    else if (isColumn (direction))
    {
        const auto gap = getGap (sheet, getLocalBounds().toFloat());
        const auto last = getFirstAndLastChild().second;

        for (auto* child : getChildren())
        {
            if (! isLaidOut (child))
                continue;

            if (auto s = getChildSheet (child))
                result += getClampedHeight (getChildFlexItem (child, *s, getLocalBounds().toFloat()));

            // The gap follows a child unless it is the last: three children of 20 with a gap of 10
            // give 20 + 10 + 20 + 10 + 20 = 80.
            if (child != last)
                result += gap;
        }
    }
    else
    {
        result = tallestChild();
    }

    const juce::Rectangle<float> area (0.0f, 0.0f, 0.0f, result);

    if (applyMargin)
        result += sheet.getPixelValue (area, { "margin-top" }, 0.0f) + sheet.getPixelValue (area, { "margin-bottom" }, 0.0f);

    return result + sheet.getPixelValue (area, { "padding-top" }, 0.0f)
           + sheet.getPixelValue (area, { "padding-bottom" }, 0.0f);
}

// Works in order of precedence: lengths from the sheet, with -1 for unset, then measured text for
// what is still -1, then content sizes for containers set to "auto". The flex properties come last
// and do not affect the sizes set before them.
juce::FlexItem StyleSheet::getFlexItem (juce::Component* child, juce::Rectangle<float> area) const
{
    juce::FlexItem item (*child);
    item.width = getPixelValue (area, { "width" }, -1.0f);
    item.height = getPixelValue (area, { "height" }, -1.0f);
    item.minWidth = getPixelValue (area, { "min-width" }, -1.0f);
    item.maxWidth = getPixelValue (area, { "max-width" }, -1.0f);
    item.minHeight = getPixelValue (area, { "min-height" }, -1.0f);
    item.maxHeight = getPixelValue (area, { "max-height" }, -1.0f);

    if (auto* button = dynamic_cast<juce::Button*> (child))
    {
        const auto s = getIdealTextBounds (button->getButtonText());

        if (item.width == -1.0f)
            item.width = s.getWidth();
        if (item.height == -1.0f)
            item.height = s.getHeight();
    }

    // Needs the width settled first, because the height is that of the text wrapped at it.
    if (auto* text = dynamic_cast<HeightForWidth*> (child); text != nullptr && item.height == -1.0f)
        item.height = text->getHeightForWidth (item.width);

    if (auto* display = dynamic_cast<FlexboxComponent::SimpleTextDisplay*> (child))
    {
        const auto s = getIdealTextBounds (display->text);

        if (item.height == -1.0f)
            item.height = s.getHeight();
        if (item.width == -1.0f)
            item.width = s.getWidth() + 4.0f;
    }

    if (auto* container = dynamic_cast<FlexboxComponent*> (child))
    {
        // A wrapper passes its child's item off as its own. It returns here, so the order,
        // align-self and flex values come from the child's sheet.
        if (container->wrapsSingleChild)
        {
            auto wrapped = container->getWrappedChildItem (area);
            wrapped.associatedComponent = child;
            return wrapped;
        }

        if (getPropertyValueString ({ "width" }) == "auto")
        {
            const auto inner = container->createFlexLayout();
            float w = 0.0f;

            // Both half gaps count, so the last child is not squeezed by the measured width.
            for (const auto& i : inner.flexBox.items)
                w += i.width + i.margin.left + i.margin.right;

            if (auto own = container->styleSheet)
            {
                const juce::Rectangle<float> a (0.0f, 0.0f, w, 0.0f);
                w += own->getPixelValue (a, { "padding-left" }, 0.0f) + own->getPixelValue (a, { "padding-right" }, 0.0f);

                if (container->applyMargin)
                    w += own->getPixelValue (a, { "margin-left" }, 0.0f) + own->getPixelValue (a, { "margin-right" }, 0.0f);
            }

            item.width = w;
        }

        // Comes after the width, which it measures at. Horizontal padding is taken off first, so a
        // width of 200 with 10 on each side measures at 180; the container adds its vertical
        // padding itself.
        if (getPropertyValueString ({ "height" }) == "auto")
        {
            const auto pl = getPixelValue (area, { "padding-left" }, 0.0f);
            const auto pr = getPixelValue (area, { "padding-right" }, 0.0f);
            item.height = container->getAutoHeightForWidth (item.width - pl - pr);
        }
    }

    if (const auto order = getSetValue (*this, "order"); order.isNotEmpty())
        item.order = order.getIntValue();

    if (getPropertyValue ({ "align-self" }).isSet())
        item.alignSelf = (juce::FlexItem::AlignSelf) getAsEnum ({ "align-self" }, 0);

    const LengthContext unit { false, { 0.0f, 0.0f, 1.0f, 1.0f }, 16.0f };

    // Unset values leave JUCE's defaults, a grow factor of 0 and a shrink factor of 1.
    if (const auto t = getSetValue (*this, "flex-grow"); t.isNotEmpty())
        item.flexGrow = evaluateLength (t, unit);
    if (const auto t = getSetValue (*this, "flex-shrink"); t.isNotEmpty())
        item.flexShrink = evaluateLength (t, unit);
    if (const auto t = getSetValue (*this, "flex-basis"); t.isNotEmpty())
        item.flexBasis = evaluateLength (t, unit);

    return item;
}

// A NaN would pass through the clamp, so it becomes 0 first. The clamp comes before the rounding,
// because a float beyond the range of int has no defined conversion.
int FlexboxComponent::toLayoutEdge (float v)
{
    constexpr auto most = (float) maxLayoutSize;
    return std::isnan (v) ? 0 : juce::roundToInt (juce::jlimit (-most, most, v));
}

int FlexboxComponent::toLayoutSize (float v)
{
    return juce::jmax (0, toLayoutEdge (v));
}

// Rounds edges rather than sizes, so neighbours that share an edge still meet: items from 0 to
// 33.4 and from 33.4 to 66.8 become 0 to 33 and 33 to 67.
juce::Rectangle<int> FlexboxComponent::toLayoutBounds (juce::Rectangle<float> b)
{
    return juce::Rectangle<int>::leftTopRightBottom (toLayoutEdge (b.getX()), toLayoutEdge (b.getY()),
                                                     toLayoutEdge (b.getRight()), toLayoutEdge (b.getBottom()));
}

// The outer size of a line of text: the text itself, adjusted by the sheet's bounds, then grown by
// padding and margin. The position is dropped at the end, as callers read only the size.
juce::Rectangle<float> StyleSheet::getIdealTextBounds (const juce::String& text) const
{
    const auto font = getFont ({}, {});
    const auto t = getText (text, {});
    juce::Rectangle<float> b (0.0f, 0.0f, font.getStringWidthFloat (t), font.getHeight());
    b = getBounds (b, {});
    b = expandArea (b, { "padding" });
    b = expandArea (b, { "margin" });

    const auto before = getPseudoArea (b, 0, PseudoElementType::Before);
    const auto beforePosition = getPositionType ({ 0, PseudoElementType::Before });

    // A "before" element in the flow widens the text, while an absolute or fixed one takes no
    // room.
    if (before.getWidth() > 0.0f && before.getHeight() > 0.0f && beforePosition != 2 && beforePosition != 3)
        b.setWidth (juce::jmax (0.0f, b.getWidth() + before.getWidth()));

    return b.withPosition (0.0f, 0.0f);
}

juce::MouseCursor StyleSheet::getMouseCursor() const
{
    static const juce::MouseCursor::StandardCursorType types[] = {
        juce::MouseCursor::NormalCursor, juce::MouseCursor::PointingHandCursor, juce::MouseCursor::WaitCursor,
        juce::MouseCursor::CrosshairCursor, juce::MouseCursor::IBeamCursor, juce::MouseCursor::CopyingCursor,
        juce::MouseCursor::DraggingHandCursor
    };

    // The types follow the order of the "cursor" keywords, so "text" at 4 gives the I-beam. The
    // limit keeps other numbers inside the seven entries.
    return types[juce::jlimit (0, 6, getAsEnum ({ "cursor" }, 0))];
}
} // namespace norvo::simple_css

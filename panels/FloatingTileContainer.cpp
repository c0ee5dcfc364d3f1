/*
 * Owns a list of tiles, reads and writes it as a description, and lays the tiles out along one
 * axis with draggable bars between them. Adding or removing a tile runs through the componentAdded
 * and componentRemoved hooks, which lead to refreshLayout: nested containers first, then new bars,
 * then resized, which computes the bounds. While layoutDeferred is set that chain stops early, so
 * a bulk build or clear ends in one pass. A dragged bar writes new weights into the tiles' layout
 * data and calls resized directly. Relative sizes are negative weights, absolute ones pixels.
 */
#include "panels/FloatingTileContainer.h"

#include "panels/TileIcons.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
// Sizes are truncated toward zero, and nothing but a fixed offset is drawn below 17 pixels.
int shownSize (double size)
{
    // Clamped before the cast, so the int cannot overflow. 200.7 gives 200, 16.9 gives 16 and a
    // negative size also ends at 16.
    const auto s = (int) juce::jlimit (0.0, FloatingTile::LayoutData::maxSize, size);
    return s < 17 ? 16 : s;
}

// Positions add up sizes of any number of tiles: they are summed wide and placed within the
// coordinates a component takes.
int coordinateOf (juce::int64 position)
{
    // Half the int range leaves room for adding a width or height to the position without
    // overflow.
    constexpr juce::int64 limit = std::numeric_limits<int>::max() / 2;
    return (int) juce::jlimit (-limit, limit, position);
}

// Weights are negative: the largest one's size, and 1 when none is past -1.
double largestWeight (std::initializer_list<const juce::Array<double>*> lists)
{
    // Starting at 1 means that dividing by the result only ever shrinks weights: -0.5 and -0.25
    // stay as they are, while -2 and -1 give 2 and become -1 and -0.5.
    double largest = 1.0;

    for (const auto* sizes : lists)
        for (const auto s : *sizes)
            largest = juce::jmax (largest, -s);

    return largest;
}

// A plus with three bars to its right: rows at y 0, 0.4 and 0.8 when stacked, otherwise columns at
// x 1.4, 1.8 and 2.2.
juce::Path addIcon (bool stacked)
{
    auto p = TileIcons::createPlus();

    for (int i = 0; i < 3; ++i)
    {
        const auto offset = 0.4f * (float) i;

        if (stacked)
            p.addRectangle (1.4f, offset, 1.2f, 0.2f);
        else
            p.addRectangle (1.4f + offset, 0.0f, 0.2f, 1.0f);
    }

    return p;
}
} // namespace

//==============================================================================
FloatingTileContainer::FloatingTileContainer (FloatingTile* parent) : FloatingTileContent (parent)
{
}

// Deletes leftovers without calling componentRemoved: the subclass part is already gone here, and
// the hook is pure virtual in this class. A subclass that needs the hook has to empty the list in
// its own destructor.
FloatingTileContainer::~FloatingTileContainer()
{
    while (! components.isEmpty())
        components.removeLast();

    // The weak reference master has to be cleared before the object goes, so that weak references
    // read null from then on. Doing it last keeps them usable while the tiles are torn down.
    masterReference.clear();
}

// The tile joins the list before the hook runs, because the hook's layout walks that list and
// would miss it otherwise.
void FloatingTileContainer::addFloatingTile (FloatingTile* tile)
{
    components.add (tile);
    componentAdded (tile);

    // During a bulk build the caller lays out once at the end, so the tree is left alone here.
    if (! layoutDeferred)
        tile->refreshRootLayout();
}

// Works in three steps: out of the list, hook, layout of the tree. The tile is deleted only on
// return.
void FloatingTileContainer::removeFloatingTile (FloatingTile* tile)
{
    const auto index = components.indexOf (tile);

    // Covers null and tiles of other containers: neither is in the list, so nothing is deleted or
    // laid out.
    if (index < 0)
        return;

    // Holds the tile until the function returns, because both the hook and the root layout below
    // still call into it.
    std::unique_ptr<FloatingTile> removed (components.removeAndReturn (index));
    componentRemoved (tile);
    tile->refreshRootLayout();
}

void FloatingTileContainer::removeAllTiles()
{
    // An already empty container causes no layout at all.
    if (components.isEmpty())
        return;

    // One layout once all are gone, not one through the whole tree per tile.
    {
        // Restores the earlier value at the end of the block, so the flag is off again before the
        // refreshLayout below, which would otherwise return at once.
        const juce::ScopedValueSetter<bool> deferred (layoutDeferred, true);

        while (! components.isEmpty())
        {
            // Taken from the end, so no remaining tile has to move up. The pointer keeps the tile
            // alive until its hook has returned.
            std::unique_ptr<FloatingTile> removed (components.removeAndReturn (components.size() - 1));
            componentRemoved (removed.get());
        }
    }

    // Inside a build the outermost container lays out the whole tree once it stands.
    if (isInsideLayoutBuild())
        return;

    // Needed although no tile is left: the bars of the old layout still have to go.
    refreshLayout();

    if (auto* tile = getParentShell())
        tile->refreshRootLayout();
}

// Climbs from tile to container to tile until it meets a deferring container or the top. The
// container's own flag is not looked at, so the answer concerns only those above it.
bool FloatingTileContainer::isInsideLayoutBuild() const
{
    for (auto* tile = getParentShell(); tile != nullptr;)
    {
        auto* above = tile->getParentContainer();

        // A tile without a container is the root of the tree, so no build is running above.
        if (above == nullptr)
            return false;

        if (above->layoutDeferred)
            return true;

        tile = above->getParentShell();
    }

    return false;
}

// Reaches the panels directly in this list only; a tile that holds no panel is skipped.
void FloatingTileContainer::notifyPanelsOfPropertyChange()
{
    for (auto* tile : components)
        if (auto* p = tile->getCurrentFloatingPanel())
            p->onPropertiesLoaded();
}

// Lays out no tile of this container itself, since the base class knows no geometry. A subclass
// calls it and then places its own.
void FloatingTileContainer::refreshLayout()
{
    // Each nested container lays out its own nested ones first, so this reaches every depth.
    for (auto* tile : components)
        if (auto* c = dynamic_cast<FloatingTileContainer*> (tile->getCurrentFloatingPanel()))
            c->refreshLayout();
}

juce::var FloatingTileContainer::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, Dynamic, dynamic, true);

    // The order of the list is the order in which fromDynamicObject builds the tiles again. A tile
    // without a panel writes no entry.
    juce::Array<juce::var> children;

    for (auto* tile : components)
        if (auto* p = tile->getCurrentFloatingPanel())
            children.add (p->toDynamicObject());

    storePropertyInObject (object, Content, children);
    return object;
}

// Replaces whatever the container held: the base properties are read first, then the old tiles go,
// then one tile is built per entry of Content.
void FloatingTileContainer::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    dynamic = (bool) getPropertyWithDefault (object, Dynamic);

    removeAllTiles();

    // Kept in a local because the array pointer below points into it and must not outlive it.
    const auto contentValue = getPropertyWithDefault (object, Content);

    // If Content is not an array the container simply stays empty.
    if (const auto* children = contentValue.getArray())
    {
        auto* parent = getParentShell();

        {
            // One layout pass once all tiles stand, not one through the whole tree per tile.
            const juce::ScopedValueSetter<bool> deferred (layoutDeferred, true);

            for (const auto& child : *children)
            {
                // Asked before each tile, so a refusal keeps those already built and drops the
                // rest of the list.
                if (parent != nullptr && ! parent->mayAddTile())
                    break;

                // Passing this as the parent lets a container nested in the child find the
                // deferral through isInsideLayoutBuild and leave its layout to the outermost one.
                addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, child));
            }
        }

        // The hooks kept quiet while the layout was deferred, so the panels are told here, once,
        // when all their siblings exist. This happens inside an outer build too; only the layout
        // waits.
        notifyPanelsOfPropertyChange();

        // The outermost container being built lays out the whole tree it holds once: each level
        // laying out its own subtree again took the cube of the depth.
        if (! isInsideLayoutBuild())
            refreshLayout();
    }
}

// The ids continue the numbering of the base class, so lower indices are passed on to it.
juce::var FloatingTileContainer::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case Dynamic: return true;
        // A fresh empty array, so a description without tiles builds none.
        case Content: return juce::var (juce::Array<juce::var>());
        default: return {};
    }
}

// Has to name the same ids as getDefaultProperty, because an index is used for both the key and
// its default.
juce::Identifier FloatingTileContainer::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case Dynamic: return PanelIds::Dynamic;
        case Content: return PanelIds::Content;
        default: return {};
    }
}

//==============================================================================
ResizableFloatingTileContainer::ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalTile)
    : FloatingTileContainer (parent), vertical (isVerticalTile)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
    // The container itself lets clicks through, while its tiles, bars and button still receive
    // them.
    setInterceptsMouseClicks (false, true);

    addButton = std::make_unique<juce::ShapeButton> ("Add Column", juce::Colour (0xb2ffffff), juce::Colours::white, juce::Colours::white);
    addButton->setShape (addIcon (vertical), false, true, true);
    addAndMakeVisible (*addButton);
    addButton->addListener (this);

    // A new container starts with one empty tile, which fromDynamicObject removes before building
    // the described ones. The hooks called from here resolve to this class, as a subclass is not
    // constructed yet.
    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

// Empties the list while componentRemoved can still be called and the juce::Component part still
// exists. Left to the base class, the tiles would be deleted after their parent component.
ResizableFloatingTileContainer::~ResizableFloatingTileContainer()
{
    removeAllTiles();
    addButton = nullptr;
    resizers.clear();
}

juce::Rectangle<int> ResizableFloatingTileContainer::getContainerBounds() const
{
    auto area = getLocalBounds();

    // The title bar takes the top 20 pixels: 300 by 200 leaves 300 by 180 from y 20. Under 20
    // pixels of height the area is empty rather than negative.
    if (auto* tile = getParentShell(); tile != nullptr && tile->showsTitleBar())
        area = { 0, 20, area.getWidth(), juce::jmax (0, area.getHeight() - 20) };

    return area;
}

void ResizableFloatingTileContainer::componentAdded (FloatingTile* tile)
{
    addAndMakeVisible (tile);

    // A build or clear of all tiles tells the panels once, when it is done.
    if (! isLayoutDeferred())
        notifyPanelsOfPropertyChange();

    refreshLayout();
}

// The tile has already left the list, so the layout below closes the gap and no panel of the
// removed tile is notified.
void ResizableFloatingTileContainer::componentRemoved (FloatingTile* tile)
{
    removeChildComponent (tile);

    if (! isLayoutDeferred())
        notifyPanelsOfPropertyChange();

    refreshLayout();
}

void ResizableFloatingTileContainer::refreshLayout()
{
    if (isLayoutDeferred())
        return;

    FloatingTileContainer::refreshLayout();

    // All bars are made anew, so a pointer from getResizer is valid only until the next
    // refreshLayout.
    resizers.clear();
    const auto n = getNumComponents();

    // A bar lists the tiles it shares space between when a drag starts: listing them for every
    // bar here took the square of the tiles.
    int numSharing = 0;

    for (int j = 0; j < n; ++j)
        numSharing += InternalResizer::sharesSpace (*getComponent (j)) ? 1 : 0;

    int numBefore = 0;
    FloatingTile* lastBefore = nullptr;

    // n tiles get n - 1 bars, with running counts instead of lists. For relative, absolute,
    // relative, numSharing is 2 and both bars get numPrev 1 and numNext 1, with the first tile as
    // lastPrev.
    for (int a = 1; a < n; ++a)
    {
        auto* r = new InternalResizer (*this, a - 1);

        if (auto* before = getComponent (a - 1); InternalResizer::sharesSpace (*before))
        {
            ++numBefore;
            lastBefore = before;
        }

        r->numPrev = numBefore;
        r->numNext = numSharing - numBefore;
        r->lastPrev = lastBefore;
        r->setRepaintsOnMouseActivity (true);

        // Asked only after the counts and lastPrev are set, because isDraggable reads them.
        if (r->isDraggable())
            r->setMouseCursor (vertical ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::LeftRightResizeCursor);

        resizers.add (r);
        addAndMakeVisible (r);
        r->setVisible (r->numPrev > 0 && r->numNext > 0);
    }

    // Called by hand because JUCE calls it only when the bounds change, which adding or removing a
    // tile need not do.
    resized();
    // The animation is good for one layout; later ones jump again until it is requested anew.
    animateNextLayout = false;
}

// Position and size run along the axis, and the other two bounds come from the area. Callers set a
// tile's visibility first, because it decides between gliding and jumping.
void ResizableFloatingTileContainer::placeComponent (juce::Component& c, int position, int size, juce::Rectangle<int> area)
{
    const auto bounds = vertical ? juce::Rectangle<int> (area.getX(), position, area.getWidth(), size)
                                 : juce::Rectangle<int> (position, area.getY(), size, area.getHeight());

    // Bars always jump, so they follow the mouse without lag. Tiles glide for 150 ms, slowing to a
    // stop.
    if (dynamic_cast<InternalResizer*> (&c) != nullptr || ! c.isVisible() || ! animateNextLayout)
        c.setBounds (bounds);
    else
        juce::Desktop::getInstance().getAnimator().animateComponent (&c, bounds, 1.0f, 150, false, 1.3, 0.0);
}

// Works in two passes: the first takes bars, folded and absolute tiles off the available length
// and sums the weights, the second walks along the axis and places everything. A single visible
// tile skips both.
void ResizableFloatingTileContainer::resized()
{
    auto* tile = getParentShell();

    // Runs early during construction too, when the panel has no parent component or is not yet its
    // tile's current panel; there is nothing to lay out then.
    if (getParentComponent() == nullptr || tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    addButton->setVisible (tile->showsTitleBar() && isDynamic());
    // Moves right to make room for the fold button when there is one.
    addButton->setBounds (tile->showsFoldButton() ? 18 : 1, 1, 30, 15);
    addButton->toFront (false);

    const auto area = getContainerBounds();
    const auto n = getNumComponents();
    int numVisible = 0;

    for (int i = 0; i < n; ++i)
        if (getComponent (i)->getLayoutData().isVisible())
            ++numVisible;

    const auto start = vertical ? area.getY() : area.getX();

    if (numVisible == 1)
    {
        // Bars stay disabled until refreshLayout replaces them, so a change in which tiles are
        // visible needs refreshLayout, not just resized.
        for (auto* r : resizers)
            r->setEnabled (false);

        for (int i = 0; i < n; ++i)
        {
            auto* child = getComponent (i);
            const auto& ld = child->getLayoutData();
            child->setVisible (ld.isVisible());

            // A lone relative tile gets the whole area whatever its weight, and its folded state
            // is not asked. An absolute one keeps its pixels.
            if (! ld.isAbsolute())
                child->setBounds (area);
            else
                placeComponent (*child, start, shownSize (ld.getCurrentSize()), area);
        }
    }
    else
    {
        // Width 608 with weights -0.5 and -0.25 and an absolute 100: two bars leave 600, the
        // absolute tile 500. The weights sum to 0.75, so the relative tiles get 333 and 166 pixels
        // after truncation.
        double available = vertical ? area.getHeight() : area.getWidth();
        double weightSum = 0.0;

        for (int i = 0; i < n; ++i)
        {
            auto* child = getComponent (i);
            const auto& ld = child->getLayoutData();
            child->setVisible (ld.isVisible());

            if (! ld.isVisible())
                continue;

            if (i < n - 1)
                available -= resizerSize;

            // Folding is asked first, so a folded tile takes its strip whatever size it stores.
            // That size counts again once it is unfolded.
            if (ld.isFolded())
                available -= foldedSize;
            else if (! ld.isAbsolute())
                weightSum += -ld.getCurrentSize();
            else
                available -= (int) ld.getCurrentSize();
        }

        juce::int64 position = start;

        for (int i = 0; i < n; ++i)
        {
            auto* child = getComponent (i);
            const auto& ld = child->getLayoutData();

            if (i > 0)
            {
                // Bar i - 1 sits directly before tile i. The array gives null past its end, as
                // when a resize arrives after a deferred build added tiles but before the bars are
                // made.
                auto* r = resizers[i - 1];

                if (r != nullptr)
                {
                    if (! ld.isVisible())
                        r->setEnabled (false);
                    else
                    {
                        placeComponent (*r, coordinateOf (position), resizerSize, area);
                        position += resizerSize;
                    }
                }
            }

            if (! ld.isVisible())
                continue;

            if (ld.isFolded())
            {
                placeComponent (*child, coordinateOf (position), foldedSize, area);
                position += foldedSize;
            }
            else if (! ld.isAbsolute())
            {
                // All weights 0 share nothing out: each such tile keeps the smallest size.
                const auto share = weightSum > 0.0 ? (-ld.getCurrentSize() / weightSum) * available : 0.0;
                // A crowded container can leave a negative length to share; shownSize turns that,
                // like 0, into 16 pixels.
                const auto s = shownSize (std::isfinite (share) ? share : 0.0);
                // A tile that gets no more than its minimum is hidden but keeps its stretch of the
                // axis, so its neighbours do not move.
                child->setVisible (ld.getMinSize() < s);
                placeComponent (*child, coordinateOf (position), s, area);
                position += s;
            }
            else
            {
                const auto s = shownSize (ld.getCurrentSize());
                child->setVisible (ld.getMinSize() < s);
                placeComponent (*child, coordinateOf (position), s, area);
                position += (int) ld.getCurrentSize();
            }
        }
    }

    for (auto* r : resizers)
        r->setVisible (true);
}

void ResizableFloatingTileContainer::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    // Leaves the title bar strip unpainted.
    g.fillRect (getContainerBounds());
}

void ResizableFloatingTileContainer::buttonClicked (juce::Button* b)
{
    if (b == addButton.get())
    {
        auto* parent = getParentShell();
        // Appends an empty tile at the end; addFloatingTile also does the layout.
        addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
    }
}

void ResizableFloatingTileContainer::mouseDown (const juce::MouseEvent& e)
{
    if (auto* tile = getParentShell())
        tile->mouseDown (e.getEventRelativeTo (tile));
}

//==============================================================================
ResizableFloatingTileContainer::InternalResizer::InternalResizer (ResizableFloatingTileContainer& owner, int barIndex)
    : container (owner), index (barIndex)
{
}

bool ResizableFloatingTileContainer::InternalResizer::sharesSpace (const FloatingTile& tile)
{
    const auto& ld = tile.getLayoutData();
    return ! ld.isFolded() && ! ld.isAbsolute();
}

// Judged by the nearest sharing tile before the bar, as found by the last refreshLayout, and asked
// again because it may have been folded since. If it was deleted, the count alone decides.
bool ResizableFloatingTileContainer::InternalResizer::isDraggable() const
{
    if (numPrev == 0)
        return false;

    auto* last = lastPrev.getComponent();
    return last == nullptr || sharesSpace (*last);
}

void ResizableFloatingTileContainer::InternalResizer::mouseDown (const juce::MouseEvent& e)
{
    prevTiles.clearQuick();
    nextTiles.clearQuick();

    // Tile number index lies before the bar, so it belongs to prevTiles.
    for (int j = 0; j < container.getNumComponents(); ++j)
        if (auto* tile = container.getComponent (j); sharesSpace (*tile))
            (j > index ? nextTiles : prevTiles).add (tile);

    // Measured in the container, because the bar itself moves during the drag.
    const auto inContainer = e.getEventRelativeTo (&container);
    const auto down = inContainer.getMouseDownPosition();
    downPosition = container.isVertical() ? down.getY() : down.getX();
    dragging = true;

    auto capture = [] (const juce::Array<juce::Component::SafePointer<FloatingTile>>& tiles, juce::Array<double>& sizes,
                       juce::Array<juce::var>& read) {
        sizes.clearQuick();
        read.clearQuick();
        double sum = 0.0;

        for (auto& t : tiles)
        {
            const auto s = t != nullptr ? t->getLayoutData().getCurrentSize() : 0.0;
            sizes.add (s);
            // The raw value is kept beside the number, so returning to the start restores it
            // without rounding or scaling.
            read.add (t != nullptr ? t->getLayoutData().getProperty (FloatingTile::LayoutData::Size) : juce::var());
            sum += s;
        }

        return sum;
    };

    auto p = capture (prevTiles, prevSizes, prevRead);
    auto q = capture (nextTiles, nextSizes, nextRead);

    // Weights of 0 share nothing out: both sides start from equal weights so the drag moves, and
    // a side of zeros alone starts from the smallest weight, so no share divides by zero.
    if (p + q == 0.0)
    {
        // With one tile before and two after, each weight is -1/3, which makes p -1/3 and q -2/3.
        const auto equal = -1.0 / juce::jmax (1, prevSizes.size() + nextSizes.size());
        prevSizes.fill (equal);
        nextSizes.fill (equal);
        p = equal * prevSizes.size();
        q = equal * nextSizes.size();
    }
    else
    {
        // Scaled together the weights keep their shares, so the bar starts where it stands.
        const auto largest = largestWeight ({ &prevSizes, &nextSizes });

        // Weights -4, -2 and -1 become -1, -0.5 and -0.25. A weight of 0 among others becomes
        // -0.001, so its side has a share to divide by.
        for (auto* sizes : { &prevSizes, &nextSizes })
            for (auto& s : *sizes)
                s = juce::jlimit (-1.0, -0.001, s / largest);

        // Summed again because the weights were scaled and clamped after capture added them up.
        p = q = 0.0;

        for (auto s : prevSizes)
            p += s;

        for (auto s : nextSizes)
            q += s;
    }

    // Both shares are zero or negative and add up to -1, the sign matching the weights. mouseDrag
    // relies on that when it adds the delta.
    prevShare = p / -(p + q);
    nextShare = q / -(p + q);
    repaint();
}

void ResizableFloatingTileContainer::InternalResizer::mouseDrag (const juce::MouseEvent& e)
{
    const auto area = container.getContainerBounds();
    const bool v = container.isVertical();
    const auto extent = v ? area.getHeight() : area.getWidth();

    // Without any length the delta below would divide by zero.
    if (extent <= 0)
        return;

    const auto d = juce::roundToInt ((float) (v ? e.getDistanceFromDragStartY() : e.getDistanceFromDragStartX()));
    const auto lo = v ? area.getY() : area.getX();
    // Stops the bar at the ends of the area, however far the mouse goes.
    const auto target = juce::jlimit (lo, lo + extent, downPosition + d);

    // Back where it was grabbed, the tiles get their sizes as the layout held them.
    if (target == downPosition)
    {
        for (const auto& [tiles, read] : { std::pair (&prevTiles, &prevRead), std::pair (&nextTiles, &nextRead) })
            for (int k = 0; k < tiles->size(); ++k)
                if (auto* t = (*tiles)[k].getComponent())
                    t->getLayoutData().setSizeValue ((*read)[k]);

        container.resized();
        return;
    }

    const auto delta = (double) (target - downPosition) / (double) extent;
    juce::Array<double> sizes[2];

    for (int side = 0; side < 2; ++side)
    {
        const auto share = side == 0 ? prevShare : nextShare;
        const auto shareDelta = side == 0 ? -delta : delta;

        // Two weights of -1 have shares of -0.5. Dragging 50 of 500 pixels makes delta 0.1, so
        // they become -1.2 and -0.8. All tiles on one side scale by the same factor and keep their
        // proportions.
        for (const auto s : side == 0 ? prevSizes : nextSizes)
        {
            const auto newSize = share != 0.0 ? s * (share + shareDelta) / share : s;
            sizes[side].add (std::isfinite (newSize) ? newSize : -0.001);
        }
    }

    // A weight grown past 1 scales them all, so the others give the space it takes.
    const auto largest = largestWeight ({ &sizes[0], &sizes[1] });

    for (int side = 0; side < 2; ++side)
    {
        const auto& tiles = side == 0 ? prevTiles : nextTiles;

        for (int k = 0; k < tiles.size(); ++k)
            if (auto* t = tiles[k].getComponent(); t != nullptr && (side == 0 ? prevShare : nextShare) != 0.0)
                t->getLayoutData().setSize (juce::jlimit (-1.0, -0.001, sizes[side][k] / largest));
    }

    // Only resized, never refreshLayout: that would delete this bar in the middle of its own drag.
    container.resized();
}

void ResizableFloatingTileContainer::InternalResizer::mouseUp (const juce::MouseEvent&)
{
    // The sizes were already written during the drag, so only the highlight has to go.
    dragging = false;
    repaint();
}

void ResizableFloatingTileContainer::InternalResizer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff373737));

    // Taller than wide means a bar between tiles side by side, which gets its lines on the left
    // and right edges.
    if (getHeight() > getWidth())
    {
        g.setColour (juce::Colour (0xff4c4c4c));

        if (getHeight() >= 1)
        {
            g.drawVerticalLine (0, 0.0f, (float) getHeight());
            g.drawVerticalLine (getWidth() - 1, 0.0f, (float) getHeight());
        }
    }
    else
    {
        g.setColour (juce::Colour (0xff404040));

        if (getWidth() >= 1)
        {
            g.drawHorizontalLine (0, 0.0f, (float) getWidth());
            g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());
        }
    }

    // The highlight is translucent and drawn last, so the edge lines show through. Dragging wins
    // over hovering.
    if (isDraggable())
    {
        if (dragging)
            g.fillAll (juce::Colour (0xcc90ffb1));
        else if (isMouseOver())
            g.fillAll (juce::Colour (0x3390ffb1));
    }
}
} // namespace norvo

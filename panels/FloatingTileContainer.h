#pragma once

#include "panels/FloatingTile.h"
#include "panels/PanelIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A panel that owns further tiles: it writes them under "Content", builds them back from it and
    tells its subclass when tiles come and go. Message thread. */
class FloatingTileContainer : public FloatingTileContent
{
public:
    enum ContainerPropertyIds
    {
        Dynamic = FloatingTileContent::numPropertyIds,
        Content,
        numContainerPropertyIds
    };

    explicit FloatingTileContainer (FloatingTile* parent);

    /** Deletes the tiles still left, last first. */
    ~FloatingTileContainer() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numContainerPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool showsTitleByDefault() const override { return false; }

    /** Where the tiles are laid out, in the container's coordinates. */
    virtual juce::Rectangle<int> getContainerBounds() const = 0;

    /** Lays out every nested container again; subclasses lay out their own tiles after it. */
    virtual void refreshLayout();

    virtual void componentAdded (FloatingTile* tile) = 0;

    /** Right after the tile left the list, before it is deleted. */
    virtual void componentRemoved (FloatingTile* tile) = 0;

    /** Takes ownership, appends and lays out the whole tree again. */
    void addFloatingTile (FloatingTile* tile);

    /** Deletes the tile when it is one of the container's; others are left alone. */
    void removeFloatingTile (FloatingTile* tile);

    int getNumComponents() const noexcept { return components.size(); }
    FloatingTile* getComponent (int index) const noexcept { return components[index]; }
    int indexOf (const FloatingTile* tile) const noexcept { return components.indexOf (tile); }

    /** The tile a layout swap started from, while one runs. */
    juce::Component::SafePointer<FloatingTile> swapSource;

    /** Whether the user may add and close the tiles. */
    bool isDynamic() const noexcept { return dynamic; }
    void setIsDynamic (bool shouldBeDynamic) noexcept { dynamic = shouldBeDynamic; }

    /** True while the tiles of a description are being built; the layout waits for the last. */
    bool isLayoutDeferred() const noexcept { return layoutDeferred; }

    /** True while a container above this one builds its tiles, and so lays this one out after. */
    bool isInsideLayoutBuild() const;

protected:
    /** Moves a tile in the list without deleting or rebuilding it. */
    void moveComponent (int oldIndex, int newIndex) { components.move (oldIndex, newIndex); }

    void notifyPanelsOfPropertyChange();
    void removeAllTiles();

private:
    juce::OwnedArray<FloatingTile> components;
    bool dynamic = true;
    bool layoutDeferred = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTileContainer)
};

/** A container that lays its tiles out along one axis, with bars between them that share the
    relative space out anew when dragged. Message thread. */
class ResizableFloatingTileContainer : public FloatingTileContainer,
                                       public juce::Component,
                                       public juce::Button::Listener
{
public:
    /** The bar between tile index and index + 1. */
    class InternalResizer : public juce::Component
    {
    public:
        InternalResizer (ResizableFloatingTileContainer& owner, int index);

        /** True while the tile before the bar has a relative size and is unfolded. */
        bool isDraggable() const;

        /** The unfolded tiles of relative size before and after the bar, which a drag resizes. */
        int getNumPrevTiles() const noexcept { return numPrev; }
        int getNumNextTiles() const noexcept { return numNext; }

        /** True for an unfolded tile of relative size. */
        static bool sharesSpace (const FloatingTile& tile);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        friend class ResizableFloatingTileContainer;

        ResizableFloatingTileContainer& container;
        const int index;
        int downPosition = 0;
        int numPrev = 0, numNext = 0;
        juce::Component::SafePointer<FloatingTile> lastPrev;
        juce::Array<juce::Component::SafePointer<FloatingTile>> prevTiles, nextTiles;
        double prevShare = 0.0, nextShare = 0.0;
        juce::Array<double> prevSizes, nextSizes;
        // The sizes as the layout held them at the grab, which a drag back there writes again.
        juce::Array<juce::var> prevRead, nextRead;
        bool dragging = false;
    };

    static constexpr int resizerSize = 4;
    static constexpr int foldedSize = 16;

    ResizableFloatingTileContainer (FloatingTile* parent, bool isVertical);
    ~ResizableFloatingTileContainer() override;

    /** True when the tiles are stacked top to bottom. */
    virtual bool isVertical() const { return vertical; }

    juce::String getTitleText() const override { return getCustomTitle(); }
    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;
    void componentAdded (FloatingTile* tile) override;
    void componentRemoved (FloatingTile* tile) override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* b) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** The bounds along the axis, across the whole area; a visible tile glides there while the
        next layout is animated. */
    void placeComponent (juce::Component& c, int position, int size, juce::Rectangle<int> area);

    void setAnimateNextLayout (bool shouldAnimate) noexcept { animateNextLayout = shouldAnimate; }
    int getNumResizers() const noexcept { return resizers.size(); }
    InternalResizer* getResizer (int index) const noexcept { return resizers[index]; }
    juce::Button& getAddButton() noexcept { return *addButton; }

private:
    const bool vertical;
    bool animateNextLayout = false;
    juce::OwnedArray<InternalResizer> resizers;
    std::unique_ptr<juce::ShapeButton> addButton;
};

/** Stacks its tiles top to bottom. */
class HorizontalTile : public ResizableFloatingTileContainer
{
public:
    explicit HorizontalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, true) {}
    juce::Identifier getPanelTypeId() const override { return PanelIds::HorizontalTile; }
};

/** Places its tiles side by side, left to right. */
class VerticalTile : public ResizableFloatingTileContainer
{
public:
    explicit VerticalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, false) {}
    juce::Identifier getPanelTypeId() const override { return PanelIds::VerticalTile; }
};
} // namespace norvo

/*
 * Carries out the layout edits of a tile's move menu and the switch between a fixed and a shared
 * size. Swapping takes two steps: the menu makes the root spread swap mode and the source tile
 * down the tree, then completeSwap() on the chosen tile exchanges the two panels and ends the mode
 * everywhere. Changing the container type goes through the panel's own description, which is
 * edited and loaded again. The size toggle remembers the value it replaced and the value it wrote,
 * so that toggling back restores the exact earlier size.
 */
#include "engine/core/controller/MainController.h"
#include "engine/resources/ResourceHost.h"
#include "panels/FloatingTabComponent.h"
#include "panels/FloatingTile.h"
#include "panels/JSONEditor.h"

#include <algorithm>

namespace norvo
{
namespace
{
std::unique_ptr<juce::Drawable> iconFor (int id)
{
    // An id without an icon gives an empty path, and the null result leaves the menu item without
    // an image.
    auto path = FloatingTileContent::PanelFactory::getPath (id);

    if (path.isEmpty())
        return nullptr;

    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (path);
    d->setFill (juce::Colours::white.withAlpha (0.7f));
    return d;
}

// The levels of containers a panel holds, itself included.
int containerLevels (const FloatingTileContent* content)
{
    // The cast also gives null for a null panel, so an empty tile counts 0 like any plain panel. A
    // container of plain panels counts 1, and one that holds another such container counts 2.
    const auto* container = dynamic_cast<const FloatingTileContainer*> (content);

    if (container == nullptr)
        return 0;

    int deepest = 0;

    for (int i = 0; i < container->getNumComponents(); ++i)
        deepest = std::max (deepest, containerLevels (container->getComponent (i)->getCurrentFloatingPanel()));

    return 1 + deepest;
}
} // namespace

juce::PopupMenu FloatingTile::createMoveMenu()
{
    juce::PopupMenu m;
    // The menu doesn't own the look and feel, which has to outlive it.
    m.setLookAndFeel (&popupLookAndFeel.get());

    juce::PopupMenu::Item swap ("Swap Position");
    swap.itemID = swapPosition;
    swap.isEnabled = ! locked;
    swap.isTicked = layoutData.swapMode;
    m.addItem (swap);

    juce::PopupMenu::Item json ("Edit JSON");
    json.itemID = editJson;
    json.isEnabled = ! locked;
    json.image = iconFor (22);
    m.addItem (json);

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
    {
        juce::PopupMenu types;
        const auto type = content->getPanelTypeId();

        // Each item id also serves as the icon id. The current type is ticked and disabled, since
        // swapping to it would only rearrange the children.
        for (auto [id, name, typeId] : { std::tuple { (int) tabs, "Tabs", PanelIds::Tabs },
                                         std::tuple { (int) horizontalTile, "Horizontal Tile", PanelIds::HorizontalTile },
                                         std::tuple { (int) verticalTile, "Vertical Tile", PanelIds::VerticalTile } })
        {
            juce::PopupMenu::Item item (name);
            item.itemID = id;
            item.isTicked = type == typeId;
            item.isEnabled = type != typeId;
            item.image = iconFor (id);
            types.addItem (item);
        }

        m.addSubMenu ("Swap Container Type", types, ! locked);
    }

    return m;
}

void FloatingTile::performMoveMenuItem (int item)
{
    switch (item)
    {
        // The mode starts at the root so that the whole layout takes part, with this tile as the
        // source. Choosing the item again while it is ticked ends the mode.
        case swapPosition: getRootFloatingTile()->setSwapMode (! layoutData.swapMode, this); return;
        case editJson:
        {
            if (content == nullptr)
                return;

            auto* editor = new JSONEditor (content.get());
            // The size has to be set before the popup is made, because a popup derives its own
            // size from its content. The popup also takes over ownership of the editor.
            editor->setSize (300, 400);
            showComponentAsPopup (editor, moveButton.get(), moveButton->getLocalBounds().getCentre());
            return;
        }
        case horizontalTile: swapContainerType (PanelIds::HorizontalTile); return;
        case verticalTile: swapContainerType (PanelIds::VerticalTile); return;
        case tabs: swapContainerType (PanelIds::Tabs); return;
        // This includes 0, the result of a menu closed without a choice.
        default: return;
    }
}

void FloatingTile::setSwapMode (bool enabled, FloatingTile* source)
{
    swapSource = source;
    layoutData.swapMode = enabled;

    if (auto* container = dynamic_cast<FloatingTileContainer*> (content.get()))
    {
        // Ending the mode clears the source in the whole subtree, as the children are handed the
        // container's value.
        container->swapSource = enabled ? source : nullptr;

        for (int i = 0; i < container->getNumComponents(); ++i)
            container->getComponent (i)->setSwapMode (enabled, container->swapSource.getComponent());
    }

    repaint();
}

bool FloatingTile::isSwapTarget() const
{
    // Containers are not targets themselves; the tiles inside them are. The source tile can pass
    // this test too, and completeSwap() then only ends the mode.
    return layoutData.swapMode && parentContainer != nullptr && ! locked && parentContainer->isDynamic()
           && dynamic_cast<FloatingTileContainer*> (content.get()) == nullptr;
}

void FloatingTile::completeSwap()
{
    // Exchanging panels runs code of both tiles and their containers, so this tile's survival is
    // checked before it is used again at the end.
    juce::Component::SafePointer<FloatingTile> self (this);
    auto* source = swapSource.getComponent();

    if (source != nullptr && source != this)
    {
        // A panel moved into its own subtree would have to contain itself. isParentOf() looks
        // through all levels, not just direct children.
        if (source->isParentOf (this) || isParentOf (source))
        {
            if (auto* host = dynamic_cast<ResourceHost*> (mainController))
                host->showMessageWindow ("Error", "Can't swap parents with their children", 3);
        }
        // Each panel goes to the other's depth: a deep subtree moved into a deep tile would nest
        // the layout past what it builds and writes.
        else if (getDepth() + containerLevels (source->content.get()) > maxDepth
                 || source->getDepth() + containerLevels (content.get()) > maxDepth)
        {
            if (auto* host = dynamic_cast<ResourceHost*> (mainController))
                host->showMessageWindow ("Error", "Can't swap: the layout would nest deeper than " + juce::String (maxDepth) + " tiles", 3);
        }
        else
        {
            // Both panels leave their tiles before the exchange, while each content pointer still
            // names the tile's own child. Both tiles must hold a panel here.
            removeChildComponent (content->asComponent());
            source->removeChildComponent (source->content->asComponent());
            std::swap (content, source->content);

            // Each tile holds the panel it got to its own container's rules, as reading it would.
            for (auto* t : { this, source })
            {
                t->content->setParentShell (t);
                t->addAndMakeVisible (t->content->asComponent());
                t->contentChanged (true);
            }
        }
    }

    // A refused swap, a lost source or a click on the source itself gets here as well, so no tile
    // stays in swap mode.
    if (self != nullptr)
        getRootFloatingTile()->setSwapMode (false, nullptr);
}

void FloatingTile::swapContainerType (const juce::Identifier& type)
{
    if (dynamic_cast<FloatingTileContainer*> (content.get()) == nullptr)
        return;

    auto description = content->toDynamicObject();
    // The object and the child array below are shared by reference, so these edits land in the
    // description that setContent() reads.
    description.getDynamicObject()->setProperty (PanelIds::Type, type.toString());

    if (auto* children = description[PanelIds::Content].getArray())
    {
        // The children change places: of A, B and C, C comes first afterwards.
        std::reverse (children->begin(), children->end());

        for (auto& child : *children)
            if (auto* layout = child[PanelIds::LayoutData].getDynamicObject())
                layout->setProperty (PanelIds::Size, -0.5);
    }

    setContent (description);
}

void FloatingTile::toggleAbsoluteSize()
{
    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (resizable == nullptr)
        return;

    const auto area = resizable->getContainerBounds();
    const auto axis = resizable->isVertical() ? area.getHeight() : area.getWidth();
    const auto current = layoutData.getProperty (LayoutData::Size);

    // Toggled back with the size still the one the toggle wrote, the tile gets the size it had.
    if (! sizeToggledTo.isVoid() && current.equalsWithSameType (sizeToggledTo))
        layoutData.setSizeValue (sizeBeforeToggle);
    else if (layoutData.isAbsolute())
    {
        // The weight that gives the tile the pixels it has beside the shares of the others, so
        // that the toggle moves no pane; with no other share any weight fills the rest.
        double otherWeights = 0.0, otherPixels = 0.0;

        for (int i = 0; i < resizable->getNumComponents(); ++i)
        {
            auto* other = resizable->getComponent (i);
            const auto& ld = other->getLayoutData();

            // Hidden, folded and fixed tiles take no part in the shared space and would distort
            // the ratio of weight to pixels.
            if (other != this && ld.isVisible() && ! ld.isFolded() && ! ld.isAbsolute())
            {
                // Weights are stored as negative sizes, so the sign is turned to get a positive
                // sum.
                otherWeights += -ld.getCurrentSize();
                otherPixels += resizable->isVertical() ? other->getHeight() : other->getWidth();
            }
        }

        const auto pixels = (double) (resizable->isVertical() ? getHeight() : getWidth());

        // Two others of weight 0.5 and 200 pixels each, beside this tile at 100 pixels, give -1.0
        // * 100 / 400 = -0.25. Of the 500 pixels shared, 0.25 / 1.25 is 100 again.
        if (otherWeights > 0.0 && otherPixels > 0.0 && pixels > 0.0)
            layoutData.setSize (-otherWeights * pixels / otherPixels);
        else if (axis > 0)
            layoutData.setSize (-layoutData.getCurrentSize() / (double) axis);
    }
    else
    {
        // The pixels the tile has right now become its fixed size, so the switch itself moves
        // nothing.
        layoutData.setSize ((double) (resizable->isVertical() ? getHeight() : getWidth()));
    }

    // Stored only now, because restoring above still needs the old value. Repeated toggles thus
    // alternate between the same two sizes.
    sizeBeforeToggle = current;
    sizeToggledTo = layoutData.getProperty (LayoutData::Size);

    updateResizeIcon();
    resizable->refreshLayout();
}
} // namespace norvo

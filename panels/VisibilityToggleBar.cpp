/*
 * Shows one button per controlled tile and flips that tile's visibility in its layout data on a
 * click. The tiles come from one of two sources: ids read by fromDynamicObject(), which wait in
 * pendingIconIds until onPropertiesLoaded() has found a tile for every one, or the neighbours in
 * the parent container when no ids are in play. Both end in rebuildIcons(), which replaces the
 * icons and lays them out through resized(). Saving writes the waiting ids while there are some,
 * else those of the found tiles.
 */
#include "panels/VisibilityToggleBar.h"

#include "base/SaturatingCast.h"
#include "panels/SpacerPanel.h"

namespace norvo
{
namespace
{
const juce::Identifier alignmentKey ("Alignment");
const juce::Identifier iconIdsKey ("IconIds");

// ShapeButton takes its colours in the order normal, mouse over, pressed: a hidden tile's icon
// goes from alpha 0x66 (40 %) to 0x80 (50 %) and 0x99 (60 %).
const juce::Colour shownColours[] = { juce::Colour (0xffffffff), juce::Colour (0xffffffff), juce::Colour (0xffffffff) };
const juce::Colour hiddenColours[] = { juce::Colour (0x66ffffff), juce::Colour (0x80ffffff), juce::Colour (0x99ffffff) };
} // namespace

//==============================================================================
VisibilityToggleBar::Icon::Icon (FloatingTile* tile)
    : controlledTile (tile), isShown (tile->getLayoutData().isVisible()),
      button ("button", hiddenColours[0], hiddenColours[1], hiddenColours[2])
{
    addAndMakeVisible (button);
    // The flags leave the button's size alone, hold the path's proportions and add a drop shadow;
    // resized() decides the size.
    button.setShape (FloatingTileContent::PanelFactory::getPath (tile->getIconId()), false, true, true);
    refresh();
    button.addListener (this);
}

void VisibilityToggleBar::Icon::refresh()
{
    auto* tile = controlledTile.getComponent();
    // The tile can be gone or hold no panel; the tooltip is then just the verb with no title.
    const auto title = tile != nullptr && tile->getCurrentFloatingPanel() != nullptr ? tile->getCurrentFloatingPanel()->getBestTitle() : juce::String();
    button.setTooltip ((isShown ? "Hide " : "Show ") + title);
    const auto* colours = isShown ? shownColours : hiddenColours;
    button.setColours (colours[0], colours[1], colours[2]);
    button.repaint();
}

void VisibilityToggleBar::Icon::buttonClicked (juce::Button*)
{
    auto* tile = controlledTile.getComponent();

    if (tile == nullptr)
        return;

    // Flips the layout's own state rather than isShown, which goes stale when something else has
    // changed the visibility since the last refresh.
    isShown = ! tile->getLayoutData().isVisible();
    tile->getLayoutData().setVisible (isShown);

    if (auto* container = tile->getParentContainer())
        container->refreshLayout();

    refresh();
}

void VisibilityToggleBar::Icon::resized()
{
    button.setBounds (getLocalBounds().reduced (3));
}

//==============================================================================
VisibilityToggleBar::VisibilityToggleBar (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff515151));

    if (parent != nullptr)
        parentContainer = parent->getParentContainer();

    rebuildIcons();
}

juce::var VisibilityToggleBar::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    juce::Array<juce::var> ids;

    // Ids not found yet are written as read, so a layout saved before they resolve keeps them.
    for (const auto& id : pendingIconIds)
        ids.add (id);

    // A bar that shows its siblings by default has no controlled tiles, so it saves an empty list
    // and follows its siblings again when loaded.
    if (pendingIconIds.isEmpty())
        for (const auto& t : controlledTiles)
            if (t != nullptr)
                ids.add (t->getLayoutData().getID().toString());

    storePropertyInObject (object, IconIds, ids);
    storePropertyInObject (object, Alignment, alignment);
    return object;
}

void VisibilityToggleBar::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // Flags past 32 bits are none that a cut to 32 bits should make up.
    const auto stored = saturatingInt64 (getPropertyWithDefault (object, Alignment), -1);
    // A negative or too large number gives the default instead of a truncated one: 4294967332,
    // which is 2^32 + 36, would otherwise be cut to 36 and pass for centred.
    alignment = juce::isPositiveAndNotGreaterThan (stored, (juce::int64) std::numeric_limits<int>::max()) ? (int) stored
                                                                                                          : (int) getDefaultProperty (Alignment);

    // The ids only wait here; no tile is looked up until onPropertiesLoaded(), as the tiles they
    // name may not exist yet.
    const auto listValue = getPropertyWithDefault (object, IconIds);

    if (const auto* ids = listValue.getArray())
        for (const auto& id : *ids)
            pendingIconIds.add (id.toString());
}

juce::var VisibilityToggleBar::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Alignment: return centred;
        case IconIds: return juce::Array<juce::var>();
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier VisibilityToggleBar::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case Alignment: return alignmentKey;
        case IconIds: return iconIdsKey;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

void VisibilityToggleBar::onPropertiesLoaded()
{
    if (! pendingIconIds.isEmpty())
    {
        controlledTiles.clearQuick();

        // At the root there is no scope to search: the ids wait for a bar that sits in a layout.
        auto* container = parentContainer.get();
        auto* scope = container != nullptr ? container->getParentShell() : nullptr;

        if (scope == nullptr)
        {
            rebuildIcons();
            return;
        }

        for (const auto& id : pendingIconIds)
        {
            FloatingTile* found = nullptr;

            scope->forEachPanel ([&] (FloatingTileContent* p) {
                auto* t = p->getParentShell();

                if (t != nullptr && (id.isEmpty() || t->getLayoutData().getID().toString() == id))
                {
                    found = t;
                    return true;
                }

                return false;
            });

            // One missing tile drops the whole partial list but leaves the ids waiting, so a later
            // call can try again from the start and saving still writes them.
            if (found == nullptr)
            {
                controlledTiles.clearQuick();
                rebuildIcons();
                return;
            }

            controlledTiles.add (found);
        }

        pendingIconIds.clear();
    }

    rebuildIcons();
}

// The tile must not be null, as it is read at once. A tile without a panel passes both casts as
// null and so gets an icon; the bar's own tile, placeholders and spacers get none.
void VisibilityToggleBar::addIcon (FloatingTile* tile)
{
    auto* panel = tile->getCurrentFloatingPanel();

    if (tile == getParentShell() || dynamic_cast<EmptyComponent*> (panel) != nullptr || dynamic_cast<SpacerPanel*> (panel) != nullptr)
        return;

    auto* icon = icons.add (new Icon (tile));
    addAndMakeVisible (icon);
}

void VisibilityToggleBar::rebuildIcons()
{
    icons.clear();

    if (! controlledTiles.isEmpty())
    {
        // Walks down so that a removal shifts only entries already checked. It has to come before
        // the next loop, since addIcon() takes no null tile.
        for (int i = controlledTiles.size(); --i >= 0;)
            if (controlledTiles[i] == nullptr)
                controlledTiles.remove (i);

        for (auto& t : controlledTiles)
            addIcon (t.getComponent());
    }
    else if (auto* container = parentContainer.get(); container != nullptr && pendingIconIds.isEmpty())
    {
        for (int i = 0; i < container->getNumComponents(); ++i)
        {
            auto* child = container->getComponent (i);

            // A container that holds this bar is where the bar sits, not one of its tiles.
            if (auto* c = dynamic_cast<FloatingTileContainer*> (child->getCurrentFloatingPanel()); c != nullptr && c->indexOf (getParentShell()) >= 0)
                continue;

            addIcon (child);
        }
    }
    else if (pendingIconIds.isEmpty())
    {
        return;
    }

    // A list that is not all there yet shows nothing rather than the siblings.
    resized();
}

void VisibilityToggleBar::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void VisibilityToggleBar::resized()
{
    auto* container = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer.get());

    // Without a resizable container there is no direction to follow, and the icons get no bounds.
    if (container == nullptr)
        return;

    const auto n = icons.size();

    if (container->isVertical())
    {
        // Icons are squares of the bar's height, at most 40, and step by 5 more than their size:
        // at height 26 they sit at start, start + 31 and start + 62.
        const auto size = juce::jmin (getHeight(), 40);
        const auto start = alignment == centred ? (getWidth() - size * n) / 2 : 0;

        for (int i = 0; i < n; ++i)
            icons[i]->setBounds (start + i * (size + 5), 0, size, size);
    }
    else
    {
        const auto size = juce::jmin (getWidth(), 40);
        const auto start = alignment == centred ? (getHeight() - size * n) / 2 : 0;

        for (int i = 0; i < n; ++i)
            icons[i]->setBounds (0, start + i * (size + 5), size, size);
    }
}
} // namespace norvo

/*
 * Holds the state that panels have in common (titles, font, style data and colours) and converts
 * it to and from a description object. Reading and writing go through numbered properties, where
 * one method gives the key and another the default for the same index. The layout data belongs to
 * the tile around the panel, but is saved and restored along with it. That tile is held weakly, so
 * whatever needs it first checks that it still exists. Colours are kept as ARGB numbers and
 * written as text.
 */
#include "panels/FloatingTileContent.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "norvoscript/DebugInformation.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTileContainer.h"
#include "panels/PanelIds.h"

namespace norvo
{
namespace
{
// Gives the key under which the colour of the same index is stored, so the order of this table has
// to match the colour ids. Other indices get a null identifier; it is static because a reference
// is returned.
const juce::Identifier& colourKey (int index)
{
    static const juce::Identifier none;
    static const juce::Identifier* keys[] = { &PanelIds::bgColour, &PanelIds::textColour, &PanelIds::itemColour1, &PanelIds::itemColour2,
                                              &PanelIds::itemColour3 };
    return juce::isPositiveAndBelow (index, (int) std::size (keys)) ? *keys[index] : none;
}
} // namespace

//==============================================================================
FloatingTileContent::ColourHolder::ColourHolder()
{
    // Value and default start out equal: fully transparent, except itemColour3, which is
    // translucent white.
    for (int i = 0; i < numColourIds; ++i)
        colours[i] = defaultColours[i] = (i == itemColour3 ? 0x99ffffffu : 0u);
}

// Writes hex text that readColour turns back into the same number. 0x99ffffff becomes 99ffffff,
// since its letters mark it as hex, while 0x10 becomes 0x10 with the prefix, because a bare 10
// would be read as ten.
juce::String FloatingTileContent::ColourHolder::toColourText (juce::uint32 argb)
{
    const auto hex = juce::String::toHexString ((juce::int64) argb);

    // Only digits: a reader takes that as a decimal number, which is another colour from 10 on.
    if (hex.containsOnly ("0123456789") && hex.getLargeIntValue() != (juce::int64) argb)
        return "0x" + hex;

    return hex;
}

// Returns false and leaves argb untouched for a value that is neither a string nor a 64-bit
// integer.
bool FloatingTileContent::ColourHolder::readColour (const juce::var& value, juce::uint32& argb)
{
    if (value.isString())
    {
        const auto text = value.toString();

        // One hex letter or an x makes the whole text hex; digits alone are decimal.
        if (text.containsAnyOf ("ABCDEFabcdefx"))
            argb = (juce::uint32) text.getHexValue32();
        else
            argb = (juce::uint32) (juce::uint64) text.getLargeIntValue();

        return true;
    }

    if (value.isInt64())
    {
        // Keeps the low 32 bits, so a colour stored as a negative number still works: -1 is opaque
        // white.
        argb = (juce::uint32) (juce::uint64) (juce::int64) value;
        return true;
    }

    return false;
}

juce::var FloatingTileContent::ColourHolder::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    // The default is passed in the same text form as the value, so the two can be compared.
    for (int i = 0; i < numColourIds; ++i)
        storePropertyInObject (object, i, toColourText (colours[i]), getDefaultProperty (i));

    return object;
}

void FloatingTileContent::ColourHolder::fromDynamicObject (const juce::var& object)
{
    // A value that readColour rejects leaves that colour as it was.
    for (int i = 0; i < numColourIds; ++i)
        readColour (getPropertyWithDefault (object, i), colours[i]);
}

juce::var FloatingTileContent::ColourHolder::getDefaultProperty (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) numColourIds))
        return toColourText (defaultColours[index]);

    return {};
}

juce::Identifier FloatingTileContent::ColourHolder::getDefaultablePropertyId (int index) const
{
    return colourKey (index);
}

juce::Colour FloatingTileContent::ColourHolder::getColour (int id) const
{
    // An unknown id gives transparent black instead of reading past the array.
    return juce::isPositiveAndBelow (id, (int) numColourIds) ? juce::Colour (colours[id]) : juce::Colour();
}

// Leaves the default alone, so the colour still counts as changed from it.
void FloatingTileContent::ColourHolder::setColour (int id, juce::Colour c)
{
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = c.getARGB();
}

// Overwrites the current colour too. It belongs before loading, as in a panel's constructor;
// afterwards it would discard a colour that was read.
void FloatingTileContent::ColourHolder::setDefaultColour (int id, juce::Colour c)
{
    if (juce::isPositiveAndBelow (id, (int) numColourIds))
        colours[id] = defaultColours[id] = c.getARGB();
}

//==============================================================================
FloatingTileContent::FloatingTileContent (FloatingTile* parent) : parentTile (parent), styleData (new juce::DynamicObject())
{
}

FloatingTileContent::~FloatingTileContent() = default;

// Null when there is no tile or it has been deleted, so callers have to check.
FloatingTile* FloatingTileContent::getParentShell() const
{
    return dynamic_cast<FloatingTile*> (parentTile.getComponent());
}

void FloatingTileContent::setParentShell (FloatingTile* newParent)
{
    parentTile = newParent;
}

MainController* FloatingTileContent::getMainController() const
{
    auto* tile = getParentShell();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

juce::Font FloatingTileContent::getFont() const
{
    // Without a font name the built-in typeface is used at a height of 14, and fontSize is
    // ignored.
    if (fontName.isEmpty())
        return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);

    // With a controller the name is looked up there; without one it is taken as the name of a
    // system font.
    if (auto* mc = getMainController())
        return mc->getFontByName (fontName, fontSize);

    return juce::Font (fontName, fontSize, juce::Font::plain);
}

// The first non-empty title wins: the one set at run time, the user's, then the panel type's own.
juce::String FloatingTileContent::getBestTitle() const
{
    if (dynamicTitle.isNotEmpty())
        return dynamicTitle;

    if (customTitle.isNotEmpty())
        return customTitle;

    if (auto t = getTitleText(); t.isNotEmpty())
        return t;

    // An untitled container borrows the title of its first tile. The call recurses, so nested
    // containers pass up the title of their innermost first panel.
    if (auto* container = dynamic_cast<const FloatingTileContainer*> (this); container != nullptr && container->getNumComponents() > 0)
        if (auto* first = container->getComponent (0)->getCurrentFloatingPanel())
            return first->getBestTitle();

    return {};
}

juce::var FloatingTileContent::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    storePropertyInObject (object, Type, getPanelTypeId().toString());
    storePropertyInObject (object, Title, customTitle, juce::String());
    storePropertyInObject (object, StyleData, styleData);
    storePropertyInObject (object, Font, fontName);
    storePropertyInObject (object, FontSize, (double) fontSize);

    // A panel without a tile has no layout to save, so the key is left out.
    if (auto* tile = getParentShell())
        storePropertyInObject (object, LayoutData, tile->getLayoutData().toDynamicObject());

    storePropertyInObject (object, ColourData, colourData.toDynamicObject());
    return object;
}

void FloatingTileContent::fromDynamicObject (const juce::var& object)
{
    customTitle = getPropertyWithDefault (object, Title).toString();
    // Kept as given, but as a copy: a script's style object may hold itself, which writing back
    // would follow for ever; the copy marks the repeat.
    styleData = createDisplayCopy (getPropertyWithDefault (object, StyleData));
    fontName = getPropertyWithDefault (object, Font).toString();
    // Limited to the allowed range, so a description cannot set an unusable size.
    fontSize = (float) getNumberWithDefault (object, FontSize, minFontSize, maxFontSize);
    colourData.fromDynamicObject (getPropertyWithDefault (object, ColourData));

    // Also writes to the surrounding tile: loading a panel changes that tile's layout data.
    if (auto* tile = getParentShell())
        tile->getLayoutData().fromDynamicObject (getPropertyWithDefault (object, LayoutData));
}

juce::var FloatingTileContent::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Title: return juce::String();
        // A new object for each call, so no two panels share and change the same default.
        case StyleData: return juce::var (new juce::DynamicObject());
        // The default is the panel's present colours, not a fixed set, so colours chosen in a
        // subclass constructor count here.
        case ColourData: return colourData.toDynamicObject();
        case Font: return "Oxygen Bold";
        case FontSize: return 14.0;
        // Type and LayoutData end up here: they have no default.
        default: return {};
    }
}

// Covers every property that toDynamicObject writes; a new one needs its key here and, if it has a
// default, a case above.
juce::Identifier FloatingTileContent::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case Type: return PanelIds::Type;
        case Title: return PanelIds::Title;
        case StyleData: return PanelIds::StyleData;
        case ColourData: return PanelIds::ColourData;
        case LayoutData: return PanelIds::LayoutData;
        case Font: return PanelIds::Font;
        case FontSize: return PanelIds::FontSize;
        default: return {};
    }
}
} // namespace norvo

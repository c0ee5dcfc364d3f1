#pragma once

#include "panels/ObjectWithDefaultProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
class FloatingTile;
class MainController;

/** A panel of the floating-tile layout: it lives in one tile, names its type and keeps the base
    properties every panel writes (title, style data, colours, font, the tile's layout data).
    Panels derive from it and from juce::Component. Message thread. */
class FloatingTileContent : public ObjectWithDefaultProperties
{
public:
    enum PanelPropertyId
    {
        Type = 0,
        Title,
        StyleData,
        ColourData,
        LayoutData,
        Font,
        FontSize,
        numPropertyIds
    };

    /** The five colours of a panel, each with the default it is written against. */
    class ColourHolder : public ObjectWithDefaultProperties
    {
    public:
        enum ColourId
        {
            bgColour = 0,
            textColour,
            itemColour1,
            itemColour2,
            itemColour3,
            numColourIds
        };

        ColourHolder();

        /** The colours whose text differs from their default's. */
        juce::var toDynamicObject() const override;

        /** A key the object lacks reads the default's text; defaults are never changed. */
        void fromDynamicObject (const juce::var& object) override;

        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numColourIds; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        juce::Colour getColour (int id) const;
        void setColour (int id, juce::Colour c);

        /** Sets the current and the default colour: a panel's own colours are its defaults. */
        void setDefaultColour (int id, juce::Colour c);

        /** Lowercase hex digits without leading zeros; a text of only decimal digits that would
            read back as another number gets the "0x" prefix the reader takes as hex. */
        static juce::String toColourText (juce::uint32 argb);

        /** A text with one of "ABCDEFabcdefx" is hex, any other decimal; a 64-bit integer number
            is taken as well. False, and nothing read, for any other value. */
        static bool readColour (const juce::var& value, juce::uint32& argb);

    private:
        juce::uint32 colours[numColourIds];
        juce::uint32 defaultColours[numColourIds];
    };

    /** The panel types a tile can create, in registration order, with their icon ids. */
    class PanelFactory
    {
    public:
        using CreateFunction = std::function<FloatingTileContent*(FloatingTile*)>;

        void addPanelType (const juce::Identifier& type, int iconId, CreateFunction create);

        /** A new panel of the type; the first registered type for a name that is not there. */
        std::unique_ptr<FloatingTileContent> createPanel (const juce::Identifier& type, FloatingTile* parent) const;

        /** 0 for a name that is not there. */
        int getIconId (const juce::Identifier& type) const;

        const juce::Array<juce::Identifier>& getTypeNames() const noexcept { return typeNames; }

        /** The forty rows every tile offers, in their order. */
        void registerAllPanelTypes();

        /** Adds the panels a script's floating tile can show, in the order it lists them. */
        static void registerFrontendPanelTypes (PanelFactory& factory);

        /** The icon of an id; empty for an id without one. */
        static juce::Path getPath (int iconId);

        /** Gives a type whose panel a higher layer builds its create function; until then a
            tile makes a spacer for it. Message thread. */
        static void setCreateFunction (const juce::Identifier& type, CreateFunction create);

    private:
        void addRow (const juce::Identifier& type, int iconId);
        void addAllRows();

        juce::Array<juce::Identifier> typeNames;
        juce::Array<int> iconIds;
        std::vector<CreateFunction> createFunctions;
    };

    /** The range of "FontSize". */
    static constexpr double minFontSize = 1.0;
    static constexpr double maxFontSize = 500.0;

    explicit FloatingTileContent (FloatingTile* parent);
    ~FloatingTileContent() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    /** The title bar's text when no title is set. */
    virtual juce::String getTitleText() const { return getPanelTypeId().toString(); }
    virtual juce::Identifier getPanelTypeId() const = 0;
    virtual bool showsTitleByDefault() const { return true; }

    /** After a panel of the same container was replaced or cleared. */
    virtual void onPropertiesLoaded() {}

    /** A fixed width and height, 0 for none. */
    virtual int getFixedSizeHint() const { return 0; }
    virtual int getHeightHint() const { return 0; }

    FloatingTile* getParentShell() const;

    /** A panel moved into another tile (a layout swap) belongs to that one. */
    void setParentShell (FloatingTile* newParent);
    MainController* getMainController() const;

    /** The instance's font of the name at the size; the compiled-in Lato Bold at 14 pixels for
        an empty name. */
    juce::Font getFont() const;

    /** The displayed title, else the custom title, else the title text, else a container's first
        child's best title. */
    juce::String getBestTitle() const;

    const juce::String& getCustomTitle() const noexcept { return customTitle; }
    void setCustomTitle (const juce::String& t) { customTitle = t; }
    const juce::String& getDynamicTitle() const noexcept { return dynamicTitle; }
    void setDynamicTitle (const juce::String& t) { dynamicTitle = t; }
    const juce::String& getFontName() const noexcept { return fontName; }
    float getFontSize() const noexcept { return fontSize; }
    const juce::var& getStyleData() const noexcept { return styleData; }

    ColourHolder& getColourHolder() noexcept { return colourData; }
    const ColourHolder& getColourHolder() const noexcept { return colourData; }
    juce::Colour getStyleColour (int colourId) const { return colourData.getColour (colourId); }

    juce::Component* asComponent() noexcept { return dynamic_cast<juce::Component*> (this); }
    const juce::Component* asComponent() const noexcept { return dynamic_cast<const juce::Component*> (this); }

protected:
    void setDefaultPanelColour (int colourId, juce::Colour c) { colourData.setDefaultColour (colourId, c); }

private:
    juce::Component::SafePointer<juce::Component> parentTile;
    ColourHolder colourData;
    juce::String fontName;
    float fontSize = 14.0f;
    juce::var styleData;
    juce::String customTitle;
    juce::String dynamicTitle;

    JUCE_DECLARE_NON_COPYABLE (FloatingTileContent)
};
} // namespace norvo

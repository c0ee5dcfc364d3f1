#pragma once

#include "base/CheckedJson.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "panels/FloatingTileContent.h"
#include "panels/FloatingTilePopup.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/PopupHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace norvo
{
class CodeEditorFocusTracker;
class FloatingTabComponent;
class FloatingTileContainer;
class MainController;

/** One cell of the panel layout: it holds one panel, a title bar with its buttons, and the
    layout data that tells its container how to size, fold and show it. A container panel owns
    further tiles, so one JSON description builds a tree; the tile at the top (the root) has no
    parent container and is the only one that answers keys. Widgets inside it that a script's
    look-and-feel draws see its id and its panel's type. Message thread. */
class FloatingTile : public juce::Component, public ScriptingObjects::LafPanelHolder, public PopupHost
{
public:
    /** Told the content of every popup the root tile shows, and null when it closes one. */
    class PopupListener
    {
    public:
        virtual ~PopupListener() = default;
        virtual void popupChanged (juce::Component* newContent) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PopupListener)
    };

    /** How the parent container places its tiles. */
    enum class ParentKind
    {
        none,
        sideBySide,
        stacked,
        tabs,
        other
    };

    /** The tile's layout as a JSON object, read afresh for every property (a missing key reads
        its default). The object is the description's own, so tiles built from one description
        share it. */
    class LayoutData : public ObjectWithDefaultProperties
    {
    public:
        enum LayoutDataIds
        {
            ID = 0,
            Size,
            Folded,
            Visible,
            ForceFoldButton,
            ForceShowTitle,
            MinSize,
            FocusKeyPress,
            FoldKeyPress,
            numLayoutDataIds
        };

        /** The largest size either way: pixels when positive, a weight when negative. */
        static constexpr double maxSize = 65536.0;

        LayoutData() { reset(); }

        /** The object itself; a tile without one gets a fresh object of the defaults, so the
            layout it writes stays a valid description. */
        juce::var toDynamicObject() const override;

        /** Keeps the object itself when it is one, else holds none. */
        void fromDynamicObject (const juce::var& object) override;

        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numLayoutDataIds; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        /** A new object holding all nine keys at their defaults; swap mode off. */
        void reset();

        // Each writes its key, whatever the value (a fresh object first when there is none).
        void setSize (double newSize);
        /** The size as some layout held it (a text, a number of any type). */
        void setSizeValue (const juce::var& newSize);
        /** Back in the state the layout was read in, the key holds what was read (the value, or
            no key). */
        void setFolded (int folded);
        void setVisible (bool shouldBeVisible);

        juce::var getProperty (int index) const { return getPropertyWithDefault (layoutObject, index); }

        juce::Identifier getID() const;
        double getCurrentSize() const { return getNumberWithDefault (layoutObject, Size, -maxSize, maxSize); }
        int getFoldState() const { return getIntWithDefault (layoutObject, Folded, -1, 1); }
        bool isFolded() const { return getFoldState() > 0; }
        bool isFoldable() const { return getFoldState() >= 0; }
        bool isVisible() const { return (bool) getProperty (Visible); }
        bool isAbsolute() const { return getCurrentSize() > 0.0; }
        int getMinSize() const { return getIntWithDefault (layoutObject, MinSize, -1, (int) maxSize); }
        bool mustShowFoldButton() const { return (bool) getProperty (ForceFoldButton); }

        /** 1 hides the title bar, 2 shows it; any other number leaves it to the tile. */
        int getForceShowTitle() const;

        bool hasObject() const { return layoutObject.getDynamicObject() != nullptr; }

        bool swapMode = false;

    private:
        // A key as the layout held it when read: its value (or none) and the state it reads as.
        struct AsRead
        {
            juce::var value;
            bool given = false;
            int state = 0;
        };

        void setProperty (int index, const juce::var& value);
        void rememberAsRead();
        AsRead readNow (int index, int state) const;
        // The value for the state, or what was read when the state is the one read.
        void setState (int index, const AsRead& read, int state, const juce::var& value);

        mutable juce::var layoutObject;

        // What folding or showing back to the state read writes again.
        AsRead foldAsRead, visibleAsRead;
    };

    /** The look of the tile's menus: section headers on a light band, 26-pixel items. */
    class TilePopupLookAndFeel : public PopupLookAndFeel
    {
    public:
        void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name) override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                        int& idealHeight) override;
    };

    /** The deepest level a tile of a layout sits at below its root tile. A layout's text nests
        two levels per tile and a few in the deepest tile's own data: at this depth what a tile
        writes still reads back through the checked JSON reader. */
    static constexpr int maxDepth = (JsonLimits {}.maxDepth - 8) / 2;

    /** The most tiles one layout holds: a description that places one tile in many containers,
        and those in many more, stands for exponentially many. */
    static constexpr int maxTiles = 4096;

    static constexpr int titleBarHeight = 18;
    static constexpr int buttonStep = 18;
    static constexpr int buttonSize = 16;

    /** A void description shows an empty panel. */
    FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& description = {});
    ~FloatingTile() override;

    /** Builds the panel the description names (an empty one for a void description or no
        object, a spacer for an unknown type) and reads the description into it. */
    void setContent (const juce::var& description);

    /** Puts the panel into this tile in place of the current one, which is deleted (null gives
        an empty panel; the panel held already stays), and lays the layout out again. */
    void setNewContent (std::unique_ptr<FloatingTileContent> newContent);

    /** After the panel read a description of its own (its JSON text applied), the tile takes it
        as building the panel from that description would: its parent's rules, its buttons and the
        layout around it. */
    void panelDescriptionApplied();

    FloatingTileContent* getCurrentFloatingPanel() const noexcept { return content.get(); }
    FloatingTileContainer* getParentContainer() const noexcept { return parentContainer; }
    MainController* getMainController() const noexcept { return mainController; }
    LayoutData& getLayoutData() noexcept { return layoutData; }
    const LayoutData& getLayoutData() const noexcept { return layoutData; }
    const FloatingTileContent::PanelFactory& getPanelFactory() const noexcept { return panelFactory; }
    ParentKind getParentKind() const;

    bool isRootTile() const noexcept { return parentContainer == nullptr; }

    /** The number of containers between the tile and its root tile. */
    int getDepth() const;
    FloatingTile* getRootFloatingTile();

    /** False once the layout of this tile holds its most tiles; the first refusal is logged. */
    bool mayAddTile();

    /** Empty while folded; below the title bar when it shows. */
    juce::Rectangle<int> getContentBounds() const;

    bool showsTitleBar() const;
    bool showsFoldButton() const;
    bool showsResizeButton() const;
    bool showsCloseButton() const;
    bool isFoldable() const { return layoutData.isFoldable(); }
    bool isFolded() const { return layoutData.isFolded(); }
    bool layoutEditingActive() const;

    /** Folds or unfolds this tile, or the nearest foldable ancestor when it is the only visible
        child; the tile whose state finally changed, or null. */
    FloatingTile* toggleFold();
    void setFolded (bool shouldBeFolded);

    /** The tile's panel, then depth first through containers; stops at the first true. */
    bool forEachPanel (const std::function<bool (FloatingTileContent*)>& f);

    /** Every tab component in the subtree, depth first. */
    juce::Array<FloatingTabComponent*> collectTabComponents();

    /** Every container in the subtree, depth first, but the one in the tile to skip. */
    void collectContainers (juce::Array<FloatingTileContainer*>& list, const FloatingTile* tileToSkip);

    /** From this tile up to the root, whose container panel lays out the whole tree again. */
    void refreshRootLayout();

    /** The icon of the panel (a container's first child's). */
    int getIconId() const;

    // Nothing sets these by default: layout editing stays off and closing clears the panel.
    void setLayoutModeEnabled (bool shouldBeEnabled);
    bool isLayoutModeEnabled() const noexcept { return layoutMode; }
    void setLocked (bool shouldBeLocked);
    bool isLocked() const noexcept { return locked; }
    void setCloseTogglesVisibility (bool shouldToggle) { closeTogglesVisibility = shouldToggle; }

    /** Shows the content (owned from now on) in the root tile's popup, attached to the point of
        the component, replacing the current popup; a null content closes it. Inside a popup the
        content opens in a call-out box and the popup around the component is returned. */
    FloatingTilePopup* showComponentAsPopup (juce::Component* content, juce::Component* attachedComponent, juce::Point<int> attachPoint);

    /** Closes the current popup with a fade, or deletes a detached one at once. */
    void closePopup (FloatingTilePopup* popup);

    /** Moves the current popup to the detached ones, or a detached one back in its place. */
    void toggleDetached (FloatingTilePopup* popup);

    FloatingTilePopup* getCurrentPopup() const noexcept { return currentPopup.get(); }
    int getNumDetachedPopups() const noexcept { return detachedPopups.size(); }

    void addPopupListener (PopupListener* l) { popupListeners.addIfNotAlreadyThere (l); }
    void removePopupListener (PopupListener* l) { popupListeners.removeAllInstancesOf (l); }

    /** A button's JSON popup: a tile of the description at the size, in the root tile's popup. */
    juce::Component* showPopup (juce::Component& attachedTo, const juce::var& popupData, juce::Point<int> position,
                                juce::Rectangle<int> size) override;
    void closePopup (juce::Component& attachedTo) override;

    /** Layout editing: the move button's menu ids, which for the containers are their icon ids. */
    enum MoveMenuItems
    {
        swapPosition = 1,
        editJson = 2,
        horizontalTile = 5,
        verticalTile = 6,
        tabs = 7
    };

    /** The move button's menu: swap, edit the panel's JSON, switch the container's type. */
    juce::PopupMenu createMoveMenu();
    void performMoveMenuItem (int item);

    /** Swap mode for this tile and every tile below it, with the tile the swap started from. */
    void setSwapMode (bool enabled, FloatingTile* source);
    bool isInSwapMode() const noexcept { return layoutData.swapMode; }

    /** Builds the container panel again as another container type, its tiles reversed and
        sharing the space evenly. */
    void swapContainerType (const juce::Identifier& type);

    /** Switches the size between pixels and a relative weight. */
    void toggleAbsoluteSize();

    /** Hides and shows the tile, clears its panel, or removes an empty tile. */
    void closeClicked();

    juce::Button& getCloseButton() noexcept { return *closeButton; }
    juce::Button& getMoveButton() noexcept { return *moveButton; }
    juce::Button& getFoldButton() noexcept { return *foldButton; }
    juce::Button& getResizeButton() noexcept { return *resizeButton; }
    int getTitleLeft() const noexcept { return titleLeft; }
    int getTitleRight() const noexcept { return titleRight; }

    void updateFoldIcon();
    void updateResizeIcon();
    void updateClickRouting();
    void refreshButtonTooltips();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void setCloseButtonHovered (bool isHovered);

    juce::String getPanelTypeName() const override;

private:
    class TileButton;

    /** What the parent holds its tiles to, written into the layout: a tab unfolded, the panel's
        fixed size along a container's axis. Every way a panel comes into the tile applies it, so
        the layout it writes reads back as the same. */
    void applyParentRules();
    void completeSwap();
    bool isSwapTarget() const;
    // False when a listener deleted the tile inside its call.
    bool notifyPopupListeners (juce::Component* newContent);
    static void fadeOut (juce::Component& c);
    bool isInsideScriptedInterface() const;
    void notifySiblings();
    void contentChanged (bool refreshRoot);

    MainController* mainController;
    FloatingTileContainer* parentContainer;
    // The root the tile counted itself in; the root's count of the tiles below it and itself.
    juce::Component::SafePointer<FloatingTile> countedIn;
    int numTiles = 0;
    bool tileBoundReported = false;
    std::unique_ptr<FloatingTileContent> content;
    LayoutData layoutData;
    // The size before the last switch of its kind and the size the switch wrote.
    juce::var sizeBeforeToggle, sizeToggledTo;
    // One for all tiles: a look-and-feel costs more to make than the rest of a tile.
    juce::SharedResourcePointer<TilePopupLookAndFeel> popupLookAndFeel;
    FloatingTileContent::PanelFactory panelFactory;
    std::unique_ptr<juce::ShapeButton> closeButton, moveButton, foldButton, resizeButton;
    std::unique_ptr<FloatingTilePopup> currentPopup;
    std::unique_ptr<CodeEditorFocusTracker> codeEditorFocus;
    juce::OwnedArray<FloatingTilePopup> detachedPopups;
    juce::Array<juce::WeakReference<PopupListener>> popupListeners;

    juce::Component::SafePointer<FloatingTile> swapSource;
    bool locked = false;
    bool closeTogglesVisibility = false;
    bool closeButtonHovered = false;
    bool layoutMode = false;
    int titleLeft = 0;
    int titleRight = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTile)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTile)
};
} // namespace norvo

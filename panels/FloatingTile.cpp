/*
 * Builds one tile of a nested panel layout from a description and keeps its layout values,
 * title-bar buttons, folding and popups in step with the container around it. setContent() reads
 * the layout values, creates the panel and lets it read its own part of the description, and
 * contentChanged() then applies the parent's rules, refreshes icons and containers and lays the
 * tile out. Questions that concern the whole tree, such as the tile count, layout editing, popups
 * and shortcut keys, are settled by walking up to the root tile. Commands from the buttons change
 * the layout values first and refresh the container afterwards, since the container reads those
 * values.
 */
#include "panels/FloatingTile.h"

#include <utility>

#include "engine/core/controller/MainController.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "panels/CodeEditorFocusTracker.h"
#include "panels/FloatingTabComponent.h"
#include "panels/SpacerPanel.h"
#include "panels/TileIcons.h"
#include "ui/toolkit/WeakListeners.h"
#include "ui/toolkit/widgets/PopupHost.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
namespace
{
// Used when a closed panel fades out and the empty one fades in; popups fade with
// FloatingTilePopup's own constant of the same name.
constexpr int fadeMs = 300;

// The types whose panels hold further tiles. setContent() relies on this list to stop nesting at
// maxDepth, so a new container type has to be added here or it escapes that limit.
bool isContainerType (const juce::Identifier& type)
{
    return type == PanelIds::HorizontalTile || type == PanelIds::VerticalTile || type == PanelIds::Tabs;
}

// Drawn around a unit square, with the arrowheads reaching 0.15 beyond its top and bottom. The
// size doesn't matter, because the button scales the shape to its own bounds.
juce::Path moveIcon()
{
    juce::Path p;
    p.addRectangle (0.4f, 0.0f, 0.2f, 1.0f);
    p.addRectangle (0.0f, 0.4f, 1.0f, 0.2f);
    p.addTriangle (0.5f, -0.15f, 0.3f, 0.1f, 0.7f, 0.1f);
    p.addTriangle (0.5f, 1.15f, 0.3f, 0.9f, 0.7f, 0.9f);
    return p;
}

// Points right. updateFoldIcon() turns it about (0.5, 0.5), the middle of the unit square, to make
// it point down.
juce::Path foldIcon()
{
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    return p;
}

// An upright bar between two lines stands for an absolute size, a double-headed arrow for a
// relative one.
juce::Path resizeIcon (bool absolute)
{
    juce::Path p;

    if (absolute)
    {
        p.addRectangle (0.0f, 0.0f, 1.0f, 0.15f);
        p.addRectangle (0.0f, 0.85f, 1.0f, 0.15f);
        p.addRectangle (0.425f, 0.0f, 0.15f, 1.0f);
    }
    else
    {
        p.addTriangle (0.0f, 0.5f, 0.35f, 0.2f, 0.35f, 0.8f);
        p.addTriangle (1.0f, 0.5f, 0.65f, 0.2f, 0.65f, 0.8f);
        p.addRectangle (0.3f, 0.425f, 0.4f, 0.15f);
    }

    return p;
}

// The flags mean: don't resize the button to the path, keep the path's proportions, and draw a
// drop shadow. Button bounds therefore stay entirely under the control of resized().
void setIcon (juce::ShapeButton& b, const juce::Path& p)
{
    b.setShape (p, false, true, true);
}
} // namespace

//==============================================================================
/** A title-bar button: it listens to itself and acts on the tile that is its parent. */
class FloatingTile::TileButton : public juce::ShapeButton
{
public:
    // The action receives the tile found by walking up the parents at the moment of the click, so
    // the button stores no tile pointer of its own.
    TileButton (const juce::String& name, juce::Colour down, std::function<void (FloatingTile&)> action)
        : juce::ShapeButton (name, juce::Colour (0x33ffffff), juce::Colour (0xccffffff), down), onClickAction (std::move (action))
    {
        onClick = [this] {
            if (auto* tile = findParentComponentOfClass<FloatingTile>())
                onClickAction (*tile);
        };
    }

    void mouseEnter (const juce::MouseEvent& e) override
    {
        juce::ShapeButton::mouseEnter (e);

        // The name given in the constructor selects the hover behaviour, so renaming the close
        // button would silently lose the red tint that paintOverChildren() draws over the tile.
        if (getName() == "Close")
            if (auto* tile = findParentComponentOfClass<FloatingTile>())
                tile->setCloseButtonHovered (true);
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        juce::ShapeButton::mouseExit (e);

        if (getName() == "Close")
            if (auto* tile = findParentComponentOfClass<FloatingTile>())
                tile->setCloseButtonHovered (false);
    }

private:
    std::function<void (FloatingTile&)> onClickAction;
};

//==============================================================================
juce::var FloatingTile::LayoutData::toDynamicObject() const
{
    // A tile that was given no description has no object yet. The defaults are filled in on first
    // use, even from this const method, so that a saved layout holds real values.
    if (! hasObject())
        const_cast<LayoutData&> (*this).reset();

    return layoutObject;
}

void FloatingTile::LayoutData::fromDynamicObject (const juce::var& object)
{
    auto* o = object.getDynamicObject();
    const auto isPlain = [] (const juce::var& v) { return v.getDynamicObject() == nullptr && ! v.isArray(); };

    // With plain values throughout, the layout keeps a reference to the given object and makes no
    // copy. Later setProperty() calls then write into that same object, and whoever else holds it
    // sees the change. Anything that isn't an object leaves the layout without one until a setter
    // or toDynamicObject() calls reset().
    if (o == nullptr || std::all_of (o->getProperties().begin(), o->getProperties().end(), [&] (const auto& nv) { return isPlain (nv.value); }))
    {
        layoutObject = o != nullptr ? object : juce::var();
        rememberAsRead();
        return;
    }

    // Layout keys hold plain values. One holding an object (the description itself, from a script)
    // would be written back as a loop: such a layout gets its own copy of the plain values.
    auto* copy = new juce::DynamicObject();

    for (const auto& nv : o->getProperties())
        if (isPlain (nv.value))
            copy->setProperty (nv.name, nv.value);

    layoutObject = juce::var (copy);
    rememberAsRead();
}

// Keeps the raw fold and visibility values beside the states they were read as. setState() needs
// both to restore the original spelling when a tile returns to its first state. Must run whenever
// layoutObject is replaced.
void FloatingTile::LayoutData::rememberAsRead()
{
    foldAsRead = readNow (Folded, getFoldState());
    visibleAsRead = readNow (Visible, isVisible() ? 1 : 0);
}

// Records whether the key was present at all, since a missing key and one holding the default
// value are written back differently.
FloatingTile::LayoutData::AsRead FloatingTile::LayoutData::readNow (int index, int state) const
{
    auto* o = layoutObject.getDynamicObject();
    const auto id = getDefaultablePropertyId (index);
    const bool given = o != nullptr && o->hasProperty (id);
    return { given ? o->getProperty (id) : juce::var(), given, state };
}

// Writes a state so that toggling there and back leaves the layout as it was read. Take a layout
// read as visible without a Visible key: hiding passes state 0, which differs from 1, and writes
// false; showing again passes 1, which matches, and removes the key. Had the key been given, its
// original value would be put back instead.
void FloatingTile::LayoutData::setState (int index, const AsRead& read, int state, const juce::var& value)
{
    // The parameter refers to the member foldAsRead or visibleAsRead, and reset() renews both. The
    // comparison below thus uses the defaults just created and not the state from before.
    if (! hasObject())
        reset();

    if (state != read.state)
        setProperty (index, value);
    else if (read.given)
        setProperty (index, read.value);
    else
        layoutObject.getDynamicObject()->removeProperty (getDefaultablePropertyId (index));
}

// The value type matters as well as the value: Folded is a number and Visible a bool, matching
// what setFolded() and setVisible() write. An index outside the enum yields a void value.
juce::var FloatingTile::LayoutData::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ID: return "anonymous";
        case Size: return -0.5;
        case Folded: return 0;
        case Visible: return true;
        case ForceFoldButton: return 0;
        case ForceShowTitle: return 0;
        case MinSize: return -1;
        case FocusKeyPress: return juce::String();
        case FoldKeyPress: return juce::String();
        default: return {};
    }
}

// Has to cover the same indices as getDefaultProperty(), because reset() pairs the two by index.
// An index without a case here would get a null identifier as its key.
juce::Identifier FloatingTile::LayoutData::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ID: return PanelIds::ID;
        case Size: return PanelIds::Size;
        case Folded: return PanelIds::Folded;
        case Visible: return PanelIds::Visible;
        case ForceFoldButton: return PanelIds::ForceFoldButton;
        case ForceShowTitle: return PanelIds::ForceShowTitle;
        case MinSize: return PanelIds::MinSize;
        case FocusKeyPress: return PanelIds::FocusKeyPress;
        case FoldKeyPress: return PanelIds::FoldKeyPress;
        default: return {};
    }
}

// Makes a new object instead of clearing the old one, which may still be shared with the
// description it came from. The snapshot is taken last so that it describes the defaults.
void FloatingTile::LayoutData::reset()
{
    auto* object = new juce::DynamicObject();

    for (int i = 0; i < numLayoutDataIds; ++i)
        object->setProperty (getDefaultablePropertyId (i), getDefaultProperty (i));

    layoutObject = juce::var (object);
    swapMode = false;
    rememberAsRead();
}

// Bypasses the snapshots, so Folded and Visible go through setState() when their original form
// should survive.
void FloatingTile::LayoutData::setProperty (int index, const juce::var& value)
{
    if (! hasObject())
        reset();

    layoutObject.getDynamicObject()->setProperty (getDefaultablePropertyId (index), value);
}

void FloatingTile::LayoutData::setSize (double newSize)
{
    setProperty (Size, newSize);
}

// Stores the value in the type it came in, where setSize() always stores a double.
void FloatingTile::LayoutData::setSizeValue (const juce::var& newSize)
{
    setProperty (Size, newSize);
}

void FloatingTile::LayoutData::setFolded (int folded)
{
    setState (Folded, foldAsRead, folded, folded);
}

void FloatingTile::LayoutData::setVisible (bool shouldBeVisible)
{
    setState (Visible, visibleAsRead, shouldBeVisible ? 1 : 0, shouldBeVisible);
}

// 1 hides the title bar, 2 shows it and 0 leaves the choice to showsTitleBar(). A 3 comes out as
// 0, so an out-of-range value acts like no override.
int FloatingTile::LayoutData::getForceShowTitle() const
{
    const auto force = getIntWithDefault (layoutObject, ForceShowTitle, 0, 3);
    return force <= 2 ? force : 0;
}

// An Identifier must not be made from an empty string, so a blank ID falls back to the same name
// the defaults use.
juce::Identifier FloatingTile::LayoutData::getID() const
{
    const auto id = getProperty (ID).toString();
    return id.isEmpty() ? juce::Identifier ("anonymous") : juce::Identifier (id);
}

//==============================================================================
void FloatingTile::TilePopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                     const juce::String& name)
{
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (area);
    g.setFont (getPopupMenuFont());
    g.setColour (juce::Colours::white);
    // The text sits on the bottom of the upper 80 percent of the header, which leaves a gap below
    // it: in an area 30 high, the text box is 24 high.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

void FloatingTile::TilePopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                                    int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto menuFont = getPopupMenuFont();

    // Shrinks the font until 1.3 times its height fits the standard item: with a standard height
    // of 26, the font may be at most 20 high. The width below is measured with this reduced font.
    if (standardMenuItemHeight > 0 && menuFont.getHeight() > (float) standardMenuItemHeight / 1.3f)
        menuFont.setHeight ((float) standardMenuItemHeight / 1.3f);

    // The row height is fixed whatever the standard height is, and one row height is added on
    // either side of the text, 52 in total.
    idealHeight = 26;
    idealWidth = menuFont.getStringWidth (text) + idealHeight * 2;
}

//==============================================================================
FloatingTile::FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& description)
    : mainController (mc), parentContainer (parent)
{
    setOpaque (true);
    // The panel types must be registered before setContent() at the end of the constructor asks
    // the factory for one.
    panelFactory.registerAllPanelTypes();

    // The buttons have to exist before setContent(), because contentChanged() reaches
    // refreshButtonTooltips(), which uses them without a null check.
    closeButton = std::make_unique<TileButton> ("Close", juce::Colour (0xffffffff), [] (FloatingTile& t) { t.closeClicked(); });
    moveButton = std::make_unique<TileButton> ("Move", juce::Colour (0xffffffff), [] (FloatingTile& t) {
        // The menu answers later, when the tile may already be deleted, hence the safe pointer. A
        // result of 0 means the menu was dismissed without a choice.
        juce::Component::SafePointer<FloatingTile> safe (&t);
        auto m = t.createMoveMenu();
        showPopupMenuAtComponent (m, t.moveButton.get(), true, [safe] (int result) {
            if (safe != nullptr && result != 0)
                safe->performMoveMenuItem (result);
        });
    });
    foldButton = std::make_unique<TileButton> ("Fold", juce::Colour (0xccffffff), [] (FloatingTile& t) { t.toggleFold(); });
    resizeButton = std::make_unique<TileButton> ("", juce::Colour (0xffffffff), [] (FloatingTile& t) { t.toggleAbsoluteSize(); });
    foldButton->setWantsKeyboardFocus (false);

    setIcon (*closeButton, TileIcons::stroke (TileIcons::createCrossLines(), 0.18f));
    setIcon (*moveButton, moveIcon());

    for (auto* b : { closeButton.get(), moveButton.get(), foldButton.get(), resizeButton.get() })
        addAndMakeVisible (b);

    // One tracker serves a whole tree, so tiles inside a container create none. A tile made by
    // showPopup() has no parent and gets its own.
    if (mc != nullptr && parent == nullptr)
        codeEditorFocus = std::make_unique<CodeEditorFocusTracker> (*mc, *this);

    // The root is remembered, not looked up again in the destructor, so the count is taken off the
    // same tile it was added to even if the parents have changed. Counting comes before
    // setContent() so that this tile is included when tiles below it are being built.
    countedIn = getRootFloatingTile();
    ++countedIn->numTiles;
    setContent (description);
}

// Tells whether the tree has room for one more tile; the tile itself is counted later, in its
// constructor. With maxTiles - 1 tiles present the answer is yes, with maxTiles it is no.
bool FloatingTile::mayAddTile()
{
    auto* root = getRootFloatingTile();

    if (root->numTiles < maxTiles)
    {
        // A layout built again after one that met the bound says so again.
        root->tileBoundReported = false;
        return true;
    }

    // The exchange sets the flag and returns its old value, so a run of refused tiles posts a
    // single message. Without a controller the test stops early and the flag stays as it was.
    if (mainController != nullptr && ! std::exchange (root->tileBoundReported, true))
        mainController->postConsoleMessage ("The layout holds more than " + juce::String (maxTiles) + " tiles: the rest are left out",
                                            ProcessorModelHost::ConsoleLevel::Error, nullptr);

    return false;
}

FloatingTile::~FloatingTile()
{
    // A root that was destroyed before this tile reads as null here, and there is then no count
    // left to correct.
    if (auto* root = countedIn.getComponent())
        --root->numTiles;

    codeEditorFocus.reset();
    // Reset first: tiles of a container panel walk up to this one while they go.
    currentPopup.reset();
    content.reset();
    foldButton.reset();
    moveButton.reset();
    resizeButton.reset();
    closeButton.reset();
}

// Builds the panel for a description. A void or undefined one gives an empty panel and leaves the
// layout values alone; any other value that isn't an object gives an empty panel too, but also
// clears the layout values.
void FloatingTile::setContent (const juce::var& description)
{
    if (description.isVoid() || description.isUndefined())
    {
        content = std::make_unique<EmptyComponent> (this);
        addAndMakeVisible (content->asComponent());
    }
    else
    {
        layoutData.fromDynamicObject (description);

        std::unique_ptr<FloatingTileContent> newPanel;

        if (description.getDynamicObject() != nullptr)
        {
            auto type = description.getProperty (PanelIds::Type, {}).toString();

            // An object without a Type is accepted and becomes an empty tile that still keeps its
            // size, ID and other layout values.
            if (type.isEmpty())
                type = PanelIds::Empty.toString();

            // The deepest tile holds no container, so no tile lies below it: building, laying out
            // and painting a layout recurse once per level.
            if (isContainerType (type) && getDepth() >= maxDepth)
            {
                if (mainController != nullptr)
                    mainController->postConsoleMessage ("The layout nests deeper than " + juce::String (maxDepth)
                                                            + " tiles: the tiles below are left out",
                                                        ProcessorModelHost::ConsoleLevel::Error, nullptr);

                type = PanelIds::Empty.toString();
            }

            newPanel = panelFactory.createPanel (juce::Identifier (type), this);
        }
        else
        {
            newPanel = std::make_unique<EmptyComponent> (this);
        }

        // The panel is owned and in the component tree before it reads its description. For a
        // container, that reading is the step that can bring in further tiles, so this one must
        // already be in place.
        content = std::move (newPanel);
        addAndMakeVisible (content->asComponent());
        content->fromDynamicObject (description);
    }

    contentChanged (false);
}

// Takes over a finished panel. A null one becomes an empty panel, so the tile always ends up with
// content.
void FloatingTile::setNewContent (std::unique_ptr<FloatingTileContent> newContent)
{
    if (newContent == nullptr)
        newContent = std::make_unique<EmptyComponent> (this);

    // Handed the panel it holds already, the tile keeps it instead of deleting it.
    if (newContent.get() == content.get())
        (void) newContent.release();
    else
        content = std::move (newContent);

    // The panel may have been made for another tile, so it has to learn its new one before
    // contentChanged() asks anything that walks up through it.
    content->setParentShell (this);
    addAndMakeVisible (content->asComponent());
    contentChanged (true);
}

// Brings everything that depends on the content up to date. The parent's rules come first because
// they can change the fold state and size which the icons and layouts read. With refreshRoot the
// root's container is laid out again too; setContent() leaves that out, so building a layout
// doesn't redo the root for each tile.
void FloatingTile::contentChanged (bool refreshRoot)
{
    applyParentRules();
    updateFoldIcon();
    updateResizeIcon();

    if (parentContainer != nullptr)
    {
        notifySiblings();
        parentContainer->refreshLayout();
    }

    if (refreshRoot)
        refreshRootLayout();

    refreshButtonTooltips();
    updateClickRouting();
    resized();
    repaint();
}

void FloatingTile::notifySiblings()
{
    // A container building all its tiles tells their panels once, when they stand.
    if (parentContainer == nullptr || parentContainer->isLayoutDeferred())
        return;

    // The loop covers this tile's own panel as well as its neighbours. Tiles that have no panel
    // yet are skipped.
    for (int i = 0; i < parentContainer->getNumComponents(); ++i)
        if (auto* p = parentContainer->getComponent (i)->getCurrentFloatingPanel())
            p->onPropertiesLoaded();
}

// Overrides layout values the parent doesn't allow. A panel with a height hint of 30 in a vertical
// container gets Size 30, whatever its description said; in a horizontal one the fixed size hint
// is used instead. A hint of 0 means the panel has no wish and the described size stands.
void FloatingTile::applyParentRules()
{
    if (content == nullptr)
        return;

    // A tab never shows a folded tile.
    if (getParentKind() == ParentKind::tabs)
        layoutData.setFolded (0);

    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (resizable == nullptr)
        return;

    const auto fixed = resizable->isVertical() ? content->getHeightHint() : content->getFixedSizeHint();

    if (fixed != 0)
        layoutData.setSize ((double) fixed);
}

// For a panel that has read a new description itself: the content stays, but its hints and title
// may differ, so everything derived from them is refreshed.
void FloatingTile::panelDescriptionApplied()
{
    contentChanged (true);
}

// Classifies the container by its C++ type and not by its panel type ID. A tile without a
// container, such as a root or the tile in a popup, is of kind none.
FloatingTile::ParentKind FloatingTile::getParentKind() const
{
    if (parentContainer == nullptr)
        return ParentKind::none;

    if (auto* r = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer))
        return r->isVertical() ? ParentKind::stacked : ParentKind::sideBySide;

    if (dynamic_cast<juce::TabbedComponent*> (parentContainer) != nullptr)
        return ParentKind::tabs;

    return ParentKind::other;
}

// Never returns null: when a container has no tile above it, the walk ends at the highest tile
// reached so far.
FloatingTile* FloatingTile::getRootFloatingTile()
{
    auto* tile = this;

    while (tile->parentContainer != nullptr)
    {
        auto* up = tile->parentContainer->getParentShell();

        if (up == nullptr)
            break;

        tile = up;
    }

    return tile;
}

// Counts the containers above this tile. The root gives 0, a tile in the root's container 1, and a
// tile in a tab set inside that one 2.
int FloatingTile::getDepth() const
{
    int depth = 0;

    for (auto* c = parentContainer; c != nullptr; c = c->getParentShell() != nullptr ? c->getParentShell()->parentContainer : nullptr)
        ++depth;

    return depth;
}

// The area left to the panel, in the tile's coordinates. resized() gives the panel the full tile,
// bar included, so a panel keeps clear of the bar by laying itself out within this rectangle.
juce::Rectangle<int> FloatingTile::getContentBounds() const
{
    if (isFolded())
        return {};

    if (showsTitleBar())
        return { 0, titleBarHeight, getWidth(), getHeight() - titleBarHeight };

    return getLocalBounds();
}

// The tests run from strongest to weakest, so their order matters. A forced setting wins over
// everything, even folding; then come the rules of the parent kind, then the fold state, and the
// panel's own preference counts last.
bool FloatingTile::showsTitleBar() const
{
    const auto force = layoutData.getForceShowTitle();

    if (force == 1)
        return false;

    if (force == 2)
        return true;

    const auto kind = getParentKind();
    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());
    const bool dynamicContainer = container != nullptr && container->isDynamic();

    if (kind == ParentKind::none && ! dynamicContainer)
        return false;

    if (kind == ParentKind::tabs && ! layoutEditingActive())
        return false;

    // An open tile with a forced fold button shows that button directly over the panel and needs
    // no bar for it.
    if (layoutData.mustShowFoldButton() && ! isFolded())
        return false;

    // When stacked, a folded tile shrinks to its bar, so the bar must stay. Side by side it
    // becomes a narrow upright strip, for which paint() draws an icon instead.
    if (isFolded())
        return kind == ParentKind::stacked;

    if (content == nullptr)
        return true;

    if (container != nullptr)
        return (dynamicContainer && layoutEditingActive()) || container->getCustomTitle().isNotEmpty() || isFoldable();

    return content->showsTitleByDefault();
}

// A forced button comes before the foldable test, so it appears even on a tile that can't fold.
// Side by side the button doesn't depend on a title bar, and in tabs there is none, because
// applyParentRules() keeps tabs unfolded.
bool FloatingTile::showsFoldButton() const
{
    if (layoutData.mustShowFoldButton())
        return true;

    if (layoutData.getForceShowTitle() == 1 && ! isFolded())
        return false;

    if (! isFoldable())
        return false;

    switch (getParentKind())
    {
        case ParentKind::sideBySide: return true;
        case ParentKind::tabs: return false;
        default: return showsTitleBar();
    }
}

// Editing is active when the root is in layout mode and nothing on the way up forbids it. One
// locked tile or one container that isn't dynamic blocks it for everything below. The layoutMode
// of a tile that isn't the root has no effect.
bool FloatingTile::layoutEditingActive() const
{
    for (auto* tile = this; tile != nullptr;)
    {
        if (tile->locked)
            return false;

        if (tile->parentContainer == nullptr)
            return tile->layoutMode;

        if (! tile->parentContainer->isDynamic())
            return false;

        tile = tile->parentContainer->getParentShell();
    }

    return false;
}

bool FloatingTile::showsResizeButton() const
{
    if (parentContainer == nullptr || ! parentContainer->isDynamic() || getParentKind() == ParentKind::tabs || locked
        || ! layoutEditingActive())
        return false;

    // A folded tile in a row is too narrow for the button, while a stacked one keeps its full
    // width when folded.
    return getParentKind() == ParentKind::stacked || ! isFolded();
}

bool FloatingTile::isInsideScriptedInterface() const
{
    return findParentComponentOfClass<ScriptContentComponent>() != nullptr;
}

bool FloatingTile::showsCloseButton() const
{
    if (isInsideScriptedInterface())
        return false;

    // Comes before the lock and container tests, so a tile whose cross merely toggles visibility
    // keeps it even when locked or in a fixed layout.
    if (closeTogglesVisibility)
        return true;

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr && ! layoutEditingActive())
        return false;

    // The last tile of a container can't be closed once it is empty, so this button doesn't leave
    // a container without tiles.
    if (parentContainer != nullptr && dynamic_cast<EmptyComponent*> (content.get()) != nullptr && parentContainer->getNumComponents() == 1)
        return false;

    if (locked || parentContainer == nullptr || ! parentContainer->isDynamic())
        return false;

    switch (getParentKind())
    {
        case ParentKind::sideBySide: return ! isFolded();
        case ParentKind::stacked: return true;
        default: return false;
    }
}

// Folds or opens a tile and returns the one that should get the focus next, which may be another
// tile, or null if nothing could change. Callers must not assume that this tile was the one
// affected.
FloatingTile* FloatingTile::toggleFold()
{
    FloatingTile* acting = this;

    if (parentContainer != nullptr)
    {
        int numVisible = 0;

        for (int i = 0; i < parentContainer->getNumComponents(); ++i)
            if (parentContainer->getComponent (i)->getLayoutData().isVisible())
                ++numVisible;

        // Folding the single visible tile would leave its container blank, so the nearest foldable
        // tile above acts in its place. Hidden tiles don't count: with two tiles, one of them
        // hidden, the number is 1 and the request moves up. Folded but visible tiles do count.
        if (numVisible == 1)
        {
            acting = nullptr;

            for (auto* c = parentContainer; c != nullptr && acting == nullptr;)
            {
                auto* up = c->getParentShell();

                if (up == nullptr)
                    break;

                if (up->isFoldable())
                    acting = up;

                c = up->getParentContainer();
            }

            if (acting == nullptr)
                return nullptr;
        }
    }

    if (! acting->isFoldable())
        return nullptr;

    acting->setFolded (! acting->isFolded());
    FloatingTile* result = acting;

    if (auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (acting->parentContainer))
    {
        // Counted after the acting tile has changed. Say A is open and B folded, both relative:
        // folding A leaves 0, so B is opened and returned. If a third relative tile were still
        // open, the count would be 1 and B would stay folded.
        int numRelativeShown = 0;

        for (int i = 0; i < resizable->getNumComponents(); ++i)
        {
            const auto& ld = resizable->getComponent (i)->getLayoutData();

            if (ld.isVisible() && ! ld.isFolded() && ! ld.isAbsolute())
                ++numRelativeShown;
        }

        // Something relative must keep the space, so the first other folded one opens.
        if (acting->isFolded() && ! acting->layoutData.isAbsolute() && numRelativeShown == 0)
        {
            for (int i = 0; i < resizable->getNumComponents(); ++i)
            {
                auto* other = resizable->getComponent (i);

                if (other != acting && ! other->layoutData.isAbsolute() && other->isFolded())
                {
                    other->setFolded (false);
                    result = other;
                    break;
                }
            }
        }

        // The flag applies to the next layout, so it has to be set before the refresh.
        resizable->setAnimateNextLayout (true);
        resizable->refreshLayout();
    }

    return result;
}

// Changes the state and icon only. The caller refreshes the container, as toggleFold() does once
// after several changes. A request for a tile that can't fold is ignored.
void FloatingTile::setFolded (bool shouldBeFolded)
{
    if (! isFoldable())
        return;

    layoutData.setFolded (shouldBeFolded ? 1 : 0);
    updateFoldIcon();
}

// Visits this tile's panel first and then the tiles inside it, in container order. The first
// callback that returns true ends the walk at every level, and true is passed back to the caller;
// callbacks that want to see the whole tree return false.
bool FloatingTile::forEachPanel (const std::function<bool (FloatingTileContent*)>& f)
{
    if (content == nullptr)
        return false;

    if (f (content.get()))
        return true;

    if (auto* container = dynamic_cast<FloatingTileContainer*> (content.get()))
        for (int i = 0; i < container->getNumComponents(); ++i)
            if (container->getComponent (i)->forEachPanel (f))
                return true;

    return false;
}

juce::Array<FloatingTabComponent*> FloatingTile::collectTabComponents()
{
    juce::Array<FloatingTabComponent*> found;

    forEachPanel ([&found] (FloatingTileContent* p) {
        if (auto* t = dynamic_cast<FloatingTabComponent*> (p))
            found.add (t);

        return false;
    });

    return found;
}

// Lists containers from the outside in. Skipping a tile leaves out just its own container; those
// further down inside it are still listed.
void FloatingTile::collectContainers (juce::Array<FloatingTileContainer*>& list, const FloatingTile* tileToSkip)
{
    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());

    if (container == nullptr)
        return;

    if (this != tileToSkip)
        list.add (container);

    for (int i = 0; i < container->getNumComponents(); ++i)
        container->getComponent (i)->collectContainers (list, tileToSkip);
}

// Refreshes the topmost container. Unlike getRootFloatingTile(), it gives up when a container has
// no tile above it, because a detached branch has no root layout to refresh.
void FloatingTile::refreshRootLayout()
{
    auto* tile = this;

    while (tile->parentContainer != nullptr)
    {
        tile = tile->parentContainer->getParentShell();

        if (tile == nullptr)
            return;
    }

    if (auto* container = dynamic_cast<FloatingTileContainer*> (tile->content.get()))
        container->refreshLayout();
}

// A container borrows the icon of its first tile, through as many levels as needed; an empty
// container uses the icon of its own type.
int FloatingTile::getIconId() const
{
    if (content == nullptr)
        return 1;

    if (auto* container = dynamic_cast<FloatingTileContainer*> (content.get()); container != nullptr && container->getNumComponents() > 0)
        return container->getComponent (0)->getIconId();

    return panelFactory.getIconId (content->getPanelTypeId());
}

// Each tile is updated individually, since click routing, buttons and the dark overlay all depend
// on layoutEditingActive(), which in turn reads this flag from the root.
void FloatingTile::setLayoutModeEnabled (bool shouldBeEnabled)
{
    layoutMode = shouldBeEnabled;
    forEachPanel ([] (FloatingTileContent* p) {
        if (auto* tile = p->getParentShell())
        {
            tile->updateClickRouting();
            tile->resized();
            tile->repaint();
        }

        return false;
    });
    refreshRootLayout();
}

void FloatingTile::setLocked (bool shouldBeLocked)
{
    locked = shouldBeLocked;
    updateClickRouting();
    resized();
}

// Closing goes in two steps: the first click replaces the panel with an empty one, and a click on
// an already empty tile takes it out of the container. When the cross toggles visibility, it does
// neither.
void FloatingTile::closeClicked()
{
    if (closeTogglesVisibility)
    {
        layoutData.setVisible (! layoutData.isVisible());

        if (parentContainer != nullptr)
        {
            parentContainer->refreshLayout();
            notifySiblings();
        }

        return;
    }

    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (content != nullptr)
        animator.fadeOut (content->asComponent(), fadeMs);

    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        if (parentContainer != nullptr)
            parentContainer->removeFloatingTile (this);

        return;
    }

    if (auto* container = dynamic_cast<FloatingTileContainer*> (content.get()))
        while (container->getNumComponents() > 0)
            container->removeFloatingTile (container->getComponent (container->getNumComponents() - 1));

    content = std::make_unique<EmptyComponent> (this);
    addAndMakeVisible (content->asComponent());
    animator.fadeIn (content->asComponent(), fadeMs);

    // The old panel's ID, size, fold state and shortcut keys go with it, so the emptied tile
    // starts again from the defaults, with Size at -0.5. The icons are renewed after this because
    // they read those values.
    layoutData.reset();
    updateResizeIcon();
    updateFoldIcon();
    updateClickRouting();
    refreshRootLayout();

    if (parentContainer != nullptr)
    {
        notifySiblings();
        parentContainer->refreshLayout();
    }

    resized();
}

void FloatingTile::updateFoldIcon()
{
    if (foldButton == nullptr)
        return;

    // Unrotated, the triangle points right. A stacked tile points down when open and right when
    // folded; in other containers it is the reverse.
    const bool rotated = getParentKind() == ParentKind::stacked ? ! isFolded() : isFolded();
    auto p = foldIcon();

    if (rotated)
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, 0.5f, 0.5f));

    setIcon (*foldButton, p);
}

void FloatingTile::updateResizeIcon()
{
    if (resizeButton != nullptr)
        setIcon (*resizeButton, resizeIcon (layoutData.isAbsolute()));
}

// Decides whether a click reaches the tile or its panel. While editing, the panel takes no clicks,
// so they land on the tile; otherwise the tile lets them through to the panel. An empty panel
// always passes them to the tile, where mouseDown() can complete a swap.
void FloatingTile::updateClickRouting()
{
    auto* c = content != nullptr ? content->asComponent() : nullptr;

    if (c == nullptr)
        return;

    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        setInterceptsMouseClicks (true, false);
        c->setInterceptsMouseClicks (false, true);
        return;
    }

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
        return;

    const bool editing = layoutEditingActive();
    setInterceptsMouseClicks (editing, true);
    c->setInterceptsMouseClicks (! editing, ! editing);
}

void FloatingTile::refreshButtonTooltips()
{
    if (content != nullptr)
    {
        closeButton->setTooltip ("Delete " + content->getBestTitle());
        resizeButton->setTooltip ("Toggle absolute size for " + content->getBestTitle());
    }

    // A panel added after the buttons lies above them and would cover them, so they are raised
    // again. The false keeps the keyboard focus where it is.
    moveButton->toFront (false);
    foldButton->toFront (false);
    closeButton->toFront (false);
    resizeButton->toFront (false);
}

void FloatingTile::setCloseButtonHovered (bool isHovered)
{
    closeButtonHovered = isHovered;
    repaint();
}

//==============================================================================
void FloatingTile::fadeOut (juce::Component& c)
{
    // The animation runs on a snapshot of the component, which is why the component can be hidden
    // at once and even deleted by the caller. Something that isn't on screen is just hidden.
    if (c.isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (&c, c.getBounds(), 0.0f, FloatingTilePopup::fadeMs, true, 1.0, 1.0);

    c.setVisible (false);
}

bool FloatingTile::notifyPopupListeners (juce::Component* newContent)
{
    // Listeners that have been deleted leave empty weak references behind; they are dropped before
    // the others are told.
    popupListeners.removeIf ([] (const juce::WeakReference<PopupListener>& w) { return w.get() == nullptr; });
    return callStillListedListeners (popupListeners, *this, [newContent] (PopupListener& l) { l.popupChanged (newContent); });
}

FloatingTilePopup* FloatingTile::showComponentAsPopup (juce::Component* newContent, juce::Component* attachedComponent,
                                                       juce::Point<int> attachPoint)
{
    // Ownership is taken at once, so the content is deleted on any path that returns without
    // showing it.
    std::unique_ptr<juce::Component> owned (newContent);

    if (attachedComponent != nullptr)
    {
        if (auto* outer = attachedComponent->findParentComponentOfClass<FloatingTilePopup>())
        {
            // A popup opens no popup in its tile: the content goes into a call-out box instead.
            if (owned != nullptr)
            {
                auto* top = attachedComponent->getTopLevelComponent();
                // The point is relative to the attached component, but the call-out box is placed
                // in the top-level window, so it is converted first.
                const auto at = top->getLocalPoint (attachedComponent, attachPoint);
                juce::CallOutBox::launchAsynchronously (std::move (owned), { at.x, at.y, 0, 0 }, top);
            }

            return outer;
        }
    }

    if (parentContainer != nullptr)
    {
        auto* holder = parentContainer->getParentShell();

        // A container whose tile is gone leads to no root: nothing to show the popup in.
        if (holder == nullptr)
            return nullptr;

        // The request climbs one tile at a time and ends at the root, which owns the current
        // popup. Ownership of the content is handed on with it.
        return holder->showComponentAsPopup (owned.release(), attachedComponent, attachPoint);
    }

    // Null content is the request to close. Listeners hear about it after the popup is gone, and
    // since one of them may open a new popup, currentPopup is read afresh for the result.
    if (owned == nullptr)
    {
        if (currentPopup != nullptr)
        {
            fadeOut (*currentPopup);
            currentPopup.reset();
        }

        if (! notifyPopupListeners (nullptr))
            return nullptr;

        return currentPopup.get();
    }

    if (currentPopup != nullptr)
        fadeOut (*currentPopup);

    // The popup takes ownership in the next line, so the plain pointer is kept for the listeners.
    auto* shownContent = owned.get();
    auto popup = std::make_unique<FloatingTilePopup> (owned.release(), attachedComponent, attachPoint);
    const auto size = popup->getPopupSize();
    popup->setSize (size.getWidth(), size.getHeight());

    currentPopup = std::move (popup);
    addAndMakeVisible (*currentPopup);
    currentPopup->updatePosition();

    // Without a popup left after the positioning there is nothing to fade in or announce.
    if (currentPopup == nullptr)
        return nullptr;

    currentPopup->setAlpha (0.0f);
    currentPopup->setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (currentPopup.get(), currentPopup->getBounds(), 1.0f,
                                                                 FloatingTilePopup::fadeMs, false, 1.0, 1.0);
    // The focus is requested later, and only if the popup still exists by then.
    SafeAsyncCall::call<FloatingTilePopup> (currentPopup.get(), [] (FloatingTilePopup& p) { p.grabKeyboardFocus(); });
    // A listener may close the popup while it is being told about it. The safe pointer then turns
    // null, so the caller doesn't receive a dangling one.
    juce::Component::SafePointer<FloatingTilePopup> shown (currentPopup.get());
    notifyPopupListeners (shownContent);
    return shown.getComponent();
}

void FloatingTile::closePopup (FloatingTilePopup* popup)
{
    if (popup == nullptr)
        return;

    // The current popup takes the normal closing route, with fade and notification. A detached one
    // is deleted directly and the listeners aren't told.
    if (popup == currentPopup.get())
    {
        showComponentAsPopup (nullptr, nullptr, {});
        return;
    }

    detachedPopups.removeObject (popup);
}

// Moves the popup between the current slot and the detached list, and ownership moves with it. A
// popup found in neither place is left alone.
void FloatingTile::toggleDetached (FloatingTilePopup* popup)
{
    if (popup == nullptr)
        return;

    if (popup == currentPopup.get())
    {
        detachedPopups.add (currentPopup.release());
        return;
    }

    if (const auto index = detachedPopups.indexOf (popup); index >= 0)
    {
        // The false takes the popup off the list without deleting it. Putting it into the current
        // slot then deletes any popup that was there.
        detachedPopups.removeObject (popup, false);
        currentPopup.reset (popup);
    }
}

juce::Component* FloatingTile::showPopup (juce::Component& attachedTo, const juce::var& popupData, juce::Point<int> position,
                                          juce::Rectangle<int> size)
{
    // Without a parent the new tile is the root of its own tree, so its tiles are counted
    // separately from those of this layout.
    auto tile = std::make_unique<FloatingTile> (mainController, nullptr, popupData);
    tile->setSize (size.getWidth(), size.getHeight());
    return showComponentAsPopup (tile.release(), &attachedTo, position);
}

void FloatingTile::closePopup (juce::Component& attachedTo)
{
    auto* root = getRootFloatingTile();

    // Only a popup that belongs to this component is closed; one opened from elsewhere stays.
    if (auto* popup = root->getCurrentPopup(); popup != nullptr && popup->getAttachedComponent() == &attachedTo)
        root->showComponentAsPopup (nullptr, nullptr, {});
}

juce::String FloatingTile::getPanelTypeName() const
{
    return content != nullptr ? content->getPanelTypeId().toString() : juce::String();
}

//==============================================================================
void FloatingTile::paint (juce::Graphics& g)
{
    if (isOpaque())
    {
        juce::Colour fill (isRootTile() ? 0xff666666 : 0xff414141);

        if (content != nullptr && (isInsideScriptedInterface() || findParentComponentOfClass<PopupHost::Popup>() != nullptr))
        {
            fill = content->getStyleColour (FloatingTileContent::ColourHolder::bgColour);

            // An opaque component has to cover its whole area, so a style colour with any
            // transparency is replaced by a solid dark grey.
            if (! fill.isOpaque())
                fill = juce::Colour (0xff222222);
        }

        g.fillAll (fill);
    }

    if (isFolded() && getParentKind() == ParentKind::sideBySide)
    {
        if (isMouseOver (true))
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
            g.fillAll();
        }

        auto icon = FloatingTileContent::PanelFactory::getPath (getIconId());

        if (! icon.isEmpty())
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
            // The fold triangle takes the top 18 pixels of the strip, so the icon starts below it,
            // at 19.
            icon.applyTransform (icon.getTransformToScaleToFit (juce::Rectangle<float> (1.0f, 19.0f, 14.0f, 14.0f), true));
            g.fillPath (icon);
        }
    }

    if (showsTitleBar())
    {
        const auto barHeight = juce::jmin (getHeight(), titleBarHeight);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f, juce::Colour (0xff151515), 0.0f, 16.0f, false));
        g.fillRect (0, 0, getWidth(), barHeight);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
        g.drawRect (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, barHeight - 4), 1);

        // titleLeft and titleRight come from resized(). With a fold button the title starts at 16,
        // so it is drawn once the free space reaches beyond 56; narrower bars stay without text.
        if (titleRight - titleLeft > 40 && content != nullptr)
        {
            g.setFont (TileIcons::getTitleFont());
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
            g.drawText (content->getBestTitle(), titleLeft, 0, titleRight - titleLeft, titleBarHeight, juce::Justification::centred, true);
        }
    }
}

void FloatingTile::paintOverChildren (juce::Graphics& g)
{
    // A root has no container that could forbid changes, so it counts as editable. Containers get
    // no overlay themselves, since the tiles inside them draw their own.
    const bool editable = parentContainer == nullptr || (! locked && parentContainer->isDynamic());

    if (dynamic_cast<FloatingTileContainer*> (content.get()) == nullptr && layoutEditingActive() && editable)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
        g.fillAll();

        if (getWidth() > 80 && getHeight() > 80)
        {
            auto icon = FloatingTileContent::PanelFactory::getPath (2);
            icon.applyTransform (icon.getTransformToScaleToFit (getLocalBounds().withSizeKeepingCentre (40, 40).toFloat(), true));
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
            g.fillPath (icon);
        }
    }

    if (closeButtonHovered)
    {
        g.setColour (juce::Colour (0x1aff0000));
        g.fillAll();
        g.setColour (juce::Colour (0x4cff0000));
        g.drawRect (getLocalBounds(), 1);
    }

    if (swapSource.getComponent() == this)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillAll();
    }

    if (isSwapTarget())
    {
        const bool over = isMouseOver (true);
        g.setColour (over ? juce::Colours::white.withAlpha ((juce::uint8) 0x1a) : juce::Colour (0xff008000).withAlpha ((juce::uint8) 0x1a));
        g.fillAll();
        g.setColour (over ? juce::Colours::white.withAlpha ((juce::uint8) 0x66) : juce::Colour (0xff008000).withAlpha ((juce::uint8) 0x33));
        g.drawRect (getLocalBounds(), 1);
    }
}

void FloatingTile::resized()
{
    if (content == nullptr)
        return;

    // Keys are handled once for the whole tree in the root's keyPressed(), so the root is the tile
    // that takes the focus.
    setWantsKeyboardFocus (isRootTile());

    auto* panel = content->asComponent();
    panel->setVisible (! isFolded());

    const auto& t = panel->getTransform();
    // The average length of the transform's two axes, which ignores any rotation. At a scale of 2,
    // a tile 400 wide gives its panel a width of 200, which fills the 400 once drawn. A scale of 0
    // is treated as 1 to avoid dividing by it.
    const auto scale = (std::hypot (t.mat00, t.mat10) + std::hypot (t.mat01, t.mat11)) * 0.5f;
    const auto s = scale > 0.0f ? scale : 1.0f;
    panel->setBounds (0, 0, (int) ((float) getWidth() / s), (int) ((float) getHeight() / s));
    // Setting unchanged bounds triggers no layout, yet the title bar or fold state may have
    // changed the usable area, so the call is made explicitly.
    panel->resized();

    const auto kind = getParentKind();
    const bool tabsPanel = dynamic_cast<juce::TabbedComponent*> (content.get()) != nullptr;

    if (showsFoldButton())
    {
        titleLeft = 16;

        if (kind == ParentKind::sideBySide && isFolded())
        {
            foldButton->setBounds (0, 0, juce::jmin (getWidth(), 20), getHeight());
            // The button covers the whole strip, so a click anywhere on it opens the tile, while
            // the border holds the triangle at the top: at a height of 200, the bottom border is
            // 182.
            foldButton->setBorderSize ({ 1, 1, getHeight() - 18, 1 });
        }
        else if (tabsPanel)
        {
            if (isFolded())
            {
                foldButton->setBounds (0, 0, juce::jmin (getWidth(), 20), getHeight());
                foldButton->setBorderSize ({ 1, 1, getHeight() - 18, 1 });
            }
            else
            {
                // An open tab panel has its tab bar along the top, so the button keeps to a small
                // square and leaves the tabs clickable.
                foldButton->setBounds (0, 0, juce::jmin (getWidth(), 20), juce::jmin (getHeight(), 20));
                foldButton->setBorderSize (juce::BorderSize<int> (2));
            }
        }
        else
        {
            foldButton->setBounds (0, 0, getWidth(), juce::jmin (getHeight(), 20));
            // The button spans the full width, while the border keeps the triangle at the left:
            // 300 wide gives a right border of 282.
            foldButton->setBorderSize ({ 1, 1, juce::jmin (getHeight(), 22) - 18, getWidth() - 18 });
        }

        foldButton->setVisible (true);
    }
    else
    {
        foldButton->setVisible (false);
    }

    titleRight = getWidth();

    // Places buttons from the right edge inwards, moving titleRight along as the end of the title.
    // A button that isn't wanted uses no space. One that is wanted needs titleRight to be at least
    // 35 beforehand; at 34 it is hidden, though its step is still taken off.
    auto placeNext = [this] (juce::Button& b, bool shown) {
        if (! shown)
        {
            b.setVisible (false);
            return;
        }

        const bool roomLeft = titleRight >= 35;
        titleRight -= buttonStep;
        b.setBounds (titleRight, 0, buttonSize, buttonSize);
        b.setVisible (roomLeft);
    };

    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());
    const bool resizeShown = showsResizeButton();

    // The order of the calls is the order from the right edge: close, move, resize. Swapping them
    // changes which button disappears first in a narrow tile.
    placeNext (*closeButton, showsCloseButton());
    placeNext (*moveButton, (container != nullptr && container->isDynamic() && layoutEditingActive()) || resizeShown);
    placeNext (*resizeButton, resizeShown);
}

void FloatingTile::mouseEnter (const juce::MouseEvent&)
{
    if (layoutEditingActive() || isFolded())
        repaint();
}

void FloatingTile::mouseExit (const juce::MouseEvent&)
{
    if (layoutEditingActive() || isFolded())
        repaint();
}

void FloatingTile::mouseDown (const juce::MouseEvent& e)
{
    // A right click offers no menu; a left one completes a swap.
    if (e.mods.isLeftButtonDown() && layoutData.swapMode && parentContainer != nullptr && ! locked && parentContainer->isDynamic())
        completeSwap();
}

// The root offers the key to each panel on screen, outermost first, and the first one to claim it
// ends the search. When two tiles name the same key, the earlier one in the tree wins. Tiles in
// hidden tabs don't react.
bool FloatingTile::keyPressed (const juce::KeyPress& key)
{
    if (! isRootTile())
        return false;

    return forEachPanel ([&key] (FloatingTileContent* panel) {
        auto* tile = panel->getParentShell();

        if (tile == nullptr || ! tile->isShowing())
            return false;

        // Another key goes on to the tab tile's own fold and focus keys.
        if (auto* tabPanel = dynamic_cast<FloatingTabComponent*> (panel); tabPanel != nullptr && ! tabPanel->getCycleKeyPress().isNull())
            if (tabPanel->handleCycleKey (key))
                return true;

        const auto& ld = tile->getLayoutData();
        const auto focusKey = resolveKeyPressDescription (tile, ld.getProperty (LayoutData::FocusKeyPress).toString());
        const auto foldKey = resolveKeyPressDescription (tile, ld.getProperty (LayoutData::FoldKeyPress).toString());

        if (focusKey.isValid() && focusKey == key)
        {
            panel->asComponent()->grabKeyboardFocus();
            return true;
        }

        if (foldKey.isValid() && foldKey == key)
        {
            // Folding can affect a tile above or a neighbour instead, so the focus goes to the
            // tile that toggleFold() returns. The key counts as used even if nothing could be
            // folded, which also stops the walk right after the tree has changed.
            if (auto* changed = tile->toggleFold())
                changed->grabKeyboardFocus();

            return true;
        }

        return false;
    });
}
} // namespace norvo

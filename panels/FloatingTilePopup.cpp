/*
 * Frames one component as a popup inside a tile, with a box, a soft shadow and an arrow that
 * points at a spot on the attached component. Size comes from the content: a resize reaches
 * componentMovedOrResized(), updatePosition() then picks the place and the arrow, and resized()
 * arranges the children and rebuilds the outline that paint() fills. The toggle state of the move
 * button is the only detached flag, and it decides whether the popup follows the attached
 * component or can be dragged. Closing runs through updatePosition() with no attached component,
 * which makes the tile delete this popup, so no member may be touched afterwards.
 */
#include "panels/FloatingTilePopup.h"

#include "panels/FloatingTile.h"
#include "panels/TileIcons.h"
#include "ui/toolkit/views/DrawingHelpers.h"
#include "ui/toolkit/views/StackBlur.h"

namespace norvo
{
namespace
{
// The box starts 12 pixels in while the content starts at margin, 20, which leaves 8 pixels of
// padding. On each side, the 16 added to the content size in resized() and rebuildOutline() are
// these 8 pixels.
constexpr int boxInset = 12;
constexpr float cornerSize = 5.0f;
constexpr int arrowHalfWidth = 12;
} // namespace

//==============================================================================
FloatingTilePopup::CloseButton::CloseButton() : juce::Button ("closeButton")
{
    cross.setUsingNonZeroWinding (true);
}

void FloatingTilePopup::CloseButton::resized()
{
    cross = TileIcons::createCrossLines();
    // At the 24 by 24 pixels the popup gives this button, the cross gets 10 by 10 pixels at 7, 7.
    // Below 14 pixels the size stops at zero instead of going negative.
    scalePathToFit (cross, { 7.0f, 7.0f }, { (float) juce::jmax (0, getWidth() - 14), (float) juce::jmax (0, getHeight() - 14) });
}

void FloatingTilePopup::CloseButton::paintButton (juce::Graphics& g, bool isOver, bool isDown)
{
    g.setColour (juce::Colour (0xff212121));
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (juce::Colour (0xff6a6a6a));
    g.drawEllipse (2.0f, 2.0f, (float) getWidth() - 4.0f, (float) getHeight() - 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (isDown ? 0.9f : (isOver ? 0.7f : 0.5f)));
    g.strokePath (cross, juce::PathStrokeType (2.0f));
}

juce::Path FloatingTilePopup::Factory::createPath (const juce::String& name)
{
    // The name is only recorded; it has no influence on the shape.
    registeredIds.addIfNotAlreadyThere (name);

    // Four arrows out of the middle.
    juce::Path p;
    p.addArrow ({ 0.5f, 0.5f, 0.5f, 0.0f }, 0.08f, 0.3f, 0.25f);
    p.addArrow ({ 0.5f, 0.5f, 0.5f, 1.0f }, 0.08f, 0.3f, 0.25f);
    p.addArrow ({ 0.5f, 0.5f, 0.0f, 0.5f }, 0.08f, 0.3f, 0.25f);
    p.addArrow ({ 0.5f, 0.5f, 1.0f, 0.5f }, 0.08f, 0.3f, 0.25f);
    return p;
}

//==============================================================================
FloatingTilePopup::FloatingTilePopup (juce::Component* c, juce::Component* attached, juce::Point<int> point)
    : attachedComponent (attached), attachPoint (point), content (c)
{
    moveButton = std::make_unique<NorvoShapeButton> ("move", this, factory);
    addAndMakeVisible (*moveButton);
    moveButton->enableToggleMode();

    // The content must not be null here, although later methods allow for it. Listening to it is
    // how the popup learns that it has to grow or shrink.
    content->addComponentListener (this);
    addAndMakeVisible (*content);

    closeButton = std::make_unique<CloseButton>();
    addAndMakeVisible (*closeButton);
    listenToAttached (true);
    closeButton->addListener (this);

    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    // Only a tile that already holds a panel lends its colours to the frame. Any other content
    // keeps the white outline set above, and paint() looks up colour 0 without a value from here.
    if (auto* tile = dynamic_cast<FloatingTile*> (content.get()); tile != nullptr && tile->getCurrentFloatingPanel() != nullptr)
    {
        auto* panel = tile->getCurrentFloatingPanel();
        setColour (juce::Slider::textBoxOutlineColourId, panel->getStyleColour (FloatingTileContent::ColourHolder::itemColour3));
        setColour (0, panel->getStyleColour (FloatingTileContent::ColourHolder::bgColour));
    }

    setWantsKeyboardFocus (true);
}

FloatingTilePopup::~FloatingTilePopup()
{
    // The listener goes first, so that deleting the content below can't call back into a popup
    // that is being destroyed.
    if (content != nullptr)
        content->removeComponentListener (this);

    listenToAttached (false);
    content = nullptr;
    closeButton = nullptr;
    // Weak references to this popup read null from here on, before the remaining members go.
    masterReference.clear();
}

void FloatingTilePopup::listenToAttached (bool shouldListen)
{
    if (auto* a = attachedComponent.getComponent())
    {
        if (shouldListen)
            a->addComponentListener (this);
        else
            a->removeComponentListener (this);
    }
}

int FloatingTilePopup::getTitleHeight() const
{
    return content != nullptr && content->getName().trim().isNotEmpty() ? titleHeight : 0;
}

juce::Rectangle<int> FloatingTilePopup::getPopupSize() const
{
    if (content == nullptr)
        return {};

    const auto t = getTitleHeight();
    // Content of 300 by 200 pixels gives 340 by 240 without a title and 340 by 262 with one.
    return { juce::jmax (0, content->getWidth() + 2 * margin), juce::jmax (0, content->getHeight() + t + 2 * margin) };
}

void FloatingTilePopup::close()
{
    // Must come before the pointer is cleared, as listenToAttached() finds the component through
    // it.
    listenToAttached (false);
    attachedComponent = nullptr;
    updatePosition();
}

void FloatingTilePopup::updatePosition()
{
    auto* tile = findParentComponentOfClass<FloatingTile>();

    // Outside a tile there is nothing to be placed in and nobody to ask for closing, so the call
    // has no effect.
    if (tile == nullptr)
        return;

    auto* attached = attachedComponent.getComponent();

    if (attached == nullptr)
    {
        // Closing deletes this popup: nothing may follow.
        tile->closePopup (this);
        return;
    }

    const auto p = tile->getLocalPoint (attached, attachPoint);
    const auto pw = getWidth();
    const auto ph = getHeight();

    auto x = p.x - pw / 2;

    // Too little room on the right for half the popup puts it flush with the right edge. In a tile
    // 1000 wide, a popup of 340 at point 900 has 100 left, so x is 660 and the arrow sits at 240.
    if (tile->getWidth() - p.x <= pw / 2)
        x = tile->getWidth() - pw;

    x = juce::jmax (x, 0);
    arrowX = p.x - x;

    int y;

    // Below the point is preferred, and the popup's top edge then lies on the point. The height
    // must be strictly smaller than the room, so an exact fit goes above.
    if (ph < tile->getHeight() - p.y)
    {
        arrowAtBottom = false;
        y = p.y;
    }
    else
    {
        arrowAtBottom = true;
        const auto d = p.y - ph;

        // Above the point a gap of 30 pixels stays free. With a height of 240 and the point at
        // 500, d is 260, y is 230 and the popup ends at 470.
        if (d >= 31)
        {
            y = d - 30;
        }
        else
        {
            // Neither side has room: the popup sits at the top of the tile and may cover the
            // point, so -1 makes rebuildOutline() leave the arrow out.
            y = 0;
            arrowX = -1;
        }
    }

    setBounds (x, y, pw, ph);
    // setBounds() calls resized() only when the size changes, but the arrow can change with the
    // position alone.
    resized();
    repaint();
}

void FloatingTilePopup::resized()
{
    const auto t = getTitleHeight();
    const auto w = content != nullptr ? content->getWidth() : 0;
    const auto h = content != nullptr ? content->getHeight() : 0;
    const juce::Rectangle<int> strip (boxInset, boxInset, juce::jmax (0, w + 16), juce::jmin (juce::jmax (0, h + t + 16), t));

    closeButton->setBounds (getWidth() - juce::jmin (getWidth(), 24), 0, juce::jmin (getWidth(), 24), juce::jmin (getHeight(), 24));
    // The button is a square of the title strip's height less 4, so 18 pixels. Without a title the
    // strip has no height, the button shrinks to nothing and the popup offers no way to detach it
    // by mouse.
    moveButton->setBounds (strip.getX() + 2, strip.getY() + 2, juce::jmax (juce::jmin (strip.getWidth(), strip.getHeight()) - 4, 0),
                           juce::jmax (strip.getHeight() - 4, 0));

    // This move comes back as componentMovedOrResized() with wasResized false, which is ignored
    // there.
    if (content != nullptr)
        content->setTopLeftPosition (margin, margin + t);

    rebuildOutline();
}

void FloatingTilePopup::rebuildOutline()
{
    const auto t = getTitleHeight();
    const auto w = content != nullptr ? content->getWidth() : 0;
    const auto h = content != nullptr ? content->getHeight() : 0;
    const juce::Rectangle<float> box ((float) boxInset, (float) boxInset, (float) juce::jmax (0, w + 16), (float) juce::jmax (0, h + t + 16));

    outline.clear();

    // A detached popup no longer belongs to a point, so it gets the plain box even if arrowX still
    // holds a position.
    if (arrowX < 1 || isDetached())
    {
        outline.addRoundedRectangle (box, cornerSize);
    }
    else
    {
        const auto ax = (float) arrowX;
        const auto bottom = (float) getHeight() - 1.0f;
        // The path runs clockwise from the top left corner. That is why the upper arrow is drawn
        // left to right and the lower one right to left.
        outline.startNewSubPath (box.getX() + cornerSize, box.getY());

        if (! arrowAtBottom)
        {
            outline.lineTo (ax - arrowHalfWidth, box.getY());
            outline.lineTo (ax, 0.0f);
            outline.lineTo (ax + arrowHalfWidth, box.getY());
        }

        outline.lineTo (box.getRight() - cornerSize, box.getY());
        outline.quadraticTo (box.getRight(), box.getY(), box.getRight(), box.getY() + cornerSize);
        outline.lineTo (box.getRight(), box.getBottom() - cornerSize);
        outline.quadraticTo (box.getRight(), box.getBottom(), box.getRight() - cornerSize, box.getBottom());

        if (arrowAtBottom)
        {
            outline.lineTo (ax + arrowHalfWidth, box.getBottom());
            outline.lineTo (ax, bottom);
            outline.lineTo (ax - arrowHalfWidth, box.getBottom());
        }

        outline.lineTo (box.getX() + cornerSize, box.getBottom());
        outline.quadraticTo (box.getX(), box.getBottom(), box.getX(), box.getBottom() - cornerSize);
        outline.lineTo (box.getX(), box.getY() + cornerSize);
        outline.quadraticTo (box.getX(), box.getY(), box.getX() + cornerSize, box.getY());
        outline.closeSubPath();
    }

    // The shadow is drawn and blurred at a quarter of the size, which is cheaper, and paint()
    // stretches it back. At least one pixel each way keeps the image valid for a tiny popup.
    const auto sw = juce::jmax (1, getWidth() / 4);
    const auto sh = juce::jmax (1, getHeight() / 4);
    shadow = juce::Image (juce::Image::ARGB, sw, sh, true);
    {
        juce::Graphics g (shadow);
        g.setColour (juce::Colour (0x32000000));
        g.fillRect (box.transformedBy (juce::AffineTransform::scale (0.25f)));
    }
    StackBlur::apply (shadow, 3);
}

void FloatingTilePopup::paint (juce::Graphics& g)
{
    g.drawImage (shadow, getLocalBounds().toFloat());
    // The fill is always opaque: a fully transparent colour 0 becomes dark grey, and a partly
    // transparent one loses its transparency.
    g.setColour (findColour (0, true).isTransparent() ? juce::Colour (0xff222222) : findColour (0, true).withAlpha (1.0f));
    g.fillPath (outline);
    g.setColour (findColour (juce::Slider::textBoxOutlineColourId));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

bool FloatingTilePopup::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && ! mods.isCommandDown())
    {
        // The popup may be deleted by this call, so only the constant result follows.
        close();
        return true;
    }

    return false;
}

void FloatingTilePopup::mouseDown (const juce::MouseEvent&)
{
    if (isDetached())
    {
        toFront (true);
    }
}

void FloatingTilePopup::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDetached() || ! e.mouseWasDraggedSinceMouseDown())
        return;

    // The first real drag event only starts the dragger, so a plain click never moves the popup;
    // later events move it until mouseUp() resets the flag.
    if (! dragging)
    {
        dragging = true;
        dragger.startDraggingComponent (this, e);
        return;
    }

    dragger.dragComponent (this, e, &constrainer);
}

void FloatingTilePopup::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void FloatingTilePopup::buttonClicked (juce::Button* b)
{
    if (b == closeButton.get())
    {
        close();
        return;
    }

    if (b != moveButton.get())
        return;

    // The outline depends on isDetached(), so a click on the move button has to add or drop the
    // arrow.
    rebuildOutline();
    repaint();

    auto* tile = findParentComponentOfClass<FloatingTile>();

    if (tile != nullptr)
        tile->toggleDetached (this);

    if (isDetached())
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        // From now on the popup neither follows the attached component nor closes when that one is
        // deleted.
        listenToAttached (false);
    }
    else
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        // If the attached component went away while the popup was detached, updatePosition()
        // closes and so deletes this popup. The safe pointer tells whether there is still an
        // object to continue with.
        juce::Component::SafePointer<FloatingTilePopup> self (this);
        updatePosition();

        if (self != nullptr)
            listenToAttached (true);
    }
}

void FloatingTilePopup::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c == content.get())
    {
        if (! wasResized)
            return;

        const auto size = getPopupSize();

        if (isDetached())
        {
            // Asking for the full height and width on every side keeps the whole popup inside its
            // parent. mouseDrag() uses the same constrainer, so later drags obey this too.
            constrainer.setMinimumOnscreenAmounts (size.getHeight(), size.getWidth(), size.getHeight(), size.getWidth());
            constrainer.setBoundsForComponent (this, getBounds().withSize (size.getWidth(), size.getHeight()), false, false, false, false);
        }
        else
        {
            setSize (size.getWidth(), size.getHeight());
            // The new size can change the side, the alignment and the arrow, not just the extent.
            updatePosition();
        }

        return;
    }

    if (&c == attachedComponent.getComponent() && ! isDetached())
        updatePosition();
}

void FloatingTilePopup::componentBeingDeleted (juce::Component& c)
{
    if (&c == attachedComponent.getComponent())
    {
        // The safe pointer still reaches the component at this moment, so it is cleared by hand;
        // updatePosition() then sees null and closes the popup.
        c.removeComponentListener (this);
        attachedComponent = nullptr;
        updatePosition();
    }
}
} // namespace norvo

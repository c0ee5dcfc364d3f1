/*
 * Places a scaled content component by the positions of two bars, and builds the floating window,
 * the content change and the edge scrolling on top of that. Scrolling ends in placeContent, which
 * turns the bars' range starts and the zoom into the content's top left. One timer drives both the
 * fades and the edge scrolling, and stops itself when neither has work and no middle-button drag
 * is on. A content change goes in order: snapshot and hide the old content, zoom, install the new
 * one, fade it in. The floating holder reports its bounds to the viewport, whose overlay darkens
 * what lies around them.
 */
#include "ui/toolkit/views/ZoomableViewport.h"

#include "ui/toolkit/WeakListeners.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/views/StackBlur.h"

#include <cmath>

namespace norvo
{
namespace
{
// The bars run from 0 to 1 in their range start; the thumb has a fixed size.
constexpr double barRangeSize = 0.1;
// The fade-out takes about ten ticks of 30 ms, so the zoom comes when the snapshot is nearly gone,
// and the install after it.
constexpr int transitionZoomDelayMs = 300;
constexpr int transitionInstallDelayMs = 500;
constexpr int animationIntervalMs = 30;

// Starts with the component itself; null in gives null out.
ZoomableViewport* findViewport (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* v = dynamic_cast<ZoomableViewport*> (c))
            return v;

    return nullptr;
}

// Where a bar's range start must be for the edge (x0) and the free space (0.75 of the side).
double barPositionFor (double side, double centre, double x0)
{
    // Solves placeContent's formula for the bar that brings centre (in scaled pixels) to the
    // middle of the side. With side 800, content 1000 wide and x0 = 200 - 1000 = -800, a centre of
    // 500 gives 1 - 700 / 1400 = 0.5; placeContent then puts the left edge at -100, so 500 shows
    // at 400.
    return 1.0 - (side * 0.5 - centre - x0) / (0.75 * side - x0);
}
} // namespace

ZoomableViewport::ZoomableViewport()
{
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        // A limit of 1.1 less the thumb of 0.1 lets the range start reach exactly 1.
        bar->setRangeLimits (0.0, 1.0 + barRangeSize);
        bar->setCurrentRange (0.0, barRangeSize);
        bar->setAutoHide (false);
        bar->addListener (this);
        addAndMakeVisible (bar);
    }

    darkOverlay.setInterceptsMouseClicks (false, false);
}

ZoomableViewport::~ZoomableViewport()
{
    // The window and its component go while the other members still exist; clearing the master
    // reference then makes weak references to the viewport read null before those members are
    // destroyed.
    stopTimer();
    floatingHolder.reset();
    masterReference.clear();
}

void ZoomableViewport::setContent (std::unique_ptr<juce::Component> newContent)
{
    content = std::move (newContent);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        // addAndMakeVisible puts the content in front, where it would cover the bars.
        content->toBack();
        content->addMouseListener (this, true);
    }

    setZoomFactor (1.0f, {});
}

void ZoomableViewport::mouseDown (const juce::MouseEvent& e)
{
    // The middle button drags the view wherever it is pressed, the content included.
    if (! e.mods.isMiddleButtonDown())
        return;

    // Any value but -1 marks a running drag, which mouseDrag, scrollToShow and timerCallback
    // check.
    dragButton = 1;
    dragStart = getScrollPosition();
}

void ZoomableViewport::mouseDrag (const juce::MouseEvent& e)
{
    if (dragButton == -1)
        return;

    const auto area = getVisibleArea();
    // The event may come from a child inside the scaled content, so it is converted to viewport
    // pixels. The offset counts from the press, not from the last event: 80 pixels to the right in
    // a viewport 800 wide set the bar 0.1 below dragStart.
    const auto offset = e.getEventRelativeTo (this).getOffsetFromDragStart().toDouble();
    setScrollPosition (dragStart - juce::Point<double> (offset.x / juce::jmax (1, area.getWidth()), offset.y / juce::jmax (1, area.getHeight())));
}

void ZoomableViewport::mouseUp (const juce::MouseEvent&)
{
    dragButton = -1;
}

juce::Point<double> ZoomableViewport::getScrollPosition() const
{
    return { horizontalBar.getCurrentRangeStart(), verticalBar.getCurrentRangeStart() };
}

void ZoomableViewport::setScrollPosition (juce::Point<double> p)
{
    // With notifications, scrollBarMoved would place the content once per bar; a single
    // placeContent follows when both are set.
    horizontalBar.setCurrentRangeStart (juce::jlimit (0.0, 1.0, p.x), juce::dontSendNotification);
    verticalBar.setCurrentRangeStart (juce::jlimit (0.0, 1.0, p.y), juce::dontSendNotification);
    placeContent();
}

juce::Rectangle<int> ZoomableViewport::getVisibleArea() const
{
    // The bars lie over the content, so the whole viewport is what shows it.
    return getLocalBounds();
}

void ZoomableViewport::placeContent()
{
    if (content == nullptr)
        return;

    const auto area = getVisibleArea();
    const double w = area.getWidth(), h = area.getHeight();
    const double cw = content->getWidth() * (double) zoomFactor, ch = content->getHeight() * (double) zoomFactor;
    // x0 is the left edge that puts the content's right edge at a quarter of the width. Bar 0
    // places the left edge at 0.75 of the width and bar 1 at x0: for a width of 800 and a scaled
    // content of 1000, from 600 down to -800.
    const double x0 = 0.25 * w - cw, y0 = 0.25 * h - ch;
    const double hs = horizontalBar.getCurrentRangeStart(), vs = verticalBar.getCurrentRangeStart();

    // The transform scales the position as well as the size, so the wanted viewport position is
    // divided by the zoom, which must not be 0.
    const auto x = ((1.0 - hs) * (0.75 * w - x0) + x0) / zoomFactor;
    const auto y = ((1.0 - vs) * (0.75 * h - y0) + y0) / zoomFactor;
    content->setTopLeftPosition (juce::roundToInt (x), juce::roundToInt (y));
}

void ZoomableViewport::setZoomFactor (float newZoom, juce::Point<float> centre)
{
    zoomFactor = juce::jmin (newZoom, maxZoom);

    if (content != nullptr)
    {
        content->setTransform (juce::AffineTransform::scale (zoomFactor));
        // Needed even with a centre: a bar whose value does not change below sends no
        // notification, and the content would keep its place from the old zoom.
        placeContent();

        if (! centre.isOrigin())
        {
            const auto area = getVisibleArea();
            const double w = area.getWidth(), h = area.getHeight();
            const double x0 = 0.25 * w - content->getWidth() * (double) zoomFactor;
            const double y0 = 0.25 * h - content->getHeight() * (double) zoomFactor;

            // The centre is scaled to match x0. The synchronous notification reaches placeContent
            // through scrollBarMoved, and the bar's limits keep the result between 0 and 1.
            horizontalBar.setCurrentRangeStart (barPositionFor (w, centre.x * zoomFactor, x0), juce::sendNotificationSync);
            verticalBar.setCurrentRangeStart (barPositionFor (h, centre.y * zoomFactor, y0), juce::sendNotificationSync);
        }
    }

    // Listeners hear last, when the content already has its new scale and place, and also when the
    // zoom did not change.
    callStillListedListeners (zoomListeners, *this, [this] (ZoomListener& l) { l.zoomChanged (zoomFactor); });
}

float ZoomableViewport::getZoomToFit (juce::Rectangle<float> area) const
{
    // Nothing to fit: dividing by an empty side would give an infinite zoom.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return zoomFactor;

    const auto visible = getVisibleArea().toFloat();
    // The tighter side decides: 1600 x 600 in a view of 800 x 600 gives 0.5. An area of 100 x 100
    // would give 6 and is held at maxZoom; one 8000 wide would give 0.1 and is raised to minZoom.
    const auto fit = juce::jmin (maxZoom, visible.getWidth() / area.getWidth(), visible.getHeight() / area.getHeight());
    return juce::jmax (minZoom, fit);
}

void ZoomableViewport::zoomToFitContent()
{
    if (content == nullptr)
        return;

    const auto size = content->getLocalBounds().toFloat();
    setZoomFactor (getZoomToFit (size), size.getCentre().isOrigin() ? juce::Point<float>() : size.getCentre());
}

void ZoomableViewport::scrollBarMoved (juce::ScrollBar*, double)
{
    placeContent();
}

void ZoomableViewport::resized()
{
    const auto b = getLocalBounds();
    horizontalBar.setBounds (b.getX(), b.getBottom() - scrollBarThickness, b.getWidth() - scrollBarThickness, scrollBarThickness);
    verticalBar.setBounds (b.getRight() - scrollBarThickness, b.getY(), scrollBarThickness, b.getHeight() - scrollBarThickness);
    darkOverlay.setBounds (b);
    placeContent();

    // This centres the window again even if the user had dragged it elsewhere.
    if (floatingHolder != nullptr)
        floatingHolder->updatePosition();
}

void ZoomableViewport::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF1D1D1D));

    if (transitionImage.isValid())
    {
        g.setOpacity (juce::jlimit (0.0f, 1.0f, transitionAlpha));
        const auto centre = transitionBounds.toFloat().getCentre();
        // Moves the snapshot to where the content stood, then scales it about the centre of those
        // bounds, so it shrinks in place.
        g.drawImageTransformed (transitionImage, juce::AffineTransform::translation (transitionBounds.getPosition().toFloat())
                                                     .scaled (transitionScale, transitionScale, centre.x, centre.y));
    }
}

void ZoomableViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // A step up and a step down cancel out within the limits; a deltaY of 0 counts as down.
        const auto factor = wheel.deltaY > 0.0f ? 1.1f : 1.0f / 1.1f;
        setZoomFactor (juce::jlimit (minZoom, maxZoom, zoomFactor * factor), {});
        return;
    }

    setScrollPosition (getScrollPosition() - juce::Point<double> (wheel.deltaX, wheel.deltaY) * 0.2);
}

void ZoomableViewport::DarkOverlay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    juce::RectangleList<float> dark (getLocalBounds().toFloat());
    // The overlay starts at the viewport's top left, so holderArea needs no conversion here.
    dark.subtract (viewport.holderArea.toFloat());
    g.fillRectList (dark);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawRect (viewport.targetArea, 1.0f);
}

void ZoomableViewport::showFloatingComponent (juce::Component* c, juce::Rectangle<int> newTargetArea)
{
    // This deletes the component shown so far, so c must not be that same one.
    floatingHolder.reset();

    if (c != nullptr)
    {
        addChildComponent (darkOverlay);
        darkOverlay.setBounds (getLocalBounds());

        floatingHolder = std::make_unique<Holder> (c, newTargetArea);
        addAndMakeVisible (*floatingHolder);

        const auto hw = (float) floatingHolder->getWidth(), hh = (float) floatingHolder->getHeight();
        // Grows more slowly than the zoom and leaves 25 pixels at each side, but does not go below
        // 1. At zoom 2 a 400 x 300 holder in a 1000 x 800 viewport gets min (2.375, 2.5, 1.62) =
        // 1.62; at zoom 0.5 it gets 1.
        const auto scale = juce::jmax (1.0f, juce::jmin (((float) getWidth() - 50.0f) / hw, ((float) getHeight() - 50.0f) / hh,
                                                         std::pow (zoomFactor, 0.7f)));
        floatingHolder->setTransform (juce::AffineTransform::scale (scale));
        floatingHolder->updatePosition();

        // Hidden for the snapshot, which would otherwise show the holder itself. updatePosition
        // has to run before, as it settles the area to take.
        floatingHolder->setVisible (false);
        auto behind = createComponentSnapshot (floatingHolder->getBoundsInParent(), true, 1.0f);
        floatingHolder->setVisible (true);

        if (behind.isValid() && behind.getWidth() > 1 && behind.getHeight() > 1)
        {
            // At half size a radius of 20 reaches as far as 40 would at full size, with a quarter
            // of the pixels to blur.
            behind = behind.rescaled (behind.getWidth() / 2, behind.getHeight() / 2);
            StackBlur::apply (behind, 20);
        }

        floatingHolder->background = behind;
        floatingHolder->repaint();

        if (isShowing())
            floatingHolder->grabKeyboardFocus();
    }
    else
    {
        removeChildComponent (&darkOverlay);

        if (content != nullptr && content->isShowing())
            content->grabKeyboardFocus();
    }

    targetArea = newTargetArea.toFloat();
    holderArea = floatingHolder != nullptr ? floatingHolder->getBoundsInParent() : juce::Rectangle<int>();
    darkOverlay.repaint();
    darkOverlay.setVisible (floatingHolder != nullptr);
}

ZoomableViewport::Holder::Holder (juce::Component* c, juce::Rectangle<int> area) : targetArea (area), content (c)
{
    addAndMakeVisible (*content);
    content->addComponentListener (this);
    // Content of 300 x 200 gives a holder of 320 x 252, from which resized gives the content 300 x
    // 200 again.
    setSize (content->getWidth() + 2 * margin, content->getHeight() + titleHeight + 2 * margin);
}

ZoomableViewport::Holder::~Holder()
{
    content->removeComponentListener (this);
}

void ZoomableViewport::Holder::resized()
{
    const int title = juce::jmin (getHeight(), titleHeight);
    content->setBounds (margin, title + margin, juce::jmax (0, getWidth() - 2 * margin),
                        juce::jmax (0, getHeight() - title - 2 * margin));
}

void ZoomableViewport::Holder::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized)
        return;

    // Adds just what resized takes off, so the content is given the size it already has and the
    // two do not call each other without end.
    setSize (content->getWidth() + 2 * margin, content->getHeight() + titleHeight + 2 * margin);
    updatePosition();
}

void ZoomableViewport::Holder::updatePosition()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto transformed = getLocalBounds().toFloat().transformedBy (getTransform());
    juce::Point<float> offset ((parent->getWidth() - transformed.getWidth()) * 0.5f,
                               (parent->getHeight() - transformed.getHeight()) * 0.5f);
    // The offset is in parent pixels, but the position is set before the transform applies. A
    // holder 400 wide at scale 1.5 covers 600 of a parent 1000 wide: the offset 200 becomes 133,
    // which shows at 200.
    getTransform().inverted().transformPoint (offset.x, offset.y);
    setTopLeftPosition (offset.roundToInt());
    placed = true;
    updateViewportAreas();
}

// Keeps the gap in the darkness on the holder as it moves; does nothing without a viewport among
// the parents.
void ZoomableViewport::Holder::updateViewportAreas()
{
    if (auto* v = findViewport (getParentComponent()))
    {
        v->targetArea = targetArea.toFloat();
        v->holderArea = getBoundsInParent();
        v->darkOverlay.repaint();
    }
}

void ZoomableViewport::Holder::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ZoomableViewport::Holder::mouseDrag (const juce::MouseEvent& e)
{
    // Without a constrainer the holder can be dragged past the viewport's edges.
    dragger.dragComponent (this, e, nullptr);
    updateViewportAreas();
}

void ZoomableViewport::Holder::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff262626));

    if (background.isValid())
        g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);

    g.fillAll (juce::Colour (0xaf2b2b2b));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.drawRect (getLocalBounds(), 1);

    const juce::Rectangle<int> title (1, 1, getWidth() - 2, juce::jmin (getHeight() - 2, 30));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (title);
    g.setColour (juce::Colours::white);
    g.setFont (ToolkitFonts::latoBold (16.0f));
    g.drawText (content->getName(), title, juce::Justification::centred, true);
}

void ZoomableViewport::scrollToShow (juce::Point<int> position, juce::Component* source, bool stop)
{
    auto* v = findViewport (source);

    if (v == nullptr)
        return;

    if (stop)
    {
        // The next drag has to reach the free zone again before it can scroll.
        v->arrived = false;
        v->xVelocity = v->yVelocity = 0.0;

        if (v->dragButton == -1)
            v->stopTimer();

        return;
    }

    if (v->dragButton != -1)
        return;

    const auto area = v->getVisibleArea();
    const auto p = v->getLocalPoint (source, position) - area.getPosition();
    const int m = juce::jmin (area.getWidth(), area.getHeight()) / 6;

    // Signed pixels past the free zone, 0 inside it. In an 800 x 600 view m is 100, so x = 750
    // gives 50 and x = 60 gives -40.
    auto delta = [m] (int value, int side) {
        const int limit = side - 2 * m < 1 ? m : side - m;

        if (value > limit)
            return value - limit;

        return value < m ? value - m : 0;
    };

    v->dx = delta (p.x, area.getWidth());
    v->dy = delta (p.y, area.getHeight());

    if (v->dx == 0 && v->dy == 0)
    {
        v->arrived = true;
    }
    else if (v->arrived)
    {
        // Only a drag that was in the free zone once scrolls, so one that starts at an edge
        // does not run off at once.
        if (! v->isTimerRunning())
            v->startTimer (animationIntervalMs);

        return;
    }

    // The velocities are those of the last scrolling tick; 0.005 stands for 25 pixels past the
    // zone. A snapshot still on show keeps the timer running.
    if (v->isTimerRunning() && std::abs (v->xVelocity) < 0.005 && std::abs (v->yVelocity) < 0.005
        && ! v->transitionImage.isValid())
        v->stopTimer();
}

void ZoomableViewport::startContentTransition (float startScale)
{
    if (content != nullptr)
    {
        // Taken before the content is hidden and at the current zoom, so the image is as large as
        // the content was on screen.
        transitionImage = content->createComponentSnapshot (content->getLocalBounds(), true, zoomFactor);
        transitionBounds = content->getBoundsInParent();
        content->setVisible (false);
    }
    else
    {
        transitionImage = {};
    }

    transitionScale = startScale;
    transitionAlpha = 1.0f;
    repaint();
    startTimer (animationIntervalMs);
}

void ZoomableViewport::setNewContent (juce::Component* newContent, juce::Component* zoomTarget)
{
    startContentTransition (1.005f);
    // Owned from here on. A second call within the delay deletes the first pending component; the
    // earlier install then takes the newer one, and the later install finds null.
    pendingContent.reset (newContent);

    // Both calls run later: if the viewport is gone they do nothing, and if the target is gone the
    // old content's bounds stand in.
    juce::Component::SafePointer<ZoomableViewport> safe (this);
    juce::Component::SafePointer<juce::Component> target (zoomTarget);
    const auto oldBounds = content != nullptr ? content->getBoundsInParent() : juce::Rectangle<int>();

    DelayedFunctionCaller::call (transitionZoomDelayMs, [safe, target, oldBounds] {
        if (auto* v = safe.getComponent())
        {
            const auto r = target != nullptr ? v->getLocalArea (target.getComponent(), target->getLocalBounds()).toFloat()
                                             : oldBounds.toFloat();

            if (! r.isEmpty())
                v->setZoomFactor (v->getZoomToFit (r), r.getCentre());
        }
    });

    DelayedFunctionCaller::call (transitionInstallDelayMs, [safe] {
        if (auto* v = safe.getComponent())
            v->installPendingContent();
    });
}

void ZoomableViewport::installPendingContent()
{
    if (pendingContent == nullptr)
        return;

    content = std::move (pendingContent);
    addAndMakeVisible (*content);
    content->toBack();

    // Runs before zoomToFitContent, so a size the function gives the content counts in the fit.
    if (contentFunction)
        contentFunction (*content);

    // Without the image, timerCallback turns from fading out to fading in; the content takes over
    // the alpha the snapshot had reached.
    transitionImage = {};
    content->setAlpha (transitionAlpha);
    content->addMouseListener (this, true);
    repaint();
    zoomToFitContent();
    startTimer (animationIntervalMs);
}

void ZoomableViewport::timerCallback()
{
    bool busy = false;

    if (transitionImage.isValid())
    {
        // Covers a fifth of the way left to 0.95 at each tick: 1.005, 0.994, 0.9852. The image
        // stays valid at alpha 0, so the timer runs on until installPendingContent clears it.
        transitionScale += (0.95f - transitionScale) * 0.2f;
        transitionAlpha = juce::jmax (0.0f, transitionAlpha - 0.1f);
        busy = true;
        repaint();
    }
    else if (content != nullptr && content->getAlpha() < 1.0f)
    {
        content->setAlpha (juce::jmin (1.0f, content->getAlpha() + 0.1f));
        busy = true;
    }

    if (arrived && (dx != 0 || dy != 0))
    {
        // The further past the free zone, the faster; deltas are pixels, the bars run 0 to 1.
        xVelocity = dx * 0.0002;
        yVelocity = dy * 0.0002;
        // At 50 pixels past the zone the bar moves 0.01 per tick, and setScrollPosition holds it
        // at 0 or 1.
        setScrollPosition (getScrollPosition() + juce::Point<double> (xVelocity, yVelocity));
        busy = true;
    }

    if (! busy && dragButton == -1)
        stopTimer();
}
} // namespace norvo

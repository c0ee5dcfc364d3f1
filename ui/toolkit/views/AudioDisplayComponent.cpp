/*
 * Lays sample areas over a waveform and converts between pixels and samples in both directions.
 * Layout goes from an area's stored range through getXForSample to its bounds; a finished drag
 * goes back through getSampleForX to the range and then to the listeners. During a drag the pixels
 * lead and the area's range is out of date until the mouse is released, which is why the dragged
 * area is left out of the layout. Area 0 has a special role: it sets the greyed-out parts of the
 * thumbnail and carries the play position.
 */
#include "ui/toolkit/views/AudioDisplayComponent.h"

namespace norvo
{
namespace
{
// Twice the edge width, so the two edges of the narrowest area touch without overlapping.
constexpr int minimumAreaWidth = 16;
constexpr int edgeWidth = 8;
} // namespace

AudioDisplayComponent::SampleArea::SampleArea (int type, AudioDisplayComponent* parentDisplay) : display (parentDisplay), areaType (type)
{
    // Clicks go through the area itself and reach just its edges, so areas underneath can still be
    // grabbed.
    setInterceptsMouseClicks (false, true);
    edgeLookAndFeel = std::make_unique<EdgeLookAndFeel> (*this);
    leftEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::leftEdge);
    rightEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::rightEdge);

    for (auto* e : { leftEdge.get(), rightEdge.get() })
    {
        e->setLookAndFeel (edgeLookAndFeel.get());
        addAndMakeVisible (e);
        // The area listens to its edges, so its mouse methods run with the edge as the event's
        // component; that is how they tell left from right.
        e->addMouseListener (this, true);
    }

    // Comes last because it reaches into both edges.
    setAreaEnabled (false);
}

AudioDisplayComponent::SampleArea::~SampleArea()
{
    // The edges let go of the look-and-feel before it is deleted, as they hold a plain pointer to
    // it.
    leftEdge->setLookAndFeel (nullptr);
    rightEdge->setLookAndFeel (nullptr);
    edgeLookAndFeel.reset();
    rightEdge.reset();
    leftEdge.reset();
}

// Switches the edges' mouse handling, not the area's. The repaint is needed because the fill
// depends on this state.
void AudioDisplayComponent::SampleArea::setAreaEnabled (bool shouldBeEnabled)
{
    areaEnabled = shouldBeEnabled;
    leftEdge->setInterceptsMouseClicks (shouldBeEnabled, false);
    rightEdge->setInterceptsMouseClicks (shouldBeEnabled, false);
    repaint();
}

// Both ranges are pixels in the parent's coordinates. They take effect at the next checkBounds().
void AudioDisplayComponent::SampleArea::setConstrained (juce::Range<int> leftEdgePixels, juce::Range<int> rightEdgePixels)
{
    constrained = true;
    allowedLeftEdge = leftEdgePixels;
    allowedRightEdge = rightEdgePixels;
}

juce::Colour AudioDisplayComponent::SampleArea::getAreaColour() const
{
    switch (areaType)
    {
        case Playback: return juce::Colours::white;
        case StartModulation: return juce::Colour (0xff5e892f);
        case Loop: return juce::Colour (0xff59a2b1);
        case LoopCrossfade: return juce::Colour (0xffcfc75c);
        default: return juce::Colours::black;
    }
}

void AudioDisplayComponent::SampleArea::checkBounds()
{
    // The bounds are read once. Each step below that applies sets new bounds from these values, so
    // the last one that applies decides.
    const int x = getX();
    const int w = getWidth();
    const int h = getHeight();
    const int r = x + w;

    // The edge that is not dragged stays put: with the right side at 200, a left drag that gets
    // too narrow ends at 184 to 200. With the left side at 100, a right drag ends at 100 to 116.
    if (w <= minimumAreaWidth - 1)
        setBounds (leftEdgeClicked ? juce::Rectangle<int> (r - minimumAreaWidth, 0, minimumAreaWidth, h)
                                   : juce::Rectangle<int> (x, 0, minimumAreaWidth, h));

    // Cuts off the part left of the parent and keeps the right side: -5 to 100 becomes 0 to 100.
    if (x < 0)
        setBounds (0, 0, r, h);

    // The remaining steps use the limited left side, so they can't bring a negative position back.
    const int left = juce::jmax (0, x);

    if (auto* p = getParentComponent(); p != nullptr && r > p->getWidth())
        setBounds (left, 0, p->getWidth() - left, h);

    if (! constrained)
        return;

    // Range::contains leaves out the end, so the end is accepted separately. One edge is corrected
    // per call, the left one first.
    if (! allowedLeftEdge.contains (left) && left != allowedLeftEdge.getEnd())
    {
        // Snaps to the nearer end of the allowed range: with 100 to 200 allowed, 90 becomes 100
        // and 230 becomes 200. The opposite side of the area does not move.
        const int l = std::abs (left - allowedLeftEdge.getStart()) <= std::abs (left - allowedLeftEdge.getEnd())
                          ? allowedLeftEdge.getStart()
                          : allowedLeftEdge.getEnd();
        setBounds (l, 0, r - l, h);
    }
    else if (! allowedRightEdge.contains (r) && r != allowedRightEdge.getEnd())
    {
        const int e = std::abs (r - allowedRightEdge.getStart()) <= std::abs (r - allowedRightEdge.getEnd())
                          ? allowedRightEdge.getStart()
                          : allowedRightEdge.getEnd();
        setBounds (left, 0, e - left, h);
    }
}

void AudioDisplayComponent::SampleArea::mouseDown (const juce::MouseEvent& e)
{
    // The width is kept for mouseUp() to detect a resize, and the area is noted so that
    // notifyListeners() can report its index.
    previousWidth = getWidth();
    leftEdgeClicked = e.eventComponent == leftEdge.get();
    display->currentClickArea = this;
}

void AudioDisplayComponent::SampleArea::mouseDrag (const juce::MouseEvent&)
{
    // The edge has already resized the area when this listener is called, so the bounds are
    // corrected afterwards. The other areas are then laid out again; this one is skipped, or its
    // old range would pull it back under the mouse.
    checkBounds();
    display->refreshSampleAreaBounds (this);
}

void AudioDisplayComponent::SampleArea::mouseUp (const juce::MouseEvent& e)
{
    checkBounds();
    leftEdgeClicked = e.eventComponent == leftEdge.get();

    // A press without a resize changes no range.
    if (getWidth() == previousWidth)
        return;

    // Just the dragged end is converted, so the other keeps its exact sample instead of being
    // rounded through pixels. If the ends cross, the other one is pushed along: 100 to 500 with
    // the left edge released at 600 becomes 600 to 600.
    if (leftEdgeClicked)
    {
        const int start = display->getSampleForX (display->getLocalPoint (getParentComponent(), getPosition()).x);
        range = { start, juce::jmax (start, range.getEnd()) };
    }
    else
    {
        const int end = display->getSampleForX (display->getLocalPoint (getParentComponent(), juce::Point<int> (getRight(), 0)).x);
        range = { juce::jmin (range.getStart(), end), end };
    }

    // After false the display is gone, and this area with it, so nothing may be touched here.
    if (display->notifyListeners())
        display->repaint();
}

juce::Path AudioDisplayComponent::SampleArea::createCrossfadeCurve() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Path p;

    // Height over the bottom as a power of the position: with gamma 2, halfway across gives a
    // quarter of the height. The loops call it for f below w, so a zero width does not divide.
    const auto curveAt = [this, w, h] (float f) { return h - std::pow (f / w, gamma) * h; };

    // Unmirrored, the fade rises from the bottom left to the top right. A gamma of 1 is a straight
    // line; other values are drawn in steps of three pixels.
    if (! mirrored)
    {
        p.startNewSubPath (0.0f, h);

        if (gamma == 1.0f)
            p.lineTo (w, 0.0f);
        else
            for (float f = 0.0f; f < w; f += 3.0f)
                p.lineTo (f, curveAt (f));

        p.lineTo (w, h);
    }
    else if (gamma == 1.0f)
    {
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (w, h);
        p.lineTo (0.0f, h);
    }
    else
    {
        // The same curve run from the right edge to the left, so that it is high on the left and
        // falls to the right.
        p.startNewSubPath (w, h);

        for (float f = 0.0f; f < w; f += 3.0f)
            p.lineTo (w - f, curveAt (f));

        p.lineTo (0.0f, h);
    }

    p.closeSubPath();
    return p;
}

void AudioDisplayComponent::SampleArea::paint (juce::Graphics& g)
{
    const auto c = getAreaColour();

    // A crossfade draws its own curve. The other types leave the drawing to the thumbnail's
    // look-and-feel and show nothing when that lacks the methods.
    if (areaType == LoopCrossfade)
    {
        const auto curve = createCrossfadeCurve();
        g.setColour (c.withAlpha ((juce::uint8) (areaEnabled ? 0x1a : 0x0d)));
        g.fillPath (curve);
        g.setColour (c.withAlpha ((juce::uint8) 0x4c));
        g.strokePath (curve, juce::PathStrokeType (1.0f));
        return;
    }

    if (auto* m = display->getThumbnailMethods())
        m->drawThumbnailRange (g, *display->thumbnail, getLocalBounds().toFloat(), areaType, c, areaEnabled);
}

void AudioDisplayComponent::SampleArea::resized()
{
    leftEdge->setBounds (0, 0, edgeWidth, getHeight());
    rightEdge->setBounds (getWidth() - edgeWidth, 0, edgeWidth, getHeight());
}

// Reached through the edge's default painting. An idle edge is filled with alpha 0 and so
// invisible; a dragged one gets a line on its outer side, column 0 for the left edge and w - 1 for
// the right.
void AudioDisplayComponent::SampleArea::EdgeLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool, bool isMouseOver,
                                                                                          bool isMouseDragging)
{
    if (isMouseDragging)
    {
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));

        if (h >= 1)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
            g.drawVerticalLine (area.leftEdgeClicked ? 0 : w - 1, 0.0f, (float) h);
        }

        return;
    }

    g.fillAll (area.getAreaColour().withAlpha ((juce::uint8) (isMouseOver ? 0x33 : 0)));
}

AudioDisplayComponent::AudioDisplayComponent()
{
    formatManager.registerBasicFormats();
    thumbnail = std::make_unique<NorvoAudioThumbnail>();
    // Added before any area, so the areas lie on top of it.
    addAndMakeVisible (*thumbnail);
    thumbnail->setLookAndFeel (&defaultLookAndFeel);
}

AudioDisplayComponent::~AudioDisplayComponent()
{
    // The look-and-feel is a member of this display, so the thumbnail is detached from it before
    // either goes.
    thumbnail->setLookAndFeel (nullptr);
    thumbnail.reset();
    listeners.clear();
    formatManager.clearFormats();

    while (! areas.isEmpty())
        areas.removeLast();
}

NorvoAudioThumbnail::LookAndFeelMethods* AudioDisplayComponent::getThumbnailMethods() const
{
    // The check for null matters during destruction, where the areas outlive the thumbnail.
    return thumbnail != nullptr ? dynamic_cast<NorvoAudioThumbnail::LookAndFeelMethods*> (&thumbnail->getLookAndFeel()) : nullptr;
}

void AudioDisplayComponent::addAreaListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void AudioDisplayComponent::removeAreaListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

// The order of adding gives the index that listeners receive, and the first area becomes the
// playback range. A new area has an empty range and no size until the next layout.
AudioDisplayComponent::SampleArea* AudioDisplayComponent::addSampleArea (int areaType)
{
    auto* a = areas.add (new SampleArea (areaType, this));
    addAndMakeVisible (a);
    a->setAreaEnabled (true);
    return a;
}

int AudioDisplayComponent::getTotalSamples() const
{
    // Fractions are cut off: 44100 Hz and 2 seconds give 88200.
    return (int) (getSampleRate() * thumbnail->getTotalLength());
}

int AudioDisplayComponent::getXForSample (int sample) const
{
    const int n = getTotalSamples();

    if (n <= 1)
        return 0;

    // The last sample lands on the right border: with 101 samples in 500 pixels, sample 50 is at
    // 250 and sample 100 at 500. Larger samples stay at 500; negative ones are not limited. The
    // test above keeps n - 1 from being zero.
    return juce::roundToInt ((double) getWidth() * juce::jmin (1.0, (double) sample / (double) (n - 1)));
}

int AudioDisplayComponent::getSampleForX (int x) const
{
    if (getWidth() <= 0)
        return 0;

    // Divides by the full count, so x at the width gives the count itself, one past the last
    // sample, which suits the end of a range. The result is not limited to the samples shown.
    return (int) ((double) x / (double) getWidth() * (double) getTotalSamples());
}

void AudioDisplayComponent::refreshSampleAreaBounds (SampleArea* areaToSkip)
{
    for (int i = 0; i < areas.size(); ++i)
    {
        auto* a = areas[i];

        if (a == areaToSkip)
            continue;

        const int xs = getXForSample (a->range.getStart());
        const int xe = getXForSample (a->range.getEnd());
        a->leftEdge->setTooltip (juce::String (a->range.getStart()));
        a->rightEdge->setTooltip (juce::String (a->range.getEnd()));

        // Everything outside the playback range is drawn as disabled.
        if (i == 0)
        {
            // The two widths are what lies left and right of area 0: in 500 pixels, a range drawn
            // from 100 to 400 leaves 100 on each side.
            thumbnail->setDisabledWidths (xs, thumbnail->getWidth() - xe);
            thumbnail->repaint();
        }

        a->setBounds (xs, 0, xe - xs, getHeight());
    }

    repaint();
}

bool AudioDisplayComponent::notifyListeners()
{
    const int index = areas.indexOf (currentClickArea);
    const juce::Component::SafePointer<AudioDisplayComponent> self (this);

    // Last first, so a listener may remove itself; one that deletes the display ends the round,
    // as the list went with it.
    for (int i = listeners.size(); --i >= 0;)
    {
        // A listener may have removed several others, so the index is checked against the current
        // size before each call.
        if (i < listeners.size())
            listeners[i]->rangeChanged (this, index);

        if (self == nullptr)
            return false;
    }

    return true;
}

void AudioDisplayComponent::mouseMove (const juce::MouseEvent& e)
{
    // A position in samples, not in pixels; a display without a width gives 0.
    hoverPosition = getWidth() > 0 ? (float) e.x / (float) getWidth() * (float) getTotalSamples() : 0.0f;
}

void AudioDisplayComponent::paintOverChildren (juce::Graphics& g)
{
    if (thumbnail->getTotalLength() == 0.0)
        return;

    const int n = getTotalSamples();
    const int w = getWidth();

    // At ten pixels per sample and more, each sample gets a line.
    if (n > 0 && w / n > 9)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));

        for (int i = 0; i < n; ++i)
            g.drawVerticalLine (getXForSample (i), 0.0f, (float) getHeight());
    }

    auto position = playbackPosition.load();

    // A position of 0 shows no ruler. Others are measured along area 0, not the whole display:
    // with the area at 100 and 300 wide, 0.5 puts the ruler at 250.
    if (position > 0.0 && ! areas.isEmpty() && areas[0]->getWidth() != 0)
    {
        position = juce::jlimit (0.0, 1.0, position);
        playbackPosition.store (position);
        const int x = (int) ((double) areas[0]->getX() + (double) areas[0]->getWidth() * position);

        if (auto* m = getThumbnailMethods())
            m->drawThumbnailRuler (g, *thumbnail, x);
    }
}

void AudioDisplayComponent::resized()
{
    thumbnail->setBounds (getLocalBounds());
    // Called directly as well, because setBounds() calls it just when the size changes.
    thumbnail->resized();
    refreshSampleAreaBounds (nullptr);
    // The areas are first placed from the ranges they have, then the subclass sets them from its
    // data.
    updateRanges (nullptr);
}
} // namespace norvo

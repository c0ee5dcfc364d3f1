/*
 * Drawing routines shared by the views: fitting paths into areas, painting node-graph cables, an
 * icon, a text-editor style, image noise, a turned spectrogram and the pixel limits for waveform
 * edges. The functions keep no state between calls apart from the pin icon, which is parsed once.
 * paintCable and getCableBounds share the pin order and the control point, so a change to the
 * cable's shape or stroke widths must be made in both.
 */
#include "ui/toolkit/views/DrawingHelpers.h"

#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/lookandfeel/icons/IconData.h"

#include <cmath>

namespace norvo
{
namespace
{
bool allFinite (std::initializer_list<float> values)
{
    for (auto v : values)
        if (! std::isfinite (v))
            return false;

    return true;
}

const juce::Path& getPinIcon()
{
    // Built at the first call and shared afterwards; callers fit a copy and leave this one as it
    // is.
    static const juce::Path icon = [] {
        juce::Path p;
        p.loadPathFromData (IconData::cablePin, IconData::cablePinSize);
        return p;
    }();

    return icon;
}
} // namespace

void scalePathToFit (juce::Path& path, juce::Point<float> topLeft, juce::Point<float> size)
{
    const auto b = path.getBounds();

    // Tested before the sizes, because a NaN compares false with everything and would pass the <=
    // 0 tests below.
    if (! allFinite ({ topLeft.x, topLeft.y, size.x, size.y, b.getX(), b.getY(), b.getWidth(), b.getHeight() }))
        return;

    if (size.x <= 0.0f || size.y <= 0.0f || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return;

    // The smaller ratio wins, so the whole path fits: 20 by 10 into 40 by 40 gives s = 2 and a
    // result of 40 by 20. The path's centre goes to the origin first, since the scaling is about
    // the origin, and then to the area's centre.
    const float s = juce::jmin (size.x / b.getWidth(), size.y / b.getHeight());
    path.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                             .scaled (s)
                             .translated (topLeft.x + size.x * 0.5f, topLeft.y + size.y * 0.5f));
}

juce::Path getFittedCopy (const juce::Path& path, juce::Rectangle<float> area)
{
    const auto b = path.getBounds();

    // scalePathToFit leaves a path it can't fit unchanged; testing here gives an empty path in
    // those cases instead of an unfitted copy. The negated > test turns a NaN size away as well.
    if (! allFinite ({ area.getX(), area.getY(), b.getX(), b.getY() })
        || ! (area.getWidth() > 0.0f && area.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        || ! allFinite ({ area.getWidth(), area.getHeight(), b.getWidth(), b.getHeight() }))
        return {};

    auto p = path;
    scalePathToFit (p, area.getTopLeft(), { area.getWidth(), area.getHeight() });
    return p;
}

namespace
{
// The pin lying higher is the source.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> orderPins (juce::Rectangle<float> pin1, juce::Rectangle<float> pin2)
{
    // Pins at equal height keep the order they were given in.
    if (pin1.getCentreY() <= pin2.getCentreY())
        return { pin1, pin2 };

    return { pin2, pin1 };
}

// The control point of a hanging cable: below the lower pin, raised as the cable swings.
juce::Point<float> getSagPoint (juce::Rectangle<float> source, juce::Rectangle<float> target, juce::Point<float> offset)
{
    // An offset 10 long raises the point by 40, leaving it 60 below the target's top edge; from a
    // length of 25 on, the raise stays at 100 and the point lies level with that edge.
    return { (source.getX() + target.getX()) * 0.5f, target.getY() + 100.0f - juce::jmin (4.0f * offset.getDistanceFromOrigin(), 100.0f) };
}
} // namespace

juce::Rectangle<float> getCableBounds (bool curved, juce::Rectangle<float> pin1, juce::Rectangle<float> pin2, juce::Point<float> offset)
{
    // Must order the pins as paintCable does, because the control point hangs from the lower one.
    // A straight cable repeats the source's centre as its third corner, which adds nothing to the
    // area.
    const auto [source, target] = orderPins (pin1, pin2);
    // A quadratic curve stays inside the triangle of its ends and its control point.
    const juce::Point<float> corners[] = { source.getCentre(), target.getCentre(), curved ? getSagPoint (source, target, offset) : source.getCentre() };
    const auto area = juce::Rectangle<float>::findAreaContainingPoints (corners, 3);
    // The plugs reach 1.5 px past their pins, the strokes 1.5 px past the line, plus a pixel for
    // the edge's smoothing.
    return area.getUnion (source).getUnion (target).expanded (2.5f);
}

juce::Point<float> paintCable (juce::Graphics& g, juce::Colour cableColour, juce::Colour pinColour, bool computeMidpoint,
                               bool curved, juce::Rectangle<float> pin1, juce::Rectangle<float> pin2, float alpha,
                               juce::Point<float> offset)
{
    const auto [source, target] = orderPins (pin1, pin2);
    const float a = juce::jlimit (0.0f, 1.0f, alpha);

    for (const auto& pin : { source, target })
    {
        g.setColour (juce::Colours::black.withAlpha (a));
        g.fillEllipse (pin);

        auto icon = getFittedCopy (getPinIcon(), pin.expanded (1.5f));

        if (! icon.isEmpty())
        {
            // The plug has its own colour at an alpha of exactly 1; at any other value it takes
            // the cable's.
            g.setColour (alpha == 1.0f ? pinColour : cableColour);
            g.fillPath (icon);
        }
    }

    juce::Path cable;
    cable.startNewSubPath (source.getCentre());

    if (curved)
    {
        cable.quadraticTo (getSagPoint (source, target, offset), target.getCentre());
    }
    else
    {
        cable.lineTo (target.getCentre());
    }

    // The black stroke is 1 px wider than the coloured one drawn over it, which leaves a dark edge
    // of half a pixel on each side.
    const juce::PathStrokeType outer (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType inner (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (juce::Colours::black.withMultipliedAlpha (a));
    g.strokePath (cable, outer);
    g.setColour (cableColour.withMultipliedAlpha (a));
    g.strokePath (cable, inner);

    if (! computeMidpoint)
        return {};

    // The midpoint is measured along the cable, not between its ends: the curve is flattened into
    // straight segments, which are walked until half the length is used up.
    const float half = cable.getLength (juce::AffineTransform(), 0.6f) * 0.5f;
    juce::PathFlatteningIterator it (cable, juce::AffineTransform(), 0.36f);
    float walked = 0.0f;

    while (it.next())
    {
        const juce::Line<float> segment (it.x1, it.y1, it.x2, it.y2);
        const float length = segment.getLength();

        // With half = 50 and two segments of 30, the first leaves walked at 30 and the second
        // returns the point 20 along it.
        if (walked + length >= half)
            return segment.getPointAlongLine (half - walked);

        walked += length;
    }

    // Reached when no segment got as far as half the length; the cable's end stands in for the
    // midpoint.
    return cable.getCurrentPosition();
}

juce::Path createHelpIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
    p.addEllipse (1.5f, 1.5f, 13.0f, 13.0f);

    juce::Path mark;
    mark.startNewSubPath (5.5f, 6.0f);
    mark.cubicTo (5.5f, 3.5f, 10.5f, 3.5f, 10.5f, 6.0f);
    mark.cubicTo (10.5f, 7.8f, 8.0f, 7.8f, 8.0f, 10.0f);
    // Turns the open line into the outline of its stroke, since the icon is one path that gets
    // filled.
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (mark, mark);
    p.addPath (mark);
    p.addEllipse (7.1f, 11.2f, 1.8f, 1.8f);
    // With the even-odd rule the second ellipse cuts a hole in the first, leaving a ring 1.5 wide.
    // The mark and its dot lie in that hole as a third layer and are filled again.
    p.setUsingNonZeroWinding (false);
    return p;
}

void applyLightTextEditorStyle (juce::TextEditor& editor)
{
    const juce::Colour accent (0xFF90FFB1);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    // The cast picks the overload that takes alpha from 0 to 255: 0x73 is 115, about 45 %, and
    // 0xCC is 204, or 80 %.
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x73));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xCC));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    editor.setColour (juce::TextEditor::highlightColourId, accent);
    editor.setColour (juce::Label::outlineWhenEditingColourId, accent);
    editor.setFont (ToolkitFonts::latoBold (14.0f));
    // setFont applies to text added later; this call restyles the text already in the editor.
    editor.applyFontToAllText (ToolkitFonts::latoBold (14.0f));
    editor.setSelectAllWhenFocused (true);
}

void addImageNoise (juce::Image::BitmapData& pixels, float amount)
{
    if (pixels.width <= 0 || pixels.height <= 0)
        return;

    juce::Random r;
    r.setSeedRandomly();

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            // One value serves all the channels of a pixel, so the grain changes brightness rather
            // than hue until a channel hits its limit. An amount of 0.1 gives whole steps from -13
            // to 13.
            const int n = juce::roundToInt ((2.0f * r.nextFloat() - 1.0f) * amount * 128.0f);
            auto* p = pixels.getPixelPointer (x, y);

            // Leaves a fourth byte alone, and stays inside the pixel when it has fewer than three
            // bytes.
            for (int channel = 0; channel < juce::jmin (3, pixels.pixelStride); ++channel)
                p[channel] = (juce::uint8) juce::jlimit (0, 255, (int) p[channel] + n);
        }
    }
}

AllowedPixelRanges getAllowedPixelRanges (juce::Range<int> leftEdgeSamples, juce::Range<int> rightEdgeSamples,
                                          double totalLength, double lengthFactor, int displayWidth)
{
    AllowedPixelRanges result;

    if (leftEdgeSamples.isEmpty() && rightEdgeSamples.isEmpty())
        return result;

    // Converting a value that is not finite to int is undefined, so it becomes 0 here and ends in
    // the unconstrained result below. A length of 1000 with a factor of 0.5 gives 499.
    const double lastSample = std::isfinite (totalLength * lengthFactor) ? (double) ((int) (totalLength * lengthFactor) - 1) : 0.0;

    // With no last sample to divide by, any position would do: the edges move freely.
    if (! (lastSample > 0.0))
        return result;

    const auto toPixel = [&] (int sample) {
        // Samples past the last one land on the right edge. With a last sample of 500 and a
        // display 200 wide, sample 250 gives pixel 100 and sample 600 gives 200.
        const double q = juce::jmin ((double) sample / lastSample, 1.0);
        return (int) std::nearbyint ((double) displayWidth * q);
    };

    result.constrained = true;
    const int leftStart = toPixel (leftEdgeSamples.getStart());
    const int rightStart = toPixel (rightEdgeSamples.getStart());
    result.leftEdge = { leftStart, juce::jmax (leftStart, toPixel (leftEdgeSamples.getEnd())) };
    result.rightEdge = { rightStart, juce::jmax (rightStart, toPixel (rightEdgeSamples.getEnd())) };
    return result;
}
void drawRotatedSpectrumImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, int resamplingQuality)
{
    if (! image.isValid() || area.isEmpty() || g.isClipEmpty())
        return;

    // Both are above 0 for a valid image, so they can be divided by. An image 100 wide and 50 high
    // in an area of 200 by 100 at the origin maps (x, y) to (4y, 100 - x): its corner (0, 0) goes
    // to the bottom left, (100, 50) to the top right.
    const auto w = (float) image.getWidth(), h = (float) image.getHeight();

    // Image column x goes up from the area's bottom, row y runs along from its left edge.
    const juce::AffineTransform turned (0.0f, (float) area.getWidth() / h, (float) area.getX(), -(float) area.getHeight() / w, 0.0f,
                                        (float) area.getBottom());

    // Puts the caller's resampling quality back on return.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality ((juce::Graphics::ResamplingQuality) juce::jlimit (0, 2, resamplingQuality));
    g.drawImageTransformed (image, turned);
}
} // namespace norvo

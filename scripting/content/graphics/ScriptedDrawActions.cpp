/*
 * Replays recorded script drawing calls: an action keeps its arguments, and draw() carries them
 * out on the juce::Graphics it is given. Work that depends on the arguments alone, such as paths
 * with some corners rounded or a path fitted for its shadow, is done in the constructor so that
 * repeated replays reuse it. Sizes and images that would give nothing to draw are mostly caught at
 * the top of draw(). The markdown entry point stands apart: it calls through a function pointer
 * that must be installed first.
 */
#include "scripting/content/graphics/ScriptedDrawActions.h"

#include "base/SaturatingCast.h"

#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/graphics/GraphicsConverters.h"

#include "ui/toolkit/views/DrawingHelpers.h"

namespace norvo
{
dispatch::HashedName getDispatchId (const DrawActions::ActionBase& action)
{
    // Identifiers are pooled, so the text lives as long as a literal would.
    return dispatch::HashedName (action.getName().getCharPointer().getAddress());
}

namespace
{
// Installed on the message thread, read by the scripting thread.
std::atomic<ScriptMarkdownSource::Factory> markdownFactory { nullptr };

// Each value becomes the rounded mean of itself and its two neighbours, nothing lying beyond
// either end of the line; as often as asked.
void blurLine (juce::uint8* first, int numValues, int step, int repetitions) noexcept
{
    for (int r = 0; r < repetitions; ++r)
    {
        // Holds the neighbour's value from before this pass, as its slot is already overwritten.
        // One pass turns 0, 90, 0 into 30, 30, 30, and 255, 255, 255 into 170, 255, 170: the ends
        // fade because zero is assumed beyond them. The largest sum, 766, still divides to 255, so
        // a byte holds it.
        juce::uint32 before = 0;

        for (int i = 0; i < numValues; ++i)
        {
            auto* value = first + (size_t) i * (size_t) step;
            const juce::uint32 here = *value;
            // The last value has no successor; reading one would run past the line.
            const juce::uint32 after = i + 1 < numValues ? value[step] : 0;
            *value = (juce::uint8) ((before + here + after + 1) / 3);
            before = here;
        }
    }
}
} // namespace

void ScriptMarkdownSource::setFactory (Factory f) noexcept
{
    markdownFactory.store (f);
}

juce::var ScriptMarkdownSource::create (ScriptingApi::Content& content)
{
    // Loaded once, so the pointer tested is the pointer called even if setFactory runs in between.
    if (auto f = markdownFactory.load())
        return f (content);

    content.reportScriptError ("createMarkdownRenderer: no markdown renderer is installed");
    return {};
}

namespace ScriptedDrawActions
{
namespace
{
juce::Path roundedPath (juce::Rectangle<float> a, const Corners& c)
{
    juce::Path p;
    p.addRoundedRectangle (a.getX(), a.getY(), a.getWidth(), a.getHeight(), c.size, c.size, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
    return p;
}
} // namespace

fillRoundedRect::fillRoundedRect (juce::Rectangle<float> a, Corners c) : area (a), corners (c)
{
    // Only a mix of round and square corners needs a path. With all or none rounded it stays
    // empty, and draw() uses the direct calls, so the two must test the corners alike.
    if (! c.all && c.any())
        path = roundedPath (a, c);
}

void fillRoundedRect::draw (juce::Graphics& g)
{
    if (corners.all)
        g.fillRoundedRectangle (area, corners.size);
    else if (corners.any())
    {
        if (! g.isClipEmpty())
            g.fillPath (path);
    }
    else
        g.fillRect (area);
}

drawRoundedRectangle::drawRoundedRectangle (juce::Rectangle<float> a, Corners c, float t) : area (a), corners (c), thickness (t)
{
    if (! c.all && c.any())
        path = roundedPath (a, c);
}

// The rounded outlines are strokes centred on the edge, while drawRect stays inside it: a
// thickness of 4 reaches 2 beyond the area in the first two cases and not at all in the last.
void drawRoundedRectangle::draw (juce::Graphics& g)
{
    if (corners.all)
        g.drawRoundedRectangle (area, corners.size, thickness);
    else if (corners.any())
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    else
        g.drawRect (area, thickness);
}

void drawHorizontalLine::draw (juce::Graphics& g)
{
    // Reversed or equal ends draw nothing, and neither does a NaN end, for which the comparison is
    // false.
    if (left < right)
        g.fillRect (left, (float) y, right - left, 1.0f);
}

void drawVerticalLine::draw (juce::Graphics& g)
{
    if (top < bottom)
        g.fillRect ((float) x, top, 1.0f, bottom - top);
}

void fillPath::draw (juce::Graphics& g)
{
    if (! path.isEmpty() && ! g.isClipEmpty() && isDrawableArea (path.getBounds()))
        g.fillPath (path);
}

void drawFittedText::draw (juce::Graphics& g)
{
    // The area is still a script value here, so its shape is checked at replay: anything but an
    // array of four draws nothing.
    auto* a = areaValue.getArray();

    if (a == nullptr || a->size() != 4)
        return;

    // Through the converter every draw call's area takes: a plain cast wraps 2^32 to 0 and is
    // undefined for 1e300.
    g.drawFittedText (text, intRectangleFromVar (areaValue), justification, maximumLines, minimumScale);
}

void drawMultiLineText::draw (juce::Graphics& g)
{
    if (text.isEmpty() || startX >= g.getClipBounds().getRight())
        return;

    g.drawMultiLineText (text, startX, baselineY, maximumWidth, justification, leading);
}

// Takes the full width of the image and, from row yOffset down, scale times the area's height:
// with scale 2 and a height of 50 that is 100 image rows. The target's coordinates are cut to
// whole numbers, so 10.7 becomes 10.
void drawImage::draw (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    // A thin area's scale is huge: the height it takes from the image is held as a coordinate.
    g.drawImage (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(), 0, yOffset, image.getWidth(),
                 (int) drawnCoordinate (scale * area.getHeight()));
}

void drawImageWithin::draw (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImageWithin (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(), placement);
}

void drawFFTSpectrum::draw (juce::Graphics& g)
{
    drawRotatedSpectrumImage (g, image, area, resamplingQuality);
}

void drawSVG::draw (juce::Graphics& g)
{
    auto* source = dynamic_cast<ScriptSvgSource*> (svgObject.getObject());
    auto* drawable = source != nullptr ? source->getDrawable() : nullptr;

    if (drawable == nullptr)
        return;

    // The fit is remembered on the source, which several actions may share. Replays at the same
    // area skip the work; drawing one source at two areas in turn fits it anew each time.
    if (source->getFittedArea() != area)
    {
        if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        {
            const auto b = drawable->getDrawableBounds();
            auto t = juce::AffineTransform();

            // Guards the divisions below; a drawable without width or height gets the identity
            // transform.
            if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
            {
                // The smaller ratio keeps the proportions and the rest is split evenly. Bounds of
                // 100 x 50 at the origin in a 200 x 200 area at (10, 10) give s = 2, tx = 10 and
                // ty = 60.
                const auto s = juce::jmin (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
                const auto tx = (area.getWidth() - b.getWidth() * s) * 0.5f + area.getX() - s * b.getX();
                const auto ty = (area.getHeight() - b.getHeight() * s) * 0.5f + area.getY() - s * b.getY();
                t = juce::AffineTransform (s, 0.0f, tx, 0.0f, s, ty);
            }

            drawable->setTransform (t);
        }

        source->setFittedArea (area);
    }

    drawable->draw (g, opacity);
}

drawDropShadowFromPath::drawDropShadowFromPath (juce::Rectangle<float> a, const juce::Path& p, juce::Colour c, int radius)
    : area (a),
      fitted ([&] {
          auto copy = p;
          const auto b = copy.getBounds();

          // Maps three corners of the bounds onto the area, which may stretch the path unevenly.
          // Flat bounds put corners on top of each other and define no such mapping, so that path
          // stays where it is.
          if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
              copy.applyTransform (juce::AffineTransform::fromTargetPoints (b.getTopLeft(), a.getTopLeft(), b.getTopRight(), a.getTopRight(),
                                                                            b.getBottomLeft(), a.getBottomLeft()));

          return copy;
      }()),
      shadow (CachedShadow::Parameters { c, radius, {}, 0, false })
{
}

void addDropShadowFromAlpha::draw (juce::Graphics& g)
{
    if (! mainImage.isValid() || mainImage.getWidth() <= 0 || mainImage.getHeight() <= 0)
        return;

    // The image is in physical pixels: draw it back at the component's scale, blurred as far.
    const auto radius = (int) ((float) shadow.radius * scaleFactor);

    if (radius <= 0)
        return;

    // As juce::DropShadow::drawForImage, whose blur reads and writes past images under three
    // pixels a side.
    auto alpha = mainImage.convertedToFormat (juce::Image::SingleChannel);

    {
        // Scoped so that pixel access ends before the image is drawn below.
        const juce::Image::BitmapData bits (alpha, juce::Image::BitmapData::readWrite);

        // Rows first, then columns, each with 2 * radius passes. A pass carries a value one pixel
        // further, so a radius of 4 spreads it by at most 8 pixels each way.
        for (int y = 0; y < bits.height; ++y)
            blurLine (bits.getLinePointer (y), bits.width, bits.pixelStride, 2 * radius);

        for (int x = 0; x < bits.width; ++x)
            blurLine (bits.getPixelPointer (x, 0), bits.height, bits.lineStride, 2 * radius);
    }

    // Saved and restored so that the scale and colour do not carry over to the next action.
    g.saveState();
    g.addTransform (juce::AffineTransform::scale (1.0f / scaleFactor));
    g.setColour (shadow.colour);
    // The final true makes the image a mask filled with the shadow colour.
    g.drawImageAt (alpha, shadow.offset.x, shadow.offset.y, true);
    g.restoreState();
}

void drawRepaintMarker::draw (juce::Graphics& g)
{
    // Shared by all markers and advanced on each replay, so a repaint shows as a change of hue.
    static juce::Random random;
    auto h = random.nextFloat();

    if (h >= 1.0f)
        h = 0.9999999f;

    g.fillAll (juce::Colour::fromHSV (h, 0.33f, 0.5f, 0.3f));
}
} // namespace ScriptedDrawActions
} // namespace norvo

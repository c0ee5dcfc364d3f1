/*
 * Draws a drop shadow or an inner shadow for text or a path from an image kept between paints.
 * Both entry points compare what they were given with what the image was made for, call
 * renderShape() if something differs, and then draw(). The image is made at the screen's physical
 * scale and drawn back at the inverse scale. Its origin and scale are stored with it, so the three
 * have to change together.
 */
#include "ui/toolkit/views/CachedShadow.h"

#include "ui/toolkit/views/StackBlur.h"

#include <cmath>

namespace norvo
{
namespace
{
constexpr float maxScale = 4.0f;

// The longest side in pixels a shadow image is made with; a larger shape gets the shadow of the
// part that can be seen.
constexpr float maxImageSide = 4096.0f;

// The lower limit keeps the image at one pixel per unit or finer; above the upper limit it is
// enlarged when drawn, which bounds the cost of the blur.
float physicalScale (juce::Graphics& g)
{
    return juce::jlimit (1.0f, maxScale, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

void CachedShadow::renderForText (juce::Graphics& g, const juce::String& newText, juce::Rectangle<float> newArea, juce::Justification j)
{
    const auto scale = physicalScale (g);
    // The font comes from the graphics context, so the caller sets it before this call.
    const auto currentFont = g.getCurrentFont();

    const bool same = madeForText && image.isValid() && scale == madeAtScale && newText == text && newArea == area
                      && j.getFlags() == justificationFlags && currentFont == font && ! madeForAnotherClip (g);

    if (! same)
    {
        juce::GlyphArrangement glyphs;
        // One line at most, and a horizontal scale of 1 keeps long text from being squeezed.
        glyphs.addFittedText (currentFont, newText, newArea.getX(), newArea.getY(), newArea.getWidth(), newArea.getHeight(), j, 1, 1.0f);
        juce::Path outline;
        glyphs.createPath (outline);

        text = newText;
        area = newArea;
        justificationFlags = j.getFlags();
        font = currentFont;
        madeForText = true;
        renderShape (g, outline, scale);
    }

    draw (g);
}

void CachedShadow::renderForPath (juce::Graphics& g, const juce::Path& path)
{
    const auto scale = physicalScale (g);

    // A path action keeps its path, so only the scale can change what this shadow looks like.
    if (madeForText || ! image.isValid() || scale != madeAtScale || madeForAnotherClip (g))
    {
        madeForText = false;
        renderShape (g, path, scale);
    }

    draw (g);
}

void CachedShadow::renderShape (juce::Graphics& g, const juce::Path& shape, float scale)
{
    ++numRenders;
    madeAtScale = scale;
    // Dropping the image first means that each early return below leaves nothing to draw.
    image = {};
    clipped = false;

    if (shape.isEmpty())
        return;

    // Room for the blur and the spread plus one unit for soft edges: radius 10 and spread 4 give
    // 15. Negative values count as zero.
    const auto margin = (float) (juce::jmax (0, parameters.radius) + juce::jmax (0, parameters.spread)) + 1.0f;
    auto bounds = shape.getBounds().expanded (margin);

    // A drop shadow's image moves with the offset. An inner shadow stays where the shape is, as it
    // shows nowhere else.
    if (! parameters.inner)
        bounds = bounds.translated ((float) parameters.offset.x, (float) parameters.offset.y);

    if (bounds.getWidth() * scale > maxImageSide || bounds.getHeight() * scale > maxImageSide)
    {
        clipped = true;
        // The clip is stored because the image now holds for this clip alone. It is widened by the
        // margin so that parts just outside still blur into view.
        madeForClip = g.getClipBounds();
        bounds = bounds.getIntersection (madeForClip.toFloat().expanded (margin));
    }

    // Runs before the conversion to whole numbers, which can't take NaN, infinite or huge
    // coordinates. The size is tested again because the clip itself may be too large; then no
    // shadow is made.
    const auto isSane = [] (float v) { return std::isfinite (v) && std::abs (v) < 1.0e8f; };

    if (! isSane (bounds.getX()) || ! isSane (bounds.getY()) || ! isSane (bounds.getRight()) || ! isSane (bounds.getBottom())
        || bounds.getWidth() * scale > maxImageSide || bounds.getHeight() * scale > maxImageSide)
        return;

    bounds = bounds.getSmallestIntegerContainer().toFloat();
    const auto w = juce::roundToInt (bounds.getWidth() * scale), h = juce::roundToInt (bounds.getHeight() * scale);

    if (w <= 0 || h <= 0)
        return;

    // Moves the corner of the bounds to 0, 0 and then scales. The offset is applied before this,
    // so it is in the same units as the shape.
    const auto toImage = juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scale);
    auto shifted = shape;
    shifted.applyTransform (juce::AffineTransform::translation ((float) parameters.offset.x, (float) parameters.offset.y).followedBy (toImage));

    juce::Image mask (juce::Image::SingleChannel, w, h, true);

    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);

        if (parameters.inner)
        {
            // The shade inside the shape comes from everything outside its shifted outline.
            juce::Path outside;
            // The rectangle reaches one pixel past the image, so its own soft border stays out of
            // the mask. With even-odd filling the shape becomes a hole in it.
            outside.addRectangle (-1.0f, -1.0f, (float) w + 2.0f, (float) h + 2.0f);
            outside.addPath (shifted);
            outside.setUsingNonZeroWinding (false);
            mg.fillPath (outside);
        }
        else
        {
            mg.fillPath (shifted);

            // A stroke lies half outside the outline, so twice the spread widens the shape by the
            // spread: 3 at scale 2 strokes 12 pixels and adds 6.
            if (parameters.spread > 0)
                mg.strokePath (shifted, juce::PathStrokeType ((float) parameters.spread * 2.0f * scale));
        }
    }

    StackBlur::apply (mask, juce::roundToInt ((float) parameters.radius * scale));

    if (parameters.inner)
    {
        // Only what lies inside the shape itself shows.
        juce::Image inside (juce::Image::SingleChannel, w, h, true);

        {
            juce::Graphics ig (inside);
            ig.setColour (juce::Colours::white);
            auto unshifted = shape;
            unshifted.applyTransform (toImage);
            ig.fillPath (unshifted);
        }

        const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData in (inside, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                auto* p = m.getPixelPointer (x, y);
                *p = (juce::uint8) ((*p * *in.getPixelPointer (x, y) + 127) / 255);
            }
    }

    // Tinted once here, so that drawing it changes nothing of the graphics' state.
    image = juce::Image (juce::Image::ARGB, w, h, true);

    {
        juce::Graphics tg (image);
        tg.setColour (parameters.colour);
        // The last argument fills the mask's alpha with the current colour instead of copying its
        // pixels.
        tg.drawImageAt (mask, 0, 0, true);
    }

    origin = bounds.getPosition();
    imageScale = scale;
}

void CachedShadow::draw (juce::Graphics& g) const
{
    if (! image.isValid() || g.isClipEmpty())
        return;

    // Undoes the image's scale and then moves it to its origin: 200 pixels made at scale 2 cover
    // 100 units.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / imageScale).translated (origin));
}
} // namespace norvo

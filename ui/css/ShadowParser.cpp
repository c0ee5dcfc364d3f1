/*
 * Carries shadows from style tokens to pixels on screen. parseTokens groups tokens into records
 * whose lengths are still texts, toText stores these as one string, and parseText turns that
 * string into whole numbers once the area is known. toShadowParameters then picks the inner or the
 * outer ones for drawing. CachedShadow keeps a blurred mask for each of its shadows and builds
 * them again only when the shadows, the shape or the scale change.
 */
#include "ui/css/ShadowParser.h"

#include "ui/css/ColourValues.h"
#include "ui/css/Length.h"
#include "ui/toolkit/views/StackBlur.h"

#include <cmath>

namespace norvo::simple_css
{
namespace
{
// Closes the shadow being read and starts a fresh one; if no token has arrived since the last
// close, nothing happens, so a stray leading comma adds no record. Missing blur and spread are
// filled in: "2px 3px" is stored as 2px 3px 0px 0px.
void finishRecord (ShadowParser::Record& current, std::vector<ShadowParser::Record>& list)
{
    if (! current.valid)
        return;

    if (current.positions.size() <= 2)
        current.positions.add ("0px");
    if (current.positions.size() <= 3)
        current.positions.add ("0px");

    list.push_back (current);
    current = {};
}

// Past the largest layer a shadow draws into, a longer length shows nothing more; held there, a
// huge length keeps its sign instead of wrapping in the cast.
constexpr double maxLayerSize = 8192.0;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A
// length of -9000 is held at -8192.
int roundEven (double v)
{
    return (int) std::nearbyint (juce::jlimit (-maxLayerSize, maxLayerSize, v));
}

// The layer's side in device pixels, worked out in floating point first: parameters set from code
// may be anything an int holds.
int layerSide (float length, float scale)
{
    // Rounded up so that a partly covered pixel still gets its place: 100.2 units at scale 1.5 are
    // 150.3 and give 151. The lower limit of 1 keeps a flat shape from asking for an empty image.
    return (int) juce::jlimit (1.0, maxLayerSize, std::ceil ((double) length * (double) scale));
}

// The rasteriser keeps room for the most edges any row crosses in every row of the layer; past
// this many cells that table outgrows what it can index, so such a shape casts no shadow.
constexpr double maxEdgeCells = (double) (1 << 25);

// Far short of where the rasteriser's fixed-point coordinates overflow.
constexpr float maxShapeExtent = (float) (1 << 22);

// At most how often a row crosses the shape's outline: a curve crosses a row once per degree.
double mostCrossingsOfARow (const juce::Path& shape)
{
    // Moves and closes count as one edge like lines do, so the sum can only be too high: a
    // triangle of one move, two lines and a close counts 4.
    double n = 0.0;

    for (juce::Path::Iterator it (shape); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::quadraticTo)
            n += 2.0;
        else if (it.elementType == juce::Path::Iterator::cubicTo)
            n += 3.0;
        else
            n += 1.0;
    }

    return n;
}
} // namespace

std::vector<ShadowParser::Record> ShadowParser::parseTokens (const juce::StringArray& tokens)
{
    std::vector<Record> list;
    Record current;

    for (auto token : tokens)
    {
        // A comma may be stuck to either end of a token. In front it ends the shadow before, so
        // that one is closed before this token is read; behind, it ends this shadow, so closing
        // waits until the token is stored.
        if (token.startsWithChar (','))
        {
            finishRecord (current, list);
            token = token.substring (1);
        }

        bool finishAfter = false;

        if (token.endsWithChar (','))
        {
            token = token.dropLastCharacters (1);
            finishAfter = true;
        }

        const auto kind = classifyValue (token);

        // Lengths stay texts because the area they are evaluated against is known only in
        // parseText. A later colour in the same shadow replaces an earlier one.
        if (kind == ValueKind::Colour)
            current.colour = parseColour (token);
        else if (kind == ValueKind::Length || kind == ValueKind::Number)
            current.positions.add (token);

        if (token == "inset")
            current.inset = true;

        current.valid = true;

        if (finishAfter)
            finishRecord (current, list);
    }

    // The last shadow has no comma after it; if one did close it, this call does nothing.
    finishRecord (current, list);
    return list;
}

// An opaque black outer shadow reads "t:outer;c:ff000000;p:[ 2px 3px 0px 0px ]|". parseText finds
// the parts by their order and cuts off the two-character prefixes, so both must change together.
juce::String ShadowParser::toText (const std::vector<Record>& records)
{
    // Joined once: a text grown by each shadow or length would be copied again for every one of a
    // long list.
    juce::StringArray shadows;
    shadows.ensureStorageAllocated ((int) records.size());

    for (const auto& r : records)
    {
        juce::String s;
        s << "t:" << (r.inset ? "inset;" : "outer;") << "c:" << juce::String::toHexString ((int) r.colour.getARGB())
          << ";p:[ ";

        if (! r.positions.isEmpty())
            s << r.positions.joinIntoString (" ") << " ";

        shadows.add (s << "]|");
    }

    return shadows.joinIntoString ({});
}

// Fills the numbers of a record but leaves its position texts empty, so handing the result back to
// toText would lose the lengths.
std::vector<ShadowParser::Record> ShadowParser::parseText (const juce::String& text, juce::Rectangle<float> area)
{
    std::vector<Record> list;

    if (text == "none")
        return list;

    const LengthContext context { false, area, 16.0f };

    for (const auto& token : juce::StringArray::fromTokens (text, "|", ""))
    {
        // Every shadow's text ends in a bar, so the split leaves a blank piece at the end.
        if (token.trim().isEmpty() || token.startsWith ("none"))
            continue;

        juce::StringArray parts;
        parts.addTokens (token, ";", "");

        Record r;
        r.valid = true;
        r.inset = parts[0].contains ("inset");
        // StringArray gives an empty string for an index past its end, so a text without a colour
        // part ends as transparent black.
        r.colour = juce::Colour ((juce::uint32) parts[1].trim().substring (2).getHexValue32());

        juce::StringArray items;
        items.addTokens (parts[2].substring (2), " ", "");
        items.removeEmptyStrings();

        int* targets[] = { &r.offsetX, &r.offsetY, &r.blur, &r.spread };

        for (int i = 0; i < 4; ++i)
        {
            // Item 0 is the opening bracket, hence the + 1: in "[ 2px 3px 0px 0px ]" item 1 is the
            // x offset. Reaching the closing bracket means the length was not given.
            const auto item = items[i + 1];
            *targets[i] = item == "]" ? 0 : roundEven (evaluateLength (item, context));
        }

        list.push_back (r);
    }

    return list;
}

// Uses the numbers that parseText fills in. Records straight from parseTokens hold only texts and
// must go through toText and parseText first. The order of the list is kept.
std::vector<ShadowParameters> ShadowParser::toShadowParameters (const std::vector<Record>& records, bool inset)
{
    std::vector<ShadowParameters> result;

    for (const auto& r : records)
        if (r.inset == inset)
            result.push_back ({ r.colour, r.blur, { r.offsetX, r.offsetY }, r.spread, inset });

    return result;
}

std::vector<ShadowParameters> ShadowParser::interpolate (const std::vector<ShadowParameters>& a,
                                                         const std::vector<ShadowParameters>& b, float t)
{
    std::vector<ShadowParameters> result;

    // Shadows are paired by index, so lists of different length cannot be blended and give an
    // empty result.
    if (a.size() != b.size())
        return result;

    // Works in floating point, so the products cannot overflow an int. Halfway between 0 and 5 is
    // 2.5, which rounds to 2.
    auto mix = [t] (int x, int y) { return roundEven ((double) x * (1.0 - (double) t) + (double) y * (double) t); };

    for (size_t i = 0; i < a.size(); ++i)
        result.push_back ({ a[i].colour.interpolatedWith (b[i].colour, t), mix (a[i].radius, b[i].radius), { mix (a[i].offset.x, b[i].offset.x), mix (a[i].offset.y, b[i].offset.y) }, mix (a[i].spread, b[i].spread), a[i].inner || b[i].inner });

    return result;
}

juce::String ShadowParser::shadowsToText (const std::vector<ShadowParameters>& shadows)
{
    std::vector<Record> records;

    for (const auto& s : shadows)
    {
        Record r;
        r.valid = true;
        r.inset = s.inner;
        r.colour = s.colour;
        // All four lengths are written here, since toText does not fill in missing ones as
        // finishRecord does.
        r.positions = { juce::String (s.offset.x), juce::String (s.offset.y), juce::String (s.radius),
                        juce::String (s.spread) };
        records.push_back (r);
    }

    return toText (records);
}

void CachedShadow::setShadow (int index, const ShadowParameters& p)
{
    // An index equal to the count appends and a higher one is ignored, so new shadows must be set
    // in rising order: with two present, 2 adds one and 3 does nothing.
    if (index < 0 || index > (int) shadows.size())
        return;

    if (index == (int) shadows.size())
        shadows.push_back (p);
    else if (shadows[(size_t) index] == p)
        return;
    else
        shadows[(size_t) index] = p;

    // Replacing a shadow leaves the count as it was, so empty layers are what tells renderShape to
    // build again. An equal shadow returns earlier and keeps the masks.
    layers.clear();
}

void CachedShadow::setNumShadows (int n)
{
    // Only shortens the list; a larger number changes nothing, and a negative one empties it.
    if (n < (int) shadows.size())
    {
        shadows.resize ((size_t) juce::jmax (0, n));
        layers.clear();
    }
}

// Draws the shadow's coverage in white and blurs it; the colour comes later, in renderShape. The
// returned origin is the layer's top left in the shape's own units. A shape that cannot be drawn
// gives an invalid image, which still fills its place so that layers and shadows keep the same
// indices.
CachedShadow::Layer CachedShadow::makeLayer (const juce::Path& shape, const ShadowParameters& p, float scale) const
{
    const auto radius = (float) juce::jmax (0, p.radius);
    const auto spread = (float) p.spread;
    auto bounds = shape.getBounds();

    // A shape that is no number, or lies past any layer, has no shadow to draw.
    if (! bounds.isFinite() || bounds.getX() < -maxShapeExtent || bounds.getY() < -maxShapeExtent
        || bounds.getRight() > maxShapeExtent || bounds.getBottom() > maxShapeExtent)
        return { {}, {} };

    // An inner shadow is clipped to the shape, so its layer stays there whatever the offset. An
    // outer one moves along and needs room for blur and spread: a 100 by 50 shape with blur 10 and
    // spread 4 grows by 16 on each side to 132 by 82.
    if (p.inner)
        bounds = bounds.expanded (2.0f);
    else
        bounds = bounds.translated ((float) p.offset.x, (float) p.offset.y).expanded (radius + juce::jmax (0.0f, spread) + 2.0f);

    const int w = layerSide (bounds.getWidth(), scale);
    const int h = layerSide (bounds.getHeight(), scale);

    // A stroked spread outlines each side of every edge, with joins between them.
    const auto crossings = mostCrossingsOfARow (shape) * (spread > 0.0f ? 6.0 : 1.0) + 4.0;

    // At the full height of 8192 rows the limit is passed once the crossings exceed 2048.
    if (crossings * 2.0 * (double) h > maxEdgeCells)
        return { {}, bounds.getTopLeft() };

    Layer layer { juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType()), bounds.getTopLeft() };

    {
        // The block ends this context before the blur works on the same image.
        juce::Graphics mg (layer.image);
        mg.addTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (scale));
        auto moved = shape;
        moved.applyTransform (juce::AffineTransform::translation ((float) p.offset.x, (float) p.offset.y));
        mg.setColour (juce::Colours::white);

        if (p.inner)
        {
            // The shadow falls inside: the outside of the moved shape, blurred, then clipped.
            juce::Path outside;
            outside.addRectangle (bounds.expanded (radius + std::abs (spread) + 4.0f));
            outside.addPath (moved);
            // With the even-odd rule the moved shape, lying within the rectangle, becomes a hole.
            // The rectangle reaches past the layer by more than the blur, which keeps its own edge
            // out of the picture.
            outside.setUsingNonZeroWinding (false);
            mg.fillPath (outside);

            if (spread > 0.0f)
                mg.strokePath (moved, juce::PathStrokeType (spread * 2.0f));
        }
        else
        {
            mg.fillPath (moved);

            // The stroke is centred on the outline, so twice the spread reaches out by the spread
            // itself: 4 needs a width of 8. The inner half falls on the filled shape.
            if (spread > 0.0f)
                mg.strokePath (moved, juce::PathStrokeType (spread * 2.0f));
        }
    }

    // The blur runs on device pixels with half the shadow's radius: 10 at scale 1.5 gives 7.5,
    // rounded to 8.
    if (radius > 0.0f)
        StackBlur::apply (layer.image, (int) juce::jlimit (1.0, maxLayerSize, std::nearbyint ((double) radius * scale * 0.5)));

    return layer;
}

void CachedShadow::renderShape (juce::Graphics& g, const juce::Path& shape)
{
    if (shadows.empty() || shape.isEmpty())
        return;

    const auto scale = juce::jlimit (0.1f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    // The comparison includes the shape's position, so moving it builds the masks again too.
    if (layers.size() != shadows.size() || scale != lastScale || ! (shape == lastShape))
    {
        layers.clear();

        for (const auto& s : shadows)
            layers.push_back (makeLayer (shape, s, scale));

        lastShape = shape;
        lastScale = scale;
        ++numRenders;
    }

    for (size_t i = 0; i < shadows.size(); ++i)
    {
        const auto& l = layers[i];

        if (! l.image.isValid())
            continue;

        // Sized from the image, not from the bounds, because the side was rounded up: 151 pixels
        // at scale 1.5 cover about 100.67 units, and a mask pixel stays one device pixel.
        const juce::Rectangle<float> dest (l.origin.x, l.origin.y, (float) l.image.getWidth() / scale,
                                           (float) l.image.getHeight() / scale);
        juce::Graphics::ScopedSaveState ss (g);

        if (shadows[i].inner)
            g.reduceClipRegion (shape);

        g.setColour (shadows[i].colour);
        // The last argument makes the mask's alpha be filled with the colour set above.
        g.drawImage (l.image, dest, juce::RectanglePlacement::stretchToFit, true);
    }
}

void CachedShadow::render (juce::Graphics& g, const juce::Path& path)
{
    renderShape (g, path);
}

void CachedShadow::render (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                           juce::Rectangle<float> area, juce::Justification j)
{
    juce::GlyphArrangement glyphs;
    // One line at most and no squeezing, as the smallest horizontal scale is 1. The glyphs become
    // a path, so unchanged text in the same place finds its masks in the cache.
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), j, 1, 1.0f);
    juce::Path p;
    glyphs.createPath (p);
    renderShape (g, p);
}
} // namespace norvo::simple_css

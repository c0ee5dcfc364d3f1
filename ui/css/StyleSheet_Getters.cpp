/*
 * Turns the stored property texts of a sheet into typed values: lengths, fonts, boxes, colours,
 * shadows, transforms and border shapes. The animatable getters first ask whether a transition is
 * running for the key and, if so, blend its two end texts through a TransitionInterpolator;
 * otherwise they resolve variables in the stored text and parse it, and an unset property gives a
 * default. Relative lengths are measured against the area passed in, so callers must hand over the
 * box that the property refers to. The box getters build on getPixelValue, and the results are
 * returned by value.
 */
#include "base/StoredPathData.h"
#include "ui/css/Animator.h"
#include "ui/css/ColourValues.h"
#include "ui/css/KeywordTable.h"
#include "ui/css/Length.h"
#include "ui/css/ShadowParser.h"
#include "ui/css/TransformParser.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo::simple_css
{
namespace
{
// Decides which side of the area a relative length refers to. The test looks for a part of the
// name, so "padding-top" and also "border-top-left-radius" are measured against the height, while
// "border-width" and "padding-left" use the width.
bool isVerticalName (const juce::String& name)
{
    return name.contains ("top") || name.contains ("bottom") || name == "font-size" || name == "height";
}

// Writes a blended length as a bare number without a unit; the float interpolators use it to turn
// a value back into text.
juce::String floatText (float v)
{
    return juce::String (v);
}
} // namespace

// The -1 returned for "auto" is a marker and not a length. A caller that gives "auto" a meaning
// has to check the text itself, as getArea does for the left margin.
float StyleSheet::evaluateKeyLength (const PropertyKey& key, const juce::String& text, juce::Rectangle<float> area) const
{
    if (text == "auto")
        return -1.0f;

    return evaluateLength (text, { ! isVerticalName (key.name), area, defaultFontSize });
}

float StyleSheet::getPixelValue (juce::Rectangle<float> area, const PropertyKey& key, float defaultValue) const
{
    if (auto tv = getTransitionValue (key); tv.active)
    {
        // The lambda for parsing captures by reference, which works because the interpolator is
        // used up before this method returns. Both ends are read against the same area, so the
        // blend runs between two pixel values.
        TransitionInterpolator<float> ti { this, animator, key.name, tv,
                                           [&] (const juce::String& t) { return evaluateKeyLength (key, t, area); },
                                           [] (const float& a, const float& b, float t) { return interpolateLinear (a, b, t); },
                                           floatText };
        return ti.interpolate();
    }

    const auto v = getPropertyValue (key);

    if (! v.isSet())
        return defaultValue;

    // A reference that never resolves (self-referencing, unclosed) is no value; a variable
    // that is not set is an empty length.
    const auto text = v.tryResolveVariables (variables.get());

    if (! text.has_value())
        return defaultValue;

    return evaluateKeyLength (key, *text, area);
}

// The result is the word's position in the keyword list of the property, so the order of that list
// is part of the contract: getFont compares such an index with a number. A word that is not in the
// list counts as unset.
int StyleSheet::getAsEnum (const PropertyKey& key, int defaultIndex) const
{
    const auto v = getPropertyValue (key);

    if (! v.isSet())
        return defaultIndex;

    const auto index = keywords->getKeywords (key.name).indexOf (v.resolveVariables (variables.get()));
    return index >= 0 ? index : defaultIndex;
}

int StyleSheet::getPositionType (PseudoState state) const
{
    return getAsEnum ({ "position", state }, 0);
}

juce::Font StyleSheet::getFont (PseudoState state, juce::Rectangle<float> area) const
{
    auto family = getPropertyValueString ({ "font-family", state });
    const auto regular = ToolkitFonts::latoRegular (16.0f);

    // An unset family and "sans-serif" both become the toolkit's regular typeface name, so the
    // comparison further down picks the toolkit font and not a system lookup.
    if (family.isEmpty() || family == "sans-serif")
        family = regular.getTypefaceName();

    if (family == "monospace")
        family = juce::Font::getDefaultMonospacedFontName();

    // Size comes first because the font height and the letter spacing below depend on it. The
    // percentages of a font size refer to the height of the area, so a caller that passes an empty
    // area should expect them to have nothing to refer to.
    const auto size = getPixelValue (area, { "font-size", state }, defaultFontSize);
    const bool bold = getAsEnum ({ "font-weight", state }, 1) > 3;
    const bool italic = getAsEnum ({ "font-style", state }, 0) != 0;
    const int flags = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);

    juce::Font font;

    if (family == regular.getTypefaceName())
        font = regular.withHeight (size).withStyle (flags);
    else
        font = juce::Font (family, size, flags);

    // A registered font with the same name replaces the one just built. Stretch and letter spacing
    // must therefore come after this loop, or the replacement would discard them.
    for (const auto& f : customFonts)
    {
        if (f.name == family)
        {
            font = f.font.withHeight (size).withStyle (flags);
            break;
        }
    }

    // A box and font size of 1 turn a relative length into a plain factor: 75% gives a horizontal
    // scale of 0.75.
    if (auto stretch = getPropertyValue ({ "font-stretch", state }); stretch.isSet())
        font = font.withHorizontalScale (
            evaluateLength (stretch.resolveVariables (variables.get()), { false, { 0, 0, 1, 1 }, 1.0f }));

    if (auto spacing = getPropertyValue ({ "letter-spacing", state }); spacing.isSet())
    {
        const auto text = spacing.resolveVariables (variables.get());

        // JUCE takes extra kerning as a proportion of the font height, so the length is divided by
        // the size: 2 pixels at size 16 give 0.125. The size test keeps a zero height out of the
        // division.
        if (text != "normal" && size > 0.0f)
            font.setExtraKerningFactor (evaluateLength (text, { false, { 0, 0, size, size }, size }) / size);
    }

    return font;
}

// Shrinks an area by the four sides of a property such as "padding" or "margin". The side is
// appended to the name, so "padding" reads "padding-left" and so on; a name that already ends in
// the side is used as it is. Sides that are not set count 0.
juce::Rectangle<float> StyleSheet::getArea (juce::Rectangle<float> area, const PropertyKey& key) const
{
    auto nameFor = [&] (const char* side) { return key.name.endsWith (side) ? key.name : key.name + "-" + side; };

    const auto L = getPixelValue (area, key.withName (nameFor ("left")), 0.0f);
    const auto T = getPixelValue (area, key.withName (nameFor ("top")), 0.0f);
    const auto B = getPixelValue (area, key.withName (nameFor ("bottom")), 0.0f);
    const auto R = getPixelValue (area, key.withName (nameFor ("right")), 0.0f);

    const auto W = area.getWidth(), H = area.getHeight();

    // An auto left margin centres nothing here and counts 0, so the area stays where it is.
    const bool autoLeft = key.name == "margin" && getPropertyValueString (key.withName ("margin-left")) == "auto";
    // Left and top are limited first, and right and bottom share what remains, so large insets
    // give an empty box and not a negative one. With a width of 100, a left of 10 and a right of
    // 95, r becomes 90 and the width 0.
    const auto l = juce::jmin (W, autoLeft ? 0.0f : L);
    const auto t = juce::jmin (H, T);
    const auto b = juce::jmin (H - t, B);
    const auto r = juce::jmin (W - l, R);

    if (autoLeft)
        return { area.getX() + l, area.getY() + t, W, H };

    return { area.getX() + l, area.getY() + t, W - l - r, H - t - b };
}

// The counterpart of getArea: it grows the box outwards, which popup measuring uses to get from
// the text to the whole row. The four amounts are read against the original area before an edge
// moves.
juce::Rectangle<float> StyleSheet::expandArea (juce::Rectangle<float> area, const PropertyKey& key) const
{
    const auto L = getPixelValue (area, key.withName (key.name + "-left"), 0.0f);
    const auto T = getPixelValue (area, key.withName (key.name + "-top"), 0.0f);
    const auto B = getPixelValue (area, key.withName (key.name + "-bottom"), 0.0f);
    const auto R = getPixelValue (area, key.withName (key.name + "-right"), 0.0f);
    // Negative values never turn the box inside out.
    const auto left = area.getX() - L, top = area.getY() - T;
    // The far edges are held at or beyond the near ones. With x 0, a width of 10, a left of -8 and
    // a right of -5, the left edge is 8, the right edge would be 5 and is raised to 8, so the
    // width is 0.
    const auto right = juce::jmax (left, area.getRight() + R), bottom = juce::jmax (top, area.getBottom() + B);
    return { left, top, right - left, bottom - top };
}

// A before or after element takes up room only if the sheet declares "content" for it in some
// state; otherwise, or with display none, the area is empty. The popup measuring counts on this
// zero width. The display test reads the plain state, so hovering does not change it.
juce::Rectangle<float> StyleSheet::getPseudoArea (juce::Rectangle<float> area, int stateFlag, PseudoElementType element) const
{
    if (getPropertyValueString ({ "display", { 0, element } }) == "none")
        return {};

    for (const auto& p : properties[(int) element])
        if (p.name == "content")
            return getBounds (area, { stateFlag, element });

    return {};
}

juce::Rectangle<float> StyleSheet::getBounds (juce::Rectangle<float> area, PseudoState state) const
{
    // An empty optional keeps "not set" apart from a length of 0, so an unset size or offset
    // leaves the position worked out so far alone.
    auto read = [&] (const char* name, bool horizontal) -> std::optional<float> {
        const PropertyKey key (name, state);
        const auto v = getPropertyValue (key);

        if (! v.isSet())
            return std::nullopt;

        return evaluateLength (v.resolveVariables (variables.get()), { horizontal, area, defaultFontSize });
    };

    // The four offsets follow a running transition, while the sizes go through read and take the
    // stored value directly.
    auto readOffset = [&] (const char* name, bool horizontal) -> std::optional<float> {
        const PropertyKey key (name, state);

        if (auto tv = getTransitionValue (key); tv.active)
        {
            const LengthContext c { horizontal, area, defaultFontSize };
            TransitionInterpolator<float> ti { this, animator, key.name, tv,
                                               [c] (const juce::String& t) { return evaluateLength (t, c); },
                                               [] (const float& a, const float& b, float t) { return interpolateLinear (a, b, t); },
                                               floatText };
            return ti.interpolate();
        }

        return read (name, horizontal);
    };

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // The maximum is applied before the minimum, so the minimum wins when they conflict: a width
    // of 200 with a maximum of 100 and a minimum of 150 ends at 150.
    auto width = w;
    if (auto v = read ("width", true))
        width = *v;
    if (auto v = read ("max-width", true))
        width = juce::jmin (*v, width);
    if (auto v = read ("min-width", true))
        width = juce::jmax (*v, width);

    auto height = h;
    if (auto v = read ("height", false))
        height = *v;
    if (auto v = read ("max-height", true))
        height = juce::jmin (*v, height);
    if (auto v = read ("min-height", true))
        height = juce::jmax (*v, height);

    // The box is never larger than the area, whatever the sheet asks for. An after element starts
    // at the right edge and the others at the left, until an offset moves them.
    const auto bw = juce::jmin (w, width), bh = juce::jmin (h, height);
    auto bx = state.element == PseudoElementType::After ? x + w - bw : x;
    auto by = y;

    // Later offsets overwrite earlier ones, so bottom beats top and right beats left. In an area
    // 100 wide from x 0, a box 20 wide with a right of 10 starts at 70.
    if (auto v = readOffset ("top", false))
        by = y + *v;
    if (auto v = readOffset ("left", true))
        bx = x + *v;
    if (auto v = readOffset ("bottom", false))
        by = y + h - *v - bh;
    if (auto v = readOffset ("right", true))
        bx = x + w - *v - bw;

    return { bx, by, bw, bh };
}

float StyleSheet::getOpacity (int stateFlag) const
{
    const PropertyKey key ("opacity", { stateFlag });
    // The unit box turns a percentage into a fraction, so 50% and 0.5 give the same opacity. An
    // unset opacity is 1, fully opaque.
    const LengthContext c { false, { 0, 0, 1, 1 }, 16.0f };

    if (auto tv = getTransitionValue (key); tv.active)
    {
        TransitionInterpolator<float> ti { this, animator, key.name, tv,
                                           [c] (const juce::String& t) { return evaluateLength (t, c); },
                                           [] (const float& a, const float& b, float t) { return interpolateLinear (a, b, t); },
                                           floatText };
        return ti.interpolate();
    }

    const auto v = getPropertyValue (key);

    if (! v.isSet())
        return 1.0f;

    return evaluateLength (v.resolveVariables (variables.get()), c);
}

ColourOrGradient StyleSheet::getColourOrGradient (juce::Rectangle<float> area, PropertyKey key, juce::Colour defaultColour) const
{
    // The key is taken by value so that its name can be completed here: "background" becomes
    // "background-color", while "border-color" stays as it is.
    if (! key.name.endsWith ("color"))
        key.name << "-color";

    // Transparent black from the caller means that it has no default of its own. The colours a
    // look-and-feel stored in the sheet then step in; a real default colour takes precedence over
    // them.
    if (defaultColour == juce::Colours::transparentBlack)
        if (auto it = defaultColours.find (key.name); it != defaultColours.end())
            defaultColour = it->second;

    // One length serves both axes: "50%" gives 50% twice, while "50% 20px" gives a horizontal and
    // a vertical part.
    auto twoLengths = [&] (const juce::String& text) {
        juce::StringArray parts;
        parts.addTokens (text, " ", "()");
        parts.removeEmptyStrings();
        return std::pair { parts[0], parts.size() > 1 ? parts[1] : parts[0] };
    };

    const PropertyKey sizeKey ("background-size", key.state);

    auto sizeOf = [&] (const juce::String& text) {
        const auto [wText, hText] = twoLengths (text);
        auto a = area;
        a.setHeight (evaluateLength (hText, { false, a, 16.0f }));
        a.setWidth (evaluateLength (wText, { true, a, 16.0f }));
        return a;
    };

    // Size has to be settled before position, because offsetOf reads the area changed here, and
    // the fill is parsed against the final area after both. With a transition from 40 to 80 at a
    // progress of 0.25, the height is 50.
    if (auto tv = getTransitionValue (sizeKey); tv.active)
    {
        const auto s = sizeOf (tv.startValue), e = sizeOf (tv.endValue);
        const auto t = (float) tv.progress;
        area.setHeight (interpolateLinear (s.getHeight(), e.getHeight(), t));
        area.setWidth (interpolateLinear (s.getWidth(), e.getWidth(), t));
    }
    else if (auto v = getPropertyValue (sizeKey); v.isSet())
    {
        const auto text = v.resolveVariables (variables.get());

        // Fit keywords belong to images; only lengths size a gradient.
        if (keywords->getKeywords ("background-size").indexOf (text) < 0)
            area = sizeOf (text);
    }

    const PropertyKey positionKey ("background-position", key.state);

    auto offsetOf = [&] (const juce::String& text) {
        const auto [xText, yText] = twoLengths (text);
        return juce::Point<float> (evaluateLength (xText, { true, area, 16.0f }), evaluateLength (yText, { false, area, 16.0f }));
    };

    if (auto tv = getTransitionValue (positionKey); tv.active)
    {
        const auto s = offsetOf (tv.startValue), e = offsetOf (tv.endValue);
        const auto t = (float) tv.progress;
        area = area.translated (interpolateLinear (s.x, e.x, t), interpolateLinear (s.y, e.y, t));
    }
    else if (auto v = getPropertyValue (positionKey); v.isSet())
    {
        const auto o = offsetOf (v.resolveVariables (variables.get()));
        area = area.translated (o.x, o.y);
    }

    if (auto tv = getTransitionValue (key); tv.active)
    {
        // These lambdas copy the area as it stands after sizing and moving, so both ends of the
        // transition are laid out in the same box. Plain colours and gradients share one type,
        // which lets one blend into the other.
        TransitionInterpolator<ColourOrGradient> ti {
            this,
            animator,
            key.name,
            tv,
            [area, defaultColour] (const juce::String& t) { return parseColourOrGradient (t, area, defaultColour); },
            [] (const ColourOrGradient& a, const ColourOrGradient& b, float t) { return interpolateColourOrGradient (a, b, t); },
            [area] (const ColourOrGradient& c) { return colourOrGradientToString (c, area); }
        };
        return ti.interpolate();
    }

    const auto v = getPropertyValue (key);

    if (! v.isSet())
        return { defaultColour, {} };

    // As for lengths: a variable that is not set reads as no colour, one that never resolves
    // as the default.
    const auto text = v.tryResolveVariables (variables.get());

    if (! text.has_value())
        return { defaultColour, {} };

    return parseColourOrGradient (*text, area, defaultColour);
}

std::vector<ShadowParameters> StyleSheet::getShadow (juce::Rectangle<float> area, const PropertyKey& key, bool inset) const
{
    // Token lists (values with variables) are resolved into the stored form before reading.
    auto toStored = [this] (const juce::String& text) -> juce::String {
        // A leading bar marks a token list; other text just has its variables resolved.
        if (! text.startsWithChar ('|'))
            return resolve (text);

        juce::StringArray tokens;
        tokens.addTokens (text, "|", "");
        tokens.removeEmptyStrings();

        // Each reference is replaced in place by the variable's text: "var(--blur)" is cut from
        // index 6 to before the bracket, which leaves "blur". A variable that is not set becomes
        // an empty token, and these are removed afterwards, so the parser sees no gaps.
        for (auto& t : tokens)
            if (t.startsWith ("var(--"))
                t = variables != nullptr ? variables->getProperty (t.substring (6, t.length() - 1)).toString() : juce::String();

        tokens.removeEmptyStrings();
        return ShadowParser::toText (ShadowParser::parseTokens (tokens));
    };

    auto read = [&] (const juce::String& text) {
        return ShadowParser::toShadowParameters (ShadowParser::parseText (toStored (text), area), inset);
    };

    if (auto tv = getTransitionValue (key); tv.active)
    {
        // A snapshot already holds resolved shadow texts; plain ends may be token lists.
        if (! tv.startValue.containsChar ('~'))
            tv.startValue = toStored (tv.startValue);
        // Both ends are converted in this local copy of the transition before the interpolator is
        // built, so its parse function can read the stored form directly.
        tv.endValue = toStored (tv.endValue);

        TransitionInterpolator<std::vector<ShadowParameters>> ti {
            this,
            animator,
            key.name,
            tv,
            [area, inset] (const juce::String& t) {
                return ShadowParser::toShadowParameters (ShadowParser::parseText (t, area), inset);
            },
            [] (const std::vector<ShadowParameters>& a, const std::vector<ShadowParameters>& b, float t) {
                return ShadowParser::interpolate (a, b, t);
            },
            [] (const std::vector<ShadowParameters>& s) { return ShadowParser::shadowsToText (s); }
        };
        return ti.interpolate();
    }

    const auto v = getPropertyValue (key);

    if (! v.isSet())
        return {};

    return read (v.value);
}

// Both branches end in a list of steps, which are combined about the centre of the area, so
// rotation and scaling keep the box in place. Without a transform the default AffineTransform, the
// identity, is returned.
juce::AffineTransform StyleSheet::getTransform (juce::Rectangle<float> area, PseudoState state) const
{
    using TD = TransformParser::TransformData;
    const PropertyKey key ("transform", state);
    std::vector<TD> steps;

    if (auto tv = getTransitionValue (key); tv.active)
    {
        TransitionInterpolator<std::vector<TD>> ti {
            this,
            animator,
            key.name,
            tv,
            [area] (const juce::String& t) { return TD::parse (t, area); },
            [] (const std::vector<TD>& a, const std::vector<TD>& b, float t) { return TD::interpolate (a, b, t); },
            [] (const std::vector<TD>& s) { return TD::toString (s); }
        };
        steps = ti.interpolate();
    }
    else
    {
        const auto v = getPropertyValue (key);

        if (! v.isSet())
            return {};

        steps = TD::parse (v.resolveVariables (variables.get()), area);
    }

    return TD::toTransform (steps, area.getCentre());
}

juce::Path StyleSheet::getBorderPath (juce::Rectangle<float> area, PseudoState state) const
{
    const float radii[] = { getPixelValue (area, { "border-top-left-radius", state }, 0.0f),
                            getPixelValue (area, { "border-top-right-radius", state }, 0.0f),
                            getPixelValue (area, { "border-bottom-left-radius", state }, 0.0f),
                            getPixelValue (area, { "border-bottom-right-radius", state }, 0.0f) };

    juce::Path p;

    // A background image that is neither a gradient nor a URL is read as path data and replaces
    // the box shape, border radii included. It is scaled to fit the area with its proportions
    // kept; the emptiness tests avoid scaling from or to a box without size.
    if (const auto image = getPropertyValueString ({ "background-image", state });
        image.isNotEmpty() && ! image.startsWith ("linear-gradient") && ! image.startsWith ("url"))
    {
        // Data that is no sound path is no shape.
        if (loadCheckedPathText (p, image).isEmpty() && ! p.isEmpty() && ! area.isEmpty())
            p.applyTransform (p.getTransformToScaleToFit (area, true));

        return p;
    }

    if (radii[0] == 0.0f && radii[1] == 0.0f && radii[2] == 0.0f && radii[3] == 0.0f)
    {
        p.addRectangle (area);
        return p;
    }

    if (radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3])
    {
        p.addRoundedRectangle (area, radii[0]);
        return p;
    }

    // JUCE's rounded rectangle takes one radius and a switch for each corner, so mixed radii share
    // the largest: 4, 8, 0 and 0 round both upper corners by 8 and leave the lower ones square.
    const auto r = juce::jmax (0.0f, *std::max_element (std::begin (radii), std::end (radii)));
    p.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), r, r, radii[0] > 0.0f,
                           radii[1] > 0.0f, radii[2] > 0.0f, radii[3] > 0.0f);
    return p;
}

// Strips the wrapper and one pair of quotes, so url("a.png") gives a.png. Text that does not start
// with "url", such as a gradient or path data, gives an empty string.
juce::String StyleSheet::getURLFromProperty (const PropertyKey& key) const
{
    const auto text = getPropertyValueString (key);

    if (! text.startsWith ("url"))
        return {};

    auto inner = text.fromFirstOccurrenceOf ("url(", false, false).upToLastOccurrenceOf (")", false, false);

    if (inner.startsWithChar ('"') || inner.startsWithChar ('\''))
    {
        inner = inner.substring (1);

        if (inner.endsWithChar ('"') || inner.endsWithChar ('\''))
            inner = inner.dropLastCharacters (1);
    }

    return inner;
}

NonUniformBorderData StyleSheet::getNonUniformBorder (juce::Rectangle<float> area, PseudoState state) const
{
    NonUniformBorderData d;

    bool hasSide = false;

    // A border is worth splitting only if the sheet names a single side, and a result of 4 from
    // getBorderSide means no side. The helper is given a copy, so the stored name stays unchanged.
    // Without such a property the default data is returned, with nothing filled in.
    for (const auto& p : properties[(int) state.element])
    {
        auto name = p.name;

        if (getBorderSide (name) != 4)
            hasSide = true;
    }

    if (! hasSide)
        return d;

    const auto bw = getPixelValue (area, { "border-width", state }, 0.0f);
    const auto bc = getColourOrGradient (area, { "border-color", state }, juce::Colours::transparentBlack);
    d.totalArea = area;
    d.borderWidth = bw;
    d.borderFill = bc;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Sides are numbered 0 top, 1 left, 2 bottom and 3 right, and NonUniformBorderData::draw uses
    // the same numbers. Thickness is limited to the area, so a band does not reach past the
    // opposite edge.
    auto band = [&] (int side, float t) -> juce::Rectangle<float> {
        switch (side)
        {
            case 0: return { x, y, w, juce::jmin (h, t) };
            case 1: return { x, y, juce::jmin (w, t), h };
            case 2: return { x, y + h - juce::jmin (h, t), w, juce::jmin (h, t) };
            default: return { x + w - juce::jmin (w, t), y, juce::jmin (w, t), h };
        }
    };

    // Each side starts from the shared width and fill; the two loops below then replace what a
    // side sets for itself.
    for (int side = 0; side < 4; ++side)
        d.sides[side] = { band (side, bw), bc };

    const std::pair<const char*, int> widths[] = {
        { "border-top-width", 0 }, { "border-left-width", 1 }, { "border-right-width", 3 }, { "border-bottom-width", 2 }
    };

    for (const auto& [name, side] : widths)
    {
        const PropertyKey key (name, state);
        const LengthContext c { side == 1 || side == 3, area, defaultFontSize };
        std::optional<float> t;

        if (auto tv = getTransitionValue (key); tv.active)
        {
            TransitionInterpolator<float> ti { this, animator, key.name, tv,
                                               [c] (const juce::String& s) { return evaluateLength (s, c); },
                                               [] (const float& a, const float& b, float p) { return interpolateLinear (a, b, p); },
                                               floatText };
            t = ti.interpolate();
        }
        else if (auto v = getPropertyValue (key); v.isSet())
        {
            t = evaluateLength (v.resolveVariables (variables.get()), c);
        }

        // An unset side keeps the shared band, while an explicit 0 gives an empty one. The data
        // becomes active only on a real difference: with a shared width of 2, a top width of 2
        // changes nothing and a top width of 3 does. The small tolerance absorbs rounding.
        if (t.has_value())
        {
            d.sides[side].area = band (side, *t);

            if (std::abs (*t - bw) > 0.001f)
                d.active = true;
        }
    }

    const std::pair<const char*, int> colours[] = {
        { "border-top-color", 0 }, { "border-left-color", 1 }, { "border-right-color", 3 }, { "border-bottom-color", 2 }
    };

    for (const auto& [name, side] : colours)
    {
        // A side without a colour of its own keeps the border's fill, a gradient included.
        const PropertyKey key (name, state);

        if (! getPropertyValue (key).isSet() && ! getTransitionValue (key).active)
            continue;

        // The shared colour is the default here, so a side whose variable never resolves falls
        // back to the border's colour.
        const auto fill = getColourOrGradient (area, key, bc.colour);

        if (! (fill == d.sides[side].fill))
            d.active = true;

        d.sides[side].fill = fill;
    }

    return d;
}

void NonUniformBorderData::draw (juce::Graphics& g) const
{
    for (int side = 0; side < 4; ++side)
    {
        const auto& s = sides[side];

        // A gradient is drawn whatever the plain colour's alpha is, so both must be checked before
        // a side is skipped.
        if (s.fill.colour.getAlpha() == 0 && ! s.fill.hasGradient())
            continue;

        const auto x = s.area.getX(), y = s.area.getY(), w = s.area.getWidth(), h = s.area.getHeight();
        juce::Path p;

        // Each side is a trapezium whose inner edge is shortened by its own thickness at both
        // ends, which makes neighbours of equal width meet in a diagonal joint. A top band at (0,
        // 0), 100 wide and 4 high, has its inner edge from (4, 4) to (96, 4).
        switch (side)
        {
            case 0: p.addQuadrilateral (x, y, x + w, y, x + w - h, y + h, x + h, y + h); break;
            case 1: p.addQuadrilateral (x, y, x + w, y + w, x + w, y + h - w, x, y + h); break;
            case 2: p.addQuadrilateral (x, y + h, x + h, y, x + w - h, y, x + w, y + h); break;
            default: p.addQuadrilateral (x + w, y, x + w, y + h, x, y + h - w, x, y + w); break;
        }

        if (s.fill.hasGradient())
            g.setGradientFill (s.fill.gradient);
        else
            g.setColour (s.fill.colour);

        if (! p.isEmpty() && ! g.getClipBounds().isEmpty())
            g.fillPath (p);
    }
}

// The sheet's content replaces the text passed in, and the letter case is applied afterwards, so
// it affects both sources. Transform words other than uppercase and lowercase leave the text as it
// is.
juce::String StyleSheet::getText (const juce::String& text, PseudoState state) const
{
    auto result = text;

    if (auto v = getPropertyValue ({ "content", state }); v.isSet())
        result = v.resolveVariables (variables.get());

    if (auto v = getPropertyValue ({ "text-transform", state }); v.isSet())
    {
        const auto t = v.resolveVariables (variables.get());

        if (t == "uppercase")
            result = result.toUpperCase();
        else if (t == "lowercase")
            result = result.toLowerCase();
    }

    return result;
}

// Combines one horizontal and one vertical JUCE flag. Words that are not recognised leave the
// caller's horizontal default and the vertical centre in force; "start" and "end" mean left and
// right whatever the direction of the text.
int StyleSheet::getJustification (PseudoState state, int defaultHorizontal) const
{
    int horizontal = defaultHorizontal;

    if (auto v = getPropertyValue ({ "text-align", state }); v.isSet())
    {
        const auto t = v.resolveVariables (variables.get());

        if (t == "start" || t == "left")
            horizontal = juce::Justification::left;
        else if (t == "end" || t == "right")
            horizontal = juce::Justification::right;
        else if (t == "center")
            horizontal = juce::Justification::horizontallyCentred;
    }

    int vertical = juce::Justification::verticallyCentred;

    if (auto v = getPropertyValue ({ "vertical-align", state }); v.isSet())
    {
        const auto t = v.resolveVariables (variables.get());

        if (t == "top" || t == "text-top")
            vertical = juce::Justification::top;
        else if (t == "bottom" || t == "text-bottom")
            vertical = juce::Justification::bottom;
    }

    return horizontal | vertical;
}
} // namespace norvo::simple_css

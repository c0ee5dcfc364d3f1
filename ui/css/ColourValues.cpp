#include "ui/css/ColourValues.h"

#include "ui/css/Length.h"

#include <cmath>

namespace norvo::simple_css
{
namespace
{
struct NamedColour
{
    const char* name;
    juce::uint32 argb;
};

// The sixteen basic colours first, then the full list in alphabetical order.
const NamedColour namedColours[] = {
    { "black", 0xFF000000 },
    { "silver", 0xFFC0C0C0 },
    { "gray", 0xFF808080 },
    { "white", 0xFFFFFFFF },
    { "maroon", 0xFF800000 },
    { "red", 0xFFFF0000 },
    { "purple", 0xFF800080 },
    { "fuchsia", 0xFFFF00FF },
    { "green", 0xFF008000 },
    { "lime", 0xFF00FF00 },
    { "olive", 0xFF808000 },
    { "yellow", 0xFFFFFF00 },
    { "navy", 0xFF000080 },
    { "blue", 0xFF0000FF },
    { "teal", 0xFF008080 },
    { "aqua", 0xFF00FFFF },
    { "aliceblue", 0xFFF0F8FF },
    { "antiquewhite", 0xFFFAEBD7 },
    { "aqua", 0xFF00FFFF },
    { "aquamarine", 0xFF7FFFD4 },
    { "azure", 0xFFF0FFFF },
    { "beige", 0xFFF5F5DC },
    { "bisque", 0xFFFFE4C4 },
    { "black", 0xFF000000 },
    { "blanchedalmond", 0xFFFFEBCD },
    { "blue", 0xFF0000FF },
    { "blueviolet", 0xFF8A2BE2 },
    { "brown", 0xFFA52A2A },
    { "burlywood", 0xFFDEB887 },
    { "cadetblue", 0xFF5F9EA0 },
    { "chartreuse", 0xFF7FFF00 },
    { "chocolate", 0xFFD2691E },
    { "coral", 0xFFFF7F50 },
    { "cornflowerblue", 0xFF6495ED },
    { "cornsilk", 0xFFFFF8DC },
    { "crimson", 0xFFDC143C },
    { "cyan", 0xFF00FFFF },
    { "darkblue", 0xFF00008B },
    { "darkcyan", 0xFF008B8B },
    { "darkgoldenrod", 0xFFB8860B },
    { "darkgray", 0xFFA9A9A9 },
    { "darkgreen", 0xFF006400 },
    { "darkgrey", 0xFFA9A9A9 },
    { "darkkhaki", 0xFFBDB76B },
    { "darkmagenta", 0xFF8B008B },
    { "darkolivegreen", 0xFF556B2F },
    { "darkorange", 0xFFFF8C00 },
    { "darkorchid", 0xFF9932CC },
    { "darkred", 0xFF8B0000 },
    { "darksalmon", 0xFFE9967A },
    { "darkseagreen", 0xFF8FBC8F },
    { "darkslateblue", 0xFF483D8B },
    { "darkslategray", 0xFF2F4F4F },
    { "darkslategrey", 0xFF2F4F4F },
    { "darkturquoise", 0xFF00CED1 },
    { "darkviolet", 0xFF9400D3 },
    { "deeppink", 0xFFFF1493 },
    { "deepskyblue", 0xFF00BFFF },
    { "dimgray", 0xFF696969 },
    { "dimgrey", 0xFF696969 },
    { "dodgerblue", 0xFF1E90FF },
    { "firebrick", 0xFFB22222 },
    { "floralwhite", 0xFFFFFAF0 },
    { "forestgreen", 0xFF228B22 },
    { "fuchsia", 0xFFFF00FF },
    { "gainsboro", 0xFFDCDCDC },
    { "ghostwhite", 0xFFF8F8FF },
    { "gold", 0xFFFFD700 },
    { "goldenrod", 0xFFDAA520 },
    { "gray", 0xFF808080 },
    { "green", 0xFF008000 },
    { "greenyellow", 0xFFADFF2F },
    { "grey", 0xFF808080 },
    { "honeydew", 0xFFF0FFF0 },
    { "hotpink", 0xFFFF69B4 },
    { "indianred", 0xFFCD5C5C },
    { "indigo", 0xFF4B0082 },
    { "ivory", 0xFFFFFFF0 },
    { "khaki", 0xFFF0E68C },
    { "lavender", 0xFFE6E6FA },
    { "lavenderblush", 0xFFFFF0F5 },
    { "lawngreen", 0xFF7CFC00 },
    { "lemonchiffon", 0xFFFFFACD },
    { "lightblue", 0xFFADD8E6 },
    { "lightcoral", 0xFFF08080 },
    { "lightcyan", 0xFFE0FFFF },
    { "lightgoldenrodyellow", 0xFFFAFAD2 },
    { "lightgray", 0xFFD3D3D3 },
    { "lightgreen", 0xFF90EE90 },
    { "lightgrey", 0xFFD3D3D3 },
    { "lightpink", 0xFFFFB6C1 },
    { "lightsalmon", 0xFFFFA07A },
    { "lightseagreen", 0xFF20B2AA },
    { "lightskyblue", 0xFF87CEFA },
    { "lightslategray", 0xFF778899 },
    { "lightslategrey", 0xFF778899 },
    { "lightsteelblue", 0xFFB0C4DE },
    { "lightyellow", 0xFFFFFFE0 },
    { "lime", 0xFF00FF00 },
    { "limegreen", 0xFF32CD32 },
    { "linen", 0xFFFAF0E6 },
    { "magenta", 0xFFFF00FF },
    { "maroon", 0xFF800000 },
    { "mediumaquamarine", 0xFF66CDAA },
    { "mediumblue", 0xFF0000CD },
    { "mediumorchid", 0xFFBA55D3 },
    { "mediumpurple", 0xFF9370DB },
    { "mediumseagreen", 0xFF3CB371 },
    { "mediumslateblue", 0xFF7B68EE },
    { "mediumspringgreen", 0xFF00FA9A },
    { "mediumturquoise", 0xFF48D1CC },
    { "mediumvioletred", 0xFFC71585 },
    { "midnightblue", 0xFF191970 },
    { "mintcream", 0xFFF5FFFA },
    { "mistyrose", 0xFFFFE4E1 },
    { "moccasin", 0xFFFFE4B5 },
    { "navajowhite", 0xFFFFDEAD },
    { "navy", 0xFF000080 },
    { "oldlace", 0xFFFDF5E6 },
    { "olive", 0xFF808000 },
    { "olivedrab", 0xFF6B8E23 },
    { "orange", 0xFFFFA500 },
    { "orangered", 0xFFFF4500 },
    { "orchid", 0xFFDA70D6 },
    { "palegoldenrod", 0xFFEEE8AA },
    { "palegreen", 0xFF98FB98 },
    { "paleturquoise", 0xFFAFEEEE },
    { "palevioletred", 0xFFDB7093 },
    { "papayawhip", 0xFFFFEFD5 },
    { "peachpuff", 0xFFFFDAB9 },
    { "peru", 0xFFCD853F },
    { "pink", 0xFFFFC0CB },
    { "plum", 0xFFDDA0DD },
    { "powderblue", 0xFFB0E0E6 },
    { "purple", 0xFF800080 },
    { "rebeccapurple", 0xFF663399 },
    { "red", 0xFFFF0000 },
    { "rosybrown", 0xFFBC8F8F },
    { "royalblue", 0xFF4169E1 },
    { "saddlebrown", 0xFF8B4513 },
    { "salmon", 0xFFFA8072 },
    { "sandybrown", 0xFFF4A460 },
    { "seagreen", 0xFF2E8B57 },
    { "seashell", 0xFFFFF5EE },
    { "sienna", 0xFFA0522D },
    { "silver", 0xFFC0C0C0 },
    { "skyblue", 0xFF87CEEB },
    { "slateblue", 0xFF6A5ACD },
    { "slategray", 0xFF708090 },
    { "slategrey", 0xFF708090 },
    { "snow", 0xFFFFFAFA },
    { "springgreen", 0xFF00FF7F },
    { "steelblue", 0xFF4682B4 },
    { "transparent", 0x00000000 },
    { "tan", 0xFFD2B48C },
    { "teal", 0xFF008080 },
    { "thistle", 0xFFD8BFD8 },
    { "tomato", 0xFFFF6347 },
    { "turquoise", 0xFF40E0D0 },
    { "violet", 0xFFEE82EE },
    { "wheat", 0xFFF5DEB3 },
    { "white", 0xFFFFFFFF },
    { "whitesmoke", 0xFFF5F5F5 },
    { "yellow", 0xFFFFFF00 },
    { "yellowgreen", 0xFF9ACD32 },
};

juce::String between (const juce::String& text, const char* open, bool toLast)
{
    const auto start = text.indexOf (open);

    if (start < 0)
        return {};

    const auto from = start + (int) strlen (open);
    const auto end = toLast ? text.lastIndexOfChar (')') : text.indexOfChar (from, ')');
    return end < from ? text.substring (from) : text.substring (from, end);
}

juce::StringArray splitArgs (const juce::String& text, const char* quotes)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", quotes);
    parts.trim();
    return parts;
}

juce::String hexOf (juce::Colour c)
{
    return juce::String::toHexString ((int) c.getARGB());
}

bool samePoint (juce::Point<float> a, juce::Point<float> b)
{
    return std::abs (a.x - b.x) < 0.001f && std::abs (a.y - b.y) < 0.001f;
}

ColourOrGradient parseGradient (const juce::String& text, juce::Rectangle<float> area, juce::Colour defaultColour)
{
    const auto parts = splitArgs (between (text, "(", true), "()");
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    juce::Point<float> start (x, y), end (x, y + h);
    int first = 0;

    if (const auto direction = parts[0]; direction.startsWith ("to "))
    {
        const auto words = direction.substring (3);
        const bool top = words.contains ("top"), left = words.contains ("left"), bottom = words.contains ("bottom"),
                   right = words.contains ("right");
        const int mask = (top ? 1 : 0) | (left ? 2 : 0) | (bottom ? 4 : 0) | (right ? 8 : 0);

        switch (mask)
        {
            case 2:
                start = { x + w, y };
                end = { x, y };
                break;
            case 8:
                start = { x, y };
                end = { x + w, y };
                break;
            case 1:
                start = { x, y + h };
                end = { x, y };
                break;
            case 4:
                start = { x, y };
                end = { x, y + h };
                break;
            case 3:
                start = { x + w, y + h };
                end = { x, y };
                break;
            case 9:
                start = { x, y + h };
                end = { x + w, y };
                break;
            case 6:
                start = { x + w, y };
                end = { x, y + h };
                break;
            case 12:
                start = { x, y };
                end = { x + w, y + h };
                break;
            default: start = end = {}; break;
        }

        first = 1;
    }
    else if (direction.endsWith ("deg"))
    {
        const auto angle = (float) direction.getIntValue();
        const auto m = juce::jmax (w, h);
        const auto centre = area.getCentre();
        const auto rotation = juce::AffineTransform::rotation (angle / 180.0f * juce::MathConstants<float>::pi
                                                                   + juce::MathConstants<float>::pi,
                                                               centre.x, centre.y);
        start = juce::Point<float> (centre.x, centre.y - m * 0.5f).transformedBy (rotation);
        end = juce::Point<float> (centre.x, centre.y + m * 0.5f).transformedBy (rotation);
        first = 1;
    }

    ColourOrGradient result;
    result.colour = defaultColour;
    result.gradient = juce::ColourGradient();
    result.gradient.point1 = start;
    result.gradient.point2 = end;
    result.gradient.isRadial = false;

    const int k = parts.size() - first;
    juce::Colour last = juce::Colours::transparentBlack;

    for (int i = first; i < parts.size(); ++i)
    {
        juce::StringArray tokens;
        tokens.addTokens (parts[i], " ", "()");
        tokens.removeEmptyStrings();

        if (tokens.size() <= 1)
        {
            last = parseColour (parts[i]);
            auto pos = (double) (i - first) / (double) juce::jmax (k - 1, 1);
            pos = std::isfinite (pos) ? juce::jlimit (0.0, 1.0, pos) : 0.0;
            result.gradient.addColour (pos, last);
            continue;
        }

        last = parseColour (tokens[0]);

        if (result.gradient.getNumColours() == 0)
            result.gradient.addColour (0.0, last);

        for (int t = 1; t < tokens.size(); ++t)
            result.gradient.addColour (juce::jlimit (0.0, 1.0, tokens[t].getIntValue() / 100.0), last);
    }

    while (result.gradient.getNumColours() < 2)
        result.gradient.addColour (1.0, last);

    return result;
}

ColourOrGradient parseColourMix (const juce::String& text)
{
    const auto parts = splitArgs (between (text, "(", true), "()");
    const auto second = parts[1], third = parts[2];
    const auto firstColour = second.upToFirstOccurrenceOf (" ", false, false);
    const auto share = second.fromFirstOccurrenceOf (" ", false, false);
    const auto proportion = evaluateLength (share.trim(), { false, { 0.0f, 0.0f, 1.0f, 1.0f }, 16.0f });
    const auto secondColour = third.upToFirstOccurrenceOf (" ", false, false);

    ColourOrGradient result;
    result.colour = parseColour (firstColour).interpolatedWith (parseColour (secondColour), 1.0f - proportion);
    return result;
}
} // namespace

ValueKind classifyValue (const juce::String& text)
{
    if (text.startsWith ("var(--"))
        return ValueKind::Variable;

    for (auto prefix : { "#", "rgba(", "hsla(", "hsl(", "rgb(" })
        if (text.startsWith (prefix))
            return ValueKind::Colour;

    if (text.endsWith ("px") || text.containsChar ('%') || text.endsWith ("em"))
        return ValueKind::Length;

    if (lookupNamedColour (text).first)
        return ValueKind::Colour;

    if (text.startsWith ("linear-gradient"))
        return ValueKind::Gradient;

    if (juce::CharacterFunctions::isDigit (text[0]))
        return ValueKind::Number;

    return ValueKind::Unknown;
}

std::pair<bool, juce::Colour> lookupNamedColour (const juce::String& name)
{
    for (const auto& c : namedColours)
        if (name == c.name)
            return { true, juce::Colour (c.argb) };

    return { false, juce::Colours::transparentBlack };
}

juce::Colour parseColour (const juce::String& text)
{
    if (text.startsWithChar ('#'))
    {
        juce::String digits;

        if (text.length() == 4)
            for (int i = 1; i < 4; ++i)
                digits << text[i] << text[i];
        else
            digits = text.substring (1);

        return juce::Colour ((juce::uint32) ("0xFF" + digits).getHexValue32());
    }

    if (text.startsWith ("rgb") || text.startsWith ("hsl"))
    {
        const auto arguments = between (text, "(", false);
        juce::StringArray parts;

        // The space-separated form puts the alpha after a slash: rgb(255 128 0 / 0.5).
        if (arguments.containsChar (','))
            parts = splitArgs (arguments, "\"'");
        else
            parts.addTokens (arguments.replaceCharacter ('/', ' '), " \t\r\n", "");

        parts.removeEmptyStrings();
        auto component = [&] (int i) { return juce::jlimit (0, 255, parts[i].getIntValue()); };
        const int c0 = component (0), c1 = component (1), c2 = component (2);
        const int alpha = parts.size() >= 4 ? juce::jlimit (0, 255, juce::roundToInt (parts[3].getDoubleValue() * 255.0))
                                            : 255;

        if (text.startsWith ("rgb"))
            return juce::Colour ((juce::uint8) c0, (juce::uint8) c1, (juce::uint8) c2, (juce::uint8) alpha);

        return juce::Colour::fromHSL ((float) c0 / 255.0f, (float) c1 / 255.0f, (float) c2 / 255.0f,
                                      (float) alpha / 255.0f);
    }

    return lookupNamedColour (text).second;
}

ColourOrGradient parseColourOrGradient (const juce::String& text, juce::Rectangle<float> area,
                                        juce::Colour defaultColour)
{
    if (text.startsWith ("color-mix"))
        return parseColourMix (text);

    if (text.startsWith ("linear-gradient"))
        return parseGradient (text, area, defaultColour);

    ColourOrGradient result;

    // Stored colours are hexadecimal ARGB; a variable's text reaches here unconverted.
    if (text.startsWith ("rgb") || text.startsWith ("hsl") || text.startsWithChar ('#') || lookupNamedColour (text).first)
        result.colour = parseColour (text);
    else
        result.colour = juce::Colour ((juce::uint32) text.getHexValue32());

    return result;
}

ColourOrGradient interpolateColourOrGradient (const ColourOrGradient& a, const ColourOrGradient& b, float t)
{
    ColourOrGradient result;

    if (! a.hasGradient() && ! b.hasGradient())
    {
        result.colour = a.colour.interpolatedWith (b.colour, t);
        return result;
    }

    result.colour = juce::Colours::transparentBlack;
    result.gradient = juce::ColourGradient();
    result.gradient.isRadial = false;

    if (a.hasGradient() && b.hasGradient())
    {
        result.gradient.point1 = a.gradient.point1 + (b.gradient.point1 - a.gradient.point1) * t;
        result.gradient.point2 = a.gradient.point2 + (b.gradient.point2 - a.gradient.point2) * t;
    }
    else
    {
        const auto& g = a.hasGradient() ? a.gradient : b.gradient;
        result.gradient.point1 = g.point1;
        result.gradient.point2 = g.point2;
    }

    const int ka = a.gradient.getNumColours(), kb = b.gradient.getNumColours();
    auto positionOf = [] (const juce::ColourGradient& g, int i) { return i < g.getNumColours() ? g.getColourPosition (i) : 0.0; };
    auto colourAt = [] (const ColourOrGradient& c, double pos) {
        return c.hasGradient() ? c.gradient.getColourAtPosition (pos) : c.colour;
    };

    for (int i = 0; i < juce::jmax (ka, kb); ++i)
    {
        const auto pos = ka >= kb ? positionOf (a.gradient, i) : positionOf (b.gradient, i);
        result.gradient.addColour (pos, colourAt (a, pos).interpolatedWith (colourAt (b, pos), t));
    }

    return result;
}

juce::String colourOrGradientToString (const ColourOrGradient& c, juce::Rectangle<float> area)
{
    if (! c.hasGradient())
        return hexOf (c.colour);

    const auto& g = c.gradient;
    const juce::Point<float> L_T = area.getTopLeft(), R_T = area.getTopRight(), L_B = area.getBottomLeft(),
                             R_B = area.getBottomRight();

    struct Row
    {
        juce::Point<float> end;
        std::optional<juce::Point<float>> start;
        const char* text;
    };

    const Row rows[] = { { L_T, L_B, "to top" }, { L_T, R_B, "to left top" }, { L_T, {}, "to left" }, { R_T, L_T, "to right" }, { R_T, L_B, "to right top" }, { R_T, {}, "to top" }, { L_B, L_T, "to bottom" }, { L_B, R_T, "to left bottom" }, { L_B, R_B, "to left" }, { L_B, {}, "to bottom" }, { R_B, L_T, "to right bottom" }, { R_B, R_T, "to bottom" }, { R_B, {}, "to right" } };

    juce::String direction;

    for (const auto& r : rows)
    {
        if (samePoint (g.point2, r.end) && (! r.start.has_value() || samePoint (g.point1, *r.start)))
        {
            direction = r.text;
            break;
        }
    }

    if (direction.isEmpty())
    {
        const auto angle = std::atan2 (g.point2.x - g.point1.x, g.point1.y - g.point2.y) * 57.295776f;
        direction = juce::String (juce::roundToInt (angle)) + "deg";
    }

    juce::String s = "linear-gradient(" + direction;

    for (int i = 0; i < g.getNumColours(); ++i)
        s << ", #" << hexOf (g.getColourAtPosition (g.getColourPosition (i)));

    return s + ")";
}
} // namespace norvo::simple_css

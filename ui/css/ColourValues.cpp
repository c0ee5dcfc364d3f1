/*
 * Turns style-sheet value texts into colours and gradients, blends two such values and writes one
 * back as text. parseColourOrGradient chooses the route by prefix: color-mix and linear-gradient
 * go to their own helpers, which come back to parseColour for their colours, and parseColour ends
 * in lookupNamedColour when no numeric form fits. A gradient's end points are fixed in the
 * coordinates of the area given at parsing, so colourOrGradientToString needs the same area to
 * find the direction words again. Nothing here keeps state between calls.
 */
#include "ui/css/ColourValues.h"

#include "base/NumberLiteralText.h"

#include "engine/core/util/NamedColours.h"
#include "ui/css/Length.h"

#include <cmath>

namespace norvo::simple_css
{
namespace
{
// Cuts out what lies between the first open and a closing bracket. With toLast it runs to the
// text's last ')', which keeps inner calls whole: "linear-gradient(to top, rgb(1,2,3), red)" gives
// "to top, rgb(1,2,3), red". Without open the result is empty; without a closing bracket it is the
// rest of the text.
juce::String between (const juce::String& text, const char* open, bool toLast)
{
    const auto start = text.indexOf (open);

    if (start < 0)
        return {};

    const auto from = start + (int) strlen (open);
    const auto end = toLast ? text.lastIndexOfChar (')') : text.indexOfChar (from, ')');
    return end < from ? text.substring (from) : text.substring (from, end);
}

// The parts are trimmed so that callers can test a prefix such as "to " directly. Callers may
// index past the last part, where StringArray gives an empty string.
juce::StringArray splitArgs (const juce::String& text, const char* quotes)
{
    juce::StringArray parts;
    parts.addTokens (text, ",", quotes);
    parts.trim();
    return parts;
}

// The digits carry no "#", the form parseColourOrGradient reads back as stored ARGB: opaque red is
// ffff0000.
juce::String hexOf (juce::Colour c)
{
    return juce::String::toHexString ((int) c.getARGB());
}

// Interpolated and rotated points are floats, so a corner counts as met within 0.001 on each axis.
bool samePoint (juce::Point<float> a, juce::Point<float> b)
{
    return std::abs (a.x - b.x) < 0.001f && std::abs (a.y - b.y) < 0.001f;
}

ColourOrGradient parseGradient (const juce::String& text, juce::Rectangle<float> area, juce::Colour defaultColour)
{
    const auto parts = splitArgs (between (text, "(", true), "()");
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Without a direction the gradient runs from top to bottom and the first part is already a
    // colour, so first stays 0.
    juce::Point<float> start (x, y), end (x, y + h);
    int first = 0;

    if (const auto direction = parts[0]; direction.startsWith ("to "))
    {
        const auto words = direction.substring (3);
        const bool top = words.contains ("top"), left = words.contains ("left"), bottom = words.contains ("bottom"),
                   right = words.contains ("right");
        // One bit per side makes the word order irrelevant: "to top left" and "to left top" both
        // give 1 + 2 = 3 and run from the bottom right corner to the top left.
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
            // No known side, or an opposed pair such as top with bottom (5), puts both points at
            // the origin.
            default: start = end = {}; break;
        }

        first = 1;
    }
    else if (direction.endsWith ("deg"))
    {
        // The unrotated line points down; the added half turn makes 0deg point up and 90deg right,
        // as in CSS. Its length is the longer side: in a 200 by 100 area at the origin, 90deg runs
        // from (0, 50) to (200, 50). Only whole degrees are read.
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

        // A stop without a position is placed by its index among the k stops: three of them sit at
        // 0, 0.5 and 1. The divisor is held at 1 or more, so a single stop does not divide by
        // zero.
        if (tokens.size() <= 1)
        {
            last = parseColour (parts[i]);
            auto pos = (double) (i - first) / (double) juce::jmax (k - 1, 1);
            pos = std::isfinite (pos) ? juce::jlimit (0.0, 1.0, pos) : 0.0;
            result.gradient.addColour (pos, last);
            continue;
        }

        last = parseColour (tokens[0]);

        // A first stop placed further along is also put at 0, so that the gradient has a colour
        // from its start: "red 30%, blue" gives red at 0 and 0.3 and blue at 1.
        if (result.gradient.getNumColours() == 0)
            result.gradient.addColour (0.0, last);

        // Several positions after one colour make a flat band: "red 20% 60%" holds red from 0.2 to
        // 0.6. Fractions of a percent are dropped.
        for (int t = 1; t < tokens.size(); ++t)
            result.gradient.addColour (juce::jlimit (0.0, 1.0, tokens[t].getIntValue() / 100.0), last);
    }

    // A lone colour is repeated at 1 and so fills the area evenly; with no colour at all both
    // stops are transparent black.
    while (result.gradient.getNumColours() < 2)
        result.gradient.addColour (1.0, last);

    return result;
}

ColourOrGradient parseColourMix (const juce::String& text)
{
    // The first argument, the colour space in CSS, is not read, nor is a share written after the
    // second colour.
    const auto parts = splitArgs (between (text, "(", true), "()");
    const auto second = parts[1], third = parts[2];
    const auto firstColour = second.upToFirstOccurrenceOf (" ", false, false);
    const auto share = second.fromFirstOccurrenceOf (" ", false, false);
    // The 1 by 1 area makes the share a fraction of one. A proportion of 0.3 keeps 0.3 of the
    // first colour, so the blend goes 0.7 of the way to the second.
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

    // These prefixes must be tried before the length test: "hsl(0, 50%, 50%)" holds a '%' and
    // would otherwise pass for a Length.
    for (auto prefix : { "#", "rgba(", "hsla(", "hsl(", "rgb(" })
        if (text.startsWith (prefix))
            return ValueKind::Colour;

    if (text.endsWith ("px") || text.containsChar ('%') || text.endsWith ("em"))
        return ValueKind::Length;

    if (lookupNamedColour (text).first)
        return ValueKind::Colour;

    if (text.startsWith ("linear-gradient"))
        return ValueKind::Gradient;

    // Only the first character counts. An empty text has a null character there and ends as
    // Unknown.
    if (juce::CharacterFunctions::isDigit (text[0]))
        return ValueKind::Number;

    return ValueKind::Unknown;
}

// The flag tells an unknown name from "transparent", as the colour alone would be the same for
// both.
std::pair<bool, juce::Colour> lookupNamedColour (const juce::String& name)
{
    if (const auto* c = NamedColours::find (name, NamedColours::StyleSheets))
        return { true, juce::Colour (c->argb) };

    return { false, juce::Colours::transparentBlack };
}

juce::Colour parseColour (const juce::String& text)
{
    if (text.startsWithChar ('#'))
    {
        juce::String digits;

        // Each digit of the short form is doubled: "#f80" becomes ff8800.
        if (text.length() == 4)
            for (int i = 1; i < 4; ++i)
                digits << text[i] << text[i];
        else
            digits = text.substring (1);

        // Six digits take the FF in front as their alpha. Eight digits push it out of the 32 bits,
        // so their own alpha stands: "#80ff0000" gives 80ff0000, a half-transparent red.
        return juce::Colour ((juce::uint32) ("0xFF" + digits).getHexValue32());
    }

    if (text.startsWith ("rgb") || text.startsWith ("hsl"))
    {
        const auto arguments = between (text, "(", false);
        juce::StringArray parts;

        // The space-separated form puts the alpha after a slash: rgb(255 128 0 / 0.5). In the
        // comma form an empty part keeps its place and reads as 0.
        if (arguments.containsChar (','))
        {
            parts = splitArgs (arguments, "\"'");
        }
        else
        {
            parts.addTokens (arguments.replaceCharacter ('/', ' '), " \t\r\n", "");
            parts.removeEmptyStrings();
        }
        // Clamping comes before the narrowing casts below, so 300 gives 255 instead of wrapping to
        // 44. A missing component reads as 0.
        auto component = [&] (int i) { return juce::jlimit (0, 255, parts[i].getIntValue()); };
        const int c0 = component (0), c1 = component (1), c2 = component (2);
        // A missing alpha, or one that reads as NaN, means opaque. 0.5 gives 127.5, rounded to
        // 128.
        const auto alphaValue = parts.size() >= 4 ? doubleFromText (parts[3]) : 1.0;
        const int alpha = std::isnan (alphaValue) ? 255 : juce::roundToInt (juce::jlimit (0.0, 1.0, alphaValue) * 255.0);

        if (text.startsWith ("rgb"))
            return juce::Colour ((juce::uint8) c0, (juce::uint8) c1, (juce::uint8) c2, (juce::uint8) alpha);

        // fromHSL takes fractions, so the hue's full turn is 255, not 360: 170 gives 0.667, a
        // blue.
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

    // Names must be tried before the hexadecimal reading, which skips other characters: "red"
    // would come out as the digits e and d. The default colour plays no part on this path.
    ColourOrGradient result;

    // Stored colours are hexadecimal ARGB; a variable's text reaches here unconverted.
    if (text.startsWith ("rgb") || text.startsWith ("hsl") || text.startsWithChar ('#') || lookupNamedColour (text).first)
        result.colour = parseColour (text);
    else
        result.colour = juce::Colour ((juce::uint32) text.getHexValue32());

    return result;
}

// Blends two fills at t. When just one side has a gradient, the other counts as its plain colour
// at every position and the result stays a gradient, even at t = 0 or 1.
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
        // A plain colour has no line of its own, so the gradient's points are kept and only the
        // colours move.
        const auto& g = a.hasGradient() ? a.gradient : b.gradient;
        result.gradient.point1 = g.point1;
        result.gradient.point2 = g.point2;
    }

    const int ka = a.gradient.getNumColours(), kb = b.gradient.getNumColours();
    auto positionOf = [] (const juce::ColourGradient& g, int i) { return i < g.getNumColours() ? g.getColourPosition (i) : 0.0; };
    auto colourAt = [] (const ColourOrGradient& c, double pos) {
        return c.hasGradient() ? c.gradient.getColourAtPosition (pos) : c.colour;
    };

    // The side with more stops sets the positions, a on a tie, and both sides are sampled there.
    // With a at 0 and 1 and b at 0, 0.5 and 1, the result has three stops, and a gives its halfway
    // colour at 0.5.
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

    // The first match wins, so for each end corner the row without a start must stay last: it
    // takes what the rows with a start left over. An end at the top left is "to top" from the
    // bottom left, but "to left" from the top right.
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
        // The inverse of the angle in parseGradient: 0 points up and 90 right. From (0, 50) to
        // (200, 50) it gives atan2 (200, 0), so 90deg. A line to the left gives -90deg, which the
        // parser accepts.
        const auto angle = std::atan2 (g.point2.x - g.point1.x, g.point1.y - g.point2.y) * 57.295776f;
        direction = juce::String (juce::roundToInt (angle)) + "deg";
    }

    juce::String s = "linear-gradient(" + direction;

    for (int i = 0; i < g.getNumColours(); ++i)
        s << ", #" << hexOf (g.getColourAtPosition (g.getColourPosition (i)));

    return s + ")";
}
} // namespace norvo::simple_css

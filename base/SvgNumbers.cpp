#include "base/SvgNumbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace norvo
{
namespace
{
// The largest number in the text, or infinity for one past the limit (or none, as 1e309 reads).
double largestNumberIn (const juce::String& text)
{
    const auto* start = text.toRawUTF8();
    double largest = 0.0;

    for (const auto* p = start; *p != 0; ++p)
    {
        // A colour or a reference to a part by its name holds no number.
        if (*p == '#')
        {
            while (p[1] != 0 && (juce::CharacterFunctions::isLetterOrDigit (p[1]) || p[1] == '-' || p[1] == '_'))
                ++p;

            continue;
        }

        if (! juce::CharacterFunctions::isDigit (*p))
            continue;

        // The sign or point before the digits is part of the number.
        auto* from = p;

        if (from > start && from[-1] == '.')
            --from;

        if (from > start && (from[-1] == '-' || from[-1] == '+'))
            --from;

        char* end = nullptr;
        const auto value = std::abs (std::strtod (from, &end));

        if (! (value <= largestSvgNumber))
            return std::numeric_limits<double>::infinity();

        largest = juce::jmax (largest, value);
        p = juce::jmax (p, static_cast<const char*> (end) - 1);
    }

    return largest;
}

double readTransformNumber (const juce::String& token)
{
    const auto n = token.getDoubleValue();
    return std::isfinite (n) ? n : 0.0;
}

// x' = a x + b y + c, y' = d x + e y + f
struct Placement
{
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;

    // This one, then the other.
    Placement followedBy (const Placement& o) const
    {
        return { o.a * a + o.b * d, o.a * b + o.b * e, o.a * c + o.b * f + o.c,
                 o.d * a + o.e * d, o.d * b + o.e * e, o.d * c + o.e * f + o.f };
    }

    static Placement turn (double degrees, double x, double y)
    {
        const auto r = juce::degreesToRadians (degrees);
        const auto cos = std::cos (r), sin = std::sin (r);
        return { cos, -sin, x - cos * x + sin * y, sin, cos, y - sin * x - cos * y };
    }
};

// Read as the drawing's parser reads it: each step named at the text's start takes its numbers
// from the next bracket on, so a step without its own bracket takes the numbers of a later one.
Placement readTransform (juce::String t)
{
    Placement result;

    while (t.isNotEmpty())
    {
        juce::StringArray tokens;
        tokens.addTokens (t.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false), ", ", "");
        tokens.removeEmptyStrings (true);

        double n[6];

        for (int i = 0; i < 6; ++i)
            n[i] = readTransformNumber (tokens[i]);

        Placement step;

        if (t.startsWithIgnoreCase ("matrix"))
            step = { n[0], n[2], n[4], n[1], n[3], n[5] };
        else if (t.startsWithIgnoreCase ("translate"))
            step = { 1, 0, n[0], 0, 1, n[1] };
        else if (t.startsWithIgnoreCase ("scale"))
            step = { n[0], 0, 0, 0, n[tokens.size() > 1 ? 1 : 0], 0 };
        else if (t.startsWithIgnoreCase ("rotate"))
            step = Placement::turn (n[0], n[1], n[2]);
        else if (t.startsWithIgnoreCase ("skewX"))
            step = { 1, std::tan (juce::degreesToRadians (n[0])), 0, 0, 1, 0 };
        else if (t.startsWithIgnoreCase ("skewY"))
            step = { 1, 0, 0, std::tan (juce::degreesToRadians (n[0])), 1, 0 };

        result = step.followedBy (result);
        t = t.fromFirstOccurrenceOf (")", false, false).trimStart();
    }

    return result;
}

// A document's own view box scales what it holds to its width and height, in its parts' numbers
// when it says how the box is fitted.
Placement readViewBox (const juce::XmlElement& svg)
{
    if (svg.getStringAttribute ("preserveAspectRatio").trim().isEmpty())
        return {};

    juce::StringArray box;
    box.addTokens (svg.getStringAttribute ("viewBox"), ", \t\r\n", "");
    box.removeEmptyStrings (true);

    if (box.size() != 4)
        return {};

    const auto scaleFor = [&] (const char* side, const juce::String& boxSide) {
        const auto length = std::abs (boxSide.getDoubleValue());
        const auto shown = svg.getStringAttribute (side).getDoubleValue();
        return length > 0.0 ? (shown > 0.0 ? shown : 512.0) / length : 1.0;
    };

    const auto s = juce::jmax (scaleFor ("width", box[2]), scaleFor ("height", box[3]));
    return { s, 0, -s * box[0].getDoubleValue(), 0, s, -s * box[1].getDoubleValue() };
}

// The parts are placed in whole pixels after their groups' transforms: a part whose numbers
// (its own and those it takes from its groups and the style sheets) end past the limit there
// cannot be drawn.
bool endsPastTheLimit (const juce::XmlElement& e, Placement outer, double largestOuter)
{
    // A document's own frame is placed outside its view box; its parts inside it.
    const auto isDocument = e.hasTagNameIgnoringNamespace ("svg");
    auto largest = largestOuter;
    auto passedOn = largestOuter;

    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        // Names, which may end in any digits.
        const auto name = e.getAttributeName (i).fromLastOccurrenceOf (":", false, false);

        if (name == "id" || name == "class" || name == "href")
            continue;

        const auto inText = largestNumberIn (e.getAttributeValue (i));

        if (! (inText <= largestSvgNumber))
            return true;

        if (name == "transform")
            continue;

        largest = juce::jmax (largest, inText);

        if (! isDocument || ! (name == "width" || name == "height" || name == "viewBox" || name == "x" || name == "y"))
            passedOn = juce::jmax (passedOn, inText);
    }

    if (e.hasAttribute ("transform"))
        outer = readTransform (e.getStringAttribute ("transform")).followedBy (outer);

    const auto extentX = (std::abs (outer.a) + std::abs (outer.b)) * largest + std::abs (outer.c);
    const auto extentY = (std::abs (outer.d) + std::abs (outer.e)) * largest + std::abs (outer.f);

    if (! (extentX <= largestSvgNumber && extentY <= largestSvgNumber))
        return true;

    if (isDocument)
        outer = readViewBox (e).followedBy (outer);

    for (const auto* child : e.getChildIterator())
    {
        if (! child->isTextElement() && endsPastTheLimit (*child, outer, passedOn))
            return true;
    }

    return false;
}

double largestInStyleSheets (const juce::XmlElement& e)
{
    double largest = 0.0;

    for (const auto* child : e.getChildIterator())
    {
        largest = juce::jmax (largest, child->isTextElement() ? (e.hasTagNameIgnoringNamespace ("style") ? largestNumberIn (child->getText()) : 0.0)
                                                              : largestInStyleSheets (*child));
    }

    return largest;
}
} // namespace

// Every attribute (the style too) and every style sheet of the document, and where each part ends.
bool holdsSvgNumberPastTheLimit (const juce::XmlElement& svg)
{
    // A style sheet's numbers may reach any part.
    const auto inStyleSheets = largestInStyleSheets (svg);
    return ! (inStyleSheets <= largestSvgNumber) || endsPastTheLimit (svg, {}, inStyleSheets);
}
} // namespace norvo

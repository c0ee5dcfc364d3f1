/*
 * Reads a transform text into a list of typed steps, blends two such lists, and turns a list into
 * a JUCE affine transform or a printable text. parse() takes a step's type from the keyword table
 * and its numbers from evaluateLength(). The other functions test that type against the ranges in
 * Types, so the table's order and the enum must agree. numValues tells them whether the second
 * value was written or the first serves both axes.
 */
#include "ui/css/TransformParser.h"

#include "ui/css/KeywordTable.h"
#include "ui/css/Length.h"

#include <sstream>

namespace norvo::simple_css
{
namespace
{
// Positions in the "transform" keyword list, as parse() stores the index it finds there. A family
// runs from its First value up to the next one, so 6 to 9 are all scales; a keyword inserted in
// the list shifts these numbers.
enum Types
{
    None = 0,
    Matrix = 1,
    FirstTranslate = 2,
    FirstScale = 6,
    FirstRotate = 10,
    FirstSkew = 14,
    LastSkew = 16
};

juce::String numberText (float v)
{
    // A default stream writes six significant digits and no trailing zeros: 1.0f becomes "1" and
    // 1234567 becomes "1.23457e+06".
    std::ostringstream s;
    s << v;
    return s.str();
}
} // namespace

float TransformParser::TransformData::getDefault (int type)
{
    return (type >= FirstScale && type < FirstRotate) || type >= FirstSkew ? 1.0f : 0.0f;
}

std::vector<TransformParser::TransformData> TransformParser::TransformData::parse (const juce::String& text,
                                                                                   juce::Rectangle<float> area)
{
    KeywordTable::Holder holder;
    const auto& names = holder.table->getKeywords ("transform");
    std::vector<TransformData> steps;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        juce::String name;

        while (! p.isEmpty() && *p != '(')
        {
            // Characters past the twentieth are dropped but still stepped over, so an overlong
            // name cannot grow the string and parsing resumes at the bracket.
            if (name.length() < 20)
                name += *p;
            ++p;
        }

        name = name.trim();
        TransformData step;
        // An unknown name has index -1, which becomes None; the step stays in the list, so later
        // ones keep their positions for interpolate().
        step.type = juce::jmax (0, names.indexOf (name));
        step.values[0] = step.values[1] = getDefault (step.type);

        // A word with no bracket after it ends the list as a step with default values and
        // numValues 0.
        if (p.isEmpty())
        {
            steps.push_back (step);
            break;
        }

        ++p; // '('
        int argIndex = 0;

        while (! p.isEmpty())
        {
            juce::String arg;

            while (! p.isEmpty() && *p != ',' && *p != ')')
            {
                if (arg.length() < 20)
                    arg += *p;
                ++p;
            }

            // Types below FirstScale are measured against the caller's area. The others get a 1 by
            // 1 area, so the component's size has no influence on them.
            const bool areaRelative = step.type <= 5;
            const LengthContext c { argIndex == 0, areaRelative ? area : juce::Rectangle<float> (0, 0, 1, 1), 16.0f };
            const auto v = evaluateLength (arg.trim(), c);

            if (argIndex < 2)
                step.values[argIndex] = v;

            ++argIndex;

            if (p.isEmpty())
                break;

            if (*p++ == ')')
                break;
        }

        step.numValues = juce::jmin (2, argIndex);
        steps.push_back (step);

        // Without this, blanks after the last bracket would be read as another, nameless step.
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    return steps;
}

juce::AffineTransform TransformParser::TransformData::toTransform (const std::vector<TransformData>& steps,
                                                                   juce::Point<float> centre)
{
    const bool centred = centre != juce::Point<float>();
    // Moves the centre to the origin and, at the end, back. With centre (50, 50) and scale(2), the
    // point (60, 50) goes to (10, 0), then (20, 0), then (70, 50).
    auto t = centred ? juce::AffineTransform::translation (-centre.x, -centre.y) : juce::AffineTransform();

    for (const auto& s : steps)
    {
        const float p = s.values[0];
        const float q = s.numValues == 2 ? s.values[1] : p;

        if (s.type >= FirstTranslate && s.type < FirstScale)
            t = t.translated (p, q);
        else if (s.type >= FirstScale && s.type < FirstRotate)
            t = t.scaled (p, q);
        else if (s.type >= FirstRotate && s.type < FirstSkew)
            t = t.rotated (p);
        else if (s.type >= FirstSkew && s.type <= LastSkew)
            t = t.followedBy (juce::AffineTransform::shear (p, q));
    }

    return centred ? t.translated (centre.x, centre.y) : t;
}

juce::String TransformParser::TransformData::toString (const std::vector<TransformData>& steps)
{
    juce::String s;

    for (const auto& step : steps)
    {
        if (step.type < FirstTranslate || step.type > LastSkew)
        {
            s << "none\n";
            continue;
        }

        s << (step.type < FirstScale ? "translate" : step.type < FirstRotate ? "scale"
                                                 : step.type < FirstSkew     ? "rotate"
                                                                             : "skew");
        s << "(" << numberText (step.values[0]);

        if (step.numValues > 1)
            s << "," << numberText (step.values[1]);

        s << ")\n";
    }

    return s;
}

std::vector<TransformParser::TransformData> TransformParser::TransformData::interpolate (
    const std::vector<TransformData>& a, const std::vector<TransformData>& b, float t)
{
    std::vector<TransformData> result;
    const auto n = juce::jmax (a.size(), b.size());

    // The shorter list is filled up with steps of the other side's type at their defaults, so a
    // scale with no partner blends from or to 1.
    auto stand_in = [] (int type) {
        TransformData d;
        d.type = type;
        d.values[0] = d.values[1] = getDefault (type);
        return d;
    };

    for (size_t i = 0; i < n; ++i)
    {
        const auto x = i < a.size() ? a[i] : stand_in (b[i].type);
        const auto y = i < b.size() ? b[i] : stand_in (a[i].type);

        TransformData r;
        r.type = juce::jmax (x.type, y.type);
        r.numValues = juce::jmax (x.numValues, y.numValues);

        // A side written with one value means it on both axes.
        const float x1 = x.numValues == 1 ? x.values[0] : x.values[1];
        const float y1 = y.numValues == 1 ? y.values[0] : y.values[1];

        r.values[0] = interpolateLinear (x.values[0], y.values[0], t);
        // For scale(2) going to scale(3, 5), x1 is 2, where values[1] still holds the default 1,
        // so the second axis runs from 2 to 5.
        r.values[1] = interpolateLinear (x1, y1, t);
        result.push_back (r);
    }

    return result;
}
} // namespace norvo::simple_css

#include "base/SvgNumbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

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

// What may follow a transform drawn through a reference: the parser applies some of the steps
// along a chain of uses and leaves out others, so each step is taken at its larger effect, or none.
Placement eitherWay (const Placement& p)
{
    return { juce::jmax (1.0, std::abs (p.a)), std::abs (p.b), std::abs (p.c), std::abs (p.d), juce::jmax (1.0, std::abs (p.e)), std::abs (p.f) };
}

Placement absolute (const Placement& p)
{
    return { std::abs (p.a), std::abs (p.b), std::abs (p.c), std::abs (p.d), std::abs (p.e), std::abs (p.f) };
}

struct Numbers
{
    double largest = 0.0, passedOn = 0.0;
    bool pastTheLimit = false;
};

// The largest number of an element's attributes, and the largest its parts take from it.
Numbers numbersOf (const juce::XmlElement& e, double largestOuter)
{
    // A document's own frame is placed outside its view box; its parts inside it.
    const auto isDocument = e.hasTagNameIgnoringNamespace ("svg");
    Numbers n { largestOuter, largestOuter, false };

    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        // Names, which may end in any digits, and the names of namespaces.
        const auto fullName = e.getAttributeName (i);
        const auto name = fullName.fromLastOccurrenceOf (":", false, false);

        if (name == "id" || name == "class" || name == "href" || fullName == "xmlns" || fullName.startsWith ("xmlns:"))
            continue;

        const auto inText = largestNumberIn (e.getAttributeValue (i));

        if (! (inText <= largestSvgNumber))
        {
            n.pastTheLimit = true;
            return n;
        }

        if (name == "transform")
            continue;

        n.largest = juce::jmax (n.largest, inText);

        if (! isDocument || ! (name == "width" || name == "height" || name == "viewBox" || name == "x" || name == "y"))
            n.passedOn = juce::jmax (n.passedOn, inText);
    }

    return n;
}

bool endsPast (const Placement& p, double largest)
{
    const auto extentX = (std::abs (p.a) + std::abs (p.b)) * largest + std::abs (p.c);
    const auto extentY = (std::abs (p.d) + std::abs (p.e)) * largest + std::abs (p.f);
    return ! (extentX <= largestSvgNumber && extentY <= largestSvgNumber);
}

// A part found by its name as the parser finds it (the first in document order that is no
// definitions list), with the largest number its groups pass on to it.
struct Found
{
    const juce::XmlElement* element = nullptr;
    double passedOn = 0.0;
};

// Each name's first part, as the parser finds it.
void addNames (const juce::XmlElement& e, double passedOn, std::map<juce::String, Found>& named)
{
    for (const auto* child : e.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        const auto id = child->getStringAttribute ("id");

        if (id.isNotEmpty() && ! child->hasTagName ("defs"))
            named.emplace (id, Found { child, passedOn });

        addNames (*child, numbersOf (*child, passedOn).passedOn, named);
    }
}

juce::String linkedName (const juce::XmlElement& e)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        const auto value = e.getAttributeValue (i).trim();

        if (e.getAttributeName (i).fromLastOccurrenceOf (":", false, false) == "href" && value.startsWithChar ('#'))
            return value.substring (1);
    }

    return {};
}

juce::String clipName (const juce::XmlElement& e)
{
    auto text = e.getStringAttribute ("clip-path");

    if (text.isEmpty())
        text = e.getStringAttribute ("style").fromFirstOccurrenceOf ("clip-path", false, false);

    if (! text.trimStart().trimCharactersAtStart (":").trimStart().startsWithIgnoreCase ("url"))
        return {};

    return text.fromFirstOccurrenceOf ("#", false, false).upToFirstOccurrenceOf (")", false, false).trim();
}

bool isShape (const juce::XmlElement& e)
{
    for (const auto* tag : { "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "image" })
        if (e.hasTagNameIgnoringNamespace (tag))
            return true;

    return false;
}

enum class Ends
{
    inside,
    pastTheLimit,
    withoutEnd,
    pastTheFollowLimit,
    pastTheChainLimit
};

// The parts drawn through references: a use draws the part it names, and a clip the parts of the
// clip it names, where the using part stands.
struct References
{
    std::map<juce::String, Found> named;
    juce::Array<const juce::XmlElement*> chain;
    int drawnThrough = 0;
};

// The parser follows a chain by calling itself for each reference, and makes each part it draws
// through one anew.
constexpr int mostPartsThroughReferences = 100000, longestChain = 256;

// How a part is reached: the parser draws a part reached through a use without its clip.
enum class Reached
{
    directly,
    throughUse,
    throughClip
};

Ends endsWhere (const juce::XmlElement& e, Placement outer, double largestOuter, References& refs, Reached reached);

Ends follow (const juce::XmlElement& from, const juce::String& name, const Placement& placed, double largestOuter, References& refs, bool isUse)
{
    if (name.isEmpty())
        return Ends::inside;

    const auto named = refs.named.find (name);

    if (named == refs.named.end())
        return Ends::inside;

    const auto found = named->second;

    if (refs.chain.size() >= longestChain)
        return Ends::pastTheChainLimit;

    // The parser follows a use of a use on and on; other references come back to a part
    // already drawn, which the parser does not draw again through them.
    if (refs.chain.contains (found.element))
        return isUse && found.element->hasTagNameIgnoringNamespace ("use") && from.hasTagNameIgnoringNamespace ("use") ? Ends::withoutEnd : Ends::inside;

    const auto& target = *found.element;

    // Through a use only a shape, a text and a further use are drawn; through a clip its parts.
    if (isUse ? ! (isShape (target) || target.hasTagNameIgnoringNamespace ("text") || target.hasTagNameIgnoringNamespace ("use"))
              : ! target.hasTagNameIgnoringNamespace ("clipPath"))
        return Ends::inside;

    refs.chain.add (&target);
    const auto ends = endsWhere (target, placed, juce::jmax (largestOuter, found.passedOn), refs, isUse ? Reached::throughUse : Reached::throughClip);
    refs.chain.removeLast();
    return ends;
}

// The parts are placed in whole pixels after their groups' transforms: a part whose numbers
// (its own and those it takes from its groups and the style sheets) end past the limit there
// cannot be drawn.
Ends endsWhere (const juce::XmlElement& e, Placement outer, double largestOuter, References& refs, Reached reached)
{
    if (reached != Reached::directly && ++refs.drawnThrough > mostPartsThroughReferences)
        return Ends::pastTheFollowLimit;

    const auto numbers = numbersOf (e, largestOuter);

    if (numbers.pastTheLimit)
        return Ends::pastTheLimit;

    const auto transform = e.hasAttribute ("transform") ? readTransform (e.getStringAttribute ("transform")) : Placement {};
    const auto before = outer;
    outer = reached != Reached::directly ? eitherWay (transform).followedBy (absolute (outer)) : transform.followedBy (outer);

    if (endsPast (outer, numbers.largest))
        return Ends::pastTheLimit;

    // Where a referenced part is drawn: under this part's groups, and its own transform or not.
    const auto referenced = eitherWay (transform).followedBy (absolute (before));

    if (e.hasTagNameIgnoringNamespace ("use"))
        if (const auto ends = follow (e, linkedName (e), referenced, numbers.passedOn, refs, true); ends != Ends::inside)
            return ends;

    if (reached != Reached::throughUse)
        if (const auto ends = follow (e, clipName (e), referenced, numbers.passedOn, refs, false); ends != Ends::inside)
            return ends;

    if (e.hasTagNameIgnoringNamespace ("svg"))
        outer = readViewBox (e).followedBy (outer);

    for (const auto* child : e.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        if (const auto ends = endsWhere (*child, outer, numbers.passedOn, refs, reached); ends != Ends::inside)
            return ends;
    }

    return Ends::inside;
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

// Every attribute (the style too) and every style sheet of the document, and where each part ends,
// the parts it draws through its references too.
juce::String whySvgCannotBeDrawn (const juce::XmlElement& svg)
{
    const auto pastTheLimit = "holds a number past a million, which the drawing cannot place";

    // A style sheet's numbers may reach any part.
    const auto inStyleSheets = largestInStyleSheets (svg);

    if (! (inStyleSheets <= largestSvgNumber))
        return pastTheLimit;

    References refs;
    addNames (svg, numbersOf (svg, 0.0).passedOn, refs.named);

    switch (endsWhere (svg, {}, inStyleSheets, refs, Reached::directly))
    {
        case Ends::inside: return {};
        case Ends::pastTheLimit: return pastTheLimit;
        case Ends::withoutEnd: return "holds a part that uses itself, whose drawing never ends";
        case Ends::pastTheFollowLimit: return "draws more than " + juce::String (mostPartsThroughReferences) + " parts through its references";
        case Ends::pastTheChainLimit: return "draws a part through a chain of more than " + juce::String (longestChain) + " references";
    }

    return {};
}

bool holdsSvgNumberPastTheLimit (const juce::XmlElement& svg)
{
    return whySvgCannotBeDrawn (svg).isNotEmpty();
}
} // namespace norvo

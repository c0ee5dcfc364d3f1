/*
 * Exposes a vector path to scripts: the constructor binds script names to small functions that
 * convert loosely typed arguments and then act on one shared path held by the object. Building
 * calls append to that path, queries read it, and loading calls replace it. Input that could make
 * the graphics library loop without end, allocate without limit or overwrite its own commands is
 * limited, rewritten or rejected before it gets there. Conversion problems do not stop the script:
 * bad points fall back to defaults, and several refused inputs go to the script-error report.
 * Stroking leaves the source untouched and yields a new object.
 */
#include "scripting/content/graphics/PathObject.h"

#include "base/StoredPathData.h"
#include "engine/core/util/FloatSanitizers.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/content/graphics/GraphicsConverters.h"

#include <cmath>
#include <utility>

namespace norvo::ScriptingObjects
{
namespace
{
using A = const juce::var*;

PathObject& self (ApiClass& c)
{
    // The unchecked cast holds because these functions are registered only by the PathObject
    // constructor, on the object being built.
    return static_cast<PathObject&> (c);
}

// A NaN point would make every later path operation loop over nothing useful.
float number (const juce::var& v)
{
    return coordinateFromVar (v);
}

// Beyond this many corners a polygon is a circle that takes seconds to build and stroke.
constexpr int maxPolygonSides = 4096;

// The dashes along one stroked path: the dependency's dasher loops for ever on lengths that sum
// to nothing and allocates without end on tiny ones.
constexpr double maxDashes = 100000.0;

// An array's x and y; anything else gives (0, 0).
juce::Point<float> arrayPoint (const juce::var& v)
{
    // Elements past the second are ignored: [3, 4, 9] gives (3, 4), while [3] is too short and
    // gives (0, 0).
    if (auto* a = v.getArray(); a != nullptr && a->size() >= 2)
        return { number (a->getReference (0)), number (a->getReference (1)) };

    return {};
}

// The dependency's corner rounding reads and writes its paths at fixed offsets: a close after a
// close, a sub-path of a lone point or a line after a close make it write over the path's own
// commands, and the next draw reads past the path's end. This is the same outline without those.
juce::Path withoutLoneCommands (const juce::Path& source)
{
    juce::Path result;
    result.setUsingNonZeroWinding (source.isUsingNonZeroWinding());
    // The walk keeps a move back until a segment needs it. Move (0, 0), line (10, 0), close,
    // close, line (5, 5) becomes move (0, 0), line (10, 0), close, move (0, 0), line (5, 5): the
    // second close is dropped and the last line gets a sub-path of its own.
    juce::Path::Iterator it (source);
    juce::Point<float> start, moveTarget;
    bool open = false, movePending = false;

    // Must run before each segment is added. It writes the pending move, does nothing inside an
    // open sub-path, or reopens at the last start, so a segment in the result never directly
    // follows a close.
    const auto beginSegment = [&] {
        if (movePending)
        {
            start = moveTarget;
            movePending = false;
        }
        else if (open)
        {
            return;
        }

        // A segment after a close goes on from where the closed one began.
        result.startNewSubPath (start);
        open = true;
    };

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                // Only remembered here: a further move overwrites it and the end of the path
                // discards it, so a lone point never reaches the result.
                moveTarget = { it.x1, it.y1 };
                movePending = true;
                open = false;
                break;
            case juce::Path::Iterator::lineTo:
                beginSegment();
                result.lineTo (it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                beginSegment();
                result.quadraticTo (it.x1, it.y1, it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                beginSegment();
                result.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                // With no segment since the last move or close there is nothing to close, and the
                // command is left out.
                if (open)
                    result.closeSubPath();

                open = false;
                movePending = false;
                break;
        }
    }

    return result;
}

juce::var pointToVar (juce::Point<float> p)
{
    juce::Array<juce::var> a;
    a.add ((double) p.x, (double) p.y);
    return a;
}

float sanitisedAngle (const juce::var& v)
{
    // The sanitiser changes its argument in place, hence the local copy.
    auto f = number (v);
    FloatSanitizers::sanitizeSingle (f);
    return f;
}
// The dependency steps along an arc by small angles: past a full turn an arc draws itself over
// again, and at large start angles a float step adds nothing, so the arc never ends. The start
// is taken within one turn and the span at most one turn either way.
std::pair<float, float> arcAngles (float from, float to)
{
    constexpr auto turn = juce::MathConstants<float>::twoPi;
    // The difference is taken in double and limited before the start is reduced, so the span still
    // reflects the angles as given. From 7 to 20 the span of 13 becomes 6.283 and the start 0.717,
    // which returns about (0.717, 7.0). A negative start keeps its sign through fmod.
    const auto span = juce::jlimit (-turn, turn, (float) ((double) to - (double) from));
    const auto start = (float) std::fmod ((double) from, (double) turn);
    return { start, start + span };
}
} // namespace

// Each function is registered with its argument count and reads a[0] up to that count less one
// without checking, so the count and the indices must change together. Functions without a result
// return an empty var.
PathObject::PathObject (Processor* owner) : ConstScriptingObject (owner, 0)
{
    addFunction ("loadFromData", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadFromData (a[0]); return {}; });
    addFunction ("closeSubPath", 0, [] (ApiClass& c, A) -> juce::var { self (c).path.closeSubPath(); return {}; });
    addFunction ("clear", 0, [] (ApiClass& c, A) -> juce::var { self (c).path.clear(); return {}; });
    addFunction ("startNewSubPath", 2, [] (ApiClass& c, A a) -> juce::var { self (c).path.startNewSubPath (number (a[0]), number (a[1])); return {}; });
    addFunction ("lineTo", 2, [] (ApiClass& c, A a) -> juce::var { self (c).path.lineTo (number (a[0]), number (a[1])); return {}; });

    addFunction ("quadraticTo", 4, [] (ApiClass& c, A a) -> juce::var {
        self (c).path.quadraticTo (number (a[0]), number (a[1]), number (a[2]), number (a[3]));
        return {};
    });

    addFunction ("cubicTo", 4, [] (ApiClass& c, A a) -> juce::var {
        // The two control points come as arrays but the end point as two plain numbers, which is
        // why four arguments describe three points.
        self (c).path.cubicTo (arrayPoint (a[0]), arrayPoint (a[1]), { number (a[2]), number (a[3]) });
        return {};
    });

    addFunction ("addQuadrilateral", 4, [] (ApiClass& c, A a) -> juce::var {
        const auto p1 = arrayPoint (a[0]), p2 = arrayPoint (a[1]), p3 = arrayPoint (a[2]), p4 = arrayPoint (a[3]);
        self (c).path.addQuadrilateral (p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
        return {};
    });

    addFunction ("addArc", 3, [] (ApiClass& c, A a) -> juce::var {
        const auto r = rectangleFromVar (a[0]);
        const auto [from, to] = arcAngles (sanitisedAngle (a[1]), sanitisedAngle (a[2]));
        // The rectangle's centre and half sides give the ellipse the arc lies on. The final true
        // starts a new sub-path, so no line joins the arc to what was drawn before.
        self (c).path.addCentredArc (r.getCentreX(), r.getCentreY(), r.getWidth() * 0.5f, r.getHeight() * 0.5f, 0.0f, from, to, true);
        return {};
    });

    addFunction ("addEllipse", 1, [] (ApiClass& c, A a) -> juce::var { self (c).path.addEllipse (rectangleFromVar (a[0])); return {}; });
    addFunction ("addRectangle", 1, [] (ApiClass& c, A a) -> juce::var { self (c).path.addRectangle (rectangleFromVar (a[0])); return {}; });

    addFunction ("addRoundedRectangle", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).path.addRoundedRectangle (rectangleFromVar (a[0]), number (a[1]));
        return {};
    });

    addFunction ("addRoundedRectangleCustomisable", 3, [] (ApiClass& c, A a) -> juce::var {
        const auto r = rectangleFromVar (a[0]);
        const auto size = arrayPoint (a[1]);
        const auto* flags = a[2].getArray();
        // A flag the array does not hold leaves its corner square, as a value that is no array
        // leaves all four.
        const auto flag = [flags] (int i) { return flags != nullptr && i < flags->size() && (bool) flags->getReference (i); };
        // The flags go in the order top left, top right, bottom left, bottom right: [true, false,
        // true] rounds the two left corners only.
        self (c).path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), size.x, size.y, flag (0), flag (1), flag (2), flag (3));
        return {};
    });

    addFunction ("addTriangle", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).path.addTriangle (arrayPoint (a[0]), arrayPoint (a[1]), arrayPoint (a[2]));
        return {};
    });

    addFunction ("addPolygon", 4, [] (ApiClass& c, A a) -> juce::var {
        const auto centre = pointFromVar (a[0]);
        // The limit lies one above the maximum so that an excessive count can still be told from
        // exactly 4096: 5000 arrives as 4097, is reported and draws nothing.
        const auto numSides = limitedIntFromVar (a[1], 0, maxPolygonSides + 1);
        const auto radius = number (a[2]), angle = number (a[3]);

        if (numSides > maxPolygonSides)
            reportScriptError (self (c).getOwningProcessor(), "Path.addPolygon(): more than ", maxPolygonSides, " sides");

        // This also keeps zero out of the division below. Two sides pass and give a line there and
        // back.
        if (numSides <= 1 || numSides > maxPolygonSides)
            return {};

        auto& p = self (c).path;
        const auto step = juce::MathConstants<float>::twoPi / (float) numSides;

        for (int i = 0; i < numSides; ++i)
        {
            // Sine for x and minus cosine for y put the first corner straight above the centre at
            // angle 0 and go clockwise on screen. Four sides of radius 10 around (0, 0) give (0,
            // -10), (10, 0), (0, 10) and (-10, 0), up to rounding.
            const auto x = angle + (float) i * step;
            const juce::Point<float> corner (centre.x + radius * std::sin (x), centre.y - radius * std::cos (x));

            if (i == 0)
                p.startNewSubPath (corner);
            else
                p.lineTo (corner);
        }

        p.closeSubPath();
        return {};
    });

    addFunction ("addArrow", 5, [] (ApiClass& c, A a) -> juce::var {
        self (c).path.addArrow ({ pointFromVar (a[0]), pointFromVar (a[1]) }, number (a[2]), number (a[3]), number (a[4]));
        return {};
    });

    addFunction ("addStar", 5, [] (ApiClass& c, A a) -> juce::var {
        // Unlike addPolygon, a count above the maximum is limited without a report, and the star
        // is still added.
        self (c).path.addStar (pointFromVar (a[0]), limitedIntFromVar (a[1], 0, maxPolygonSides), number (a[2]), number (a[3]), number (a[4]));
        return {};
    });

    addFunction ("scaleToFit", 5, [] (ApiClass& c, A a) -> juce::var {
        auto& shape = self (c).path;
        const auto x = number (a[0]), y = number (a[1]);
        const auto t = shape.getTransformToScaleToFit (x, y, number (a[2]), number (a[3]), (bool) a[4]);

        // A side without extent, or too thin for its scale, is moved there and not scaled.
        shape.applyTransform (isFiniteTransform (t) ? t : juce::AffineTransform::translation (x - shape.getBounds().getX(), y - shape.getBounds().getY()));
        return {};
    });

    addFunction ("roundCorners", 1, [] (ApiClass& c, A a) -> juce::var {
        auto& p = self (c).path;
        // The rounded path is built completely from the cleaned copy before it replaces the one it
        // was made from.
        p = withoutLoneCommands (p).createPathWithRoundedCorners (number (a[0]));
        return {};
    });

    addFunction ("getPointOnPath", 1, [] (ApiClass& c, A a) -> juce::var {
        return pointToVar (self (c).path.getPointAlongPath (number (a[0]), juce::AffineTransform(), 0.6f));
    });

    addFunction ("getIntersection", 3, [] (ApiClass& c, A a) -> juce::var {
        const auto start = pointFromVar (a[0]), end = pointFromVar (a[1]);
        // At ordinary coordinates the small lift of the start keeps a line with equal ends from
        // having no length.
        const juce::Line<float> line (start.x, start.y - 0.001f, end.x, end.y);
        auto& p = self (c).path;

        // A miss returns false and a hit an [x, y] array, so scripts have to test the result
        // before indexing it.
        if (! p.intersectsLine (line, 1.0f))
            return false;

        const auto keepOutside = (bool) a[2];
        // For a line that starts inside the path and ends outside, both settings yield the
        // crossing: the outside section starts there and the inside section ends there. That is
        // why the end returned depends on the flag.
        const auto clipped = p.getClippedLine (line, keepOutside);
        return pointToVar (keepOutside ? clipped.getStart() : clipped.getEnd());
    });

    addFunction ("contains", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).path.contains (pointFromVar (a[0])); });
    addFunction ("getBounds", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getBounds (number (a[0])); });
    addFunction ("getLength", 0, [] (ApiClass& c, A) -> juce::var { return (double) self (c).path.getLength (juce::AffineTransform(), 1.0f); });

    addFunction ("createStrokedPath", 2, [] (ApiClass& c, A a) -> juce::var {
        // The new object has no owner until this var takes the first counted reference to it.
        return juce::var (static_cast<juce::ReferenceCountedObject*> (self (c).createStrokedPath (a[0], a[1])));
    });

    addFunction ("toString", 0, [] (ApiClass& c, A) -> juce::var { return self (c).path.toString(); });
    addFunction ("toBase64", 0, [] (ApiClass& c, A) -> juce::var { return self (c).toBase64(); });

    addFunction ("fromString", 1, [] (ApiClass& c, A a) -> juce::var {
        auto& p = self (c).path;
        // The old outline goes before the text is read, so a rejected text leaves the path empty
        // and does not bring the former one back. The winding is reset as well, so a text that
        // names none does not inherit it.
        p.clear();
        p.setUsingNonZeroWinding (true);
        p.restoreFromString (a[0].toString());

        if (! holdsDrawnCoordinatesOnly (p))
        {
            p.clear();
            reportScriptError (self (c).getOwningProcessor(), "Path.fromString(): the text holds a coordinate that is no finite number or past " + juce::String ((int) largestStoredPathCoordinate));
        }

        return {};
    });
}

juce::String PathObject::getDebugValue() const
{
    auto* owner = getOwningProcessor();
    // The bounds text is made inside the function passed on, so the path is read only if and when
    // that function is called.
    return debugValue.read (owner != nullptr ? owner->getMainController() : nullptr, [this] { return path.getBounds().toString(); });
}

// Accepts path text, an array of byte values or another path object. Anything else returns without
// a change or a report; the first two go through checked loaders whose non-empty result is the
// error to report.
void PathObject::loadFromData (const juce::var& data)
{
    juce::String error;

    if (data.isString())
    {
        error = loadCheckedPathText (path, data.toString());
    }
    else if (auto* given = data.getArray())
    {
        juce::Array<juce::var> ordered;
        const auto* a = &SharedArrays::forWalk (*given, ordered);
        // One byte per element, and the loop below fills them all. Values outside 0 to 255 wrap:
        // 256 is stored as 0 and -1 as 255.
        juce::MemoryBlock mb ((size_t) a->size());

        for (int i = 0; i < a->size(); ++i)
            static_cast<juce::uint8*> (mb.getData())[i] = (juce::uint8) (int) a->getReference (i);

        error = loadCheckedPathData (path, mb.getData(), mb.getSize());
    }
    else
    {
        // Copies the outline, so later changes to either object do not show in the other. Passing
        // the object itself changes nothing.
        if (auto* other = dynamic_cast<PathObject*> (data.getObject()); other != nullptr && other != this)
            path = other->path;

        return;
    }

    if (error.isNotEmpty())
        reportScriptError (getOwningProcessor(), "Path.loadFromData(): ", error);
}

juce::String PathObject::toBase64() const
{
    juce::MemoryOutputStream out;
    path.writePathToStream (out);
    // This is JUCE's own encoding, which puts the byte count and a dot before the data and uses
    // its own alphabet, so ordinary Base64 decoders cannot read it.
    return out.getMemoryBlock().toBase64Encoding();
}

juce::var PathObject::getBounds (float scaleFactor) const
{
    // Scaling is about the origin, so the position changes with the size: (10, 20, 30, 40) at
    // factor 2 becomes (20, 40, 60, 80).
    const auto b = path.getBounds().transformedBy (juce::AffineTransform::scale (scaleFactor));
    return rectangleToVar (b);
}

// Returns a fresh object without a reference count of its own; the caller has to take the
// reference. The stroke is solid when the dash data is no array, is empty or is refused.
PathObject* PathObject::createStrokedPath (const juce::var& strokeData, const juce::var& dotData) const
{
    auto* result = new PathObject (getOwningProcessor());
    const auto stroke = strokeTypeFromVar (strokeData);

    auto* dots = dotData.getArray();
    juce::HeapBlock<float> lengths;
    double total = 0.0;

    if (dots != nullptr && ! dots->isEmpty())
    {
        // The block starts uninitialised; the loop writes every slot, turning negative lengths
        // into 0, and sums them for the check below.
        lengths.allocate ((size_t) dots->size(), false);

        for (int i = 0; i < dots->size(); ++i)
            total += (lengths[i] = juce::jmax (0.0f, number (dots->getReference (i))));

        // The zero test comes first and guards the division. The rest estimates the dash count as
        // pattern repeats times entries: a path of 1000 with [10, 5] needs about 133, while
        // [0.001, 0.001] would need 1000000 and is refused.
        if (total <= 0.0 || (double) path.getLength() / total * (double) dots->size() > maxDashes)
        {
            reportScriptError (getOwningProcessor(), "Path.createStrokedPath(): the dashes are too short for the path (at most ", (int) maxDashes, " dashes), the path is stroked without them");
            // Clearing the pointer is what sends the code below to the solid stroke.
            dots = nullptr;
        }
    }

    if (dots != nullptr && ! dots->isEmpty())
        stroke.createDashedStroke (result->path, path, lengths, dots->size(), juce::AffineTransform(), 1.0f);
    else
        stroke.createStrokedPath (result->path, path, juce::AffineTransform(), 1.0f);

    // The two lone points draw nothing but stretch the result's bounds to cover at least those of
    // the source, for example when dashes leave gaps at its edges. They must follow the stroking,
    // which clears its destination first. A later roundCorners() on the result drops them.
    const auto b = path.getBounds();
    result->path.startNewSubPath (b.getTopLeft());
    result->path.startNewSubPath (b.getBottomRight());
    return result;
}
} // namespace norvo::ScriptingObjects

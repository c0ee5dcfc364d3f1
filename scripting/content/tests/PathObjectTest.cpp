/*
 * Checks the script path object from both sides: scripts build and change paths, and the tests
 * read back script results, console reports or the juce::Path underneath. Each test first passes
 * init a script whose constants hold the paths, then works on them through eval and execute.
 * pathOf leads from a script value to the C++ object. The constants outlive single calls, so what
 * one row of a case table does to a path is still there for the next row unless that row clears or
 * refills it.
 */
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/tests/GraphicsTestSupport.h"

namespace norvo::test
{
namespace
{
using PathObjectTest = GraphicsTest;

// Gives null for a value that holds no object or an object of another type. The pointer owns
// nothing: it outlives the temporary var because the script's constant still holds the path.
ScriptingObjects::PathObject* pathOf (const juce::var& v)
{
    return dynamic_cast<ScriptingObjects::PathObject*> (v.getObject());
}
} // namespace

TEST_F (PathObjectTest, TheBase64FormAndTheByteArrayRestoreTheSamePath)
{
    auto& p = init ("const a = Content.createPath();\n"
                    "a.startNewSubPath(10, 10);\na.lineTo(20, 10);\na.lineTo(20, 30);\na.closeSubPath();\n"
                    "a.quadraticTo(1, 2, 3, 4);\n"
                    "const b = Content.createPath();\nb.loadFromData(a.toBase64());\n"
                    "const c = Content.createPath();\nc.loadFromData(a);\n");
    const auto text = eval (p, "a.toString()").toString();
    EXPECT_EQ (eval (p, "b.toString()").toString(), text);
    EXPECT_EQ (eval (p, "c.toString()").toString(), text);

    auto* a = pathOf (eval (p, "a"));
    ASSERT_NE (a, nullptr);
    juce::MemoryOutputStream bytes;
    a->getPath().writePathToStream (bytes);
    juce::StringArray values;

    // The bytes become a script array literal of decimal numbers. Reading them as uint8 keeps them
    // within 0 to 255; as a signed char, 200 would be written as -56.
    for (size_t i = 0; i < bytes.getDataSize(); ++i)
        values.add (juce::String ((int) static_cast<const juce::uint8*> (bytes.getData())[i]));

    EXPECT_EQ (execute (p, "const d = Content.createPath();\nd.loadFromData([" + values.joinIntoString (",") + "]);", "d.toString()").toString(), text);

    // The MemoryBlock text form, not RFC 4648: a decimal byte count and a point come first.
    EXPECT_TRUE (eval (p, "a.toBase64()").toString().startsWith (juce::String ((int) bytes.getDataSize()) + "."));

    // Here c is both source and target, so clearing the target before reading the source would
    // lose the path.
    eval (p, "c.loadFromData(c)");
    eval (p, "c.loadFromData(5)");
    EXPECT_EQ (eval (p, "c.toString()").toString(), text) << "the path itself and a number change nothing";
}

TEST_F (PathObjectTest, BadPathDataIsReportedAndLeavesTheBadPathCleared)
{
    auto& p = init ("const a = Content.createPath();\na.addRectangle([0, 0, 10, 10]);\n");

    struct Case
    {
        const char* data;
        const char* report;
    };

    // The byte in a report is the offset where the refused item begins. A start command takes byte
    // 0, its x bytes 1 to 4 and its y bytes 5 to 8, so a bad x is reported at 1 and a bad y at 5.
    // The three-byte row stops inside x, yet its report names byte 0, where the command began.
    const Case cases[] = {
        { "\"no base 64 at all\"", "Path.loadFromData(): the text is no base-64 path data" },
        { "[120, 1, 2]", "Path.loadFromData(): the path data holds an unknown command at byte 0" },
        { "[109, 0, 0]", "Path.loadFromData(): the path data ends inside a command at byte 0" },
        { "[109, 0, 0, 128, 127, 0, 0, 0, 0]", "Path.loadFromData(): the path data holds a coordinate that is no finite number at byte 1" },
        { "[109, 0, 0, 0, 0, 94, 208, 50, 79]", "Path.loadFromData(): the path data holds a coordinate past 16777216 at byte 5" },
    };

    for (const auto& c : cases)
    {
        // The row before left the path empty, so the rectangle is added again; without it a length
        // of zero would prove nothing about this load.
        execute (p, "a.addRectangle([0, 0, 10, 10]);\na.loadFromData(" + juce::String (c.data) + ");", "0");
        EXPECT_TRUE ((bool) eval (p, "a.getLength() == 0")) << c.data;
        EXPECT_TRUE (consoleShows (c.report)) << c.report;
    }

    // The string form's numbers are read as floats, where 1e39 is infinite.
    for (const auto* text : { "m 0 0 l 3e9 1", "m 0 0 l 1e39 1" })
    {
        execute (p, juce::String ("a.addRectangle([0, 0, 10, 10]);\na.fromString(\"") + text + "\");", "0");
        EXPECT_TRUE ((bool) eval (p, "a.getLength() == 0")) << text;
    }

    EXPECT_TRUE (consoleShows ("Path.fromString(): the text holds a coordinate that is no finite number or past 16777216"));
}

// Shapes a script can build that rounding used to turn into a broken path (a draw then read past
// its end): every one rounds, draws and keeps the corners it has.
TEST_F (PathObjectTest, RoundedCornersOfOddShapesDrawAndKeepTheirOutline)
{
    auto& p = init ("const a = Content.createPath();\n");

    struct Case
    {
        const char* commands;
        bool hasArea;
        // A pixel that must be painted when the shape has an area. The row with the quadratic
        // needs its own: at x = 30 the curve is at y = 15, so (30, 5) lies outside, while at x =
        // 35 the filled part runs from about y = 9 to 35 and holds (35, 20).
        juce::Point<int> inside { 30, 5 };
    };

    const Case cases[] = {
        { "a.startNewSubPath(0, 0); a.lineTo(40, 0); a.lineTo(40, 40); a.closeSubPath(); a.closeSubPath();", true },
        { "a.startNewSubPath(0, 0); a.closeSubPath(); a.closeSubPath();", false },
        { "a.startNewSubPath(5, 5);", false },
        { "a.startNewSubPath(0, 0); a.lineTo(40, 0); a.lineTo(40, 40); a.closeSubPath(); a.lineTo(0, 40); a.lineTo(10, 40); a.closeSubPath();", true },
        { "a.startNewSubPath(0, 0); a.lineTo(40, 0); a.closeSubPath(); a.startNewSubPath(9, 9); a.startNewSubPath(0, 0); a.quadraticTo(20, 40, 40, 0); "
          "a.lineTo(40, 40); a.closeSubPath(); a.closeSubPath(); a.startNewSubPath(1, 1);",
          true,
          { 35, 20 } },
        { "a.addRectangle([0, 0, 40, 40]); a.closeSubPath(); a.addTriangle([0, 0], [40, 0], [0, 40]); a.closeSubPath();", true },
    };

    for (const auto& c : cases)
    {
        execute (p, juce::String ("a.clear(); ") + c.commands, "0");

        // The path is built once per row, so 1e38 rounds the outline that radius 3 left.
        for (const auto radius : { "3", "1e38" })
        {
            execute (p, juce::String ("a.roundCorners(") + radius + ");", "0");
            const auto& path = pathOf (eval (p, "a"))->getPath();

            juce::Path::Iterator it (path);
            int elements = 0;

            while (it.next())
                ++elements;

            // juce::Path::isEmpty looks for a line or curve and passes over starts and closes, so
            // a lone start counts as empty.
            EXPECT_EQ (path.isEmpty(), ! c.hasArea) << c.commands;
            EXPECT_TRUE (path.getBounds().isFinite()) << c.commands;

            juce::Image image (juce::Image::ARGB, 48, 48, true);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.fillPath (path);
            g.strokePath (path, juce::PathStrokeType (2.0f));

            if (c.hasArea)
            {
                EXPECT_GT (elements, 2) << c.commands;
                EXPECT_GT (image.getPixelAt (c.inside.x, c.inside.y).getAlpha(), 0) << c.commands << " at " << radius;
            }
        }
    }
}

// Dashes that sum to nothing, or are so short that one path would need millions of them, stroke
// the path without dashes and say so, instead of never ending; sound dashes still cut the line.
TEST_F (PathObjectTest, DashesTooShortForThePathStrokeItWithoutThemAndAreReported)
{
    auto& p = init ("const a = Content.createPath();\na.startNewSubPath(0, 0);\na.lineTo(1000, 0);\n");
    const juce::String report ("Path.createStrokedPath(): the dashes are too short for the path (at most 100000 dashes)");

    // The limit depends on the line's length: 1000 units at 0.0001 a dash come to ten million
    // pieces, far past 100000, while 10 and 10 give about a hundred. The zero dash in the last row
    // is accepted, since its pair still advances by 10.
    const struct
    {
        const char* dashes;
        bool refused;
    } cases[] = {
        { "[0, 0]", true },
        { "[-5, -5]", true },
        { "[Math.sqrt(-1), 0]", true },
        { "[0.0001, 0.0001]", true },
        { "[10, 10]", false },
        { "[0, 10]", false },
    };

    for (const auto& c : cases)
    {
        const auto stroked = execute (p, "var s = a.createStrokedPath(2, " + juce::String (c.dashes) + ");", "s.getLength()");
        const auto plain = eval (p, "a.createStrokedPath(2, []).getLength()");
        // Equal outline lengths mean the dashes were dropped. The plain line, 1000 by 2, has an
        // outline of about 2004, whereas fifty dashes of 10 come to about 1200.
        EXPECT_EQ ((double) stroked == (double) plain, c.refused) << c.dashes;
    }

    EXPECT_TRUE (consoleShows (report));
}

TEST_F (PathObjectTest, TheStringFormWritesEachCommandOnceAndKeepsTheWindingRule)
{
    auto& p = init ("const a = Content.createPath();\na.startNewSubPath(0, 0);\na.lineTo(10, 0);\na.lineTo(10, 10);\na.closeSubPath();\n"
                    "const e = Content.createPath();\ne.fromString(\"a m 0 0 l 5 0 5 5 z\");\n");
    const auto text = eval (p, "a.toString()").toString();
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    // Token 0 is m and its x and y fill tokens 1 and 2, so l stands at 3. The second point follows
    // the first as bare numbers.
    EXPECT_EQ (tokens.indexOf ("m"), 0) << text;
    EXPECT_EQ (tokens.indexOf ("l"), 3) << text;
    EXPECT_EQ (tokens.indexOf ("l", false, 4), -1) << "the second line repeats the command: " << text;
    EXPECT_EQ (tokens[tokens.size() - 1], "z") << text;

    EXPECT_TRUE (eval (p, "e.toString()").toString().startsWith ("a ")) << "even-odd winding comes back";
    EXPECT_FALSE (pathOf (eval (p, "e"))->getPath().isUsingNonZeroWinding());
}

TEST_F (PathObjectTest, MeasuresBoundsPointsAndIntersections)
{
    auto& p = init ("const a = Content.createPath();\na.startNewSubPath(10, 10);\na.lineTo(20, 30);\n"
                    "const poly = Content.createPath();\npoly.addPolygon([50, 50], 4, 10, 0);\n"
                    "const box = Content.createPath();\nbox.addRectangle([0, 0, 10, 10]);\n"
                    "const empty = Content.createPath();\nconst stroked = empty.createStrokedPath(2, []);\n");
    // The path spans x 10 to 20 and y 10 to 30. Scale 2 doubles position and size alike, so [10,
    // 10, 10, 20] becomes [20, 20, 20, 40].
    EXPECT_EQ (juce::JSON::toString (eval (p, "a.getBounds(2)"), true), "[20.0, 20.0, 20.0, 40.0]");
    EXPECT_EQ (juce::JSON::toString (eval (p, "poly.getPointOnPath(0)"), true), "[50.0, 40.0]") << "the first corner lies above the centre";
    EXPECT_TRUE ((bool) eval (p, "box.contains([5, 5])"));
    EXPECT_FALSE ((bool) eval (p, "box.contains([15, 5])"));

    const auto miss = eval (p, "box.getIntersection([20, 20], [30, 30], false)");
    // A miss gives false and a hit an array. The type is checked first because an undefined result
    // would also convert to false.
    EXPECT_TRUE (miss.isBool());
    EXPECT_FALSE ((bool) miss);
    EXPECT_TRUE (eval (p, "box.getIntersection([5, 5], [5, 20], true)").isArray());

    int numStarts = 0, numOthers = 0;

    for (juce::Path::Iterator it (pathOf (eval (p, "stroked"))->getPath()); it.next();)
    {
        const bool isStart = it.elementType == juce::Path::Iterator::startNewSubPath && it.x1 == 0.0f && it.y1 == 0.0f;
        (isStart ? numStarts : numOthers)++;
    }

    EXPECT_EQ (numStarts, 2) << "an empty path strokes to its two bounds starts at (0, 0)";
    EXPECT_EQ (numOthers, 0);
    EXPECT_NEAR ((double) eval (p, "box.getLength()"), 40.0, 1e-4);
}

// A flat path has no scale along its flat side: scaled to fit, it is moved to the area's corner
// and keeps its points.
TEST_F (PathObjectTest, AFlatPathScaledToFitIsMovedAndKeepsItsPoints)
{
    auto& p = init ("const flat = Content.createPath();\nflat.startNewSubPath(10, 10);\nflat.lineTo(30, 10);\n");
    execute (p, "flat.scaleToFit(100, 200, 50, 50, false);", "0");
    // Fitting the width would stretch 20 to 50. The expected 20 shows that a height of zero stops
    // the scaling on both axes.
    EXPECT_EQ (juce::JSON::toString (eval (p, "flat.getBounds(1)"), true), "[100.0, 200.0, 20.0, 0.0]");
}
// The dependency steps along an arc by small angles, so a huge start never moved on and a huge
// span drew millions of turns: both end, as the turn they draw.
TEST_F (PathObjectTest, ArcsWithHugeAnglesEndAsTheTurnTheyDraw)
{
    struct Case
    {
        const char* angles;
        const char* bounds;
    };

    // Angles run clockwise from the top, so 0 to pi draws the right half: x 10 to 20 and y 0 to
    // 20. An empty bounds text leaves the box unchecked, and that row tests only the length.
    const Case cases[] = { { "0, 3.14159265", "[10, 0, 10, 20]" },
                           { "0, 16777216", "[0, 0, 20, 20]" },
                           { "16777216, 16777217", "" },
                           { "-1e9, 1e9", "[0, 0, 20, 20]" },
                           { "1e38, -1e38", "[0, 0, 20, 20]" } };

    auto& p = init ("const arc = Content.createPath();\n");

    for (const auto& c : cases)
    {
        eval (p, "arc.clear()");
        eval (p, juce::String ("arc.addArc([0, 0, 20, 20], ") + c.angles + ")");
        juce::StringArray rounded;
        const auto measured = eval (p, "arc.getBounds(1)");
        ASSERT_TRUE (measured.isArray()) << c.angles;

        // The loop walks the array that measured holds, so the var has to stay alive until the
        // loop ends.
        for (const auto& v : *measured.getArray())
            rounded.add (juce::String (juce::roundToInt ((double) v)));

        const auto bounds = "[" + rounded.joinIntoString (", ") + "]";

        if (juce::String (c.bounds).isNotEmpty())
        {
            EXPECT_EQ (bounds, c.bounds) << c.angles;
        }

        // One turn of radius 10 is about 62.8 long and two are about 125.7, so 70 tells them
        // apart.
        EXPECT_LT (pathOf (eval (p, "arc"))->getPath().getLength(), 70.0f) << c.angles << ": at most one turn";
    }
}

// Corner flags missing from a shorter array leave those corners square, as flags that are no array
// leave all four: what lies past the array's end is never read. The first array keeps the bytes
// of three more true flags in its storage, past its end.
TEST_F (PathObjectTest, CornerFlagsMissingFromAShortArrayLeaveThoseCornersSquare)
{
    juce::var flags (juce::Array<juce::var> { true, true, true, true });
    // clearQuick sets the size to zero but keeps the storage, which clear would free. It is done
    // on the var's own array, since making a var from an array copies only the elements in use.
    flags.getArray()->clearQuick();
    flags.getArray()->add (true);
    mc.getGlobalVariableObject()->setProperty ("flags", flags);

    auto& p = init ("const a = Content.createPath();\nconst b = Content.createPath();\n");

    struct Case
    {
        const char* given;
        const char* same;
    };

    const Case cases[] = {
        { "Globals.flags", "[true, false, false, false]" },
        { "[true]", "[true, false, false, false]" },
        { "[false, true]", "[false, true, false, false]" },
        { "[]", "[false, false, false, false]" },
        { "5", "[false, false, false, false]" },
        { "[true, true, true, true, true]", "[true, true, true, true]" },
    };

    for (const auto& c : cases)
    {
        // Clearing first leaves one rectangle in each path, so equal text means the given flags
        // act like the full set of four.
        const auto add = [] (const char* path, const juce::String& corners) {
            return juce::String (path) + ".clear();\n" + path + ".addRoundedRectangleCustomisable([0, 0, 40, 30], [8, 8], " + corners + ");\n";
        };

        EXPECT_TRUE ((bool) execute (p, add ("a", c.given) + add ("b", c.same), "a.toString() == b.toString()")) << c.given;
    }
}
} // namespace norvo::test

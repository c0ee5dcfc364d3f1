#include "scripting/content/tests/GraphicsTestSupport.h"

#include "tests/support/MalformedPathData.h"
#include "tests/support/Mutator.h"

#include <cmath>

namespace norvo::test
{
namespace
{
// Numbers a script can hand a draw call: the int and float limits, huge radii and counts, NaN
// and the infinities.
const char* const hostileNumbers[] = { "0", "-1", "0.5", "3", "100000", "1e9", "-1e9", "2147483647", "-2147483648",
                                       "4294967296", "1e38", "-1e38", "1e300", "(0 / 0)", "(1 / 0)", "(-1 / 0)" };

// Each call with "#" where a number goes; "g" is the graphics object, "p" a path.
const char* const drawCalls[] = {
    "g.fillAll(#)",
    "g.setColour(#)",
    "g.setOpacity(#)",
    "g.fillRect([#, #, #, #])",
    "g.drawRect([#, #, #, #], #)",
    "g.drawRoundedRectangle([#, #, #, #], #, #)",
    "g.fillRoundedRectangle([#, #, #, #], {CornerSize: #, Rounded: [1, 0, 1, 0]})",
    "g.drawLine(#, #, #, #, #)",
    "g.drawHorizontalLine(#, #, #)",
    "g.drawVerticalLine(#, #, #)",
    "g.setFont(\"Arial\", #)",
    "g.setFontWithSpacing(\"Arial\", #, #)",
    "g.drawText(\"text\", [#, #, #, #])",
    "g.drawAlignedText(\"text\", [#, #, #, #], \"left\")",
    "g.drawAlignedTextShadow(\"text\", [#, #, #, #], \"centred\", {Colour: 0xFF000000, Offset: [#, #], Radius: #})",
    "g.drawFittedText(\"some text\", [#, #, #, #], \"centred\", #, #)",
    "g.drawMultiLineText(\"a\\nb\", [#, #], #, \"left\", #)",
    "g.setGradientFill([0xFF000000, #, #, 0xFFFFFFFF, #, #, false])",
    "g.drawEllipse([#, #, #, #], #)",
    "g.fillEllipse([#, #, #, #])",
    "g.drawDropShadow([#, #, #, #], 0xFF000000, #)",
    "g.drawDropShadowFromPath(p, [#, #, #, #], 0xFF000000, #, [#, #])",
    "g.addDropShadowFromAlpha(0xFF000000, #)",
    "g.drawTriangle([#, #, #, #], #, #)",
    "g.fillTriangle([#, #, #, #], #)",
    "g.fillPath(p, [#, #, #, #])",
    "g.drawPath(p, [#, #, #, #], #)",
    "g.drawPath(p, [#, #, #, #], {Thickness: #, EndCapStyle: #, JointStyle: #})",
    "g.rotate(#, [#, #])",
    "g.beginLayer(false)",
    "g.endLayer()",
    "g.gaussianBlur(#)",
    "g.boxBlur(#)",
    "g.addNoise(#)",
    "g.addNoise({alpha: #, scaleFactor: #, area: [#, #, #, #], monochromatic: true})",
    "g.applyMask(p, [#, #, #, #], false)",
    "g.flip(true, [#, #, #, #])",
    "g.applyHSL(#, #, #)",
    "g.applyGamma(#)",
    "g.applySharpness(#)",
    "g.applyVignette(#, #, #)",
    "g.beginBlendLayer(\"Multiply\", #)",
    "g.drawRepaintMarker(\"x\")",
    "p.clear()",
    "p.startNewSubPath(#, #)",
    "p.lineTo(#, #)",
    "p.quadraticTo(#, #, #, #)",
    "p.cubicTo([#, #], [#, #], #, #)",
    "p.addArc([#, #, #, #], #, #)",
    "p.addEllipse([#, #, #, #])",
    "p.addRoundedRectangle([#, #, #, #], #)",
    "p.addTriangle([#, #], [#, #], [#, #])",
    "p.addPolygon([#, #], #, #, #)",
    "p.addStar([#, #], #, #, #, #)",
    "p.addArrow([#, #], [#, #], #, #, #)",
    "p.roundCorners(#)",
    "p.scaleToFit(#, #, #, #, false)",
    "p.closeSubPath()",
    "p.fromString(\"m # # l # # q # # # # c # # # # # # z\")",
    "p.loadFromData(\"@\")",
    "p.loadFromData([@])",
    "p.loadFromData(\"%\")",
};

// Finite coordinates a stored path may hold that no script call makes: past an int, past the
// renderer's fixed point, the float limits.
const float storedCoordinates[] = { 0.0f, 5.0f, -7.5f, 16777217.0f, 2147483648.0f, -2147483648.0f, 3.0e9f, -3.0e9f, 1.0e20f, -1.0e30f, 3.4e38f, -3.4e38f };

// A path in its stored form: a few sub-paths of lines and curves through such coordinates.
juce::MemoryBlock storedPath (juce::Random& random)
{
    const auto coordinate = [&random] { return storedCoordinates[random.nextInt ((int) std::size (storedCoordinates))]; };
    juce::Path path;

    for (int n = 1 + random.nextInt (4); --n >= 0;)
    {
        path.startNewSubPath (coordinate(), coordinate());
        path.lineTo (coordinate(), coordinate());
        path.quadraticTo (coordinate(), coordinate(), coordinate(), coordinate());
        path.cubicTo (coordinate(), coordinate(), coordinate(), coordinate(), coordinate(), coordinate());

        if (random.nextBool())
            path.closeSubPath();
    }

    juce::MemoryOutputStream out;
    path.writePathToStream (out);
    return out.getMemoryBlock();
}

juce::String withNumbers (juce::String call, juce::Random& random)
{
    juce::String result;

    for (auto c : call)
    {
        if (c == '#')
        {
            result << hostileNumbers[random.nextInt ((int) std::size (hostileNumbers))];
        }
        else if (c == '%')
        {
            const auto malformed = norvo::test::malformedPathTexts();
            result << malformed[(size_t) random.nextInt ((int) malformed.size())].text;
        }
        else if (c == '@')
        {
            const auto stored = storedPath (random);

            if (call.contains ("\"@\""))
            {
                result << stored.toBase64Encoding();
            }
            else
            {
                juce::StringArray bytes;

                for (size_t i = 0; i < stored.getSize(); ++i)
                    bytes.add (juce::String ((int) static_cast<const juce::uint8*> (stored.getData())[i]));

                result << bytes.joinIntoString (", ");
            }
        }
        else
            result << juce::String::charToString (c);
    }

    return result;
}

class MalformedDrawCallsFuzzTest : public GraphicsTest
{
};
} // namespace

// Random draw and path calls with hostile numbers, and paths restored from their stored form with
// coordinates no call makes, are recorded and replayed: each call draws or ends with the script's
// error, and every replay ends with the panel's image. The path is kept
// from one input to the next (a "p.clear()" among the calls empties it), so what earlier inputs
// left in it is drawn again.
TEST_F (MalformedDrawCallsFuzzTest, HostileNumbersInDrawCallsRecordAndReplayInBoundedTime)
{
    auto& p = init ("const p = Content.createPath();\np.addRectangle([0, 0, 10, 10]);\n", 64, 48);
    auto* target = panel (p);
    ASSERT_NE (target, nullptr);

    auto* engine = p.getScriptEngine();
    auto& g = target->getGraphics();
    engine->registerNativeObject ("g", juce::var (static_cast<juce::ReferenceCountedObject*> (&g)));

    brindle::test::Mutator mutator (8117);
    auto& random = mutator.getRandom();
    int drawn = 0;

    const auto iterations = brindle::test::fuzzIterations (2000);

    for (int i = iterations; --i >= 0;)
    {
        g.getRecordingHandler().clearRecording();
        juce::StringArray calls;

        for (int n = 1 + random.nextInt (5); --n >= 0;)
            calls.add (withNumbers (drawCalls[random.nextInt ((int) std::size (drawCalls))], random));

        for (const auto& call : calls)
        {
            auto r = juce::Result::ok();
            engine->evaluate (call, &r);

            if (r.failed())
            {
                EXPECT_TRUE (r.getErrorMessage().isNotEmpty()) << call;
            }
        }

        // What a script reads of the path is finite, however it was made.
        auto read = juce::Result::ok();
        const auto bounds = engine->evaluate ("p.getBounds(1.0)", &read);
        ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();

        for (const auto& v : *bounds.getArray())
            ASSERT_TRUE (v.isDouble() && std::isfinite ((double) v)) << calls.joinIntoString ("; ");

        g.getRecordingHandler().flush();
        const auto image = render (*target);
        ASSERT_EQ (image.getWidth(), 64) << calls.joinIntoString ("; ");
        ASSERT_EQ (image.getHeight(), 48) << calls.joinIntoString ("; ");
        drawn += actions (*target).empty() ? 0 : 1;
    }

    EXPECT_GT (drawn, iterations / 20) << "the pass met calls that drew, not only refusals";
}
} // namespace norvo::test

/*
 * Draws icons in code as juce::Path outlines, chosen by name. createPath sanitises the name and
 * looks for it in getIconNames first, then tries the looser rules for prefixes, substrings and
 * container names; makeShape turns the chosen name into geometry with the small helpers above it.
 * Shapes are laid out on a square of about 20 by 20 units with y pointing down and carry no
 * colour, so the caller scales and fills them. A name with no match ends as an empty path, not as
 * an error.
 */
#include "patchgraph/editor/NodeComponentFactory.h"

#include "ui/toolkit/UrlSlug.h"

namespace patchgraph
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Turns a line into the closed outline of a thick pen stroke with rounded joints and ends. The
// icons are filled, so an open arc or curve has to pass through here to look like a line.
juce::Path stroked (const juce::Path& outline, float thickness)
{
    juce::Path p;
    juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (p, outline);
    return p;
}

// A cable end: a ring with a hole.
juce::Path makeDragPath()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addEllipse (5.0f, 5.0f, 10.0f, 10.0f);
    p.setUsingNonZeroWinding (false);
    return p;
}

// The power symbol: an open ring and a bar through its gap.
juce::Path makePowerPath()
{
    juce::Path ring;
    // Angles run clockwise from the top, so the arc starts 36 degrees right of twelve o'clock and
    // ends 36 degrees left of it. The 72 degree gap leaves room for the bar, which is centred on
    // the same x of 10.
    ring.addCentredArc (10.0f, 11.0f, 8.0f, 8.0f, 0.0f, pi * 0.2f, pi * 1.8f, true);
    auto p = stroked (ring, 2.5f);
    p.addRoundedRectangle (8.75f, 0.0f, 2.5f, 10.0f, 1.0f);
    return p;
}

// Three nested squares under the even-odd rule: the outer one fills, the second cuts a hole from 3
// to 17, and the third fills again from 6 to 14.
juce::Path makeMovePath()
{
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.0f, 20.0f, 20.0f, 3.0f);
    p.addRoundedRectangle (3.0f, 3.0f, 14.0f, 14.0f, 2.0f);
    p.addRectangle (6.0f, 6.0f, 8.0f, 8.0f);
    p.setUsingNonZeroWinding (false);
    return p;
}

// Rotates one bar by 45 degrees each way about the centre (10, 10). The thickness spreads evenly
// around y = 10, so 4 gives a bar from 8 to 12. The path keeps the non-zero winding rule, which
// leaves the crossing filled; the even-odd rule would punch it out.
juce::Path makeCrossPath (float thickness)
{
    juce::Path p;
    juce::Path bar;
    bar.addRectangle (-1.0f, 10.0f - thickness * 0.5f, 22.0f, thickness);
    p.addPath (bar, juce::AffineTransform::rotation (pi * 0.25f, 10.0f, 10.0f));
    p.addPath (bar, juce::AffineTransform::rotation (-pi * 0.25f, 10.0f, 10.0f));
    return p;
}

juce::Path makeBoxes (std::initializer_list<juce::Rectangle<float>> boxes)
{
    juce::Path p;

    for (auto b : boxes)
        p.addRoundedRectangle (b, 1.5f);

    return p;
}

// Bars standing on y = 20 whose heights follow half a sine wave, sampled in the middle of each
// step. For a factor of 3 the sines are 0.5, 1 and 0.5, which gives heights of 11, 18 and 11. A
// bar is one unit narrower than its step, to leave a gap, but at least 1 wide.
juce::Path makeOversample (int factor)
{
    juce::Path p;
    const auto n = (float) factor;

    for (int i = 0; i < factor; ++i)
    {
        const auto x = 20.0f * (float) i / n;
        const auto h = 4.0f + 14.0f * std::abs (std::sin (pi * ((float) i + 0.5f) / n));
        p.addRectangle (x + 0.5f, 20.0f - h, juce::jmax (1.0f, 20.0f / n - 1.0f), h);
    }

    return p;
}

// Containers that no header button shows still draw in breadcrumbs; not offered as icons.
const juce::StringArray& getContainerShapeNames()
{
    static const juce::StringArray names { "oversample", "dynamic_blocksize", "offline", "repitch", "no_midi", "sidechain" };
    return names;
}

// Compares names exactly, so the caller sanitises them first. An entry of getIconNames needs a
// branch here: createPath returns this result with no fallback, and a name without a branch would
// draw nothing.
juce::Path makeShape (const juce::String& name)
{
    juce::Path p;

    if (name == "on" || name == "soft_bypass" || name == "branch")
        return makePowerPath();

    if (name == "move" || name == "oldnode")
        return makeMovePath();

    if (name == "goto" || name == "drag")
        return makeDragPath();

    if (name == "close")
        return makeCrossPath (3.0f);

    if (name == "delete")
        return makeCrossPath (4.0f);

    if (name == "fold")
    {
        p.addTriangle (2.0f, 5.0f, 18.0f, 5.0f, 10.0f, 15.0f);
    }
    else if (name == "parameter")
    {
        // Three sliders: the tracks start at x = 3, 10 and 17, the knobs are centred on them, and
        // the middle knob sits lower, at 12 instead of 4.
        for (int i = 0; i < 3; ++i)
        {
            const auto x = 2.0f + 7.0f * (float) i;
            p.addRectangle (x + 1.0f, 0.0f, 2.0f, 20.0f);
            p.addRoundedRectangle (x - 0.5f, i == 1 ? 12.0f : 4.0f, 5.0f, 4.0f, 1.0f);
        }
    }
    else if (name == "split")
    {
        p = makeBoxes ({ { 0.0f, 0.0f, 8.0f, 20.0f }, { 12.0f, 0.0f, 8.0f, 20.0f } });
    }
    else if (name == "freeze")
    {
        juce::Path star;

        // Full-length bars at 0, 60 and 120 degrees through the centre make the six arms.
        for (int i = 0; i < 3; ++i)
        {
            juce::Path bar;
            bar.addRectangle (9.0f, 0.0f, 2.0f, 20.0f);
            star.addPath (bar, juce::AffineTransform::rotation (pi * (float) i / 3.0f, 10.0f, 10.0f));
        }

        p = star;
    }
    else if (name == "chain")
    {
        p = makeBoxes ({ { 0.0f, 0.0f, 20.0f, 5.0f }, { 0.0f, 7.5f, 20.0f, 5.0f }, { 0.0f, 15.0f, 20.0f, 5.0f } });
    }
    else if (name == "multi")
    {
        p = makeBoxes ({ { 0.0f, 0.0f, 5.0f, 20.0f }, { 7.5f, 0.0f, 5.0f, 20.0f }, { 15.0f, 0.0f, 5.0f, 20.0f } });
    }
    else if (name == "modchain")
    {
        juce::Path wave;
        wave.startNewSubPath (0.0f, 10.0f);
        // The control points at y = -4 and 24 lie outside the square, but the curve itself stays
        // between about 6 and 14.
        wave.cubicTo (5.0f, -4.0f, 15.0f, 24.0f, 20.0f, 10.0f);
        p = stroked (wave, 2.5f);
    }
    else if (name == "midichain")
    {
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        p.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);

        for (int i = 0; i < 5; ++i)
        {
            // With y pointing down, 0.75 pi to 2.25 pi runs from the lower left over the top to
            // the lower right. The dots lie in the hole cut by the second ellipse, so the even-odd
            // rule fills them again.
            const auto a = pi * (0.75f + 0.375f * (float) i);
            p.addEllipse (10.0f + 5.5f * std::cos (a) - 1.25f, 10.0f + 5.5f * std::sin (a) - 1.25f, 2.5f, 2.5f);
        }

        p.setUsingNonZeroWinding (false);
    }
    else if (name == "oversample2x")
    {
        p = makeOversample (2);
    }
    else if (name == "oversample4x")
    {
        p = makeOversample (4);
    }
    else if (name == "oversample8x")
    {
        p = makeOversample (8);
    }
    else if (name == "clipboard")
    {
        p.addRoundedRectangle (2.0f, 2.0f, 16.0f, 18.0f, 2.0f);
        p.addRectangle (4.0f, 6.0f, 12.0f, 12.0f);
        p.addRoundedRectangle (6.0f, 0.0f, 8.0f, 4.0f, 1.0f);
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "newnode")
    {
        p.addRoundedRectangle (0.0f, 0.0f, 20.0f, 20.0f, 3.0f);
        p.addRectangle (9.0f, 4.0f, 2.0f, 12.0f);
        p.addRectangle (4.0f, 9.0f, 12.0f, 2.0f);
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "clone")
    {
        p = makeBoxes ({ { 0.0f, 0.0f, 13.0f, 13.0f }, { 7.0f, 7.0f, 13.0f, 13.0f } });
        // The overlap from 7 to 13 is covered twice and so stays empty, which keeps the two boxes
        // apart to the eye.
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "local")
    {
        // Two cable ends that do not touch.
        p.addEllipse (0.0f, 6.0f, 8.0f, 8.0f);
        p.addEllipse (12.0f, 6.0f, 8.0f, 8.0f);
        p.addRectangle (3.0f, 0.0f, 2.0f, 6.0f);
        p.addRectangle (15.0f, 14.0f, 2.0f, 6.0f);
    }
    else if (name == "next")
    {
        p.addTriangle (5.0f, 0.0f, 15.0f, 10.0f, 5.0f, 20.0f);
    }
    else if (name == "workspace")
    {
        p.addRectangle (0.0f, 0.0f, 20.0f, 3.0f);
        p.addRectangle (0.0f, 0.0f, 3.0f, 20.0f);
        p.addRectangle (17.0f, 0.0f, 3.0f, 20.0f);
        p.addRectangle (0.0f, 17.0f, 20.0f, 3.0f);
    }
    else if (name == "fix")
    {
        p = makeBoxes ({ { 0.0f, 4.0f, 5.0f, 12.0f }, { 7.5f, 4.0f, 5.0f, 12.0f }, { 15.0f, 4.0f, 5.0f, 12.0f } });
        p.addRectangle (0.0f, 0.0f, 20.0f, 2.0f);
        p.addRectangle (0.0f, 18.0f, 20.0f, 2.0f);
    }
    else if (name == "frame")
    {
        for (int i = 0; i < 5; ++i)
            p.addEllipse (4.0f * (float) i, 8.0f, 3.5f, 3.5f);
    }
    else if (name == "oversample")
    {
        p = makeOversample (3);
    }
    else if (name == "dynamic_blocksize")
    {
        p = makeBoxes ({ { 0.0f, 4.0f, 3.0f, 12.0f }, { 5.0f, 4.0f, 5.0f, 12.0f }, { 12.0f, 4.0f, 8.0f, 12.0f } });
        p.addTriangle (0.0f, 0.0f, 20.0f, 0.0f, 20.0f, 2.0f);
    }
    else if (name == "offline")
    {
        // A clock: the chain runs outside the audio callback.
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        p.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
        p.addRectangle (9.0f, 4.0f, 2.0f, 7.0f);
        p.addRectangle (9.0f, 9.0f, 6.0f, 2.0f);
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "repitch")
    {
        p.addTriangle (10.0f, 0.0f, 18.0f, 8.0f, 2.0f, 8.0f);
        p.addTriangle (2.0f, 12.0f, 18.0f, 12.0f, 10.0f, 20.0f);
    }
    else if (name == "no_midi")
    {
        // The copy brings the even-odd rule of "midichain" with it, so the strike turns into a gap
        // where it crosses the ring.
        p = makeShape ("midichain");
        juce::Path strike;
        strike.startNewSubPath (2.0f, 18.0f);
        strike.lineTo (18.0f, 2.0f);
        p.addPath (stroked (strike, 2.0f));
    }
    else if (name == "sidechain")
    {
        p = makeBoxes ({ { 0.0f, 0.0f, 12.0f, 5.0f }, { 0.0f, 7.5f, 12.0f, 5.0f }, { 0.0f, 15.0f, 12.0f, 5.0f }, { 15.0f, 0.0f, 5.0f, 20.0f } });
    }
    else if (name == "lock")
    {
        p.addRoundedRectangle (2.0f, 9.0f, 16.0f, 11.0f, 2.0f);
        juce::Path shackle;
        // Runs from -90 to 90 degrees over the top, so both ends meet the body at y = 9.
        shackle.addCentredArc (10.0f, 9.0f, 5.0f, 6.0f, 0.0f, -pi * 0.5f, pi * 0.5f, true);
        p.addPath (stroked (shackle, 2.5f));
    }
    else if (name == "comment")
    {
        p.addRoundedRectangle (0.0f, 0.0f, 20.0f, 14.0f, 3.0f);
        p.addTriangle (4.0f, 13.0f, 10.0f, 13.0f, 4.0f, 20.0f);
        p.addRectangle (4.0f, 4.0f, 12.0f, 1.5f);
        p.addRectangle (4.0f, 8.0f, 8.0f, 1.5f);
        p.setUsingNonZeroWinding (false);
    }

    return p;
}
} // namespace

const juce::StringArray& NodeComponentFactory::getIconNames()
{
    static const juce::StringArray names { "on", "fold", "close", "delete", "move", "soft_bypass", "goto",
                                           "parameter", "split", "freeze", "chain", "branch", "multi", "modchain",
                                           "midichain", "oversample2x", "oversample4x", "oversample8x", "clipboard", "newnode", "oldnode",
                                           "clone", "local", "drag", "next", "workspace" };
    return names;
}

// Goes from the exact match to the loose ones, and the order matters: "oversample4x" is found
// among the icon names and keeps its four bars, while "oversample16x" falls through to the prefix
// rule and gets the three bars of "oversample".
juce::Path NodeComponentFactory::createPath (const juce::String& name)
{
    const auto sanitized = norvo::sanitizeName (name);

    // Runs on every call, also for an unknown name; the duplicate check keeps the list from
    // growing.
    for (const auto& known : getIconNames())
        registeredIds.addIfNotAlreadyThere (known);

    if (getIconNames().contains (sanitized))
        return makeShape (sanitized);

    // "fix" and "frame" add to the same path, so a sanitised name that meets both rules shows both
    // shapes. The branch after them assigns, which replaces whatever they added.
    juce::Path p;

    if (sanitized.startsWith ("fix"))
        p.addPath (makeShape ("fix"));

    if (sanitized.contains ("frame"))
        p.addPath (makeShape ("frame"));

    if (sanitized == "lock" || sanitized == "comment" || getContainerShapeNames().contains (sanitized))
        p = makeShape (sanitized);
    else if (sanitized.startsWith ("oversample"))
        p = makeShape ("oversample");

    return p;
}

// A chosen subset of getIconNames: "close", "freeze" and "clone", for example, can be created but
// are not described here. A name added here has to be in getIconNames too, or createPath will not
// match it exactly.
juce::Array<norvo::PathFactory::Description> NodeComponentFactory::getPathDescriptions() const
{
    juce::Array<Description> list;

    for (auto name : { "on", "fold", "delete", "move", "goto", "parameter", "split", "chain", "multi", "modchain", "midichain", "oversample2x",
                       "oversample4x", "oversample8x", "newnode", "oldnode", "clipboard" })
        list.add ({ norvo::createUrlSlug (name), name });

    return list;
}
} // namespace patchgraph

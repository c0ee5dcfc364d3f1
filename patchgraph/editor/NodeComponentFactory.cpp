#include "patchgraph/editor/NodeComponentFactory.h"

namespace patchgraph
{
namespace
{
// A cable end: a ring with a short lead to the right.
juce::Path makeDragPath()
{
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    p.addEllipse (5.0f, 5.0f, 10.0f, 10.0f);
    p.setUsingNonZeroWinding (false);
    return p;
}
} // namespace

juce::Path NodeComponentFactory::createPath (const juce::String& name)
{
    registeredIds.addIfNotAlreadyThere (name);
    juce::Path p;

    if (name == "drag" || name == "goto")
        return makeDragPath();

    if (name == "delete")
    {
        p.addRectangle (-1.0f, 8.0f, 22.0f, 4.0f);
        p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 10.0f, 10.0f));
        juce::Path second;
        second.addRectangle (-1.0f, 8.0f, 22.0f, 4.0f);
        second.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi * 0.25f, 10.0f, 10.0f));
        p.addPath (second);
    }
    else if (name == "local")
    {
        // Two cable ends that do not touch.
        p.addEllipse (0.0f, 6.0f, 8.0f, 8.0f);
        p.addEllipse (12.0f, 6.0f, 8.0f, 8.0f);
        p.addRectangle (3.0f, 0.0f, 2.0f, 6.0f);
        p.addRectangle (15.0f, 14.0f, 2.0f, 6.0f);
    }
    else if (name == "workspace")
    {
        p.addRectangle (0.0f, 0.0f, 20.0f, 3.0f);
        p.addRectangle (0.0f, 0.0f, 3.0f, 20.0f);
        p.addRectangle (17.0f, 0.0f, 3.0f, 20.0f);
        p.addRectangle (0.0f, 17.0f, 20.0f, 3.0f);
    }
    else if (name == "lock")
    {
        p.addRoundedRectangle (2.0f, 9.0f, 16.0f, 11.0f, 2.0f);
        juce::Path shackle;
        shackle.addCentredArc (10.0f, 9.0f, 5.0f, 6.0f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        juce::PathStrokeType (2.5f).createStrokedPath (shackle, shackle);
        p.addPath (shackle);
    }

    return p;
}
} // namespace patchgraph

#include "base/StoredPathData.h"
#include "tests/support/MalformedPathData.h"

#include <gtest/gtest.h>

namespace norvo::test
{
// Sound data loads as the dependency stores it; each malformed kind is refused with why, and
// leaves the path empty even when it held a shape before.
TEST (StoredPathData, LoadsSoundDataAndRefusesEachMalformedKindLeavingNothing)
{
    juce::Path p;
    EXPECT_EQ (loadCheckedPathText (p, storedTriangle()), "");
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));

    for (const auto& c : malformedPathTexts())
    {
        p.addRectangle (0.0f, 0.0f, 5.0f, 5.0f);
        EXPECT_NE (loadCheckedPathText (p, c.text), "") << c.what;
        EXPECT_TRUE (p.isEmpty()) << c.what;
    }

    EXPECT_EQ (loadCheckedPathText (p, malformedPathTexts()[4].text), "the path data holds a coordinate past 16777216 at byte 10");
    EXPECT_EQ (loadCheckedPathText (p, malformedPathTexts()[0].text), "the path data holds an unknown command at byte 0");
}

TEST (StoredPathData, APathHoldsDrawnCoordinatesOnlyWhenEachIsFiniteAndWithinTheRange)
{
    const auto lineTo = [] (float x) {
        juce::Path p;
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (x, 1.0f);
        return p;
    };

    EXPECT_TRUE (holdsDrawnCoordinatesOnly (lineTo (16777216.0f)));
    EXPECT_TRUE (holdsDrawnCoordinatesOnly (lineTo (-16777216.0f)));

    for (const auto x : { 3.0e9f, -1.0e30f, std::numeric_limits<float>::infinity(), std::nanf ("") })
        EXPECT_FALSE (holdsDrawnCoordinatesOnly (lineTo (x))) << x;
}
} // namespace norvo::test

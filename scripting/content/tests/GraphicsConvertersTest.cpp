/*
 * Checks the functions that turn script values into JUCE rectangles, points, strokes and
 * justification flags. Bad input does not throw: a converter returns an empty or default value
 * and, where the caller passes a result slot, writes a message there. Coordinates follow one rule,
 * in which a number no float can hold becomes 0 and a larger one than 2^20 is held at that limit.
 * The tables pair a script value with the exact result and, where there is one, the message.
 */
#include "scripting/content/graphics/GraphicsConverters.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo::test
{
namespace
{
juce::var array (std::initializer_list<juce::var> values)
{
    return juce::Array<juce::var> (values);
}
} // namespace

TEST (GraphicsConvertersTest, RectanglesNeedFourNumbersAndLoseWhatNoFloatHolds)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        juce::var value;
        juce::Rectangle<float> expected;
        juce::String message;
    };

    // Wrong types and short arrays give the empty rectangle with a message. The value 1e-40 lies
    // below the smallest normal float and 1e40 above the largest, so both become 0 without an
    // error, as NaN does. The values 1e30 and 3e9 do fit a float and are limited to 1048576, which
    // is 2^20.
    const Case cases[] = {
        { array ({ 10, 20, 30 }), {}, "Rectangle array needs 4 elements" },
        { juce::var ("1, 2, 3, 4"), {}, "Rectangle data is not an array" },
        { juce::var (5), {}, "Rectangle data is not an array" },
        { array ({ 0, 0, 1e-40, 1e40 }), {}, {} },
        { array ({ nan, 2.5, 3, -4 }), { 0.0f, 2.5f, 3.0f, -4.0f }, {} },
        { array ({ 1.5, 2, 3, 4 }), { 1.5f, 2.0f, 3.0f, 4.0f }, {} },
        { array ({ 1e30, -1e30, 3e9, 2 }), { 1048576.0f, -1048576.0f, 1048576.0f, 2.0f }, {} },
    };

    for (const auto& c : cases)
    {
        // The slot starts as a failure, so a success that did not reset it would leave the text
        // "before" behind.
        auto r = juce::Result::fail ("before");
        EXPECT_EQ (rectangleFromVar (c.value, &r), c.expected) << juce::JSON::toString (c.value);
        EXPECT_EQ (r.getErrorMessage(), c.message) << juce::JSON::toString (c.value);
        EXPECT_EQ (rectangleFromVar (c.value), c.expected) << "without a result slot";
    }
}

TEST (GraphicsConvertersTest, IntegerRectanglesTruncateTowardsZeroAndPointsNeedTwoNumbers)
{
    // Truncation drops the fraction: 3.9 becomes 3 and -4.5 becomes -4, where rounding down would
    // give -5.
    EXPECT_EQ (intRectangleFromVar (array ({ 1.7, 2.2, 3.9, -4.5 })), juce::Rectangle<int> (1, 2, 3, -4));
    EXPECT_EQ (intRectangleFromVar (array ({ 3e9, -3e9, 2147483647, 1e40 })), juce::Rectangle<int> (1048576, -1048576, 1048576, 0))
        << "beyond 2^20 an int rectangle or a scaled edge table would overflow";

    auto r = juce::Result::ok();
    EXPECT_EQ (intRectangleFromVar (array ({ 1, 2 }), &r), juce::Rectangle<int>());
    EXPECT_EQ (r.getErrorMessage(), "Rectangle array needs 4 elements");

    // The slot still holds the rectangle's failure at this point, which makes the check for
    // success below meaningful.
    EXPECT_EQ (pointFromVar (array ({ 3, 1e40 }), &r), juce::Point<float> (3.0f, 0.0f));
    EXPECT_TRUE (r.wasOk()) << "a success after a failure sets the result back";
    EXPECT_EQ (pointFromVar (array ({ 3 }), &r), juce::Point<float>());
    EXPECT_EQ (r.getErrorMessage(), "Point array needs 2 elements");
    EXPECT_EQ (pointFromVar ("x", &r), juce::Point<float>());
    EXPECT_EQ (r.getErrorMessage(), "Point is not an array");

    const auto back = rectangleToVar ({ 1.5f, 2.0f, 3.0f, 4.0f });
    ASSERT_EQ (back.size(), 4);
    // The whole number 2 must stay a double, so the script gets the same type for whole and
    // fractional coordinates.
    EXPECT_TRUE (back[1].isDouble());
    EXPECT_EQ ((double) back[0], 1.5);
    EXPECT_EQ ((double) back[3], 4.0);
}

TEST (GraphicsConvertersTest, StrokesComeFromAThicknessOrAnObjectOfExactStyleNames)
{
    // The returned var takes a reference to the new object and so owns it.
    auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> properties) {
        auto* o = new juce::DynamicObject();

        for (const auto& [k, v] : properties)
            o->setProperty (k, v);

        return juce::var (o);
    };

    struct Case
    {
        juce::var value;
        float thickness;
        // The integers are those of JUCE's enums: joints are 0 mitered, 1 curved and 2 beveled,
        // ends are 0 butt, 1 square and 2 rounded.
        int joint, cap;
    };

    // Names must match in case, so "Beveled" falls back to the mitered 0 while "square" beside it
    // still counts. Numbers such as -1 and 7 are not taken as enum values. A missing thickness is
    // 0, and 1e30 is held at 2^20.
    const Case cases[] = {
        { 2.5, 2.5f, 0, 0 },
        { object ({ { "Thickness", 3 } }), 3.0f, 0, 0 },
        { object ({ { "Thickness", 1.5 }, { "JointStyle", "curved" }, { "EndCapStyle", "rounded" } }), 1.5f, 1, 2 },
        { object ({ { "JointStyle", "Beveled" }, { "EndCapStyle", "square" } }), 0.0f, 0, 1 },
        { object ({ { "Thickness", 1e30 }, { "JointStyle", -1 }, { "EndCapStyle", 7 } }), 1048576.0f, 0, 0 },
        { juce::var(), 0.0f, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto s = strokeTypeFromVar (c.value);
        EXPECT_EQ (s.getStrokeThickness(), c.thickness) << juce::JSON::toString (c.value);
        EXPECT_EQ ((int) s.getJointStyle(), c.joint) << juce::JSON::toString (c.value);
        EXPECT_EQ ((int) s.getEndStyle(), c.cap) << juce::JSON::toString (c.value);
    }
}

TEST (GraphicsConvertersTest, JustificationNamesGiveTheirFlagsAndAnUnknownNameCentresWithAMessage)
{
    struct Case
    {
        const char* name;
        int flags;
        bool known;
    };

    // Flags are sums of JUCE's bits: centred is 4 + 32 = 36, centredTop 4 + 8 = 12 and bottomRight
    // 2 + 16 = 18. "Centred" with a capital is unknown but gives 36 too, so the result slot alone
    // tells it from the real name.
    const Case cases[] = {
        { "left", 1, true },
        { "right", 2, true },
        { "top", 8, true },
        { "bottom", 16, true },
        { "centred", 36, true },
        { "centredTop", 12, true },
        { "centredBottom", 20, true },
        { "topLeft", 9, true },
        { "topRight", 10, true },
        { "bottomLeft", 17, true },
        { "bottomRight", 18, true },
        { "Centred", 36, false },
        { "", 36, false },
    };

    for (const auto& c : cases)
    {
        auto r = juce::Result::ok();
        EXPECT_EQ (getJustification (c.name, &r), c.flags) << c.name;
        EXPECT_EQ (r.wasOk(), c.known) << c.name;

        EXPECT_EQ (r.getErrorMessage(), c.known ? juce::String() : juce::String ("Justification not found: ") + c.name);
    }

    // The order of the names is part of the check.
    EXPECT_EQ (getJustificationNames().joinIntoString (","), "left,right,top,bottom,centred,centredTop,centredBottom,topLeft,topRight,bottomLeft,bottomRight");
}
} // namespace norvo::test

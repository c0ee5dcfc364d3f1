#include "scripting/content/graphics/GraphicsConverters.h"

#include "engine/core/util/FloatSanitizers.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
// What no float holds becomes 0; the rest is held within 2^20: floats there are exact integers,
// sums stay inside JUCE's int rectangles, and even four times scaled they stay inside the 24.8
// fixed-point edge tables that fill text and paths (which write outside the image beyond).
constexpr double maxCoordinate = 1048576.0;

float sanitisedNumber (const juce::var& v)
{
    // Past float's range as an infinity: its cast would be undefined.
    const auto d = (double) v;

    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return 0.0f;

    auto f = (float) d;
    FloatSanitizers::sanitizeSingle (f);
    return juce::jlimit (-(float) maxCoordinate, (float) maxCoordinate, f);
}

int sanitisedInteger (const juce::var& v)
{
    return (int) sanitisedNumber (v);
}

// An index into a name list, or the first entry for a name it does not hold.
template <typename Enum>
Enum styleFromName (const juce::StringArray& names, const juce::var& name)
{
    return (Enum) juce::jmax (0, names.indexOf (name.toString()));
}

void setResult (juce::Result* result, const char* failure)
{
    if (result != nullptr)
        *result = failure == nullptr ? juce::Result::ok() : juce::Result::fail (failure);
}

// The array of the expected size, or null with the message set.
const juce::Array<juce::var>* checkedArray (const juce::var& value, int size, const char* notAnArray, const char* wrongSize,
                                            juce::Result* result)
{
    auto* a = value.getArray();

    if (a == nullptr)
    {
        setResult (result, notAnArray);
        return nullptr;
    }

    if (a->size() != size)
    {
        setResult (result, wrongSize);
        return nullptr;
    }

    setResult (result, nullptr);
    return a;
}

struct JustificationTable
{
    juce::StringArray names { "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom", "topLeft", "topRight", "bottomLeft", "bottomRight" };
    int values[11] = { 1, 2, 8, 16, 36, 12, 20, 9, 10, 17, 18 };
};

// Built on first use; a function-local static is safe when two threads ask first together.
const JustificationTable& justifications()
{
    static const JustificationTable table;
    return table;
}

const juce::StringArray& endCapNames()
{
    static const juce::StringArray names { "butt", "square", "rounded" };
    return names;
}

const juce::StringArray& jointNames()
{
    static const juce::StringArray names { "mitered", "curved", "beveled" };
    return names;
}
} // namespace

bool isDrawableArea (juce::Rectangle<float> bounds) noexcept
{
    constexpr float limit = 16777216.0f;

    for (const auto v : { bounds.getX(), bounds.getY(), bounds.getRight(), bounds.getBottom() })
        if (! std::isfinite (v) || std::abs (v) > limit)
            return false;

    return true;
}

bool isFiniteTransform (const juce::AffineTransform& t) noexcept
{
    for (const auto v : { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 })
        if (! std::isfinite (v))
            return false;

    return true;
}

float coordinateFromVar (const juce::var& value)
{
    return sanitisedNumber (value);
}

int limitedIntFromVar (const juce::var& value, int lowest, int highest)
{
    const auto d = (double) value;
    return std::isfinite (d) ? (int) juce::jlimit ((double) lowest, (double) highest, d) : lowest;
}

juce::Rectangle<float> rectangleFromVar (const juce::var& value, juce::Result* result)
{
    auto* a = checkedArray (value, 4, "Rectangle data is not an array", "Rectangle array needs 4 elements", result);

    if (a == nullptr)
        return {};

    return { sanitisedNumber (a->getReference (0)), sanitisedNumber (a->getReference (1)), sanitisedNumber (a->getReference (2)),
             sanitisedNumber (a->getReference (3)) };
}

juce::Rectangle<int> intRectangleFromVar (const juce::var& value, juce::Result* result)
{
    auto* a = checkedArray (value, 4, "Rectangle data is not an array", "Rectangle array needs 4 elements", result);

    if (a == nullptr)
        return {};

    return { sanitisedInteger (a->getReference (0)), sanitisedInteger (a->getReference (1)), sanitisedInteger (a->getReference (2)),
             sanitisedInteger (a->getReference (3)) };
}

juce::Point<float> pointFromVar (const juce::var& value, juce::Result* result)
{
    auto* a = checkedArray (value, 2, "Point is not an array", "Point array needs 2 elements", result);

    if (a == nullptr)
        return {};

    return { sanitisedNumber (a->getReference (0)), sanitisedNumber (a->getReference (1)) };
}

juce::var rectangleToVar (juce::Rectangle<float> r)
{
    juce::Array<juce::var> a;
    a.add ((double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight());
    return a;
}

juce::PathStrokeType strokeTypeFromVar (const juce::var& value)
{
    if (auto* o = value.getDynamicObject())
    {
        // A missing or unknown style is the first one: a value outside the enum is undefined.
        const auto cap = styleFromName<juce::PathStrokeType::EndCapStyle> (endCapNames(), o->getProperty ("EndCapStyle"));
        const auto joint = styleFromName<juce::PathStrokeType::JointStyle> (jointNames(), o->getProperty ("JointStyle"));
        return { sanitisedNumber (o->getProperty ("Thickness")), joint, cap };
    }

    return { sanitisedNumber (value), juce::PathStrokeType::mitered, juce::PathStrokeType::butt };
}

int getJustification (const juce::String& name, juce::Result* result)
{
    const auto& t = justifications();
    const auto index = t.names.indexOf (name);

    if (index >= 0)
    {
        setResult (result, nullptr);
        return t.values[index];
    }

    if (result != nullptr)
        *result = juce::Result::fail ("Justification not found: " + name);

    return juce::Justification::centred;
}

juce::StringArray getJustificationNames()
{
    return justifications().names;
}
} // namespace norvo

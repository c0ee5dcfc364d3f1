/*
 * Gives scripts a set of named colours as constants, along with functions that derive new colours
 * from them. A call passes its arguments through the small converters at the top, which yield a
 * juce::Colour and bounded floats, then does the colour arithmetic and packs the outcome back into
 * one integer; toVec4 answers with an array instead. No call stores anything, so a result depends
 * on the arguments alone.
 */
#include "scripting/api/ScriptingApiColours.h"

#include "engine/core/util/NamedColours.h"

#include <juce_graphics/juce_graphics.h>

namespace norvo::ScriptingApi
{
namespace
{
// darkgrey keeps the darker value that existing interfaces were drawn with.
constexpr juce::uint32 scriptDarkGrey = 0xFF555555;

juce::Colour colourArg (const juce::var& v) { return juce::Colour (getColourValueFromVar (v)); }
// NaN reads as 0, so none reaches a rounding; a number past float's range stays a huge one,
// which every user clamps.
float numberArg (const juce::var& v)
{
    const auto f = (float) (double) v;
    return std::isnan (f) ? 0.0f : f;
}
float unitArg (const juce::var& v) { return juce::jlimit (0.0f, 1.0f, numberArg (v)); }
// Any factor past the bound already saturates every component; the bound keeps the rounding in range.
float factorArg (const juce::var& v) { return juce::jlimit (0.0f, 1.0e6f, numberArg (v)); }

// Results keep the colour's bits in a 32-bit integer, so opaque colours read negative.
juce::var result (juce::Colour c) { return (int) c.getARGB(); }

// Rounds to the nearest step, so 0.25 gives 63.75 and then 64.
juce::uint8 toByte (float unit) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (unit * 255.0f)); }

juce::var withMultipliedBrightness (juce::Colour c, float factor)
{
    // A brightness of 0.6 times a factor of 2 gives 1.2, which is capped at 1. No lower cap is
    // needed, because factorArg lets no negative factor through.
    return result (c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor)));
}

juce::var withMultipliedSaturation (juce::Colour c, float factor)
{
    // A grey has saturation 0, so it stays grey whatever the factor is.
    return result (c.withSaturation (juce::jmin (1.0f, c.getSaturation() * factor)));
}

juce::var toVec4 (juce::Colour c)
{
    juce::Array<juce::var> v { (double) c.getFloatRed(), (double) c.getFloatGreen(), (double) c.getFloatBlue(),
                               (double) c.getFloatAlpha() };
    return v;
}

// Components outside 0..1 are clamped rather than wrapped, so 1.2 stays full.
juce::var fromVec4 (const juce::var& v)
{
    auto* a = v.getArray();

    // A value that is no array, or has another length than four, gives 0, which is fully
    // transparent black.
    if (a == nullptr || a->size() != 4)
        return 0;

    return result (juce::Colour::fromRGBA (toByte (unitArg (a->getReference (0))), toByte (unitArg (a->getReference (1))),
                                           toByte (unitArg (a->getReference (2))), toByte (unitArg (a->getReference (3)))));
}
} // namespace

Colours::Colours() : ApiClass (numColourConstants)
{
    // The count handed to the base class must match the table entries flagged for scripts, so
    // flagging another colour means raising numColourConstants too. The check runs in debug
    // builds.
    jassert (NamedColours::countFor (NamedColours::Scripts) == numColourConstants);

    // The widening from unsigned keeps the sign out: 0xFF555555 is published as 4283782485, while
    // result() would return the same bits as -11184811.
    for (const auto& c : NamedColours::getAll())
        if ((c.users & NamedColours::Scripts) != 0)
            addConstant (c.name, (juce::int64) (juce::String (c.name) == "darkgrey" ? scriptDarkGrey : c.argb));

    using A = const juce::var*;

    addFunction ("withAlpha", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withAlpha (toByte (unitArg (a[1])))); });
    addFunction ("withHue", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withHue (unitArg (a[1]))); });
    addFunction ("withBrightness", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withBrightness (unitArg (a[1]))); });
    addFunction ("withSaturation", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withSaturation (unitArg (a[1]))); });
    addFunction ("withMultipliedAlpha", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withMultipliedAlpha (factorArg (a[1]))); });
    addFunction ("withMultipliedBrightness", 2, [] (ApiClass&, A a) { return withMultipliedBrightness (colourArg (a[0]), factorArg (a[1])); });
    addFunction ("withMultipliedSaturation", 2, [] (ApiClass&, A a) { return withMultipliedSaturation (colourArg (a[0]), factorArg (a[1])); });
    // The amount is not limited here, because interpolatedWith itself returns the first colour at
    // 0 or below and the second at 1 or above.
    addFunction ("mix", 3, [] (ApiClass&, A a) { return result (colourArg (a[0]).interpolatedWith (colourArg (a[1]), numberArg (a[2]))); });
    addFunction ("toVec4", 1, [] (ApiClass&, A a) { return toVec4 (colourArg (a[0])); });
    addFunction ("fromVec4", 1, [] (ApiClass&, A a) { return fromVec4 (a[0]); });

    // These names must match the ones registered above. A function belongs in this list only while
    // its result depends on nothing but its arguments.
    for (auto* name : { "withAlpha", "withHue", "withBrightness", "withSaturation", "withMultipliedAlpha",
                        "withMultipliedBrightness", "withMultipliedSaturation", "mix", "toVec4", "fromVec4" })
        addConstantFoldableFunction (name);
}

Colours::~Colours() = default;

juce::Identifier Colours::getObjectName() const
{
    static const juce::Identifier name ("Colours");
    return name;
}
} // namespace norvo::ScriptingApi

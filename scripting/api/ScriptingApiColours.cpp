#include "scripting/api/ScriptingApiColours.h"

#include <juce_graphics/juce_graphics.h>

namespace norvo::ScriptingApi
{
namespace
{
struct NamedColour
{
    const char* name;
    juce::uint32 argb;
};

// The extended colour keywords with their "grey" spellings; darkgrey keeps the darker value that
// existing interfaces were drawn with.
constexpr NamedColour namedColours[] = {
    { "transparentBlack", 0x00000000 },
    { "transparentWhite", 0x00FFFFFF },
    { "aliceblue", 0xFFF0F8FF },
    { "antiquewhite", 0xFFFAEBD7 },
    { "aqua", 0xFF00FFFF },
    { "aquamarine", 0xFF7FFFD4 },
    { "azure", 0xFFF0FFFF },
    { "beige", 0xFFF5F5DC },
    { "bisque", 0xFFFFE4C4 },
    { "black", 0xFF000000 },
    { "blanchedalmond", 0xFFFFEBCD },
    { "blue", 0xFF0000FF },
    { "blueviolet", 0xFF8A2BE2 },
    { "brown", 0xFFA52A2A },
    { "burlywood", 0xFFDEB887 },
    { "cadetblue", 0xFF5F9EA0 },
    { "chartreuse", 0xFF7FFF00 },
    { "chocolate", 0xFFD2691E },
    { "coral", 0xFFFF7F50 },
    { "cornflowerblue", 0xFF6495ED },
    { "cornsilk", 0xFFFFF8DC },
    { "crimson", 0xFFDC143C },
    { "cyan", 0xFF00FFFF },
    { "darkblue", 0xFF00008B },
    { "darkcyan", 0xFF008B8B },
    { "darkgoldenrod", 0xFFB8860B },
    { "darkgrey", 0xFF555555 },
    { "darkgreen", 0xFF006400 },
    { "darkkhaki", 0xFFBDB76B },
    { "darkmagenta", 0xFF8B008B },
    { "darkolivegreen", 0xFF556B2F },
    { "darkorange", 0xFFFF8C00 },
    { "darkorchid", 0xFF9932CC },
    { "darkred", 0xFF8B0000 },
    { "darksalmon", 0xFFE9967A },
    { "darkseagreen", 0xFF8FBC8F },
    { "darkslateblue", 0xFF483D8B },
    { "darkslategrey", 0xFF2F4F4F },
    { "darkturquoise", 0xFF00CED1 },
    { "darkviolet", 0xFF9400D3 },
    { "deeppink", 0xFFFF1493 },
    { "deepskyblue", 0xFF00BFFF },
    { "dimgrey", 0xFF696969 },
    { "dodgerblue", 0xFF1E90FF },
    { "firebrick", 0xFFB22222 },
    { "floralwhite", 0xFFFFFAF0 },
    { "forestgreen", 0xFF228B22 },
    { "fuchsia", 0xFFFF00FF },
    { "gainsboro", 0xFFDCDCDC },
    { "ghostwhite", 0xFFF8F8FF },
    { "gold", 0xFFFFD700 },
    { "goldenrod", 0xFFDAA520 },
    { "grey", 0xFF808080 },
    { "green", 0xFF008000 },
    { "greenyellow", 0xFFADFF2F },
    { "honeydew", 0xFFF0FFF0 },
    { "hotpink", 0xFFFF69B4 },
    { "indianred", 0xFFCD5C5C },
    { "indigo", 0xFF4B0082 },
    { "ivory", 0xFFFFFFF0 },
    { "khaki", 0xFFF0E68C },
    { "lavender", 0xFFE6E6FA },
    { "lavenderblush", 0xFFFFF0F5 },
    { "lawngreen", 0xFF7CFC00 },
    { "lemonchiffon", 0xFFFFFACD },
    { "lightblue", 0xFFADD8E6 },
    { "lightcoral", 0xFFF08080 },
    { "lightcyan", 0xFFE0FFFF },
    { "lightgoldenrodyellow", 0xFFFAFAD2 },
    { "lightgreen", 0xFF90EE90 },
    { "lightgrey", 0xFFD3D3D3 },
    { "lightpink", 0xFFFFB6C1 },
    { "lightsalmon", 0xFFFFA07A },
    { "lightseagreen", 0xFF20B2AA },
    { "lightskyblue", 0xFF87CEFA },
    { "lightslategrey", 0xFF778899 },
    { "lightsteelblue", 0xFFB0C4DE },
    { "lightyellow", 0xFFFFFFE0 },
    { "lime", 0xFF00FF00 },
    { "limegreen", 0xFF32CD32 },
    { "linen", 0xFFFAF0E6 },
    { "magenta", 0xFFFF00FF },
    { "maroon", 0xFF800000 },
    { "mediumaquamarine", 0xFF66CDAA },
    { "mediumblue", 0xFF0000CD },
    { "mediumorchid", 0xFFBA55D3 },
    { "mediumpurple", 0xFF9370DB },
    { "mediumseagreen", 0xFF3CB371 },
    { "mediumslateblue", 0xFF7B68EE },
    { "mediumspringgreen", 0xFF00FA9A },
    { "mediumturquoise", 0xFF48D1CC },
    { "mediumvioletred", 0xFFC71585 },
    { "midnightblue", 0xFF191970 },
    { "mintcream", 0xFFF5FFFA },
    { "mistyrose", 0xFFFFE4E1 },
    { "moccasin", 0xFFFFE4B5 },
    { "navajowhite", 0xFFFFDEAD },
    { "navy", 0xFF000080 },
    { "oldlace", 0xFFFDF5E6 },
    { "olive", 0xFF808000 },
    { "olivedrab", 0xFF6B8E23 },
    { "orange", 0xFFFFA500 },
    { "orangered", 0xFFFF4500 },
    { "orchid", 0xFFDA70D6 },
    { "palegoldenrod", 0xFFEEE8AA },
    { "palegreen", 0xFF98FB98 },
    { "paleturquoise", 0xFFAFEEEE },
    { "palevioletred", 0xFFDB7093 },
    { "papayawhip", 0xFFFFEFD5 },
    { "peachpuff", 0xFFFFDAB9 },
    { "peru", 0xFFCD853F },
    { "pink", 0xFFFFC0CB },
    { "plum", 0xFFDDA0DD },
    { "powderblue", 0xFFB0E0E6 },
    { "purple", 0xFF800080 },
    { "red", 0xFFFF0000 },
    { "rosybrown", 0xFFBC8F8F },
    { "royalblue", 0xFF4169E1 },
    { "saddlebrown", 0xFF8B4513 },
    { "salmon", 0xFFFA8072 },
    { "sandybrown", 0xFFF4A460 },
    { "seagreen", 0xFF2E8B57 },
    { "seashell", 0xFFFFF5EE },
    { "sienna", 0xFFA0522D },
    { "silver", 0xFFC0C0C0 },
    { "skyblue", 0xFF87CEEB },
    { "slateblue", 0xFF6A5ACD },
    { "slategrey", 0xFF708090 },
    { "snow", 0xFFFFFAFA },
    { "springgreen", 0xFF00FF7F },
    { "steelblue", 0xFF4682B4 },
    { "tan", 0xFFD2B48C },
    { "teal", 0xFF008080 },
    { "thistle", 0xFFD8BFD8 },
    { "tomato", 0xFFFF6347 },
    { "turquoise", 0xFF40E0D0 },
    { "violet", 0xFFEE82EE },
    { "wheat", 0xFFF5DEB3 },
    { "white", 0xFFFFFFFF },
    { "whitesmoke", 0xFFF5F5F5 },
    { "yellow", 0xFFFFFF00 },
    { "yellowgreen", 0xFF9ACD32 },
};

static_assert (std::size (namedColours) == Colours::numColourConstants);

juce::Colour colourArg (const juce::var& v) { return juce::Colour (getColourValueFromVar (v)); }
// Non-finite numbers read as 0, so no NaN reaches a rounding.
float numberArg (const juce::var& v)
{
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : 0.0f;
}
float unitArg (const juce::var& v) { return juce::jlimit (0.0f, 1.0f, numberArg (v)); }
// Any factor past the bound already saturates every component; the bound keeps the rounding in range.
float factorArg (const juce::var& v) { return juce::jlimit (0.0f, 1.0e6f, numberArg (v)); }

// Results keep the colour's bits in a 32-bit integer, so opaque colours read negative.
juce::var result (juce::Colour c) { return (int) c.getARGB(); }

juce::uint8 toByte (float unit) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (unit * 255.0f)); }

juce::var withMultipliedBrightness (juce::Colour c, float factor)
{
    return result (c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor)));
}

juce::var withMultipliedSaturation (juce::Colour c, float factor)
{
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

    if (a == nullptr || a->size() != 4)
        return 0;

    return result (juce::Colour::fromRGBA (toByte (unitArg (a->getReference (0))), toByte (unitArg (a->getReference (1))),
                                           toByte (unitArg (a->getReference (2))), toByte (unitArg (a->getReference (3)))));
}
} // namespace

Colours::Colours() : ApiClass (numColourConstants)
{
    for (const auto& c : namedColours)
        addConstant (c.name, (juce::int64) c.argb);

    using A = const juce::var*;

    addFunction ("withAlpha", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withAlpha (toByte (unitArg (a[1])))); });
    addFunction ("withHue", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withHue (unitArg (a[1]))); });
    addFunction ("withBrightness", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withBrightness (unitArg (a[1]))); });
    addFunction ("withSaturation", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withSaturation (unitArg (a[1]))); });
    addFunction ("withMultipliedAlpha", 2, [] (ApiClass&, A a) { return result (colourArg (a[0]).withMultipliedAlpha (factorArg (a[1]))); });
    addFunction ("withMultipliedBrightness", 2, [] (ApiClass&, A a) { return withMultipliedBrightness (colourArg (a[0]), factorArg (a[1])); });
    addFunction ("withMultipliedSaturation", 2, [] (ApiClass&, A a) { return withMultipliedSaturation (colourArg (a[0]), factorArg (a[1])); });
    addFunction ("mix", 3, [] (ApiClass&, A a) { return result (colourArg (a[0]).interpolatedWith (colourArg (a[1]), numberArg (a[2]))); });
    addFunction ("toVec4", 1, [] (ApiClass&, A a) { return toVec4 (colourArg (a[0])); });
    addFunction ("fromVec4", 1, [] (ApiClass&, A a) { return fromVec4 (a[0]); });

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

/*
 * Maps colour names to ARGB values for two kinds of user, style sheets and scripts, from one
 * constant table. Each row carries a mask of the users that know the name, and lookup and counting
 * both filter by that mask, while the full listing hands out the rows unfiltered. The table is
 * fixed at compile time and never changes, so calls need no set-up, no order and no lock, and
 * pointers to its rows stay valid for the whole run.
 */
#include "engine/core/util/NamedColours.h"

namespace norvo
{
namespace
{
using N = NamedColours;
// Short forms for the last column of the table. One auto declaration requires the three constants
// to have the same type. The column decides who sees a name: the "gray" spellings, "rebeccapurple"
// and "transparent" are for style sheets alone, "transparentBlack" and "transparentWhite" for
// scripts alone. A value is alpha, red, green, blue from the highest byte down, so 0xFFFF0000 is
// opaque red and 0x00FFFFFF is white with zero alpha.
constexpr auto StyleSheets = N::StyleSheets, Scripts = N::Scripts, Both = N::Both;

// The standard keyword values, darkgrey included; scripts give darkgrey their own darker value.
constexpr N::Entry entries[] = {
    { "transparentBlack", 0x00000000, Scripts },
    { "transparentWhite", 0x00FFFFFF, Scripts },
    { "aliceblue", 0xFFF0F8FF, Both },
    { "antiquewhite", 0xFFFAEBD7, Both },
    { "aqua", 0xFF00FFFF, Both },
    { "aquamarine", 0xFF7FFFD4, Both },
    { "azure", 0xFFF0FFFF, Both },
    { "beige", 0xFFF5F5DC, Both },
    { "bisque", 0xFFFFE4C4, Both },
    { "black", 0xFF000000, Both },
    { "blanchedalmond", 0xFFFFEBCD, Both },
    { "blue", 0xFF0000FF, Both },
    { "blueviolet", 0xFF8A2BE2, Both },
    { "brown", 0xFFA52A2A, Both },
    { "burlywood", 0xFFDEB887, Both },
    { "cadetblue", 0xFF5F9EA0, Both },
    { "chartreuse", 0xFF7FFF00, Both },
    { "chocolate", 0xFFD2691E, Both },
    { "coral", 0xFFFF7F50, Both },
    { "cornflowerblue", 0xFF6495ED, Both },
    { "cornsilk", 0xFFFFF8DC, Both },
    { "crimson", 0xFFDC143C, Both },
    { "cyan", 0xFF00FFFF, Both },
    { "darkblue", 0xFF00008B, Both },
    { "darkcyan", 0xFF008B8B, Both },
    { "darkgoldenrod", 0xFFB8860B, Both },
    { "darkgrey", 0xFFA9A9A9, Both },
    { "darkgray", 0xFFA9A9A9, StyleSheets },
    { "darkgreen", 0xFF006400, Both },
    { "darkkhaki", 0xFFBDB76B, Both },
    { "darkmagenta", 0xFF8B008B, Both },
    { "darkolivegreen", 0xFF556B2F, Both },
    { "darkorange", 0xFFFF8C00, Both },
    { "darkorchid", 0xFF9932CC, Both },
    { "darkred", 0xFF8B0000, Both },
    { "darksalmon", 0xFFE9967A, Both },
    { "darkseagreen", 0xFF8FBC8F, Both },
    { "darkslateblue", 0xFF483D8B, Both },
    { "darkslategrey", 0xFF2F4F4F, Both },
    { "darkslategray", 0xFF2F4F4F, StyleSheets },
    { "darkturquoise", 0xFF00CED1, Both },
    { "darkviolet", 0xFF9400D3, Both },
    { "deeppink", 0xFFFF1493, Both },
    { "deepskyblue", 0xFF00BFFF, Both },
    { "dimgrey", 0xFF696969, Both },
    { "dimgray", 0xFF696969, StyleSheets },
    { "dodgerblue", 0xFF1E90FF, Both },
    { "firebrick", 0xFFB22222, Both },
    { "floralwhite", 0xFFFFFAF0, Both },
    { "forestgreen", 0xFF228B22, Both },
    { "fuchsia", 0xFFFF00FF, Both },
    { "gainsboro", 0xFFDCDCDC, Both },
    { "ghostwhite", 0xFFF8F8FF, Both },
    { "gold", 0xFFFFD700, Both },
    { "goldenrod", 0xFFDAA520, Both },
    { "grey", 0xFF808080, Both },
    { "gray", 0xFF808080, StyleSheets },
    { "green", 0xFF008000, Both },
    { "greenyellow", 0xFFADFF2F, Both },
    { "honeydew", 0xFFF0FFF0, Both },
    { "hotpink", 0xFFFF69B4, Both },
    { "indianred", 0xFFCD5C5C, Both },
    { "indigo", 0xFF4B0082, Both },
    { "ivory", 0xFFFFFFF0, Both },
    { "khaki", 0xFFF0E68C, Both },
    { "lavender", 0xFFE6E6FA, Both },
    { "lavenderblush", 0xFFFFF0F5, Both },
    { "lawngreen", 0xFF7CFC00, Both },
    { "lemonchiffon", 0xFFFFFACD, Both },
    { "lightblue", 0xFFADD8E6, Both },
    { "lightcoral", 0xFFF08080, Both },
    { "lightcyan", 0xFFE0FFFF, Both },
    { "lightgoldenrodyellow", 0xFFFAFAD2, Both },
    { "lightgreen", 0xFF90EE90, Both },
    { "lightgrey", 0xFFD3D3D3, Both },
    { "lightgray", 0xFFD3D3D3, StyleSheets },
    { "lightpink", 0xFFFFB6C1, Both },
    { "lightsalmon", 0xFFFFA07A, Both },
    { "lightseagreen", 0xFF20B2AA, Both },
    { "lightskyblue", 0xFF87CEFA, Both },
    { "lightslategrey", 0xFF778899, Both },
    { "lightslategray", 0xFF778899, StyleSheets },
    { "lightsteelblue", 0xFFB0C4DE, Both },
    { "lightyellow", 0xFFFFFFE0, Both },
    { "lime", 0xFF00FF00, Both },
    { "limegreen", 0xFF32CD32, Both },
    { "linen", 0xFFFAF0E6, Both },
    { "magenta", 0xFFFF00FF, Both },
    { "maroon", 0xFF800000, Both },
    { "mediumaquamarine", 0xFF66CDAA, Both },
    { "mediumblue", 0xFF0000CD, Both },
    { "mediumorchid", 0xFFBA55D3, Both },
    { "mediumpurple", 0xFF9370DB, Both },
    { "mediumseagreen", 0xFF3CB371, Both },
    { "mediumslateblue", 0xFF7B68EE, Both },
    { "mediumspringgreen", 0xFF00FA9A, Both },
    { "mediumturquoise", 0xFF48D1CC, Both },
    { "mediumvioletred", 0xFFC71585, Both },
    { "midnightblue", 0xFF191970, Both },
    { "mintcream", 0xFFF5FFFA, Both },
    { "mistyrose", 0xFFFFE4E1, Both },
    { "moccasin", 0xFFFFE4B5, Both },
    { "navajowhite", 0xFFFFDEAD, Both },
    { "navy", 0xFF000080, Both },
    { "oldlace", 0xFFFDF5E6, Both },
    { "olive", 0xFF808000, Both },
    { "olivedrab", 0xFF6B8E23, Both },
    { "orange", 0xFFFFA500, Both },
    { "orangered", 0xFFFF4500, Both },
    { "orchid", 0xFFDA70D6, Both },
    { "palegoldenrod", 0xFFEEE8AA, Both },
    { "palegreen", 0xFF98FB98, Both },
    { "paleturquoise", 0xFFAFEEEE, Both },
    { "palevioletred", 0xFFDB7093, Both },
    { "papayawhip", 0xFFFFEFD5, Both },
    { "peachpuff", 0xFFFFDAB9, Both },
    { "peru", 0xFFCD853F, Both },
    { "pink", 0xFFFFC0CB, Both },
    { "plum", 0xFFDDA0DD, Both },
    { "powderblue", 0xFFB0E0E6, Both },
    { "purple", 0xFF800080, Both },
    { "rebeccapurple", 0xFF663399, StyleSheets },
    { "red", 0xFFFF0000, Both },
    { "rosybrown", 0xFFBC8F8F, Both },
    { "royalblue", 0xFF4169E1, Both },
    { "saddlebrown", 0xFF8B4513, Both },
    { "salmon", 0xFFFA8072, Both },
    { "sandybrown", 0xFFF4A460, Both },
    { "seagreen", 0xFF2E8B57, Both },
    { "seashell", 0xFFFFF5EE, Both },
    { "sienna", 0xFFA0522D, Both },
    { "silver", 0xFFC0C0C0, Both },
    { "skyblue", 0xFF87CEEB, Both },
    { "slateblue", 0xFF6A5ACD, Both },
    { "slategrey", 0xFF708090, Both },
    { "slategray", 0xFF708090, StyleSheets },
    { "snow", 0xFFFFFAFA, Both },
    { "springgreen", 0xFF00FF7F, Both },
    { "steelblue", 0xFF4682B4, Both },
    { "tan", 0xFFD2B48C, Both },
    { "teal", 0xFF008080, Both },
    { "thistle", 0xFFD8BFD8, Both },
    { "tomato", 0xFFFF6347, Both },
    { "transparent", 0x00000000, StyleSheets },
    { "turquoise", 0xFF40E0D0, Both },
    { "violet", 0xFFEE82EE, Both },
    { "wheat", 0xFFF5DEB3, Both },
    { "white", 0xFFFFFFFF, Both },
    { "whitesmoke", 0xFFF5F5F5, Both },
    { "yellow", 0xFFFFFF00, Both },
    { "yellowgreen", 0xFF9ACD32, Both },
};
} // namespace

// Gives the rows in table order for both kinds of user, so a caller that lists names for one of
// them has to test the users mask of each row itself.
NamedColours::Rows NamedColours::getAll() noexcept
{
    // Only the two end pointers are passed on; the rows themselves stay in the table.
    return { std::begin (entries), std::end (entries) };
}

// Walks the table from the top and returns a pointer into it, which the caller must not delete, or
// nullptr for a name this user does not have. For example, "transparent" gives the row with
// 0x00000000 to a style sheet but nullptr to a script. For "darkgrey" a script gets the standard
// 0xFFA9A9A9 from here, so its own darker value has to be applied by the caller.
const NamedColours::Entry* NamedColours::find (const juce::String& name, Users user) noexcept
{
    // The mask is tested for a shared bit, not for equality, so that a row meant for several users
    // matches each of them. The name must match exactly, including case: "aliceblue" is found,
    // "AliceBlue" is not.
    for (const auto& e : entries)
        if ((e.users & user) != 0 && name == e.name)
            return &e;

    return nullptr;
}

// Uses the same mask test as find, so the result is the number of names find can succeed with for
// this user. Rows marked for both users count for each, so the counts for style sheets and for
// scripts add up to more than the number of rows.
int NamedColours::countFor (Users user) noexcept
{
    int n = 0;

    for (const auto& e : entries)
        n += (e.users & user) != 0 ? 1 : 0;

    return n;
}
} // namespace norvo

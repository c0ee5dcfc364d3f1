/*
 * Looks colour names up for two users, style sheets and scripts, and checks that each gets only
 * its own set with the right ARGB values, then walks the whole table for names that one user would
 * meet twice.
 */
#include "engine/core/util/NamedColours.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norvo
{
namespace
{
TEST (NamedColoursTest, EachUserFindsItsOwnNamesWithTheStandardValues)
{
    using N = NamedColours;

    // The found column is needed beside the colour because 0 is also a real value: "transparent"
    // is found with 0x00000000. In rows that expect no entry the colour is not compared.
    struct Case
    {
        const char* name;
        N::Users user;
        bool found;
        juce::uint32 argb;
    };

    const Case cases[] = {
        { "aliceblue", N::StyleSheets, true, 0xFFF0F8FF },
        { "aliceblue", N::Scripts, true, 0xFFF0F8FF },
        { "darkgrey", N::StyleSheets, true, 0xFFA9A9A9 },
        { "darkgray", N::StyleSheets, true, 0xFFA9A9A9 },
        { "darkgray", N::Scripts, false, 0 },
        { "gray", N::Scripts, false, 0 },
        { "rebeccapurple", N::StyleSheets, true, 0xFF663399 },
        { "rebeccapurple", N::Scripts, false, 0 },
        { "transparent", N::StyleSheets, true, 0x00000000 },
        { "transparent", N::Scripts, false, 0 },
        { "transparentWhite", N::Scripts, true, 0x00FFFFFF },
        { "transparentWhite", N::StyleSheets, false, 0 },
        { "Red", N::StyleSheets, false, 0 },
        { "", N::Scripts, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + (c.user == N::Scripts ? " (script)" : " (style sheet)"));
        const auto* e = N::find (c.name, c.user);
        ASSERT_EQ (e != nullptr, c.found);

        if (e != nullptr)
        {
            EXPECT_EQ (e->argb, c.argb);
        }
    }
}

// A name twice for one user would leave its second value unreachable.
TEST (NamedColoursTest, NoUserSeesANameTwice)
{
    for (auto user : { NamedColours::StyleSheets, NamedColours::Scripts })
    {
        std::set<std::string> seen;

        // One entry can serve both users, so its users field is tested as a bit mask and the names
        // are collected afresh per user. The same name in two entries is fine as long as they
        // share no user.
        for (const auto& e : NamedColours::getAll())
            if ((e.users & user) != 0)
            {
                EXPECT_TRUE (seen.insert (e.name).second) << e.name;
            }
    }
}
} // namespace
} // namespace norvo

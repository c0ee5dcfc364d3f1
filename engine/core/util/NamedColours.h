#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The one table of named colours. Style sheets and the script "Colours" namespace read the
    same rows; a row says which of them know its name, since the two accept slightly different
    sets (only style sheets know the "gray" spellings, only scripts the transparent pair). The
    rows stand in the order scripts register them. Any thread: the table is constant. */
struct NamedColours
{
    enum Users
    {
        StyleSheets = 1,
        Scripts = 2,
        Both = StyleSheets | Scripts
    };

    struct Entry
    {
        const char* name;
        juce::uint32 argb;
        int users;
    };

    struct Rows
    {
        const Entry* begin() const noexcept { return first; }
        const Entry* end() const noexcept { return last; }
        const Entry *first, *last;
    };

    static Rows getAll() noexcept;

    /** The row a style sheet or a script knows by this exact name, or nullptr. */
    static const Entry* find (const juce::String& name, Users user) noexcept;

    /** How many rows this user knows. */
    static int countFor (Users user) noexcept;
};
} // namespace norvo

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The marks in a script's menu item texts: "A::B::x" nests sub-menus, "**" makes a section
    header, "~~" a disabled item, "___" a separator, a trailing "|" a column break after the
    item, and "%SKIP%" uses up an id without an entry. Any text gives a menu. */
struct PopupMenuMarkup
{
    enum Flags
    {
        subMenu = 1,
        header = 2,
        disabled = 4,
        separator = 8
    };

    /** The flags of one text; a header is never also a separator or disabled. */
    static int getMarkupFlags (const juce::String& text);

    /** Adds one text that is no path, with the next id (ids start at 1). Returns whether it
        was ticked: an item is ticked when its id - 1 is in the list. */
    static bool addMarkupMenuItem (juce::PopupMenu& menu, int& nextId, const juce::String& text, const juce::Array<int>& ticked);

    /** Fills the menu from the texts. A sub-menu stands where its first text stands, its items
        taking consecutive ids there, its own items before its nested sub-menus. */
    static void buildPopupMenuFromMarkup (juce::PopupMenu& result, const juce::StringArray& itemTexts,
                                          const juce::Array<int>& ticked, juce::LookAndFeel* laf);
};
} // namespace norvo

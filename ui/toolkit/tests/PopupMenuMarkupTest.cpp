/*
 * Turns lists of item texts into pop-up menus and checks their nesting, order, ids and ticks.
 * Small menus are flattened to one line and compared with an expected string; the deep, the wide
 * and the mutated ones are walked instead, since their rules matter more than their full text. In
 * the texts, "::" leads into sub-menus, and marks around or after a name make headers, separators,
 * disabled items and column breaks. Ids follow the order of the finished menu, which can differ
 * from that of the texts.
 */
#include "base/TextValidation.h"
#include "ui/toolkit/lookandfeel/PopupMenuMarkup.h"

#include "tests/support/Mutator.h"

#include <gtest/gtest.h>

#include <limits>

namespace norvo::test
{
namespace
{
// One line for a menu: "text#id" with "!" disabled, "+" ticked and "|" a column break after it;
// "---" a separator, "=name=" a header, "name{...}" a sub-menu ("name+{...}" when ticked).
juce::String describe (const juce::PopupMenu& m)
{
    juce::StringArray parts;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& item = it.getItem();

        // The special kinds are tested first because what is left is described as a plain item
        // with an id. A sub-menu is described by the same function, so braces nest as the menus
        // do.
        if (item.isSeparator)
            parts.add ("---");
        else if (item.isSectionHeader)
            parts.add ("=" + item.text + "=");
        else if (item.subMenu != nullptr)
            parts.add (item.text + (item.isTicked ? "+" : "") + "{" + describe (*item.subMenu) + "}");
        else
            parts.add (item.text + "#" + juce::String (item.itemID) + (item.isEnabled ? "" : "!") + (item.isTicked ? "+" : "")
                       + (item.shouldBreakAfter ? "|" : ""));
    }

    return parts.joinIntoString (",");
}

juce::String build (const juce::StringArray& texts, const juce::Array<int>& ticked = {})
{
    juce::PopupMenu m;
    PopupMenuMarkup::buildPopupMenuFromMarkup (m, texts, ticked, nullptr);
    return describe (m);
}
} // namespace

// A sub-menu stands where its first text stood and numbers its items before what follows: "A::x",
// "b", "A::y" gives x 1, y 2 and b 3. Within a sub-menu, its own items come before deeper ones.
// Headers and separators take no id, while %SKIP% uses one up and shows nothing, so the "a" after
// it is 2.
TEST (PopupMenuMarkupTest, BuildsSubMenusHeadersSeparatorsAndColumnsFromItemTexts)
{
    struct Case
    {
        juce::StringArray texts;
        juce::Array<int> ticked;
        const char* expected;
    };

    // Tick 0 marks the item with id 1, and the sub-menu directly around it is ticked too, but not
    // the one further out: A{B+{x#1+}}. A path with an empty first name or an empty last part
    // gives no item and takes no id, yet a wholly empty text is still an item. Inside a header,
    // other marks remain part of its name.
    const Case cases[] = {
        { { "A::x", "b", "A::y" }, {}, "A{x#1,y#2},b#3" },
        { { "**Header**", "a", "___", "~~b~~", "c|" }, {}, "=Header=,a#1,---,b#2!,c#3|" },
        { { "%SKIP%", "a" }, {}, "a#2" },
        { { "A::B::x", "A::y" }, {}, "A{y#1,B{x#2}}" },
        { { "A::x", "b", "A::y" }, { 0 }, "A+{x#1+,y#2},b#3" },
        { { "A::B::x", "c" }, { 0 }, "A{B+{x#1+}},c#2" },
        { { "a", "b" }, { 1 }, "a#1,b#2+" },
        { { "::x", "a" }, {}, "a#1" },
        { { "b", "A::", "A::z" }, {}, "b#1,A{z#2}" },
        { { "b", "A::" }, {}, "b#1" },
        { { "|", "" }, {}, "#1|,#2" },
        { { "**~~H|**", "___~~", "x~~|" }, {}, "=~~H|=,---,x#1!|" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (build (c.texts, c.ticked), c.expected) << c.texts.joinIntoString (" / ");
}

TEST (PopupMenuMarkupTest, DeepPathsStayShallowAndKeepTheirItem)
{
    juce::StringArray parts;

    for (int i = 0; i < 5000; ++i)
        parts.add ("L" + juce::String (i));

    juce::PopupMenu m;
    PopupMenuMarkup::buildPopupMenuFromMarkup (m, { parts.joinIntoString ("::") + "::leaf", "after" }, {}, nullptr);

    int depth = 0;
    const juce::PopupMenu* level = &m;
    juce::String lastName;

    // Follows the first entry of each level down to the leaf. The pointer stays valid because m
    // owns its sub-menus and is not changed meanwhile.
    for (;;)
    {
        juce::PopupMenu::MenuItemIterator it (*level);
        ASSERT_TRUE (it.next());

        if (it.getItem().subMenu == nullptr)
        {
            EXPECT_EQ (it.getItem().text, "leaf");
            EXPECT_EQ (it.getItem().itemID, 1);
            break;
        }

        lastName = it.getItem().text;
        level = it.getItem().subMenu.get();
        ++depth;
    }

    // L0 to L14 make fifteen levels of their own, and the sixteenth takes all the remaining names
    // as one.
    EXPECT_EQ (depth, 16);
    EXPECT_TRUE (lastName.startsWith ("L15::L16::")) << "the rest of the path names the deepest sub-menu";
    EXPECT_TRUE (describe (m).endsWith (",after#2"));
}

} // namespace norvo::test

namespace norvo::test
{
// Thousands of sub-menus, interleaved and revisited, keep the order of their first texts and
// number their items as the texts come.
TEST (PopupMenuMarkupTest, ManySubMenusKeepTheirOrderAndIds)
{
    constexpr int numMenus = 20000;
    juce::StringArray texts;

    for (int i = 0; i < numMenus; ++i)
        texts.add ("M" + juce::String (i) + "::a");

    // Comes last but belongs to the first sub-menu, where it takes id 2 and moves all later ids up
    // by one.
    texts.add ("M0::b");

    juce::PopupMenu m;
    PopupMenuMarkup::buildPopupMenuFromMarkup (m, texts, {}, nullptr);

    int index = 0, nextId = 1;

    for (juce::PopupMenu::MenuItemIterator it (m); it.next(); ++index)
    {
        ASSERT_NE (it.getItem().subMenu, nullptr) << index;
        ASSERT_EQ (it.getItem().text, "M" + juce::String (index));
        const auto items = describe (*it.getItem().subMenu);
        // M0 holds ids 1 and 2, so nextId goes from 1 to 3 and M1 must hold a#3, M2 a#4 and so on.
        const auto expected = index == 0 ? juce::String ("a#1,b#2") : "a#" + juce::String (nextId);
        ASSERT_EQ (items, expected) << index;
        nextId += index == 0 ? 2 : 1;
    }

    EXPECT_EQ (index, numMenus);
}
namespace
{
// Every entry of the menu and its sub-menus: the ids of its items, and how deep it nests.
void collect (const juce::PopupMenu& m, juce::Array<int>& ids, int depth, int& deepest)
{
    deepest = juce::jmax (deepest, depth);

    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
            collect (*item.subMenu, ids, depth + 1, deepest);
        else if (! item.isSeparator && ! item.isSectionHeader)
            ids.add (item.itemID);
    }
}
} // namespace

// Mutated item lists and tick lists always give a menu whose items carry distinct ids from 1 to
// the number of texts, and no deeper than the texts' own paths.
TEST (PopupMenuMarkupTest, MutatedMarkupGivesAMenuOfDistinctIdsWithinTheTexts)
{
    const juce::String seed = "File::New\nFile::Open|\n**Recent**\nFile::Recent::a.preset\n~~Locked~~\n___\n%SKIP%\n"
                              "Edit::Undo\nEdit::Redo\nView::Zoom::100%\nView::Zoom::200%|\nHelp";
    brindle::test::Mutator mutator (4177);

    for (int i = brindle::test::fuzzIterations (2000); --i >= 0;)
    {
        const auto bytes = mutator.mutate (seed);

        // Texts reach the menu as strings, which every reader of outside text keeps to valid UTF-8.
        if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        auto texts = juce::StringArray::fromLines (text);

        juce::Array<int> ticked;
        auto& random = mutator.getRandom();

        // Up to three ticks, from -3 to two past the last index, so that some name no item.
        for (int t = random.nextInt (4); --t >= 0;)
            ticked.add (random.nextInt ({ -3, texts.size() + 3 }));

        // Now and then the largest int as well: adding 1 to it, as from index to id, would
        // overflow.
        if (random.nextInt (8) == 0)
            ticked.add (std::numeric_limits<int>::max());

        juce::PopupMenu m;
        PopupMenuMarkup::buildPopupMenuFromMarkup (m, texts, ticked, nullptr);

        juce::Array<int> ids;
        int deepest = 0, deepestPath = 0;
        collect (m, ids, 0, deepest);

        // Every level needs a "::" of two characters, so half a text's length bounds its depth:
        // "A::B::x" has 7 characters, allows 3 and uses 2.
        for (const auto& t : texts)
            deepestPath = juce::jmax (deepestPath, t.length() / 2);

        SCOPED_TRACE (text.toStdString());
        EXPECT_LE (deepest, deepestPath);

        // Sorting puts equal ids next to each other. Gaps are accepted, since a skipped text uses
        // up an id.
        juce::Array<int> sorted (ids);
        sorted.sort();

        for (int k = 0; k < sorted.size(); ++k)
        {
            ASSERT_TRUE (juce::isPositiveAndNotGreaterThan (sorted[k], texts.size())) << sorted[k];
            ASSERT_TRUE (k == 0 || sorted[k] != sorted[k - 1]) << "id " << sorted[k] << " twice";
        }
    }
}
} // namespace norvo::test

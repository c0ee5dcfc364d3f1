/*
 * Builds a popup menu from marked-up item texts in two passes. The first gathers the path texts
 * into a tree of named sub-menus; the second walks the texts again, adds plain ones directly and
 * emits a whole sub-menu at the first text that names it. Ids are handed out in the second pass
 * alone, from one shared counter, so they follow the finished menu and not the list: X, A::p, Y,
 * A::q give X 1, p 2, q 3 and Y 4.
 */
#include "ui/toolkit/lookandfeel/PopupMenuMarkup.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace norvo
{
namespace
{
struct SubMenuEntry;

// Entries in the order their first text came, found by name in constant time: a script's list
// of thousands of sub-menus would otherwise take seconds to build.
struct EntryList
{
    // Held by pointer, so growing the vector leaves the addresses stored in byName valid.
    std::vector<std::unique_ptr<SubMenuEntry>> entries;
    std::unordered_map<juce::String, SubMenuEntry*> byName;

    auto begin() { return entries.begin(); }
    auto end() { return entries.end(); }
    bool empty() const noexcept { return entries.empty(); }

    void clear()
    {
        byName.clear();
        entries.clear();
    }
};

struct SubMenuEntry
{
    explicit SubMenuEntry (const juce::String& n) : name (n) {}

    juce::PopupMenu menu;
    bool anyTicked = false;
    juce::String name;
    juce::StringArray items;
    EntryList children;
};

SubMenuEntry* findEntry (EntryList& list, const juce::String& name)
{
    const auto it = list.byName.find (name);
    return it != list.byName.end() ? it->second : nullptr;
}

// Script texts may nest without end; the levels below this one keep the rest of the path as
// their name, so building and showing the menu stays shallow.
constexpr int maxDepth = 16;

// Walks the path and creates missing levels: "A::B" finds or adds A, then B among A's children,
// and returns B. At level 16 the whole rest becomes one name, which ends the loop.
SubMenuEntry& findOrCreate (EntryList& topLevel, const juce::String& path)
{
    EntryList* list = &topLevel;
    juce::String rest = path;

    for (int depth = 1;; ++depth)
    {
        const bool deepest = depth == maxDepth;
        const auto name = deepest ? rest : rest.upToFirstOccurrenceOf ("::", false, false);
        rest = deepest ? juce::String() : rest.fromFirstOccurrenceOf ("::", false, false);

        auto* entry = findEntry (*list, name);

        if (entry == nullptr)
        {
            list->entries.push_back (std::make_unique<SubMenuEntry> (name));
            entry = list->entries.back().get();
            list->byName[name] = entry;
        }

        if (rest.isEmpty())
            return *entry;

        list = &entry->children;
    }
}

void flush (SubMenuEntry& entry, juce::PopupMenu& parent, int& nextId, const juce::Array<int>& ticked)
{
    // Later texts of the same sub-menu arrive here after the first one has emitted and emptied it,
    // and add nothing.
    if (entry.items.isEmpty() && entry.children.empty())
        return;

    for (const auto& item : entry.items)
        entry.anyTicked |= PopupMenuMarkup::addMarkupMenuItem (entry.menu, nextId, item, ticked);

    for (auto& child : entry.children)
        flush (*child, entry.menu, nextId, ticked);

    // The menu is moved into its parent, so its items and nested menus must be in it by now.
    parent.addSubMenu (entry.name, std::move (entry.menu), true, std::unique_ptr<juce::Drawable>(), entry.anyTicked);

    entry.items.clear();
    entry.children.clear();
}
} // namespace

int PopupMenuMarkup::getMarkupFlags (const juce::String& text)
{
    int flags = 0;

    if (text.contains ("**"))
        flags = header;
    else if (text.contains ("___"))
        flags = separator;
    else if (text.contains ("~~"))
        flags = disabled;

    if (text.contains ("::"))
        flags |= subMenu;

    return flags;
}

bool PopupMenuMarkup::addMarkupMenuItem (juce::PopupMenu& menu, int& nextId, const juce::String& text,
                                         const juce::Array<int>& ticked)
{
    if (text == "%SKIP%")
    {
        ++nextId;
        return false;
    }

    const int flags = getMarkupFlags (text);
    const bool isTicked = ticked.contains (nextId - 1);

    // Headers and separators return before an id is taken, so the next item gets the number it
    // would have had without them.
    if ((flags & header) != 0)
    {
        menu.addSectionHeader (text.removeCharacters ("*"));
        return false;
    }

    // The separator flag is the highest bit, so the test also holds together with subMenu: 9
    // passes, while disabled with subMenu is only 5.
    if (flags >= separator)
    {
        menu.addSeparator();
        return false;
    }

    juce::PopupMenu::Item item (text.removeCharacters ("~|"));
    item.itemID = nextId++;
    item.isEnabled = (flags & disabled) == 0;
    item.isTicked = isTicked;
    // Read from the original text, because the bar has been stripped from the item's own.
    item.shouldBreakAfter = text.endsWithChar ('|');
    menu.addItem (std::move (item));
    return isTicked;
}

void PopupMenuMarkup::buildPopupMenuFromMarkup (juce::PopupMenu& result, const juce::StringArray& itemTexts,
                                                const juce::Array<int>& ticked, juce::LookAndFeel* laf)
{
    result.setLookAndFeel (laf);
    EntryList topLevel;

    for (const auto& text : itemTexts)
    {
        if ((getMarkupFlags (text) & subMenu) == 0)
            continue;

        const auto path = text.upToLastOccurrenceOf ("::", false, false);
        const auto leaf = text.fromLastOccurrenceOf ("::", false, false);

        // A text with an empty side, such as "A::", creates no entry. The second pass then finds
        // null for it, unless another text made that sub-menu.
        if (path.isNotEmpty() && leaf.isNotEmpty())
            findOrCreate (topLevel, path).items.add (leaf);
    }

    int nextId = 1;

    for (const auto& text : itemTexts)
    {
        if ((getMarkupFlags (text) & subMenu) != 0)
        {
            if (auto* entry = findEntry (topLevel, text.upToFirstOccurrenceOf ("::", false, false)))
                flush (*entry, result, nextId, ticked);
        }
        else
        {
            addMarkupMenuItem (result, nextId, text, ticked);
        }
    }
}
} // namespace norvo

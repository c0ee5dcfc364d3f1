/*
 * Turns a mouse listener entry's item functions into the lines of a context menu. Each item has
 * its text filled in first, then is added as a header or separator, or gets the index that the
 * enabled and ticked functions are asked about.
 */
#include "scripting/api/BroadcasterComponent.h"

namespace norvo
{
BroadcasterComponent::~BroadcasterComponent() = default;
BroadcasterContent::~BroadcasterContent() = default;

juce::Array<BroadcasterComponent::MouseListenerEntry::MenuItem> BroadcasterComponent::MouseListenerEntry::buildContextMenu() const
{
    juce::Array<MenuItem> menu;
    const auto items = itemsFunction != nullptr ? itemsFunction() : juce::StringArray();
    int nextIndex = 0;

    for (const auto& item : items)
    {
        MenuItem m;
        m.text = item;

        // Headers take the text too: "**Bank {DYNAMIC}**" names the bank.
        if (textFunction != nullptr && item.contains ("{DYNAMIC}"))
            m.text = m.text.replace ("{DYNAMIC}", textFunction (nextIndex).toString());

        // The script's own item decides this, so text put in for {DYNAMIC} cannot make a header.
        if (item.startsWith ("**") || item.startsWith ("__"))
        {
            menu.add (m);
            continue;
        }

        m.index = nextIndex++;

        // An item the script greyed out itself is not marked twice.
        if (enabledFunction != nullptr && ! m.text.contains ("~~") && ! (bool) enabledFunction (m.index))
        {
            // Splitting at the last "::" turns "File::Save" into "File::~~Save~~", leaving the
            // sub-menu's name unmarked.
            const int split = m.text.lastIndexOf ("::");

            if (split >= 0)
                m.text = m.text.substring (0, split + 2) + "~~" + m.text.substring (split + 2) + "~~";
            else
                m.text = "~~" + m.text + "~~";
        }

        m.ticked = tickedFunction != nullptr && (bool) tickedFunction (m.index);
        menu.add (m);
    }

    return menu;
}
} // namespace norvo

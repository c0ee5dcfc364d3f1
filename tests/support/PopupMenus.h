#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
// The open popup menu window, or null.
inline juce::Component* findMenuWindow()
{
    auto& d = juce::Desktop::getInstance();

    for (int i = d.getNumComponents(); --i >= 0;)
        if (auto* c = d.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;

    return nullptr;
}

// Picks the item at the position (1 for the first) in the open menu, as the keyboard would.
inline bool pickMenuItem (int position)
{
    auto* menu = findMenuWindow();

    if (menu == nullptr)
        return false;

    for (int i = 0; i < position; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    return true;
}
} // namespace brindle::test

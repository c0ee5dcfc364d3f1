#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::simple_css
{
/** The part of a style-sheet root that widgets drawing themselves register with, so the root
    can hand them their style when their state changes. Message thread. */
class StyleStateRegistry
{
public:
    virtual ~StyleStateRegistry() = default;

    /** Adds the component once. */
    virtual void registerStyledComponent (juce::Component* c) = 0;

    /** The nearest registry at or above the component, or null. */
    static StyleStateRegistry* find (juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (auto* r = dynamic_cast<StyleStateRegistry*> (c))
                return r;

        return nullptr;
    }
};
} // namespace norvo::simple_css

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** A component that knows the size it wants, and, as a container, stacks such children top to
    bottom or side by side. A container derives from juce::Component and this class; its
    children are components too. Message thread. */
class ComponentWithPreferredSize
{
public:
    enum Direction
    {
        none = 0,
        vertical = 1,
        horizontal = 2
    };

    virtual ~ComponentWithPreferredSize() = default;

    virtual int getPreferredHeight() const = 0;
    virtual int getPreferredWidth() const = 0;

    /** Places the visible children inside the margins, each at its preferred size clipped to
        the space left, with the spacing between them. */
    void layoutChildren (juce::Component& container);

    /** Sizes the child to its preferred size (laying it out even when the size stays), lists
        it and adds it to the container, visible. */
    void addChildWithPreferredSize (juce::Component& container, ComponentWithPreferredSize* child);

    juce::Array<ComponentWithPreferredSize*> children;
    int direction = vertical;
    bool stretch = false;
    int spacing = 0;
    int topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;
};
} // namespace norvo

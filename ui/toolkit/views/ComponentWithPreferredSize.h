#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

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

    /** Creators of bodies for values, asked in the order they were registered; the first that
        makes one wins. A creator gives nothing for a value that is not its kind. */
    class BodyFactory
    {
    public:
        using Creator = std::function<std::unique_ptr<ComponentWithPreferredSize> (juce::Component* parent, const juce::var& value)>;

        void registerFunction (Creator creator);
        std::unique_ptr<ComponentWithPreferredSize> create (juce::Component* parent, const juce::var& value) const;
        bool isEmpty() const noexcept { return creators.empty(); }

    private:
        std::vector<Creator> creators;
    };

    virtual ~ComponentWithPreferredSize() = default;

    virtual int getPreferredHeight() const = 0;
    virtual int getPreferredWidth() const = 0;

    /** The size the visible children ask for, laid out in this direction with the spacing
        and the margins: a column is as high as its children and as wide as the widest one.
        0 in the direction of the layout when no child has a size in it. */
    int getPreferredWidthOfChildren() const;
    int getPreferredHeightOfChildren() const;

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

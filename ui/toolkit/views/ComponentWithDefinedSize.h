#pragma once

#include <juce_graphics/juce_graphics.h>

namespace norvo
{
/** A display that has one size of its own, which the editors hosting it take over. */
class ComponentWithDefinedSize
{
public:
    virtual ~ComponentWithDefinedSize() = default;

    virtual juce::Rectangle<int> getFixedBounds() const = 0;
};
} // namespace norvo

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brindle::test
{
/** Counts the repaints a component and everything inside it ask for: a child's repaint reaches
    every visible parent with a cached image. It draws nothing, so it only stands in while the
    component should be at rest. */
struct RepaintCounter : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return ++count > 0; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++count > 0; }
    void releaseResources() override {}

    int count = 0;
};
} // namespace brindle::test

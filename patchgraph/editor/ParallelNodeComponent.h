#pragma once

#include "patchgraph/editor/ContainerComponent.h"

namespace patchgraph
{
/** An open container shown from left to right: parallel containers, clone containers and
    serial chains laid out horizontally. Its cables match the container kind: to every child
    of a split, to the channel's owner in a multi container, to the selected branch, along the
    row of a chain. Message thread. */
class ParallelNodeComponent : public ContainerComponent
{
public:
    explicit ParallelNodeComponent (NodeContainer* container) : ContainerComponent (container) {}

    float getSignalArrowSize() const override { return 6.0f; }

    /** The first child whose horizontal centre lies right of the point; the count after all. */
    int getInsertPosition (juce::Point<int> position) const override;

    /** A bar 7 left of the child at the index, 7 left of the right edge past the last one and
        in the middle of an empty container. */
    juce::Rectangle<float> getInsertRuler (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void addContainerLines (juce::Path& p, int channel, int numChannels, juce::Point<float> in, juce::Point<float> out);
};
} // namespace patchgraph

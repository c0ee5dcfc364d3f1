#pragma once

#include "patchgraph/editor/ContainerComponent.h"

namespace patchgraph
{
/** An open serial container shown from top to bottom: its children stacked and centred, one
    cable per channel entering at the top, running through every child and leaving at the
    bottom. Message thread. */
class SerialNodeComponent : public ContainerComponent
{
public:
    explicit SerialNodeComponent (NodeContainer* container) : ContainerComponent (container) {}

    float getSignalArrowSize() const override { return 4.0f; }

    /** The first child whose vertical centre lies below the point; the child count after all. */
    int getInsertPosition (juce::Point<int> position) const override;

    /** A bar 7 above the child at the index, or 24 above the bottom past the last one. */
    juce::Rectangle<float> getInsertRuler (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;
};
} // namespace patchgraph

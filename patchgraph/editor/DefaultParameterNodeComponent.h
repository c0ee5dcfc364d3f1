#pragma once

#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/ParameterSlider.h"

namespace patchgraph
{
/** The component of a node that shows its parameters as knobs: the header, an optional
    in-node editor and one knob per parameter in cells of 100 × 76, rows staggered by half a
    cell where they hold fewer knobs. Adding or removing a parameter tree rebuilds every
    knob. Message thread. */
class DefaultParameterNodeComponent : public NodeComponent
{
public:
    explicit DefaultParameterNodeComponent (NodeBase* node);
    ~DefaultParameterNodeComponent() override;

    /** Takes the in-node editor, replacing one it has. */
    void setExtraComponent (juce::Component* c);
    juce::Component* getExtraComponent() const noexcept { return extraComponent.get(); }

    void rebuildSliders();
    const juce::OwnedArray<ParameterSlider>& getSliders() const noexcept { return sliders; }

    void resized() override;

private:
    bool showsCurrentParameters() const;

    std::unique_ptr<juce::Component> extraComponent;

    // Its own height, which a layout in a smaller component must not forget.
    int extraComponentHeight = 0;
    juce::OwnedArray<ParameterSlider> sliders;
    relayed::ChildListener parameterListener;
};
} // namespace patchgraph

#pragma once

#include "patchgraph/editor/ParameterSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The strip of a container's own parameters above its children: the container's toolbar at
    the left, one slider per parameter after it (macro sliders, or plain knobs for containers
    whose parameters come from their type), "No parameters" when there are none. Added or
    removed parameters rebuild it once per message-loop turn, a renamed one as soon as the
    network's tree relay delivers the change. Message thread. */
class ContainerParameterComponent : public juce::Component,
                                    private TreeRelay::Listener,
                                    private juce::AsyncUpdater
{
public:
    explicit ContainerParameterComponent (NodeBase* container);
    ~ContainerParameterComponent() override;

    void rebuildSliders();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Component* getToolbar() const noexcept { return toolbar.get(); }
    const juce::OwnedArray<juce::Component>& getSliders() const noexcept { return sliders; }

private:
    bool hasFixedParameters() const;

    void handleAsyncUpdate() override { rebuildSliders(); }
    void treeChanged (const TreeRelay::Change& c) override;

    void structureChanged (const juce::ValueTree& parentTree);

    juce::WeakReference<NodeBase> container;
    juce::ValueTree parameterTree;
    std::shared_ptr<TreeRelay> treeRelay;
    std::unique_ptr<juce::Component> toolbar;
    juce::OwnedArray<juce::Component> sliders;
};
} // namespace patchgraph

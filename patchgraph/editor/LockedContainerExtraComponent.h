#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace patchgraph
{
/** The plate a locked container shows in place of its children: "Locked " and its type, a lock,
    a button that opens the container as the view's root, the drag handle of a locked
    modulation node inside it, and the connections that reach into it from outside, so that
    the view can still draw them. Built once per editor component. Message thread. */
class LockedContainerExtraComponent : public PatchgraphExtraComponent<NodeBase>,
                                      public norvo::PathFactory
{
public:
    explicit LockedContainerExtraComponent (NodeBase* container);
    ~LockedContainerExtraComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override {}
    juce::Path createPath (const juce::String& id) override;

    const juce::Array<juce::ValueTree>& getExternalConnections() const noexcept { return externalConnections; }
    ModulationSourceBaseComponent* getModulationHandle() const noexcept { return modHandle.get(); }
    norvo::NorvoShapeButton& getGotoButton() noexcept { return gotoButton; }
    juce::Rectangle<float> getLockArea() const { return lockPath.getBounds(); }

    /** "Locked " and the container's path with "::". */
    juce::String getText() const;

private:
    void initConnections();

    std::unique_ptr<ModulationSourceBaseComponent> modHandle;
    juce::Array<juce::ValueTree> externalConnections;
    norvo::NorvoShapeButton gotoButton;
    juce::Path lockPath;
};
} // namespace patchgraph

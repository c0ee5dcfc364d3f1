#pragma once

#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/core/routing/LocalCable.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "patchgraph/editor/SlotSelectorEditors.h"

namespace patchgraph::routing
{
/** The editor of a local cable node, 128 × 66: the cable's name chosen from the names in use,
    a button that names a nameless cable, one that selects every cable of the name, and the
    drag handle of the node's output. The name list follows the network every eleventh tick.
    Message thread. */
class local_cable_base::editor : public PatchgraphExtraComponent<local_cable_base>,
                                 public GlobalRoutingManager::RoutingIcons
{
public:
    editor (local_cable_base* cable, norvo::PooledUIUpdater* uiUpdater);

    /** The node's extra-component factory: the object comes as its mothernode part. */
    static juce::Component* createExtraComponent (mothernode* object, norvo::PooledUIUpdater* uiUpdater);

    void resized() override;
    void timerCallback() override;

    ComboBoxWithModeProperty& getNameBox() noexcept { return nameBox; }
    juce::Button& getNewButton() noexcept { return newButton; }
    juce::Button& getShowButton() noexcept { return showButton; }

private:
    juce::String getName() const;
    NodeBase* getNodeOfComponent() const;

    int tickCount = 0;
    ModulationSourceBaseComponent dragger;
    ComboBoxWithModeProperty nameBox;
    norvo::NorvoShapeButton newButton, showButton;
};

/** Registers the local cable editor in the node editor table. */
void registerLocalCableEditor();
} // namespace patchgraph::routing

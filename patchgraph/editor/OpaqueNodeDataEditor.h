#pragma once

#include "patchgraph/core/OpaqueNodeDataHolder.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"

namespace patchgraph
{
/** The data editors of a compiled node's slots, one per slot in the holder's order: in pairs of
    220 pixels side by side for an even count, in one column for an odd one, with the drag
    handle of a modulation output 10 pixels below them. Each data editor refreshes itself; this
    one does not tick. Message thread. */
class OpaqueNodeDataHolder::Editor : public PatchgraphExtraComponent<OpaqueNodeDataHolder>
{
public:
    Editor (OpaqueNodeDataHolder* holder, norvo::PooledUIUpdater* updater, bool addDragger);
    ~Editor() override;

    void resized() override;
    void timerCallback() override {}

    const juce::OwnedArray<juce::Component>& getEditors() const noexcept { return editors; }
    juce::Component* getDragger() const noexcept { return dragger.get(); }

    static constexpr int pairWidth = 220;

private:
    juce::OwnedArray<juce::Component> editors;
    norvo::PooledUIUpdater* updater;
    int layoutHeight = 0;
    int layoutWidth = 0;
    std::unique_ptr<juce::Component> dragger;
};
} // namespace patchgraph

#pragma once

#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/nodes/control/MultiParameter.h"

namespace patchgraph::control
{
/** The editor of the scale-and-offset nodes, which is also the drag handle of their output:
    three rings show the input, the scaled input, the output and what "Add" contributes, two
    dots whether "Multiply" and "Add" are in use, and three labels the "Value" range. It repaints
    on every tick; once the node object is gone it draws nothing. P is multilogic::pma or
    multilogic::pma_unscaled. 300 × 120. Message thread. */
template <typename P>
class pma_editor : public ModulationSourceBaseComponent
{
public:
    pma_editor (pimpl::combined_parameter_base<P>* node, norvo::PooledUIUpdater* uiUpdater);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 120;

private:
    juce::WeakReference<pimpl::combined_parameter_base<P>> node;
};
} // namespace patchgraph::control

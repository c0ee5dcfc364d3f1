#pragma once

#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/SimpleVisualiser.h"

#include <optional>

namespace patchgraph::dynamics
{
/** The up-down compressor's editor: its transfer curve, a gain meter fed from the node's display
    buffer and the drag handle of its modulation output. Message thread. */
class updown_editor : public PatchgraphExtraComponent<data::pimpl::dynamic_base>
{
public:
    /** The transfer curve of the node's current thresholds, ratios and knee over 0..1. */
    class viz : public simple_visualiser
    {
    public:
        explicit viz (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}
        void rebuildPath (juce::Path& p) override;
    };

    updown_editor (data::pimpl::dynamic_base* slot, norvo::PooledUIUpdater* uiUpdater);

    /** The meter follows the largest gain of the buffer's first 30 ms at 44.1 kHz at once and
        falls by 3 % a tick; a frame the writer holds the buffer in is skipped. */
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The largest magnitude among the first values of channel 0, at most the buffer's length;
        nothing while another thread holds the buffer. */
    static std::optional<float> scanPeak (norvo::SimpleRingBuffer& rb);

    float getDisplayedLevel() const noexcept { return displayedLevel; }
    const viz& getCurve() const noexcept { return curve; }
    ModulationSourceBaseComponent& getDragHandle() noexcept { return dragHandle; }

    static constexpr int numScannedValues = 1323;

private:
    float displayedLevel = 0.0f;
    viz curve;
    ModulationSourceBaseComponent dragHandle;
};
} // namespace patchgraph::dynamics

#pragma once

#include "patchgraph/editor/SimpleVisualiser.h"

namespace patchgraph::fx
{
/** Two sine cycles: the reference dashed, the all-pass's shift at the node's "Frequency" solid,
    half a cycle away at 20 Hz and moving by up to 49 of 100 steps towards 20 kHz. */
class phase_delay_editor : public simple_visualiser
{
public:
    explicit phase_delay_editor (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}
    void rebuildPath (juce::Path& p) override;
};

/** The room as eight nested rectangles: "Width" and "Size" give their shape, "Damping" how
    they gather towards the centre. */
class reverb_editor : public simple_visualiser
{
public:
    explicit reverb_editor (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}
    void rebuildPath (juce::Path& p) override;
};

/** The quantisation staircase of the node's "BitDepth" and "Mode" over a short ramp. */
class bitcrush_editor : public simple_visualiser
{
public:
    explicit bitcrush_editor (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}
    void rebuildPath (juce::Path& p) override;
};

/** One sine cycle held for the node's "Counter" / 10 points. */
class sampleandhold_editor : public simple_visualiser
{
public:
    explicit sampleandhold_editor (norvo::PooledUIUpdater* uiUpdater) : simple_visualiser (nullptr, uiUpdater) {}
    void rebuildPath (juce::Path& p) override;
};
} // namespace patchgraph::fx

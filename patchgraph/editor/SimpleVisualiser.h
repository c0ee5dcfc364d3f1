#pragma once

#include "patchgraph/core/NodeBase.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"

namespace patchgraph
{
/** The base of the small displays inside a node: on every tick of the pooled updater it asks
    the subclass for its paths, fits each into the component less a 4-pixel margin and paints
    them in the colour of the enclosing node over a dark background. Message thread. */
class simple_visualiser : public PatchgraphExtraComponent<NodeBase>
{
public:
    simple_visualiser (NodeBase* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    /** Fills mainPath (and dashedPath or guidePath when it wants them) in any coordinate range. */
    virtual void rebuildPath (juce::Path& mainPath) = 0;

    /** The node of the enclosing node component, null outside one. */
    NodeBase* getNodeFromParent() const;

    /** The current value of the enclosing node's parameter, 0 when it has none there. */
    double getParameterValue (int index) const;

    /** The enclosing node's colour, 0xffaaaaaa when it has none. */
    juce::Colour getNodeColour() const;

    static constexpr int defaultWidth = 100;
    static constexpr int defaultHeight = 60;

    juce::Path dashedPath, guidePath, mainPath;
    bool drawBackground = true;
    float lineThickness = 1.0f;
};
} // namespace patchgraph

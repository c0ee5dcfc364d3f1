#pragma once

#include "patchgraph/core/InterpretedNode.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The drag handle of a modulation output: a pill reading "Drag to modulation target". A drag
    carries the source's connection description to a knob; a right click opens the editor of
    the output's targets. It keeps "circleOffsetX" and "circleOffsetY" among its properties,
    where the network view starts the cables of this output. Displays of control nodes derive
    from it and draw into the same frame. Message thread. */
class ModulationSourceBaseComponent : public juce::Component,
                                      public norvo::PooledUIUpdater::SimpleTimer
{
public:
    explicit ModulationSourceBaseComponent (norvo::PooledUIUpdater* uiUpdater);
    ~ModulationSourceBaseComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override {}

    /** The cached source node, or the one of the enclosing node component: a locked container's
        child whose path holds "locked_mod", else the node itself when it is a modulation
        source. */
    ModulationSourceNode* getSourceNodeFromParent() const;

    /** What a drag carries: {"ID": the source's id, "Automated": true}. */
    virtual juce::var createDragDescription() const;

    /** The text on the pill, shown when it fits. */
    virtual juce::String getHandleText() const { return "Drag to modulation target"; }

    /** Starts a connection drag of the description from the source (once per drag), scrolls
        the view towards the mouse and shows the graph's drag overlay; nothing outside a graph. */
    static void startConnectionDrag (juce::Component& source, const juce::var& description, const juce::MouseEvent& e);

    /** Stops the edge scrolling and the overlay of a connection drag. */
    static void endConnectionDrag (juce::Component& source, const juce::MouseEvent& e);

    static constexpr int defaultWidth = 256;
    static constexpr int defaultHeight = 28;

protected:
    juce::Path dragPath, unscaledPath;

private:
    mutable juce::WeakReference<NodeBase> sourceNode;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSourceBaseComponent)
};
} // namespace patchgraph

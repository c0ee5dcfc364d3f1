#pragma once

#include "patchgraph/editor/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The clone-range display of a clone container: a stack of small node boxes for the clones
    that are not shown, their count and the stored range. A click asks for a new range; the
    answer becomes "DisplayedClones" (undoably), a cancel keeps the range. Message thread. */
class DuplicateComponent : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    DuplicateComponent (NodeBase* cloneContainer, int numHiddenClones);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Stores the answer of the range question; an empty answer is a cancel. */
    void setRange (const juce::String& range);

    int getNumHidden() const noexcept { return numHidden; }

private:
    juce::WeakReference<NodeBase> container;
    const int numHidden;
};

/** The grey placeholder that keeps a dragged node's place in its container until the drop. */
class DeactivatedComponent : public NodeComponent
{
public:
    explicit DeactivatedComponent (NodeBase* node);

    void paint (juce::Graphics& g) override;
    void resized() override {}
};
} // namespace patchgraph

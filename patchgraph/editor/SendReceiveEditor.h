#pragma once

#include "patchgraph/core/Error.h"
#include "patchgraph/core/routing/DynamicCable.h"
#include "patchgraph/core/routing/SendReceive.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "ui/toolkit/displays/VuMeter.h"

namespace patchgraph::cable
{
/** The 100 × 18 strip of a send or receive node: a cable icon at its outer end and the level
    while connected, else "Drag to receive" or "Drag to send". A drag from one strip onto one of
    the other kind connects the pair; a right or double click disconnects a receive. While a drag
    runs the strips of the other kind light up, and the one under the mouse outlines itself,
    red when the pair's specs differ. Message thread. */
class dynamic::editor : public PatchgraphExtraComponent<routing::base>,
                        public juce::DragAndDropTarget
{
public:
    editor (routing::base* node, norvo::PooledUIUpdater* uiUpdater);

    void updateConnectionState();

    /** The specs mismatch of the pair this strip and the source's form; code 0 when none. */
    Error getDragSourceError (editor* source) const;

    bool isSend() const;
    bool isConnectedReceive() const;
    bool isHighlighted() const noexcept { return highlighted; }
    bool isDragHovering() const noexcept { return dragHover; }
    norvo::VuMeter& getMeter() noexcept { return meter; }

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void timerCallback() override;

    /** Calls f for every strip below the component, parents before children. */
    static void forEachCableEditor (juce::Component& c, const std::function<void (editor&)>& f);

private:
    routing::send<dynamic>* asSend() const;
    Receive* asReceive() const;
    juce::Component* getDragContainerComponent();
    void disconnect();
    void repaintGraph();

    bool dragHover = false;
    bool highlighted = false;
    juce::Path icon;
    norvo::VuMeter meter { norvo::VuMeter::StereoHorizontal };
    Error hoverError;
};

/** Registers the strip of send and receive nodes in the node editor table. */
void registerSendReceiveEditor();
} // namespace patchgraph::cable

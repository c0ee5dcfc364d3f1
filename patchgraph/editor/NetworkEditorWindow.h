#pragma once

#include "patchgraph/editor/DspNetworkGraph.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "ui/toolkit/dialogs/ModalBaseWindow.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
/** The window that holds a network's editor: a zoomable viewport with the network's canvas,
    the canvas's key commands with their default keys, and room for the name questions its
    commands ask. Message thread. */
class NetworkEditorWindow : public juce::Component,
                            public norvo::TopLevelWindowWithKeyMappings,
                            public norvo::ModalBaseWindow
{
public:
    explicit NetworkEditorWindow (DspNetwork* network);

    norvo::ZoomableViewport& getViewport() noexcept { return viewport; }

    /** The canvas; null once the viewport shows something else. */
    DspNetworkGraph* getGraph() const;

    norvo::MainController* getMainControllerForDialogs() const override;

    void resized() override;

    /** A key pressed while nothing in the window has the focus (a window just opened, a focused
        component deleted) goes to the canvas. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::WeakReference<DspNetwork> network;
    norvo::ZoomableViewport viewport;
};
} // namespace patchgraph

#pragma once

#include "scripting/content/views/ScriptContentComponent.h"
#include "ui/panels/FloatingTileContent.h"
#include "ui/panels/PanelIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The panel that shows the instance's scripted interface: it makes the content view for the
    front interface script and lets it fill the panel. The view follows its script by itself
    (recompiles and content rebuilds); the panel only decides whether a view exists. The editor's
    root tile holds one. Message thread. */
class InterfaceContentPanel : public juce::Component, public FloatingTileContent
{
public:
    /** Connects at once; without a front interface script the panel stays empty. */
    explicit InterfaceContentPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return PanelIds::InterfacePanel; }

    /** Makes the content view for the front interface script unless one exists; true when a
        view exists afterwards. */
    bool connectToScript();

    ScriptContentComponent* getContentView() const noexcept { return contentView.get(); }

    void resized() override;

private:
    std::unique_ptr<ScriptContentComponent> contentView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceContentPanel)
};
} // namespace norvo

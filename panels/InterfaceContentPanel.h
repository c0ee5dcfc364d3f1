#pragma once

#include "engine/core/controller/LockFreeDispatcher.h"
#include "scripting/content/views/ScriptContentComponent.h"
#include "panels/FloatingTileContent.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
class JavascriptMidiProcessor;

/** The panel that shows the instance's scripted interface: it makes the content view for the
    front interface script and lets it fill the panel. The view follows its script by itself
    (recompiles and content rebuilds); the panel makes a new view after every preset load (once the
    message thread is free again) and
    says "No interface found" while there is none. Inside the interface it would show (a script's
    floating tile naming it, a tab pasted there) it shows no view, which would hold it again
    without end, and says so. The editor's root tile holds one. Message thread. */
class InterfaceContentPanel : public juce::Component,
                              public FloatingTileContent,
                              private juce::Button::Listener,
                              private Processor::DeleteListener,
                              private MainController::LockFreeDispatcher::PresetLoadListener,
                              private juce::AsyncUpdater
{
public:
    static constexpr int refreshButtonWidth = 200;
    static constexpr int refreshButtonHeight = 30;
    static constexpr int messageStripHeight = 40;

    /** Connects at once; without a front interface script the panel offers "Refresh". */
    explicit InterfaceContentPanel (FloatingTile* parent);
    ~InterfaceContentPanel() override;

    juce::Identifier getPanelTypeId() const override { return PanelIds::InterfacePanel; }

    /** Makes the content view for the front interface script unless one exists or the panel lies
        inside that interface; true when a view exists afterwards. */
    bool connectToScript();

    /** Whether the panel found itself inside the interface it would show. */
    bool isInsideOwnInterface() const noexcept { return insideOwnInterface; }

    ScriptContentComponent* getContentView() const noexcept { return contentView.get(); }

    // Null when the panel connected when it was made.
    juce::TextButton* getRefreshButton() const noexcept { return refreshButton.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Drops the view once the panel is placed inside the interface it shows. */
    void parentHierarchyChanged() override;

private:
    bool liesInsideInterfaceOf (const Processor* module) const;

    // With the interface held.
    void showInterfaceOf (JavascriptMidiProcessor& front);

    void buttonClicked (juce::Button*) override;
    void processorDeleted (Processor*) override;
    void newNorvoPresetLoaded() override;
    void handleAsyncUpdate() override;

    BlackTextButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> refreshButton;
    std::unique_ptr<ScriptContentComponent> contentView;
    bool insideOwnInterface = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceContentPanel)
};
} // namespace norvo

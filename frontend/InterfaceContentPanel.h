#pragma once

#include "engine/core/controller/MainController.h"
#include "scripting/content/views/ScriptContentComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The editor's place for the instance's scripted interface: it makes the content view for the
    front interface script and lets it fill the panel. The view follows its script by itself
    (recompiles and content rebuilds); the panel only decides whether a view exists. Message
    thread. */
class InterfaceContentPanel : public juce::Component
{
public:
    /** Connects at once; without a front interface script the panel stays empty. */
    explicit InterfaceContentPanel (MainController& mc);

    /** Makes the content view for the front interface script unless one exists; true when a
        view exists afterwards. */
    bool connectToScript();

    ScriptContentComponent* getContentView() const noexcept { return contentView.get(); }

    void resized() override;

private:
    MainController& mainController;
    std::unique_ptr<ScriptContentComponent> contentView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterfaceContentPanel)
};
} // namespace norvo

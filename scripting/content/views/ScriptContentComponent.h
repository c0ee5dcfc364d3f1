#pragma once

#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/updates/AsyncValueTreePropertyListener.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "scripting/content/views/ValuePopup.h"
#include "ui/css/CSSRootComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The on-screen interface of one script module: one wrapper per script component, in
    component order, each widget placed under the view, under its parent component's widget or
    inside a viewport. It rebuilds as a whole after the content rebuilt or the module compiled,
    covered by "Rebuilding..." while the content rebuilds; it hands value changes to the
    wrappers, is the style-sheet root of every widget below it, shows popup panels over a dimmed
    interface and the script's text input, runs the content's key callbacks and renders
    screenshots. Message thread; other threads reach it through its notifiers. */
class ScriptContentComponent : public juce::Component,
                               public SafeChangeListener,
                               public GlobalScriptCompileListener,
                               public ScriptingApi::Content::RebuildListener,
                               public AsyncValueTreePropertyListener,
                               public Processor::DeleteListener,
                               public ScreenshotListener,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget,
                               public simple_css::CSSRootComponent
{
public:
    using Content = ScriptingApi::Content;

    /** Refreshes every widget when the module announces an "other" change. */
    class Updater : public Processor::OtherListener
    {
    public:
        Updater (ScriptContentComponent& view, Processor* module);
        void otherChange (Processor* p) override;

    private:
        ScriptContentComponent& parent;
    };

    explicit ScriptContentComponent (ProcessorWithScriptingContent* module);
    ~ScriptContentComponent() override;

    //==============================================================================
    /** Builds every widget of the content anew (nothing for null). */
    void setNewContent (Content* content);
    void removeAllWrappers();
    void refreshAllWidgets();

    /** Moves the wrapper's widget under the widget that its "parentComponent" names, or under the
        view for an empty name. */
    void updateComponentParent (ScriptCreatedComponentWrapper* wrapper);

    int getNumWrappers() const noexcept { return wrappers.size(); }
    ScriptCreatedComponentWrapper* getWrapper (int index) const noexcept { return wrappers[index]; }

    /** The widget of the component with this name, or null. */
    juce::Component* getWidgetFor (const juce::Identifier& componentName) const;

    Content* getShownContent() const noexcept { return shownContent.get(); }
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return scriptModule; }
    Processor* getModule() const noexcept { return moduleRef.get(); }
    bool isRebuilding() const noexcept { return rebuildInProgress.load(); }

    /** The value-popup style of the shown content; null until a content was shown. */
    ScriptCreatedComponentWrapper::ValuePopup::Properties* getValuePopupProperties() const noexcept { return popupProperties.get(); }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    // The listener bases.
    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void onScriptCompiled (Processor* compiledProcessor) override;
    void contentWasRebuilt() override;
    void contentRebuildStateChanged (bool isRebuilding) override;
    void handleCoalescedPropertyChange (juce::ValueTree&, const juce::Identifier&) override {}
    void processorDeleted (Processor* deletedProcessor) override;
    void guidesChanged() override;
    void prepareScreenshot() override;
    void makeScreenshot (const juce::File& target, juce::Rectangle<float> area) override;
    int waitUntilScreenshotReady() override;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}

private:
    class ModalOverlay;
    class ContentRebuildNotifier;

    Content::TextInputDataBase::Ptr activeTextInput;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<ModalOverlay> overlay;
    std::unique_ptr<ContentRebuildNotifier> rebuildNotifier;
    std::atomic<bool> rebuildInProgress { false };
    juce::WeakReference<Content> shownContent;
    ProcessorWithScriptingContent* scriptModule = nullptr;
    juce::WeakReference<Processor> moduleRef;
    juce::OwnedArray<ScriptCreatedComponentWrapper> wrappers;
    ScriptCreatedComponentWrapper::ValuePopup::Properties::Ptr popupProperties;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptContentComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptContentComponent)
};
} // namespace norvo

#pragma once

#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/updates/AsyncValueTreePropertyListener.h"
#include "engine/core/updates/PacedCall.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "scripting/content/ScriptingApiContent.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "scripting/content/views/ValuePopup.h"
#include "ui/css/CSSRootComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <unordered_map>
#include <memory>
#include <unordered_map>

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
        Updater (ScriptContentComponent& view, Processor* moduleToWatch);
        void otherChange (Processor* p) override;

    private:
        ScriptContentComponent& parent;
    };

    /** Keeps the keyboard focus where it is: only a parent that wants it may take it. */
    class SimpleTraverser : public juce::ComponentTraverser
    {
    public:
        juce::Component* getDefaultComponent (juce::Component* parentComponent) override;
        juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
        juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
        std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {}; }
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
    juce::Component* getWidgetFor (const juce::Identifier& id) const;

    Content* getShownContent() const noexcept { return shownContent.get(); }
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept { return moduleGone ? nullptr : scriptModule; }
    Processor* getModule() const;
    bool isRebuilding() const noexcept { return rebuildInProgress.load(); }

    /** The value-popup style of the shown content; null until a content was shown. */
    ScriptCreatedComponentWrapper::ValuePopup::Properties* getValuePopupProperties() const noexcept { return popupProperties.get(); }

    //==============================================================================
    /** Shows the panel's widget above the dimmed interface; a click on the dimmed part closes
        it. Another popup panel shown before is closed first. */
    void showPopupPanel (Content::ScriptPanel* panel, juce::Component* panelWidget);

    /** Hides the popup panel and the dimmed layer; nothing when none is shown. */
    void closePopupPanel();

    /** The panel shown as popup, or null. */
    Content::ScriptPanel* getCurrentPopupPanel() const;

    /** The dimmed layer behind popup panels. */
    juce::Component& getPopupOverlay() const noexcept;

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
    void contentStructureChanged() override;
    void contentRebuildStateChanged (bool isRebuilding) override;
    void handleCoalescedPropertyChange (juce::ValueTree&, const juce::Identifier&) override {}
    void processorDeleted (Processor* deletedProcessor) override;
    void guidesChanged() override;
    void prepareScreenshot() override;
    void makeScreenshot (const juce::File& target, juce::Rectangle<float> area) override;
    int waitUntilScreenshotReady() override;

    //==============================================================================
    /** A script's internal drag of a component (usually a panel): the script draws the picture
        the mouse carries and hears once where the drag ended. At most one runs per view. */
    class ComponentDragInfo;

    /** 0 starts a drag, 2 draws its picture again, 3 writes the id of the component under it
        into the answer. On the thread of the script that asks, which waits while the message
        thread ends the drag or changes the wrappers. */
    bool handleComponentDrag (int action, Content::ScriptComponent* dragged, juce::var& answer) override;

    /** The drag the view carries, or null. Message thread. */
    ComponentDragInfo* getActiveDrag() const;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;

    /** How long a screenshot waits for the view's repaint before it goes on: the message
        thread may itself wait for the script that asked. */
    static constexpr int screenshotWaitLimitMs = 500;

private:
    class ModalOverlay;
    class ContentRebuildNotifier;

    // The module's current content; null once the module is gone.
    Content* getModuleContent() const;
    void placeWidget (int componentIndex, const std::unordered_map<const Content::ScriptComponent*, juce::Component*>& widgets);
    void writeScreenshot (const juce::File& target, juce::Rectangle<float> area);
    void checkMacroConnections();
    void showTextInput (Content::TextInputDataBase::Ptr request);

    Content::TextInputDataBase::Ptr activeTextInput;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<ModalOverlay> overlay;
    std::unique_ptr<ContentRebuildNotifier> rebuildNotifier;
    // The wrapper of the script component, or null. Message thread, or under the drag lock.
    ScriptCreatedComponentWrapper* findWrapperOf (const Content::ScriptComponent* sc) const;
    void deleteAllWrappers();
    // Tells the script where the drag ended (cancelled: that it ended with the view).
    void endActiveDrag (bool cancelled);

    // Script threads start, redraw and ask about a drag while the message thread ends it and
    // rebuilds the wrappers: the drag and the wrapper list change only under this lock. The
    // message thread takes no blocking script lock while it holds it.
    juce::CriticalSection dragLock;
    std::unique_ptr<ComponentDragInfo> activeDrag;
    std::atomic<bool> rebuildInProgress { false };
    juce::WeakReference<Content> shownContent;
    ProcessorWithScriptingContent* scriptModule = nullptr;
    juce::WeakReference<Processor> moduleRef;
    // Set where the module's deletion is told (the message thread, or a thread holding its lock).
    // The module and its content may then go on that thread, which clears their weak references
    // there: from then on the view reads neither of them.
    std::atomic<bool> moduleGone { false };
    void leaveContent();
    juce::OwnedArray<ScriptCreatedComponentWrapper> wrappers;
    ScriptCreatedComponentWrapper::ValuePopup::Properties::Ptr popupProperties;

    // Each shown component's change broadcaster to its wrapper's index.
    std::unordered_map<const SafeChangeBroadcaster*, int> wrapperIndexOfBroadcaster;

    // Counts the repaints that screenshots asked for and that the message thread has made.
    std::atomic<int> screenshotRepaintsAsked { 0 };
    std::atomic<int> screenshotRepaintsDone { 0 };

    // A script may redraw its guides without pause; the view repaints at most once a frame.
    PacedCall guidesRepaint { [this] { repaint(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptContentComponent)
    JUCE_DECLARE_NON_COPYABLE (ScriptContentComponent)
};
} // namespace norvo

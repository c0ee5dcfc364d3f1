#pragma once

#include "engine/core/updates/AsyncValueTreePropertyListener.h"
#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/PacedCall.h"
#include "scripting/api/BroadcasterComponent.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/laf/LookAndFeelTarget.h"
#include "ui/toolkit/widgets/MouseCallbackComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace norvo
{
class ScriptContentComponent;

/** The view side of one script component: it owns the widget that shows the component, keeps
    the widget's common state (visibility, enablement, bounds, parent, z-order, automation id,
    focus, keys, fades, repaints, the component's look-and-feel) in step with the component and
    hands property changes to the type's wrapper, coalesced per property and delivered within one
    dispatcher period in the order the properties first changed. The content view makes one per
    component and deletes them all when it rebuilds. Message thread, except the property path,
    which any thread may feed. */
class ScriptCreatedComponentWrapper : public AsyncValueTreePropertyListener,
                                      public juce::KeyListener,
                                      public juce::FocusChangeListener,
                                      public ScriptingObjects::LookAndFeelTarget
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** The widget mouse listener for one mouse-listener registration of the component: it
        filters the widget's events by the registration's level and hands them to its target on
        the scripting side, or shows the registration's popup menu. */
    class AdditionalMouseCallback;

    /** The box that shows a value while a control is dragged, and its style. */
    class ValuePopup;

    /** Closes the value popup after the delay a wrapper type starts it with. */
    class ValuePopupHandler : public juce::Timer
    {
    public:
        explicit ValuePopupHandler (ScriptCreatedComponentWrapper& p) : parent (p) {}
        void timerCallback() override;

    private:
        ScriptCreatedComponentWrapper& parent;
    };

    /** For the component at this index of the view's content. */
    ScriptCreatedComponentWrapper (ScriptContentComponent* view, int index);

    /** For a component given directly (child panels, web views); the index is -1. */
    ScriptCreatedComponentWrapper (ScriptContentComponent* view, ScriptComponent* component);

    ~ScriptCreatedComponentWrapper() override;

    //==============================================================================
    /** Refreshes the whole widget from the component. */
    virtual void updateComponent() = 0;

    /** One changed property by its index in the component's ids (-1 for an id the component
        does not have); the base applies the common properties, types call it first. */
    virtual void updateComponent (int propertyIndex, const juce::var& newValue);

    /** The component's value changed. */
    virtual void updateValue (const juce::var& newValue) { juce::ignoreUnused (newValue); }

    /** Where the value popup goes for the widget's area in the view's coordinates. */
    virtual juce::Point<int> getValuePopupPosition (juce::Rectangle<int> widgetAreaInView) const
    {
        juce::ignoreUnused (widgetAreaInView);
        return {};
    }

    /** The popup's text; the types that show one run it under the script lock when busy-free. */
    virtual juce::String getTextForValuePopup() { return {}; }

    /** A complex-data widget shows the component's current data object. */
    virtual void updateComplexDataConnection();

    /** The script asked for the keyboard focus; the widget takes it. Message thread. */
    virtual void grabFocus();

    //==============================================================================
    /** Applies every property once (parentComponent aside, the view places the widget), makes
        the mouse callbacks and the look-and-feel. The type's constructor calls it after it made
        the widget. */
    void initAllProperties();

    void updateVisibility();
    static void updatePosition (juce::Component& widget, const ScriptComponent& sc);

    /** Moves the widget under the widget of the component its "parentComponent" names (the
        view for an empty name) at the component's position; an unknown name leaves it where
        it is, a widget without a parent is left to the view's placement. */
    void updateParentFromProperty();

    /** The font a component's "fontName", "fontStyle" and "fontSize" give: the compiled-in Lato
        (bold for "Bold") for "Default" and "Oxygen", the compiled-in code face for "Source Code
        Pro", the project's typeface of that name, else the system's font of that name and style. */
    static juce::Font getFontFor (const MainController* mc, const juce::String& name, const juce::String& style, float size);

    /** The cursor a panel at or above the component asks for; false when none applies. */
    static bool getMouseCursorFor (const ScriptComponent* sc, juce::MouseCursor& cursor);

    /** The same, with the record the panel sent standing for its own current one. */
    static bool getMouseCursorFor (const ScriptComponent* sc, juce::MouseCursor& cursor,
                                   const ScriptingApi::Content::ScriptPanel::MouseCursorInfo* sent);

    /** Runs the function under the script lock when the scripting pool's lock is free for
        reading and the script lock can be had at once; false, and nothing run, when either is
        busy. It never waits, so script code called from the message thread cannot block it: a
        caller falls back (a value popup shows the widget's own text) or tries again later. */
    static bool callWithScriptLockIfFree (MainController* mc, const std::function<void()>& f);

    void showValuePopup();
    void updatePopupPosition();

    juce::Component* getComponent() const noexcept { return component.get(); }
    ScriptComponent* getScriptComponent() const noexcept { return scriptComponent.get(); }
    ScriptContentComponent* getContentComponent() const noexcept { return contentComponent; }
    int getIndex() const noexcept { return index; }
    ValuePopup* getCurrentPopup() const noexcept { return currentPopup.get(); }
    ValuePopupHandler& getValuePopupHandler() noexcept { return valuePopupHandler; }
    int getNumMouseCallbacks() const noexcept { return mouseCallbacks.size(); }

    /** What the scripting side calls on its own threads: z-level and focus requests and a data
        object's swap. Requests made until the widget takes them are kept once each, the last of
        a kind winning, and one paced call hands them to the widget at most once a frame. A
        script that asks without pause once posted a call for each request, faster than the
        message thread could take them. Any thread. */
    class Inlet final : public ScriptComponent::ZLevelListener,
                        public ComplexDataUIBase::SourceListener
    {
    public:
        explicit Inlet (ScriptCreatedComponentWrapper& w) : wrapper (w) {}

        void zLevelChanged (int newLevel) override;
        void wantsToLoseFocus() override;
        void wantsToGrabFocus() override;
        void sourceHasChanged (ComplexDataUIBase* oldData, ComplexDataUIBase* newData) override;

        // Message thread: nothing is handed over from now on.
        void stop() { paced.stop(); }

    private:
        // Message thread: applies what was asked since the last time.
        void handOver();

        static constexpr int nothingAsked = -1;
        std::atomic<int> askedZLevel { nothingAsked };
        // 1 to grab the focus, 2 to lose it.
        std::atomic<int> askedFocus { 0 };
        std::atomic<bool> askedSourceUpdate { false };
        ScriptCreatedComponentWrapper& wrapper;
        PacedCall paced { [this] { handOver(); } };
    };

    /** Where the type's wrappers register for data-object swaps. */
    Inlet& getInlet() noexcept { return inlet; }

    /** The data object changed: the editor follows on the message thread. Any thread. */
    void sourceHasChanged (ComplexDataUIBase* oldData, ComplexDataUIBase* newData) { inlet.sourceHasChanged (oldData, newData); }

    //==============================================================================
    // The listener bases.
    void handleCoalescedPropertyChange (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleParentChange() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    ScriptComponent* getScriptComponentForLookAndFeel() const override { return scriptComponent.get(); }
    juce::Component* getWidgetForLookAndFeel() const override { return component.get(); }
    simple_css::CSSRootComponent* getStyleRootForLookAndFeel() const override;

protected:
    /** The component's main controller, found through its content with the module held as a job:
        null once the module is gone or going. */
    MainController* getMainController() const;

    /** One mouse callback on the widget per mouse-listener registration of the component. */
    void addMouseCallbacks();

    /** The look-and-feel a data editor draws with: the component's own when it offers the
        editor's drawing, else the instance's global scripted one when that does; null leaves
        the editor's default. */
    template <typename DrawingMethods>
    juce::LookAndFeel* findEditorLookAndFeel() const
    {
        if (auto* own = getOwnedLookAndFeel(); dynamic_cast<DrawingMethods*> (own) != nullptr)
            return own;

        auto* global = getScriptedGlobalLookAndFeel();
        return dynamic_cast<DrawingMethods*> (global) != nullptr ? global : nullptr;
    }

    /** The instance's global look-and-feel when a script draws it, else null. */
    juce::LookAndFeel* getScriptedGlobalLookAndFeel() const;

    /** A colour property of the component; transparent black without a component. */
    juce::Colour getColourProperty (const juce::Identifier& id) const;

    // The type stores its widget here before it calls initAllProperties().
    std::unique_ptr<juce::Component> component;

private:
    void registerComponentListeners();
    void fade (bool shouldBeVisible, int milliseconds);
    void repaintForComponent();
    void reportUnusableBounds (int propertyIndex, const juce::var& newValue);
    void updateAutomationId (const juce::var& newValue);

    std::unique_ptr<ValuePopup> currentPopup;
    ScriptContentComponent* contentComponent = nullptr;
    juce::OwnedArray<AdditionalMouseCallback> mouseCallbacks;
    // The bounds properties reported as unusable, one bit each for x, y, width and height.
    int reportedBounds = 0;
    bool hasFocus = false;
    ValuePopupHandler valuePopupHandler { *this };

    // Property changes that found the script lock busy, tried again a moment later. The wrapper
    // owns the timer, so a retry still pending when the wrapper or the application goes is
    // dropped with it.
    struct RetryTimer : public juce::Timer
    {
        explicit RetryTimer (ScriptCreatedComponentWrapper& p) : parent (p) {}
        void add (const juce::ValueTree& tree, const juce::Identifier& property);
        void timerCallback() override;

        ScriptCreatedComponentWrapper& parent;
        std::vector<std::pair<juce::ValueTree, juce::Identifier>> pending;
    } retryTimer { *this };

    ScriptComponent::Ptr scriptComponent;
    int index = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptCreatedComponentWrapper)

    Inlet inlet { *this };
    JUCE_DECLARE_NON_COPYABLE (ScriptCreatedComponentWrapper)
};
} // namespace norvo

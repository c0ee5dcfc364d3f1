#pragma once

#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/GlobalRoutingSlots.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/threading/PublishedSnapshot.h"
#include "engine/core/threading/TwoCopies.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/PacedCall.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/core/updates/UpdateDispatcher.h"
#include "engine/modules/control/ValueToTextConverter.h"
#include "scripting/api/BroadcasterComponent.h"
#include "scripting/api/modulation/MatrixTargetComponent.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ControlConnection.h"
#include "scripting/content/ScriptingApiContent.h"
#include "norvoscript/ScriptValueKeepers.h"

#include <atomic>
#include <memory>
#include <functional>
#include <optional>

namespace norvo
{
class AsyncValueTreePropertyListener;
class ScriptContentComponent;
class ScriptCreatedComponentWrapper;
} // namespace norvo

namespace norvo::ScriptingApi
{
/** The part of an interface component that the content and the script module work with: its
    name, its properties (kept in its "Component" entry of the content's tree), its value, how
    it is stored in presets, and where its value changes go. The component types derive from it.
*/
class Content::ScriptComponent : public juce::DynamicObject,
                                 public BroadcasterComponent,
                                 public MatrixTargetComponent,
                                 public ParameterLinkTarget
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

    ScriptComponent (Content& owner, const juce::Identifier& componentName, int x, int y);
    ~ScriptComponent() override;

    /** The component's type name, as stored in "type". */
    virtual juce::Identifier getObjectName() const = 0;

    const juce::Identifier& getName() const noexcept { return name; }
    /** Null once the content has gone (a script may keep the component longer). On the script's
        thread; the message thread reads it through HeldContent, as a builder may delete the
        module, and the content with it, meanwhile. */
    Content* getContent() const noexcept { return content.get(); }

    /** The component's content, with its module looked up as a job on the message thread: both stay
        whole while this lives, and are null once the module is gone or going. On other threads it
        is getContent(), which their caller keeps whole (the script's thread, an audio thread). */
    class HeldContent
    {
    public:
        explicit HeldContent (const ScriptComponent& c);

        Content* get() const noexcept { return held; }
        Content* operator->() const noexcept { return held; }
        explicit operator bool() const noexcept { return held != nullptr; }

    private:
        std::optional<ModuleJobGate::ScopedJob> job;
        Content* held = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HeldContent)
    };

    /** The module, referred to from where the component was made (its script's thread). */
    const juce::WeakReference<Processor>& getModuleReference() const noexcept { return ownModule; }

    //==============================================================================
    /** Any thread: the value is swapped under a spin lock, so a reader never sees half a value.
        The views hear of a new value through the change broadcaster within one dispatcher
        period; a plain value allocates nothing, also on an audio thread. */
    virtual juce::var getValue() const;
    virtual void setValue (const juce::var& newValue);

    /** Runs the control callback: at once on the scripting thread, from any other thread on the
        message thread within one dispatcher period, where calls made before it runs give one
        callback with the newest value. Nothing runs or is queued during onInit. */
    virtual void changed();

    /** The widget wrapper for the component at this index of the view's content, new and owned
        by the caller; null for a type that shows no widget. Message thread. */
    virtual ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index);

    /** What the views listen to for value changes; messages come on the message thread. */
    SafeChangeBroadcaster& getChangeBroadcaster() noexcept { return changeBroadcaster; }
    virtual void resetValueToDefault() { setValue (getScriptObjectProperty (ContentKeys::defaultValue)); }

    //==============================================================================
    // What a script broadcaster works with (its value and mouse listeners).
    juce::ReferenceCountedObject* getComponentObject() override { return this; }
    juce::String getComponentId() const override { return name.toString(); }
    juce::Identifier getComponentType() const override { return getObjectName(); }
    juce::var getComponentValue() const override { return getValue(); }
    void setComponentValue (const juce::var& newValue) override { setValue (newValue); }
    bool hasComponentProperty (const juce::Identifier& id) const override { return hasProperty (id); }
    juce::var getComponentProperty (const juce::Identifier& id) const override;
    void setComponentPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override { setScriptObjectPropertyWithChangeMessage (id, newValue); }
    juce::ValueTree getComponentPropertyTree() const override { return propertyTree; }
    std::shared_ptr<TreeWriteLock> getTreeWriteLock() const override;
    void refreshComponent (RefreshMode mode) override;
    WeakCallbackHolder::CallableObject* setValueListener (WeakCallbackHolder::CallableObject* listener) override;
    WeakCallbackHolder::CallableObject* getValueListener() const override;
    void addMouseListener (const MouseListenerEntry& entry) override;
    void removeMouseListener (WeakCallbackHolder::CallableObject* listener) override;
    void removeMouseListeners (const std::function<bool (const MouseListenerEntry&)>& shouldGo) override;
    int getNumMouseListeners() const override;
    MouseListenerEntry getMouseListener (int index) const override;

    /** Calls the value listener with (component, value): at once, or from an audio thread on
        the message thread within one dispatcher period. */
    void notifyValueListeners();

    /** The value on a 0..1 scale; the base passes the number through unchanged. */
    virtual void setValueNormalized (double normalised) { setValue (normalised); }
    virtual double getValueNormalized() const { return getValueAsDouble(); }

    // What a modulation-matrix target reads and sets. The pop-up data is set and read off the
    // audio thread: control changes from an audio thread reach it through the message thread.
    RangeProperties getMatrixRangeProperties() const override;
    double getMatrixValueNormalised() const override { return getValueNormalized(); }
    void repaintForMatrix() override;
    void setModulationPopupData (MacroControlledObject::ModulationPopupData::Ptr data) override;
    MacroControlledObject::ModulationPopupData::Ptr getModulationPopupData() const override;

    /** Labels keep stored texts as texts; every other component reads them as numbers. */
    virtual bool keepsTextValues() const { return false; }

    /** The value as a number: 0 for what is not one. */
    float getValueAsFloat() const;
    double getValueAsDouble() const;

    //==============================================================================
    /** The stored property, else the type's default. */
    juce::var getScriptObjectProperty (const juce::Identifier& id) const;

    /** The same read, answering how many copies of the stored properties it tried. */
    int readScriptObjectProperty (const juce::Identifier& id, juce::var& into) const;
    void setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType n = juce::dontSendNotification);

    /** What the script's "set" runs: the types handle the properties that shape them. */
    virtual void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue);

    /** Whether the type has the property. */
    bool hasProperty (const juce::Identifier& id) const { return defaults.contains (id); }

    /** Whether the property is stored rather than left at the type's default; safe on any thread. */
    bool hasStoredProperty (const juce::Identifier& id) const;

    /** The property ids by index, as the widget wrappers get their changes: the shared ones
        "text" to "parameterId" at 0 to 26 (BaseProperty), then the type's own in the order the
        type gave their defaults. */
    enum BaseProperty
    {
        textIndex = 0,
        visibleIndex,
        enabledIndex,
        lockedIndex,
        xIndex,
        yIndex,
        widthIndex,
        heightIndex,
        minIndex,
        maxIndex,
        defaultValueIndex,
        tooltipIndex,
        bgColourIndex,
        itemColourIndex,
        itemColour2Index,
        textColourIndex,
        macroControlIndex,
        saveInPresetIndex,
        isPluginParameterIndex,
        pluginParameterNameIndex,
        isMetaParameterIndex,
        linkedToIndex,
        automationIDIndex,
        useUndoManagerIndex,
        parentComponentIndex,
        processorIdIndex,
        parameterIdIndex,
        numBaseProperties
    };

    int getNumIds() const { return defaults.size(); }
    /** An empty id for an index out of range. */
    juce::Identifier getIdFor (int index) const;
    /** Every id in the order of getIdFor, found in one walk (getIdFor walks the defaults). */
    juce::Array<juce::Identifier> getIds() const;
    /** -1 for an id the component does not have. */
    int getIndexFor (const juce::Identifier& id) const;

    /** Records that the script set the property (the interface designer keeps those). */
    void recordPropertyChange (const juce::Identifier& id) { changedProperties.addIfNotAlreadyThere (id); }
    void clearRecordedChanges() { changedProperties.clear(); }
    bool wasPropertyChanged (const juce::Identifier& id) const { return changedProperties.contains (id); }

    /** Sets every property of the object that the type has, through the change-message path,
        the type's priority properties first; recorded as the script's changes unless a rebuild
        applies stored properties. */
    void setPropertiesFromJSON (const juce::var& object, bool recordChanges = true);

    /** The first "Component" tree below the root, depth first, whose "id" is the text. */
    static juce::ValueTree findComponentTreeById (const juce::ValueTree& root, const juce::String& id, int depth = 0);

    /** The component whose tree holds this one's, or null at the top level. */
    ScriptComponent* getParentScriptComponent() const;

    /** Repaints every panel whose tree is this component's or lies inside it, with the panels
        those create: a panel skips its paint while a parent hides it. */
    void repaintChildPanels();

    /** "visible", and with the flag also whether every parent shows. */
    virtual bool isShowing (bool checkParents) const;

    const juce::ValueTree& getPropertyTree() const noexcept { return propertyTree; }

protected:
    /** For types that announce a change of their own to the tree's listeners. */
    juce::ValueTree& getPropertyTreeForUpdate() noexcept { return propertyTree; }

    /** Tells the views within one dispatcher period, as a value change does. */
    void sendValueChangeMessage() { valueNotifier.requestDispatch(); }

public:
    /** Colour 0 to 3: "bgColour", "itemColour", "itemColour2", "textColour". */
    void setColour (int colourId, juce::uint32 argb);

    bool isSavedInPreset() const { return (bool) getScriptObjectProperty (ContentKeys::saveInPreset); }

    //==============================================================================
    /** The preset entry: "Control" with "type", "id" and "value"; objects and arrays are stored
        as "JSON" followed by their JSON text. */
    virtual juce::ValueTree exportAsValueTree() const;
    virtual void restoreFromValueTree (const juce::ValueTree& v);

    /** A stored "value" read back for this component: a text that is a number throughout gives
        that number; a broken "JSON" text keeps the current value and is reported. Every restore
        (host state, user preset, module state) reads through here, so a number is held to the
        range of a control a host can automate, and NaN, infinities and texts that are no number
        give the default. */
    juce::var readStoredValue (const juce::var& stored) const;

    //==============================================================================
    /** The script function that hears this component's changes instead of onControl. */
    void setControlCallback (const juce::var& function);
    bool hasControlCallback() const noexcept { return controlCallbackSet.load(); }

    /** Runs the own control callback with (component, value) on the calling thread. */
    juce::Result runControlCallback (const juce::var& newValue);

    /** Drops the callbacks the script set; a recompilation sets them again. */
    virtual void resetCallbacks()
    {
        controlCallbackSet = false;
        controlCallback.reset();
    }

    /** Lets go of every script value before the engine is rebuilt or goes; a control callback
        still waiting for the dispatcher is dropped. */
    virtual void preRecompileCallback();

    /** Tells the views to repaint the component. */
    virtual void sendRepaintMessage() { repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true); }

    //==============================================================================
    /** The views of a component hear of its z-level and of focus requests. */
    class ZLevelListener
    {
    public:
        enum class ZLevel
        {
            Back = 0,
            Default,
            Front,
            AlwaysOnTop
        };

        virtual ~ZLevelListener() = default;

        /** The new level; a name that is none of the four changes nothing. */
        virtual void zLevelChanged (int newLevel) = 0;
        virtual void wantsToLoseFocus() {}
        virtual void wantsToGrabFocus() {}
    };

    /** The views of a component that holds others hear, on the message thread, when children
        were added or removed. */
    class SubComponentListener
    {
    public:
        virtual ~SubComponentListener() = default;

        // The added child is held while the call lasts.
        virtual void subComponentAdded (ScriptComponent* newComponent) = 0;
        // The child may be gone already: compare it, never read it.
        virtual void subComponentRemoved (ScriptComponent* componentAboutToBeRemoved) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SubComponentListener)
    };

    /** The views add and remove themselves on the message thread while the script tells them
        on its own. A listener is called only while it is listed, and its removal returns once no
        call on another thread is inside it, so it may go right after. */
    void addZLevelListener (ZLevelListener* l);
    void removeZLevelListener (ZLevelListener* l);

    /** Calls each listener still listed when its turn comes, or only the first one. Any thread
        but the audio thread. */
    void callZLevelListeners (const std::function<void (ZLevelListener&)>& f, bool firstOnly = false);
    void addSubComponentListener (SubComponentListener* l) { subComponentListeners.addIfNotAlreadyThere (l); }
    void removeSubComponentListener (SubComponentListener* l) { subComponentListeners.removeAllInstancesOf (l); }

    /** Any thread: the child's views are told on the message thread; a child gone by then is
        skipped. */
    void sendSubComponentChangeMessage (ScriptComponent* child, bool wasAdded);

    /** The views hear of the changes to the component's property tree (and the trees below it)
        and of its moves through the component, the tree's one listener: a view joins and leaves
        this list on the message thread while another thread writes the tree, and the tree's
        own listener list is not made for that. Each change reaches the views listed then; the
        writer takes no lock for it, and a view only queues it. A removal returns with no call
        inside the view, waiting for no more than the walks already under way. */
    void addPropertyView (AsyncValueTreePropertyListener* view);
    void removePropertyView (AsyncValueTreePropertyListener* view);

    /** On the writing side, when the content lets the component go: its tree may pass on to the
        component made next, and a view still holding this one may delete it on the message
        thread, which must not touch the tree's listeners then. */
    void leavePropertyTree();
    /** Once the component is whole, before it is listed: its relay joins the tree's listeners and
        takes what another thread wrote since the constructor read the tree. */
    void joinPropertyTree();

    /** By the holder of the last count, before it deletes the component: its weak references
        read null from here on, so a thread that counts one under the same lock finds it gone. */
    void endWeakReferences() noexcept { masterReference.clear(); }

    /** The "this" of the component's functions, looked up at each call on the script's thread,
        under the script lock: the component while its script reaches it, which then holds a count
        of it, else nothing. A view may let go of it last on the message thread meanwhile, and a
        weak reference read in that end would count it again; the end takes the lookup's lock
        first. */
    std::function<juce::var()> lookUpThisOfCalls() const;

    int getZLevel() const noexcept { return zLevel; }
    void setZLevel (const juce::String& levelName);

    /** The sum of the pseudo-state bits (":hover" 8, ":focus" 32, ...) the text names. */
    int getPseudoState() const noexcept { return pseudoState; }

    /** What the views repaint for; true for each request. */
    LambdaBroadcaster<bool> repaintBroadcaster;
    /** (visible, fade time in ms) for the views. */
    LambdaBroadcaster<bool, int> fadeBroadcaster;

    /** The keys the component takes and what hears them. */
    enum class KeyCatchMode
    {
        None = 0,
        All,
        AllNonExclusive
    };

    bool hasConsumedKeyPresses() const noexcept { return consumedKeysSet; }

    /** The object a key-press callback gets for a key: "isFocusChange" false, the character
        ("" and "specialKey" for keys that print nothing), its kind, code, description and
        modifiers. */
    static juce::var createKeyboardCallbackObject (const juce::KeyPress& key);

    /** Whether a key-press callback is set and its function still lives. */
    bool hasKeyPressCallback() const;

    /** Hands the key to the key-press callback (on the scripting thread) when the consumed keys
        take it; true when the widget should treat it as consumed. Message thread. */
    bool handleKeyPress (const juce::KeyPress& key);

    /** Calls the key-press callback at once with {"isFocusChange": true, "hasFocus"}; its
        errors are dropped. Message thread, under the script lock. */
    void handleFocusChange (bool nowHasFocus);

    /** Whether the widget takes mouse clicks: "enabled" for most types. */
    virtual bool isClickable() const { return (bool) getScriptObjectProperty (ContentKeys::enabled); }

    /** "x", "y", "width" and "height" as integers. A value that is no usable pixel count (no
        finite number, a negative size, beyond what a screen shows: maxScreenPixels) takes the
        fallback's. */
    juce::Rectangle<int> getPosition (juce::Rectangle<int> fallback = {}) const;

    /** Whether the property's value can stand for a pixel position or size. */
    static bool isUsablePixelValue (const juce::var& value, bool isSize);
    KeyCatchMode getKeyCatchMode() const noexcept { return keyCatchMode; }
    const juce::Array<juce::KeyPress>& getConsumedKeyPresses() const noexcept { return consumedKeyPresses; }

    /** The class and variables a style sheet reads for this component; invalid until first set. */
    const juce::ValueTree& getStyleSheetProperties() const noexcept { return styleSheetProperties; }

    /** The components whose trees lie below this one's, in the content's order. */
    juce::Array<ScriptComponent*> getChildComponents() const;

    /** What setLocalLookAndFeel gave the component: a script look-and-feel object, or undefined.
        Changed under the write side of the look-and-feel lock, read where widgets are built. */
    const juce::var& getLocalLookAndFeel() const noexcept { return localLookAndFeel; }

    /** A script look-and-feel object goes to this component and every one below it (a style
        sheet first gives this one its default class); anything else clears only this one. */
    void setLocalLookAndFeel (const juce::var& object);

    /** The style-sheet class of the component's type (".type"), replacing the class set so far. */
    void setDefaultStyleSheetClass();

    /** Readies the component for a style-sheet look: the style-sheet properties exist, the four
        colours stand in the tree (their defaults where unset), defaults are stored from now on
        and the class is the type's where none is set. Message thread. */
    void prepareForStyleSheetLook();

    /** While set (from construction), a property set to its default leaves the tree. A
        style-sheet look clears it, since its variables read the tree. */
    bool removesDefaultValues() const noexcept { return removeDefaultValues; }

    /** Runs a script error from a component method. */
    [[noreturn]] static void throwError (const juce::String& message) { throw message; }

    /** The module and parameter the value drives: attribute index, or -2 intensity, -3 bypassed
        above 0.5, -4 bypassed below 0.5. "processorId" and "parameterId" set it. */
    void setConnection (Processor* p, int parameterIndex);
    /** The connected module read inside the gate, for comparing: null once it is being deleted.
        To use it, hold it. Not for the audio thread. */
    Processor* getConnectedProcessor() const { return connection.peek(); }

    /** The connected module for one read: while the use lives, it stays whole though a script's
        builder deletes it on its thread; null when none is connected or it is being deleted.
        Off the audio thread a job on it; on it, tried through the module's audio link without a
        lock or a wait. */
    ControlConnection::Use holdConnectedProcessor (bool onAudioThread = false) const { return connection.hold (onAudioThread); }
    /** Any thread; to drive the parameter, take the index from a hold of the module. */
    int getConnectedParameterIndex() const noexcept { return connection.getIndexes().parameter; }

    /** "radioGroup", readable on an audio thread (the tree is not). */
    int getRadioGroup() const noexcept { return radioGroup.load(); }

    /** Sets the value from the connected module's parameter (nothing without one). */
    void updateValueFromProcessorConnection();

    /** How the host shows the value; the base's converter is inactive. */
    virtual ValueToTextConverter getValueToTextConverter() const { return {}; }

    //==============================================================================
    /** Whether the host parameter of a component with "isPluginParameter" follows its value. */
    virtual bool isAutomatable() const { return false; }

    /** The range a restored number is held to: `min` to `max`, as a host parameter has it, for the
        types a host can automate; none for the others, whose numbers are the script's own. */
    virtual std::optional<juce::Range<double>> getRestoredValueRange() const;

    /** The macro slot that "macroControl" names: 0 to 7, -1 none, -2 a text that names none. */
    int getMacroIndex() const noexcept { return macroIndex.load(); }
    void setMacroIndex (int newIndex) noexcept { macroIndex = newIndex; }

    /** Set while the value goes to the macro slot: a nested callback goes on to the other
        connections. */
    std::atomic<bool> macroStarted { false };

    /** The custom automation slot that "automationID" names, or -1. */
    int getAutomationSlotIndex() const noexcept { return automationSlot.load(); }

    /** Whether "processorId" is "GlobalCable" and "parameterId" names an existing cable. */
    bool hasGlobalCable() const noexcept { return cableConnection != nullptr && cableConnection->cable != nullptr; }

    /** Sends the value, clamped to 0..1, to the other targets of the connected cable. */
    void sendToGlobalCable (double newValue);

    /** Throws "<object name>.<call> can't be called from the audio thread!" on an audio thread of
        the instance: for script calls that register a function or resize what they hold there. */
    void refuseOnAudioThread (const char* call) const;

    /** The component that "linkedTo" names, counted, or none. Any thread. */
    Ptr getLinkedComponent() const;

    /** On the holder's side, while it still holds the component (the content letting it go, its
        end): takes it off the component it follows and its followers off it. */
    virtual void leaveLinks();

    /** A property a linked component takes over: the given value, or with an undefined value
        the value the component it links to has. */
    struct LinkProperty
    {
        juce::Identifier id;
        juce::var value;
    };

    virtual juce::Array<LinkProperty> getLinkProperties() const;

    /** The properties editors hide; a linked component hides what it takes over. */
    virtual void deactivateDefaultProperties() { deactivatedProperties.addIfNotAlreadyThere (ContentKeys::isPluginParameter); }
    bool isPropertyDeactivated (const juce::Identifier& id) const { return deactivatedProperties.contains (id); }

    /** Takes the keepers of the content's engine now, as a run of it makes or takes over the
        component (a compilation keeps a component its new script adds again). */
    void followCurrentEngine();

    /** The values an editor offers for a property. */
    virtual juce::StringArray getOptionsFor (const juce::Identifier& id) const;

    /** Takes a network parameter: its range, value and connection, without a control callback. */
    void linkToParameter (const Parameter& p) override;

protected:
    /** The keepers of the engine the component last served (null without one): values the
        script handed it are dropped beside that engine's runs, through its let-go list. Any
        thread but the audio thread. */
    std::shared_ptr<ScriptValueKeepers> getEngineKeepers() const { return std::atomic_load (&engineKeepers); }

    /** Font names for an editor: the fixed names, then the instance's own fonts that are not among them. */
    juce::StringArray withCustomFontNames (juce::StringArray fixedNames) const;

    /** The system's font families without the hidden ones (names starting with "."). */
    static juce::StringArray getVisibleSystemFontFamilies (bool sorted);

    /** On the writing side, once the stored copy took a change of the property, whoever wrote
        it: for a type that keeps a property in step with a record of its own. */
    virtual void propertyStored (const juce::Identifier&) {}

    /** The data object's index in the connected module, published with the module. */
    void setConnectedDataIndex (int index) { connection.setDataIndex (index); }
    /** On the writer's thread: whether the writes of one call are collected, to be published
        whole when it ends. A type resolves nothing from them meanwhile. */
    bool connectionHeldBack() const noexcept { return connection.holdsWritesBack(); }
    /** Runs once the writes one call collected were published whole. */
    virtual void connectionApplied() {}

    /** The types give their default properties in their constructors. */
    void setDefaultProperty (const juce::Identifier& id, const juce::var& defaultValue);

    /** The last step of a type's constructor: a component rebuilt from a stored tree connects
        as its stored properties say. */
    void initConnectionsFromTree();

    // Whether the script reaches the component, for lookUpThisOfCalls: its content lists it. A
    // type that reaches its own components otherwise sets its own in its constructor and calls
    // leaveCallsThis() first in its end, as its answer reads its own parts.
    using ReachCheck = bool (*) (const ScriptComponent&);
    void setReachCheck (ReachCheck check) { callsThis->reached = check; }
    void leaveCallsThis();

    juce::Array<juce::Identifier> deactivatedProperties;

    /** Set before the others when properties come as one object. */
    juce::Array<juce::Identifier> priorityProperties;

private:
    double limitToValueRange (double number) const;

    // Carries `changed` calls from threads other than the scripting thread to the message thread.
    struct AsyncControlCallbackSender : public UpdateDispatcher::Listener
    {
        AsyncControlCallbackSender (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}
        juce::ReferenceCountedObject* getOwnerToKeep() override { return &component; }
        void handleDispatch() override;

        ScriptComponent& component;
        std::atomic<bool> callbackPending { false };
    };

    // Tells the views of value changes on the message thread, one message per dispatcher period.
    struct ValueChangeNotifier : public UpdateDispatcher::Listener
    {
        ValueChangeNotifier (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}
        juce::ReferenceCountedObject* getOwnerToKeep() override { return &component; }
        void handleDispatch() override { component.changeBroadcaster.sendSynchronousChangeMessage(); }

        ScriptComponent& component;
    };

    // Hears the values of the custom automation slot that "automationID" names.
    struct AutomationListener : public CustomAutomationModel::ValueListener
    {
        explicit AutomationListener (ScriptComponent& c) : component (c) {}
        void customAutomationValueChanged (int, float v) override { component.setValue ((double) v); }
        ScriptComponent& component;
    };

    // The component as a target of a global cable: it sends to the cable and does not follow it.
    struct GlobalCableConnection : public GlobalCableTarget
    {
        ~GlobalCableConnection() override { detach(); }
        void sendValue (double) override {}
        void detach();

        GlobalCableSlot::Ptr cable;
    };

    void registerCommonMethods();
    void registerInterfaceMethods();
    void setConsumedKeyPresses (const juce::var& keys);
    // False when the named parent is missing, this component or inside it: nothing moves.
    bool moveTreeToParent (const juce::String& parentName);
    void connectToAutomation (const juce::String& automationId);
    void attachToAutomationSlot (const juce::String& automationId);
    void linkTo (const juce::String& componentName);
    void stopFollowing();
    void connectToProcessor (const juce::String& processorId);
    void connectToParameter (const juce::String& parameterId);
    // Runs writes that may name the module and an index, and publishes the connection once.
    void connectAtOnce (const std::function<void()>& writes);
    CustomAutomationModel* getAutomationModel() const;
    bool wouldLinkInCircle (const ScriptComponent* target) const;

    juce::WeakReference<Content> content;
    const juce::WeakReference<Processor> ownModule;
    juce::Identifier name;
    // The value, kept twice so that the audio thread and the views read it while a script or
    // the audio thread sets it without pause, never waiting nor trying again. Writers may be on
    // several threads, so they take turns under their own lock.
    TwoCopies<juce::var> valueCopies;
    std::shared_ptr<ScriptValueKeepers> engineKeepers;
    juce::SpinLock valueWriterLock;
    juce::ValueTree propertyTree;
    // The stored properties as every reader sees them: the message thread reads while the script
    // or loading thread writes the tree, and a value replaced in the tree may free a text under a
    // reader. The writing side takes each change into this copy (the relay hears of every change,
    // whoever makes it); a read only copies a value out, never waiting nor trying again. The
    // writers take turns under their own lock, as the tree's writers are not all under one lock.
    // Between the two changes one copy is a change behind; the views are told after both.
    struct StoredProperties
    {
        juce::NamedValueSet values;
        // The id of the component whose tree holds this one's (empty at the top level): a
        // script's move re-parents the tree while the views look the parent up.
        juce::String parentId;
    };

    TwoCopies<StoredProperties> storedCopies;
    juce::SpinLock storedWriterLock;
    template <typename ReadFunction>
    auto readStored (ReadFunction&& read) const;
    void takeIntoStoredCopy (const juce::Identifier& id);
    void takeParentIntoStoredCopy();
    juce::NamedValueSet defaults;
    juce::Array<juce::Identifier> changedProperties;

    SafeChangeBroadcaster changeBroadcaster;
    AsyncControlCallbackSender callbackSender;
    ValueChangeNotifier valueNotifier;

    // Repeats a value notification of an audio thread on the message thread.
    struct ValueListenerNotifier : public UpdateDispatcher::Listener
    {
        ValueListenerNotifier (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}
        juce::ReferenceCountedObject* getOwnerToKeep() override { return &component; }
        void handleDispatch() override { component.notifyValueListeners(); }

        ScriptComponent& component;
    };

    ValueListenerNotifier valueListenerNotifier;

    // Above 0 while this thread sets the components linked to another under its lock: their
    // value listeners run script, which may set that component again or change its links, so
    // they hear of the value from the dispatcher.
    static thread_local int linkedValueDepth;

    // Set on the scripting thread, read where the value is notified.
    mutable juce::SpinLock broadcasterListenerLock;
    juce::WeakReference<WeakCallbackHolder::CallableObject> valueListener;
    juce::Array<MouseListenerEntry> mouseListeners;

    std::unique_ptr<WeakCallbackHolder> controlCallback;
    // Host and audio threads ask whether a callback is set while a rebuild drops it.
    std::atomic<bool> controlCallbackSet { false };
    // Read by value changes on an audio thread, written by property writes.
    ControlConnection connection;
    std::atomic<int> macroIndex { -1 };
    std::atomic<int> radioGroup { 0 };

    std::atomic<int> automationSlot { -1 };
    AutomationListener automationListener { *this };
    bool followsSlotAnnouncements = false;

    std::unique_ptr<GlobalCableConnection> cableConnection;

    mutable juce::SpinLock popupDataLock;
    MacroControlledObject::ModulationPopupData::Ptr modulationPopupData;

    // Queued sub-component changes, taken out whole on the message thread at most once a gap:
    // a script may add child panels without pause. The script lets go of children on its own
    // thread, where a weak reference the message thread reads would be cleared under it: an
    // added child waits held, and a child taken off before its addition was told is told
    // neither, so the script's letting go of it is not put off. A removed one waits only by
    // its address.
    struct SubComponentNotifier
    {
        explicit SubComponentNotifier (ScriptComponent& c) : owner (c) {}
        void handOver();

        struct Change
        {
            ScriptComponent* child = nullptr;
            Ptr held;
            bool added = false;
        };

        ScriptComponent& owner;
        juce::SpinLock lock;
        juce::Array<Change> pending;
        PacedCall paced { [this] { handOver(); } };
    };

    SubComponentNotifier subComponentNotifier { *this };
    juce::Array<juce::WeakReference<SubComponentListener>> subComponentListeners;
    struct PropertyRelay final : public juce::ValueTree::Listener
    {
        explicit PropertyRelay (ScriptComponent& c) : owner (c) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
        void valueTreeParentChanged (juce::ValueTree&) override;

        ScriptComponent& owner;
    };

    // The writer walks the views for every change and never waits for a view joining or leaving
    // on the message thread; a view's removal waits only for the walks already under way.
    using PropertyViewList = juce::Array<AsyncValueTreePropertyListener*>;
    PublishedSnapshot<PropertyViewList> propertyViews;
    PropertyRelay propertyRelay { *this };
    bool relayJoined = false;

    juce::CriticalSection zLevelListenerLock;
    juce::Array<ZLevelListener*> zLevelListeners;
    ListenerCalls zLevelCalls;
    int zLevel = (int) ZLevelListener::ZLevel::Default;
    int pseudoState = 0;

    SharedCallbackSlot keyPressCallback;
    bool consumedKeysSet = false;
    KeyCatchMode keyCatchMode = KeyCatchMode::All;
    juce::Array<juce::KeyPress> consumedKeyPresses;
    juce::ValueTree styleSheetProperties;
    juce::var localLookAndFeel;
    bool removeDefaultValues = true;

    // The linking list is read wherever the value is set (an audio thread too) and changed
    // only by property writes; the spin lock keeps the two apart without allocating. It guards
    // the link to the followed component too. A target's lock is taken before its followers'.
    // Links end while the content still holds both sides, so a link found under the lock is to
    // a counted component.
    ScriptComponent* linkedComponent = nullptr;
    mutable juce::SpinLock linkLock;
    juce::Array<ScriptComponent*> linkingComponents;

    struct CallsThis
    {
        juce::CriticalSection lock;
        const ScriptComponent* component = nullptr;
        ReachCheck reached = nullptr;
    };

    const std::shared_ptr<CallsThis> callsThis = std::make_shared<CallsThis>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponent)
};
} // namespace norvo::ScriptingApi

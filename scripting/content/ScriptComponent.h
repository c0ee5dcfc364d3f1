#pragma once

#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/core/updates/UpdateDispatcher.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptingApiContent.h"

#include <atomic>

namespace norvo::ScriptingApi
{
/** The part of an interface component that the content and the script module work with: its
    name, its properties (kept in its "Component" entry of the content's tree), its value, how
    it is stored in presets, and where its value changes go. The component types derive from it.
*/
class Content::ScriptComponent : public juce::DynamicObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

    ScriptComponent (Content& owner, const juce::Identifier& componentName, int x, int y);
    ~ScriptComponent() override;

    /** The component's type name, as stored in "type". */
    virtual juce::Identifier getObjectName() const = 0;

    const juce::Identifier& getName() const noexcept { return name; }
    /** Null once the content has gone (a script may keep the component longer). */
    Content* getContent() const noexcept { return content.get(); }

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

    /** What the views listen to for value changes; messages come on the message thread. */
    SafeChangeBroadcaster& getChangeBroadcaster() noexcept { return changeBroadcaster; }
    virtual void resetValueToDefault() { setValue (getScriptObjectProperty (ContentKeys::defaultValue)); }

    /** Labels keep stored texts as texts; every other component reads them as numbers. */
    virtual bool keepsTextValues() const { return false; }

    /** The value as a float: 0 for what is not a number. */
    float getValueAsFloat() const;

    //==============================================================================
    /** The stored property, else the type's default. */
    juce::var getScriptObjectProperty (const juce::Identifier& id) const;
    void setScriptObjectProperty (const juce::Identifier& id, const juce::var& newValue, juce::NotificationType n = juce::dontSendNotification);

    /** What the script's "set" runs: the types handle the properties that shape them. */
    virtual void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue);

    /** Whether the type has the property. */
    bool hasProperty (const juce::Identifier& id) const { return defaults.contains (id); }

    /** Records that the script set the property (the interface designer keeps those). */
    void recordPropertyChange (const juce::Identifier& id) { changedProperties.addIfNotAlreadyThere (id); }
    bool wasPropertyChanged (const juce::Identifier& id) const { return changedProperties.contains (id); }

    /** Sets every property of the object, recording each. */
    void setPropertiesFromJSON (const juce::var& object);

    /** Colour 0 to 3: "bgColour", "itemColour", "itemColour2", "textColour". */
    void setColour (int colourId, juce::uint32 argb);

    bool isSavedInPreset() const { return (bool) getScriptObjectProperty (ContentKeys::saveInPreset); }

    //==============================================================================
    /** The preset entry: "Control" with "type", "id" and "value"; objects and arrays are stored
        as "JSON" followed by their JSON text. */
    virtual juce::ValueTree exportAsValueTree() const;
    virtual void restoreFromValueTree (const juce::ValueTree& v);

    /** A stored "value" read back for this component: a text that is a number throughout gives
        that number; a broken "JSON" text keeps the current value and is reported. */
    juce::var readStoredValue (const juce::var& stored) const;

    //==============================================================================
    /** The script function that hears this component's changes instead of onControl. */
    void setControlCallback (const juce::var& function);
    bool hasControlCallback() const noexcept { return controlCallback != nullptr; }

    /** Runs the own control callback with (component, value) on the calling thread. */
    juce::Result runControlCallback (const juce::var& newValue);

    /** Drops the callbacks the script set; a recompilation sets them again. */
    virtual void resetCallbacks() { controlCallback.reset(); }

    /** Lets go of every script value before the engine is rebuilt or goes; a control callback
        still waiting for the dispatcher is dropped. */
    virtual void preRecompileCallback();

    /** Runs a script error from a component method. */
    [[noreturn]] static void throwError (const juce::String& message) { throw message; }

    /** The module and parameter the value drives: attribute index, or -2 intensity, -3 bypassed
        above 0.5, -4 bypassed below 0.5. */
    void setConnection (Processor* p, int parameterIndex);
    Processor* getConnectedProcessor() const { return connectedProcessor.get(); }
    int getConnectedParameterIndex() const noexcept { return connectedParameterIndex; }

protected:
    /** The types give their default properties in their constructors. */
    void setDefaultProperty (const juce::Identifier& id, const juce::var& defaultValue);

private:
    // Carries `changed` calls from threads other than the scripting thread to the message thread.
    struct AsyncControlCallbackSender : public UpdateDispatcher::Listener
    {
        AsyncControlCallbackSender (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}
        void handleDispatch() override;

        ScriptComponent& component;
        std::atomic<bool> callbackPending { false };
    };

    // Tells the views of value changes on the message thread, one message per dispatcher period.
    struct ValueChangeNotifier : public UpdateDispatcher::Listener
    {
        ValueChangeNotifier (ScriptComponent& c, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), component (c) {}
        void handleDispatch() override { component.changeBroadcaster.sendSynchronousChangeMessage(); }

        ScriptComponent& component;
    };

    void registerCommonMethods();

    juce::WeakReference<Content> content;
    juce::Identifier name;
    mutable juce::SpinLock valueLock;
    juce::var value;
    juce::ValueTree propertyTree;
    juce::NamedValueSet localProperties;
    juce::NamedValueSet defaults;
    juce::Array<juce::Identifier> changedProperties;

    SafeChangeBroadcaster changeBroadcaster;
    AsyncControlCallbackSender callbackSender;
    ValueChangeNotifier valueNotifier;

    std::unique_ptr<WeakCallbackHolder> controlCallback;
    juce::WeakReference<Processor> connectedProcessor;
    int connectedParameterIndex = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponent)
};
} // namespace norvo::ScriptingApi

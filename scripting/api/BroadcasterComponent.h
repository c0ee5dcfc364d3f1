#pragma once

#include "engine/core/updates/LambdaBroadcaster.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "scripting/api/TreeWriteLock.h"

#include <functional>

namespace norvo
{
/** What a script broadcaster needs of an interface component, which lives in a layer above it:
    its id, type, value and properties, the refresh operations, and the two listener slots a
    broadcaster fills (the value listener and the mouse listeners). Values and properties follow
    the component's own thread rules; the listener slots are changed on the scripting or message
    thread and read where the component notifies. */
class BroadcasterComponent
{
public:
    virtual ~BroadcasterComponent();

    /** The component as the counted object script values hold. */
    virtual juce::ReferenceCountedObject* getComponentObject() = 0;

    virtual juce::String getComponentId() const = 0;
    virtual juce::Identifier getComponentType() const = 0;

    virtual juce::var getComponentValue() const = 0;
    virtual void setComponentValue (const juce::var& newValue) = 0;

    virtual bool hasComponentProperty (const juce::Identifier& id) const = 0;

    /** The property in the component's tree, else its default, else void. */
    virtual juce::var getComponentProperty (const juce::Identifier& id) const = 0;

    /** As a script's "set" does it, with the change message. */
    virtual void setComponentPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) = 0;

    /** The component's "Component" tree inside the content's tree. */
    virtual juce::ValueTree getComponentPropertyTree() const = 0;

    /** The lock the writes of that tree (and of its listener lists) take, after the script lock;
        null when the component's interface is gone. */
    virtual std::shared_ptr<TreeWriteLock> getTreeWriteLock() const = 0;

    enum class RefreshMode
    {
        Repaint = 0,
        Changed,
        UpdateValueFromProcessorConnection,
        LoseFocus,
        ResetValueToDefault,
        numModes
    };

    virtual void refreshComponent (RefreshMode mode) = 0;

    /** The one callable that hears the component's value notifications (weakly held); null
        removes it. Returns the listener it replaced. */
    virtual WeakCallbackHolder::CallableObject* setValueListener (WeakCallbackHolder::CallableObject* listener) = 0;
    virtual WeakCallbackHolder::CallableObject* getValueListener() const = 0;

    /** One mouse listener: the callable, its callback level (0 none, 1 context menu, 2 clicks,
        3 with hover, 4 with drags, 5 all), the context menu's functions, the mouse buttons that
        open it (16 left, 32 right) and its delay. */
    struct MouseListenerEntry
    {
        juce::WeakReference<WeakCallbackHolder::CallableObject> listener;
        int callbackLevel = 0;
        std::function<juce::var (int)> tickedFunction, enabledFunction, textFunction;
        std::function<juce::StringArray()> itemsFunction;
        int modifiers = 32;
        int delay = 0;

        /** The source whose entry it is: one broadcaster's sources share a component, and each
            takes off only its own. */
        const void* source = nullptr;

        /** One line of the context menu a widget shows for a level-1 entry. */
        struct MenuItem
        {
            juce::String text;
            /** What a choice of the item reports; -1 for headers ("**") and separators ("__"). */
            int index = -1;
            bool ticked = false;
        };

        /** The menu from the item functions: every "{DYNAMIC}" is replaced by the text
            function's answer for the next index; "**" and "__" items then pass and take no
            index; the others get the next index and, unless they carry "~~" already, are marked
            disabled ("~~" around the text, or around the last part of a "::" sub-menu path)
            when the enabled function says false. */
        juce::Array<MenuItem> buildContextMenu() const;
    };

    /** Drops the entries whose listener is gone, then appends the entry. */
    virtual void addMouseListener (const MouseListenerEntry& entry) = 0;

    /** Removes every entry of that callable (null: every entry whose listener is gone). */
    virtual void removeMouseListener (WeakCallbackHolder::CallableObject* listener) = 0;

    /** Removes every entry the test picks. */
    virtual void removeMouseListeners (const std::function<bool (const MouseListenerEntry&)>& shouldGo) = 0;

    virtual int getNumMouseListeners() const = 0;
    virtual MouseListenerEntry getMouseListener (int index) const = 0;

    /** A component value as its interface object, or null. */
    static BroadcasterComponent* fromVar (const juce::var& v) { return dynamic_cast<BroadcasterComponent*> (v.getObject()); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BroadcasterComponent)
};

/** What a script broadcaster needs of the interface content: its components in creation order
    and its size with the broadcaster that tells size changes. */
class BroadcasterContent
{
public:
    virtual ~BroadcasterContent();

    /** The components in creation order, kept alive by the returned values. Not on an audio
        thread. */
    virtual juce::Array<juce::var> getBroadcasterComponents() const = 0;

    /** The first component with that id, or void. */
    virtual juce::var findBroadcasterComponent (const juce::String& id) const = 0;

    virtual LambdaBroadcaster<int, int>& getSizeBroadcaster() = 0;
    virtual int getContentWidth() const = 0;
    virtual int getContentHeight() const = 0;
};
} // namespace norvo

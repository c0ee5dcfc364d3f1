#pragma once

#include "base/ChildTypeIndex.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/updates/SuspendableTimer.h"
#include "scripting/api/TreeWriteLock.h"
#include "scripting/api/ValueSource.h"
#include "norvoscript/ScriptParameterHandler.h"

#include <atomic>
#include <functional>

namespace norvo
{
class JavascriptProcessor;
class NorvoJavascriptEngine;
class Processor;

/** The part of a script module that owns its interface: the content object, the values waiting
    to be applied after the next compilation, and the onControl road. The content itself lives
    in a higher layer, which installs the factory that makes it; without a factory a module runs
    without an interface.
*/
class ProcessorWithScriptingContent : public SuspendableTimer::Manager
{
public:
    /** What a script module needs of its content. */
    class ContentObject
    {
    public:
        virtual ~ContentObject() = default;

        /** The object scripts reach as "Content"; it keeps the content alive. */
        virtual juce::var getScriptObject() = 0;

        /** Components let go of the script values they hold: the engine is about to go. */
        virtual void dropScriptValues() = 0;

        /** Before onInit: components may be added, callbacks and key presses are reset, the
            property watcher is dropped. */
        virtual void prepareForRecompile() = 0;

        /** After onInit, also after a failed one: no more components, callbacks enabled, a new
            property watcher. */
        virtual void endInitialisation() = 0;

        /** The "Content" tree of the values saved in presets, and the content's own restore. */
        virtual juce::ValueTree exportValues() const = 0;
        virtual void restoreValues (const juce::ValueTree& values) = 0;

        /** Sets every saved control from the tree and runs its control callback. */
        virtual void restoreControlValuesFromPreset (const juce::ValueTree& values) = 0;

        /** Installs a restored "ContentProperties" tree; all components go, and come back from it
            at once unless the module tree is still being built. */
        virtual void restoreInterfaceData (const juce::ValueTree& contentProperties, bool rebuildNow) = 0;
        virtual void rebuildComponentsFromValueTree() = 0;

        /** The lock the writes of the interface's trees take, after the script lock. */
        virtual std::shared_ptr<TreeWriteLock> getTreeWriteLock() const = 0;

        /** While delayed, structure changes of the property tree are only remembered; ending the
            delay tells the listener once. */
        virtual void setUpdatesDelayed (bool shouldBeDelayed) = 0;

        virtual int getNumComponents() const = 0;
        virtual juce::Identifier getComponentName (int index) const = 0;
        virtual float getComponentValue (int index) const = 0;
        virtual float getComponentDefaultValue (int index) const = 0;

        /** Sets the component (and its radio group) and runs its control callback with the
            source, which the host parameter and the callback's hand-over to the message thread
            keep. The interface's widgets hand a user's gesture over as ValueSource::Interface. */
        virtual void setComponentValue (int index, float newValue, ValueSource source) = 0;

        /** Tells the script whether the interface's timers were suspended or resumed. */
        virtual void suspendStateChanged (bool isSuspended) = 0;
    };

    using ContentFactory = std::function<ContentObject*(ProcessorWithScriptingContent&)>;

    /** Installed once by the content layer, before modules are made. */
    static void setContentFactory (ContentFactory factory);

    explicit ProcessorWithScriptingContent (MainController* mc);
    ~ProcessorWithScriptingContent() override;

    /** The interface's timers stop or resume; its script hears it. */
    void suspendStateChanged (bool shouldBeSuspended) override;

    MainController* getMainControllerForContent() const noexcept { return mainController; }

    /** Null without an installed content factory. */
    ContentObject* getScriptingContent() const noexcept { return content; }

    /** The script module this is part of (null for modules without one). */
    JavascriptProcessor* getJavascriptProcessor() const;
    Processor* getContentProcessor() const;

    /** The index of the onControl callback. */
    virtual int getControlCallbackIndex() const = 0;

    /** Sets control i, when there is one, as the content's setComponentValue does: the script
        modules' attribute setters and the host parameters come in here. Any thread, the audio
        thread too. */
    void setControlValue (int index, float newValue, ValueSource source);

    /** Runs onControl with the component and its value under the script lock. */
    juce::Result runOnControl (const juce::var& component, const juce::var& value);

    /** Set while onInit or a control callback runs; set under the script lock, read anywhere. */
    bool isCallbackRunning() const noexcept { return callbackRunning.load(); }
    void setCallbackRunning (bool isRunning) noexcept { callbackRunning.store (isRunning); }

    /** Values applied after the next successful compilation. */
    juce::ValueTree& getRestoredContentValues() noexcept { return restoredContentValues; }

    /** The values a restored component starts with, one child per component name. */
    juce::ValueTree& getSavedValues() noexcept { return savedValues; }

    /** The saved values' child of the component name, found without a search of them all. */
    juce::ValueTree findSavedValue (const juce::Identifier& componentName) { return savedValueIndex.find (componentName); }

    /** The "Content" child of the module tree: the saved values, and the custom preset data
        when the script keeps it in its module. */
    juce::ValueTree exportContent() const;

    /** Reads the "Content" child of a module tree after the module restored itself. */
    void restoreContent (const juce::ValueTree& moduleTree);

    /** The "Component" trees of the interface at every depth. */
    int getNumScriptParameters() const;

    ScriptParameterHandler& getContentParameterHandler() noexcept { return parameterHandler; }

    // The id of the control at the index as the content holds it, so that asking for a made
    // control makes no identifier from its text (which would take the shared name pool's lock);
    // a stored control the script has not made again is named through the pool. Empty where no
    // control or stored control has the index. Any thread; on the audio thread a made control
    // takes no lock.
    juce::Identifier getControlIdentifier (int index) const;

protected:
    /** Made by the concrete module's constructor once its bases stand. */
    void createContent();

    /** Before the module goes: the content releases what it holds of the module. */
    void releaseContent();

private:
    class ContentParameterHandler : public ScriptParameterHandler
    {
    public:
        explicit ContentParameterHandler (ProcessorWithScriptingContent& p) : parent (p) {}

        juce::String getParameterId (int index) const override;
        juce::Identifier getParameterIdentifier (int index) const override { return parent.getControlIdentifier (index); }
        int findParameterIndex (const juce::String& id) const override;
        int countParameters() const override { return parent.getNumScriptParameters(); }
        void setParameterValue (int index, float newValue) override;
        float getParameterValue (int index) const override;

    private:
        ProcessorWithScriptingContent& parent;
    };

    MainController* mainController;
    mutable JavascriptProcessor* javascriptProcessor = nullptr;
    std::atomic<bool> callbackRunning { false };
    juce::ValueTree restoredContentValues;
    juce::ValueTree savedValues;
    ChildTypeIndex savedValueIndex { savedValues };
    ContentParameterHandler parameterHandler { *this };

    juce::var contentHolder;
    ContentObject* content = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorWithScriptingContent)
};
} // namespace norvo

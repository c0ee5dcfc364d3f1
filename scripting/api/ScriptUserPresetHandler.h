#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/resources/UserPresetHandler.h"
#include "norvoscript/SharedCallbackSlot.h"

#include <optional>

namespace norvo
{
class PresetComponentSource;
class ProcessorWithScriptingContent;

/** "UserPresetHandler": an interface script's part in the life of user presets. It runs script
    functions before a preset loads (with the preset as a file or, with preprocessing, as an
    object the function may change), after a preset loaded or was saved, produces and consumes
    a custom preset model ("CustomJSON"), and defines and drives the custom automation slots.

    The script methods run on the calling script's thread. The pre-load and custom functions
    run synchronously on the thread that loads or saves, the custom ones under the script lock;
    post functions are queued for the scripting thread. A synchronous automation callback runs
    where the slot's value is set, the audio thread included.
*/
class ScriptUserPresetHandler : public ConstScriptingObject,
                                public UserPresetHandler::Listener
{
public:
    explicit ScriptUserPresetHandler (ProcessorWithScriptingContent* owner);
    ~ScriptUserPresetHandler() override;

    juce::Identifier getObjectName() const override { return "UserPresetHandler"; }
    int getNumChildElements() const override { return 2; }
    DebugInformationBase::Ptr getChildElement (int index) override;

    //==============================================================================
    bool isOldVersion (const juce::String& version) const;
    bool isInternalPresetLoad() const;
    bool isCurrentlyLoadingPreset() const;
    double getSecondsSinceLastPresetLoad() const;

    /** Why a name the user typed cannot be a preset of the user-preset folder, or "" when it can. */
    juce::String checkPresetName (const juce::String& name) const;

    void setPreCallback (const juce::var& f);
    void setPostCallback (const juce::var& f);
    void setPostSaveCallback (const juce::var& f);
    void setEnableUserPresetPreprocessing (bool shouldProcess, bool unpackComplexData);
    /** With keepAcrossRecompiles the module keeps the custom data in its own state, so that a
        recompile (and a host's restore of the module) hands it to the new script. */
    void setUseCustomUserPresetModel (const juce::var& loadFunction, const juce::var& saveFunction, bool keepAcrossRecompiles);
    void setUseUndoForPresetLoading (bool shouldUseUndo);

    juce::var createObjectForSaveInPresetComponents() const;
    void updateSaveInPresetComponents (const juce::var& data);
    void updateConnectedComponentsFromModuleState();
    void resetToDefaultUserPreset();

    /** Writes a report of how the interface's values survive a preset to the console. */
    void runTest();

    //==============================================================================
    /** Builds the slot list from its definitions; a definition that names a missing target or an
        empty range throws its text and leaves the current list. */
    void setCustomAutomation (const juce::var& definitions);
    void attachAutomationCallback (const juce::String& automationId, const juce::var& f, const juce::var& mode);
    void clearAttachedCallbacks() { attachedCallbacks.clear(); }
    int getAutomationIndex (const juce::String& automationId) const;
    bool setAutomationValue (int index, double newValue);
    void updateAutomationValues (const juce::var& data, const juce::var& sendMessage, bool useUndoManager);
    juce::var createObjectForAutomationValues() const;

    //==============================================================================
    juce::ValueTree preprocessPresetTree (const juce::ValueTree& preset, const juce::File& file) override;
    void presetLoaded (const juce::File& f) override;
    void presetSaved (const juce::File& f) override;
    void presetListUpdated() override {}
    juce::var saveCustomPreset (const juce::String& presetName) override;
    void restoreCustomState (const juce::var& state) override;

    /** The dispatch type a script's notification argument stands for: 911, 912 and 913, else
        the bool form's choice. */
    static dispatch::DispatchType readDispatchType (const juce::var& mode, dispatch::DispatchType ifTrue, dispatch::DispatchType ifFalse);

    class AttachedCallback;

private:
    UserPresetHandler* getHandler() const;
    PresetComponentSource* getComponents() const;
    juce::var callCustom (const SharedCallbackSlot& callback, const juce::var& argument);

    bool enablePreprocessing = false;
    bool unpackComplexData = false;
    // Set on the script's thread; the loaded and saved ones are called from the message thread,
    // the others under the script lock on the thread that loads or saves.
    SharedCallbackSlot preCallback, postCallback, postSaveCallback;
    SharedCallbackSlot customLoadCallback, customSaveCallback;
    LastScriptRead<DebugInformationBase::Ptr> preCallbackEntry, postCallbackEntry;
    juce::ReferenceCountedArray<AttachedCallback> attachedCallbacks;
    juce::String fileBeingLoaded;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptUserPresetHandler)
};

/** One script function that follows a custom automation slot's values: queued for the
    scripting thread when it is asynchronous, else called at once on the thread that set the
    slot, the audio thread too. */
class ScriptUserPresetHandler::AttachedCallback : public dispatch::ListenerOwner,
                                                  public juce::ReferenceCountedObject
{
public:
    AttachedCallback (dispatch::RootObject& root, CustomAutomationData::Ptr s, WeakCallbackHolder f, dispatch::DispatchType n);

    const CustomAutomationData::Ptr slot;

private:
    void update (float v);

    WeakCallbackHolder callback;
    const dispatch::DispatchType type;
    dispatch::SingleValueSource<float>::Listener listener;
};
} // namespace norvo

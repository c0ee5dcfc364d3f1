#pragma once

#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/CustomStateManager.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PresetTagCache.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/core/threading/LockedTarget.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/resources/CustomAutomationData.h"
#include "engine/resources/ModuleStateManager.h"

#include <atomic>
#include <memory>
#include <optional>

namespace norvo
{
class ExpansionHandler;
class FileHandlerBase;
class MacroControlBroadcaster;
class ResourceHost;

/** The interface values a front interface script stores in a user preset; the script processor
    implements it, and the handler finds it among the processors of the module tree. */
class UserPresetInterfaceSource
{
public:
    virtual ~UserPresetInterfaceSource() = default;

    virtual bool isFrontInterfaceSource() const = 0;
    virtual juce::String getInterfaceSourceId() const = 0;

    /** The saved components' values ("Content"). */
    virtual juce::ValueTree exportInterfaceValues() const = 0;

    /** Sets the components from a preset's interface child; a script error is thrown as text. */
    virtual void restoreInterfaceValues (const juce::ValueTree& v) = 0;
};

/** Loads, saves and steps through user presets, and keeps the states a preset holds. The plug-in
    processor owns it and registers it with its controller. */
class UserPresetHandler : public UserPresetLoader,
                          public DefaultPresetSource,
                          public CustomAutomationModel,
                          public Dispatchable
{
public:
    class Listener : public CustomStateManager::Listener
    {
    public:
        ~Listener() override { masterReference.clear(); }

        /** Message thread. */
        virtual void presetLoaded (const juce::File& f) = 0;

        /** On the saving thread, after every save attempt. */
        virtual void presetSaved (const juce::File&) {}

        /** Message thread: the set of preset files changed. */
        virtual void presetListUpdated() = 0;

        /** On the loading caller's thread: may replace the tree before it is restored. */
        virtual juce::ValueTree preprocessPresetTree (const juce::ValueTree& v, const juce::File&) { return v; }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The host answers the overwrite question; without one nothing is asked. */
    UserPresetHandler (MainController& mc, MacroControlBroadcaster& macros, juce::String productVersion,
                       ResourceHost* dialogHost = nullptr);
    ~UserPresetHandler() override;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** The instance's expansions: presets name the ones they need, and stepping walks their
        preset folders too. */
    void setExpansionHandler (ExpansionHandler* h) noexcept { expansions = h; }

    /** Registers a state once; the controller's learn table and MPE data are registered here. */
    void addStateManager (UserPresetStateManager* m);

    /** Returns once no save or load on another thread is inside the manager's calls. */
    void removeStateManager (UserPresetStateManager* m);

    /** Exports into (save) or restores from (load) the preset the managers of that id, or every
        manager outside the built-in ids for "AdditionalStates". */
    void processStateManagers (bool save, juce::ValueTree& preset, const juce::Identifier& id);

    //==============================================================================
    juce::File getCurrentlyLoadedFile() const override;
    /** Makes a file the current preset without loading it (a host restoring its state). */
    void setCurrentlyLoadedFile (const juce::File& f);

    /** Any thread. An invalid or non-"Preset" tree is refused and changes nothing. */
    void loadUserPresetFromValueTree (const juce::ValueTree& preset, const juce::File& oldFile,
                                      const juce::File& newFile, bool undoable) override;

    /** Parses the file and loads it undoably. */
    juce::Result loadUserPresetFile (const juce::File& f);

    void setUseUndoForPresetLoads (bool shouldUse) noexcept { useUndoForPresetLoads = shouldUse; }

    /** True on the thread that runs a preset restore, while it runs. */
    bool isCurrentlyLoadingPreset() const noexcept;

    bool isInternalPresetLoad() const noexcept { return internalPresetLoad.load(); }

    /** The millisecond counter when the last preset restore began (0 before the first). */
    juce::uint32 getLastPresetLoadTime() const noexcept { return lastPresetLoadTime.load(); }

    const juce::String& getProductVersion() const noexcept { return version; }

    /** The tags the preset browser offers. */
    void setPresetTags (const juce::StringArray& newTags);
    juce::StringArray getPresetTags() const;

    /** The tags of every preset below the browser's root, shared by the instances. Message thread. */
    PresetTagCache& getTagDatabase() noexcept { return *tagDatabase; }

    class ScopedInternalPresetLoadSetter
    {
    public:
        explicit ScopedInternalPresetLoadSetter (UserPresetHandler& h) : handler (h), previous (h.internalPresetLoad.exchange (true)) {}
        ~ScopedInternalPresetLoadSetter() { handler.internalPresetLoad.store (previous); }

    private:
        UserPresetHandler& handler;
        const bool previous;
    };

    /** Every live listener may replace the tree before it is restored, in turn. */
    juce::ValueTree preprocessPresetTree (const juce::ValueTree& preset, const juce::File& file) const;

    /** Later, on the message thread: the listeners hear that the current preset was loaded. */
    void postPresetLoad();

    /** The text a script threw while the interface values were restored by the last load. */
    juce::String getLastRestoreError() const;

    //==============================================================================
    /** The current state as a preset tree; invalid without a front interface, and when a
        listener's custom save threw a text (it says it could not make the state). */
    juce::ValueTree createUserPresetTree();

    /** Why the last createUserPresetTree() gave no tree, in words for the user. */
    juce::String getReasonForNoPresetTree() const;

    /** Writes the current state over the target, keeping its tags and notes. On the message
        thread an existing file is only replaced when the user agrees; when the answer comes
        later, the write follows it and the result returned says that it waits. A script's save
        is not asked about: the script speaks to the user itself, on whichever thread it runs.
        With notify the target becomes the current preset and the list listeners are told. */
    juce::Result saveUserPresetFile (const juce::File& target, bool notify);

    /** Saves 300 ms later on the message thread: over the current preset, or beside it (in the
        preset folder when there is none) under the name. */
    void savePreset (const juce::String& name);

    /** Loads the next or previous preset of the folder's list. */
    void stepPreset (bool next, bool stayInDirectory);

    /** Message thread, later: the preset list changed. */
    void sendRebuildMessage();

    /** Keeps the product's default preset (a valid tree replaces the stored one) and the front
        interface it belongs to, and loads it without undo; nothing when the product has none. */
    void initDefaultPreset (const FileHandlerBase& project, const juce::ValueTree& defaultPreset);
    juce::ValueTree getDefaultPreset() const;

    std::optional<double> getDefaultControlValue (const juce::String& componentName) const override;
    void findDefaultInterfaceAgain() override;

    ModuleStateManager& getModuleStateManager() noexcept { return *moduleStates; }

    /** The state of a script's own preset model; made once. */
    CustomStateManager& enableCustomStateManager();
    bool isUsingCustomDataModel() const override { return customStateManager != nullptr; }

    /** The script module that keeps the custom data in its own state across its recompiles, or
        null for none. Scripting thread. */
    void setCustomDataKeeper (Processor* module);

    /** The custom state when that module keeps it, else null. */
    CustomStateManager* getCustomStateKeptBy (const Processor* module) const;

    //==============================================================================
    using SlotList = juce::ReferenceCountedArray<CustomAutomationData>;

    /** Replaces the custom automation slots; readers that hold the old ones keep them. Not on an
        audio thread: it frees the tables no reader holds any more. */
    void setCustomAutomationSlots (SlotList newSlots);

    /** Any thread, the audio thread included: a counted slot, or null. */
    CustomAutomationData::Ptr getCustomAutomationData (int index) const noexcept;

    int getNumCustomAutomationSlots() const override;
    int getCustomAutomationIndex (const juce::String& id) const override;
    juce::String getCustomAutomationId (int index) const override;
    void setCustomAutomationValue (int index, float value) override;
    void addSlotValueListener (int slotIndex, ValueListener* l) override;
    void removeSlotValueListener (int slotIndex, ValueListener* l) override;

private:
    juce::Result writeUserPresetTree (const juce::ValueTree& tree, const juce::File& target, bool notify);

    /** Reports a failure on the console and tells the listeners; returns the result. */
    juce::Result finishSave (juce::Result result);

    struct UndoableLoad;

    struct SlotTable : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<SlotTable>;
        SlotList slots;
    };

    SlotTable::Ptr getSlotTable() const noexcept;

    void runPendingPresetLoad();
    void failLoad (const juce::File& file, const juce::String& reason);
    void restoreInterface (const juce::ValueTree& preset);
    juce::Array<UserPresetInterfaceSource*> findInterfaceSources() const;
    template <typename F>
    void callListeners (F&& f) const;
    juce::Array<juce::File> findPresets (const juce::File& folder, bool recursive) const;

    MainController& mc;
    MacroControlBroadcaster& macros;
    const juce::String version;
    ResourceHost* const dialogs;
    ExpansionHandler* expansions = nullptr;

    juce::CriticalSection stateManagerLock;
    juce::Array<juce::WeakReference<UserPresetStateManager>> stateManagers;
    ListenerCalls stateManagerCalls;
    std::unique_ptr<ModuleStateManager> moduleStates;
    std::unique_ptr<CustomStateManager> customStateManager;
    // The scripting thread sets it while restores on other threads ask for it.
    mutable juce::CriticalSection keeperLock;
    juce::WeakReference<Processor> customDataKeeper;

    // Listeners are told outside the lock on the loading, saving and message threads; a removal
    // waits for a call under way on another thread, so a listener may go once it returned.
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    mutable ListenerCalls listenerCalls;

    mutable juce::CriticalSection fileLock;
    juce::File currentPresetFile;
    juce::ValueTree pendingPreset;
    juce::ValueTree defaultPreset;
    juce::WeakReference<Processor> defaultInterface;
    juce::String lastRestoreError;
    juce::String lastSaveError;

    // Taken only to copy or swap the table pointer. Replaced tables wait in the retired list
    // until no reader holds them and are freed by a later redefinition or the handler itself,
    // so a reader on the audio thread never drops a table's last reference.
    mutable juce::SpinLock slotLock;
    SlotTable::Ptr slotTable;
    juce::ReferenceCountedArray<SlotTable> retiredSlotTables;

    // What the delayed save and the overwrite answer find on the message thread: the handler may
    // go on the host's thread meanwhile, and its end waits for such a call under way.
    LockedTarget<UserPresetHandler> messageThreadTarget { *this };

    std::atomic<bool> useUndoForPresetLoads { false };
    std::atomic<bool> internalPresetLoad { false };
    std::atomic<std::thread::id> loadingThread {};
    // The threads that run a load's pre-load functions and a save's custom data functions: a
    // load or save those functions ask for would run them again, down to the end of the stack.
    mutable std::atomic<std::thread::id> preLoadThread {};
    std::atomic<std::thread::id> gatheringThread {};
    // Set and read only on the thread that runs the restore.
    bool anotherLoadPending = false, restoringFollowUp = false;
    std::atomic<juce::uint32> lastPresetLoadTime { 0 };
    juce::StringArray presetTags;
    PresetTagCache::Share tagDatabase;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};
} // namespace norvo

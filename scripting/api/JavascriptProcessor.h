#pragma once

#include "base/StoredChildNames.h"
#include "base/TreeTypeCounter.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PresetRoot.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/data/ExternalDataHolders.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/ModuleDataHolder.h"
#include "scripting/api/TreeWriteLock.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "scripting/api/ScriptProcessorKeys.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

namespace norvo
{
class AudioThreadUndoSteps;
class CustomStateManager;
class Processor;
class ProcessorWithScriptingContent;

/** The base of every module that runs a NorvoScript: it owns the module's engine and its
    callback documents, compiles the script on the scripting thread and reports the result on
    the message thread. Concrete modules also derive from Processor; the base reaches it by cast.
*/
class JavascriptProcessor : public Dispatchable,
                            public CompilableScriptModule,
                            public NorvoJavascriptEngine::Breakpoint::Listener,
                            public patchgraph::DspNetwork::Holder,
                            public DebugListHolder
{
public:
    /** The code document of one callback. */
    class SnippetDocument : public juce::CodeDocument
    {
    public:
        SnippetDocument (const juce::Identifier& callbackName, const juce::String& parameters = {});

        const juce::Identifier& getCallbackName() const noexcept { return callbackName; }
        int getNumArgs() const noexcept { return parameters.size(); }
        const juce::String& getEmptyText() const noexcept { return emptyText; }

        /** The template while the callback is inactive, else the document's text. */
        juce::String getSnippetAsFunction() const;

        /** Active unless the text is blank or only the untouched template. */
        void checkIfScriptActive();
        bool isSnippetActive() const noexcept { return isActive; }

    private:
        juce::Identifier callbackName;
        juce::StringArray parameters;
        juce::String emptyText;
        bool isActive = false;
    };

    /** The compile result: on success the number of callbacks, else the failing callback. */
    struct SnippetResult
    {
        juce::Result r = juce::Result::ok();
        int index = 0;
    };

    using ResultFunction = std::function<void (const SnippetResult&)>;

    explicit JavascriptProcessor (MainController* mc);
    ~JavascriptProcessor() override;

    //==============================================================================
    virtual SnippetDocument* getSnippet (int index) = 0;
    virtual const SnippetDocument* getSnippet (int index) const = 0;
    virtual int getNumSnippets() const = 0;

    /** Registers the module's API objects on a fresh engine. */
    virtual void registerApiClasses() = 0;

    virtual void postCompileCallback() {}

    NorvoJavascriptEngine* getScriptEngine() const noexcept { return scriptEngine.get(); }

    /** The engine's inline functions of that many parameters; none while a compilation runs
        or without an engine. */
    juce::StringArray getScriptFunctionNames (int numParameters) const override;

    /** Replaces the module's networks with ones built from the trees; the last becomes active.
        Message thread, with the audio suspended. */
    void restoreNetworks (const juce::Array<juce::ValueTree>& trees);

    /** The engine's debug list; a compilation holds the list's lock for writing. */
    int getNumDebugListEntries() const override;
    DebugInformationBase::Ptr getDebugListEntry (int index) const override;

    //==============================================================================
    /** Any thread; returns at once. The compilation runs on the scripting thread with the audio
        suspended, or right here while the engine is not running yet. */
    void compileScript (const ResultFunction& resultFunction);
    void compileScript() override { compileScript (ResultFunction()); }

    /** Called by the compile job only, under the script lock. */
    SnippetResult compileInternal();

    const juce::Result& getLastResult() const noexcept { return lastResult; }

    /** Set only while a compilation runs onInit: the look-ups that walk the module tree and
        allocate work there and nowhere else. */
    bool isInsideOnInit() const noexcept { return insideOnInit; }

    /** For code that runs onInit code itself; a compilation sets it for the onInit it runs. */
    void setInsideOnInit (bool isInside) noexcept { insideOnInit = isInside; }
    bool wasLastCompileOK() const noexcept { return lastCompileWasOK; }

    /** Appends every callback's code, each followed by the separator. */
    void mergeCallbacksToScript (juce::String& target, const juce::String& separator = {}) const;

    /** Splits a whole script into the callback documents. A script that lacks the marker of any
        callback changes nothing and is refused. */
    juce::Result parseSnippetsFromString (const juce::String& text);

    //==============================================================================
    /** Writes the data-object counts, the hosted networks, the interface data and the script text. */
    void saveScript (juce::ValueTree& v) const;

    /** Reads what saveScript wrote; a bad script or external file changes nothing. */
    juce::Result restoreScript (const juce::ValueTree& v);

    /** The interface values as a "Content" child, then saveScript: a script module's part of
        its module tree. */
    void saveContentAndScript (juce::ValueTree& v) const;

    /** restoreScript, then the interface values. A script that cannot be read goes to the
        console and leaves the module as it was: then false. */
    bool restoreScriptAndContent (const juce::ValueTree& v);

    /** Held while a restore writes what a compilation reads: the callback texts, the interface
        tree and its components, the stored values. A compilation reads them on the scripting
        thread inside the script lock and the look-and-feel render lock's write side, so the
        writes take both too, in that order (not on an audio thread, where nothing restores a
        module). A thread that holds them already takes nothing, and one inside a look-and-feel
        function, which holds the render lock's read side, takes only the script lock. */
    class ScopedStateWrite
    {
    public:
        explicit ScopedStateWrite (MainController* mc);

    private:
        // In the order taken; they are let go the other way round.
        std::optional<LockHelpers::SafeLock> lock;
        std::optional<SpinReadWriteLock::WriteScope> renderLock;
    };

    /** Loads the script of an embedded external file ("{EXTERNAL_SCRIPT}" references). */
    juce::Result setConnectedFile (const juce::String& reference, bool compileAfterLoad);
    const juce::String& getConnectedFileReference() const noexcept { return connectedFileReference; }

    const juce::ValueTree& getInterfaceData() const noexcept { return uiData; }

    /** The "Component" trees of the interface data at every depth. Any thread. */
    int getNumInterfaceComponentTrees() const noexcept { return interfaceComponentTrees.getCount(); }
    /** The id of the stored interface's control at the index, made while the interface was
        written: any thread, the audio thread too. */
    juce::Identifier getStoredControlName (int index) const noexcept { return storedControlNames.get (index); }

    /** The data objects the script made (tables, slider packs, ...). */
    ProcessorWithDynamicExternalData& getExternalData();

    /** The same objects, as the data slots of the module's networks reach them. */
    plexo::ExternalDataHolder* getNetworkDataHolder() override;

    /** Where embedded external scripts come from (the front end fills it); empty without one. */
    static void setEmbeddedScriptSource (std::function<juce::String (const juce::String& reference)> source);

    /** The text of an embedded external file, decoded when it is a ".cjs" file; empty when no
        file has that name. */
    static juce::Result loadExternalScript (const juce::String& reference, juce::String& text);

    /** Message thread: the included files of the last compilation. */
    const juce::Array<ExternalScriptFile::Ptr>& getWatchedFiles() const noexcept { return watchedFiles; }

    /** Any thread: a failed callback whose error lies in an included file adds the error to that
        file on the message thread, which tells the file's listeners. */
    void reportRuntimeError (const juce::Result& r);

    void breakpointReached (int index) override;

    MainController* getMainControllerForScript() const noexcept { return mainController; }

    /** Runs one callback of the current engine; its result becomes the last result. An
        inactive callback runs nothing. */
    juce::Result runControlCallback (int index);

    /** Errors of interface callbacks land here like those of the module's own callbacks. */
    void setLastResult (const juce::Result& r) { lastResult = r; }

    /** The custom preset data goes into the module's content values ("CustomJSON" beside the
        controls) when its script asked to keep it across recompiles and restores, and comes
        back from there to the script. */
    void storeKeptCustomState (juce::ValueTree& contentValues) const;
    void restoreKeptCustomState (const juce::ValueTree& contentValues);

    /** Makes a restored "ContentProperties" tree the interface's tree. */
    void restoreInterfaceData (const juce::ValueTree& contentProperties);
    /** The content's tree lock, null without a content. */
    std::shared_ptr<TreeWriteLock> getInterfaceTreeLock() const;

    void setInterfaceUpdatesDelayed (bool shouldBeDelayed) override;
    void rebuildInterfaceFromData() override;

    /** The script's undo steps asked for on an audio thread, on their way to the history. */
    AudioThreadUndoSteps& getAudioThreadUndoSteps() noexcept { return *audioThreadUndoSteps; }

protected:
    /** Gives the script engine its "Libraries" object, the DSP factory loader for this module. */
    void registerLibraryLoader (Processor& self);

    // The result of the last callback run; a failure keeps the timer callback silent.
    juce::Result lastResult = juce::Result::ok();

    /** Ends the engine and deletes it; while a worker thread still runs its code, the engine
        is kept until that thread lets it go. The thread that owns the engine. */
    void releaseScriptEngine();

    /** The module goes: code of its engine still running on other threads (a background task
        that ignores its stop) ends at its next check, so it neither outlives the module nor
        keeps the engine past it. First in the module's destructor. */
    void stopScriptCode() noexcept;

    std::unique_ptr<NorvoJavascriptEngine> scriptEngine;
    MainController* mainController;

private:
    juce::Result splitScript (const juce::String& text, juce::StringArray& parts) const;
    void applySnippets (const juce::StringArray& parts);

    // The networks a stored state names: its own trees, or embedded ones looked up by id.
    juce::Result readNetworkTrees (const juce::ValueTree& networks, juce::Array<juce::ValueTree>& trees) const;

    ProcessorWithScriptingContent* getContentOwner() const;
    void restoreContentValuesAfterCompile();

    CustomStateManager* getKeptCustomState() const;

    void reportCompileResult (const SnippetResult& result, const ResultFunction& resultFunction);

    // The included file an error text names ("name.js - ..." or "path (line): ..."), or null.
    ExternalScriptFile* findWatchedFileOf (const juce::String& errorMessage) const;
    juce::Result executeSnippet (const SnippetDocument& d);

    std::unique_ptr<ProcessorWithDynamicExternalData> externalData;
    std::unique_ptr<AudioThreadUndoSteps> audioThreadUndoSteps;
    std::unique_ptr<patchgraph::ModuleDataHolder> networkDataHolder;
    juce::Array<ExternalScriptFile::Ptr> watchedFiles;
    juce::String connectedFileReference;
    juce::ValueTree uiData;
    TreeTypeCounter interfaceComponentTrees { uiData, ScriptProcessorKeys::Component };
    StoredChildNames storedControlNames { uiData, ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice, ScriptProcessorKeys::ComponentId };

    // A loader without methods: the process's DSP factories stay loaded while the module lives,
    // not only while one of its compilations does.
    juce::var libraryKeeper;

    bool lastCompileWasOK = false;
    bool insideOnInit = false;

    // Set by a restore during a preset load: the next compilation applies the stored values
    // instead of the current ones.
    bool useStoredContentData = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptProcessor)
};
} // namespace norvo

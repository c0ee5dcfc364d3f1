#pragma once

#include "codec/vexa/VexaArchiver.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "ui/dialogs/core/DialogSystem.h"

#include <atomic>
#include <map>
#include <set>

namespace norvo::multipage
{
class Dialog;

/** The kinds of the messages a state logs; consoles and log files filter by them. */
enum MessageType
{
    Clear = 0,
    ValueChange = 1,
    DialogEvent = 2,
    ActionEvent = 4,
    Network = 8,
    Archive = 15,
    ProgressMessage = 16,
    FileOperation = 32,
    ScriptConsole = 64
};

/** A file a dialog description carries: an image, font, text, style sheet, archive or any other
    file, found by its id ("${" + id + "}"). */
struct Asset : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Asset>;

    enum class Type
    {
        Image = 0,
        File,
        Font,
        Text,
        StyleSheet,
        Archive
    };

    /** The kind a file name gives, its extension compared case-sensitively. */
    static Type getTypeForFile (const juce::String& fileName);

    /** Replaces the bytes with the file's; a file that does not open leaves them and answers
        false. */
    bool loadFromFile();

    /** "Type", "ID", "RelativePath", "OperatingSystem" and "Filename" (relative to the root
        folder, with "/", when the asset is stored so); never the bytes. */
    juce::var toJSON (const juce::File& rootDirectory) const;

    /** Whether the asset is meant for the running system: for all, or for this one. */
    bool isForThisSystem() const noexcept;

    /** The code of the running system: 2 macOS, 3 Linux; 1 is another system's. */
    static int getThisSystemCode() noexcept;

    /** The system code of a one-byte embedded placeholder for a file meant for another system. */
    static constexpr int placeholderSystem = 4;

    int operatingSystem = 0;
    Type type = Type::File;
    juce::String id;
    juce::String filename;
    juce::MemoryBlock data;
    bool useRelativePath = false;

    // Its file could not be read or its bytes did not decode: it has no bytes to give, and
    // readers refuse it rather than take an empty file for it.
    bool missing = false;
};

/** Where a dialog reads the clipboard's text; the system's unless a state is given another. */
struct ClipboardSource
{
    virtual ~ClipboardSource() = default;
    virtual juce::String getText() = 0;
};

/** Opens what a dialog's launch action names: the system's browser, file browser and default
    applications unless a state is given another. */
struct Launcher
{
    virtual ~Launcher() = default;

    virtual void openURL (const juce::URL& url) { url.launchInDefaultBrowser(); }
    virtual void revealFolder (const juce::File& folder) { folder.revealToUser(); }
    virtual void openFile (const juce::File& file) { file.startAsProcess(); }

    /** Starts the program with one argument and lets it run on its own. */
    virtual bool startProgram (const juce::File& program, const juce::String& argument);
};

/** The shared model behind the dialogs of one run: the values every page reads and writes, the
    page on show, the attached dialogs, a queue of jobs that its own "Tasks" thread runs one after
    another, the typed message log and the named event callbacks.

    The values, the page index, the callbacks, the assets and the list of dialogs are guarded by
    one lock, as the script's thread reaches them too; the job queue has a short lock of its own.
    The lock guards the handle of the values only: their object is written on the message thread,
    so a job reads a copy of it and posts what it stores (BackgroundTask::WaitJob), and C++ writes
    into it through writeValues, as a script may hold it. Components are
    touched only on the message thread: the job thread posts what it has for them. */
class State : public StateBase, public vexa::VexaArchiver::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<State>;
    using EventCallback = BoundFunction;

    /** A unit of work the state's thread runs. */
    class Job : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Job>;

        Job (State* owner, const juce::var& description);
        ~Job() override = default;

        /** Stores and logs the text (type 16) while the job reports progress. Any thread. */
        virtual void setMessage (const juce::String& text);

        /** The work. Runs on the state's thread; a long job returns early once
            shouldStop() answers true. A failure is returned or thrown as a juce::Result. */
        virtual juce::Result run() = 0;

        juce::String getMessage() const;

        /** The value the job's writers set from the job's thread: the scratch value while the
            job does not report progress. */
        std::atomic<double>& getProgress() noexcept { return reportsProgress ? progress : scratchProgress; }

        /** True once the state asked its thread to stop. */
        bool shouldStop() const;

        /** The value the progress bar shows, whether or not the job reports progress. */
        double getShownProgress() const noexcept { return progress.load (std::memory_order_relaxed); }
        void setShownProgress (double p) noexcept { progress = p; }

        bool reportsProgress = true;
        State* const state;
        const juce::var info;

    private:
        mutable juce::SpinLock messageLock;
        juce::String message;
        std::atomic<double> progress { 0.0 };
        std::atomic<double> scratchProgress { 0.0 };
    };

    State();
    ~State() override;

    // StateBase
    void reset (const juce::var& description) override;
    void stopAndDetach() override { onDestroy(); }
    juce::var getGlobalState() const override;
    void setGlobalState (const juce::var& newState) override;
    int getCurrentPageIndex() const override;
    void setCurrentPageIndex (int newIndex) override;
    void bindFunction (const juce::String& name, BoundFunction f) override;
    juce::Array<juce::Component::SafePointer<DialogBase>> getDialogs() const override;
    juce::var getShownDescription() const override;
    bool getAssetText (const juce::String& assetId, juce::String& text) const override;

    /** Queues the job (at the front with addFirst) unless it completed already, and starts the
        thread when it is idle, disabling the dialogs' navigation meanwhile. While a thread
        that ignored a stop still runs the job, or a job for the same task (by "ID", or the same
        description), it is refused with stillRunningMessage, also across a reset. Message
        thread. */
    juce::Result addJob (Job::Ptr job, bool addFirst = false);

    /** The queued or completed job for the description: the one whose description has the same
        "ID", or, for a description without one, the same description object. */
    Job::Ptr findJob (const juce::var& description, bool& isCompletedJob) const;

    /** Keeps the job findable after it left the queue, until the state is reset. */
    void rememberJob (Job::Ptr job);

    /** Asks the thread to stop and waits up to a second for it; one that does not stop in
        time is logged (givenUpMessage) and left to end on its own. The queue keeps its jobs;
        the one left to end leaves it when its run returns, so it is not run again.
        Any thread; a job asking from the state's own thread is not waited for. */
    void stopJobs() { stopWorker(); }

    /** Sends the message to the log's listeners: at once on the message thread, queued and
        delivered there in order from any other thread. */
    void logMessage (MessageType type, const juce::String& text);

    /** What an archive extraction reports goes to the log as Archive messages; an error as
        "ERROR: " and its text. Any thread. */
    void reportStatus (const juce::String& text) override { logMessage (Archive, text); }
    void reportDetail (const juce::String& text) override { logMessage (Archive, text); }
    void reportError (const juce::String& text) override { logMessage (Archive, "ERROR: " + text); }

    /** Calls the named callback with the arguments; without one, logs the call (type 4) and
        answers false. */
    bool callEventCallback (const juce::String& name, const juce::var::NativeFunctionArgs& args, juce::var* result = nullptr);

    /** Whether a callback is bound under the name; asking logs nothing. */
    bool hasEventCallback (const juce::String& name) const;

    /** Stops the jobs, calls "onFinish" with false and the values, tells every attached dialog
        that the state goes away and forgets the dialogs and callbacks. Any thread. */
    void onDestroy();

    /** Appends every later message and a line break to the file, which starts anew with a
        "Logfile" header, "Added file logger" + its path being the first line. Only the first
        file counts; later calls change nothing. A file that exists and was not written by a
        logger (its first line starting "Logfile ") is left alone and the call fails; a file
        that cannot be written fails, logged once. Message thread. */
    juce::Result setLogFile (const juce::File& file);
    juce::File getLogFile() const;

    /** The folder against which assets that name a file are read on the next reset; none (the
        default) or a missing folder makes every asset take its embedded bytes. */
    void setRootDirectory (const juce::File& folder) override;
    juce::File getRootDirectory() const;

    /** Attaching and detaching is the dialogs' own business. Message thread. */
    void attachDialog (DialogBase& d);
    void detachDialog (DialogBase& d);

    //==============================================================================
    // Assets, looked up by "${" + id + "}". Message thread.

    /** The image asset the reference names; null for "None", no asset or another kind. */
    juce::Image loadImage (const juce::String& url);

    /** The text or style-sheet asset named by id or by the end of its file name, re-read from
        its file first with allowReload; the reference itself when none matches, empty for
        "None". */
    juce::String loadText (const juce::String& url, bool allowReload);

    /** Every "$" followed by a name (letters, digits, "_") replaced by the global state's value
        under that name as text; nothing for a name without a value. */
    juce::String replaceVariables (const juce::String& text) const;

    /** The font asset the reference names; a plain 13 px font for another kind, the compiled-in
        Lato Regular at 13 px without a "${" reference or asset. */
    juce::Font loadFont (const juce::String& url) const;

    /** True when the text or style-sheet asset is found; unlike loadText it never answers with
        the reference itself. */
    bool findTextAsset (const juce::String& url, juce::String& text, bool allowReload);

    juce::Array<Asset::Ptr> getAssets() const;

    /** Takes the description's "Assets" when the state has none yet, leaving its values, page
        and callbacks as they are: a dialog built from a data file brings its assets along. */
    void adoptAssets (const juce::var& description);

    /** The one engine every script of the state runs in, made on first use with the globals
        "Console", "document" and "state" (the global-state object). Message thread: scripts of
        the job thread have theirs run there. */
    juce::JavascriptEngine& getScriptEngine();

    /** Runs code in the state's engine. The engine reads and runs nested code by nesting its own
        calls, so code nested past maxScriptNesting levels is refused before it is read. */
    juce::Result runScript (const juce::String& code);

    /** Calls a function of the state's scripts, from the host's side, as runScript runs code. */
    juce::var callScriptFunction (juce::DynamicObject* scope, const juce::var& function, const juce::var::NativeFunctionArgs& args,
                                  juce::Result* result);

    /** Calls a function the scripts defined at the top level by its name. */
    juce::var callScriptFunction (const juce::Identifier& name, const juce::var::NativeFunctionArgs& args, juce::Result* result);

    /** Why the code nests too deep to be read safely, or an ok result. */
    static juce::Result checkScriptNesting (const juce::String& code);

    /** checkScriptNesting, and the code as it runs: each function body first calls the guard
        that stops functions calling themselves without end. */
    static juce::Result prepareScript (const juce::String& code, juce::String* guarded);

    static constexpr int maxScriptNesting = 200;

    //==============================================================================
    // The job queue, as the dialogs show it.

    double getTotalProgress() const noexcept { return totalProgress.load(); }
    bool isRunningJobs() const;
    Job::Ptr getCurrentJob() const;
    bool isCompleted (const Job* job) const;
    int getNumQueuedJobs() const;

    std::atomic<bool> navigateOnFinish { false };

    /** Notes a file or folder the dialog wrote (an installer lists them), each once and at
        most maxWrittenFiles of them: a full list says so once and takes no more. Any thread. */
    void addWrittenFile (const juce::File& f);
    juce::Array<juce::File> getWrittenFiles() const;

    static constexpr int maxWrittenFiles = 100000;

    /** Keeps a downloaded temporary file, and the file, until the state is reset. */
    void keepTemporaryFile (std::unique_ptr<juce::TemporaryFile> f);

    /** The clipboard the dialogs read; null reads the system's. */
    std::shared_ptr<ClipboardSource> clipboard;

    /** What opens web pages, folders, files and programs; null uses the system. */
    std::shared_ptr<Launcher> launcher;

    /** Why a job that still runs on a thread the state gave up on is not queued again. */
    static const juce::String stillRunningMessage;

    /** What the state logs when a job did not stop in time and its thread is left to end. */
    static const juce::String givenUpMessage;

    /** Every message, in order; created with a queue of 1,024 messages. */
    LambdaBroadcaster<MessageType, juce::String> eventLogger;

private:
    class Worker;
    friend class Job;

    void runJobs (Worker& worker);
    void finishQueue();
    void repaintDialogs();
    void stopWorker();
    Asset::Ptr findAsset (const juce::String& url, bool textOnly) const;
    Asset::Ptr createAsset (const juce::var& entry, const juce::File& root);
    void appendToLogFile (const juce::String& text);
    void pointScriptAtGlobalState();

    mutable juce::CriticalSection dataLock;
    juce::var globalState;
    int currentPageIndex = 0;
    std::map<juce::String, EventCallback> eventCallbacks;
    juce::Array<Asset::Ptr> assets;
    juce::Array<juce::Component::SafePointer<DialogBase>> dialogs;
    juce::File rootDirectory, logFile;
    std::atomic<bool> logFileFailed { false };
    juce::Array<juce::File> writtenFiles;
    std::set<juce::File> writtenFileSet;
    bool writtenFilesFull = false;

    mutable juce::CriticalSection jobLock;
    juce::ReferenceCountedArray<Job> jobs, completedJobs, knownJobs;

    // Jobs still inside run() on a thread the state gave up on; each leaves when its run returns.
    juce::ReferenceCountedArray<Job> abandonedJobs;
    Job::Ptr currentJob;
    std::atomic<double> totalProgress { 0.0 };

    std::shared_ptr<Worker> worker;
    bool loopRunning = false;
    std::unique_ptr<juce::JavascriptEngine> scriptEngine;
    static void holdCodeBuiltAtRunTime (juce::JavascriptEngine& engine);
    juce::OwnedArray<juce::TemporaryFile> temporaryFiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (State)
};

/** One change of a value object or array that the dialog's undo manager can take back. Given
    the state whose values it changes, it does and undoes the change through the state's
    writeValues. */
class UndoableVarAction : public juce::UndoableAction
{
public:
    enum class Kind
    {
        SetProperty = 0,
        RemoveProperty,
        AddToArray,
        RemoveFromArray
    };

    /** A property change: a removal when the new value is void. */
    UndoableVarAction (const juce::var& target, const juce::Identifier& key, const juce::var& newValue, StateBase* state = nullptr);

    /** An array change: inserts the value at the index, or removes the element at the index
        (which must hold the value; else the first equal element is removed). */
    UndoableVarAction (const juce::var& targetArray, Kind kind, int index, const juce::var& value, StateBase* state = nullptr);

    bool perform() override;
    bool undo() override;

private:
    bool change (const std::function<bool()>& f);
    bool apply();
    bool takeBack();

    const Kind kind;
    StateBase::Ptr state;
    juce::var target;
    juce::Identifier key;
    int index = -1;
    juce::var oldValue, newValue;
};
} // namespace norvo::multipage

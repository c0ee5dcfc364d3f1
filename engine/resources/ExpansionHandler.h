#pragma once

#include "codec/vexa/VexaArchiver.h"
#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/resources/Expansion.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace norvo
{
class MainController;

/** Finds the expansions in the expansions folder, keeps the initialised ones sorted by name and
    the failed ones aside, tracks the current one and installs expansion packages.

    Scans and installations change the lists on their own thread (the message thread, the
    sample-loading thread) while pool references look expansions up from others: the lists and
    the current expansion are guarded by one lock, and readers get copies. Expansions are only
    deleted with the handler, so a pointer handed out stays valid as long as the handler. */
class ExpansionHandler : private vexa::VexaArchiver::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        virtual void expansionListChanged (Expansion* current) { expansionPackLoaded (current); }
        virtual void expansionPackLoaded (Expansion*) {}

        /** On the installing thread. */
        virtual void expansionInstalled (Expansion*) {}
        virtual void expansionInstallStarted (const juce::File& /*targetRoot*/, const juce::File& /*package*/,
                                              const juce::File& /*sampleFolder*/) {}
        virtual void logMessage (const juce::String& /*text*/, bool /*isCritical*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The expansion type of a product without expansions: folders are scanned, nothing is made. */
    struct Disabled
    {
    };

    ExpansionHandler (MainController& mc, ResourceHost& host);
    ~ExpansionHandler() override;

    /** Expansion makes plain folder expansions; Disabled makes none. */
    template <class T>
    void setExpansionType()
    {
        if constexpr (std::is_same_v<T, Disabled>)
        {
            expansionsEnabled = false;
            createExpansion = nullptr;
        }
        else
        {
            expansionsEnabled = true;
            createExpansion = [this] (const juce::File& f) { return std::make_unique<T> (host, f); };
        }
    }

    bool isEnabled() const noexcept { return expansionsEnabled; }

    /** "Expansions" below the project's root folder (created when missing), or the folder its
        "LinkOSX" names. */
    juce::File getExpansionFolder();

    static bool isExpansionFolder (const juce::File& folder);

    /** Adds an expansion for every new expansion folder; a folder whose expansion failed before
        is tried again in place of its failed entry. True when one was added to the list. */
    bool scanForExpansions();

    /** Makes an expansion for a folder the user chose and lists it; the list notification
        follows asynchronously. A folder that is listed already is fine. A failure lists nothing
        and leaves the folder as it was: the info file and sub-folders the attempt made go again,
        so no half-made expansion is found by the next scan. Message thread. */
    juce::Result createExpansionForFolder (const juce::File& folder);

    void setAllowedExpansionTypes (juce::Array<int> types);
    juce::Array<int> getAllowedExpansionTypes() const;

    /** Initialises every expansion again and moves it between the list and the failed ones. */
    void applyAllowedExpansionTypes();

    /** n: 0 none, 1 or 3 asynchronous, 2 synchronous. */
    void setCurrentExpansion (Expansion* e, juce::NotificationType n = juce::sendNotificationAsync);
    bool setCurrentExpansionByName (const juce::String& name);
    Expansion* getCurrentExpansion() const;

    Expansion* getExpansionForWildcardReference (const juce::String& reference) const;

    /** Takes a listed expansion off the list; the handler keeps the object, so references to
        it still answer. When it was the current one there is none afterwards (at once on the
        message thread, else later). False when it is not listed. */
    bool unloadExpansion (Expansion* e);

    /** The listed expansion whose root folder is this one (ignoring case), or null. */
    Expansion* getExpansionForRootFolder (const juce::File& root) const;

    /** Copies of the lists. */
    juce::Array<Expansion*> getListedExpansions() const;
    juce::Array<Expansion*> getFailedExpansions() const;
    juce::String getInitialisationError (const Expansion* e) const;

    /** The names of the listed expansions, in list order. */
    juce::StringArray getExpansionNames() const;

    /** The names of the listed expansions whose pools hold anything, in list order. */
    juce::StringArray getNamesOfExpansionsInUse() const;

    static juce::var createNameList (const juce::Array<Expansion*>& expansions);

    /** The expansion folder a package installs into: its metadata's "NxiName", which must be a
        plain folder name. An empty File for anything else. */
    juce::File getTargetFolderForPackage (const juce::File& package);

    /** Installs the package's samples into the sample folder and its header as the target
        expansion's "info.nxi" on the sample-loading thread. False (and nothing touched) when the
        package names no target. */
    bool installFromResourceFile (const juce::File& package, const juce::File& sampleFolder);

    void setInstallFullDynamics (bool shouldInstall) noexcept { installFullDynamics = shouldInstall; }
    double getInstallProgress() const noexcept { return installProgress.load(); }

    /** The progress of the running extraction step. Any thread. */
    double getExtractionProgress() const noexcept { return extractionProgress.load(); }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Compares framework versions ("v" ignored, three numeric parts, else 0.0.0). */
    static bool isNewerVersion (const juce::String& version, const juce::String& than);

private:
    enum class Event
    {
        None,
        CurrentChanged,
        ListChanged
    };

    struct Notifier
    {
        explicit Notifier (ExpansionHandler& h) : handler (h) {}
        void raise (Event e);

        // Any thread: the pending event is told on the message thread later.
        void post() { delivery.trigger(); }

        // Tells the pending event on this thread; nothing when none is pending.
        void deliver();

        // For good; off the message thread it returns once a delivery under way there left.
        void close()
        {
            delivery.close();
            delivery.waitForCallUnderWay();
        }

        ExpansionHandler& handler;
        std::atomic<int> pending { (int) Event::None };
        // Last, so it goes first: the handler may go on another thread while a delivery runs.
        ClosableAsyncUpdate delivery { [this] { deliver(); } };
    };

    void reportStatus (const juce::String& status) override;
    void reportDetail (const juce::String&) override {}
    void reportError (const juce::String& error) override;

    Expansion* createExpansionForFile (const juce::File& folder);
    std::unique_ptr<Expansion> makeInitialisedExpansion (const juce::File& folder, juce::Result& result);
    bool retryFailedExpansion (Expansion& e);
    juce::Result checkAllowedExpansionType (juce::Result r, const Expansion& e) const;
    void sortList();
    void sendLogMessage (const juce::String& text, bool critical);
    template <typename F>
    void callListeners (F&& f);
    void runInstallation (const juce::File& target, const juce::File& package, const juce::File& sampleFolder);

    MainController& mc;
    ResourceHost& host;

    mutable juce::CriticalSection listLock;
    juce::OwnedArray<Expansion> expansionList, uninitialisedExpansions, unloadedExpansions;
    juce::Array<std::pair<juce::WeakReference<Expansion>, juce::String>> initialisationErrors;
    juce::WeakReference<Expansion> currentExpansion;
    juce::Array<int> allowedTypes { Expansion::FileBased };
    juce::File expansionFolder;

    bool expansionsEnabled = true;
    bool installFullDynamics = false;
    std::atomic<double> installProgress { 0.0 }, extractionProgress { 0.0 };
    std::function<std::unique_ptr<Expansion> (const juce::File&)> createExpansion;

    // Listeners are told outside the lock on the sample and message threads; a removal waits
    // for a call under way on another thread, so a listener may go once it returned.
    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls listenerCalls;
    Notifier notifier { *this };

    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};
} // namespace norvo

#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/resources/ExpansionHandler.h"
#include "norvoscript/SharedCallbackSlot.h"

#include <juce_events/juce_events.h>

namespace norvo
{
/** "ExpansionHandler": a script's face of the instance's expansion handler. It lists, finds and
    switches expansions, rescans their folder, installs packages and tells the script when the
    current expansion or the list changes, when the handler has a message, and how a running
    installation goes.

    The handler's notices arrive on the thread that sends them (the message thread, the
    sample-loading thread for installations); every script function runs later on the scripting
    thread, as a queued job. */
class ScriptExpansionHandler : public ConstScriptingObject,
                               public ControlledObject,
                               public ExpansionHandler::Listener
{
public:
    explicit ScriptExpansionHandler (Processor* owner);
    ~ScriptExpansionHandler() override;

    juce::Identifier getObjectName() const override;

    void setErrorFunction (const juce::var& function);
    void setErrorMessage (const juce::String& message);
    void setExpansionCallback (const juce::var& function);
    void setInstallCallback (const juce::var& function);

    juce::var getExpansionList() const;
    juce::var getExpansion (const juce::String& name) const;
    juce::var getCurrentExpansion() const;

    /** A name, or an expansion reference by its name; false when no expansion has it. */
    bool setCurrentExpansion (const juce::var& nameOrExpansion);

    void setInstallFullDynamics (bool shouldInstallFullDynamics);
    bool refreshExpansions();
    void setAllowedExpansionTypes (const juce::var& types);

    /** Queues the package's installation into its expansion folder, with its samples in the
        sample folder (a file object, or FileSystem.Samples or FileSystem.Expansions). A package
        that names no plain expansion folder, or a sample folder that does not exist, is refused
        and nothing is queued. */
    bool installExpansionFromPackage (const juce::var& packageFile, const juce::var& sampleFolder);

    /** The listed expansion in the folder that the package installs into, or undefined. */
    juce::var getExpansionForInstallPackage (const juce::var& packageFile);

    void expansionPackLoaded (Expansion* currentExpansion) override;
    void logMessage (const juce::String& message, bool isCritical) override;

private:
    /** Follows one installation for the install callback: status 0 when it starts, 1 every
        300 ms while it runs (message thread), 2 when it is done. A pooled tick rather than a
        timer of its own: the state goes on the script's thread, and its destructor leaves the
        tick first, waiting for one under way. */
    class InstallState : private PooledUIUpdater::SimpleTimer,
                         public ExpansionHandler::Listener
    {
    public:
        explicit InstallState (ScriptExpansionHandler& owner);
        ~InstallState() override;

        void expansionInstallStarted (const juce::File& targetRoot, const juce::File& package, const juce::File& sampleFolder) override;
        void expansionInstalled (Expansion* e) override;

    private:
        void timerCallback() override;
        void report (int newStatus);
        juce::var createStateObject();

        ScriptExpansionHandler& owner;
        juce::CriticalSection stateLock;
        int status = -1;
        juce::File sourceFile, targetFolder, sampleFolder;
        juce::WeakReference<Expansion> installed;
        // When the last report was made; the tick reports again 300 ms after it.
        std::atomic<juce::uint32> lastReport { 0 };
    };

    ExpansionHandler* getHandler() const;
    juce::var createReference (Expansion* e) const;
    juce::var createFile (const juce::File& f) const;

    /** A holder of the function when it is one; null otherwise. */
    std::unique_ptr<WeakCallbackHolder> createHolder (const juce::var& function, int numArguments) const;

    juce::File getSampleFolder (const juce::var& folder) const;

    // Set on the script's thread, called where the expansions load and install.
    SharedCallbackSlot errorFunction, expansionCallback, installCallback;
    std::unique_ptr<InstallState> installState;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptExpansionHandler)
};
} // namespace norvo

#pragma once

#include "engine/core/processors/Dispatchable.h"
#include "engine/core/processors/GlobalAsyncModuleHandler.h"
#include "engine/core/processors/SafeFunctionCall.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace norvo
{

class ControlledObject;
class MainController;
class Processor;

namespace dispatch
{
class RootObject;
namespace library
{
class ProcessorHandler;
}
} // namespace dispatch

/** What the processor model needs of the instance's main controller.

    The main controller derives from this and answers the pure operations with its own
    services (thread classification, deferral, locks, dispatcher, console). The list of
    registered controlled objects, the asynchronous module handler and the unique-name search
    are kept here, since they are part of the model.
*/
class ProcessorModelHost
{
public:
    /** The threads the kill-state handler tells apart, with its numbers. */
    enum class TargetThread
    {
        MessageThread = 0,
        SampleLoadingThread = 1,
        AudioThread = 2,
        ScriptingThread = 4,
        Free = 6
    };

    /** The engine locks the model takes, with the lock helpers' numbers; iterator before audio. */
    enum class LockType
    {
        IteratorLock = 3,
        AudioLock = 4
    };

    /** Calls that must not happen on an audio thread, with the guard's codes. */
    enum class IllegalAudioThreadOps
    {
        ProcessorInsertion = 7,
        ProcessorDestructor = 8,
        ValueTreeOperation = 9,
        IteratorCreation = 12
    };

    enum class ConsoleLevel
    {
        Normal,
        Warning,
        Error
    };

    ProcessorModelHost();
    virtual ~ProcessorModelHost();

    //==============================================================================
    virtual MainController* getMainController() noexcept = 0;

    /** The root of the instance's notification tree; module listeners are built on it. */
    virtual dispatch::RootObject& getRootDispatcher() = 0;

    /** The source manager ("modules") every module's notification source registers with. */
    virtual dispatch::library::ProcessorHandler& getProcessorHandler() = 0;

    /** The root of the module tree (null before it exists). */
    virtual Processor* getMainSynthChain() = 0;
    virtual const Processor* getMainSynthChain() const = 0;

    /** True while the controller itself is being destroyed. */
    virtual bool isBeingDeleted() const = 0;

    //==============================================================================
    virtual TargetThread getCurrentThread() const = 0;

    /** Whether the calling thread renders the instance: one of its audio threads, or its export
        thread for the whole render, its reports too. Any thread, the audio thread too: lock-free. */
    virtual bool isAudioOrExportThread() const noexcept = 0;

    /** Reports a call that must not run on an audio thread, when the guard is active. */
    virtual void checkAudioThreadGuard (IllegalAudioThreadOps operation) = 0;

    /** Runs the job at once when the caller is the target thread or nothing renders, else queues
        it for the target thread. Returns whether it ran.
    */
    virtual bool deferToThread (Processor* p, SafeFunctionCall::Function job, TargetThread target) = 0;

    /** Runs the job on the message thread while its target exists. */
    virtual void dispatchOnMessageThread (Dispatchable* target, Dispatchable::Function job) = 0;

    virtual void postConsoleMessage (const juce::String& text, ConsoleLevel level, const Processor* source) = 0;

    /** Takes an engine lock for the calling thread; answers whether it was taken (a thread that
        holds it already, or useLock false, takes nothing).
    */
    virtual bool enterLock (LockType type, bool useLock) = 0;
    virtual void exitLock (LockType type) = 0;

    /** Removes every macro connection of a module that is being destroyed. */
    virtual void removeMacroConnectionsOf (Processor* p) = 0;

    /** Right before a module and the modules below it are deleted, on the deleting thread: drops
        what the audio thread reaches them by without a weak reference (the MIDI-learn table). */
    virtual void moduleAboutToBeDeleted (const Processor&) {}

    //==============================================================================
    /** Appends a controlled object to the shutdown list. Any thread: objects register on the
        thread that creates them. */
    void registerControlledObject (ControlledObject* object);

    /** Removes every entry of that object; with null, the entries whose objects are gone. */
    void removeControlledObject (ControlledObject* object);

    /** Calls every live registered object's hook in registration order, then empties the list. */
    void notifyControlledObjectsOfShutdown();

    int getNumRegisteredControlledObjects() const;

    GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept { return asyncModuleHandler; }

    /** An id for p that no other module of the tree has; the main chain keeps its own. */
    juce::String getUniqueProcessorName (Processor* p, const juce::String& requestedName = {});

    static juce::String getIllegalCallMessage (IllegalAudioThreadOps operation);

private:
    mutable juce::CriticalSection registeredObjectsLock;
    juce::Array<juce::WeakReference<ControlledObject>> registeredObjects;
    GlobalAsyncModuleHandler asyncModuleHandler;

    JUCE_DECLARE_NON_COPYABLE (ProcessorModelHost)
};

/** The one check of whether the calling thread renders the host's instance, for a caller whose
    host may be null (then it is false). Any thread, the audio thread too: lock-free. */
bool isAudioOrExportThread (const ProcessorModelHost* host) noexcept;

/** Takes an engine lock for the lifetime of the scope, when asked to. */
class ScopedModelLock
{
public:
    ScopedModelLock (ProcessorModelHost& host, ProcessorModelHost::LockType type, bool useLock);
    ~ScopedModelLock();

private:
    ProcessorModelHost& owner;
    const ProcessorModelHost::LockType lockType;
    const bool taken;

    JUCE_DECLARE_NON_COPYABLE (ScopedModelLock)
};

/** Takes the iterator lock and then the audio lock, both only when asked to. */
class ScopedModuleChangeLock
{
public:
    ScopedModuleChangeLock (ProcessorModelHost& host, bool useLock);

private:
    ScopedModelLock iteratorLock;
    ScopedModelLock audioLock;
};

} // namespace norvo

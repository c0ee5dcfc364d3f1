#pragma once

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/Processor.h"
#include "norvoscript/ScriptingObject.h"

#include <atomic>
#include <memory>
#include <optional>

namespace norvo
{
class JavascriptProcessor;
class Modulator;

namespace ApiHelpers
{
/** Keeps the audio thread suspended for its lifetime: opens a ticket and waits up to 1,000 ms for
    the running audio to go quiet, then holds the offline renderer's blocks out, which the ticket
    leaves running. On an audio thread it does nothing, as nothing renders alongside it there. */
class ScopedAudioSuspension
{
public:
    explicit ScopedAudioSuspension (MainController* mc);

private:
    SuspendHelpers::ScopedTicket ticket;
    std::optional<SuspendHelpers::ScopedExportHold> exportHold;
};

/** Throws "<call> can't be called from the audio thread!" on an audio thread of the instance
    (none: nothing), for script calls that build, load or free what the audio thread reads. */
void refuseOnAudioThread (MainController* mc, const juce::String& call);

/** The same for a call of the object's, named "<object name>.<call>": also for registrations
    (a listener, a source, a callback), which make what they keep on the calling thread. */
void refuseOnAudioThread (const ConstScriptingObject& object, const char* call);

/** The object of a script call that registers something, refused first on an audio thread. */
template <class Object>
Object& registering (ApiClass& c, const char* call)
{
    auto& o = static_cast<Object&> (c);
    refuseOnAudioThread (o, call);
    return o;
}

/** Adds modules to and removes them from the chains of a module on behalf of a script. A new
    module is built on the calling thread with the audio suspended and inserted on a thread
    that may change the tree. Failures are thrown as texts, which become script errors.
*/
class ModuleHandler
{
public:
    ModuleHandler (Processor* parent, JavascriptProcessor* scriptProcessor);

    /** The chain's module with that id, one this handler is still inserting, or a new one of the
        type, inserted before the module at the index (at the end for an index outside the chain). */
    Processor* addModule (Chain* chain, const juce::String& type, const juce::String& id, int index = -1);

    /** A new global modulator in the chain that reads the source, a modulator of a global
        modulator container (the static kind when isStatic is set), connected to it. */
    Modulator* addAndConnectToGlobalModulator (Chain* chain, Modulator* source, const juce::String& id, bool isStatic);

    /** Takes the module out of its chain at once and deletes it later; a module no chain holds
        is left alone. Not on an audio thread. */
    void removeModule (Processor* module);

    Processor* getParent() const noexcept { return parent.get(); }
    JavascriptProcessor* getScriptProcessor() const noexcept { return scriptProcessor.get(); }

private:
    Processor* findPending (Chain* chain, const juce::String& id);

    // A module queued for the loading thread. The script thread reads only what it wrote itself
    // and the flag the insertion job sets once the chain took the module (or dropped it).
    struct Pending
    {
        Processor* module = nullptr;
        juce::String id;
        Chain* chain = nullptr;
        std::shared_ptr<std::atomic<bool>> settled;
    };

    juce::WeakReference<Processor> parent;
    juce::WeakReference<JavascriptProcessor> scriptProcessor;
    juce::Array<Pending> pending;
};
} // namespace ApiHelpers
} // namespace norvo

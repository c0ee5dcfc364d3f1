/*
 * Adds, connects and removes modules on behalf of scripts, and keeps such calls off the audio
 * thread. addModule makes the module at once but leaves its insertion to the asynchronous module
 * handler, so a caller holds a module that may not be in the chain yet. The pending list covers
 * that gap and lets a repeated add find the waiting module. removeModule works the other way
 * round: out of the chain at once, deleted later. Refusals are thrown as juce::String.
 */
#include "scripting/api/ModuleHandler.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/modulators/GlobalModulator.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "scripting/api/JavascriptProcessor.h"

namespace norvo::ApiHelpers
{
void refuseOnAudioThread (MainController* mc, const juce::String& call)
{
    if (isAudioOrExportThread (mc))
        throw call + " can't be called from the audio thread!";
}

// For an object named "Foo" and the call "bar" the message reads "Foo.bar can't be called from the
// audio thread!".
void refuseOnAudioThread (const ConstScriptingObject& object, const char* call)
{
    auto* owner = object.getOwningProcessor();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    // the name is made only for the refusal: elsewhere the call allocates nothing
    if (isAudioOrExportThread (mc))
        refuseOnAudioThread (mc, object.getObjectName().toString() + "." + call);
}

ScopedAudioSuspension::ScopedAudioSuspension (MainController* mc)
{
    // On an audio or export thread it holds nothing: waiting there for the audio to stop would be
    // waiting for itself.
    if (mc == nullptr || isAudioOrExportThread (mc))
        return;

    // The ticket asks for the suspension, so it has to be held before the wait below.
    ticket = SuspendHelpers::ScopedTicket (mc);
    auto& ksh = mc->getKillStateHandler();

    if (ksh.isAudioRunning())
    {
        int timeout = 1000;
        ksh.waitForSuspension (&timeout);
    }

    exportHold.emplace (mc);
}

ModuleHandler::ModuleHandler (Processor* p, JavascriptProcessor* sp) : parent (p), scriptProcessor (sp) {}

// Looks for a module that was added under this ID to this chain and whose insertion has not run
// yet.
Processor* ModuleHandler::findPending (Chain* chain, const juce::String& id)
{
    // Acquire pairs with the release store in the insertion job: whoever sees the flag set also
    // sees what the job did to the chain.
    pending.removeIf ([] (const Pending& e) { return e.settled->load (std::memory_order_acquire); });

    for (auto& e : pending)
        if (e.chain == chain && e.id == id)
            return e.module;

    return nullptr;
}

// Answers the module with that ID if the chain has one or is about to get it, whatever its type;
// otherwise makes a new one and queues its insertion.
Processor* ModuleHandler::addModule (Chain* chain, const juce::String& type, const juce::String& id, int index)
{
    auto* p = parent.get();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    if (chain == nullptr || mc == nullptr || chain->getHandler() == nullptr)
        throw juce::String ("The chain to add to does not exist");

    auto* handler = chain->getHandler();

    // The loading thread may be inserting an earlier add's module: the chain is read while
    // none can join or leave it. Insertions run while the audio is suspended, so the audio
    // thread reads without the lock.
    const bool onAudioThread = isAudioOrExportThread (mc);
    // Gives the module with the wanted ID or, if there is none, the one now at the given position.
    // In a chain of three, position 1 gives the second module, while -1 and 3 give null.
    const auto findIn = [&] (int at) -> std::pair<Processor*, Processor*> {
        const ScopedModelLock treeLock (*mc, ProcessorModelHost::LockType::IteratorLock, ! onAudioThread);

        for (int i = 0; i < handler->getNumProcessors(); ++i)
            if (auto* existing = handler->getProcessor (i); existing != nullptr && existing->getId() == id)
                return { existing, nullptr };

        return { nullptr, juce::isPositiveAndBelow (at, handler->getNumProcessors()) ? handler->getProcessor (at) : nullptr };
    };

    if (auto* existing = findIn (-1).first)
        return existing;

    // A second add before the first insertion ran would otherwise make a second module.
    if (auto* waiting = findPending (chain, id))
        return waiting;

    // Comes after both look-ups, so an audio callback may still fetch a module that is already
    // there.
    if (onAudioThread)
        throw juce::String ("Modules can't be added from the audio thread!");

    const ScopedAudioSuspension suspension (mc);

    auto* factory = chain->getFactoryType();
    // A chain without a factory and a type the factory does not know both end as -1, and so in the
    // error below.
    const int typeIndex = factory != nullptr ? factory->getProcessorTypeIndex (type) : -1;
    auto* created = typeIndex >= 0 ? factory->createProcessor (typeIndex, id) : nullptr;

    if (created == nullptr)
        throw juce::String ("Module with type " + type + " could not be generated.");

    // The position is kept as a neighbour, not as a number, so it still means the same place if
    // other modules join or leave before the job runs.
    juce::WeakReference<Processor> sibling (findIn (index).second);
    juce::WeakReference<Processor> chainModule (dynamic_cast<Processor*> (chain));

    auto settled = std::make_shared<std::atomic<bool>> (false);
    pending.add ({ created, id, chain, settled });

    // The queued insertion owns the module until the chain takes it: a job that never runs
    // still deletes it.
    auto owned = std::make_shared<std::unique_ptr<Processor>> (created);

    mc->getGlobalAsyncModuleHandler().addAsync (created, [owned, sibling, chainModule, settled] {
        // The chain may have been deleted since the call. Then the cast gives null, nothing is
        // added, and the module is deleted along with the job.
        auto* c = dynamic_cast<Chain*> (chainModule.get());

        // Ownership passes only when the chain accepted the module; letting go earlier would leak
        // a refused one.
        if (c != nullptr && c->getHandler() != nullptr && c->getHandler()->add (owned->get(), sibling.get()))
            owned->release();

        // Set after a refused insertion too, as the entry is no longer waiting either way.
        settled->store (true, std::memory_order_release);
    });

    return created;
}

// Adds a module to the chain that follows a source living in a global container. The source's
// class decides which type is made, and isStatic matters only for time-variant sources.
Modulator* ModuleHandler::addAndConnectToGlobalModulator (Chain* chain, Modulator* source, const juce::String& id, bool isStatic)
{
    if (source == nullptr)
        throw juce::String ("Global Modulator does not exist");

    auto* container = dynamic_cast<GlobalModulatorContainer*> (findParentProcessor (source, true));

    if (container == nullptr)
        throw juce::String ("The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container");

    juce::Identifier type;

    if (dynamic_cast<VoiceStartModulator*> (source) != nullptr)
        type = ModulatorTypeIds::GlobalVoiceStartModulator;
    else if (dynamic_cast<TimeVariantModulator*> (source) != nullptr)
        type = isStatic ? ModulatorTypeIds::GlobalStaticTimeVariantModulator : ModulatorTypeIds::GlobalTimeVariantModulator;
    else
        throw juce::String ("Not a global modulator");

    auto* added = addModule (chain, type.toString(), id, -1);
    // An existing module with the same ID comes back from addModule too, and fails here if it is
    // of another kind.
    auto* global = dynamic_cast<GlobalModulator*> (added);

    if (global == nullptr)
        throw juce::String ("Global modulator can't be created");

    // The target is written as container ID, colon, source ID, for example "Globals:LFO".
    global->connect (container->getId() + ":" + source->getId());

    // The connection is made by name, so both ends are checked to have been found.
    if (global->getConnectedContainer() == nullptr || global->getOriginalModulator() == nullptr)
        throw juce::String ("Can't connect to global modulator");

    return dynamic_cast<Modulator*> (added);
}

void ModuleHandler::removeModule (Processor* module)
{
    if (module == nullptr)
        return;

    auto* mc = module->getMainController();

    if (mc == nullptr)
        return;

    if (isAudioOrExportThread (mc))
        throw juce::String ("Effects can't be removed from the audio thread!");

    auto* chain = dynamic_cast<Chain*> (module->getParentProcessor());

    // A second call for the same module ends here, as it has left the chain, so its deletion is
    // not queued twice.
    if (chain == nullptr || chain->getHandler() == nullptr || ! chain->getHandler()->contains (module))
        return;

    // Out of the chain now, under its locks: a chain deleted or cleared before the deletion runs
    // no longer holds it, so the asynchronous handler is its one owner.
    chain->getHandler()->remove (module, false);
    mc->getGlobalAsyncModuleHandler().removeAsync (module, {});
}
} // namespace norvo::ApiHelpers

#include "engine/core/processors/GlobalAsyncModuleHandler.h"

#include "engine/core/processors/ModuleHandOver.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"

#include <vector>

namespace norvo
{
namespace
{
// A module shared by pending calls: whichever lets go of it last without having ended it (a call
// the instance drops unrun as it goes) tells its views and retires it, as jobs may run on it elsewhere.
std::shared_ptr<std::unique_ptr<Processor>> ownUntilRetired (std::unique_ptr<Processor> module)
{
    return std::shared_ptr<std::unique_ptr<Processor>> (new std::unique_ptr<Processor> (std::move (module)), [] (std::unique_ptr<Processor>* o) {
        if (*o != nullptr)
            ModuleHandOver::tellDeletion (**o);

        ModuleJobGate::retire (std::move (*o));
        delete o;
    });
}
} // namespace

GlobalAsyncModuleHandler::GlobalAsyncModuleHandler (ProcessorModelHost& hostToUse) : host (hostToUse)
{
}

void GlobalAsyncModuleHandler::addAsync (Processor* p, std::function<void()> insert)
{
    if (p == nullptr)
        return;

    auto sendAddedMessage = [this] (Processor* added) {
        host.dispatchOnMessageThread (added, [] (Dispatchable* d) {
            if (auto* parent = static_cast<Processor*> (d)->getParentProcessor())
                parent->sendRebuildMessage (true);

            return Dispatchable::Status::Done;
        });
    };

    if (host.getCurrentThread() == ProcessorModelHost::TargetThread::ScriptingThread)
    {
        if (insert)
            insert();

        sendAddedMessage (p);
        return;
    }

    host.deferToThread (
        p, [insert, sendAddedMessage] (Processor* added) {
            if (insert)
                insert();

            sendAddedMessage (added);
            return SafeFunctionCall::Status::OK;
        },
        ProcessorModelHost::TargetThread::SampleLoadingThread);
}

void GlobalAsyncModuleHandler::removeAsync (Processor* p, std::function<void()> remove)
{
    if (p == nullptr)
        return;

    p->setMarkedForDeletion();

    // The pending jobs own the module: one that is discarded without running still deletes it,
    // and whichever does, retires it, as jobs may run on it elsewhere.
    auto owned = ownUntilRetired (std::unique_ptr<Processor> (p));
    auto* root = host.getMainSynthChain();

    if (host.isBeingDeleted() || root == nullptr)
    {
        if (remove)
            remove();

        ModuleHandOver::tellDeletion (*p);
        ModuleJobGate::retire (std::move (*owned));
        return;
    }

    // The job is keyed to the root: p is marked for deletion, so a job keyed to it would be skipped.
    host.deferToThread (
        root, [this, owned, remove] (Processor*) {
            if (remove)
                remove();

            if (*owned != nullptr)
                ModuleHandOver::endOnMessageThread (host, std::move (*owned));

            return SafeFunctionCall::Status::OK;
        },
        ProcessorModelHost::TargetThread::SampleLoadingThread);
}

void ModuleHandOver::endOnMessageThread (ProcessorModelHost& host, std::unique_ptr<Processor> module)
{
    if (module == nullptr)
        return;

    auto* target = module.get();

    // The pending call owns the module, so one the host drops unrun still retires it.
    auto owned = ownUntilRetired (std::move (module));

    host.dispatchOnMessageThread (target, [&host, owned] (Dispatchable*) {
        if (auto deleted = std::move (*owned))
        {
            ModuleHandOver::tellDeletion (*deleted);

            {
                ScopedModelLock audioLock (host, ProcessorModelHost::LockType::AudioLock, true);
                deleted->detachWeakReferences();
            }

            // Outside the audio lock: a job still running on the module may take it.
            ModuleJobGate::retire (std::move (deleted));
        }

        return Dispatchable::Status::Done;
    });
}

void ModuleHandOver::tellDeletion (Processor& module)
{
    // The subtree is listed first: it stays whole while it is told, as it is out of its tree
    // and marked, but a listener may change which listeners it has.
    std::vector<Processor*> subtree { &module };

    for (size_t i = 0; i < subtree.size(); ++i)
        for (int c = 0; c < subtree[i]->getNumChildProcessors(); ++c)
            if (auto* child = subtree[i]->getChildProcessor (c))
                subtree.push_back (child);

    for (auto* p : subtree)
        p->sendDeleteMessage();
}

} // namespace norvo

#include "engine/core/processors/HeldModules.h"

#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorModelHost.h"

namespace norvo
{
namespace
{
Processor* findWithId (Processor* p, const juce::String& id)
{
    if (p == nullptr || p->getId() == id)
        return p;

    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        if (auto* found = findWithId (p->getChildProcessor (i), id))
            return found;

    return nullptr;
}

bool walk (Processor& p, const std::function<bool (Processor&)>& f)
{
    if (f (p))
        return true;

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* c = p.getChildProcessor (i); c != nullptr && walk (*c, f))
            return true;

    return false;
}
} // namespace

ModuleJobGate::ScopedJob holdModuleWithId (Processor* root, const juce::String& id)
{
    if (root == nullptr || id.isEmpty())
        return ModuleJobGate::ScopedJob ({});

    // Modules leave the tree under this lock and are deleted only after: one found in it is whole
    // until the job holds it.
    const ScopedModelLock treeLock (*root->getModelHost(), ProcessorModelHost::LockType::IteratorLock, true);
    return ModuleJobGate::ScopedJob (juce::WeakReference<Processor> (findWithId (root, id)));
}

void forEachHeldModule (Processor* root, const std::function<bool (Processor&)>& f)
{
    // the walk holds each module it yields until its next step
    for (Processor::Iterator<> it (root); auto* p = it.getNextProcessor();)
        if (f (*p))
            return;
}

void forEachModuleWhileTreeHeld (Processor* root, const std::function<bool (Processor&)>& f)
{
    if (root == nullptr)
        return;

    const ScopedModelLock treeLock (*root->getModelHost(), ProcessorModelHost::LockType::IteratorLock, true);
    walk (*root, f);
}
} // namespace norvo

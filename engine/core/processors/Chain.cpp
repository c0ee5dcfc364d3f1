#include "engine/core/processors/Chain.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PresetRoot.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/ModuleJobGate.h"

namespace norvo
{

Chain::~Chain() = default;

void Chain::setFactoryType (FactoryType* newFactoryType)
{
    factoryType.reset (newFactoryType);
}

//==============================================================================
Chain::Handler::Handler (Processor& chainProcessorToUse, Chain& chainToUse)
    : chainProcessor (chainProcessorToUse), chain (chainToUse)
{
}

Chain::Handler::~Handler() = default;

bool Chain::Handler::add (Processor* p, Processor* sibling)
{
    if (p == nullptr || contains (p))
        return false;

    // A module that holds this chain cannot become its member: the tree would loop.
    for (auto* a = &chainProcessor; a != nullptr; a = a->getParentProcessor())
        if (a == p)
            return false;

    auto& host = *chainProcessor.getModelHost();
    host.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorInsertion);

    if (auto* factory = chain.getFactoryType())
    {
        auto* constrainer = factory->getConstrainer() != nullptr ? factory->getConstrainer()
                                                                 : factory->getFallbackConstrainer();

        if (constrainer != nullptr)
            FactoryType::setConstrainerForAllInternalChains (constrainer, p);
    }

    p->setParentProcessor (&chainProcessor);

    if (chainProcessor.getSampleRate() > 0.0)
        p->prepareToPlay (chainProcessor.getSampleRate(), chainProcessor.getLargestBlockSize());

    {
        ScopedModuleChangeLock lock (host, chainProcessor.isActiveInTree());

        p->setActiveInTree (chainProcessor.isActiveInTree());

        const int siblingIndex = sibling != nullptr ? processors.indexOf (sibling) : -1;
        processors.insert (siblingIndex, p);
        processorInserted (p);
    }

    notifyListeners (ProcessorAdded, p);

    // A script module added on its own runs its script now, and a module added on its own may be
    // what a waiting global connection names; a preset load does both once the whole tree stands.
    if (auto* mc = host.getMainController(); mc != nullptr && ! mc->isBuildingModules())
    {
        if (auto* script = dynamic_cast<CompilableScriptModule*> (p))
            script->compileScript();

        if (! mc->isBeingDeleted())
            connectPendingGlobalConnections (mc->getMainSynthChain());
    }

    return true;
}

void Chain::Handler::remove (Processor* p, bool deleteProcessor)
{
    if (! contains (p))
        return;

    notifyListeners (ProcessorRemoved, p);

    {
        ScopedModuleChangeLock lock (*chainProcessor.getModelHost(), chainProcessor.isActiveInTree());

        p->setActiveInTree (false);
        processors.removeObject (p, false);
        processorRemoved (p);

        // Out of the chain it has no parent: one kept while it waits to go would lead it into a
        // tree it left, or to a parent that went before it.
        p->setParentProcessor (nullptr);
    }

    if (deleteProcessor)
        ModuleJobGate::retire (std::unique_ptr<Processor> (p));
}

Processor* Chain::Handler::getProcessor (int index)
{
    return processors[index];
}

const Processor* Chain::Handler::getProcessor (int index) const
{
    return processors[index];
}

void Chain::Handler::clear()
{
    notifyListeners (Cleared, nullptr);

    while (! processors.isEmpty())
    {
        std::unique_ptr<Processor> last (processors.removeAndReturn (processors.size() - 1));
        processorRemoved (last.get());
        ModuleJobGate::retire (std::move (last));
    }
}

void Chain::Handler::clearAsync (Processor* owner)
{
    auto& host = *chainProcessor.getModelHost();
    juce::Array<Processor*> removed;

    {
        ScopedModuleChangeLock lock (host, owner != nullptr ? owner->isActiveInTree() : chainProcessor.isActiveInTree());

        if (owner != nullptr)
            owner->setActiveInTree (false);

        while (auto* p = processors.getLast())
        {
            remove (p, false);
            removed.insert (0, p);
        }
    }

    // Deferral may wait for the audio to be suspended, so it happens outside the locks.
    for (auto* p : removed)
        host.getGlobalAsyncModuleHandler().removeAsync (p, {});
}

bool Chain::Handler::contains (const Processor* p) const
{
    return p != nullptr && processors.contains (p);
}

void Chain::Handler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void Chain::Handler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* existing = listeners.getReference (i).get();

        if (existing == l || existing == nullptr)
            listeners.remove (i);
    }
}

void Chain::Handler::notifyListeners (int eventType, Processor* p)
{
    // Listeners are called from a copy, outside the list's lock: a listener that takes an engine
    // lock (the global modulator container does) would otherwise order the two locks both ways.
    juce::Array<juce::WeakReference<Listener>> current;

    {
        const juce::ScopedLock sl (listenerLock);
        current = listeners;
    }

    for (auto& ref : current)
        if (auto* l = ref.get())
            l->chainChanged (eventType, p);
}

} // namespace norvo

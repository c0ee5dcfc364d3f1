/*
 * Keeps the model's share of the main controller's work: the list of controlled objects to call at
 * shutdown, the search for unique module ids and the scopes that hold engine locks. The list
 * stores weak references under its own lock, so an entry may outlive its object and reads as null
 * from then on. The lock scopes go through the virtual enterLock() and exitLock(), which the
 * derived controller supplies.
 */
#include "engine/core/processors/ProcessorModelHost.h"

#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{

ProcessorModelHost::ProcessorModelHost() : asyncModuleHandler (*this)
{
}

ProcessorModelHost::~ProcessorModelHost() = default;

bool isAudioOrExportThread (const ProcessorModelHost* host) noexcept
{
    return host != nullptr && host->isAudioOrExportThread();
}

void ProcessorModelHost::registerControlledObject (ControlledObject* object)
{
    const juce::ScopedLock sl (registeredObjectsLock);
    registeredObjects.add (object);
}

void ProcessorModelHost::removeControlledObject (ControlledObject* object)
{
    const juce::ScopedLock sl (registeredObjectsLock);

    // Runs backwards so that removing an entry does not shift those still to be checked. Duplicate
    // registrations all go in one call.
    for (int i = registeredObjects.size(); --i >= 0;)
        if (registeredObjects.getReference (i).get() == object)
            registeredObjects.remove (i);
}

int ProcessorModelHost::getNumRegisteredControlledObjects() const
{
    const juce::ScopedLock sl (registeredObjectsLock);
    return registeredObjects.size();
}

void ProcessorModelHost::notifyControlledObjectsOfShutdown()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Called outside the lock: hooks may destroy objects, which then remove their own entries.
    juce::Array<juce::WeakReference<ControlledObject>> objects;

    {
        const juce::ScopedLock sl (registeredObjectsLock);
        // The swap empties the shared list in one step, so an object registered by a hook lands in
        // the new list and is not called in this round.
        objects.swapWith (registeredObjects);
    }

    // Each reference is read just before its call, so an object destroyed by an earlier hook is
    // skipped.
    for (auto& entry : objects)
        if (auto* object = entry.get())
            object->controllerHook();
}

juce::String ProcessorModelHost::getUniqueProcessorName (Processor* p, const juce::String& requestedName)
{
    auto* root = getMainSynthChain();

    if (p == nullptr || p == root)
        return p != nullptr ? p->getId() : requestedName;

    // Without a requested name the module's current id is tried, and it is kept if no other module
    // uses it.
    const auto requested = requestedName.isEmpty() ? p->getId() : requestedName;

    juce::StringArray takenIds;
    // The ids are copied while the tree is held, so the search below needs no further access to
    // the modules. p itself is left out, or its own id would count as taken.
    forEachModuleWhileTreeHeld (root, [&] (Processor& other) {
        if (&other != p)
            takenIds.add (other.getId());

        return false;
    });

    if (! takenIds.contains (requested))
        return requested;

    // Trailing digits are dropped before counting starts at 1: if "Sine12" and "Sine1" are taken,
    // the stem "Sine" gives "Sine2".
    const auto stem = requested.trimCharactersAtEnd ("0123456789");

    // Ends without an upper limit because takenIds is finite, so some number is always free.
    for (int number = 1;; ++number)
    {
        const auto candidate = stem + juce::String (number);

        if (! takenIds.contains (candidate))
            return candidate;
    }
}

juce::String ProcessorModelHost::getIllegalCallMessage (IllegalAudioThreadOps operation)
{
    juce::String name;

    switch (operation)
    {
        case IllegalAudioThreadOps::ProcessorInsertion: name = "Processor insertion"; break;
        case IllegalAudioThreadOps::ProcessorDestructor: name = "Processor destructor"; break;
        case IllegalAudioThreadOps::ValueTreeOperation: name = "ValueTree operation"; break;
        case IllegalAudioThreadOps::IteratorCreation: name = "Iterator creation"; break;
    }

    return "Illegal call in audio thread detected: \n" + name;
}

//==============================================================================
ScopedModelLock::ScopedModelLock (ProcessorModelHost& host, ProcessorModelHost::LockType type, bool useLock)
    : owner (host), lockType (type), taken (host.enterLock (type, useLock))
{
}

ScopedModelLock::~ScopedModelLock()
{
    // A scope that took nothing releases nothing, so a nested scope on the same thread leaves the
    // outer scope's lock in place.
    if (taken)
        owner.exitLock (lockType);
}

ScopedModuleChangeLock::ScopedModuleChangeLock (ProcessorModelHost& host, bool useLock)
    : iteratorLock (host, ProcessorModelHost::LockType::IteratorLock, useLock),
      audioLock (host, ProcessorModelHost::LockType::AudioLock, useLock)
{
}

} // namespace norvo

#include "engine/sampler/SampleMap.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/OverlayMessageBroadcaster.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/resources/PoolCollection.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

namespace norvo
{
namespace
{
juce::StringArray getMicPositionNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (auto& t : juce::StringArray::fromTokens (tree.getProperty (SampleMapKeys::MicPositions).toString(), ";", ""))
        if (t.trim().isNotEmpty())
            names.add (t);

    return names;
}

// The sound list's write side for a whole load or clear, so that no walk over the sounds sees
// the list half rebuilt.
class SoundListWriteScope
{
public:
    explicit SoundListWriteScope (SamplerSoundOwner& owner)
    {
        if (auto* lock = owner.getSoundListLock())
            scope.emplace (*lock);
    }

private:
    std::optional<SpinReadWriteLock::WriteScope> scope;
};

// Clears a flag on every way out of a scope, so a failing parse never leaves it set.
struct ScopedFlag
{
    explicit ScopedFlag (std::atomic<bool>& f) : flag (f), previous (f.exchange (true)) {}
    ~ScopedFlag() { flag.store (previous); }

    std::atomic<bool>& flag;
    const bool previous;
};

// What the watches of one map share: the map while it lives, and the threads inside it through
// one of them, which the map's end waits for.
struct WatchLink
{
    std::mutex lock;
    std::condition_variable left;
    SampleMap* map = nullptr;
    std::vector<std::thread::id> callers;
};
} // namespace

// Listens to one root tree for its map. A load on the loading thread replaces the map's tree while
// the message thread may still edit the old one, and a tree's listener list must not change on one
// thread while another sends through it: a watch leaves its root on the message thread only, and
// once the map let go of it, it tells the map nothing.
class SampleMap::TreeWatch : public juce::ReferenceCountedObject, private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TreeWatch>;

    TreeWatch (std::shared_ptr<WatchLink> l, const juce::ValueTree& tree) : link (std::move (l)), root (tree)
    {
        root.addListener (this);
    }

    // A watch still on its root leaves it with its tree member.
    ~TreeWatch() override = default;

    // Tells nothing from now on; a call already inside the map goes on.
    void letGo()
    {
        const std::lock_guard<std::mutex> sl (link->lock);
        current = false;
    }

    // The message thread takes the watch off its tree, now or when it gets to it.
    static void leaveTree (Ptr w)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            w->root.removeListener (w.get());
        else
            juce::MessageManager::callAsync ([w] { w->root.removeListener (w.get()); });
    }

private:
    template <typename F>
    void tell (F&& f)
    {
        SampleMap* m = nullptr;
        const auto me = std::this_thread::get_id();

        {
            const std::lock_guard<std::mutex> sl (link->lock);

            if (! current || link->map == nullptr)
                return;

            m = link->map;
            link->callers.push_back (me);
        }

        struct Leave
        {
            ~Leave()
            {
                {
                    const std::lock_guard<std::mutex> sl (link.lock);
                    link.callers.erase (std::find (link.callers.begin(), link.callers.end(), me));
                }

                link.left.notify_all();
            }

            WatchLink& link;
            std::thread::id me;
        } leave { *link, me };

        f (*m);
    }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
    {
        tell ([&] (SampleMap& m) { m.valueTreePropertyChanged (root, tree, id); });
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        tell ([&] (SampleMap& m) { m.valueTreeChildAdded (root, parent, child); });
    }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override
    {
        tell ([&] (SampleMap& m) { m.valueTreeChildRemoved (root, parent, child); });
    }

public:
    const std::shared_ptr<WatchLink> link;

private:
    juce::ValueTree root;
    bool current = true;
};

SampleMap::SampleMap (SamplerSoundOwner& s, Processor* m) : sampler (s), module (m), hasModule (m != nullptr)
{
    watchTree();
}

SampleMap::~SampleMap()
{
    // First: a tick under way on the message thread reads members declared after the collector,
    // which go before it.
    collector.cancelAndWait();

    // Under the sound list, as a clear leaves the pool: a reload told inside this map at once
    // finds the list taken by the thread that removes the map, and leaves it alone.
    {
        const SoundListWriteScope sl (sampler);
        releaseCurrentPool();
    }

    stopWatching (true);
    currentMonolith = nullptr;

    if (auto* pool = getSoundPool())
        pool->clearUnreferencedMonoliths();
}

void SampleMap::watchTree()
{
    std::shared_ptr<WatchLink> link;

    if (watch != nullptr)
    {
        link = watch->link;
    }
    else
    {
        link = std::make_shared<WatchLink>();
        link->map = this;
    }

    watch = new TreeWatch (std::move (link), data);
}

void SampleMap::stopWatching (bool waitForCallsElsewhere)
{
    if (watch == nullptr)
        return;

    watch->letGo();
    const auto link = watch->link;
    TreeWatch::leaveTree (std::exchange (watch, nullptr));

    if (! waitForCallsElsewhere)
        return;

    // The map goes: an edit on another thread that is inside it, through this or an earlier
    // watch, ends first.
    std::unique_lock<std::mutex> sl (link->lock);
    link->map = nullptr;
    const auto me = std::this_thread::get_id();
    link->left.wait (sl, [&] { return std::all_of (link->callers.begin(), link->callers.end(), [&] (auto id) { return id == me; }); });
}

juce::ValueTree SampleMap::getValueTree() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return data;
}

juce::String SampleMap::getId() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return sampleMapId;
}

void SampleMap::setId (const juce::String& newId)
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    sampleMapId = newId;
}

StreamingHelpers::ReleaseStartOptions::Ptr SampleMap::getReleaseStartOptions() const
{
    const juce::SpinLock::ScopedLockType sl (dataLock);
    return releaseStartOptions;
}

void SampleMap::setReleaseStartOptions (StreamingHelpers::ReleaseStartOptions::Ptr o)
{
    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        std::swap (releaseStartOptions, o);
    }

    // The old record goes here, outside the lock, when nothing else holds it.
}

void SampleMap::releaseCurrentPool()
{
    if (currentPool != nullptr)
        if (auto* p = currentPool->pool.load())
            p->removeListener (this);

    currentPool = nullptr;
}

ResourceHost* SampleMap::getHost() const
{
    auto* pool = getSoundPool();
    return pool != nullptr ? &pool->getHost() : nullptr;
}

PoolHelpers::Reference SampleMap::getReference() const
{
    return sampleMapData ? sampleMapData.getRef() : PoolHelpers::Reference();
}

void SampleMap::reportError (int overlayState, const juce::String& message)
{
    if (auto* host = getHost())
    {
        host->logMessage (message);

        if (host->getOverlayState() != OverlayMessageBroadcaster::CriticalCustomErrorMessage)
            host->setOverlayState (overlayState, message);
    }
}

//==============================================================================
void SampleMap::load (const PoolHelpers::Reference& ref)
{
    if (sampleMapData && sampleMapData.getRef().hashCode == ref.hashCode)
        return;

    auto* host = getHost();
    auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;

    if (project == nullptr || project->getPoolCollection() == nullptr)
        return;

    FileHandlerBase* handler = project;

    if (auto* expansion = host->getExpansionForWildcardReference (ref.reference))
        if (expansion->getPoolCollection() != nullptr)
            handler = expansion;

    auto& pool = handler->getPoolCollection()->getSampleMapPool();
    auto entry = pool.loadFromReference (ref, PoolHelpers::FindOrLoadWeak);

    // A reference that names nothing must not cost the user the map that plays now.
    if (! entry || entry.getData() == nullptr)
    {
        host->logMessage ("Sample map " + ref.reference + " not found");
        return;
    }

    const SoundListWriteScope sl (sampler);
    clear();
    currentPool = pool.getAnchor();
    pool.addListener (this);

    // The pooled tree stays as the pool holds it: every map works on its own copy.
    parseValueTree (entry.getData()->createCopy());
    sampleMapData = entry;
    changed = false;
    notifyMapChanged();
}

void SampleMap::loadUnsavedValueTree (const juce::ValueTree& tree)
{
    const SoundListWriteScope sl (sampler);
    clear();
    parseValueTree (tree);
    changed = false;
    notifyMapChanged();
}

void SampleMap::clear (juce::NotificationType n)
{
    const SoundListWriteScope sl (sampler);
    sampleMapData = {};
    // Whole before it is published: another thread may copy it from then on.
    juce::ValueTree fresh (SampleMapKeys::samplemap);
    fresh.setProperty (SampleMapKeys::CrossfadeGamma, 1.0, nullptr);
    fresh.setProperty (SampleMapKeys::SaveMode, 0, nullptr);
    setNewValueTree (fresh);
    setId ({});
    changed = false;

    releaseCurrentPool();
    currentMonolith = nullptr;

    if (n == juce::dontSendNotification)
        return;

    {
        const std::lock_guard<std::mutex> lightScope (lightLock);
        mapWasChanged = true;
        sampleAmountWasChanged = false;
    }

    if (n == juce::sendNotificationAsync)
        triggerLightWeightUpdate();
    else
        handleLightWeightUpdate();
}

void SampleMap::setNewValueTree (const juce::ValueTree& tree)
{
    // The old tree may still be edited on the message thread, which sees the end of its watch.
    stopWatching (false);
    sampler.removeAllSounds();

    {
        const std::lock_guard<std::mutex> sl (pendingLock);
        pendingHeavyChanges.clear();
    }

    {
        const std::lock_guard<std::mutex> sl (lightLock);
        pendingLightChanges.clear();
    }

    if (auto t = tree; ! t.hasProperty (SampleMapKeys::CrossfadeGamma))
        t.setProperty (SampleMapKeys::CrossfadeGamma, 1.0, nullptr);

    {
        const juce::SpinLock::ScopedLockType sl (dataLock);
        data = tree;
    }

    watchTree();
}

void SampleMap::parseValueTree (const juce::ValueTree& tree)
{
    const ScopedFlag scopedParse (parsing);

    setNewValueTree (tree);
    setId (data.getProperty (SampleMapKeys::ID).toString());

    sampler.setStreamingBufferDataType (! isMonolith());

    if (isMonolith())
        findMonolith();

    sampler.setNumRoundRobinGroups (juce::jmax (1, saturatingInt (data.getProperty (SampleMapKeys::RRGroupAmount, 1))));

    const auto names = getMicPositionNames (data);
    const auto numChannels = data.getNumChildren() > 0 ? juce::jmax (1, data.getChild (0).getNumChildren()) : 1;
    sampler.setMicPositions (names.isEmpty() ? numChannels : names.size(), names);

    const auto numSamples = data.getNumChildren();

    for (int i = 0; i < numSamples; ++i)
    {
        sampler.setLoadingProgress ((double) i / (double) (numSamples < 2 ? 1 : numSamples));

        if (isMonolith() && currentMonolith == nullptr)
        {
            // The samples after the first missing one get no sound, like the first.
            reportError (OverlayMessageBroadcaster::SamplesNotFound, {});
            break;
        }

        addSound (data.getChild (i));
    }

    int highestGroup = 1;

    for (const auto& child : data)
        if (sampler.getSoundForTree (child) != nullptr)
            highestGroup = juce::jmax (highestGroup, saturatingInt (child.getProperty (SampleKeys::RRGroup, 1)));

    sampler.setNumRoundRobinGroups (highestGroup);
    // A sample stated purged has purged the stream it may share with one that plays.
    sampler.restoreSharedStreams();
    sampler.refreshMemoryUsage();
}

void SampleMap::findMonolith()
{
    auto* pool = getSoundPool();

    if (pool == nullptr)
        return;

    const auto monolithId = MonolithFileReference::getMonolithId (data);

    if (monolithId.isNotEmpty())
    {
        if (auto existing = pool->getMonolithInfo (juce::Identifier (monolithId)))
        {
            currentMonolith = existing;
            return;
        }
    }

    try
    {
        MonolithFileReference ref (data);

        auto* handler = pool->getFileHandler();
        auto* project = getHost() != nullptr ? getHost()->getProjectFileHandler() : nullptr;

        if (handler != nullptr)
            ref.sampleDirectories.add (handler->getSubDirectory (FileHandlerBase::Samples));

        if (project != nullptr)
        {
            const auto projectSamples = project->getSubDirectory (FileHandlerBase::Samples);

            if (! projectSamples.isDirectory())
                throw juce::Result::fail ("The sample directory does not exist");

            ref.sampleDirectories.addIfNotAlreadyThere (projectSamples);
        }

        const auto files = ref.getAllFiles();

        if (files.isEmpty())
            return;

        const auto names = getMicPositionNames (data);

        if (files.size() < 2 || ref.numChannels < 2 || names.size() != ref.numChannels)
            sampler.setMicPositions (1, {});
        else
            sampler.setMicPositions (names.size(), names);

        currentMonolith = pool->loadMonolithData (data, files);
    }
    catch (const juce::Result& r)
    {
        reportError (OverlayMessageBroadcaster::CustomErrorMessage, r.getErrorMessage());
        sampler.removeAllSounds();
    }
}

//==============================================================================
void SampleMap::addSound (const juce::ValueTree& sampleTree)
{
    if (isMonolith() && currentMonolith == nullptr)
    {
        // The node stays in the tree without a sound; changes find no sound for it.
        reportError (OverlayMessageBroadcaster::CustomErrorMessage, "Can't find monolith");
        return;
    }

    try
    {
        // The sound hands itself to the sampler once it is complete.
        juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> sound (
            new ModulatorSamplerSound (sampler, sampleTree, currentMonolith.get()));
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        if (auto* host = getHost())
            host->logMessage ("Error loading " + e.fileName + ": " + e.errorDescription);
    }

    if (! parsing)
        sampler.refreshMemoryUsage();
}

void SampleMap::removeSoundFor (const juce::ValueTree& sampleTree)
{
    // Held: a load on another thread may drop it before this removal gets to it.
    const auto s = sampler.holdSoundForTree (sampleTree);

    if (s == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> sl (pendingLock);
        pendingHeavyChanges.erase (std::remove_if (pendingHeavyChanges.begin(), pendingHeavyChanges.end(),
                                                   [&sampleTree] (const PendingChange& c) { return c.sampleTree == sampleTree; }),
                                   pendingHeavyChanges.end());
    }

    sampler.removeSound (s.get());
    sampler.refreshMemoryUsage();
}

void SampleMap::valueTreeChildAdded (const juce::ValueTree& root, juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent.getType() == SampleMapKeys::sample || parent != root)
        return;

    changed = true;

    if (parsing)
    {
        addSound (child);
        return;
    }

    if (syncEditMode)
    {
        addSound (child);
        notifySampleAmountChanged();
        return;
    }

    juce::WeakReference<SampleMap> weak (this);
    sampler.deferToLoadingThread ([weak, child] {
        if (auto* m = weak.get(); m != nullptr && child.getParent() == m->data)
        {
            m->addSound (child);
            m->notifySampleAmountChanged();
        }
    });
}

void SampleMap::valueTreeChildRemoved (const juce::ValueTree& root, juce::ValueTree& parent, juce::ValueTree& child)
{
    changed = true;

    if (parent != root)
        return;

    if (syncEditMode)
    {
        removeSoundFor (child);
        notifySampleAmountChanged();
        return;
    }

    juce::WeakReference<SampleMap> weak (this);
    sampler.deferToLoadingThread ([weak, child] {
        if (auto* m = weak.get())
        {
            m->removeSoundFor (child);
            m->notifySampleAmountChanged();
        }
    });
}

void SampleMap::valueTreePropertyChanged (const juce::ValueTree& root, juce::ValueTree& tree, const juce::Identifier& id)
{
    if (parsing)
        return;

    changed = true;

    if (tree == root)
    {
        if (id == SampleMapKeys::CrossfadeGamma)
            applyCrossfadeGamma (root);

        return;
    }

    if (tree.getParent() != root)
        return;

    // Found by its tree, not its index: a sample whose sound failed has none, and its changes
    // must not reach the sound of another sample. Held, not used under the sound lock: a map load
    // on the loading thread may drop it meanwhile, and the change may set further properties or
    // run a deferred job here, which look sounds up again.
    const auto sound = sampler.holdSoundForTree (tree);

    if (sound == nullptr)
        return;

    const auto value = tree[id];
    const auto heavy = ModulatorSamplerSound::isHeavyProperty (id);

    if (! heavy)
        sound->updateInternalData (id, value);

    auto& lock = heavy ? pendingLock : lightLock;
    auto& pending = heavy ? pendingHeavyChanges : pendingLightChanges;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto it = std::find_if (pending.begin(), pending.end(),
                                [&] (const PendingChange& c) { return c.sampleTree == tree && c.id == id; });

        if (it != pending.end())
            it->value = value;
        else
            pending.push_back ({ tree, id, value });
    }

    if (heavy)
        collector.triggerAsyncUpdate();
    else
        triggerLightWeightUpdate();
}

void SampleMap::applyCrossfadeGamma (const juce::ValueTree& root)
{
    // Read here, on the thread that changed it: the tree is edited on this thread while the job
    // runs on the loading thread.
    const auto gamma = (float) (double) root.getProperty (SampleMapKeys::CrossfadeGamma, 1.0);

    // Sounds come and go on the loading thread; a job there never meets a half-written list,
    // and the loop buffers it rebuilds are read by no voice while it runs. The map is part of its
    // sampler, which runs the job only while it lives.
    sampler.deferToLoadingThread ([this, gamma] {
        // Walked while no sound can go: a sync edit may remove one on another thread.
        sampler.forEachSound ([gamma] (ModulatorSamplerSound& s) {
            for (int mic = 0; mic < s.getNumMultiMicSamples(); ++mic)
                if (auto* stream = s.getSound (mic))
                    stream->setCrossfadeGamma (gamma);
        });
    });
}

void SampleMap::handleHeavyweightPropertyChanges()
{
    {
        const std::lock_guard<std::mutex> sl (pendingLock);

        // A queued job takes every change that waits when it runs.
        if (pendingHeavyChanges.empty() || std::exchange (heavyJobQueued, true))
            return;
    }

    juce::WeakReference<SampleMap> weak (this);
    sampler.deferToLoadingThread ([weak] {
        if (auto* m = weak.get())
            m->applyPendingHeavyChanges();
    });
}

void SampleMap::applyPendingHeavyChanges()
{
    std::vector<PendingChange> changes;

    {
        const std::lock_guard<std::mutex> sl (pendingLock);
        changes.swap (pendingHeavyChanges);
        heavyJobQueued = false;
    }

    bool purgedByState = false;

    for (auto& c : changes)
        if (auto s = sampler.holdSoundForTree (c.sampleTree))
        {
            s->applyRangeProperty (c.id, saturatingInt (c.value));
            purgedByState = purgedByState || c.id == SampleKeys::SampleState;
        }

    // Once for all: a sound purged by its state purged the streams it shares with others.
    if (purgedByState)
        sampler.restoreSharedStreams();

    callOnMessageThread ([changes = std::move (changes)] (SampleMap& m) {
        const juce::WeakReference<SampleMap> self (&m);

        for (auto& c : changes)
        {
            if (auto s = m.sampler.holdSoundForTree (c.sampleTree))
                m.callListeners ([&] (Listener& l) { l.samplePropertyWasChanged (s.get(), c.id, c.value); });

            // A listener on this thread may have deleted the sampler.
            if (self == nullptr)
                return;
        }
    });
}

void SampleMap::callOnMessageThread (std::function<void (SampleMap&)> f)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<SampleMap> (this), m = module, withModule = hasModule, f = std::move (f)] {
        const ModuleJobGate::ScopedJob job (m);

        if (withModule && job.getModule() == nullptr)
            return;

        if (auto* map = weak.get())
            f (*map);
    });
}

void SampleMap::Collector::handleAsyncUpdate()
{
    // A tick in progress holds up the map's destruction, not the sampler's: the sampler is kept
    // whole by the gate, or was marked for deletion and is left alone.
    const ModuleJobGate::ScopedJob job (parent.module);

    if (! parent.hasModule || job.getModule() != nullptr)
        parent.handleHeavyweightPropertyChanges();
}

int SampleMap::getNumPendingHeavyChanges() const
{
    const std::lock_guard<std::mutex> sl (pendingLock);
    return (int) pendingHeavyChanges.size();
}

//==============================================================================
void SampleMap::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void SampleMap::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    listenerCalls.waitUntilLeft (l, "sample map");
}

void SampleMap::callListeners (const std::function<void (Listener&)>& f)
{
    const juce::WeakReference<SampleMap> self (this);
    callListenersOutsideLock (listenerLock, listeners, listenerCalls, f, [&self] { return self != nullptr; });
}

void SampleMap::notifyMapChanged()
{
    {
        const std::lock_guard<std::mutex> sl (lightLock);
        mapWasChanged = true;
        sampleAmountWasChanged = false;
    }

    triggerLightWeightUpdate();
}

void SampleMap::notifySampleAmountChanged()
{
    {
        const std::lock_guard<std::mutex> sl (lightLock);
        sampleAmountWasChanged = true;
    }

    triggerLightWeightUpdate();
}

void SampleMap::triggerLightWeightUpdate()
{
    {
        const std::lock_guard<std::mutex> sl (lightLock);

        if (std::exchange (lightWeightUpdatePending, true))
            return;
    }

    callOnMessageThread ([] (SampleMap& m) { m.handleLightWeightUpdate(); });
}

void SampleMap::handleLightWeightUpdate()
{
    bool mapChanged = false, amountChanged = false, propertiesWait = false;

    {
        const std::lock_guard<std::mutex> sl (lightLock);
        lightWeightUpdatePending = false;
        mapChanged = std::exchange (mapWasChanged, false);
        amountChanged = std::exchange (sampleAmountWasChanged, false) && ! mapChanged;
        propertiesWait = ! pendingLightChanges.empty();
    }

    // A listener on this thread may delete the sampler, and the map with it.
    const juce::WeakReference<SampleMap> self (this);

    if (mapChanged || amountChanged)
    {
        if (mapChanged)
        {
            const auto ref = getReference();
            callListeners ([&] (Listener& l) { l.sampleMapWasChanged (ref); });
        }
        else
        {
            callListeners ([] (Listener& l) { l.sampleAmountChanged(); });
        }

        // The property changes that wait get their own job instead of waiting for the next change.
        if (propertiesWait && self != nullptr)
            triggerLightWeightUpdate();

        return;
    }

    for (;;)
    {
        PendingChange c;

        {
            const std::lock_guard<std::mutex> sl (lightLock);

            if (pendingLightChanges.empty())
                break;

            c = pendingLightChanges.front();
            pendingLightChanges.erase (pendingLightChanges.begin());
        }

        if (auto sound = sampler.holdSoundForTree (c.sampleTree))
            callListeners ([&] (Listener& l) { l.samplePropertyWasChanged (sound.get(), c.id, c.value); });

        if (self == nullptr)
            return;
    }
}

void SampleMap::poolEntryReloaded (PoolHelpers::Reference ref)
{
    if (! sampleMapData || sampleMapData.getRef().hashCode != ref.hashCode)
        return;

    juce::WeakReference<SampleMap> weak (this);
    sampler.deferToLoadingThread ([weak, ref] {
        if (auto* m = weak.get())
            m->reloadFrom (ref);
    });
}

void SampleMap::reloadFrom (const PoolHelpers::Reference& ref)
{
    // Run at once inside the pool's call into this map, the sound list is only tried: a thread
    // that writes it while it takes this map off the pool waits for the call, and neither could
    // go on. That thread clears the map or ends it, so the reload is left undone.
    std::optional<SpinReadWriteLock::TryWriteScope> tried;

    if (auto* lock = sampler.getSoundListLock(); lock != nullptr && ListenerCalls::Call::isInsideOne())
    {
        for (;;)
        {
            tried.emplace (*lock);

            if (tried->hasWriteAccess())
                break;

            tried.reset();

            if (ListenerCalls::Call::removedBy (lock->getWriter()))
                return;

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    clear();
    load (ref);
}

//==============================================================================
void SampleMap::saveToState (juce::ValueTree& state) const
{
    if (sampleMapData && ! changed)
    {
        state.setProperty (SampleMapKeys::SampleMapID, sampleMapData.getRef().reference, nullptr);
        return;
    }

    const auto tree = getValueTree();

    if (tree.getNumChildren() > 0)
        state.appendChild (tree.createCopy(), nullptr);
}

void SampleMap::restoreFromState (const juce::ValueTree& state)
{
    const auto embedded = state.getChildWithName (SampleMapKeys::samplemap);

    if (embedded.isValid())
    {
        loadUnsavedValueTree (embedded.createCopy());
        return;
    }

    const auto id = state.getProperty (SampleMapKeys::SampleMapID).toString();
    auto* host = getHost();

    if (id.isEmpty() || host == nullptr)
    {
        clear();
        return;
    }

    load (PoolHelpers::Reference (*host, id, FileHandlerBase::SampleMaps));
}
} // namespace norvo

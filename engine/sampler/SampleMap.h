#pragma once

#include "base/SaturatingCast.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/resources/PoolKeys.h"
#include "engine/resources/SharedPoolBase.h"
#include "engine/sampler/ModulatorSamplerSound.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace norvo
{
class Processor;

/** The sample map of one sampler: its "samplemap" tree, kept in step with the sampler's sounds.
    Every "sample" child of the root is one sound; adding or removing a child creates or deletes
    its sound, and property changes reach the sound built from that child. What all sounds share
    lives here: the monolith, the release-start options and the crossfade gamma. */
class SampleMap : public PoolBase::Listener
{
public:
    static constexpr int monolithMode = 2;

    /** Told on the message thread what changed in the map: the map itself, the number of
        samples, or a property of one sample. Held by weak reference. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void sampleMapWasChanged (PoolHelpers::Reference newSampleMap) = 0;
        virtual void samplePropertyWasChanged (ModulatorSamplerSound* sound, const juce::Identifier& id,
                                               const juce::var& newValue)
        {
        }
        virtual void sampleAmountChanged() {}
        virtual void sampleMapCleared() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** The module is the sampler module that owns the map, if any: the map's work on the message
        thread keeps it whole while it runs, as a module job does. */
    explicit SampleMap (SamplerSoundOwner& sampler, Processor* module = nullptr);
    ~SampleMap() override;

    /** Loads a map from the project's (or the reference's expansion's) sample-map pool. The pooled
        tree is copied, never changed. A reference that does not resolve keeps the current map. */
    void load (const PoolHelpers::Reference& ref);

    /** Takes a tree that no pool entry backs (embedded state, imports); edits of the caller's tree
        reach the sounds. */
    void loadUnsavedValueTree (const juce::ValueTree& tree);

    /** Empties the map. A notification tells the listeners of a map without reference: an
        asynchronous one on the message thread, a synchronous one at once on this thread. */
    void clear (juce::NotificationType n = juce::dontSendNotification);

    void addListener (Listener* l);

    /** Removes every entry of the listener; a null listener purges the entries that died. */
    void removeListener (Listener* l);

    /** Stores the map in a sampler's state: the pool reference under "SampleMapID" while the map
        is the unchanged pool entry, else an embedded copy of the tree. */
    void saveToState (juce::ValueTree& state) const;

    /** Restores what saveToState wrote; with neither, the map is cleared. */
    void restoreFromState (const juce::ValueTree& state);

    void poolEntryReloaded (PoolHelpers::Reference ref) override;

    /** While set, adding or removing a sample node changes the sounds at once, on the caller's
        thread; for callers that already stopped the voices. */
    void setSyncEditMode (bool shouldBeSync) noexcept { syncEditMode.store (shouldBeSync); }
    bool isSyncEditMode() const noexcept { return syncEditMode.load(); }

    //==============================================================================
    /** Any thread: the tree as it is now; a load on another thread may replace it right after. */
    juce::ValueTree getValueTree() const;
    PoolHelpers::Reference getReference() const;
    bool isMonolith() const { return saturatingInt (getValueTree().getProperty (SampleMapKeys::SaveMode, 0)) == monolithMode; }
    VexaMonolithInfo* getMonolith() const noexcept { return currentMonolith.get(); }
    /** Any thread: the loading thread's new sounds take it while a script replaces it. */
    StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const;

    /** Replaces the record (never edits it in place); the sounds take it from their owner. */
    void setReleaseStartOptions (StreamingHelpers::ReleaseStartOptions::Ptr o);
    /** Any thread: a copy, taken while no load replaces it. */
    juce::String getId() const;

    /** Whether the tree was edited since it was loaded. */
    bool hasUnsavedChanges() const noexcept { return changed.load(); }

    /** The heavy changes waiting for their loading-thread job. */
    int getNumPendingHeavyChanges() const;

    /** Message thread: hands the heavy changes collected so far to one loading-thread job. The
        collector calls it every 30 ms while changes wait. */
    void handleHeavyweightPropertyChanges();

private:
    // The sound is named by its tree and looked up when the change is applied: the loading and
    // message threads both drop sounds, and a weak reference is no check across threads.
    struct PendingChange
    {
        juce::ValueTree sampleTree;
        juce::Identifier id;
        juce::var value;
    };

    // Polls for heavy changes on the message thread.
    struct Collector : public LockfreeAsyncUpdater
    {
        explicit Collector (SampleMap& m) : LockfreeAsyncUpdater (m.sampler.getSampleUIUpdater()), parent (m) {}
        ~Collector() override { cancelAndWait(); }
        void handleAsyncUpdate() override;
        SampleMap& parent;
    };

    // Runs f on the message thread while the map lives; its sampler module, if it has one, stays
    // whole while f runs, and one retired meanwhile on another thread goes once f is done.
    void callOnMessageThread (std::function<void (SampleMap&)> f);

    void triggerLightWeightUpdate();
    void handleLightWeightUpdate();
    void callListeners (const std::function<void (Listener&)>& f);
    void notifyMapChanged();
    void notifySampleAmountChanged();
    void applyCrossfadeGamma (const juce::ValueTree& root);

    void parseValueTree (const juce::ValueTree& tree);
    void setNewValueTree (const juce::ValueTree& tree);
    void setId (const juce::String& newId);
    void findMonolith();
    void addSound (const juce::ValueTree& sampleTree);
    void removeSoundFor (const juce::ValueTree& sampleTree);
    void applyPendingHeavyChanges();
    void reportError (int overlayState, const juce::String& message);

    ModulatorSamplerSoundPool* getSoundPool() const { return sampler.getSamplerSoundPool(); }
    ResourceHost* getHost() const;
    void releaseCurrentPool();

    // The reload of the pooled map this map shows: cleared and loaded again.
    void reloadFrom (const PoolHelpers::Reference& ref);

    // What the watch of a root tells the map: the root is the watch's own, never the member
    // that a load on another thread replaces meanwhile.
    class TreeWatch;
    void watchTree();
    void stopWatching (bool waitForCallsElsewhere);
    void valueTreePropertyChanged (const juce::ValueTree& root, juce::ValueTree& tree, const juce::Identifier& id);
    void valueTreeChildAdded (const juce::ValueTree& root, juce::ValueTree& parent, juce::ValueTree& child);
    void valueTreeChildRemoved (const juce::ValueTree& root, juce::ValueTree& parent, juce::ValueTree& child);

    SamplerSoundOwner& sampler;
    const juce::WeakReference<Processor> module;
    const bool hasModule;
    juce::ValueTree data { SampleMapKeys::samplemap };
    // Guards the tree, the id and the release-start record against a copy on another thread
    // while a load or a script replaces them.
    mutable juce::SpinLock dataLock;
    juce::ReferenceCountedObjectPtr<TreeWatch> watch;
    SampleMapPool::ManagedEntryPtr sampleMapData;
    // The pool the map listens to; its anchor tells whether it still lives.
    std::shared_ptr<PoolBase::Anchor> currentPool;
    VexaMonolithInfo::Ptr currentMonolith;
    StreamingHelpers::ReleaseStartOptions::Ptr releaseStartOptions = new StreamingHelpers::ReleaseStartOptions();
    juce::String sampleMapId;

    // The message thread reads them in a tree edit while a load on the loading thread sets them.
    std::atomic<bool> syncEditMode { false };
    std::atomic<bool> parsing { false };
    std::atomic<bool> changed { false };

    // Heavy property changes collapse per sound and id until one loading-thread job applies them.
    mutable std::mutex pendingLock;
    std::vector<PendingChange> pendingHeavyChanges;
    bool heavyJobQueued = false;
    Collector collector { *this };

    // Light changes collapse per sound and id until one message-thread job reports them.
    std::mutex lightLock;
    std::vector<PendingChange> pendingLightChanges;
    bool lightWeightUpdatePending = false;
    bool mapWasChanged = false;
    bool sampleAmountWasChanged = false;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls listenerCalls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleMap)
    JUCE_DECLARE_NON_COPYABLE (SampleMap)
};
} // namespace norvo

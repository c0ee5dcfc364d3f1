#pragma once

#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/sampler/StreamingSamplerSound.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace norvo
{
class ModulatorSamplerSound;
class ModulatorSamplerSoundPool;
class PooledUIUpdater;

/** What sampler sounds need of their sample map and sampler, in one place: the sampler module
    implements it. Every function may be called on the thread that builds the sounds. */
class SamplerSoundOwner
{
public:
    virtual ~SamplerSoundOwner() = default;

    /** The sound pool the sounds share their streaming sounds through. */
    virtual ModulatorSamplerSoundPool* getSamplerSoundPool() = 0;

    virtual juce::UndoManager* getSampleUndoManager() = 0;
    virtual PooledUIUpdater* getSampleUIUpdater() = 0;

    /** The sample map's tree ("samplemap"). */
    virtual juce::ValueTree getSampleMapTree() const = 0;
    virtual StreamingHelpers::ReleaseStartOptions::Ptr getReleaseStartOptions() const = 0;

    // The sampler's "RRGroupAmount", "PreloadSize" and "Reversed", and whether it is purged.
    virtual int getNumRoundRobinGroups() const = 0;
    virtual int getSamplerPreloadSize() const = 0;
    virtual bool isSamplerReversed() const = 0;
    virtual bool isSamplerPurged() const = 0;

    /** True while the sample manager holds preloading back: a new sound then loads nothing, and
        the sampler marks its preload as pending. */
    virtual bool holdPreloadBack() { return false; }

    /** Adds a finished sound to the sampler's list, under the sample lock. */
    virtual void addSoundToSampler (ModulatorSamplerSound* sound) = 0;

    /** Runs the job on the sample-loading thread with the voices stopped (at once when the
        caller may). */
    virtual void deferToLoadingThread (std::function<void()> job) = 0;

    /** After a release start changed: whether any sound has one. */
    virtual void refreshReleaseStartFlag() = 0;

    /** A sound got a low-pass envelope: the sampler needs its filter bank. */
    virtual void createEnvelopeFilters() = 0;

    /** A sound's key range is about to change: note-ons test every sound until the sampler has
        sorted the sounds by key again. Any thread. */
    virtual void keyRangeWillChange() {}

    /** With the voices stopped, after sounds were purged one by one: a stream that a purged sound
        shares with one that plays (two samples of one file) plays again, unless its microphone
        position is off. */
    virtual void restoreSharedStreams() {}

    //==============================================================================
    // What the sample map needs of its sampler while it keeps the sounds in step with the tree.

    /** Kills the voices and drops every sound, under the sample lock. */
    virtual void removeAllSounds() = 0;

    /** Stops the voices that play the sound and drops it, under the sample lock. */
    virtual void removeSound (ModulatorSamplerSound* sound) = 0;

    /** The sound built from that "sample" tree, or null (its creation may have failed). */
    virtual ModulatorSamplerSound* getSoundForTree (const juce::ValueTree& sampleTree) const = 0;

    /** As getSoundForTree, held: work on another thread than the one that may drop the sound looks
        it up here, under the sample lock, instead of through a weak reference. */
    virtual juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> holdSoundForTree (const juce::ValueTree& sampleTree) const = 0;

    virtual int getNumSounds() const = 0;

    /** Calls f for every sound while none can be removed; f must not walk the sounds again. */
    virtual void forEachSound (const std::function<void (ModulatorSamplerSound&)>& f) = 0;

    /** The map's mic positions: the count, and names for as many as given. */
    virtual void setMicPositions (int numPositions, const juce::StringArray& names) = 0;

    virtual void setNumRoundRobinGroups (int numGroups) = 0;

    /** Before the sounds of a map are made, with the voices stopped: monolith maps stream the
        codec's 16-bit data, all others floats. */
    virtual void setStreamingBufferDataType (bool shouldBeFloat) = 0;

    /** After sounds came or went: the sampler recounts its preload memory. */
    virtual void refreshMemoryUsage() = 0;

    /** How far a map's parse has got, 0 to 1, set before each of its samples. */
    virtual void setLoadingProgress (double) {}

    /** The lock the sound list is written under while a map loads, or none. */
    virtual SpinReadWriteLock* getSoundListLock() { return nullptr; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplerSoundOwner)
};
} // namespace norvo
